#pragma once

#include "log/core/ILogNotify.h"

#include "platform/CString.h"
#include "platform/WholeRecordFile.h"

#include <string>

// Copies every completed line of every channel into the log file chosen in
// the output settings, as "<channel name right-aligned in 20>: <line>". The
// file follows the settings: they are compared at every line, and a change of
// name, switch, project folder or numbering re-opens it.
class LogFile : public ILogNotify
{
public:
    // Created on first use; it follows every channel from then on.
    static LogFile& GetInstance();
    // Closes the file and forgets the instance (at exit).
    static void DestroyInstance();

    ~LogFile() override;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The "LogToFile" setting.
    static bool IsLoggingEnabled();
    // Flips "LogToFile"; the file opens at the next line. Switching on
    // without a file name leaves it off and answers true: the caller then
    // asks the user for a name.
    bool ToggleLogging();
    // Closes the file, deletes it and opens it again (the numbering may pick
    // another name).
    void Empty();
    // The path in use; empty when no file is open.
    const std::string& GetActualPath() const { return m_actualPath; }
    bool IsOpen() const { return m_file.IsOpen(); }

    void OnLine(const std::string& channelName, const std::string& line) override;

    // The open log file's descriptor, or -1: the crash handler appends its
    // note there with write(), the only way open to it.
    static int CrashNoteDescriptor();

    // How often in this run a failed write switched the log file off (0
    // before the instance exists): a run that compares the count before and
    // after knows whether its lines all reached the file.
    static unsigned WriteFailures();

private:
    LogFile();
    bool Synchronise();
    void Open();
    void Close();
    void Disable();
    // A write failed: off for this run only, so the file is written again
    // once the program starts with room on the disk.
    void SwitchOffAfterWriteFailure();
    // The status text at every failure, the notice once a run.
    void TellWriteFailure();
    std::string ResolvePath();

    std::string m_configuredName;
    std::string m_actualPath;
    zyn::WholeRecordFile m_file;
    bool m_enabled = false;
    bool m_toldWriteFailure = false;
    unsigned m_writeFailures = 0;
    bool m_inProjectDir = false;
    bool m_numbered = false;
    CString m_project;
};
