#include "app/help/HelpWindow.h"

#include "app/help/HelpViewer.h"
#include "app/widgets/Opener.h"
#include "platform/MessageBoxService.h"

#include <QFileInfo>
#include <QLabel>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
bool IsHtmlPage(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("htm") || suffix == QLatin1String("html");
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
    connect(m_browser, &QTextBrowser::highlighted, this,
            [this](const QUrl& link) { m_status->setText(link.isEmpty() ? QString() : link.toString()); });
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this]
            {
                const QString title = m_browser->documentTitle();
                setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
            });
    resize(780, 620);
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

bool HelpWindow::ShowPage(const CString& page)
{
    const QUrl url = PageOf(QUrl::fromLocalFile(page.ToQString()));
    if (url.isEmpty())
        return false;
    m_browser->setSource(url);
    m_status->clear();
    show();
    raise();
    activateWindow();
    return true;
}

void HelpWindow::FollowLink(const QUrl& link)
{
    const QUrl page = PageOf(link);
    if (page.isEmpty())
    {
        m_status->setText(QStringLiteral("Not a page of this help: ") + m_browser->source().resolved(link).toString());
        return;
    }
    m_browser->setSource(page);
    m_status->clear();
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

void HelpPageShower::Show(const CString& page)
{
    const std::uint64_t number = ++m_state->latest;
    // A launcher that fails later reports after the pages asked for since;
    // only the last one asked for is shown then.
    auto failedLater = [weak = std::weak_ptr<State>(m_state), number, page]
    {
        if (const std::shared_ptr<State> state = weak.lock(); state && state->latest == number)
            state->ShowHere(page);
    };
    if (!zyn::GetOpener().Open(page, failedLater))
        m_state->ShowHere(page);
}

void HelpPageShower::State::ShowHere(const CString& page)
{
    if (IsHtmlPage(page.ToQString()))
    {
        if (!window)
            window = new HelpWindow(programFolder); // deletes itself when closed, else goes with the state
        if (window->ShowPage(page))
            return;
    }
    zyn::AfxMessageBox((CString("No program on this desktop opens the help file\n'") + page + "'.").GetString(),
                       zyn::MB_OK | zyn::MB_ICONINFORMATION);
}
