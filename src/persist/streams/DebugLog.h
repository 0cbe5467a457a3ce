#pragma once

#include "log/streams/IDebugLog.h"

#include <memory>
#include <string>

namespace ecl
{
class ofstream;
}

// The debug log file: every line of every named log stream, tagged with the
// stream's name as in the log file, between a dated header and footer. It is
// written through an ecl file stream with carriage-return insertion, so each
// line ends in exactly one CR LF. It follows the settings "EnableDebugLogging"
// and "DebugLoggingFilename".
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
    // Closes and switches "EnableDebugLogging" off.
    void DisableDebugLog();
    bool SyncDebugLog() override;
    void WriteDebugLogEntry(const std::string& name, const std::string& text) override;
    bool IsEnabled() const override { return m_enabled; }
    // The stream exists and its file is open.
    bool IsDebugLogOpen() const;
    // Enabled and open.
    bool IsDebugLogActive() const { return m_enabled && IsDebugLogOpen(); }
    const std::string& GetActualPath() const { return m_actualPath; }

private:
    DebugLog();

    std::unique_ptr<ecl::ofstream> m_stream;
    bool m_enabled = false;
    bool m_toldWriteFailure = false;
    std::string m_configuredName;
    std::string m_actualPath;
};
