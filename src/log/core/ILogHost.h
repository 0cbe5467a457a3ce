#pragma once

#include "platform/CString.h"

#include <cstdint>
#include <string>

namespace zyn
{
// What the log core needs from the application shell above it. The shell
// installs its implementation at start-up; until then (and in batch tools and
// tests without one) the log core does without: panes are not created or
// shown, status texts go nowhere and the system colours are black on white.
class ILogHost
{
public:
    enum class SysColor
    {
        WindowText,
        Window,
    };

    virtual ~ILogHost() = default;

    // Creates the output pane of a channel when it is missing.
    virtual void AnnouncePane(const std::string& channelName) = 0;
    // Brings the pane's tab to the front.
    virtual void ShowPane(const std::string& channelName) = 0;
    virtual void StatusText(const CString& text) = 0;
    // `text` leaves the status line, if it still shows there: what it said
    // is no longer so.
    virtual void TakeBackStatusText(const CString& text) { (void)text; }
    // A colour word with red in the low byte.
    virtual std::uint32_t SystemColor(SysColor which) = 0;
    // The current project's folder, ending with '/' (empty when none).
    virtual CString CurrentProjectDir() = 0;
    // Opens a file with the desktop's program for it (review files); false
    // when that failed or there is no desktop.
    virtual bool OpenFile(const CString& path)
    {
        (void)path;
        return false;
    }
    // A log file could not be opened (a missing folder, a folder or a FIFO
    // under its name) or stopped taking lines (a full disk), and is off until
    // the user switches it on again or the next start. Called at each such
    // failure (the first of the run, and each try the user asked for that
    // failed again); the shell tells the user.
    virtual void LogFileFailed(const CString& text) { (void)text; }
};

// The installed host, or null. Installing null removes it.
ILogHost* GetLogHost();
void SetLogHost(ILogHost* host);

// The system colour through the host, or the headless black/white.
std::uint32_t LogSystemColor(ILogHost::SysColor which);
} // namespace zyn
