#include "project/QVProject.h"

#include "app/CProjMgrApp.h"

QVProject::QVProject() = default;

QVProject::~QVProject() = default;

void QVProject::SetDirectory(const CString& directory)
{
    m_directory = directory;
    m_directory.Replace('\\', '/');
    if (!m_directory.IsEmpty() && m_directory[m_directory.GetLength() - 1] != '/')
        m_directory += '/';
}

QVTool* QVProject::FindActiveTool(const CString& name) const
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? app->FindActiveTool(name) : nullptr;
}

int QVProject::SetToolModified(QVTool* tool, int value) const
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? app->SetToolModified(tool, value) : 0;
}

int QVProject::SetToolStatusFlag(QVTool* tool, int value) const
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? app->SetToolStatusFlag(tool, value) : 0;
}

void QVProject::NotifyTools(QVTool* sender, int code) const
{
    if (CProjMgrApp* app = CProjMgrApp::Get())
        app->NotifyTools(sender, code);
}

int QVProject::SetToolActive(QVTool* tool, int on) const
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? app->SetToolActive(tool, on) : 0;
}

int QVProject::IsToolModified(QVTool* tool) const
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? app->IsToolModified(tool) : 0;
}

int QVProject::GetToolStatusFlag(QVTool* tool) const
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? app->GetToolStatusFlag(tool) : 0;
}

int QVProject::GetToolSubStatusFlag(QVTool* tool) const
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? app->GetToolSubStatusFlag(tool) : 0;
}
