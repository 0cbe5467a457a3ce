#include "app/tools/ProjectHost.h"

#include "app/shell/CProjMgrApp.h"

ProjectHost::ProjectHost(CProjMgrApp& app) : m_app(app)
{
    zyn::SetProjectHost(this);
}

ProjectHost::~ProjectHost()
{
    if (zyn::GetProjectHost() == this)
        zyn::SetProjectHost(nullptr);
}

QVTool* ProjectHost::FindActiveTool(const CString& name)
{
    return m_app.FindActiveTool(name);
}

int ProjectHost::SetToolModified(QVTool* tool, int value)
{
    return m_app.SetToolModified(tool, value);
}

int ProjectHost::SetToolStatusFlag(QVTool* tool, int value)
{
    return m_app.SetToolStatusFlag(tool, value);
}

int ProjectHost::IsToolModified(QVTool* tool)
{
    return m_app.IsToolModified(tool);
}

int ProjectHost::GetToolStatusFlag(QVTool* tool)
{
    return m_app.GetToolStatusFlag(tool);
}

int ProjectHost::GetToolSubStatusFlag(QVTool* tool)
{
    return m_app.GetToolSubStatusFlag(tool);
}

void ProjectHost::NotifyTools(QVTool* sender, int code)
{
    m_app.NotifyTools(sender, code);
}

int ProjectHost::SetToolActive(QVTool* tool, int on)
{
    return m_app.SetToolActive(tool, on);
}

void ProjectHost::CloseProjectTools()
{
    m_app.CloseAllDocuments(false);
}

tostream* ProjectHost::GetErrorLog()
{
    return m_app.GetErrorLog();
}
