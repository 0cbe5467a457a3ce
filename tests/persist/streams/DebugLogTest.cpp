#include "persist/streams/DebugLog.h"

#include "log/LogTestSupport.h"
#include "log/core/ExitCleanup.h"
#include "log/streams/DebugLogStream.h"
#include "log/streams/tostream.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zyn::test
{
namespace
{
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> CrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

class DebugLogTest : public LogTest
{
protected:
    DebugLogTest()
    {
        OutputSettings& s = OutputSettings::GetInstance();
        s.enableDebugLogging = true;
        s.debugLoggingFilename = Path().c_str();
        DebugLog::GetInstance();
    }
    ~DebugLogTest() override { DebugLog::GetInstance().DisableDebugLog(); }

    std::string Path(const char* name = "debug.dat") const { return (m_dir / name).string(); }

    TempDir m_dir;
    FakeLogHost m_host;
};

TEST_F(DebugLogTest, EveryLineOfANamedStreamEndsInOneCrLfBetweenHeaderAndFooter)
{
    {
        tostream out(ChannelName().c_str());
        out << "first" << std::endl << "second\n" << LogError << "third\n" << LogNormal;
    }
    DebugLog::GetInstance().CloseDebugLog();
    const std::string text = ReadFile(Path());
    EXPECT_EQ(text.find("\r\r"), std::string::npos);
    const std::vector<std::string> lines = CrLfLines(text);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0].rfind("********** ZYN Quillane DEBUG LOG: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 11), " **********");
    const std::string name = ChannelName();
    EXPECT_EQ(lines[1], name + ": first");
    EXPECT_EQ(lines[2], name + ": second");
    EXPECT_EQ(lines[3], name + ": third");
    EXPECT_EQ(lines[4].rfind(std::string(20, '*') + " ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[4].substr(lines[4].size() - 21), " " + std::string(20, '*'));
}

TEST_F(DebugLogTest, TwoStreamsOfOneNameWriteEachLineOnce)
{
    {
        auto a = std::make_unique<tostream>("Twice");
        tostream b("Twice");
        *a << "once\n";
        // The twin that listens may go; the other takes over.
        a.reset();
        b << "still once\n";
    }
    RemoveLogChannel("Twice");
    DebugLog::GetInstance().CloseDebugLog();
    const std::vector<std::string> lines = CrLfLines(ReadFile(Path()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "               Twice: once");
    EXPECT_EQ(lines[2], "               Twice: still once");
}

TEST_F(DebugLogTest, TextWrittenToTheTwinGoesToTheDebugLogOnly)
{
    tostream out(ChannelName().c_str());
    ASSERT_NE(out.GetDebugTwin(), nullptr);
    *out.GetDebugTwin() << "direct\n";
    DebugLog::GetInstance().CloseDebugLog();
    EXPECT_EQ(CrLfLines(ReadFile(Path()))[1], ChannelName() + ": direct");
    EXPECT_EQ(GetLogChannel(ChannelName()).GetLineCount(), 0u);
}

TEST_F(DebugLogTest, AnExistingFileGetsTheNextNumber)
{
    std::ofstream(Path()) << "old";
    DebugLog& log = DebugLog::GetInstance();
    EXPECT_TRUE(log.SyncDebugLog());
    EXPECT_EQ(log.GetActualPath(), Path("debug_001.dat"));
    EXPECT_EQ(ReadFile(Path()), "old");
}

TEST_F(DebugLogTest, DisableClosesAndSwitchesTheSettingOff)
{
    DebugLog& log = DebugLog::GetInstance();
    ASSERT_TRUE(log.SyncDebugLog());
    log.DisableDebugLog();
    EXPECT_FALSE(log.IsDebugLogOpen());
    EXPECT_FALSE(OutputSettings::GetInstance().enableDebugLogging);
    EXPECT_EQ(m_profile.profile().GetProfileInt("Settings", "EnableDebugLogging", 1), 0u);
    // A footer was written.
    EXPECT_EQ(CrLfLines(ReadFile(Path())).size(), 2u);
}

TEST_F(DebugLogTest, AFullDiskSwitchesTheDebugLogOffForThisRunOnlyAndTellsOnce)
{
    FullDisk disk;
    const std::string path = (disk / "debug.dat").string();
    OutputSettings& s = OutputSettings::GetInstance();
    s.debugLoggingFilename = path.c_str();
    DebugLog& log = DebugLog::GetInstance();
    ASSERT_TRUE(log.SyncDebugLog());
    log.WriteDebugLogEntry("C", "kept\n");
    disk.Fill();
    log.WriteDebugLogEntry("C", std::string(8192, 'x') + "\n");
    log.WriteDebugLogEntry("C", "lost\n");
    EXPECT_EQ(m_host.status, std::vector<CString>{"Can't write to debug log file"});
    ASSERT_EQ(m_host.failed.size(), 1u);
    EXPECT_NE(m_host.failed[0].str().find(path), std::string::npos) << m_host.failed[0].str();
    EXPECT_TRUE(s.enableDebugLogging) << "the user's choice";
    EXPECT_FALSE(s.LogsDebugData());
    EXPECT_EQ(s.debugLoggingOffForRun.str(), "Can't write to debug log file " + path + " (is the disk full?)");
    EXPECT_FALSE(log.IsDebugLogOpen());
    s.SaveToRegistry();
    EXPECT_EQ(m_profile.profile().GetProfileInt("Settings", "EnableDebugLogging", 1), 1u)
        << "not stored off, saved or not: the next start writes the debug log again";
    disk.Free();
    EXPECT_NE(ReadFile(path).find("kept"), std::string::npos);
}

// Entries that come while the disk fills up or the file reaches the
// process's file-size limit: the file ends with the last whole entry (the
// one that did not fit is taken back), and the user is told once.
TEST_F(DebugLogTest, AFullDiskOrTheFileSizeLimitLeavesWholeEntriesAndIsToldOnce)
{
    for (const bool sizeLimit : {false, true})
    {
        SCOPED_TRACE(sizeLimit ? "file-size limit" : "full disk");
        FullDisk disk;
        if (!sizeLimit && !disk.mounted())
            continue; // without mount rights the full disk is a size limit too
        const std::string path = (disk / (sizeLimit ? "limited.dat" : "full.dat")).string();
        OutputSettings& s = OutputSettings::GetInstance();
        s.enableDebugLogging = true;
        s.debugLoggingFilename = path.c_str();
        s.debugLoggingOffForRun.Empty(); // a new file, chosen by the user
        m_host.status.clear();
        m_host.failed.clear();
        DebugLog& log = DebugLog::GetInstance();
        ASSERT_TRUE(log.SyncDebugLog());
        std::string expected = ReadFile(path);
        ASSERT_EQ(CrLfLines(expected).size(), 1u) << "the header, whole at once";

        struct rlimit previous
        {
        };
        if (sizeLimit)
        {
            // A write past the limit would raise SIGXFSZ and end the process.
            std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
            struct rlimit limit = previous;
            // Room for two entries and part of the third.
            limit.rlim_cur = expected.size() + 2 * 103 + 40;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        else
        {
            disk.Fill();
        }
        // Entries of 103 bytes with their CR LF: one of them is bound to
        // straddle the last byte there is room for.
        int entries = 0;
        for (; entries < 100000 && m_host.status.empty(); ++entries)
        {
            char text[16];
            std::snprintf(text, sizeof text, "%08d", entries);
            const std::string line = std::string(text) + std::string(70, '.') + "\n";
            log.WriteDebugLogEntry("C", line);
            if (m_host.status.empty())
                expected += "                   C: " + line.substr(0, line.size() - 1) + "\r\n";
        }
        if (sizeLimit)
        {
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
        }
        EXPECT_GT(entries, 1);
        EXPECT_EQ(m_host.status, std::vector<CString>{"Can't write to debug log file"});
        ASSERT_EQ(m_host.failed.size(), 1u);
        EXPECT_NE(m_host.failed[0].str().find(path), std::string::npos) << m_host.failed[0].str();
        EXPECT_FALSE(log.IsDebugLogOpen());
        EXPECT_EQ(ReadFile(path), expected) << "every entry before the refused one, whole; nothing of it";

        // Nothing more is tried, nor told; not even at the end.
        log.WriteDebugLogEntry("C", "later\n");
        log.CloseDebugLog();
        EXPECT_EQ(m_host.status.size(), 1u);
        EXPECT_EQ(m_host.failed.size(), 1u);
        EXPECT_EQ(ReadFile(path), expected);
        disk.Free();
        log.DisableDebugLog(); // switched on again, a new failure is told again
    }
}

// A debug log that cannot be opened (its folder is missing, its name is a
// folder) is told once with the reason, and is off for this run only: the
// stored choice stays on, so the next start tries again.
TEST_F(DebugLogTest, AnOpenFailureIsToldOnceAndOffForThisRunOnly)
{
    m_profile.profile().WriteProfileInt("Settings", "EnableDebugLogging", 1);
    const struct
    {
        std::string name;
        const char* why;
    } cases[] = {
        {Path("missing/debug.dat"), "No such file or directory"},
        {m_dir.path().string(), "Is a directory"},
    };
    OutputSettings& s = OutputSettings::GetInstance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        s.enableDebugLogging = true;
        s.debugLoggingFilename = c.name.c_str();
        s.debugLoggingOffForRun.Empty(); // a new file, chosen by the user
        m_host.status.clear();
        m_host.failed.clear();
        EXPECT_FALSE(DebugLog::GetInstance().SyncDebugLog());
        EXPECT_FALSE(DebugLog::GetInstance().SyncDebugLog());
        DebugLog::GetInstance().WriteDebugLogEntry("C", "lost\n");
        EXPECT_EQ(m_host.status, std::vector<CString>{"Can't open debug log file"});
        EXPECT_EQ(m_host.failed,
                  std::vector<CString>{CString::Formatted(
                      "Can't open debug log file %s: %s. The debug log is off until the program "
                      "starts again.",
                      c.name.c_str(), c.why)});
        EXPECT_TRUE(s.enableDebugLogging) << "the user's choice";
        EXPECT_EQ(s.debugLoggingOffForRun.str(), "Can't open debug log file " + c.name + ": " + c.why);
        s.SaveToRegistry();
        EXPECT_EQ(m_profile.profile().GetProfileInt("Settings", "EnableDebugLogging", 0), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

TEST_F(DebugLogTest, NothingIsWrittenWhileDisabled)
{
    OutputSettings::GetInstance().enableDebugLogging = false;
    {
        tostream out(ChannelName().c_str());
        out << "not logged\n";
    }
    EXPECT_FALSE(std::filesystem::exists(Path()));
}
} // namespace
} // namespace zyn::test

namespace zyn::test
{
namespace
{
// Another module's clean-up installs the exit hook before the log is first
// asked for, so the log is destroyed before the hook runs its clean-up.
TEST(DebugLogExitTest, ALogMadeAfterTheExitHookEndsTheProcessCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The first clean-up installs the hook; it runs last and takes
            // the folder away, as nothing else ends this process tidily.
            const std::filesystem::path dir =
                std::filesystem::temp_directory_path() / ("zyn-debuglog-exit-" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir);
            RegisterExitCleanup(
                [dir]
                {
                    std::error_code ignored;
                    std::filesystem::remove_all(dir, ignored);
                });
            OutputSettings& s = OutputSettings::GetInstance();
            s.enableDebugLogging = true;
            const std::string path = (dir / "debug.dat").string();
            s.debugLoggingFilename = path.c_str();
            DebugLog::GetInstance().SyncDebugLog();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
} // namespace
} // namespace zyn::test
