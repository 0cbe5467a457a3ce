#include "app/shell/QVProjectBar.h"

#include "app/tools/ToolTree.h"
#include "platform/gui/ControlIds.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabBar>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
QVProjectBar* g_bar = nullptr;
QVProjectBar::OpenFileHandler g_openFile;
constexpr int kMaxDroppedPath = 259;
} // namespace

QVProjectBar* QVProjectBar::GetInstance()
{
    if (!g_bar)
        g_bar = new QVProjectBar(); // owned by the frame that docks it, or DestroyInstance
    return g_bar;
}

QVProjectBar* QVProjectBar::PeekInstance()
{
    return g_bar;
}

void QVProjectBar::DestroyInstance()
{
    delete g_bar; // clears g_bar
}

void QVProjectBar::SetOpenFileHandler(OpenFileHandler handler)
{
    g_openFile = std::move(handler);
}

const QVProjectBar::OpenFileHandler& QVProjectBar::GetOpenFileHandler()
{
    return g_openFile;
}

QVProjectBar::QVProjectBar() : QDockWidget(QStringLiteral("Project"))
{
    setObjectName(QStringLiteral("Bar225"));
    zyn::SetControlId(*this, kBarId);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setAcceptDrops(true);

    m_area = new QWidget(this); // owned by the bar
    auto* layout = new QVBoxLayout(m_area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(m_area);
    m_tabs = new QTabBar(m_area);
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->setDrawBase(false);
    zyn::SetControlId(*m_tabs, kBarId);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_tabs);
    setWidget(m_area);

    connect(m_tabs, &QTabBar::currentChanged, this,
            [this](int)
            {
                if (!m_changing)
                    ShowCurrentPage(true);
            });

    m_tree = new ToolTree(m_pages); // owned by the page stack
    m_toolsTab = std::make_unique<TabInfo>(m_tree, "Tools");
    AddTab(m_toolsTab.get());
}

QVProjectBar::~QVProjectBar()
{
    // Tools' pages are the tools' own windows: hand them back before the
    // stack would delete them.
    for (int i = 0; i < m_tabs->count(); ++i)
        if (ITabInfo* info = InfoAt(i); info && info != m_toolsTab.get())
            if (QWidget* window = info->GetWindow(); window && window->parentWidget() == m_pages)
            {
                m_pages->removeWidget(window);
                window->hide();
                window->setParent(nullptr);
            }
    if (g_bar == this)
        g_bar = nullptr;
}

ITabInfo* QVProjectBar::InfoAt(int index) const
{
    return reinterpret_cast<ITabInfo*>(m_tabs->tabData(index).value<quintptr>());
}

QTabBar* QVProjectBar::GetTabCtrl()
{
    return m_tabs;
}

void QVProjectBar::GetPageRect(QRect* rect)
{
    if (rect)
        *rect = m_pages->geometry();
}

void QVProjectBar::AddTab(ITabInfo* info)
{
    if (!info)
        return;
    if (QWidget* window = info->GetWindow(); window && m_pages->indexOf(window) < 0)
    {
        m_pages->addWidget(window);
        window->hide();
    }
    m_changing = true;
    const int index = m_tabs->addTab(info->GetIcon(), info->GetText().ToQString());
    m_tabs->setTabData(index, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(info)));
    m_changing = false;
    // A hidden tab bar does not tell its layout that it grew.
    m_tabs->updateGeometry();
    if (m_tabs->count() == 1)
        ShowCurrentPage(true);
}

void QVProjectBar::RemoveTab(ITabInfo* info)
{
    for (int i = 0; i < m_tabs->count();)
    {
        if (InfoAt(i) != info)
        {
            ++i;
            continue;
        }
        const int selected = m_tabs->currentIndex();
        ShowCurrentPage(false);
        m_changing = true;
        m_tabs->removeTab(i);
        if (selected == i || selected < 0)
            m_tabs->setCurrentIndex(0);
        m_changing = false;
        m_tabs->updateGeometry();
        if (QWidget* window = info->GetWindow(); window && info != m_toolsTab.get())
        {
            m_pages->removeWidget(window);
            window->hide();
            window->setParent(nullptr);
        }
        ShowCurrentPage(true);
    }
}

void QVProjectBar::SelectTab(ITabInfo* info)
{
    for (int i = 0; i < m_tabs->count(); ++i)
    {
        if (InfoAt(i) != info)
            continue;
        ShowCurrentPage(false);
        m_changing = true;
        m_tabs->setCurrentIndex(i);
        m_changing = false;
        ShowCurrentPage(true);
    }
}

void QVProjectBar::ShowCurrentPage(bool show)
{
    const int index = m_tabs->currentIndex();
    m_current = index >= 0 ? InfoAt(index) : nullptr;
    QWidget* window = m_current ? m_current->GetWindow() : nullptr;
    if (!window)
        return;
    if (show)
    {
        if (m_pages->indexOf(window) >= 0)
            m_pages->setCurrentWidget(window);
        window->show();
    }
    else
        window->hide();
}

QVTool* QVProjectBar::GetSelectedTabTool() const
{
    return m_current ? m_current->GetTool() : nullptr;
}

void QVProjectBar::RefreshToolTree(bool projectOpen)
{
    if (m_tabs->count() > 0)
        if (ITabInfo* first = InfoAt(0); first && first->GetWindow() == m_tree)
            m_tree->Refresh(projectOpen, nullptr, nullptr);
}

void QVProjectBar::SetProjectName(const CString& name)
{
    setWindowTitle(name.IsEmpty() ? QStringLiteral("Project") : QStringLiteral("Project - ") + name.ToQString());
}

bool QVProjectBar::OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI)
{
    if (m_current)
        if (auto* target = dynamic_cast<zyn::CommandTarget*>(m_current->GetWindow()))
            if (target->OnCmdMsg(id, kind, cmdUI))
                return true;
    return CommandTarget::OnCmdMsg(id, kind, cmdUI);
}

void QVProjectBar::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void QVProjectBar::dropEvent(QDropEvent* event)
{
    if (QWidget* main = window())
        main->activateWindow();
    for (const QUrl& url : event->mimeData()->urls())
    {
        if (!url.isLocalFile())
            continue;
        const CString path = CString::FromQString(url.toLocalFile());
        if (path.GetLength() > kMaxDroppedPath)
            continue;
        if (g_openFile)
            g_openFile(path);
    }
    event->acceptProposedAction();
}
