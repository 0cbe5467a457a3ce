#include "log/LogTestSupport.h"

#include "log/core/LogColors.h"
#include "platform/settings/Profile.h"

#include <gtest/gtest.h>

namespace zyn::test
{
namespace
{
class OutputSettingsTest : public ::testing::Test
{
protected:
    TempProfile m_temp;
    Profile& profile() { return m_temp.profile(); }
    static constexpr const char* S = OutputSettings::kSection;
};

TEST_F(OutputSettingsTest, ConstructedValuesDifferFromMissingKeyValues)
{
    OutputSettings constructed;
    EXPECT_EQ(constructed.outputLines, 1000);
    EXPECT_EQ(constructed.redrawDelay, 500);

    OutputSettings loaded;
    loaded.Load(profile());
    EXPECT_EQ(loaded.outputLines, 2000);
    EXPECT_EQ(loaded.redrawDelay, 300);
    EXPECT_FALSE(loaded.unlimitedOutput);
    EXPECT_EQ(loaded.logFileName, "logfile.txt");
    EXPECT_EQ(loaded.fontName, "Courier New");
    EXPECT_EQ(loaded.fontSize, 110);
    EXPECT_EQ(loaded.debugLoggingFilename, "debug_logfile.dat");
    EXPECT_FALSE(loaded.enableDebugLogging || loaded.logToFile || loaded.flushToFile ||
                 loaded.incrementLogFilename || loaded.logToProjDir);
    const OutputSettings::TextStyle& plain = loaded.styles[OutputSettings::PlainStyle];
    EXPECT_FALSE(plain.bold);
    EXPECT_EQ(plain.textColor, LogColor::kDefaultText);
    EXPECT_EQ(plain.backColor, LogColor::kDefaultBack);
    EXPECT_TRUE(loaded.styles[OutputSettings::DebugStyle].bold);
    EXPECT_EQ(loaded.styles[OutputSettings::DebugStyle].textColor, 0xc00000u);
    EXPECT_EQ(loaded.styles[OutputSettings::WarningStyle].textColor, 0x8000u);
    EXPECT_EQ(loaded.styles[OutputSettings::ErrorStyle].textColor, 0xc0u);
    EXPECT_EQ(loaded.userColors[0], LogColor::kDefaultBack);
    EXPECT_TRUE(loaded.findHistory.empty());
    // Reading wrote nothing.
    EXPECT_TRUE(profile().GetKeys(S).empty());
}

TEST_F(OutputSettingsTest, SaveWritesEveryValueUnderItsExactName)
{
    OutputSettings settings;
    settings.styles[OutputSettings::PlainStyle].italic = true;
    settings.findHistory = {{"abc", true, false}};
    settings.Save(profile());
    const char* names[] = {
        "LogFile",
        "OutputLines",
        "UnlimitedOutput",
        "LogToFile",
        "FlushToFile",
        "IncrementLogFilename",
        "LogToProjDir",
        "Fontname",
        "Fontsize",
        "PlainBold",
        "PlainItalics",
        "PlainUnderline",
        "PlainForegroundColor",
        "PlainBackgroundColor",
        "DebugBold",
        "DebugItalics",
        "DebugUnderline",
        "DebugForegroundColor",
        "DebugBackgroundColor",
        "WarningBold",
        "WarningItalics",
        "WarningUnderline",
        "WarningForegroundColor",
        "WarningBackgroundColor",
        "ErrorBold",
        "ErrorItalics",
        "ErrorUnderline",
        "ErrorForegroundColor",
        "ErrorBackgroundColor",
        "UserColors",
        "RedrawDelay",
        "LastFindString",
        "FindMatchCase",
        "FindMatchWord",
        "LastFindString0",
        "FindMatchCase0",
        "FindMatchWord0",
        "EnableDebugLogging",
        "DebugLoggingFilename",
    };
    std::vector<CString> keys = profile().GetKeys(S);
    EXPECT_EQ(keys.size(), std::size(names));
    for (const char* name : names)
        EXPECT_TRUE(std::find(keys.begin(), keys.end(), CString(name)) != keys.end()) << name;
    EXPECT_EQ(profile().GetProfileInt(S, "PlainItalics", 7), 1u);
    EXPECT_EQ(profile().GetProfileInt(S, "DebugBold", 7), 1u);
    EXPECT_EQ(profile().GetProfileInt(S, "FindMatchCase0", 7), 1u);
    EXPECT_EQ(profile().GetProfileInt(S, "OutputLines", 7), 1000u);
    std::vector<std::uint8_t> colors;
    ASSERT_TRUE(profile().GetProfileBinary(S, "UserColors", colors));
    ASSERT_EQ(colors.size(), 64u);
    EXPECT_EQ(colors[0], 0xff);
    EXPECT_EQ(colors[3], 0x02);

    // And it reads back as it was.
    OutputSettings loaded;
    loaded.Load(profile());
    EXPECT_EQ(loaded.outputLines, 1000);
    EXPECT_EQ(loaded.redrawDelay, 500);
    EXPECT_TRUE(loaded.styles[OutputSettings::PlainStyle].italic);
    EXPECT_EQ(loaded.findHistory, settings.findHistory);
}

TEST_F(OutputSettingsTest, MinusOneLinesMeansUnlimited)
{
    profile().WriteProfileInt(S, "OutputLines", -1);
    OutputSettings loaded;
    loaded.Load(profile());
    EXPECT_TRUE(loaded.unlimitedOutput);
    EXPECT_EQ(loaded.outputLines, 2000);
}

TEST_F(OutputSettingsTest, FindHistoryStopsAtTheFirstEmptyEntry)
{
    profile().WriteProfileString(S, "LastFindString0", "zero");
    profile().WriteProfileInt(S, "FindMatchWord0", 1);
    profile().WriteProfileString(S, "LastFindString1", "one");
    profile().WriteProfileInt(S, "FindMatchCase1", 1);
    profile().WriteProfileString(S, "LastFindString2", "");
    profile().WriteProfileString(S, "LastFindString3", "three");
    OutputSettings loaded;
    loaded.Load(profile());
    const std::vector<OutputSettings::FindEntry> expected = {{"zero", false, true}, {"one", true, false}};
    EXPECT_EQ(loaded.findHistory, expected);

    // A shorter history written over a longer one leaves the higher numbers.
    loaded.findHistory = {{"new", false, false}};
    loaded.lastFind = {"last", true, true};
    loaded.SaveFindSettings(profile());
    EXPECT_EQ(profile().GetProfileString(S, "LastFindString0"), "new");
    EXPECT_EQ(profile().GetProfileString(S, "LastFindString1"), "one");
    EXPECT_EQ(profile().GetProfileString(S, "LastFindString"), "last");
    EXPECT_EQ(profile().GetProfileInt(S, "FindMatchWord", 0), 1u);
    EXPECT_FALSE(profile().HasKey(S, "Fontname")); // find settings only
}

TEST_F(OutputSettingsTest, UserColors)
{
    std::uint8_t bytes[65];
    for (int i = 0; i < 65; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);

    profile().WriteProfileBinary(S, "UserColors", bytes, 65);
    OutputSettings tooLong;
    tooLong.Load(profile());
    for (std::uint32_t color : tooLong.userColors)
        EXPECT_EQ(color, LogColor::kDefaultBack);

    profile().WriteProfileBinary(S, "UserColors", bytes, 64);
    OutputSettings whole;
    whole.Load(profile());
    EXPECT_EQ(whole.userColors[0], 0x03020100u);
    EXPECT_EQ(whole.userColors[15], 0x3f3e3d3cu);

    // A shorter value overwrites only its prefix, byte by byte.
    profile().WriteProfileBinary(S, "UserColors", bytes + 16, 6);
    OutputSettings prefix;
    prefix.userColors.fill(0xaabbccdd);
    prefix.Load(profile());
    EXPECT_EQ(prefix.userColors[0], 0x13121110u);
    EXPECT_EQ(prefix.userColors[1], 0xaabb1514u);
    EXPECT_EQ(prefix.userColors[2], 0xaabbccddu);
}

TEST_F(OutputSettingsTest, ApplySavesThenNotifiesEveryListener)
{
    struct Checker : ILogNotify
    {
        Profile* profile = nullptr;
        std::vector<unsigned> seenDelay;
        void OnSettingsChanged() override
        {
            seenDelay.push_back(profile->GetProfileInt(OutputSettings::kSection, "RedrawDelay", 0));
        }
    } onChannel, onAll;
    onChannel.profile = onAll.profile = &profile();
    RegisterLogListener("Some Channel", &onChannel);
    RegisterLogListener("", &onAll);
    OutputSettings settings;
    settings.redrawDelay = 600;
    settings.Apply();
    UnregisterLogListener("Some Channel", &onChannel);
    UnregisterLogListener("", &onAll);
    EXPECT_EQ(onChannel.seenDelay, std::vector<unsigned>{600});
    EXPECT_EQ(onAll.seenDelay, std::vector<unsigned>{600});
}

TEST_F(OutputSettingsTest, InstanceLoadsOnFirstUse)
{
    // The process-wide instance was loaded by an earlier test or now; a
    // reload from this fresh store gives the missing-key values.
    OutputSettings& settings = OutputSettings::GetInstance();
    const OutputSettings saved = settings;
    settings.LoadFromRegistry();
    EXPECT_EQ(settings.outputLines, 2000);
    EXPECT_EQ(settings.redrawDelay, 300);
    settings = saved;
}
} // namespace
} // namespace zyn::test
