#include "app/tools/ToolInfo.h"

#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "app/tools/QVTool.h"
#include "log/streams/tostream.h"

#include <QTreeWidgetItem>

namespace
{
zyn::IOutputBar* OutputBarOf(CProjMgrApp& app)
{
    zyn::IMainFrame* frame = app.GetMainFrame();
    return frame ? frame->GetOutputBar() : nullptr;
}
} // namespace

ToolInfo::ToolInfo(CProjMgrApp& app, const ToolRegistry::ToolClass* toolClass, std::unique_ptr<QVTool> tool)
    : m_app(app), m_class(toolClass), m_tool(std::move(tool))
{
}

ToolInfo::~ToolInfo()
{
    if (m_tool)
    {
        if (zyn::IOutputBar* bar = OutputBarOf(m_app))
            bar->RemovePane(m_tool->GetName());
    }
    m_tool.reset();
    m_class = nullptr;
    treeItem = nullptr;
}

int ToolInfo::PanePosition() const
{
    // Items of the tools-to-show text, compared without regard to case with
    // the record's name text. That text is never filled, so with the empty
    // tools-to-show text of the suite every pane is appended.
    const CString& show = m_app.GetToolsToShow();
    if (show.IsEmpty())
        return -1;
    int index = 0;
    int start = 0;
    while (start <= show.GetLength())
    {
        int comma = show.Find(',', start);
        if (comma < 0)
            comma = show.GetLength();
        if (show.Mid(start, comma - start).CompareNoCase(name) == 0)
            return index;
        ++index;
        start = comma + 1;
    }
    return -1;
}

int ToolInfo::SetActive(int on)
{
    const int old = active;
    active = on;
    if (old == on)
        return old;
    if (zyn::IOutputBar* bar = OutputBarOf(m_app))
    {
        if (on)
            bar->GetPane(m_tool->GetName(), true, PanePosition());
        else
            bar->RemovePane(m_tool->GetName());
        bar->RepaintNow();
    }
    return old;
}

int ToolInfo::TreeStateImage() const
{
    return 1 + (modified ? 1 : 0) + (status ? 2 : 0) + (subStatus ? 4 : 0);
}

void ToolInfo::UpdateTreeState()
{
    zyn::IMainFrame* frame = m_app.GetMainFrame();
    if (!treeItem || !frame || !frame->GetToolTree())
        return;
    treeItem->setData(0, kTreeStateRole, TreeStateImage());
}

bool ToolInfo::OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI)
{
    try
    {
        return m_tool->OnCmdMsg(id, kind, cmdUI);
    }
    catch (...)
    {
        if (tostream* log = m_app.GetErrorLog())
            *log << "Tool \"" << m_tool->GetName() << "\" caused an exception while calling OnCmdMsg."
                 << std::endl;
        throw;
    }
}
