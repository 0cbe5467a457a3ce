#include "projector/functions/ImageWindow.h"

#include "log/core/ProcessObject.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/CommandActions.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

CImageView::CImageView(QWidget* parent) : QScrollArea(parent), m_label(new QLabel)
{
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->resize(0, 0);
    setWidget(m_label);
    // Centred while smaller than the window, from the top-left corner once
    // the image is larger and scrolls.
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(false);
}

void CImageView::LoadImage(const CString& path)
{
    QImageReader reader(path.ToQString());
    m_image = reader.read();
    m_loaded = true;
    if (m_image.isNull())
        m_label->clear();
    else
        m_label->setPixmap(QPixmap::fromImage(m_image));
    m_label->resize(GetScrollSize());
    window()->setWindowTitle(path.ToQString());
}

QSize CImageView::GetScrollSize() const
{
    if (!m_loaded)
        return {kNoImageSize, kNoImageSize};
    return m_image.isNull() ? QSize(0, 0) : m_image.size();
}

CImageFrame::CImageFrame(std::uint32_t identity) : m_identity(identity), m_view(new CImageView)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // An image window never keeps the program alive: when the main window
    // closes, the program ends and takes its image windows along (a
    // full-screen test pattern left on the projector looked like a hung run).
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QString::fromLatin1(kTitle));
    setCentralWidget(m_view);
    QAction* close = zyn::MakeCommandAction(this, CImageView::kCloseCommand, "&Close");
    connect(close, &QAction::triggered, this, &CImageFrame::CloseFrame);
    QAction* fullScreen = zyn::MakeCommandAction(this, kFullScreenCommand, "&Full-Screen (Esc)");
    connect(fullScreen, &QAction::triggered, this, &CImageFrame::ToggleFullScreen);
    menuBar()->addAction(close);
    menuBar()->addAction(fullScreen);
}

void CImageFrame::ToggleFullScreen()
{
    if (!m_fullScreen)
    {
        menuBar()->hide();
        showFullScreen();
    }
    else
    {
        menuBar()->show();
        showNormal();
    }
    m_fullScreen = !m_fullScreen;
}

void CImageFrame::CloseFrame()
{
    close();
}

void CImageFrame::keyPressEvent(QKeyEvent* event)
{
    // The view passes keys it has no use for up to here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
    {
        ToggleFullScreen();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

namespace
{
// The monitor holding `point`; the primary one (index 0) when none does.
std::size_t MonitorAt(const std::vector<QRect>& monitors, const QPoint& point)
{
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].contains(point))
            return i;
    return 0;
}
} // namespace

CImageTemplate* CImageTemplate::GetInstance()
{
    return zyn::ProcessObject<CImageTemplate>::Get();
}

CImageTemplate& CImageTemplate::Instance()
{
    return zyn::ProcessObject<CImageTemplate>::GetOrMake();
}

CImageTemplate::~CImageTemplate()
{
    if (QCoreApplication::instance())
        CloseImages(0);
}

CImageFrame* CImageTemplate::OpenImage(const CString& path, bool fullScreen, int monitorIndex)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    {
        zyn::AfxMessageBox(kCreateFailedText, zyn::MB_OK | zyn::MB_ICONEXCLAMATION);
        return nullptr;
    }
    if (m_nextIdentity == 0)
        m_nextIdentity = 1;
    // The window deletes itself when it closes (WA_DeleteOnClose).
    CImageFrame* frame = std::make_unique<CImageFrame>(m_nextIdentity++).release();
    frame->resize(kDefaultWidth, kDefaultHeight);
    frame->GetView()->LoadImage(path);

    // Shrink, never grow, to the image plus the view's frame and the menu.
    const QSize image = frame->GetView()->GetScrollSize();
    const int border = 2 * frame->GetView()->frameWidth();
    const QSize fit(image.width() + border, image.height() + border + frame->menuBar()->sizeHint().height());
    const QSize least(160, frame->menuBar()->sizeHint().height() + 40);
    frame->resize(std::max(least.width(), std::min(kDefaultWidth, fit.width())),
                  std::max(least.height(), std::min(kDefaultHeight, fit.height())));

    const std::vector<QRect> monitors = EnumerateMonitors();
    if (!monitors.empty())
    {
        const std::size_t current = MonitorAt(monitors, frame->frameGeometry().center());
        if (monitorIndex >= 0 && static_cast<std::size_t>(monitorIndex) < monitors.size() &&
            static_cast<std::size_t>(monitorIndex) != current)
            frame->move(monitors[static_cast<std::size_t>(monitorIndex)].topLeft());
    }
    if (!m_closeWithProgram)
        m_closeWithProgram = QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp,
                                              [] { if (CImageTemplate* images = GetInstance()) images->CloseImages(0); });
    frame->show();
    if (fullScreen)
        frame->ToggleFullScreen();
    m_frames.emplace_back(frame);
    return frame;
}

void CImageTemplate::CloseImages(std::uint32_t identity)
{
    std::vector<CImageFrame*> closing;
    for (CImageFrame* frame : GetFrames())
        if (identity == 0 || frame->GetIdentity() == identity)
            closing.push_back(frame);
    for (CImageFrame* frame : closing)
        frame->close();
    std::erase_if(
        m_frames, [&closing](const QPointer<CImageFrame>& frame)
        { return !frame || std::find(closing.begin(), closing.end(), frame.data()) != closing.end(); });
}

std::vector<CImageFrame*> CImageTemplate::GetFrames() const
{
    std::vector<CImageFrame*> frames;
    for (const QPointer<CImageFrame>& frame : m_frames)
        if (frame && frame->isVisible())
            frames.push_back(frame.data());
    return frames;
}

std::vector<QRect> CImageTemplate::EnumerateMonitors()
{
    std::vector<QRect> monitors;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return monitors;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        monitors.push_back(primary->geometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            monitors.push_back(screen->geometry());
    return monitors;
}
