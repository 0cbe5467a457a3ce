#pragma once

#include "platform/CString.h"

class QVTool;

// The open project handed to every tool. This is the empty project the shell
// creates at start-up: no folder, no name, no project class, not frozen. Tools
// also reach the host's tool-state services through it, so they need not know
// the application class.
class QVProject
{
public:
    QVProject();
    virtual ~QVProject();
    QVProject(const QVProject&) = delete;
    QVProject& operator=(const QVProject&) = delete;

    // The frozen flag as stored; no side effect.
    int IsFrozen() const { return m_frozen; }

    // The project's folder. A folder that is set always ends with '/' (the log
    // file appends its name directly); an empty folder stays empty, since "/"
    // would put project files at the root of the file system.
    const CString& GetDirectory() const { return m_directory; }
    void SetDirectory(const CString& directory);

    // The project-class library folder (empty in the empty project).
    const CString& GetLastLibraryPath() const { return m_lastLibraryPath; }

    // Tool state, forwarded unchanged to the host. Without a host they answer
    // as for a tool that is not hosted.
    QVTool* FindActiveTool(const CString& name) const;
    int SetToolModified(QVTool* tool, int value) const;
    int SetToolStatusFlag(QVTool* tool, int value) const;
    void NotifyTools(QVTool* sender, int code) const;
    // The tool's active flag; answers the previous value (0 when not hosted).
    int SetToolActive(QVTool* tool, int on) const;
    int IsToolModified(QVTool* tool) const;
    int GetToolStatusFlag(QVTool* tool) const;
    int GetToolSubStatusFlag(QVTool* tool) const;
    // No tool record keeps this flag any more.
    int GetToolReservedFlag(QVTool*) const { return 0; }

protected:
    int m_frozen = 0;

private:
    CString m_directory;
    CString m_lastLibraryPath;
};
