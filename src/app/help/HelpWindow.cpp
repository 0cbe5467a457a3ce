#include "app/help/HelpWindow.h"

#include "app/help/HelpViewer.h"
#include "app/widgets/Opener.h"
#include "platform/MessageBoxService.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
bool IsHtmlPage(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("htm") || suffix == QLatin1String("html");
}

// The size the window asks for where the screen has room for it.
constexpr QSize kPreferredSize(780, 620);

// The border the window manager draws around `window` (nothing before it
// was first shown, and nothing where there is no window manager).
QMargins FrameMargins(const QWidget& window)
{
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// A navigation button that shows its name beside its picture; `action`
// carries the key, the tip and the state.
QToolButton* NavigationButton(QWidget* window, QAction* action)
{
    auto* button = new QToolButton(window); // owned by the window
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QAction* NavigationAction(QWidget* window, QStyle::StandardPixmap icon, const char* text, const QKeySequence& key)
{
    auto* action = new QAction(window->style()->standardIcon(icon), QString::fromUtf8(text), window);
    if (!key.isEmpty())
    {
        action->setShortcut(key);
        action->setToolTip(QStringLiteral("%1 (%2)").arg(action->text(), key.toString(QKeySequence::NativeText)));
    }
    // The keys work wherever the focus is in this window, and only there.
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
    return action;
}
} // namespace

HelpWindow::HelpWindow(CString programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_programFolder(std::move(programFolder))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Help left open does not keep the program running once its main window
    // has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this); // owned by the window, as are the two below
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Back and Forward carry the browser's own keys, Alt+Left and Alt+Right.
    QAction* back = NavigationAction(this, QStyle::SP_ArrowBack, "Back", QKeySequence(Qt::ALT | Qt::Key_Left));
    QAction* forward =
        NavigationAction(this, QStyle::SP_ArrowForward, "Forward", QKeySequence(Qt::ALT | Qt::Key_Right));
    QAction* home = NavigationAction(this, QStyle::SP_DirHomeIcon, "Home", QKeySequence());
    home->setToolTip(QStringLiteral("Home: the contents of the help"));
    // Escape closes the window, as it closes a box; the pages it showed are
    // a key press away again (F1).
    QAction* close = NavigationAction(this, QStyle::SP_DialogCloseButton, "Close", QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &QWidget::close);
    back->setEnabled(false);
    forward->setEnabled(false);
    auto* buttons = new QHBoxLayout; // owned by the window's layout
    buttons->setContentsMargins(4, 2, 4, 2);
    buttons->setSpacing(2);
    m_back = NavigationButton(this, back);
    m_forward = NavigationButton(this, forward);
    m_home = NavigationButton(this, home);
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addWidget(m_home);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_browser = new QTextBrowser(this);
    // Every link goes through FollowLink, so none leaves the folder.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_status = new QLabel(this);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(m_browser, 1);
    layout->addWidget(m_status);
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { FollowLink(link); });
    connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(home, &QAction::triggered, this, [this] { Home(); });
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::highlighted, this,
            [this](const QUrl& link) { m_status->setText(link.isEmpty() ? QString() : link.toString()); });
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this]
            {
                const QString title = m_browser->documentTitle();
                setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
            });
    resize(kPreferredSize);
}

CString HelpWindow::CurrentPage() const
{
    const QUrl source = m_browser->source();
    return source.isLocalFile() ? CString::FromQString(source.toLocalFile()) : CString();
}

QUrl HelpWindow::PageOf(const QUrl& link) const
{
    const QUrl target = m_browser->source().resolved(link);
    if (!target.isLocalFile())
        return {};
    const CString page = HelpViewer::Resolve(m_programFolder, CString::FromQString(target.toLocalFile()));
    if (page.IsEmpty() || !IsHtmlPage(page.ToQString()))
        return {};
    QUrl url = QUrl::fromLocalFile(page.ToQString());
    url.setFragment(target.fragment());
    return url;
}

bool HelpWindow::ShowPage(const CString& page, const CString& part)
{
    QUrl url = PageOf(QUrl::fromLocalFile(page.ToQString()));
    if (url.isEmpty())
        return false;
    if (!part.IsEmpty())
        url.setFragment(part.ToQString());
    Go(url);
    BringToFront();
    return true;
}

void HelpWindow::Go(const QUrl& page)
{
    if (m_homePage.isEmpty())
        m_homePage = page;
    m_browser->setSource(page);
    m_status->clear();
}

void HelpWindow::BringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void HelpWindow::StayOver(QWidget* dialog)
{
    QWidget* over = dialog ? dialog->window() : nullptr;
    if (over == m_over && over == parentWidget())
        return;
    if (m_over)
        m_over->removeEventFilter(this);
    m_over = over;
    // A new parent hides the window and may forget its place. Over a dialog
    // it is a dialog itself, a window the window manager keeps above the
    // one it belongs to (it does not for an ordinary window), with the
    // buttons of an ordinary one.
    const bool shown = isVisible();
    const QRect place = geometry();
    const Qt::WindowFlags type = over ? Qt::Dialog : Qt::Window;
    setParent(over, type | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                        Qt::WindowCloseButtonHint);
    setGeometry(place);
    if (over)
        over->installEventFilter(this);
    if (shown)
        show();
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog closes (a dialog also hides as it goes): the window must
    // not go with it. By now the dialog has left the application's modal
    // ones.
    if (watched == m_over && event->type() == QEvent::Hide)
    {
        QWidget* next = QApplication::activeModalWidget();
        StayOver(next != m_over ? next : nullptr);
    }
    return QWidget::eventFilter(watched, event);
}

void HelpWindow::FollowLink(const QUrl& link)
{
    const QUrl page = PageOf(link);
    if (page.isEmpty())
    {
        m_status->setText(QStringLiteral("Not a page of this help: ") + m_browser->source().resolved(link).toString());
        return;
    }
    Go(page);
}

void HelpWindow::SetHomePage(const CString& page)
{
    if (const QUrl url = PageOf(QUrl::fromLocalFile(page.ToQString())); !url.isEmpty())
        m_homePage = url;
}

void HelpWindow::Home()
{
    if (!m_homePage.isEmpty())
        Go(m_homePage);
}

void HelpWindow::PlaceBeside(const QWidget* mainWindow)
{
    QScreen* screen = mainWindow ? mainWindow->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    // The main window's menu bar stays in sight: the window goes into the
    // larger part of the work area beside it, usually below.
    if (const auto* main = qobject_cast<const QMainWindow*>(mainWindow))
    {
        const QWidget* menu = main->menuWidget();
        if (menu && menu->isVisible())
        {
            const QRect bar(menu->mapToGlobal(QPoint(0, 0)), menu->size());
            if (bar.intersects(area))
            {
                if (area.bottom() - bar.bottom() >= bar.top() - area.top())
                    area.setTop(bar.bottom() + 1);
                else
                    area.setBottom(bar.top() - 1);
            }
        }
    }
    // Before its first showing the window's own border is not known yet;
    // the main window's is the best guess at it.
    QMargins border = FrameMargins(*this);
    if (border.isNull() && mainWindow)
        border = FrameMargins(*mainWindow->window());
    const QSize room = area.size().shrunkBy(border);
    if (room.isEmpty())
        return;
    const QSize size = kPreferredSize.boundedTo(room);
    const QPoint inner(area.right() + 1 - border.right() - size.width(), area.top() + border.top());
    setGeometry(QRect(inner, size));
}

HelpPageShower::HelpPageShower(CString programFolder) : m_state(std::make_shared<State>())
{
    m_state->programFolder = std::move(programFolder);
}

HelpPageShower::~HelpPageShower() = default;

HelpPageShower::State::~State()
{
    delete window.data();
}

HelpWindow* HelpPageShower::Window() const
{
    return m_state->window.data();
}

void HelpPageShower::SetMainWindow(QWidget* mainWindow)
{
    m_state->mainWindow = mainWindow;
}

void HelpPageShower::SetHomePage(const CString& page)
{
    m_state->homePage = page;
    if (m_state->window)
        m_state->window->SetHomePage(page);
}

void HelpPageShower::Show(const CString& page, const CString& part)
{
    const std::uint64_t number = ++m_state->latest;
    // The desktop had no program for an earlier page: this one shows here
    // at once, without a launcher that would fail again, and the window
    // comes to the front within the request that asked for it.
    if (m_state->window)
    {
        m_state->ShowHere(page, part);
        return;
    }
    // A launcher that fails later reports after the pages asked for since;
    // only the last one asked for is shown then.
    auto failedLater = [weak = std::weak_ptr<State>(m_state), number, page, part]
    {
        if (const std::shared_ptr<State> state = weak.lock(); state && state->latest == number)
            state->ShowHere(page, part);
    };
    if (!zyn::GetOpener().OpenAt(page, part, failedLater))
        m_state->ShowHere(page, part);
}

void HelpPageShower::State::ShowHere(const CString& page, const CString& part)
{
    if (IsHtmlPage(page.ToQString()))
    {
        if (!window)
        {
            window = new HelpWindow(programFolder); // deletes itself when closed, else goes with the state
            if (!homePage.IsEmpty())
                window->SetHomePage(homePage);
            window->PlaceBeside(mainWindow ? mainWindow.data() : QApplication::activeWindow());
        }
        // Asked for from a modal dialog (F1 in Preferences), the page must
        // show over the dialog and be read while it is open.
        window->StayOver(QApplication::activeModalWidget());
        if (window->ShowPage(page, part))
            return;
    }
    zyn::AfxMessageBox(zyn::NoProgramText("help file", page).GetString(),
                       zyn::MB_OK | zyn::MB_ICONINFORMATION);
}
