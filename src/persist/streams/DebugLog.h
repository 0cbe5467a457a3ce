#pragma once

#include "log/streams/IDebugLog.h"
#include "platform/WholeRecordFile.h"

#include <string>

// The debug log file: every line of every named log stream, tagged with the
// stream's name as in the log file, between a dated header and footer. Each
// line ends in exactly one CR LF. It follows the settings "EnableDebugLogging"
// and "DebugLoggingFilename".
//
// Each entry (the header, a line, the footer) goes to the file whole or not at
// all: on a full disk or past the file-size limit the entry that did not fit
// is taken back, the debug log is off for this run, and the user is told once.
// So is a file that cannot be opened (its folder is missing, the name is a
// folder, no rights): told once, off for this run, the stored choice kept.
class DebugLog : public zyn::IDebugLog
{
public:
    // The process-wide debug log, made the one the log streams' twins write
    // to; it is shut down at exit at the latest.
    static DebugLog& GetInstance();
    // Writes the footer and closes; the twins write nothing until the next
    // GetInstance.
    void Shutdown();

    ~DebugLog() override;
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    void OpenDebugLog();
    void CloseDebugLog();
    // Closes and switches "EnableDebugLogging" off, stored.
    void DisableDebugLog();
    bool SyncDebugLog() override;
    void WriteDebugLogEntry(const std::string& name, const std::string& text) override;
    bool IsEnabled() const override { return m_enabled; }
    // The file is open.
    bool IsDebugLogOpen() const;
    // Enabled and open.
    bool IsDebugLogActive() const { return m_enabled && IsDebugLogOpen(); }
    const std::string& GetActualPath() const { return m_actualPath; }

private:
    DebugLog();

    // Writes one entry (its line ends become CR LF); false after telling the
    // failure and switching the debug log off for this run.
    bool WriteEntry(const std::string& entry);
    void SwitchOffAfterWriteFailure();
    // `path` by value: it may be the member that is cleared.
    void SwitchOffAfterOpenFailure(std::string path, const std::string& why);
    void TellWriteFailure(const std::string& path);

    zyn::WholeRecordFile m_file;
    bool m_enabled = false;
    bool m_toldWriteFailure = false;
    std::string m_toldOpenFailure; // the name whose open failure was told
    std::string m_configuredName;
    std::string m_actualPath;
};
