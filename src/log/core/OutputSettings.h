#pragma once

#include "platform/CString.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zyn
{
class Profile;
}

// The record of everything the output window and the log files are
// configured by, kept in the settings section "Settings". One instance
// (GetInstance) is loaded on first use; readers take values at the moment of
// use.
//
// The values an object is constructed with differ from those a load uses for
// missing keys (1000 against 2000 lines, 500 against 300 ms): a fresh settings
// file gives the missing-key values.
class OutputSettings
{
public:
    static constexpr const char* kSection = "Settings";
    static constexpr int kUserColorCount = 16;

    enum Style
    {
        PlainStyle,
        DebugStyle,
        WarningStyle,
        ErrorStyle,
        StyleCount
    };

    struct TextStyle
    {
        bool bold = false;
        bool italic = false;
        bool underline = false;
        std::uint32_t textColor = 0;
        std::uint32_t backColor = 0;
    };

    struct FindEntry
    {
        CString text;
        bool matchCase = false;
        bool matchWord = false;
        friend bool operator==(const FindEntry&, const FindEntry&) = default;
    };

    // The constructed values.
    OutputSettings();

    // The process-wide settings, loaded from the process-wide settings store
    // on the first call.
    static OutputSettings& GetInstance();

    // Reads every value; a missing key takes its missing-key value (the user
    // colours keep theirs). A stored line count of -1 means unlimited output
    // with 2000 lines.
    void Load(const zyn::Profile& profile);
    // Load from the process-wide store.
    void LoadFromRegistry();
    // Writes every value in a fixed order to the process-wide store.
    void SaveToRegistry() const;
    void Save(zyn::Profile& profile) const;
    // Writes only the find text, its two flags and the find history.
    void SaveFindSettings() const;
    void SaveFindSettings(zyn::Profile& profile) const;
    // Saves, then tells every log listener the settings changed.
    void Apply() const;

    CString logFileName;
    int outputLines;
    bool unlimitedOutput = false;
    bool logToFile = false;
    bool flushToFile = false;
    bool incrementLogFilename = false;
    bool logToProjDir = false;
    CString fontName;
    int fontSize; // tenths of a point
    std::array<TextStyle, StyleCount> styles;
    std::array<std::uint32_t, kUserColorCount> userColors;
    int redrawDelay; // milliseconds
    FindEntry lastFind;
    std::vector<FindEntry> findHistory;
    bool enableDebugLogging = false;
    CString debugLoggingFilename;

    // Set when the log file, or the debug log, could not be opened or
    // written: it is off for the rest of this run only. The choice above
    // stays as the user made it, stored and shown, so a save of these
    // settings keeps it and the next start tries again. The text says why;
    // empty while the file follows the choice. Never stored.
    CString logToFileOffForRun;
    CString debugLoggingOffForRun;
    // What the choices come to in this run.
    bool LogsToFile() const { return logToFile && logToFileOffForRun.IsEmpty(); }
    bool LogsDebugData() const { return enableDebugLogging && debugLoggingOffForRun.IsEmpty(); }
};
