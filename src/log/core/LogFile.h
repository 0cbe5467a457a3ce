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

    // Whether lines go to the file in this run: the "LogToFile" setting,
    // unless the file failed in this run.
    static bool IsLoggingEnabled();
    // Switches logging off, or on (after a failure in this run: tries the
    // file again), and stores "LogToFile"; the file opens at the next line.
    // Switching on without a file name leaves it off and answers true: the
    // caller then asks the user for a name.
    bool ToggleLogging();
    // Closes the file, deletes it and opens it again (the numbering may pick
    // another name).
    void Empty();
    // The path in use, whole; empty when no file is open.
    const std::string& GetActualPath() const { return m_actualPath; }
    // The file to show the user, as a whole path: the one in use, else the
    // one logging would write with the settings as they are (logging off, or
    // not yet written). With numbered names that is the one of these
    // settings this run wrote last, else the newest that exists, else the
    // first number. Empty when there is none (the project's folder without a
    // project).
    static std::string FileToView();
    bool IsOpen() const { return m_file.IsOpen(); }

    void OnLine(const std::string& channelName, const std::string& line) override;

    // The open log file's descriptor, or -1: the crash handler appends its
    // note there with write(), the only way open to it.
    static int CrashNoteDescriptor();

    // How often in this run a log file that could not be opened or written
    // switched logging off (0 before the instance exists): a run that
    // compares the count before and after knows whether its lines all
    // reached the file.
    static unsigned Failures();
    // Whether logging is off now because the log file failed in this run,
    // while the settings still ask for it: no line reaches the file.
    static bool IsOffAfterFailure();
    // The log file that failed last in this run (empty when none did).
    static std::string FailedPath();

private:
    LogFile();
    bool Synchronise();
    void Open();
    void Close();
    // The file could not be opened or written (`why`): logging is off for
    // this run only, so the stored choice stands and the next start tries
    // again.
    void SwitchOffAfterFailure(const std::string& path, const std::string& why);
    // The status text and the notice, at every failure: after one, logging
    // stays off until the user switches it on again, so each is the first
    // of the run or the answer to a new try.
    void TellWriteFailure(const std::string& path);
    void TellOpenFailure(const std::string& path, const std::string& why);
    std::string ResolvePath();
    // Where logging with the file name `name` writes, as a whole path.
    static std::string PathFor(std::string name, bool inProjectDir, const CString& project, bool numbered);

    std::string m_configuredName;
    std::string m_actualPath;
    zyn::WholeRecordFile m_file;
    bool m_enabled = false;
    std::string m_lastWritten; // the file this run opened last
    unsigned m_failures = 0;
    std::string m_failedPath;
    bool m_inProjectDir = false;
    bool m_numbered = false;
    CString m_project;
};
