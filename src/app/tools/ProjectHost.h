#pragma once

#include "project/IProjectHost.h"

class CProjMgrApp;

// The application's services as the project reaches them: the tool records
// and the "Error Log". The application object owns one and installs it for
// its lifetime.
class ProjectHost : public zyn::IProjectHost
{
public:
    explicit ProjectHost(CProjMgrApp& app);
    ~ProjectHost() override;
    ProjectHost(const ProjectHost&) = delete;
    ProjectHost& operator=(const ProjectHost&) = delete;

    QVTool* FindActiveTool(const CString& name) override;
    int SetToolModified(QVTool* tool, int value) override;
    int SetToolStatusFlag(QVTool* tool, int value) override;
    int IsToolModified(QVTool* tool) override;
    int GetToolStatusFlag(QVTool* tool) override;
    int GetToolSubStatusFlag(QVTool* tool) override;
    void NotifyTools(QVTool* sender, int code) override;
    int SetToolActive(QVTool* tool, int on) override;
    void CloseProjectTools() override;
    tostream* GetErrorLog() override;

private:
    CProjMgrApp& m_app;
};
