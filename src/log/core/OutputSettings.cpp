#include "log/core/OutputSettings.h"

#include "log/core/LogColors.h"
#include "log/core/LogListeners.h"
#include "platform/settings/Profile.h"

#include <cstring>

namespace
{
constexpr const char* kStyleNames[OutputSettings::StyleCount] = {"Plain", "Debug", "Warning", "Error"};

struct StyleDefaults
{
    bool bold;
    std::uint32_t textColor;
};
constexpr StyleDefaults kStyleDefaults[OutputSettings::StyleCount] = {
    {false, LogColor::kDefaultText},
    {true, 0xc00000u}, // dark blue
    {true, 0x008000u}, // dark green
    {true, 0x0000c0u}, // dark red
};

CString Key(const char* style, const char* what)
{
    return CString(style) + what;
}

CString Numbered(const char* key, std::size_t index)
{
    return CString::Formatted("%s%u", key, static_cast<unsigned>(index));
}

int ReadInt(const zyn::Profile& profile, const char* key, int missing)
{
    return static_cast<int>(profile.GetProfileInt(OutputSettings::kSection, key, missing));
}

bool ReadFlag(const zyn::Profile& profile, const char* key, bool missing)
{
    return ReadInt(profile, key, missing ? 1 : 0) != 0;
}

std::uint32_t ReadColor(const zyn::Profile& profile, const char* key, std::uint32_t missing)
{
    return profile.GetProfileInt(OutputSettings::kSection, key, static_cast<int>(missing));
}

void WriteInt(zyn::Profile& profile, const char* key, int value)
{
    profile.WriteProfileInt(OutputSettings::kSection, key, value);
}

void WriteFlag(zyn::Profile& profile, const char* key, bool value)
{
    WriteInt(profile, key, value ? 1 : 0);
}

void WriteColor(zyn::Profile& profile, const char* key, std::uint32_t value)
{
    WriteInt(profile, key, static_cast<int>(value));
}

void WriteString(zyn::Profile& profile, const char* key, const CString& value)
{
    profile.WriteProfileString(OutputSettings::kSection, key, value);
}
} // namespace

OutputSettings::OutputSettings()
    : logFileName("logfile.txt"), outputLines(1000), fontName("Courier New"), fontSize(110), redrawDelay(500),
      debugLoggingFilename("debug_logfile.dat")
{
    for (int i = 0; i < StyleCount; ++i)
    {
        styles[i].bold = kStyleDefaults[i].bold;
        styles[i].textColor = kStyleDefaults[i].textColor;
        styles[i].backColor = LogColor::kDefaultBack;
    }
    userColors.fill(LogColor::kDefaultBack);
}

OutputSettings& OutputSettings::GetInstance()
{
    static OutputSettings settings = []
    {
        OutputSettings loaded;
        loaded.LoadFromRegistry();
        return loaded;
    }();
    return settings;
}

void OutputSettings::LoadFromRegistry()
{
    Load(zyn::GetProfile());
}

void OutputSettings::Load(const zyn::Profile& profile)
{
    logFileName = profile.GetProfileString(kSection, "LogFile", "logfile.txt");
    outputLines = ReadInt(profile, "OutputLines", 2000);
    unlimitedOutput = ReadFlag(profile, "UnlimitedOutput", false);
    if (outputLines == -1)
    {
        unlimitedOutput = true;
        outputLines = 2000;
    }
    logToFile = ReadFlag(profile, "LogToFile", false);
    flushToFile = ReadFlag(profile, "FlushToFile", false);
    incrementLogFilename = ReadFlag(profile, "IncrementLogFilename", false);
    logToProjDir = ReadFlag(profile, "LogToProjDir", false);
    fontName = profile.GetProfileString(kSection, "Fontname", "Courier New");
    fontSize = ReadInt(profile, "Fontsize", 110);
    for (int i = 0; i < StyleCount; ++i)
    {
        const char* name = kStyleNames[i];
        TextStyle& style = styles[i];
        style.bold = ReadFlag(profile, Key(name, "Bold"), kStyleDefaults[i].bold);
        style.italic = ReadFlag(profile, Key(name, "Italics"), false);
        style.underline = ReadFlag(profile, Key(name, "Underline"), false);
        style.textColor = ReadColor(profile, Key(name, "ForegroundColor"), kStyleDefaults[i].textColor);
        style.backColor = ReadColor(profile, Key(name, "BackgroundColor"), LogColor::kDefaultBack);
    }

    // Stored as 16 little-endian words. A value longer than that is not
    // ours and is ignored; a shorter one overwrites only the start.
    std::vector<std::uint8_t> bytes;
    if (profile.GetProfileBinary(kSection, "UserColors", bytes) && bytes.size() <= 4 * kUserColorCount)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            std::uint32_t& word = userColors[i / 4];
            const unsigned shift = 8 * (i % 4);
            word = (word & ~(0xffu << shift)) | (std::uint32_t{bytes[i]} << shift);
        }
    }

    redrawDelay = ReadInt(profile, "RedrawDelay", 300);
    lastFind.text = profile.GetProfileString(kSection, "LastFindString", "");
    lastFind.matchCase = ReadFlag(profile, "FindMatchCase", false);
    lastFind.matchWord = ReadFlag(profile, "FindMatchWord", false);

    // The history ends at the first empty entry; higher numbers left over
    // from a longer history are not read.
    findHistory.clear();
    for (std::size_t n = 0;; ++n)
    {
        FindEntry entry;
        entry.text = profile.GetProfileString(kSection, Numbered("LastFindString", n), "");
        if (entry.text.IsEmpty())
            break;
        entry.matchCase = ReadFlag(profile, Numbered("FindMatchCase", n), false);
        entry.matchWord = ReadFlag(profile, Numbered("FindMatchWord", n), false);
        findHistory.push_back(std::move(entry));
    }

    enableDebugLogging = ReadFlag(profile, "EnableDebugLogging", false);
    debugLoggingFilename = profile.GetProfileString(kSection, "DebugLoggingFilename", "debug_logfile.dat");
}

void OutputSettings::SaveToRegistry() const
{
    Save(zyn::GetProfile());
}

void OutputSettings::Save(zyn::Profile& profile) const
{
    WriteString(profile, "LogFile", logFileName);
    WriteInt(profile, "OutputLines", outputLines);
    WriteFlag(profile, "UnlimitedOutput", unlimitedOutput);
    WriteFlag(profile, "LogToFile", logToFile);
    WriteFlag(profile, "FlushToFile", flushToFile);
    WriteFlag(profile, "IncrementLogFilename", incrementLogFilename);
    WriteFlag(profile, "LogToProjDir", logToProjDir);
    WriteString(profile, "Fontname", fontName);
    WriteInt(profile, "Fontsize", fontSize);
    for (int i = 0; i < StyleCount; ++i)
    {
        const char* name = kStyleNames[i];
        const TextStyle& style = styles[i];
        WriteColor(profile, Key(name, "BackgroundColor"), style.backColor);
        WriteColor(profile, Key(name, "ForegroundColor"), style.textColor);
        WriteFlag(profile, Key(name, "Bold"), style.bold);
        WriteFlag(profile, Key(name, "Italics"), style.italic);
        WriteFlag(profile, Key(name, "Underline"), style.underline);
    }
    std::uint8_t bytes[4 * kUserColorCount];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(userColors[i / 4] >> (8 * (i % 4)));
    profile.WriteProfileBinary(kSection, "UserColors", bytes, sizeof bytes);
    WriteInt(profile, "RedrawDelay", redrawDelay);
    SaveFindSettings(profile);
    WriteFlag(profile, "EnableDebugLogging", enableDebugLogging);
    WriteString(profile, "DebugLoggingFilename", debugLoggingFilename);
}

void OutputSettings::SaveFindSettings() const
{
    SaveFindSettings(zyn::GetProfile());
}

void OutputSettings::SaveFindSettings(zyn::Profile& profile) const
{
    WriteString(profile, "LastFindString", lastFind.text);
    WriteFlag(profile, "FindMatchCase", lastFind.matchCase);
    WriteFlag(profile, "FindMatchWord", lastFind.matchWord);
    for (std::size_t n = 0; n < findHistory.size(); ++n)
    {
        WriteString(profile, Numbered("LastFindString", n), findHistory[n].text);
        WriteFlag(profile, Numbered("FindMatchCase", n), findHistory[n].matchCase);
        WriteFlag(profile, Numbered("FindMatchWord", n), findHistory[n].matchWord);
    }
}

void OutputSettings::Apply() const
{
    SaveToRegistry();
    NotifyLogSettingsChanged();
}
