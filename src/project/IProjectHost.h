#pragma once

#include "platform/CString.h"

class QVTool;
class tostream;

namespace zyn
{
// What the project needs of the application shell above it: the tool records
// it relays to and the "Error Log" channel. The shell
// installs its implementation at start-up; without one (tests, tools run on
// their own) the relays answer as for a tool that is not hosted.
class IProjectHost
{
public:
    virtual ~IProjectHost() = default;

    virtual QVTool* FindActiveTool(const CString& name) = 0;
    virtual int SetToolModified(QVTool* tool, int value) = 0;
    virtual int SetToolStatusFlag(QVTool* tool, int value) = 0;
    virtual int IsToolModified(QVTool* tool) = 0;
    virtual int GetToolStatusFlag(QVTool* tool) = 0;
    virtual int GetToolSubStatusFlag(QVTool* tool) = 0;
    virtual void NotifyTools(QVTool* sender, int code) = 0;
    // Answers the previous active flag, 0 for a tool without a record.
    virtual int SetToolActive(QVTool* tool, int on) = 0;
    // Closes every active tool attached to the project (the project
    // document closing).
    virtual void CloseProjectTools() = 0;
    // The application's "Error Log" stream, or null before it exists.
    virtual tostream* GetErrorLog() = 0;
};

// The installed host, or null. Installing null removes it.
IProjectHost* GetProjectHost();
void SetProjectHost(IProjectHost* host);

// Writes the text and a line end to the host's "Error Log" stream, or to the
// channel of that name when there is no host.
void WriteErrorLog(const CString& text);
} // namespace zyn
