#include "app/tools/Helper.h"

#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "app/tools/ToolTree.h"
#include "app/widgets/Opener.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"

#include <QApplication>
#include <QPalette>
#include <QTreeWidget>


namespace
{
Helper* g_helper = nullptr;

std::uint32_t ColorWord(const QColor& color)
{
    return static_cast<std::uint32_t>(color.red()) | (static_cast<std::uint32_t>(color.green()) << 8) |
           (static_cast<std::uint32_t>(color.blue()) << 16);
}
} // namespace

Helper* GetHelper()
{
    return g_helper;
}

Helper::Helper(CProjMgrApp& app)
    : m_app(app), m_notices(FailureNotices::Make()), m_previousReporter(zyn::GetProfile().GetReporter())
{
    g_helper = this;
    zyn::SetLogHost(this);
    // Most settings writes cannot act on a failure; the user hears of it here.
    zyn::GetProfile().SetReporter([notices = m_notices](const CString& text) { notices->Tell(text); });
}

Helper::~Helper()
{
    // The store's failures go back to whoever heard them before; what other
    // threads told since shut-down last looked is shown now.
    zyn::GetProfile().SetReporter(m_previousReporter);
    m_notices->Flush();
    if (zyn::GetLogHost() == this)
        zyn::SetLogHost(nullptr);
    if (g_helper == this)
        g_helper = nullptr;
}

namespace
{
zyn::IOutputBar* OutputBar(CProjMgrApp& app)
{
    zyn::IMainFrame* frame = app.GetMainFrame();
    return frame ? frame->GetOutputBar() : nullptr;
}
} // namespace

QWidget* Helper::GetOutputPane(const CString& name)
{
    zyn::IOutputBar* bar = OutputBar(m_app);
    return bar ? bar->GetPane(name, true, -1) : nullptr;
}

void Helper::ShowOutputPane(const CString& name)
{
    if (zyn::IOutputBar* bar = OutputBar(m_app))
        bar->SelectPane(name);
}

bool Helper::IsInternalEdition()
{
    return m_app.IsInternalEdition();
}

void Helper::UpdateToolTree(QVTool* tool, const char* pageName, bool keepNewSelection)
{
    zyn::IMainFrame* frame = m_app.GetMainFrame();
    QTreeWidget* tree = frame ? frame->GetToolTree() : nullptr;
    if (!tree)
        return;
    QTreeWidgetItem* selected = tree->currentItem();
    frame->RefreshToolTree(m_app.GetProject() != nullptr, tool, pageName);
    if (!keepNewSelection && selected && TreeHoldsItem(*tree, selected))
        tree->setCurrentItem(selected);
}

IProjectBar* Helper::GetProjectBar()
{
    zyn::IMainFrame* frame = m_app.GetMainFrame();
    return frame ? frame->GetProjectBar() : nullptr;
}

void Helper::SetStatusBarPanes(const StatusPaneRecord* records)
{
    zyn::IMainFrame* frame = m_app.GetMainFrame();
    zyn::IStatusBar* bar = frame ? frame->GetStatusBar() : nullptr;
    if (!bar)
        return;
    if (!records || records[0].id == 0)
    {
        if (m_customPanes)
        {
            bar->SetIndicators(
                {zyn::IStatusBar::kSeparator, kIndicatorCaps, kIndicatorNum, kIndicatorScroll});
            m_customPanes = false;
        }
        return;
    }
    std::vector<std::uint32_t> ids{zyn::IStatusBar::kSeparator};
    for (const StatusPaneRecord* record = records; record->id != 0; ++record)
        ids.push_back(record->id);
    ids.insert(ids.end(), {kIndicatorCaps, kIndicatorNum, kIndicatorScroll});
    bar->SetIndicators(ids);
    for (const StatusPaneRecord* record = records; record->id != 0; ++record)
    {
        const int index = bar->CommandToIndex(record->id);
        if (record->width != 0)
            bar->SetPaneInfo(index, record->id, record->style, record->width);
        else
            bar->SetPaneStyle(index, record->style);
    }
    m_customPanes = true;
}

void Helper::SetExtraCommandTarget(zyn::CommandTarget* target)
{
    if (zyn::IMainFrame* frame = m_app.GetMainFrame())
        frame->SetExtraCommandTarget(target);
}

zyn::CommandTarget* Helper::GetExtraCommandTarget()
{
    zyn::IMainFrame* frame = m_app.GetMainFrame();
    return frame ? frame->GetExtraCommandTarget() : nullptr;
}

void Helper::RegisterPreTranslateHook(std::uint32_t message, zyn::PreTranslateMap::Handler handler)
{
    m_app.RegisterPreTranslateHook(message, std::move(handler));
}

void Helper::UnloadTool(QVTool* tool)
{
    m_app.UnloadTool(tool);
}

QVProject* Helper::GetProject()
{
    return m_app.GetProject();
}

bool Helper::IsToolActive(QVTool* tool)
{
    return m_app.IsToolActive(tool);
}

int Helper::GetEditionCode()
{
    return 2;
}

int Helper::GetOutputPaneSetting(const CString& name)
{
    zyn::IOutputBar* bar = OutputBar(m_app);
    if (!bar || !bar->GetPane(name, true, -1))
        return 2;
    return bar->GetPaneSetting(name);
}

int Helper::SetOutputPaneSetting(const CString& name, int value)
{
    zyn::IOutputBar* bar = OutputBar(m_app);
    if (!bar || !bar->GetPane(name, true, -1))
        return 2;
    const int previous = bar->GetPaneSetting(name);
    bar->SetPaneSetting(name, value);
    return previous;
}

void Helper::AnnouncePane(const std::string& channelName)
{
    if (zyn::IOutputBar* bar = OutputBar(m_app))
        bar->GetPane(CString(channelName), true, -1);
}

void Helper::ShowPane(const std::string& channelName)
{
    ShowOutputPane(CString(channelName));
}

void Helper::StatusText(const CString& text)
{
    if (zyn::IMainFrame* frame = m_app.GetMainFrame())
        frame->SetStatusText(text);
}

void Helper::TakeBackStatusText(const CString& text)
{
    if (zyn::IMainFrame* frame = m_app.GetMainFrame())
        frame->TakeBackStatusText(text);
}

std::uint32_t Helper::SystemColor(SysColor which)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return which == SysColor::Window ? 0xFFFFFFu : 0u;
    const QPalette palette = QApplication::palette();
    return ColorWord(which == SysColor::Window ? palette.color(QPalette::Base)
                                               : palette.color(QPalette::Text));
}

void Helper::LogFileFailed(const CString& text)
{
    // A batch run shows no box; its line says it.
    m_notices->Tell(text, !m_app.IsBatch());
}

void Helper::ShutDownBegins()
{
    m_shutDownBegun = true;
    m_notices->ToBoxes();
}

bool Helper::OpenFile(const CString& path)
{
    // The review file is written: where no program opens it, the user is
    // told where it is.
    return zyn::OpenOrTell(path, "review file");
}

CString Helper::CurrentProjectDir()
{
    QVProject* project = m_app.GetProject();
    return project ? project->GetDirectory() : CString();
}
