#include "log/core/LogFile.h"
#include "log/core/LogFileNames.h"

#include "log/LogTestSupport.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <fstream>
#include <sys/stat.h>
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

class LogFileTest : public LogTest
{
protected:
    LogFileTest()
    {
        OutputSettings& s = OutputSettings::GetInstance();
        s.logFileName = (m_dir / "log.txt").string().c_str();
        s.logToFile = true;
    }
    ~LogFileTest() override { LogFile::DestroyInstance(); }

    LogFile& File() { return LogFile::GetInstance(); }
    bool StoredLogToFile() { return m_profile.profile().GetProfileInt("Settings", "LogToFile", 1) != 0; }

    TempDir m_dir;
    FakeLogHost m_host;
};

TEST_F(LogFileTest, WritesEachLineBehindTheRightAlignedChannelName)
{
    File().OnLine("I2C Tester", "OK\n");
    File().OnLine("P", "100% done %s %n\n");
    File().OnLine("A channel name of 27 chars", "x\n");
    LogFile::DestroyInstance();
    EXPECT_EQ(ReadFile(m_dir / "log.txt"), "          I2C Tester: OK\n"
                                           "                   P: 100% done %s %n\n"
                                           "A channel name of 27 chars: x\n");
}

TEST_F(LogFileTest, FollowsEveryChannelOnceCreated)
{
    File();
    LogChannel& a = Channel("A");
    LogChannel& b = Channel("B");
    WriteChars(a, "one\n");
    WriteChars(b, "a<b\n"); // the raw line, not the stored mark-up
    LogFile::DestroyInstance();
    const std::string text = ReadFile(m_dir / "log.txt");
    EXPECT_NE(text.find(a.GetName() + ": one\n"), std::string::npos) << text;
    EXPECT_NE(text.find(b.GetName() + ": a<b\n"), std::string::npos) << text;
}

TEST_F(LogFileTest, NumberedNamesTakeTheFirstFreeNumber)
{
    struct Case
    {
        std::vector<std::string> present;
        std::string name;
        bool debug;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "logfile.txt", false, "logfile000.txt"},
        {{"logfile000.txt"}, "logfile.txt", false, "logfile001.txt"},
        {{"logfile000.txt", "logfile001.txt"}, "logfile.txt", false, "logfile002.txt"},
        {{}, "logfile", false, "logfile000"},
        {{}, "debug_logfile.dat", true, "debug_logfile.dat"},
        {{"debug_logfile.dat"}, "debug_logfile.dat", true, "debug_logfile_001.dat"},
        {{"debug_logfile.dat", "debug_logfile_001.dat"}, "debug_logfile.dat", true, "debug_logfile_002.dat"},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        for (const auto& name : c.present)
            std::ofstream(dir / name) << "x";
        const std::string name = (dir / c.name).string();
        const std::string got = c.debug ? NumberedDebugLogName(name) : NumberedLogFileName(name);
        EXPECT_EQ(got, (dir / c.expected).string()) << c.name << " with " << c.present.size() << " present";
    }
    // A dot in a folder name is not an extension.
    TempDir dir;
    std::filesystem::create_directory(dir / "v1.2");
    EXPECT_EQ(NumberedLogFileName((dir / "v1.2" / "log").string()), (dir / "v1.2" / "log000").string());
}

TEST_F(LogFileTest, NumberedLogFileOpensTheNextFreeName)
{
    OutputSettings::GetInstance().incrementLogFilename = true;
    std::ofstream(m_dir / "log000.txt") << "old\n";
    File().OnLine("C", "new\n");
    EXPECT_EQ(File().GetActualPath(), (m_dir / "log001.txt").string());
    LogFile::DestroyInstance();
    EXPECT_EQ(ReadFile(m_dir / "log000.txt"), "old\n");
    EXPECT_EQ(ReadFile(m_dir / "log001.txt"), "                   C: new\n");
}

TEST_F(LogFileTest, ALogFileThatCannotBeOpenedIsToldAndLoggingIsOffForThisRunOnly)
{
    ASSERT_EQ(::mkfifo((m_dir / "fifo.txt").c_str(), 0600), 0);
    struct Case
    {
        std::string name;
        std::string why;
    } cases[] = {
        {(m_dir / "missing" / "log.txt").string(), "No such file or directory"},
        {m_dir.path().string(), "Is a directory"},
        {(m_dir / "fifo.txt").string(), "not a regular file (a FIFO)"},
        {"/dev/full", "not a regular file (a character device)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogFile::DestroyInstance();
        m_host.status.clear();
        m_host.failed.clear();
        m_profile.profile().WriteProfileInt("Settings", "LogToFile", 1);
        OutputSettings& s = OutputSettings::GetInstance();
        s.logFileName = c.name.c_str();
        s.logToFile = true;
        File().OnLine("C", "x\n");
        EXPECT_EQ(m_host.status, std::vector<CString>{"Can't open log file"});
        EXPECT_EQ(m_host.failed, std::vector<CString>{CString::Formatted(
                                     "Can't open log file %s: %s. Logging to the file is off until the program "
                                     "starts again.",
                                     c.name.c_str(), c.why.c_str())});
        EXPECT_FALSE(File().IsOpen());
        EXPECT_FALSE(LogFile::IsLoggingEnabled());
        EXPECT_TRUE(StoredLogToFile()) << "the next start logs again";
        EXPECT_EQ(LogFile::Failures(), 1u);
        EXPECT_TRUE(LogFile::IsOffAfterFailure());
        EXPECT_EQ(LogFile::FailedPath(), c.name);
        // It stays off: the next line tries nothing.
        File().OnLine("C", "y\n");
        EXPECT_EQ(m_host.status.size(), 1u);
        // Switched on again by the user, the next line tries the file again.
        EXPECT_FALSE(File().ToggleLogging());
        EXPECT_FALSE(LogFile::IsOffAfterFailure());
    }
    EXPECT_TRUE(std::filesystem::is_fifo(m_dir / "fifo.txt"));
}

TEST_F(LogFileTest, AFullDiskSwitchesLoggingOffForThisRunOnlyAndTellsOnce)
{
    FullDisk disk;
    const std::string path = (disk / "log.txt").string();
    m_profile.profile().WriteProfileInt("Settings", "LogToFile", 1);
    OutputSettings& s = OutputSettings::GetInstance();
    s.logFileName = path.c_str();
    s.flushToFile = true;
    File().OnLine("C", "kept\n");
    const std::string before = ReadFile(path);
    ASSERT_FALSE(before.empty());
    disk.Fill();
    // Lines that fill the file's last page still fit; a longer one needs a
    // page the disk does not have.
    for (const std::string& line : {std::string(8192, 'x') + "\n", std::string("lost too\n")})
        File().OnLine("C", line);
    EXPECT_EQ(m_host.status, std::vector<CString>{"Can't write to log file"});
    ASSERT_EQ(m_host.failed.size(), 1u);
    EXPECT_NE(m_host.failed[0].str().find(path), std::string::npos) << m_host.failed[0].str();
    EXPECT_FALSE(LogFile::IsLoggingEnabled());
    EXPECT_TRUE(StoredLogToFile()) << "the next start logs again";
    disk.Free();
    EXPECT_EQ(ReadFile(path).substr(0, before.size()), before);

    // Switched on again in the same run, a new failure is found (the status
    // text, logging off again) but not told twice.
    EXPECT_FALSE(File().ToggleLogging());
    EXPECT_TRUE(LogFile::IsLoggingEnabled());
    disk.Fill();
    File().OnLine("C", std::string(8192, 'y') + "\n");
    EXPECT_EQ(m_host.status, (std::vector<CString>{"Can't write to log file", "Can't write to log file"}));
    EXPECT_FALSE(LogFile::IsLoggingEnabled());
    EXPECT_FALSE(File().IsOpen());
    EXPECT_EQ(LogFile::Failures(), 2u);
    EXPECT_EQ(m_host.failed.size(), 1u);
    EXPECT_TRUE(StoredLogToFile());
}

// Off for this run only: the choice stays as the user made it, so saving
// the output settings (Preferences > OK, any later save) stores it on, and
// the next start tries again. Only the user's own change of it is stored.
TEST_F(LogFileTest, OffForThisRunKeepsTheStoredChoiceWhenTheSettingsAreSaved)
{
    const std::string path = (m_dir / "missing" / "log.txt").string();
    OutputSettings& s = OutputSettings::GetInstance();
    s.logFileName = path.c_str();
    s.SaveToRegistry();
    File().OnLine("C", "x\n");
    EXPECT_FALSE(LogFile::IsLoggingEnabled());
    EXPECT_TRUE(s.logToFile) << "the user's choice";
    EXPECT_EQ(s.logToFileOffForRun.str(), "Can't open log file " + path + ": No such file or directory");
    s.SaveToRegistry();
    EXPECT_TRUE(StoredLogToFile());
    // Later lines still write nothing, saved or not.
    File().OnLine("C", "y\n");
    EXPECT_FALSE(File().IsOpen());
    EXPECT_EQ(LogFile::Failures(), 1u);

    // The toggle, which shows it off, switches it on: the file is tried
    // again at the next line, fails again, and the choice still stands.
    EXPECT_FALSE(File().ToggleLogging());
    EXPECT_TRUE(LogFile::IsLoggingEnabled());
    File().OnLine("C", "z\n");
    EXPECT_EQ(LogFile::Failures(), 2u);
    EXPECT_TRUE(LogFile::IsOffAfterFailure());
    s.SaveToRegistry();
    EXPECT_TRUE(StoredLogToFile());
}

TEST_F(LogFileTest, AFullDiskIsFoundAtTheFirstLineItRefusesWithOrWithoutFlushing)
{
    for (const bool flush : {false, true})
    {
        SCOPED_TRACE(flush ? "FlushToFile on" : "FlushToFile off");
        FullDisk disk;
        const std::string path = (disk / "log.txt").string();
        OutputSettings& s = OutputSettings::GetInstance();
        s.logFileName = path.c_str();
        s.flushToFile = flush;
        s.logToFile = true;
        s.logToFileOffForRun.Empty(); // as a new run
        m_host.status.clear();
        m_host.failed.clear();
        File().OnLine("C", "kept\n");
        disk.Fill();
        // Short lines: on a small disk the file's last page takes some of
        // them before one is refused, maybe after part of it landed.
        std::string expected = ReadFile(path);
        int lines = 0;
        for (; lines < 100000 && m_host.status.empty(); ++lines)
        {
            const std::string line = "line " + std::to_string(lines) + "\n";
            File().OnLine("C", line);
            if (m_host.status.empty())
                expected += "                   C: " + line;
        }
        EXPECT_EQ(m_host.status, std::vector<CString>{"Can't write to log file"});
        EXPECT_EQ(m_host.failed.size(), 1u);
        EXPECT_EQ(ReadFile(path), expected) << "every line before the refused one, whole; nothing of it";
        // Nothing more is tried, nor told.
        File().OnLine("C", "later\n");
        EXPECT_EQ(m_host.status.size(), 1u);
        LogFile::DestroyInstance();
        EXPECT_EQ(ReadFile(path), expected);
    }
}

TEST_F(LogFileTest, SettingsChangesArePickedUpAtTheNextLine)
{
    OutputSettings& s = OutputSettings::GetInstance();
    File().OnLine("C", "1\n");
    s.logFileName = (m_dir / "other.txt").string().c_str();
    File().OnLine("C", "2\n");
    s.logToFile = false;
    File().OnLine("C", "3\n");
    EXPECT_FALSE(File().IsOpen());
    s.logToFile = true;
    File().OnLine("C", "4\n");
    LogFile::DestroyInstance();
    EXPECT_EQ(ReadFile(m_dir / "log.txt"), "                   C: 1\n");
    EXPECT_EQ(ReadFile(m_dir / "other.txt"), "                   C: 2\n                   C: 4\n");
}

TEST_F(LogFileTest, ProjectFolderTakesTheFileNameOnly)
{
    TempDir project;
    OutputSettings::GetInstance().logToProjDir = true;
    // Without a project there is nowhere to write.
    File().OnLine("C", "lost\n");
    EXPECT_FALSE(File().IsOpen());
    m_host.projectDir = (project.path().string() + "/").c_str();
    File().OnLine("C", "kept\n");
    EXPECT_EQ(File().GetActualPath(), (project / "log.txt").string());
    LogFile::DestroyInstance();
    EXPECT_EQ(ReadFile(project / "log.txt"), "                   C: kept\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "log.txt"));
}

TEST_F(LogFileTest, ToggleLogging)
{
    OutputSettings& s = OutputSettings::GetInstance();
    EXPECT_FALSE(File().ToggleLogging());
    EXPECT_FALSE(LogFile::IsLoggingEnabled());
    EXPECT_FALSE(StoredLogToFile());
    EXPECT_FALSE(File().ToggleLogging());
    EXPECT_TRUE(LogFile::IsLoggingEnabled());
    EXPECT_TRUE(StoredLogToFile());

    // Without a name it stays off and asks for one.
    File().ToggleLogging();
    s.logFileName = "";
    EXPECT_TRUE(File().ToggleLogging());
    EXPECT_FALSE(LogFile::IsLoggingEnabled());
}

TEST_F(LogFileTest, EmptyDeletesTheFileAndStartsAgain)
{
    File().OnLine("C", "before\n");
    File().Empty();
    File().OnLine("C", "after\n");
    LogFile::DestroyInstance();
    EXPECT_EQ(ReadFile(m_dir / "log.txt"), "                   C: after\n");
}
} // namespace
} // namespace zyn::test
