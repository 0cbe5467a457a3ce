#include "platform/settings/Profile.h"
#include "platform/AccountNames.h"
#include "platform/AtomicFile.h"
#include "platform/settings/FileStamp.h"
#include "platform/settings/ProfileCounts.h"
#include "platform/settings/ProfileLock.h"
#include "support/AsAnotherUser.h"
#include "support/EndedProgramLock.h"
#include "support/EventWait.h"
#include "support/FakeClock.h"
#include "support/FifoWait.h"
#include "support/FreshProcess.h"
#include "support/FullDisk.h"
#include "support/Preloaded.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "SettingsHolders.h"

#include <gtest/gtest.h>

#include <QLockFile>
#include <QSettings>
#include <QSysInfo>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using zyn::Profile;
using zyn::test::HolderProcess;
using zyn::test::HoldingQSettingsLock;
using zyn::test::HoldingTheTurn;
using zyn::test::LockUser;
using zyn::test::SavingInItsTurn;
using zyn::test::SavingInPlace;
using zyn::test::SavingWithQSettings;
using zyn::test::Told;
using zyn::test::WriteFailureText;

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Profile, MissingValuesGiveTheDefault)
{
    zyn::test::TempProfile temp;
    Profile& p = temp.profile();
    EXPECT_EQ(p.GetProfileInt("Settings", "FirstTime", 1), 1u);
    EXPECT_EQ(static_cast<int>(p.GetProfileInt("Settings", "Offset", -3)), -3);
    EXPECT_EQ(p.GetProfileString("Settings", "LastProject", "none"), "none");
    EXPECT_EQ(p.GetProfileString("Settings", "LastProject"), "");
    std::vector<std::uint8_t> data{1, 2};
    EXPECT_FALSE(p.GetProfileBinary("Settings", "MainWindow", data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(p.HasKey("Settings", "FirstTime"));
    EXPECT_TRUE(p.GetKeys("Settings").empty());

    // A present section with a missing key behaves the same.
    ASSERT_TRUE(p.WriteProfileInt("Settings", "Other", 9));
    EXPECT_EQ(p.GetProfileInt("Settings", "FirstTime", 1), 1u);
}

TEST(Profile, IntegersKeepTheir32BitPattern)
{
    zyn::test::TempProfile temp;
    Profile& p = temp.profile();
    const int values[] = {0, 1, -1, 5000, INT_MAX, INT_MIN};
    for (const int v : values)
    {
        ASSERT_TRUE(p.WriteProfileInt("Numbers", "v", v));
        EXPECT_EQ(p.GetProfileInt("Numbers", "v", 77), static_cast<unsigned int>(v)) << v;
    }
    ASSERT_TRUE(p.WriteProfileInt("Numbers", "minus", -1));
    EXPECT_EQ(p.GetProfileInt("Numbers", "minus", 0), 4294967295u);
    EXPECT_EQ(p.GetProfileString("Numbers", "minus"), "-1");
}

TEST(Profile, TextValuesReadAsIntegersWhenTheyHoldOne)
{
    zyn::test::TempProfile temp;
    Profile& p = temp.profile();
    struct Case
    {
        const char* stored;
        unsigned int want; // 1234 is the default passed in
    };
    const Case cases[] = {
        {"42", 42},
        {" 7 ", 7},
        {"-5", 0xFFFFFFFBu},
        {"0x10", 16},
        {"0X1f", 31},
        {"4294967295", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},
        {"010", 10}, // decimal, never octal
        {"4294967296", 1234},
        {"-2147483649", 1234},
        {"12abc", 1234},
        {"", 1234},
        {"abc", 1234},
        {"0x", 1234},
        {"-", 1234},
        {"1.5", 1234},
        {"--1", 1234},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(p.WriteProfileString("Text", "n", c.stored));
        EXPECT_EQ(p.GetProfileInt("Text", "n", 1234), c.want) << '"' << c.stored << '"';
    }
    const std::uint8_t bytes[] = {5, 0, 0, 0};
    ASSERT_TRUE(p.WriteProfileBinary("Text", "bin", bytes, sizeof bytes));
    EXPECT_EQ(p.GetProfileInt("Text", "bin", 1234), 1234u) << "a binary value is no integer";
    EXPECT_EQ(p.GetProfileString("Text", "bin", "dflt"), "dflt") << "nor a text";
}

TEST(Profile, TextsRoundTripThroughTheFile)
{
    zyn::test::TempProfile temp;
    const char* texts[] = {
        "",
        "plain",
        "a, b, c",
        "comma,no space",
        "semi;colon",
        "key=value",
        "  leading and trailing  ",
        "\"quoted\"",
        "C:\\Projects\\lamp.project",
        "/home/user/lamp.project",
        "@ByteArray(not binary)",
        "@at",
        "#not a comment",
        "[not a section]",
        "line one\nline two\r\n",
        "tab\there",
        "true",
        "100x200",
        ("Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xE2\x84\xA2"),
    };
    for (int i = 0; i < static_cast<int>(std::size(texts)); ++i)
        ASSERT_TRUE(temp.profile().WriteProfileString("Texts", CString::Formatted("t%d", i), texts[i]));

    // A second store on the same file reads what is on disk, not a cache of ours.
    const Profile reread(temp.path());
    for (int i = 0; i < static_cast<int>(std::size(texts)); ++i)
        EXPECT_EQ(reread.GetProfileString("Texts", CString::Formatted("t%d", i), "<missing>").str(),
                  std::string(texts[i]))
            << i;
}

TEST(Profile, SectionAndKeyNamesRoundTripExactly)
{
    zyn::test::TempProfile temp;
    const char* names[] = {
        "Serial - Generic",
        "General",
        "a/b",
        "a\\b",
        "\\\\.\\COM1",
        "/lead",
        "trail/",
        "100%",
        "%2F",
        "%5C",
        "%25",
        " spaced ",
        "k=v",
        "semi;colon",
        "[br]",
        "#hash",
        ("Gr\xC3\xBC\xC3\x9F"
         "e"),
        "\xE2\x82\xAC",
        "a//b",
        "Devasys",
    };
    for (const char* section : names)
        for (const char* key : names)
            ASSERT_TRUE(temp.profile().WriteProfileString(section, key, CString(section) + "|" + key))
                << section << " / " << key;

    const Profile reread(temp.path());
    for (const char* section : names)
    {
        std::vector<CString> keys = reread.GetKeys(section);
        std::vector<std::string> got;
        for (const CString& k : keys)
            got.push_back(k.str());
        std::sort(got.begin(), got.end());
        std::vector<std::string> want(std::begin(names), std::end(names));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "keys of section " << section;
        for (const char* key : names)
            EXPECT_EQ(reread.GetProfileString(section, key, "<missing>"), CString(section) + "|" + key)
                << section << " / " << key;
    }
}

TEST(Profile, NamesAreFoundRegardlessOfCaseAndKeepTheirFirstSpelling)
{
    zyn::test::TempProfile temp;
    Profile& p = temp.profile();
    ASSERT_TRUE(p.WriteProfileInt("Settings", "FirstTime", 0));
    EXPECT_EQ(p.GetProfileInt("SETTINGS", "firsttime", 1), 0u);
    EXPECT_TRUE(p.HasKey("settings", "FIRSTTIME"));

    ASSERT_TRUE(p.WriteProfileInt("settings", "FIRSTTIME", 5));
    EXPECT_EQ(p.GetProfileInt("Settings", "FirstTime", 1), 5u);
    const std::vector<CString> keys = p.GetKeys("Settings");
    ASSERT_EQ(keys.size(), 1u) << "a second write in other case must not add a second key";
    EXPECT_EQ(keys[0], "FirstTime");

    const std::vector<CString> none = p.GetKeys("Nothing");
    EXPECT_TRUE(none.empty());
}

TEST(Profile, NamesDifferingOnlyInCaseMatchAsQStringComparesThem)
{
    // Unicode simple case folding: the Kelvin sign and the long s fold to
    // ASCII letters, a final sigma to a sigma; "ß" is no "ss", nor a dotted
    // capital I an "i".
    const char* const pairs[][2] = {
        {"Kelvin", "\u212Aelvin"},
        {"Long s", "Long \u017F"},
        {"\u03A3", "\u03C2"},
        {"Stra\u00DFe", "STRASSE"},
        {"\u0130", "i"},
        {"\U00010400", "\U00010428"},
        {"caf\u00E9", "CAF\u00C9"},
        {"a/b", "A/B"},
        {"100%", "100%25"},
    };
    zyn::test::TempProfile temp;
    Profile& p = temp.profile();
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE(std::string(pair[0]) + " / " + pair[1]);
        const bool same =
            QString::fromUtf8(pair[0]).compare(QString::fromUtf8(pair[1]), Qt::CaseInsensitive) == 0;
        ASSERT_TRUE(p.WriteProfileString(pair[0], pair[0], "v"));
        EXPECT_EQ(p.HasKey(pair[1], pair[0]), same);
        EXPECT_EQ(p.HasKey(pair[0], pair[1]), same);
        EXPECT_EQ(p.GetProfileString(pair[1], pair[1], "missing"), same ? "v" : "missing");
    }
}

TEST(Profile, BinaryValuesRoundTripEveryByte)
{
    zyn::test::TempProfile temp;
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<std::uint8_t>(b));
    const std::vector<std::uint8_t> placement(44, 0xA5);
    ASSERT_TRUE(temp.profile().WriteProfileBinary("Settings", "All", all.data(), all.size()));
    ASSERT_TRUE(
        temp.profile().WriteProfileBinary("Settings", "MainWindow", placement.data(), placement.size()));
    ASSERT_TRUE(temp.profile().WriteProfileBinary("Settings", "Empty", nullptr, 0));
    ASSERT_TRUE(temp.profile().WriteProfileString("Settings", "Text", "abc"));
    EXPECT_FALSE(temp.profile().WriteProfileBinary("Settings", "Bad", nullptr, 3));

    const Profile reread(temp.path());
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(reread.GetProfileBinary("Settings", "All", got));
    EXPECT_EQ(got, all);
    ASSERT_TRUE(reread.GetProfileBinary("Settings", "MainWindow", got));
    EXPECT_EQ(got, placement);
    ASSERT_TRUE(reread.GetProfileBinary("Settings", "Empty", got));
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(reread.GetProfileBinary("Settings", "Text", got)) << "a text is not a binary value";
    EXPECT_FALSE(reread.HasKey("Settings", "Bad"));
}

TEST(Profile, DeletingKeysAndSections)
{
    zyn::test::TempProfile temp;
    Profile& p = temp.profile();
    ASSERT_TRUE(p.WriteProfileInt("Devasys", "Debug", 1));
    ASSERT_TRUE(p.WriteProfileInt("Devasys", "Speed", 100));
    ASSERT_TRUE(p.WriteProfileInt("Other", "Speed", 7));

    // The class library's forms: null value deletes the key, null entry the section.
    EXPECT_TRUE(p.WriteProfileString("Devasys", "Debug", nullptr));
    EXPECT_FALSE(p.HasKey("Devasys", "Debug"));
    EXPECT_TRUE(p.HasKey("Devasys", "Speed"));
    EXPECT_TRUE(p.WriteProfileString("devasys", nullptr, nullptr));
    EXPECT_TRUE(p.GetKeys("Devasys").empty());
    EXPECT_EQ(p.GetProfileInt("Other", "Speed", 0), 7u) << "other sections stay";

    EXPECT_FALSE(p.DeleteKey("Other", "Missing"));
    EXPECT_FALSE(p.DeleteSection("Missing"));
    EXPECT_TRUE(p.DeleteKey("OTHER", "speed"));
    EXPECT_FALSE(p.HasKey("Other", "Speed"));

    const Profile reread(temp.path());
    EXPECT_FALSE(reread.HasKey("Devasys", "Speed")) << "deletions reach the file";
}

TEST(Profile, EmptyNamesAreNeverStored)
{
    zyn::test::TempProfile temp;
    Profile& p = temp.profile();
    EXPECT_FALSE(p.WriteProfileInt("", "Key", 1));
    EXPECT_FALSE(p.WriteProfileInt("Section", "", 1));
    EXPECT_FALSE(p.WriteProfileString(nullptr, "Key", "x"));
    EXPECT_EQ(p.GetProfileInt("", "Key", 3), 3u);
    EXPECT_EQ(p.GetProfileString("Section", "", "d"), "d");
    EXPECT_FALSE(p.HasKey(nullptr, nullptr));
}

TEST(Profile, SeesChangesMadeByAnotherWriter)
{
    zyn::test::TempProfile temp;
    Profile other(temp.path());
    EXPECT_EQ(temp.profile().GetProfileInt("USB", "Debug", 0), 0u);
    ASSERT_TRUE(other.WriteProfileInt("USB", "Debug", 1));
    EXPECT_EQ(temp.profile().GetProfileInt("USB", "Debug", 0), 1u);
}

// Lets a tick of the file system's clock pass since the file's stamp was
// first seen: the next read that finds the bytes unchanged trusts the stamp
// from then on (tens of milliseconds; seconds on a file system that keeps
// whole seconds).
void WaitUntilSettled(const std::filesystem::path& file)
{
    std::this_thread::sleep_for(zyn::FileStamp::Of(file).Tick() + std::chrono::milliseconds(1));
}

// Rewrites the file in place (same inode) with text of the same size and
// puts its modification time back: only its change time tells.
void ChangeInPlace(const std::filesystem::path& file, const std::string& text)
{
    struct stat before
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_EQ(static_cast<std::uintmax_t>(before.st_size), text.size());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(Profile, AnUnchangedFileIsReadOnceAndAChangeIsSeenAtOnce)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file, std::ios::binary) << "[S]\nA=1\n";
    Profile p(file);
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 1u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p.GetProfileInt("s", "a", 0), 1u);
    EXPECT_EQ(zyn::ReadCountsOf(p).parses, 1u);

    // Changed in place at once, within the file system's clock tick.
    ChangeInPlace(file, "[S]\nA=2\n");
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 2u);
    EXPECT_EQ(zyn::ReadCountsOf(p).parses, 2u);

    // Once the change is old enough, the stamp alone answers.
    WaitUntilSettled(file);
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 2u);
    const zyn::ProfileReadCounts settled = zyn::ReadCountsOf(p);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p.GetProfileInt("S", "A", 0), 2u);
    EXPECT_EQ(zyn::ReadCountsOf(p).reads, settled.reads);
    ChangeInPlace(file, "[S]\nA=3\n");
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 3u);

    // Another program's save.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        std::_Exit(Profile(file).WriteProfileInt("S", "A", 4) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 4u);

    // A save of its own is not parsed again.
    const std::uint64_t parses = zyn::ReadCountsOf(p).parses;
    ASSERT_TRUE(p.WriteProfileInt("S", "B", 5));
    EXPECT_EQ(p.GetProfileInt("S", "B", 0), 5u);
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 4u);
    EXPECT_EQ(zyn::ReadCountsOf(p).parses, parses);
    // Nor a file that disappears and comes back as it was.
    const std::string bytes = FileBytes(file);
    std::filesystem::remove(file);
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 0u);
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 4u);
}

// A file system that keeps whole seconds, read by a machine whose clock is
// 5 s ahead of it (a network share stamped by another machine): edits of
// the same size in place, many within one second, leave the file's stamp as
// it was. Each is seen all the same.
TEST(Profile, EditsInPlaceAreSeenWithWholeSecondTimesAndAClockAhead)
{
    std::vector<std::string> environment =
        zyn::test::Preloaded({ZYN_WHOLE_SECOND_FILE_TIMES, ZYN_WALL_CLOCK_SHIFT});
    environment.push_back("ZYN_WALL_CLOCK_SHIFT_MS=5000");
    zyn::test::InAFreshProcess(
        environment,
        []
        {
            zyn::test::TempDir dir;
            const std::filesystem::path file = dir / "profile.ini";
            std::ofstream(file, std::ios::binary) << "[S]\nA=0000\n";
            // This process sees the file and the clock as such a reader does.
            struct stat st
            {
            };
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            ASSERT_EQ(st.st_ctim.tv_nsec, 0);
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            ASSERT_GE(now.tv_sec - st.st_ctim.tv_sec, 4);

            Profile p(file);
            ASSERT_EQ(p.GetProfileInt("S", "A", 1), 0u);
            int unseen = 0;
            for (unsigned edit = 1; edit <= 2000; ++edit)
            {
                char text[32];
                std::snprintf(text, sizeof text, "[S]\nA=%04u\n", edit);
                std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
                unseen += p.GetProfileInt("S", "A", 0) != edit;
            }
            EXPECT_EQ(unseen, 0) << "of 2000 edits";
        });
}

TEST(Profile, AChangeAnywhereInALargeFileIsSeen)
{
    // Larger than one piece the file is read in, so that a change can lie
    // after a stretch that is as it was.
    std::string text = "[First]\nA=1\n";
    for (int s = 0; s < 100; ++s)
    {
        text += "[Panel" + std::to_string(s) + "]\n";
        for (int k = 0; k < 100; ++k)
            text += "Field" + std::to_string(k) + "=value " + std::to_string(k) + "\n";
    }
    text += "[Last]\nZ=1\n";
    ASSERT_GT(text.size(), 150'000u);
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file, std::ios::binary) << text;
    Profile p(file);
    EXPECT_EQ(p.GetProfileString("Last", "Z"), "1");

    struct Edit
    {
        const char* what;
        std::string from;
        std::string to;
        const char* section;
        const char* key;
        const char* value;
    } edits[] = {
        {"last line, same size", "Z=1\n", "Z=2\n", "Last", "Z", "2"},
        {"first line, same size", "A=1\n", "A=3\n", "First", "A", "3"},
        {"middle, same size", "[Panel50]\nField0=value 0", "[Panel50]\nField0=value 7", "Panel50", "Field0",
         "value 7"},
        {"grown at the end", "Z=2\n", "Z=2\nY=4\n", "Last", "Y", "4"},
        {"cut at the end", "Z=2\nY=4\n", "Z=5\n", "Last", "Z", "5"},
    };
    for (const Edit& edit : edits)
    {
        SCOPED_TRACE(edit.what);
        const std::size_t at = text.find(edit.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, edit.from.size(), edit.to);
        if (edit.from.size() == edit.to.size())
            ChangeInPlace(file, text);
        else
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(p.GetProfileString(edit.section, edit.key), edit.value);
        EXPECT_EQ(p.GetProfileString("Panel99", "Field99"), "value 99");
    }
}

ino_t Inode(const std::filesystem::path& file)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_ino;
}

TEST(Profile, ASaveThatChangesNoValueReadsAndWritesNothing)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    // Written by hand: a save that changes a value writes it as the store writes it.
    const std::string byHand = "[S]\nA = 1\n";
    std::ofstream(file, std::ios::binary) << byHand;
    Profile p(file);
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 1u);
    WaitUntilSettled(file);
    EXPECT_EQ(p.GetProfileInt("S", "A", 0), 1u);
    const ino_t before = Inode(file);
    const std::uint64_t reads = zyn::ReadCountsOf(p).reads;
    ASSERT_TRUE(p.WriteProfileInt("S", "A", 1));
    ASSERT_TRUE(p.WriteProfileString("s", "a", "1"));
    ASSERT_TRUE(p.WriteProfileStrings("S", {{"A", "1"}}));
    EXPECT_FALSE(p.DeleteKey("S", "B")) << "nothing to delete";
    EXPECT_FALSE(p.DeleteSection("T"));
    EXPECT_EQ(zyn::ReadCountsOf(p).reads, reads) << "not read again";
    EXPECT_EQ(Inode(file), before) << "not written again";
    EXPECT_EQ(FileBytes(file), byHand);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".lock")) << "no turn taken";
    ASSERT_TRUE(p.WriteProfileInt("S", "A", 2));
    EXPECT_NE(Inode(file), before);
    EXPECT_EQ(FileBytes(file), "[S]\nA=2\n");
}

TEST(Profile, AFileThatCannotBeWrittenReportsFailure)
{
    zyn::test::TempDir dir;
    {
        std::ofstream blocker(dir / "blocker");
        blocker << "a file where a folder is needed";
    }
    Profile p(dir / "blocker" / "profile.ini");
    EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", 0));
    EXPECT_FALSE(p.WriteProfileString("Settings", "Name", "x"));
    EXPECT_EQ(p.GetProfileInt("Settings", "FirstTime", 1), 1u);
}

TEST(Profile, AnUnwritableFileIsToldOnceNamingItAndWhy)
{
    zyn::test::TempDir dir;
    std::filesystem::create_directory(dir / "profile.ini"); // a folder in the file's place
    Profile p(dir / "profile.ini");
    Told told;
    p.SetReporter(told.reporter());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", i));
    EXPECT_FALSE(p.DeleteKey("Settings", "FirstTime"));
    EXPECT_EQ(told.texts, std::vector<std::string>{WriteFailureText(dir / "profile.ini", "Is a directory")});
    EXPECT_EQ(p.LastWriteError(), "Is a directory");
}

TEST(Profile, AFullDiskKeepsTheFileAndIsToldOnceWithTheSystemsReason)
{
    zyn::test::FullDisk disk;
    const std::filesystem::path file = disk / "profile.ini";
    {
        Profile first(file);
        ASSERT_TRUE(first.WriteProfileString("Settings", "LogFileName", "/tmp/zyn.log"));
    }
    const std::string before = FileBytes(file);
    Profile p(file);
    Told told;
    p.SetReporter(told.reporter());
    disk.Fill();
    EXPECT_FALSE(p.WriteProfileString("Settings", "LogFileName", std::string(64 * 1024, 'x').c_str()));
    EXPECT_FALSE(p.WriteProfileInt("Settings", "LogToFile", 1));
    disk.Free();
    EXPECT_EQ(FileBytes(file), before);
    // Without the rights to mount a small disk, a file-size limit stands in.
    const std::string why = disk.mounted() ? "No space left on device" : "File too large";
    EXPECT_EQ(told.texts, std::vector<std::string>{WriteFailureText(file, why)});
    // With room again, writes land and the reason is gone.
    EXPECT_TRUE(p.WriteProfileInt("Settings", "LogToFile", 1));
    EXPECT_EQ(p.LastWriteError(), "");
    EXPECT_EQ(p.GetProfileString("Settings", "LogFileName"), "/tmp/zyn.log");
}

// What a save as another user came to: whether each of two saves landed,
// why the last failed, what was told, and how long the two waited in all.
struct SavedAs
{
    std::string landed; // "yy", "nn", ...
    std::string lastError;
    std::vector<std::string> told;
    // On the saving process's clock, which moves only as its saves sleep: a
    // loaded machine adds nothing to it.
    std::uint32_t waitedMs = 0;
};

// Saves `file` twice as the user `uid`, in a process of its own.
SavedAs SaveAsUser(const std::filesystem::path& file, uid_t uid)
{
    const std::optional<std::string> report =
        zyn::test::AnswerAsUser(uid,
                                [&]
                                {
                                    zyn::test::FakeClock clock;
                                    Profile p(file);
                                    Told told;
                                    p.SetReporter(told.reporter());
                                    std::string answer;
                                    answer += p.WriteProfileString("Settings", "Port", "COM9") ? 'y' : 'n';
                                    answer += p.WriteProfileString("Settings", "Speed", "115200") ? 'y' : 'n';
                                    answer += ' ' + std::to_string(clock.GetTickCount());
                                    answer += '\n' + p.LastWriteError();
                                    for (const std::string& text : told.texts)
                                        answer += '\n' + text;
                                    return answer;
                                });
    SavedAs saved;
    if (!report)
        return saved;
    std::size_t start = 0;
    for (int field = 0; start <= report->size(); ++field)
    {
        const std::size_t end = std::min(report->find('\n', start), report->size());
        const std::string line = report->substr(start, end - start);
        if (field == 0)
        {
            const std::size_t space = line.find(' ');
            saved.landed = line.substr(0, space);
            if (space != std::string::npos)
                saved.waitedMs = static_cast<std::uint32_t>(std::stoul(line.substr(space + 1)));
        }
        else if (field == 1)
            saved.lastError = line;
        else
            saved.told.push_back(line);
        start = end + 1;
    }
    return saved;
}

TEST(Profile, AFileThisUserMayNotWriteIsLeftAsItIsAndToldOnce)
{
    // The tests run as root, who may write any file: the saves run as nobody.
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? zyn::test::kNobody : ::geteuid();
    const std::string before = "[Settings]\nPort=COM1\n";
    struct Case
    {
        const char* what;
        bool rootsFile;
        mode_t mode;
        std::string why; // empty: the saves land
    } cases[] = {
        {"made read-only by its owner", false, 0444, "it is read-only"},
        {"root's, readable by everyone", true, 0644, "it belongs to root"},
        {"writable by its owner alone", false, 0600, ""},
        {"writable by its owner, readable by the group", false, 0640, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.rootsFile && !root)
            continue;           // only root can give a file to root
        zyn::test::TempDir dir; // the user's own folder: the file could be replaced
        const std::filesystem::path file = dir / "profile.ini";
        std::ofstream(file, std::ios::binary) << before;
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), user, user), 0);
        ASSERT_EQ(::chown(file.c_str(), c.rootsFile ? 0 : user, c.rootsFile ? 0 : user), 0);

        const SavedAs saved = SaveAsUser(file, user);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "the mode stays";
        EXPECT_EQ(st.st_uid, c.rootsFile ? 0u : user) << "the owner stays";
        if (c.why.empty())
        {
            EXPECT_EQ(saved.landed, "yy");
            EXPECT_EQ(Profile(file).GetProfileString("Settings", "Speed"), "115200");
            EXPECT_TRUE(saved.told.empty());
            continue;
        }
        EXPECT_EQ(saved.landed, "nn");
        EXPECT_EQ(FileBytes(file), before);
        EXPECT_EQ(saved.lastError, c.why);
        EXPECT_EQ(saved.told, std::vector<std::string>{WriteFailureText(
                                  file, c.why, "Make it writable for this user if they are to be kept.")});
    }
    if (!root)
        GTEST_SKIP() << "another user's file was left out: only root can make one";
}

// A save keeps the file's owner and group as it keeps its mode (a file
// others read through its group stays theirs to read), where the saving
// user may give them: root any, a user a group they belong to. Where not,
// what changed is told once. (Giving a file away clears its set-group bit,
// which comes back with the mode.)
TEST(Profile, ASaveKeepsTheFilesOwnerGroupAndModeOrSaysOnceWhatChanged)
{
    // A user of no other group keeps their own: owner, group and mode still
    // have to come through the save.
    const std::optional<gid_t> anotherGroup = zyn::test::AnotherGroupOfCaller();
    const std::optional<gid_t> group = anotherGroup ? anotherGroup : std::optional<gid_t>(::getegid());
    const bool root = ::geteuid() == 0;
    const uid_t me = ::geteuid();
    using zyn::test::kNobody;
    const struct
    {
        const char* what;
        uid_t saver;
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t ownerAfter;
        gid_t groupAfter;
    } cases[] = {
        // As root: root's file of the daemon group.
        {"its owner's, of another group", me, me, *group, 0660, me, *group},
        {"its owner's, set-group", me, me, *group, 02640, me, *group},
        {"another user's, of another group", me, kNobody, *group, 0640, kNobody, *group},
        {"root's, of another group, saved by a user it is open to", kNobody, 0, *group, 0666, kNobody, kNobody},
        {"root's, of the saver's group", kNobody, 0, kNobody, 0660, kNobody, kNobody},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!root && (c.saver != me || c.owner != me))
            continue; // only root can give a file to another user
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        std::ofstream(file, std::ios::binary) << "[Settings]\nPort=COM1\n";
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), c.saver, c.saver), 0);
        const SavedAs saved = SaveAsUser(file, c.saver);
        EXPECT_EQ(saved.landed, "yy");
        struct stat st
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.ownerAfter);
        EXPECT_EQ(st.st_gid, c.groupAfter);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "the mode stays";
        if (c.ownerAfter == c.owner && c.groupAfter == c.group)
        {
            EXPECT_TRUE(saved.told.empty());
            continue;
        }
        const auto named = [](uid_t user, gid_t group)
        { return ::getpwuid(user)->pw_name + std::string(":") + ::getgrgid(group)->gr_name; };
        EXPECT_EQ(saved.told, std::vector<std::string>{"The settings file " + file.string() + " belonged to " +
                                                       named(c.owner, c.group) + " and now belongs to " +
                                                       named(c.ownerAfter, c.groupAfter) +
                                                       ": only root may give a file to another user, and a user "
                                                       "only a group they belong to. Give it back with chown if "
                                                       "others are to use it as before."})
            << "told once over two saves";
    }
    if (!root)
        GTEST_SKIP() << "other users' files were left out: only root can give one away"
                     << (anotherGroup ? "" : ", and this user belongs to no group but their own");
}

TEST(Profile, ADamagedFileIsKeptBesideTheRewrittenOneAndToldOnce)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short in a section name", "[Settings]\nLogToFile=1\n[Out"},
        {"cut short in a key", "[Settings]\nLogToFile=1\nLogFileN"},
        {"zero-filled", std::string(4096, '\0')},
        {"garbage", "\x89PNG\r\n\x1a\n\xff\xfe\x01\x02"},
        {"zeros after good lines", "[Settings]\nLogToFile=1\n" + std::string(100, '\0')},
        {"a line that is neither key nor comment", "[Settings]\nLogToFile=1\nhalf a li\nFirstTime=0\n"},
        {"Latin-1 from an older tool", "[Settings]\nPath=/home/j\xfcrgen/fw.img\n"},
    };
    for (const Case& c : cases)
    {
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_TRUE(zyn::LooksDamaged(c.bytes)) << c.what;
        Profile p(file);
        (void)p.GetProfileInt("Settings", "LogToFile", 0);
        ASSERT_TRUE(p.WriteProfileInt("Settings", "FirstTime", 0)) << c.what;
        ASSERT_TRUE(p.WriteProfileInt("Settings", "FirstTime", 1)) << c.what;
        EXPECT_EQ(FileBytes(dir / "profile.ini.damaged"), c.bytes) << c.what;
        EXPECT_EQ(p.GetProfileInt("Settings", "FirstTime", 7), 1u) << c.what;
        EXPECT_FALSE(zyn::LooksDamaged(FileBytes(file))) << c.what << ": the rewrite is whole";
        // Found before anyone listened: told when a listener comes.
        Told told;
        p.SetReporter(told.reporter());
        ASSERT_EQ(told.texts.size(), 1u) << c.what;
        EXPECT_EQ(told.texts[0], "The settings file " + file.string() + " is damaged; it was kept as " + file.string() +
                                     ".damaged and is written again with what could be read.");
        ASSERT_TRUE(p.WriteProfileInt("Settings", "FirstTime", 2));
        EXPECT_EQ(told.texts.size(), 1u) << c.what << ": once";
    }
}

TEST(Profile, ADamagedFileThatCannotBeKeptIsNotWrittenAgain)
{
    zyn::test::FullDisk disk;
    const std::filesystem::path file = disk / "profile.ini";
    const std::string earlier = "[Settings]\nLogToFile=1\n[Cut";
    // A byte of another encoding would come back as U+FFFD from a rewrite.
    const std::string damaged =
        "[Settings]\nPath=/home/j\xfcrgen/fw.img\nLogToFile=0\n" + std::string(8 * 1024, '\0');
    std::ofstream(file.string() + ".damaged", std::ios::binary) << earlier;
    std::ofstream(file, std::ios::binary) << damaged;
    Profile p(file);
    Told told;
    p.SetReporter(told.reporter());
    // Room for the lock and the file written again, which are small, not for the copy.
    disk.Fill(8192);
    EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", 0));
    EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", 1));
    disk.Free();
    EXPECT_EQ(FileBytes(file), damaged) << "no byte lost";
    EXPECT_EQ(FileBytes(file.string() + ".damaged"), earlier) << "no copy cut short in its place";
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged.1"));
    const std::string why = std::string("it is damaged and no copy of it could be kept (") +
                            (disk.mounted() ? "No space left on device" : "File too large") + ")";
    EXPECT_EQ(told.texts, std::vector<std::string>{WriteFailureText(file, why)});
    EXPECT_EQ(p.LastWriteError(), why);

    // With room again, the copy comes first.
    ASSERT_TRUE(p.WriteProfileInt("Settings", "FirstTime", 2));
    EXPECT_EQ(FileBytes(file.string() + ".damaged.1"), damaged);
}

// A folder holding a small disk of its own that is mounted read-only once
// made; nothing where this process may not mount.
// Runs after one another, each a process of its own as `user`, whose save
// of a damaged settings file fails: one copy of the file is kept beside it
// over all of them (none where no save could be made at all), each run's
// failure names the copy, and the file keeps its bytes.
TEST(Profile, ADamagedFileWhoseSaveFailsRunAfterRunIsCopiedOnceAndTheCopyNamed)
{
    const bool root = ::geteuid() == 0;
    const std::string damaged = "[Settings]\nPath=/home/j\xfcrgen/fw.img\n";
    const std::string longValue(64 * 1024, 'x');
    struct Case
    {
        const char* what;
        // Makes the settings file, with `damaged` in it, and returns its name.
        std::function<std::filesystem::path()> make;
        uid_t user;
        std::string why;
        bool copied; // the first run keeps a copy (there is room for it, not for the file)
    };
    zyn::test::TempDir dir;
    // Root may write any folder: a user meets the read-only one.
    const uid_t user = root ? zyn::test::kNobody : ::geteuid();
    ASSERT_EQ(::chown(dir.path().c_str(), user, user), 0);
    const auto linkInto = [&](const std::filesystem::path& real, const char* name)
    {
        std::ofstream(real, std::ios::binary) << damaged;
        const std::filesystem::path link = dir / (std::string(name) + ".ini");
        std::filesystem::create_symlink(real, link);
        EXPECT_EQ(::lchown(link.c_str(), user, user), 0);
        EXPECT_EQ(::chown(real.c_str(), user, user), 0);
        return link;
    };
    std::vector<std::filesystem::path> readOnlyFolders;
    const auto readOnlyFolder = [&]
    {
        const std::filesystem::path folder = dir / ("read-only" + std::to_string(readOnlyFolders.size()));
        std::filesystem::create_directory(folder);
        EXPECT_EQ(::chown(folder.c_str(), user, user), 0);
        const std::filesystem::path link = linkInto(folder / "profile.ini", folder.filename().c_str());
        EXPECT_EQ(::chmod(folder.c_str(), 0555), 0);
        readOnlyFolders.push_back(folder);
        return link;
    };
    const auto readOnlyFolderCopiedBefore = [&]
    {
        const std::filesystem::path link = readOnlyFolder();
        std::ofstream(link.string() + ".damaged", std::ios::binary) << damaged; // by a run of an older version
        EXPECT_EQ(::chown((link.string() + ".damaged").c_str(), user, user), 0);
        return link;
    };
    zyn::test::FullDisk readOnlyDisk;
    const auto readOnlyMount = [&]
    {
        const std::filesystem::path link = linkInto(readOnlyDisk.path() / "profile.ini", "mount");
        EXPECT_TRUE(readOnlyDisk.MakeReadOnly());
        return link;
    };
    zyn::test::FullDisk disk;
    const auto noRoomForTheRewrite = [&]
    {
        const std::filesystem::path file = disk / "profile.ini";
        std::ofstream(file, std::ios::binary) << damaged;
        // Room for the small copy, not for the file written again with a long value.
        disk.Fill(8192);
        return file;
    };
    const std::string noRoom = disk.mounted() ? "No space left on device" : "File too large";
    std::vector<Case> cases = {
        {"a link into a folder its user may not write", readOnlyFolder, user, "Permission denied", false},
        {"the same, copied by an earlier run", readOnlyFolderCopiedBefore, user, "Permission denied", false},
        {"room for the copy, not for the file", noRoomForTheRewrite, ::geteuid(), noRoom, true},
    };
    if (readOnlyDisk.mounted())
        cases.push_back({"a link into a file system mounted read-only", readOnlyMount, ::geteuid(),
                         "Read-only file system", false});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = c.make();
        const std::filesystem::path copy = file.string() + ".damaged";
        const bool copyBefore = std::filesystem::exists(copy);
        for (int run = 0; run < 3; ++run)
        {
            SCOPED_TRACE(run);
            const std::optional<std::string> told = zyn::test::AnswerAsUser(
                c.user,
                [&]
                {
                    Profile p(file);
                    Told texts;
                    p.SetReporter(texts.reporter());
                    std::string answer = p.WriteProfileString("Settings", "Notes", longValue.c_str()) ? "y" : "n";
                    for (const std::string& text : texts.texts)
                        answer += '\n' + text;
                    return answer;
                });
            const bool kept = copyBefore || c.copied;
            std::string text = WriteFailureText(file, c.why);
            if (kept)
                text.insert(text.find("; settings changed"), " (damaged; a copy of it is kept as " + copy.string() + ")");
            EXPECT_EQ(told, "n\n" + text);
            EXPECT_EQ(FileBytes(file), damaged);
            EXPECT_EQ(std::filesystem::exists(copy), kept);
            EXPECT_EQ(kept ? FileBytes(copy) : damaged, damaged);
            EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged.1")) << "one copy of the same bytes";
        }
    }
    disk.Free();

    // With room again, the file is written, and the copy kept is named.
    const std::filesystem::path file = disk / "profile.ini";
    Profile p(file);
    Told told;
    p.SetReporter(told.reporter());
    ASSERT_TRUE(p.WriteProfileString("Settings", "Notes", longValue.c_str()));
    EXPECT_EQ(told.texts, std::vector<std::string>{"The settings file " + file.string() + " is damaged; it was kept as " +
                                                   file.string() +
                                                   ".damaged and is written again with what could be read."});
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged.1"));
    EXPECT_FALSE(zyn::LooksDamaged(FileBytes(file)));
    for (const std::filesystem::path& folder : readOnlyFolders)
        EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
    if (!readOnlyDisk.mounted())
        GTEST_SKIP() << "a file system mounted read-only was left out: " << readOnlyDisk.whyNotMounted();
}

TEST(Profile, EachKindOfFailureIsToldTheFirstTimeItIsMet)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    Profile p(file);
    Told told;
    p.SetReporter(told.reporter());
    const auto inTheWay = [&] { std::filesystem::create_directory(file); }; // refused by the system
    const auto damagedWithoutRoomForACopy = [&]
    {
        std::filesystem::remove_all(file);
        std::ofstream(file, std::ios::binary) << std::string(16, '\0');
        std::ofstream(file.string() + ".damaged");
        for (int n = 1; n < 1000; ++n)
            std::ofstream(file.string() + ".damaged." + std::to_string(n));
    };
    const std::string refused = WriteFailureText(file, "Is a directory");
    const std::string notKept =
        WriteFailureText(file, "it is damaged and no copy of it could be kept (File exists)");
    struct Step
    {
        std::function<void()> make;
        std::vector<std::string> told; // all told up to here
    } steps[] = {
        {inTheWay, {refused}},
        {inTheWay, {refused}},
        // Another kind after the first: told though a failure was told before.
        {damagedWithoutRoomForACopy, {refused, notKept}},
        {damagedWithoutRoomForACopy, {refused, notKept}},
        {[&]
         {
             std::filesystem::remove_all(file);
             inTheWay();
         },
         {refused, notKept}},
    };
    int n = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(n);
        step.make();
        EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", n++));
        EXPECT_EQ(told.texts, step.told);
    }
}

TEST(Profile, EachChangeBetweenFailingAndLandingIsToldOnce)
{
    // Saves that fail, land, fail and land again are four texts: a failure
    // met after saves landed again is news, though its kind was told before.
    // Saves that keep failing, or keep landing, tell nothing more.
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::string savedAgain =
        "The settings file " + file.string() + " could be written again: settings are saved again.";
    struct Case
    {
        const char* what;
        std::function<void()> fail; // makes saves fail
        std::function<void()> mend; // lets them land
        std::string failed;         // what a failure tells
    };
    zyn::test::FakeClock clock; // a give-up waits its 40 s on this
    std::optional<HolderProcess> holder;
    const Case cases[] = {
        {"a folder in the file's place",
         [&]
         {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         [&] { std::filesystem::remove(file); }, WriteFailureText(file, "Is a directory")},
        {"another copy stopped in its turn",
         [&]
         {
             holder.emplace(HoldingTheTurn(file));
             ASSERT_TRUE(holder->held());
         },
         [&] { holder.reset(); },
         WriteFailureText(file,
                          "another copy of this program holds its turn to save in " + dir.path().string() +
                              " and has not finished a save in 40 s",
                          "lslocks names the process that holds the folder.")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Profile p(file);
        Told told;
        p.SetReporter(told.reporter());
        struct Step
        {
            bool lands;
            std::vector<std::string> told; // all told up to here
        } steps[] = {
            {false, {c.failed}},
            {false, {c.failed}},
            {true, {c.failed, savedAgain}},
            {true, {c.failed, savedAgain}},
            {false, {c.failed, savedAgain, c.failed}},
            {true, {c.failed, savedAgain, c.failed, savedAgain}},
        };
        int n = 0;
        bool failing = false;
        for (const Step& step : steps)
        {
            SCOPED_TRACE(n);
            if (!step.lands && !failing)
                c.fail();
            else if (step.lands && failing)
                c.mend();
            failing = !step.lands;
            EXPECT_EQ(p.WriteProfileInt("Settings", "FirstTime", n++), step.lands);
            EXPECT_EQ(told.texts, step.told);
        }
        EXPECT_EQ(Profile(file).GetProfileInt("Settings", "FirstTime", 99), static_cast<unsigned>(n - 1));
        std::filesystem::remove(file);
    }
}

TEST(Profile, EachDamagedFileIsKeptAndNoEarlierCopyIsReplaced)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::string damaged[] = {"[Settings]\nLogToFile=1\n[Cut", std::string(64, '\0'), "[Settings]\nA=1\nhalf a li"};
    for (const std::string& bytes : damaged)
    {
        // A run of its own each time: the file was damaged again between runs.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        Profile p(file);
        ASSERT_TRUE(p.WriteProfileInt("Settings", "FirstTime", 0));
    }
    EXPECT_EQ(FileBytes(file.string() + ".damaged"), damaged[0]);
    EXPECT_EQ(FileBytes(file.string() + ".damaged.1"), damaged[1]);
    EXPECT_EQ(FileBytes(file.string() + ".damaged.2"), damaged[2]);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged.3"));
}

TEST(Profile, WhatQSettingsReadsIsNotTakenForDamaged)
{
    // Each file is read and written once: no copy is kept, nothing is told,
    // a byte-order mark stays, and QSettings reads each key of the new file
    // as it read the old one.
    const std::string mark = "\xEF\xBB\xBF";
    const std::string sound[] = {
        "",
        "\n\n",
        mark,
        mark + "[Settings]\nLogToFile=1\n",
        mark + "[Settings]\r\nLogFile=/tmp/a \\\r\nb.log\r\n",
        "[Settings]\r\nLogToFile=1\r\n",
        "[Settings]\nLogFile=/tmp/a \\\nb.log\n",
        "[Settings] ; the output settings\nLogToFile=1\n",
        "[Settings]\nNote=\"line one\nline two\"\nLogToFile=1\n",
        "[Settings]\nLogToFile=1 ; on\n; the last line is a comment",
        "[Settings]trailing words\nLogToFile=1\n",
        "; a comment\n# another\n[General]\nkey = \"quoted, with comma\"\n",
        "[Sec%2Fname]\nbinary=@ByteArray(\\0\\x1)\nempty=\n",
        "[Settings]\nName=Caf\xc3\xa9\n",
        "\t[Settings]  \n\n   LogToFile = 1\t\n \n",
        "[Serial]\nPort=1\n[General]\nSerial\\Port=5\n",
    };
    int n = 0;
    for (const std::string& text : sound)
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(zyn::LooksDamaged(text));
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        std::ofstream(file, std::ios::binary) << text;
        const QString before =
            QString::fromStdString((dir / ("before" + std::to_string(n++) + ".ini")).string());
        std::filesystem::copy_file(file, before.toStdString());
        Profile p(file);
        Told told;
        p.SetReporter(told.reporter());
        (void)p.GetProfileInt("Settings", "LogToFile", 0);
        ASSERT_TRUE(p.WriteProfileInt("Written", "FirstTime", 0));
        EXPECT_FALSE(std::filesystem::exists(dir / "profile.ini.damaged"));
        EXPECT_TRUE(told.texts.empty());
        const std::string after = FileBytes(file);
        EXPECT_EQ(after.starts_with(mark), text.starts_with(mark)) << after;
        const QSettings old(before, QSettings::IniFormat);
        const QSettings rewritten(QString::fromStdString(file.string()), QSettings::IniFormat);
        for (const QString& key : old.allKeys())
            EXPECT_EQ(rewritten.value(key), old.value(key)) << key.toStdString() << " in\n" << after;
    }
}

TEST(Profile, AValueCutShortAtTheFilesEndNeverTakesInTheKeysSavedAfterIt)
{
    // A file cut short by a crash or a full disk, its last line without a
    // line end: the value there reads as it stands, and keys saved after it,
    // in its section and in another, must read as keys of their own.
    struct Case
    {
        const char* what;
        const char* key;
        std::string value; // as the file holds it, its last bytes
        const char* reads; // what it reads as
    } cases[] = {
        {"a quote not closed", "Note", "\"cut, short", "cut, short"},
        {"a lone backslash", "Path", "/tmp/a\\", "/tmp/a"},
        {"a lone backslash after escaped ones", "Path", "C:\\\\dir\\\\\\", "C:\\dir\\"},
        {"a quote not closed after an escaped one", "Note", "\"say \\\"hi\\\"", "say \"hi\""},
        {"a quote not closed, beyond ASCII", "Note", "\"Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"a backslash after a closed quote", "Note", "\"a\"\\", "a"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        const std::string text = "[Settings]\nLogToFile=1\n" + std::string(c.key) + "=" + c.value;
        std::ofstream(file, std::ios::binary) << text;
        const QString before =
            QString::fromStdString((dir / ("before" + std::to_string(n++) + ".ini")).string());
        std::filesystem::copy_file(file, before.toStdString());
        const QSettings old(before, QSettings::IniFormat);
        const QString cut = QStringLiteral("Settings/") + QString::fromLatin1(c.key);
        ASSERT_EQ(old.value(cut), QVariant(QString::fromUtf8(c.reads))) << "QSettings reads the value so";
        {
            Profile p(file);
            Told told;
            p.SetReporter(told.reporter());
            EXPECT_EQ(p.GetProfileString("Settings", c.key), c.reads);
            ASSERT_TRUE(p.WriteProfileInt("Settings", "Added", 5));
            ASSERT_TRUE(p.WriteProfileInt("Written", "FirstTime", 0));
            EXPECT_TRUE(told.texts.empty());
        }
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged"));
        const std::string after = FileBytes(file);
        const QSettings rewritten(QString::fromStdString(file.string()), QSettings::IniFormat);
        QStringList keys = old.allKeys();
        keys << QStringLiteral("Settings/Added") << QStringLiteral("Written/FirstTime");
        keys.sort();
        QStringList got = rewritten.allKeys();
        got.sort();
        EXPECT_EQ(got, keys) << after;
        for (const QString& key : old.allKeys())
            EXPECT_EQ(rewritten.value(key), old.value(key)) << key.toStdString() << " in\n" << after;
        EXPECT_EQ(rewritten.value("Settings/Added"), QVariant(QStringLiteral("5"))) << after;
        EXPECT_EQ(rewritten.value("Written/FirstTime"), QVariant(QStringLiteral("0"))) << after;
        const Profile fresh(file);
        EXPECT_EQ(fresh.GetProfileString("Settings", c.key), c.reads) << after;
        EXPECT_EQ(fresh.GetProfileInt("Settings", "LogToFile", 7), 1u) << after;
        EXPECT_EQ(fresh.GetProfileInt("Settings", "Added", 7), 5u) << after;
        EXPECT_EQ(fresh.GetProfileInt("Written", "FirstTime", 7), 0u) << after;
    }
}

TEST(Profile, AKeyGivenInTwoSectionsReadsAsQSettingsReadsIt)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file, std::ios::binary) << "[Serial]\nPort=1\n[General]\nSerial\\Port=5\n";
    const QString name = QString::fromStdString(file.string());
    ASSERT_EQ(QSettings(name, QSettings::IniFormat).value("Serial/Port"), QVariant(QStringLiteral("1")));
    Profile p(file);
    EXPECT_EQ(p.GetProfileInt("Serial", "Port", 0), 1u);
    ASSERT_TRUE(p.WriteProfileInt("Serial", "Baud", 115200));
    EXPECT_EQ(p.GetProfileInt("Serial", "Port", 0), 1u);
    EXPECT_EQ(Profile(file).GetProfileInt("Serial", "Port", 0), 1u);
    EXPECT_EQ(QSettings(name, QSettings::IniFormat).value("Serial/Port"), QVariant(QStringLiteral("1")));
    EXPECT_EQ(FileBytes(file), "[Serial]\nPort=1\nBaud=115200\n");
}

// Runs each writer in a process of its own, all starting together, and
// tells which of them answered false.
std::vector<bool> SaveAtOnce(const std::vector<std::function<bool()>>& writers)
{
    // The writers start together once all are there.
    int go[2];
    if (::pipe(go) != 0)
        return std::vector<bool>(writers.size(), false);
    std::vector<pid_t> pids;
    for (const std::function<bool()>& writer : writers)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::close(go[1]);
            char start = 0;
            if (::read(go[0], &start, 1) < 0)
                std::_Exit(2);
            std::_Exit(writer() ? 0 : 1);
        }
        pids.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]); // every writer's read returns: go
    std::vector<bool> saved;
    for (const pid_t pid : pids)
    {
        int status = 0;
        saved.push_back(pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0);
    }
    return saved;
}

// A copy of the suite saving `saves` keys of its own, one save each; false
// when a save failed or anything was told.
std::function<bool()> SuiteWriter(const std::filesystem::path& file, int writer, int saves)
{
    return [=]
    {
        Profile mine(file);
        Told told;
        mine.SetReporter(told.reporter());
        bool ok = true;
        for (int k = 0; k < saves; ++k)
            ok = (k % 2 ? mine.WriteProfileInt("Shared", CString::Formatted("w%dk%d", writer, k),
                                               writer * 1000 + k)
                        : mine.WriteProfileInt(CString::Formatted("Writer%d", writer),
                                               CString::Formatted("Key%d", k), k)) &&
                 ok;
        return ok && told.texts.empty();
    };
}

int KeptOfSuiteWriter(const Profile& settings, int writer, int saves)
{
    int kept = 0;
    for (int k = 0; k < saves; ++k)
        kept += k % 2
                    ? settings.GetProfileInt("Shared", CString::Formatted("w%dk%d", writer, k), -1) ==
                          static_cast<unsigned>(writer * 1000 + k)
                    : settings.GetProfileInt(CString::Formatted("Writer%d", writer),
                                             CString::Formatted("Key%d", k), -1) == static_cast<unsigned>(k);
    return kept;
}

TEST(Profile, ProgramsSavingAtOnceKeepEachOthersKeys)
{
    // Root reads any folder: the writers run as another user there, so that
    // a folder its user may not read is one to them.
    const uid_t user = ::geteuid() == 0 ? zyn::test::kNobody : ::geteuid();
    const struct
    {
        const char* what;
        mode_t mode;
    } folders[] = {
        {"a folder of their own", 0700},
        // No save can open it to flush it, yet every save lands.
        {"a folder they may write but not read", 0311},
    };
    for (const auto& folder : folders)
    {
        SCOPED_TRACE(folder.what);
        zyn::test::TempDir dir;
        const std::filesystem::path settings = dir / "settings";
        const std::filesystem::path file = settings / "profile.ini";
        {
            Profile first(file);
            ASSERT_TRUE(first.WriteProfileString("Settings", "Before", "kept"));
        }
        for (const std::filesystem::path& path : {dir.path(), settings, file})
            ASSERT_EQ(::chown(path.c_str(), user, user), 0);
        ASSERT_EQ(::chmod(settings.c_str(), folder.mode), 0);
        // Each save waits its turn however long the others take: on a loaded
        // machine a save that gave up after a while lost its key.
        constexpr int kWriters = 8;
        constexpr int kSaves = 100;
        std::vector<std::function<bool()>> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.push_back([user, writer = SuiteWriter(file, w, kSaves)]
                              { return (::geteuid() == user || zyn::test::BecomeUser(user)) && writer(); });
        const std::vector<bool> saved = SaveAtOnce(writers);
        for (int w = 0; w < kWriters; ++w)
            EXPECT_TRUE(saved[w]) << "a save of writer " << w << " failed or was told";
        const Profile reread(file);
        EXPECT_EQ(reread.GetProfileString("Settings", "Before"), "kept");
        for (int w = 0; w < kWriters; ++w)
            EXPECT_EQ(KeptOfSuiteWriter(reread, w, kSaves), kSaves) << "writer " << w;
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".lock")) << "the lock goes with the last save";
        ASSERT_EQ(::chmod(settings.c_str(), 0700), 0);
    }
}

TEST(Profile, QSettingsAndTheSuiteSavingAtOnceKeepEachOthersKeys)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    constexpr int kSaves = 30;
    std::vector<std::function<bool()>> writers;
    for (int w = 0; w < 3; ++w)
        writers.push_back(SuiteWriter(file, w, kSaves));
    // QSettings takes its lock file and reads the file again under it before
    // it writes: the suite must keep out of its saves, and it out of the suite's.
    for (int q = 0; q < 2; ++q)
        writers.push_back(
            [=]
            {
                QSettings qt(QString::fromStdString(file.string()), QSettings::IniFormat);
                for (int k = 0; k < kSaves; ++k)
                {
                    qt.setValue(QStringLiteral("QSettings%1/Key%2").arg(q).arg(k), q * 1000 + k);
                    qt.sync();
                    if (qt.status() != QSettings::NoError)
                        return false;
                }
                return true;
            });
    const std::vector<bool> saved = SaveAtOnce(writers);
    for (std::size_t w = 0; w < writers.size(); ++w)
        EXPECT_TRUE(saved[w]) << "writer " << w;
    const Profile reread(file);
    for (int w = 0; w < 3; ++w)
        EXPECT_EQ(KeptOfSuiteWriter(reread, w, kSaves), kSaves) << "writer " << w;
    for (int q = 0; q < 2; ++q)
    {
        int kept = 0;
        for (int k = 0; k < kSaves; ++k)
            kept += reread.GetProfileInt(CString::Formatted("QSettings%d", q), CString::Formatted("Key%d", k),
                                         -1) == static_cast<unsigned>(q * 1000 + k);
        EXPECT_EQ(kept, kSaves) << "QSettings writer " << q;
    }
}

// Gives the folder `dir` to the lock user, who saves in it.
void GiveToLockUser(const zyn::test::TempDir& dir)
{
    ASSERT_EQ(::chown(dir.path().c_str(), LockUser(), LockUser()), 0);
}

TEST(Profile, TheLockOfAProgramThatEndedIsTakenOverAtOnceWhoeverOwnsIt)
{
    const struct
    {
        const char* what;
        bool writable;
    } cases[] = {
        {"the saving user's own", true},
        {"one the saving user may not open for writing", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        GiveToLockUser(dir);
        const std::filesystem::path file = dir / "profile.ini";
        const std::filesystem::path lock = file.string() + ".lock";
        ASSERT_TRUE(zyn::test::LeaveLockOfAnEndedProgram(lock));
        ASSERT_TRUE(c.writable ? ::chown(lock.c_str(), LockUser(), LockUser()) == 0
                               : zyn::test::MakeUnwritableForTheLockUser(lock));
        const std::optional<std::string> answer = zyn::test::AnswerAsUser(
            LockUser(),
            [&]
            {
                // The save's waits on the process's clock, which moves only
                // as it sleeps: a loaded machine cannot make them longer.
                zyn::test::FakeClock clock;
                Profile p(file);
                Told told;
                p.SetReporter(told.reporter());
                const bool saved = p.WriteProfileInt("Settings", "FirstTime", 0);
                // Well before a stuck holder would be given up on.
                const bool atOnce = clock.GetTickCount() < zyn::ProfileLock::kStalledMs / 2;
                return std::string(saved ? "saved" : "not saved") + (atOnce ? ", at once" : ", late") +
                       (told.texts.empty() ? "" : ", told: " + told.texts.front());
            });
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, "saved, at once");
        EXPECT_FALSE(std::filesystem::exists(lock));
        EXPECT_EQ(Profile(file).GetProfileInt("Settings", "FirstTime", 7), 0u);
    }
}

// A lock of a program that ended which the saving user may not remove will
// not go away by waiting: the save says so at once, and once a run, rather
// than wait for a holder that does not exist.
TEST(Profile, ALockLeftByAnEndedProgramThatCannotBeRemovedIsToldAtOnce)
{
    const bool root = ::geteuid() == 0;
    // Not the lock's owner, not the folder's, not root.
    constexpr uid_t kOtherUser = zyn::test::kNobody - 1;
    const std::string nobody = ::getpwuid(zyn::test::kNobody) ? ::getpwuid(zyn::test::kNobody)->pw_name
                                                               : "user " + std::to_string(zyn::test::kNobody);
    const struct
    {
        const char* what;
        bool sticky;  // a folder open to all, such as /tmp; otherwise one the saver may not write
        uid_t saver;
        std::string why;
        std::string remedy;
    } cases[] = {
        {"another user's, in a sticky folder", true, kOtherUser, "Operation not permitted",
         "No program holds the lock: its owner (" + nobody + ") or root may remove it."},
        {"the saver's own, in a folder the saver may not write", false, LockUser(), "Permission denied",
         "No program holds the lock: it belongs to " + zyn::UserNameOf(LockUser()).value_or("user " + std::to_string(LockUser())) +
             "; remove it as a user who may write in its folder."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.sticky && !root)
            continue; // only root can give a lock to another user
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        const std::filesystem::path lock = file.string() + ".lock";
        ASSERT_TRUE(zyn::test::LeaveLockOfAnEndedProgram(lock));
        const uid_t lockOwner = c.sticky ? zyn::test::kNobody : c.saver;
        ASSERT_EQ(::chown(lock.c_str(), lockOwner, lockOwner), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), c.sticky ? 0 : c.saver, c.sticky ? 0 : c.saver), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), c.sticky ? 01777 : 0555), 0);
        const zyn::FileStamp left = zyn::FileStamp::Of(lock);

        const SavedAs saved = SaveAsUser(file, c.saver);
        // Both saves well before a stuck holder would be given up on.
        EXPECT_LT(saved.waitedMs, zyn::ProfileLock::kStalledMs / 2);
        const std::string why = "its lock " + lock.string() +
                                " was left by a program that ended and cannot be removed (" + c.why + ")";
        EXPECT_EQ(saved.landed, "nn");
        EXPECT_EQ(saved.lastError, why);
        EXPECT_EQ(saved.told, std::vector<std::string>{WriteFailureText(file, why, c.remedy)});
        EXPECT_EQ(zyn::FileStamp::Of(lock), left) << "left as it was";
        EXPECT_FALSE(std::filesystem::exists(file));
        ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    }
    if (!root)
        GTEST_SKIP() << "another user's lock in a sticky folder was left out: only root can give a file away";
}

TEST(ProfileLock, AStuckHolderIsGivenUpOnWhileOthersSaveThenAtOnceWhileItShowsNothingNew)
{
    using Body = std::function<void(HolderProcess::Child&)>;
    constexpr int kEveryMs = 20;
    constexpr int kTimes = zyn::test::kEventWaitMs / kEveryMs;
    struct Case
    {
        const char* what;
        std::function<Body(const std::filesystem::path&)> holder;
        std::function<Body(const std::filesystem::path&)> other; // saving the file all along
        zyn::ProfileLock::Stuck stuck;
    } cases[] = {
        // Only its own lock can be a QSettings lock holder's progress: the
        // file is saved in place by a program that takes no lock.
        {"QSettings' lock", HoldingQSettingsLock,
         [](const std::filesystem::path& file) { return SavingInPlace(file, kEveryMs, kTimes); },
         zyn::ProfileLock::Stuck::QtLock},
        // A QSettings program saves, with its lock, while the copy holds
        // only its turn: neither its saves nor its lock are the copy's.
        {"a copy of the suite stopped in its turn", HoldingTheTurn,
         [](const std::filesystem::path& file) { return SavingWithQSettings(file, kEveryMs, kTimes); },
         zyn::ProfileLock::Stuck::Turn},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        std::ofstream(file) << "[Settings]\nA=1\n";
        HolderProcess holder(c.holder(file));
        ASSERT_TRUE(holder.held());
        HolderProcess other(c.other(file));
        ASSERT_TRUE(other.held());
        std::optional<zyn::ProfileLock::GivenUp> givenUpOn;
        {
            zyn::ProfileLock lock(file, 300);
            EXPECT_FALSE(lock.Take(givenUpOn));
            EXPECT_EQ(lock.StuckOn(), c.stuck);
            ASSERT_TRUE(givenUpOn.has_value());
        }
        const zyn::FileStamp saved = zyn::FileStamp::Of(file);
        EXPECT_TRUE(zyn::test::PollUntil([&] { return zyn::FileStamp::Of(file) != saved; }))
            << "the other program had stopped saving: the wait was not given up while it saved";
        // A file saved since the give-up may have been the holder's save:
        // the next save looks afresh. Nothing saved since, nothing new.
        other.Release();
        {
            zyn::ProfileLock lock(file, 300);
            EXPECT_FALSE(lock.Take(givenUpOn));
        }
        {
            // The holder has shown nothing since: no second wait of a whole
            // minute, on the process's clock, which moves only as the wait
            // sleeps.
            zyn::test::FakeClock clock;
            zyn::ProfileLock lock(file, 60000);
            EXPECT_FALSE(lock.Take(givenUpOn));
            EXPECT_LT(clock.GetTickCount(), 30000u);
        }
        holder.Release();
        zyn::ProfileLock lock(file, 300);
        EXPECT_TRUE(lock.Take(givenUpOn));
        EXPECT_FALSE(givenUpOn.has_value());
        EXPECT_TRUE(lock.Problem().empty());
    }
}

TEST(ProfileLock, AHolderStillWritingItsSaveIsWaitedForHoweverLongItTakes)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    HolderProcess holder(SavingInItsTurn(file));
    ASSERT_TRUE(holder.held());
    // Before each look of the waiter the holder writes a piece more of its
    // temporary, or finishes its save: at work all along, however long a
    // look takes and however much time passes between two. The first look
    // comes later than the stall after the wait began (by the clock, and by
    // the watch too, as a busy machine makes it): the stall counts from it.
    zyn::test::FakeClock clock;
    constexpr std::uint32_t kStalledMs = 200;
    std::mutex stepping;
    char next = 'w';
    int looks = 0;
    std::atomic<int> pieces{0};
    zyn::ProfileLock::Seams seams;
    seams.beforeLook = [&]
    {
        const std::lock_guard lock(stepping);
        if (looks++ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(kStalledMs + 50));
        clock.Advance(kStalledMs + 50);
        if (next != 0 && holder.Step(next) && next == 'w')
            ++pieces;
        if (next == 'f')
            next = 0;
    };
    auto taken = std::async(std::launch::async,
                            [&]
                            {
                                std::optional<zyn::ProfileLock::GivenUp> givenUpOn;
                                zyn::ProfileLock lock(file, kStalledMs, seams);
                                return lock.Take(givenUpOn);
                            });
    EXPECT_TRUE(zyn::test::PollUntil([&] { return pieces >= 20 || taken.wait_for(std::chrono::seconds(0)) ==
                                                                      std::future_status::ready; }));
    EXPECT_EQ(taken.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "gave up on a holder at work";
    {
        const std::lock_guard lock(stepping);
        next = 'f';
    }
    EXPECT_TRUE(taken.get());
    holder.Release();
    EXPECT_EQ(Profile(file).GetProfileString("Settings", "SavedBy"), "holder");
    EXPECT_GE(std::filesystem::file_size(file), 20u * 64 * 1024);
}

// The program name QLockFile writes into a lock: that of this test program.
std::string ThisProgram()
{
    return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

// A lock's text as QLockFile writes it: process id, program, host, machine
// and boot, a line each; those not given are this machine's.
std::string LockText(pid_t pid, const std::string& program, std::optional<std::string> host = std::nullopt,
                     std::optional<std::string> machine = std::nullopt,
                     std::optional<std::string> boot = std::nullopt)
{
    return std::to_string(pid) + "\n" + program + "\n" +
           host.value_or(QSysInfo::machineHostName().toStdString()) + "\n" +
           machine.value_or(QSysInfo::machineUniqueId().toStdString()) + "\n" +
           boot.value_or(QSysInfo::bootUniqueId().toStdString()) + "\n";
}

// The number of a process that has ended.
pid_t AnEndedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        std::_Exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A process of the lock user whose program that user may look up, until let go.
std::function<void(HolderProcess::Child&)> RunningAsTheLockUser()
{
    return [](HolderProcess::Child& child)
    {
        const bool became = ::geteuid() == LockUser() || zyn::test::BecomeUser(LockUser());
        // A process that changed its user hides its program from that user unless told otherwise.
        child.Held(became && ::prctl(PR_SET_DUMPABLE, 1) == 0);
        child.Released(-1);
    };
}

TEST(ProfileLock, OnlyALockWhoseProgramEndedIsTakenOverAndWhoeverOwnsIt)
{
    const std::string program = ThisProgram();
    struct Case
    {
        const char* what;
        // Leaves the lock of `file`; what it answers lives while the case runs.
        std::function<std::shared_ptr<void>(const std::filesystem::path& file)> leave;
        bool takenOver;
    };
    const auto written = [](const std::function<std::string()>& text)
    {
        return [text](const std::filesystem::path& file) -> std::shared_ptr<void>
        {
            std::ofstream(file.string() + ".lock") << text();
            return nullptr;
        };
    };
    const auto running = std::make_shared<HolderProcess>(RunningAsTheLockUser());
    ASSERT_TRUE(running->held());
    std::vector<Case> cases = {
        {"its program ended",
         [](const std::filesystem::path& file) -> std::shared_ptr<void>
         {
             EXPECT_TRUE(zyn::test::LeaveLockOfAnEndedProgram(file.string() + ".lock"));
             return nullptr;
         },
         true},
        {"its process number now runs another program",
         written([&] { return LockText(running->pid(), "another-program"); }), true},
        {"the machine started again since",
         written([&] { return LockText(running->pid(), program, std::nullopt, std::nullopt, "another-boot"); }),
         true},
        {"its program still runs", written([&] { return LockText(running->pid(), program); }), false},
        {"its program still holds it",
         [](const std::filesystem::path& file) -> std::shared_ptr<void>
         {
             auto holder = std::make_shared<HolderProcess>(HoldingQSettingsLock(file));
             EXPECT_TRUE(holder->held());
             return holder;
         },
         false},
        // Its text names an ended process, but the kernel locks every live
        // QLockFile holder keeps on it say otherwise.
        {"its program still holds it, whatever its text says",
         [](const std::filesystem::path& file) -> std::shared_ptr<void>
         {
             auto holder = std::make_shared<HolderProcess>(
                 [file](HolderProcess::Child& child)
                 {
                     QLockFile lock(QString::fromStdString(file.string() + ".lock"));
                     const bool held = lock.tryLock(0);
                     std::ofstream(file.string() + ".lock", std::ios::trunc)
                         << LockText(AnEndedProcess(), ThisProgram());
                     child.Held(held);
                     child.Released(-1);
                 });
             EXPECT_TRUE(holder->held());
             return holder;
         },
         false},
        {"taken on another machine",
         written([] { return LockText(AnEndedProcess(), "zynplen", "another-machine", "another-machine-id"); }),
         false},
        // QLockFile makes its lock, locks it, then writes it: a program
        // killed in between leaves it empty, held by no one.
        {"its program ended before it wrote it", written([] { return std::string(); }), true},
        {"its program is still writing it",
         [](const std::filesystem::path& file) -> std::shared_ptr<void>
         {
             auto holder = std::make_shared<HolderProcess>(
                 [file](HolderProcess::Child& child)
                 {
                     QLockFile lock(QString::fromStdString(file.string() + ".lock"));
                     const bool held = lock.tryLock(0);
                     std::ofstream(file.string() + ".lock", std::ios::trunc).flush();
                     child.Held(held);
                     child.Released(-1);
                 });
             EXPECT_TRUE(holder->held());
             return holder;
         },
         false},
    };
    // Process 1, whose program the lock user may not look up: only the
    // kernel can tell that it holds no lock.
    std::string leftOut;
    struct stat init
    {
    };
    if (::stat("/proc/1", &init) == 0 && init.st_uid != LockUser())
        cases.push_back({"its program is another user's", written([] { return LockText(1, "x"); }), true});
    else
        leftOut = "a lock naming another user's process was left out: process 1 is the lock user's own here";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        GiveToLockUser(dir);
        const std::filesystem::path file = dir / "profile.ini";
        const std::filesystem::path lock = file.string() + ".lock";
        const std::shared_ptr<void> holding = c.leave(file);
        ASSERT_TRUE(zyn::test::MakeUnwritableForTheLockUser(lock));
        const zyn::FileStamp left = zyn::FileStamp::Of(lock);
        const std::optional<std::string> answer = zyn::test::AnswerAsUser(
            LockUser(),
            [&]
            {
                // A live holder's lock is waited for on this clock, and given up on.
                zyn::test::FakeClock clock;
                std::optional<zyn::ProfileLock::GivenUp> givenUpOn;
                // Taken over at once, or waited for as a live holder's.
                zyn::ProfileLock taking(file, c.takenOver ? zyn::test::kEventWaitMs : 300);
                return std::string(taking.Take(givenUpOn) ? "taken over" : "waited for");
            });
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.takenOver ? "taken over" : "waited for");
        if (c.takenOver)
            EXPECT_FALSE(std::filesystem::exists(lock)) << "gone with the save that took it";
        else
            EXPECT_EQ(zyn::FileStamp::Of(lock), left) << "left as it was";
    }
    if (!leftOut.empty())
        GTEST_SKIP() << leftOut;
}

TEST(Profile, ASaveBehindACopyStoppedInItsTurnGivesUpWithinTheBoundWhileOthersSave)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    HolderProcess holder(HoldingTheTurn(file));
    ASSERT_TRUE(holder.held());
    // Another program saves the file all along, with QSettings' lock: with
    // its saves counted as the copy's, a save waited until it stopped.
    HolderProcess other(SavingWithQSettings(file, 5, zyn::test::kEventWaitMs / 5));
    ASSERT_TRUE(other.held());
    // The stall time is the store's own, on the process's clock: one save
    // waits it out, the next gives up at once.
    zyn::test::FakeClock clock;
    Profile p(file);
    Told told;
    p.SetReporter(told.reporter());
    EXPECT_EQ(zyn::ProfileLock::kStalledMs, 40000u);
    std::uint32_t began = clock.GetTickCount();
    EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", 0));
    const std::uint32_t waited = clock.GetTickCount() - began;
    EXPECT_GE(waited, 40000u);
    EXPECT_LT(waited, 41000u);
    // A file saved since the give-up may hold a save of the copy's: a save
    // then looks afresh (here it waits once more, without a word). With
    // nothing saved since, it gives up at once.
    other.Release();
    EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", 1));
    began = clock.GetTickCount();
    EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", 1));
    EXPECT_LT(clock.GetTickCount() - began, 1000u) << "waited again for the copy given up on";
    const std::string why = "another copy of this program holds its turn to save in " + dir.path().string() +
                            " and has not finished a save in 40 s";
    EXPECT_EQ(p.LastWriteError(), why);
    EXPECT_EQ(told.texts, std::vector<std::string>{WriteFailureText(
                              file, why, "lslocks names the process that holds the folder.")});
    holder.Release();
    EXPECT_TRUE(p.WriteProfileInt("Settings", "FirstTime", 2));
    EXPECT_EQ(told.texts,
              (std::vector<std::string>{
                  WriteFailureText(file, why, "lslocks names the process that holds the folder."),
                  "The settings file " + file.string() + " could be written again: settings are saved again."}));
    EXPECT_TRUE(Profile(file).HasKey("Other", "Saved")) << "the other program saved";
    EXPECT_EQ(Profile(file).GetProfileInt("Settings", "FirstTime", 7), 2u);
}

TEST(Profile, ASaveWaitsForAQSettingsSaveAndIsNeverMadeMeanwhile)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    HolderProcess holder(HoldingQSettingsLock(file));
    ASSERT_TRUE(holder.held());
    Profile p(file);
    auto saved =
        std::async(std::launch::async, [&] { return p.WriteProfileInt("Settings", "FirstTime", 0); });
    // However long this takes, nothing may reach the file while the lock is held.
    EXPECT_EQ(saved.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
    EXPECT_FALSE(std::filesystem::exists(file));
    holder.Release();
    EXPECT_TRUE(saved.get());
    EXPECT_EQ(Profile(file).GetProfileInt("Settings", "FirstTime", 7), 0u);
}

TEST(Profile, ALockNameThatHoldsNoFileIsToldOnceAndNeverWaitedOn)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::filesystem::path lock = file.string() + ".lock";
    const std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        const char* what;
        std::filesystem::path name; // where it stands
        std::function<void()> make;
        const char* why;
        std::filesystem::path fifo; // what a save that reads it would wait on
    } cases[] = {
        {"a FIFO", lock, [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "not a regular file (a FIFO)",
         lock},
        {"a folder", lock, [&] { std::filesystem::create_directory(lock); }, "not a regular file (a folder)",
         fifo},
        {"a link to a FIFO", lock, [&] { std::filesystem::create_symlink(fifo, lock); },
         "not a regular file (a symbolic link)", fifo},
        // What QLockFile takes while it removes a stale lock.
        {"a FIFO beside a stale lock", lock.string() + ".rmlock",
         [&]
         {
             ASSERT_TRUE(zyn::test::LeaveLockOfAnEndedProgram(lock));
             ASSERT_EQ(::mkfifo((lock.string() + ".rmlock").c_str(), 0600), 0);
         },
         "not a regular file (a FIFO)", lock.string() + ".rmlock"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(lock);
        std::filesystem::remove_all(lock.string() + ".rmlock");
        c.make();
        Profile p(file);
        Told told;
        p.SetReporter(told.reporter());
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(zyn::test::WithinSecondsOf(
                c.fifo, [&] { return p.WriteProfileInt("Settings", "FirstTime", i); }));
        EXPECT_EQ(p.GetProfileInt("Settings", "FirstTime", 7), 1u);
        EXPECT_EQ(told.texts, std::vector<std::string>{"The settings lock " + c.name.string() +
                                                       " cannot be used: " + c.why +
                                                       ". Settings are saved without it; move it out of the "
                                                       "way."});
        struct stat st
        {
        };
        ASSERT_EQ(::lstat(c.name.c_str(), &st), 0) << "left as it was";
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

TEST(Profile, NothingButARegularFileIsReadWrittenOrWaitedOn)
{
    zyn::test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.ini");
    std::ofstream(dir / "file.ini") << "[Settings]\nA=1\n";
    struct Case
    {
        std::filesystem::path path;
        std::string why; // empty: usable
    } cases[] = {
        {dir / "missing.ini", ""},
        {dir / "file.ini", ""},
        {dir / "fifo.ini", "not a regular file (a FIFO)"},
        {dir / "folder.ini", "Is a directory"},
        {"/dev/null", "not a regular file (a character device)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.string());
        Profile p(c.path);
        if (c.why.empty())
        {
            EXPECT_EQ(p.FileProblem(), "");
            continue;
        }
        EXPECT_EQ(p.FileProblem().str(), "The settings file " + c.path.string() + " cannot be used: " + c.why +
                                             ". Move it out of the way and start again.");
        // Never waited on: reads give the default, writes fail with the reason.
        Told told;
        p.SetReporter(told.reporter());
        EXPECT_EQ(p.GetProfileInt("Settings", "A", 7), 7u);
        EXPECT_FALSE(p.WriteProfileInt("Settings", "A", 2));
        EXPECT_EQ(told.texts, std::vector<std::string>{WriteFailureText(c.path, c.why)});
    }
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.ini")) << "the FIFO was left as it was";
}

TEST(Profile, ProcessWideProfileFollowsTheTemporaryOneAndIsRestored)
{
    zyn::test::TempProfile outer;
    ASSERT_TRUE(zyn::GetProfile().WriteProfileString("Settings", "Where", "outer"));
    {
        zyn::test::TempProfile inner;
        EXPECT_NE(inner.path(), outer.path());
        EXPECT_EQ(zyn::GetProfile().FileName(), inner.path());
        EXPECT_EQ(zyn::GetProfile().GetProfileString("Settings", "Where", "fresh"), "fresh");
    }
    EXPECT_EQ(zyn::GetProfile().FileName(), outer.path());
    EXPECT_EQ(zyn::GetProfile().GetProfileString("Settings", "Where"), "outer");
}

TEST(Profile, NamedProfileIsTheFileQSettingsUses)
{
    const Profile p(zyn::kProfileOrganisation, zyn::kProfileApplication);
    const std::filesystem::path file = p.FileName();
    EXPECT_EQ(file.filename(), "ZYN Quillane.ini");
    EXPECT_EQ(file.parent_path().filename(), "Corvant");
    const QSettings qt(QSettings::IniFormat, QSettings::UserScope, zyn::kProfileOrganisation,
                       zyn::kProfileApplication);
    EXPECT_EQ(file.string(), qt.fileName().toStdString());
}
} // namespace

namespace
{
TEST(Profile, TestsNeverReachTheUsersRealSettings)
{
    const Profile user(zyn::kProfileOrganisation, zyn::kProfileApplication);
    EXPECT_NE(zyn::GetProfile().FileName(), user.FileName());
}
} // namespace

TEST(Profile, SeveralTextsOfASectionGoInOneWrite)
{
    zyn::test::TempProfile temp;
    zyn::Profile& profile = temp.profile();
    ASSERT_TRUE(profile.WriteProfileString("ProjectorControl", "RECENTBATCHFILE2", "old"));
    ASSERT_TRUE(profile.WriteProfileStrings(
        "ProjectorControl",
        {{"RecentBatchFile1", "/a/b.bf"}, {"RecentBatchFile2", "/c d/e.bf"}, {"RecentBatchFile3", ""}}));
    EXPECT_EQ(profile.GetProfileString("ProjectorControl", "RecentBatchFile1", "x").str(), "/a/b.bf");
    EXPECT_EQ(profile.GetProfileString("ProjectorControl", "RecentBatchFile2", "x").str(), "/c d/e.bf");
    EXPECT_EQ(profile.GetProfileString("ProjectorControl", "RecentBatchFile3", "x").str(), "");
    // An existing key keeps its first spelling; no second key appears.
    EXPECT_EQ(profile.GetKeys("ProjectorControl").size(), 3u);
    EXPECT_FALSE(profile.WriteProfileStrings("", {{"a", "b"}}));
}
