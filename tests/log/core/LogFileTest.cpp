#include "log/core/LogFile.h"
#include "log/core/LogFileNames.h"

#include "log/LogTestSupport.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <chrono>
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
        s.logToFileOffForRun.Empty(); // as a new run
        File().OnLine("C", "x\n");
        EXPECT_EQ(m_host.status, std::vector<CString>{"Can't open log file"});
        const CString told = CString::Formatted("Can't open log file %s: %s. Logging to the file is off until it "
                                                "is switched on again (Ctrl+L) or the program starts again.",
                                                c.name.c_str(), c.why.c_str());
        EXPECT_EQ(m_host.failed, std::vector<CString>{told});
        EXPECT_FALSE(File().IsOpen());
        EXPECT_FALSE(LogFile::IsLoggingEnabled());
        EXPECT_TRUE(StoredLogToFile()) << "the next start logs again";
        EXPECT_EQ(LogFile::Failures(), 1u);
        EXPECT_TRUE(LogFile::IsOffAfterFailure());
        EXPECT_EQ(LogFile::FailedPath(), c.name);
        // It stays off: the next line tries nothing.
        File().OnLine("C", "y\n");
        EXPECT_EQ(m_host.status.size(), 1u);
        // Switched on again by the user, the next line tries the file again;
        // failing again, it is told again as the first time.
        EXPECT_FALSE(File().ToggleLogging());
        EXPECT_FALSE(LogFile::IsOffAfterFailure());
        File().OnLine("C", "z\n");
        EXPECT_EQ(m_host.failed, (std::vector<CString>{told, told}));
        EXPECT_EQ(m_host.status, (std::vector<CString>{"Can't open log file", "Can't open log file"}));
        EXPECT_TRUE(LogFile::IsOffAfterFailure());
        EXPECT_EQ(LogFile::Failures(), 2u);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(m_dir / "fifo.txt"));
}

// The person mends what failed (makes the folder) and switches logging on
// again: once the file opens, the status line no longer says it cannot.
TEST_F(LogFileTest, WhatAFailedOpenToldGoesOnceTheFileOpens)
{
    const std::filesystem::path folder = m_dir / "later";
    OutputSettings::GetInstance().logFileName = (folder / "log.txt").string().c_str();
    File().OnLine("C", "x\n");
    EXPECT_EQ(m_host.status, std::vector<CString>{"Can't open log file"});

    std::filesystem::create_directory(folder);
    EXPECT_FALSE(File().ToggleLogging());
    File().OnLine("C", "y\n");
    EXPECT_TRUE(File().IsOpen());
    EXPECT_EQ(m_host.status, (std::vector<CString>{"Can't open log file", ""}));
    File().OnLine("C", "z\n");
    EXPECT_EQ(m_host.status.size(), 2u) << "an open that never failed takes nothing back";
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

    // Switched on again in the same run, a new failure is found and told
    // as the first was: the user asked for the file to be tried again.
    EXPECT_FALSE(File().ToggleLogging());
    EXPECT_TRUE(LogFile::IsLoggingEnabled());
    disk.Fill();
    File().OnLine("C", std::string(8192, 'y') + "\n");
    // The file opened again (the text taken back), then failed again.
    EXPECT_EQ(m_host.status, (std::vector<CString>{"Can't write to log file", "", "Can't write to log file"}));
    EXPECT_FALSE(LogFile::IsLoggingEnabled());
    EXPECT_FALSE(File().IsOpen());
    EXPECT_EQ(LogFile::Failures(), 2u);
    ASSERT_EQ(m_host.failed.size(), 2u);
    EXPECT_EQ(m_host.failed[1], m_host.failed[0]);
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

// View > Log File opens what FileToView names, or names it in its box. With
// numbered names the numbering would name a file nobody wrote (after Ctrl+L
// switched logging off, View offered log001.txt while this run wrote
// log000.txt): the file this run wrote last is the one, else the newest
// there, else the first number.
TEST_F(LogFileTest, TheFileToViewIsTheOneThisRunWroteOrWouldWrite)
{
    using Clock = std::filesystem::file_time_type::clock;
    const auto stamp = [&](const char* name, int minutesAgo)
    {
        std::ofstream(m_dir / name) << "an earlier run\n";
        std::filesystem::last_write_time(m_dir / name, Clock::now() - std::chrono::minutes(minutesAgo));
    };
    const auto in = [&](const char* name) { return (m_dir / name).string(); };
    enum class Then
    {
        Nothing,       // no line yet in this run
        Written,       // a line written, logging still on
        SwitchedOff,   // a line written, then Ctrl+L
        OpenFailed,    // a line, and the file could not be opened
    };
    struct Case
    {
        const char* what;
        bool numbered;
        std::vector<std::pair<const char*, int>> present; // name, minutes ago
        Then then;
        std::string name;
        std::string expected;
    } cases[] = {
        {"plain, written", false, {}, Then::Written, in("log.txt"), in("log.txt")},
        {"plain, switched off", false, {}, Then::SwitchedOff, in("log.txt"), in("log.txt")},
        {"plain, not there and off", false, {}, Then::Nothing, in("log.txt"), in("log.txt")},
        {"plain, failed this run", false, {}, Then::OpenFailed, in("missing/log.txt"), in("missing/log.txt")},
        {"numbered, written", true, {{"log000.txt", 5}}, Then::Written, in("log.txt"), in("log001.txt")},
        {"numbered, switched off", true, {}, Then::SwitchedOff, in("log.txt"), in("log000.txt")},
        // An earlier run's file changed later (a copy of the suite beside
        // this one) does not stand in for this run's own.
        {"numbered, switched off, an older one changed later",
         true,
         {{"log000.txt", -5}},
         Then::SwitchedOff,
         in("log.txt"),
         in("log001.txt")},
        {"numbered, nothing written: the newest there, not the highest number",
         true,
         {{"log000.txt", 1}, {"log003.txt", 60}},
         Then::Nothing,
         in("log.txt"),
         in("log000.txt")},
        {"numbered, none there", true, {}, Then::Nothing, in("log.txt"), in("log000.txt")},
        {"numbered, failed this run", true, {}, Then::OpenFailed, in("missing/log.txt"), in("missing/log000.txt")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogFile::DestroyInstance();
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            std::filesystem::remove(entry.path());
        for (const auto& [name, minutesAgo] : c.present)
            stamp(name, minutesAgo);
        OutputSettings& s = OutputSettings::GetInstance();
        s.logFileName = c.name.c_str();
        s.incrementLogFilename = c.numbered;
        s.logToFile = c.then != Then::Nothing;
        s.logToFileOffForRun.Empty();
        if (c.then != Then::Nothing)
            File().OnLine("C", "x\n");
        if (c.then == Then::SwitchedOff)
        {
            EXPECT_FALSE(File().ToggleLogging());
            EXPECT_FALSE(LogFile::IsLoggingEnabled());
        }
        EXPECT_EQ(LogFile::IsOffAfterFailure(), c.then == Then::OpenFailed);
        EXPECT_EQ(LogFile::FileToView(), c.expected);
    }

    // This run's file belongs to the name it wrote under: another name
    // chosen since has a file of its own to show.
    LogFile::DestroyInstance();
    OutputSettings& s = OutputSettings::GetInstance();
    s.logFileName = in("log.txt").c_str();
    s.incrementLogFilename = true;
    s.logToFile = true;
    File().OnLine("C", "x\n");
    File().ToggleLogging();
    const std::string written = LogFile::FileToView();
    s.logFileName = in("other.txt").c_str();
    EXPECT_EQ(LogFile::FileToView(), in("other000.txt")) << "not " << written;

    // Into the project's folder without a project there is no file to show.
    s.logToProjDir = true;
    EXPECT_EQ(LogFile::FileToView(), "");
    m_host.projectDir = (m_dir.path().string() + "/").c_str();
    EXPECT_EQ(LogFile::FileToView(), in("other000.txt"));
}

// A full disk stops the numbered file this run wrote: that one is shown,
// not the next number, which nobody wrote.
TEST_F(LogFileTest, ANumberedFileThatStoppedTakingLinesIsTheFileToView)
{
    FullDisk disk;
    OutputSettings& s = OutputSettings::GetInstance();
    s.logFileName = (disk / "run.log").string().c_str();
    s.incrementLogFilename = true;
    s.flushToFile = true;
    File().OnLine("C", "kept\n");
    disk.Fill();
    File().OnLine("C", std::string(64 * 1024, 'x') + "\n");
    ASSERT_TRUE(LogFile::IsOffAfterFailure());
    disk.Free();
    EXPECT_EQ(LogFile::FileToView(), (disk / "run000.log").string());
}

// Relative names are taken from the current folder: every text names the
// file whole, so the user can find it.
TEST_F(LogFileTest, AFileGivenWithoutItsFolderIsNamedWhole)
{
    const std::filesystem::path here = std::filesystem::current_path();
    EXPECT_EQ(WholePath(""), "");
    EXPECT_EQ(WholePath("/a/./b.txt"), "/a/b.txt");
    EXPECT_EQ(WholePath("logfile.txt"), (here / "logfile.txt").string());
    EXPECT_EQ(WholePath("./logs/./logfile.txt"), (here / "logs" / "logfile.txt").string());

    // A folder that is not there: nothing is made in the current folder.
    const std::string relative = "no-such-folder-of-the-log-test/logfile.txt";
    const std::string whole = (here / relative).string();
    OutputSettings& s = OutputSettings::GetInstance();
    s.logFileName = relative.c_str();
    for (const bool numbered : {false, true})
    {
        SCOPED_TRACE(numbered ? "numbered" : "plain");
        LogFile::DestroyInstance();
        m_host.failed.clear();
        s.incrementLogFilename = numbered;
        s.logToFileOffForRun.Empty();
        const std::string named =
            numbered ? (here / "no-such-folder-of-the-log-test/logfile000.txt").string() : whole;
        EXPECT_EQ(LogFile::FileToView(), named);
        File().OnLine("C", "x\n");
        ASSERT_EQ(m_host.failed.size(), 1u);
        EXPECT_EQ(m_host.failed[0].str().rfind("Can't open log file " + named + ": No such file or directory.", 0),
                  0u)
            << m_host.failed[0].str();
        EXPECT_EQ(LogFile::FailedPath(), named);
        EXPECT_EQ(LogFile::FileToView(), named);
    }
    EXPECT_FALSE(std::filesystem::exists(here / "no-such-folder-of-the-log-test"));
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
