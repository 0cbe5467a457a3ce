#include "app/help/CSplashWnd.h"

#include "app/help/BuildInfo.h"
#include "app/help/KeyStroke.h"
#include "app/shell/CMainFrame.h"
#include "app/widgets/WindowPlacement.h"
#include "platform/Clock.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <utility>

namespace
{
bool g_switch = false;
QPointer<CSplashWnd> g_window;
CSplashWnd::WorkAreaProvider g_workArea;

constexpr QRgb kPaleYellow = qRgb(0xFF, 0xFF, 0xEE);

QRect DefaultWorkArea()
{
    QScreen* screen = nullptr;
    std::vector<std::uint8_t> data;
    if (zyn::GetProfile().GetProfileBinary(CMainFrame::kSection, CMainFrame::kPlacementKey, data))
        if (const std::optional<WindowPlacement> placement = WindowPlacement::FromBytes(data))
            screen = QGuiApplication::screenAt(placement->NormalRect().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The product picture: a projector's beam on a dark ground.
QPixmap MakePicture()
{
    QPixmap picture(CSplashWnd::kWidth, CSplashWnd::kHeight);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, CSplashWnd::kHeight);
    ground.setColorAt(0, QColor(0x12, 0x22, 0x4a));
    ground.setColorAt(1, QColor(0x05, 0x0b, 0x1c));
    p.fillRect(picture.rect(), ground);
    QPainterPath beam;
    beam.moveTo(70, 190);
    beam.lineTo(505, 40);
    beam.lineTo(505, 300);
    beam.closeSubpath();
    QLinearGradient light(70, 0, 505, 0);
    light.setColorAt(0, QColor(255, 255, 238, 150));
    light.setColorAt(1, QColor(120, 170, 255, 10));
    p.fillPath(beam, light);
    QRadialGradient lens(70, 190, 46);
    lens.setColorAt(0, QColor(0xff, 0xff, 0xee));
    lens.setColorAt(0.35, QColor(0x8f, 0xb8, 0xff));
    lens.setColorAt(1, QColor(0x1c, 0x2c, 0x5a));
    p.setBrush(lens);
    p.setPen(QPen(QColor(0xc0, 0xcc, 0xe0), 3));
    p.drawEllipse(QPoint(70, 190), 44, 44);
    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(kPaleYellow));
    p.drawText(QRect(150, 40, 360, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZYN Quillane"));
    title.setPixelSize(22);
    title.setBold(false);
    p.setFont(title);
    p.drawText(QRect(150, 86, 360, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Plen"));
    return picture;
}
} // namespace

// The application-wide look at input while the window is up.
class CSplashWnd::Filter final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override { return SplashPreTranslate(event); }
};

namespace
{
// The rest of the key stroke that closed the window: the key that closed it,
// any key held with it (Ctrl of Ctrl+L) and any pressed while one of them is
// still down. None of it reaches the window behind, nor fires a shortcut
// there. It ends once every key of it is up (see KeyStroke), and for sure
// when the keyboard moves on: the application loses it, another window
// takes it, a button is pressed, or no key has come for a while (a held key
// repeats; only a key that does not repeat, a modifier, or none is still
// down).
class RestOfKeyStroke final : public QObject
{
public:
    // `behind`: the window the keys go to while the About window shows.
    RestOfKeyStroke(const QKeyEvent& first, QWidget* behind)
        : QObject(qApp), // deletes itself when the stroke ends
          m_behind(behind ? behind->window() : nullptr), m_lastKey(zyn::GetTickCount())
    {
        m_stroke.Press(first);
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::focusWindowChanged, this,
                [this](QWindow* window)
                {
                    // The About window handing the keyboard back to the
                    // window behind it is no move.
                    if (window && (!m_behind || window != m_behind->windowHandle()))
                        End();
                });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type())
        {
        case QEvent::ShortcutOverride:
            if (!Going())
                return false;
            // Taken, so that no shortcut fires; the key press is dropped.
            event->accept();
            return true;
        case QEvent::KeyPress:
            if (!Going())
                return false;
            m_stroke.Press(*static_cast<QKeyEvent*>(event));
            return true;
        case QEvent::KeyRelease:
            if (!Going())
                return false;
            if (m_stroke.Release(*static_cast<QKeyEvent*>(event)))
                End();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::ApplicationDeactivate:
            End();
            return false;
        default:
            return false;
        }
    }

private:
    // Whether the stroke still runs at this key event; a key after a quiet
    // while starts a stroke of its own.
    bool Going()
    {
        if (m_ended)
            return false;
        const std::uint32_t now = zyn::GetTickCount();
        if (now - m_lastKey >= CSplashWnd::kKeyStrokeQuietMs)
        {
            End();
            return false;
        }
        m_lastKey = now;
        return true;
    }
    void End()
    {
        if (std::exchange(m_ended, true))
            return;
        qApp->removeEventFilter(this);
        deleteLater();
    }

    KeyStroke m_stroke;
    QPointer<QWidget> m_behind;
    std::uint32_t m_lastKey;
    bool m_ended = false;
};
} // namespace

std::uint8_t CSplashWnd::AnimationFlags(int entry)
{
    static constexpr std::uint8_t kTable[24] = {
        Centre, Blend, Slide | PlusX, Slide | PlusY, Slide | PlusX | PlusY, Slide | PlusX | MinusY,
        Centre, Blend, Slide | MinusX, Slide | MinusY, Slide | MinusX | PlusY, Slide | MinusX | MinusY,
        Centre, Blend, PlusX, PlusY, PlusX | PlusY, PlusX | MinusY,
        Centre, Blend, MinusX, MinusY, MinusX | PlusY, MinusX | MinusY,
    };
    return entry >= 0 && entry < 24 ? kTable[entry] : static_cast<std::uint8_t>(Centre);
}

int CSplashWnd::AnimationEntry(int random)
{
    return static_cast<int>(static_cast<double>(random) / 32767.0 * 23.0);
}

QRect CSplashWnd::AnimationStart(std::uint8_t flags, const QRect& full)
{
    if (flags & Centre)
        return QRect(full.center(), QSize(1, 1));
    if (flags & Blend)
        return full;
    // Slides move the whole window in; rolls unroll it from the edge.
    const bool slide = (flags & Slide) != 0;
    QRect start = full;
    if (flags & PlusX)
        start = slide ? start.translated(-full.width(), 0) : QRect(full.left(), start.top(), 1, start.height());
    if (flags & MinusX)
        start = slide ? start.translated(full.width(), 0) : QRect(full.right(), start.top(), 1, start.height());
    if (flags & PlusY)
        start = slide ? start.translated(0, -full.height()) : QRect(start.left(), full.top(), start.width(), 1);
    if (flags & MinusY)
        start = slide ? start.translated(0, full.height()) : QRect(start.left(), full.bottom(), start.width(), 1);
    return start;
}

void CSplashWnd::SetSplashSwitch(bool on)
{
    g_switch = on;
}

bool CSplashWnd::GetSplashSwitch()
{
    return g_switch;
}

void CSplashWnd::SetWorkAreaProvider(WorkAreaProvider provider)
{
    g_workArea = std::move(provider);
}

CSplashWnd* CSplashWnd::Current()
{
    return g_window.data();
}

void CSplashWnd::ShowSplash(QWidget* parent, bool splashMode)
{
    if (!g_switch || g_window)
        return;
    auto* window = new CSplashWnd(parent, splashMode); // deletes itself when closed
    g_window = window;
    if (!splashMode)
        window->BuildModuleList();
    window->Animate();
}

void CSplashWnd::CloseSplash()
{
    CSplashWnd* window = g_window.data();
    if (!window)
        return;
    g_window.clear();
    window->hide();
    window->deleteLater();
    if (QWidget* main = window->parentWidget())
        main->repaint();
}

bool CSplashWnd::SplashPreTranslate(QEvent* event)
{
    if (!g_window)
        return false;
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
    {
        // The About window closes only at a click on itself (its own
        // handler); the splash at any click.
        if (!g_window->m_splashMode)
            return false;
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)
            return false;
        CloseSplash();
        return true;
    }
    case QEvent::ShortcutOverride:
        // Taken so that no shortcut fires; the key press that follows closes.
        event->accept();
        return true;
    case QEvent::KeyPress:
        // The window has the keys while it is shown, in either mode: the
        // desktop never gives a window of its kind the keyboard, so a key
        // pressed on it arrives at the window behind. A key closes it and
        // goes nowhere else, nor does the rest of its stroke.
        new RestOfKeyStroke(*static_cast<QKeyEvent*>(event),
                            g_window->parentWidget()); // owned by the application
        CloseSplash();
        return true;
    default:
        return false;
    }
}

CSplashWnd::CSplashWnd(QWidget* parent, bool splashMode)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_splashMode(splashMode),
      m_picture(MakePicture())
{
    setObjectName(QStringLiteral("SplashWnd"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::ArrowCursor);
    const QRect area = g_workArea ? g_workArea() : DefaultWorkArea();
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(area.center());
    // Kept inside the work area.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    setGeometry(frame);
    if (splashMode)
        QTimer::singleShot(kSplashTimeoutMs, this, [] { CloseSplash(); });
    auto* filter = new Filter(this); // owned by the window; gone with it
    qApp->installEventFilter(filter);
}

CSplashWnd::~CSplashWnd()
{
    if (g_window == this)
        g_window.clear();
}

void CSplashWnd::Animate()
{
    // Seeded with the tick count, as the window's entrance should vary per run.
    QRandomGenerator random(zyn::GetTickCount());
    const std::uint8_t flags = AnimationFlags(AnimationEntry(static_cast<int>(random.bounded(32768))));
    const QRect full = geometry();
    auto* animation = new QPropertyAnimation(this, flags & Blend ? "windowOpacity" : "geometry",
                                             this); // owned by the window
    animation->setDuration(kAnimationMs);
    if (flags & Blend)
    {
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
    }
    else
    {
        animation->setStartValue(AnimationStart(flags, full));
        animation->setEndValue(full);
    }
    show();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    repaint();
}

void CSplashWnd::BuildModuleList()
{
    m_modules = new QTreeWidget(this); // owned by the window
    zyn::SetControlId(*m_modules, kModuleListId);
    m_modules->setGeometry(QRect(QPoint(290, 150), QPoint(483, 230)));
    m_modules->setHeaderHidden(true);
    m_modules->setRootIsDecorated(false);
    m_modules->setColumnCount(2);
    m_modules->setColumnWidth(0, 62); // 41 dialog units
    m_modules->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_modules->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_modules->setFrameShape(QFrame::Box);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    m_modules->setFont(font);
    QPalette palette = m_modules->palette();
    palette.setColor(QPalette::Base, QColor(kPaleYellow));
    m_modules->setPalette(palette);
    const std::pair<const char*, CString> lines[] = {
        {" Module", "Version"},
        {" Revision:", buildinfo::kRevision},
        {" ZynPlen", buildinfo::GetFileVersionString("zynplen")},
        {" Common", buildinfo::kCommonVersion},
        {" ZYNUSB", buildinfo::kUsbVersion},
        {" ProjectorControl", buildinfo::kProjectorControlVersion},
        {" Flash Loader", buildinfo::kFlashLoaderVersion},
        {" Vesk Loader", buildinfo::kVeskLoaderVersion},
    };
    for (const auto& [name, version] : lines)
        m_modules->addTopLevelItem(
            new QTreeWidgetItem(QStringList{QString::fromUtf8(name), version.ToQString()})); // owned by the list
    // A name longer than the tab stop pushes its version further right.
    m_modules->resizeColumnToContents(0);
    m_modules->setColumnWidth(0, std::max(62, m_modules->columnWidth(0)));
    m_modules->setCurrentItem(m_modules->topLevelItem(1));
    m_modules->show();
}

QStringList CSplashWnd::ModuleLines() const
{
    QStringList lines;
    if (!m_modules)
        return lines;
    for (int row = 0; row < m_modules->topLevelItemCount(); ++row)
    {
        const QTreeWidgetItem* item = m_modules->topLevelItem(row);
        lines << item->text(0) + QLatin1Char('\t') + item->text(1);
    }
    return lines;
}

void CSplashWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
    p.setPen(QColor(kPaleYellow));
    const int top = m_splashMode ? 145 : 120;
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(14);
    p.setFont(font);
    QRect used;
    p.drawText(QRect(285, top, 200, 30), Qt::AlignHCenter | Qt::TextSingleLine,
               QString::fromUtf8(buildinfo::kProductVersion), &used);
    font.setPointSize(9);
    p.setFont(font);
    p.drawText(QRect(QPoint(285, 235), QPoint(505, 275)), Qt::AlignHCenter | Qt::TextWordWrap,
               QString::fromUtf8(buildinfo::kLegalNotice));
    if (m_splashMode)
    {
        const int h = used.height();
        p.drawText(QRect(285, top + h, 200, 30), Qt::AlignHCenter | Qt::TextWordWrap,
                   QStringLiteral("(Revision: %1)").arg(QString::fromUtf8(buildinfo::kRevision)));
    }
}

void CSplashWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        CloseSplash();
}
