#pragma once

#include <string>

namespace zyn
{
// The debug log file as the log streams' twins reach it. The file itself is
// written through the filtered file streams of the persistence layer, which
// installs its implementation at start-up; without one the twins write
// nothing.
class IDebugLog
{
public:
    virtual ~IDebugLog() = default;
    // The "enabled" copy the debug log took at its last synchronisation.
    virtual bool IsEnabled() const = 0;
    // Follows the settings (re-opening on a change); true when the log is
    // enabled and open.
    virtual bool SyncDebugLog() = 0;
    // One entry: the name right-aligned in 20 characters, ": ", the text.
    virtual void WriteDebugLogEntry(const std::string& name, const std::string& text) = 0;
};

IDebugLog* GetDebugLog();
void SetDebugLog(IDebugLog* log);
} // namespace zyn
