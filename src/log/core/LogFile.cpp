#include "log/core/LogFile.h"

#include "log/core/ILogHost.h"
#include "log/core/LogFileNames.h"
#include "log/core/LogListeners.h"
#include "log/core/OutputSettings.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
std::unique_ptr<LogFile>& Instance()
{
    // The instance unregisters itself when it goes at exit, so the listener
    // registry must be made first and thereby outlive it.
    UnregisterLogListener("", nullptr);
    static std::unique_ptr<LogFile> instance;
    return instance;
}

constexpr std::size_t kLogFileNameWidth = 20;

std::atomic<int> g_crashNoteDescriptor{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// What the status line says of a failure, until the file opens again.
constexpr const char* kOpenFailedStatus = "Can't open log file";
constexpr const char* kWriteFailedStatus = "Can't write to log file";

void StatusText(const char* text)
{
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->StatusText(text);
}

// What went wrong, as the Output page shows it and the failure's notice begins.
std::string OpenFailureText(const std::string& path, const std::string& why)
{
    return "Can't open log file " + path + ": " + why;
}

std::string WriteFailureText(const std::string& path)
{
    return "Can't write to log file " + path + " (is the disk full?)";
}

// Switching logging on again (or another file on the Output page) tries the
// file at once: the notice must not promise the user it stays off.
constexpr const char* kOffUntilSwitchedOn =
    ". Logging to the file is off until it is switched on again (Ctrl+L) or the program starts again.";

CString CurrentProject()
{
    zyn::ILogHost* host = zyn::GetLogHost();
    return host ? host->CurrentProjectDir() : CString();
}

void StoreLogToFile(bool on)
{
    OutputSettings::GetInstance().logToFile = on;
    zyn::GetProfile().WriteProfileInt(OutputSettings::kSection, "LogToFile", on ? 1 : 0);
}
} // namespace

LogFile& LogFile::GetInstance()
{
    std::unique_ptr<LogFile>& instance = Instance();
    if (!instance)
    {
        instance.reset(new LogFile);
        RegisterLogListener("", instance.get());
    }
    return *instance;
}

void LogFile::DestroyInstance()
{
    Instance().reset();
}

LogFile::LogFile() = default;

LogFile::~LogFile()
{
    UnregisterLogListener("", this);
    Close();
}

bool LogFile::IsLoggingEnabled()
{
    return OutputSettings::GetInstance().LogsToFile();
}

bool LogFile::ToggleLogging()
{
    OutputSettings& settings = OutputSettings::GetInstance();
    if (settings.LogsToFile())
    {
        StoreLogToFile(false);
        Close();
        m_enabled = false;
        return false;
    }
    if (settings.logFileName.IsEmpty())
        return true; // stays off: there is no file to write to
    // Off after a failure, switching on tries the file again.
    settings.logToFileOffForRun.Empty();
    StoreLogToFile(true);
    return false;
}

void LogFile::Empty()
{
    Close();
    if (!m_actualPath.empty())
    {
        std::error_code error;
        std::filesystem::remove(m_actualPath, error);
    }
    Open();
}

std::string LogFile::ResolvePath()
{
    const std::string& name = m_configuredName;
    if (zyn::IsExistingFolder(name))
    {
        // A folder is no log file; the numbering would make up a name beside it.
        if (m_enabled)
        {
            const std::string folder = zyn::WholePath(name);
            SwitchOffAfterFailure(folder, OpenFailureText(folder, std::strerror(EISDIR)));
            TellOpenFailure(folder, std::strerror(EISDIR));
        }
        return {};
    }
    return PathFor(name, m_inProjectDir, m_project, m_numbered);
}

std::string LogFile::PathFor(std::string name, bool inProjectDir, const CString& project, bool numbered)
{
    if (inProjectDir)
    {
        if (project.IsEmpty())
            return {};
        const std::filesystem::path given(name);
        if (!given.is_relative())
            name = given.filename().string();
        name = project.str() + name;
    }
    // Whole, so every text that names the file says where it is, and the
    // file opened is the one named.
    name = zyn::WholePath(name);
    if (numbered)
        name = zyn::NumberedLogFileName(name);
    return name;
}

std::string LogFile::FileToView()
{
    const std::unique_ptr<LogFile>& instance = Instance();
    if (instance && instance->IsOpen())
        return instance->m_actualPath;
    const OutputSettings& settings = OutputSettings::GetInstance();
    const std::string plain = PathFor(settings.logFileName.str(), settings.logToProjDir, CurrentProject(), false);
    if (plain.empty() || !settings.incrementLogFilename)
        return plain;
    // The numbering would name a file nobody wrote yet: the one of these
    // settings this run wrote last is the one to see, else the newest.
    if (instance && zyn::IsNumberedLogFileOf(plain, instance->m_lastWritten))
    {
        std::error_code error;
        if (std::filesystem::exists(instance->m_lastWritten, error))
            return instance->m_lastWritten;
    }
    if (std::string newest = zyn::NewestNumberedLogFile(plain); !newest.empty())
        return newest;
    return zyn::NumberedLogFileName(plain);
}

void LogFile::Open()
{
    m_actualPath = ResolvePath();
    if (!m_enabled || m_actualPath.empty())
        return;
    // Appending text; on this platform text and binary are the same and the
    // commit on flush is the fsync after each line.
    if (m_file.Open(m_actualPath, zyn::WholeRecordFile::Mode::Append))
    {
        g_crashNoteDescriptor = m_file.Descriptor();
        m_lastWritten = m_actualPath;
        if (m_failures > 0)
        {
            // What an earlier failure told is no longer so.
            if (zyn::ILogHost* host = zyn::GetLogHost())
            {
                host->TakeBackStatusText(kOpenFailedStatus);
                host->TakeBackStatusText(kWriteFailedStatus);
            }
        }
        return;
    }
    // A missing folder, a folder or a FIFO under the name, no rights.
    const std::string why = m_file.ErrorText();
    SwitchOffAfterFailure(m_actualPath, OpenFailureText(m_actualPath, why));
    TellOpenFailure(m_actualPath, why);
}

int LogFile::CrashNoteDescriptor()
{
    return g_crashNoteDescriptor;
}

void LogFile::Close()
{
    g_crashNoteDescriptor = -1;
    const bool failedBefore = m_file.Failed();
    // Closing may be the first to hear of lines the system had not yet put
    // on the disk.
    if (!m_file.Close() && !failedBefore)
        TellWriteFailure(m_actualPath);
}

unsigned LogFile::Failures()
{
    const std::unique_ptr<LogFile>& instance = Instance();
    return instance ? instance->m_failures : 0;
}

bool LogFile::IsOffAfterFailure()
{
    // Switched off by the user since, it is the user's choice.
    const OutputSettings& settings = OutputSettings::GetInstance();
    return Instance() && settings.logToFile && !settings.logToFileOffForRun.IsEmpty();
}

std::string LogFile::FailedPath()
{
    const std::unique_ptr<LogFile>& instance = Instance();
    return instance ? instance->m_failedPath : std::string();
}

bool LogFile::Synchronise()
{
    const OutputSettings& settings = OutputSettings::GetInstance();
    const CString project = CurrentProject();
    if (m_configuredName != settings.logFileName.str() || m_enabled != settings.LogsToFile() ||
        m_project != project || m_inProjectDir != settings.logToProjDir ||
        m_numbered != settings.incrementLogFilename)
    {
        Close();
        m_configuredName = settings.logFileName.str();
        m_enabled = settings.LogsToFile();
        m_project = project;
        m_inProjectDir = settings.logToProjDir;
        m_numbered = settings.incrementLogFilename;
        Open();
    }
    return m_enabled && m_file.IsOpen();
}

void LogFile::OnLine(const std::string& channelName, const std::string& line)
{
    if (!Synchronise())
        return;
    // The name right-aligned in 20 ("%20s: "), then the line as it is: it is
    // data, never a format. One write a line, so a full disk is found at the
    // first line it refuses and that line is not left cut off in the file.
    std::string entry;
    entry.reserve(std::max<std::size_t>(channelName.size(), kLogFileNameWidth) + 2 + line.size());
    if (channelName.size() < kLogFileNameWidth)
        entry.append(kLogFileNameWidth - channelName.size(), ' ');
    entry += channelName;
    entry += ": ";
    entry += line;
    bool written = m_file.Write(entry);
    if (written && OutputSettings::GetInstance().flushToFile)
        written = m_file.Commit();
    if (!written)
    {
        // Off before it is told: whatever the telling writes finds it off.
        const std::string path = m_actualPath;
        SwitchOffAfterFailure(path, WriteFailureText(path));
        TellWriteFailure(path);
    }
}

void LogFile::SwitchOffAfterFailure(const std::string& path, const std::string& why)
{
    ++m_failures;
    m_failedPath = path;
    m_file.Close(); // what it could not write is told by the caller
    g_crashNoteDescriptor = -1;
    m_enabled = false;
    // The choice stays as the user made it: saving the output settings
    // stores it as it is, and the next start tries again.
    OutputSettings::GetInstance().logToFileOffForRun = why.c_str();
}

void LogFile::TellOpenFailure(const std::string& path, const std::string& why)
{
    StatusText(kOpenFailedStatus);
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->LogFileFailed((OpenFailureText(path, why) + kOffUntilSwitchedOn).c_str());
}

void LogFile::TellWriteFailure(const std::string& path)
{
    StatusText(kWriteFailedStatus);
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->LogFileFailed((WriteFailureText(path) + kOffUntilSwitchedOn).c_str());
}
