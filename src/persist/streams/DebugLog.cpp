#include "persist/streams/DebugLog.h"

#include "log/core/ExitCleanup.h"
#include "log/core/ILogHost.h"
#include "log/core/LogFileNames.h"
#include "log/core/OutputSettings.h"
#include "platform/settings/Profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
void StatusText(const char* text)
{
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->StatusText(text);
}

// The local date and time in the locale's long form.
std::string Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, "%c", &local);
    return std::string(text, length);
}

// `text` with a carriage return before every line feed.
std::string WithCarriageReturns(const std::string& text)
{
    std::string lines;
    lines.reserve(text.size() + 2);
    for (const char c : text)
    {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    return lines;
}

// What went wrong, as the Output page shows it and the failure's notice begins.
std::string OpenFailureText(const std::string& path, const std::string& why)
{
    return "Can't open debug log file " + path + ": " + why;
}

std::string WriteFailureText(const std::string& path)
{
    return "Can't write to debug log file " + path + " (is the disk full?)";
}

constexpr const char* kOffUntilRestart = ". The debug log is off until the program starts again.";

// The log while it exists. The exit clean-up asks this instead of touching
// the log itself: when another clean-up installed the exit hook before the
// log was made, the log's destructor runs before the hook, and the clean-up
// would otherwise call into a destroyed object. A plain pointer has no
// destructor, so it is still readable then.
zyn::IDebugLog*& LiveLog()
{
    static zyn::IDebugLog* live = nullptr;
    return live;
}
} // namespace

DebugLog& DebugLog::GetInstance()
{
    static DebugLog log;
    static const bool cleanupRegistered = []
    {
        zyn::RegisterExitCleanup(
            []
            {
                if (LiveLog() == &log)
                    log.Shutdown();
            });
        return true;
    }();
    (void)cleanupRegistered;
    zyn::SetDebugLog(&log);
    return log;
}

void DebugLog::Shutdown()
{
    if (zyn::GetDebugLog() == this)
        zyn::SetDebugLog(nullptr);
    CloseDebugLog();
}

DebugLog::DebugLog()
{
    LiveLog() = this;
}

DebugLog::~DebugLog()
{
    if (LiveLog() == this)
        LiveLog() = nullptr;
    if (zyn::GetDebugLog() == this)
        zyn::SetDebugLog(nullptr);
    CloseDebugLog();
}

bool DebugLog::IsDebugLogOpen() const
{
    return m_file.IsOpen();
}

void DebugLog::OpenDebugLog()
{
    if (!m_enabled)
        return;
    // A folder is no debug log; the numbering would make up a name beside it.
    if (zyn::IsExistingFolder(m_configuredName))
    {
        SwitchOffAfterOpenFailure(m_configuredName, std::strerror(EISDIR));
        return;
    }
    m_actualPath = m_configuredName.empty() ? std::string() : zyn::NumberedDebugLogName(m_configuredName);
    if (m_actualPath.empty())
        return;
    if (!m_file.Open(m_actualPath, zyn::WholeRecordFile::Mode::Truncate))
    {
        // A missing folder, no rights. (Something else under the name gets
        // a numbered name beside it.)
        SwitchOffAfterOpenFailure(m_actualPath, m_file.ErrorText());
        return;
    }
    WriteEntry("********** ZYN Quillane DEBUG LOG: " + Now() + " **********\n");
}

void DebugLog::CloseDebugLog()
{
    if (IsDebugLogOpen())
    {
        // Closing may be the first to hear of entries the system had not
        // yet put on the disk.
        if (WriteEntry(std::string(20, '*') + ' ' + Now() + ' ' + std::string(20, '*') + '\n') && !m_file.Close())
            TellWriteFailure(m_actualPath);
    }
    m_file.Close();
    m_configuredName.clear();
    m_actualPath.clear();
}

void DebugLog::DisableDebugLog()
{
    CloseDebugLog();
    m_enabled = false;
    // Switched on again, a new failure is told again.
    m_toldWriteFailure = false;
    m_toldOpenFailure.clear();
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.enableDebugLogging = false;
    settings.debugLoggingOffForRun.Empty();
    zyn::GetProfile().WriteProfileInt(OutputSettings::kSection, "EnableDebugLogging", 0);
}

bool DebugLog::SyncDebugLog()
{
    const OutputSettings& settings = OutputSettings::GetInstance();
    if (m_configuredName == settings.debugLoggingFilename.str() && m_enabled == settings.LogsDebugData())
        return IsDebugLogActive();
    CloseDebugLog();
    m_configuredName = settings.debugLoggingFilename.str();
    m_enabled = settings.LogsDebugData();
    OpenDebugLog();
    return IsDebugLogActive();
}

void DebugLog::WriteDebugLogEntry(const std::string& name, const std::string& text)
{
    if (!SyncDebugLog())
        return;
    char field[64];
    std::snprintf(field, sizeof field, "%20s: ", name.c_str());
    // A name longer than the field is written whole.
    WriteEntry((name.size() > 20 ? name + ": " : std::string(field)) + text);
}

bool DebugLog::WriteEntry(const std::string& entry)
{
    if (m_file.Write(WithCarriageReturns(entry)))
        return true;
    SwitchOffAfterWriteFailure();
    return false;
}

void DebugLog::SwitchOffAfterWriteFailure()
{
    // Off for this run only: the stored choice still says on, so the debug
    // log comes back once the program starts with room on the disk. The file
    // ends with the last whole entry.
    const std::string path = m_actualPath;
    m_file.Close();
    m_actualPath.clear();
    m_enabled = false;
    OutputSettings::GetInstance().debugLoggingOffForRun = WriteFailureText(path).c_str();
    TellWriteFailure(path);
}

void DebugLog::SwitchOffAfterOpenFailure(std::string path, const std::string& why)
{
    // As after a write failure: off for this run only, so a folder that is
    // missing today (an unmounted disk) does not cost the user the choice.
    StatusText("Can't open debug log file");
    m_file.Close();
    m_actualPath.clear();
    m_enabled = false;
    OutputSettings::GetInstance().debugLoggingOffForRun = OpenFailureText(path, why).c_str();
    if (m_toldOpenFailure == path)
        return;
    m_toldOpenFailure = path;
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->LogFileFailed((OpenFailureText(path, why) + kOffUntilRestart).c_str());
}

void DebugLog::TellWriteFailure(const std::string& path)
{
    StatusText("Can't write to debug log file");
    if (m_toldWriteFailure)
        return;
    m_toldWriteFailure = true;
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->LogFileFailed((WriteFailureText(path) + kOffUntilRestart).c_str());
}
