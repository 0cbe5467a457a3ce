// The program itself started without a display: it must come up on the
// offscreen platform, answer every box as a batch run does and end on its
// own once start-up is through, not wait for a window nobody can see.
#include "app/shell/HeadlessRun.h"
#include "platform/settings/Profile.h"
#include "support/AsAnotherUser.h"
#include "support/EndedProgramLock.h"
#include "support/EventWait.h"
#include "support/FullDisk.h"
#include "support/Occurrences.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <tuple>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace
{
using zyn::test::Occurrences;
struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    std::string output; // standard output and error together
};

// Starts the program (`program`, a copy of it, say) without a display, its
// settings under `home` unless the `extra` variables ("NAME=value") say
// otherwise; `inChild` runs in the child before the program (a resource
// limit, say).
Outcome RunHeadless(const zyn::test::TempDir& home, const QStringList& arguments,
                    const QStringList& extra = {}, const std::function<void()>& inChild = {},
                    const std::filesystem::path& program = ZYNPLEN_PATH)
{
    QProcess process;
    if (inChild)
        process.setChildProcessModifier(inChild);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZYN_KEEP_WINDOWS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    for (const QString& variable : extra)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(home.path().string()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(program.string()), arguments);
    Outcome outcome;
    if (!process.waitForStarted(zyn::test::kOtherProgramWaitMs))
        return outcome;
    outcome.finished = process.waitForFinished(120000);
    if (!outcome.finished)
        process.kill();
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = process.readAll().toStdString();
    return outcome;
}

TEST(HeadlessRun, OnlyPlatformsNobodySeesAreHeadlessUnlessTheWindowsAreKept)
{
    const struct
    {
        const char* platform;
        const char* keep; // ZYN_KEEP_WINDOWS, null when unset
        bool headless;
    } cases[] = {
        {"offscreen", nullptr, true}, {"minimal", nullptr, true},  {"offscreen", "", true},
        {"offscreen", "0", true},     {"offscreen", "1", false},   {"minimal", "yes", false},
        {"xcb", nullptr, false},      {"wayland", nullptr, false}, {"vnc", nullptr, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.platform) + " keep=" + (c.keep ? c.keep : "(unset)"));
        EXPECT_EQ(zyn::headless::IsHeadless(QString::fromLatin1(c.platform), c.keep), c.headless);
    }
}

std::vector<std::string> g_headlessRunMessages;

void RecordHeadlessRunMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_headlessRunMessages.push_back(message.toStdString());
}

// The platforms' notes on what they cannot do for a window go; every other
// message reaches the handler that was there before.
TEST(HeadlessRun, PlatformCapabilityWarningsAreDroppedAndEverythingElsePassesOn)
{
    g_headlessRunMessages.clear();
    const QtMessageHandler original = qInstallMessageHandler(&RecordHeadlessRunMessage);
    zyn::headless::QuietPlatformWarnings();
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("This plugin does not support setting window opacity");
    qWarning("QWidget::setLayout: a real warning");
    qInfo("This plugin does not support anything, said as information");
    qInstallMessageHandler(original);
    EXPECT_EQ(g_headlessRunMessages,
              (std::vector<std::string>{"QWidget::setLayout: a real warning",
                                        "This plugin does not support anything, said as "
                                        "information"}));
}

TEST(HeadlessRun, ThePlainProgramClosesOnceStartUpIsThrough)
{
    zyn::test::TempDir home;
    // Without a display, and with one on a platform that shows nobody a window.
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("DISPLAY=:99"),
                                                                QStringLiteral("QT_QPA_PLATFORM=offscreen")}})
    {
        SCOPED_TRACE(extra.join(QLatin1Char(' ')).toStdString());
        const Outcome run = RunHeadless(home, {}, extra);
        ASSERT_TRUE(run.finished) << "still running after two minutes:\n" << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("started on the offscreen platform and closed again"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("This plugin does not support"), std::string::npos) << run.output;
    }
}

TEST(HeadlessRun, AMissingTesterScriptFailsTheRunAndSaysWhy)
{
    zyn::test::TempDir home;
    std::filesystem::create_directory(home / "folder.txt");
    for (const std::string& script : {(home / "missing.txt").string(), (home / "folder.txt").string()})
    {
        const Outcome run = RunHeadless(home, {QStringLiteral("-i2ctester:") + QString::fromStdString(script)});
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_NE(run.exitCode, 0) << script << run.output;
        EXPECT_NE(run.output.find("Could not read the I2C tester script " + script), std::string::npos) << run.output;
    }
}

// The settings file of a run whose home is `home`.
std::filesystem::path HeadlessSettingsFile(const zyn::test::TempDir& home)
{
    return home / "config" / zyn::kProfileOrganisation / (std::string(zyn::kProfileApplication) + ".ini");
}

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString RunBatchOption(const std::filesystem::path& batchFile)
{
    return QStringLiteral("-runbatch:") + QString::fromStdString(batchFile.string());
}

// For RunHeadless' `inChild`: no file the program writes may grow past
// `bytes` (ulimit -f); a write beyond it fails with EFBIG.
std::function<void()> FileSizeLimit(rlim_t bytes)
{
    return [bytes]
    {
        struct rlimit limit
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
}

TEST(HeadlessRun, ASettingsFileThatIsNoFileEndsTheStartWithItsErrorCode)
{
    zyn::test::TempDir home;
    std::ofstream(home / "quiet.bf") << "echo hello\n";
    const std::filesystem::path settings = HeadlessSettingsFile(home);
    std::filesystem::create_directories(settings.parent_path());
    struct Node
    {
        const char* what;
        std::function<void()> make;
        const char* why;
    } nodes[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }, "not a regular file (a FIFO)"},
        {"a folder", [&] { std::filesystem::create_directory(settings); }, "Is a directory"},
    };
    struct Start
    {
        const char* what;
        QStringList arguments;
        int exitCode;
    } starts[] = {
        {"plain start", {}, 1},
        {"batch run", {RunBatchOption(home / "quiet.bf")}, 2},
        {"download", {QStringLiteral("-flashloader:") + QString::fromStdString((home / "flash.img").string())}, 4},
    };
    for (const Node& node : nodes)
    {
        std::filesystem::remove_all(settings);
        node.make();
        for (const Start& start : starts)
        {
            SCOPED_TRACE(std::string(node.what) + ", " + start.what);
            const Outcome run = RunHeadless(home, start.arguments);
            // A FIFO opened to be read would hold the start for ever.
            ASSERT_TRUE(run.finished) << run.output;
            EXPECT_EQ(run.exitCode, start.exitCode) << run.output;
            EXPECT_EQ(Occurrences(run.output, "zynplen: The settings file " + settings.string() + " cannot be used: " +
                                                    node.why + ". Move it out of the way and start again.\n"),
                      1u)
                << run.output;
            // Nothing was written: no batch log, nothing beside the settings.
            EXPECT_FALSE(std::filesystem::exists(home / "quiet.log"));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings.parent_path()),
                                    std::filesystem::directory_iterator()),
                      1);
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(settings));
}

// Without a window nobody would read that a flag is ignored, and a mistyped
// "--runbatch:x.bf" ran nothing and ended 0. Such a start ends at once with
// a code of its own and the flag named, before anything is run or touched.
TEST(HeadlessRun, AFlagNobodyKnowsEndsTheStartBeforeAnythingRuns)
{
    zyn::test::TempDir home;
    std::ofstream(home / "quiet.bf") << "echo hello\n";
    for (const char* flag : {"--flashloader:fw.img,skip", "-flashloaderfw.img", "--runbatch:x.bf",
                             "-runbatch=x.bf", "-rnubatch:x.bf", "-nosuchoption"})
    {
        SCOPED_TRACE(flag);
        const Outcome run = RunHeadless(home, {RunBatchOption(home / "quiet.bf"), QString::fromLatin1(flag)});
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.exitCode, 64) << run.output;
        EXPECT_EQ(
            Occurrences(run.output, "zynplen: " + std::string(flag) + " is no option the suite knows.\n"), 1u)
            << run.output;
        EXPECT_NE(run.output.find("zynplen: Nothing was run."), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("no window can be shown"), std::string::npos) << "the suite never started";
        EXPECT_FALSE(std::filesystem::exists(home / "quiet.log")) << "the batch file ran";
        EXPECT_FALSE(std::filesystem::exists(HeadlessSettingsFile(home))) << "the settings were touched";
    }
}

// Every option the suite, its tools and the class library know still
// starts it as before: all at once, with the batch file among them, which
// runs to its end; a download in any letter case is taken as one.
TEST(HeadlessRun, TheKnownOptionsStillStartTheSuite)
{
    zyn::test::TempDir home;
    std::ofstream(home / "quiet.bf") << "echo hello\n";
    std::ofstream(home / "tester.i2c") << "; answers nothing: the batch file only echoes\n";
    const std::string folder = home.path().string();
    QStringList known;
    for (const std::string& option : std::vector<std::string>{"-nosplash",
                                                              "/NoSplash",
                                                              "-speed:fastest",
                                                              "-buildall",
                                                              "-noclose",
                                                              "-close",
                                                              "-lib:" + folder,
                                                              "-export:" + folder + "/out.bin",
                                                              "-helpindex:" + folder + "/none.hix",
                                                              "-helpassist",
                                                              "-dumptestdata",
                                                              "-openguis",
                                                              "-ilog",
                                                              "-lindo",
                                                              "-config:" + folder + "/c.xml",
                                                              "-importTo:" + folder + "/imp",
                                                              "-buildfb",
                                                              "-play:" + folder + "/none.bf",
                                                              "-Embedding",
                                                              "-Automation",
                                                              "-p",
                                                              "-pt",
                                                              "-dde",
                                                              "-Register",
                                                              "-Unregister",
                                                              "-I2CTester:" + folder + "/tester.i2c",
                                                              "-RunBatch:" + folder + "/quiet.bf"})
        known << QString::fromStdString(option);
    const Outcome run = RunHeadless(home, known);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("is no option the suite knows"), std::string::npos) << run.output;
    EXPECT_NE(FileBytes(home / "quiet.log").find("hello"), std::string::npos) << run.output;

    const std::string missing = folder + "/missing.img";
    const Outcome download = RunHeadless(home, {QString::fromStdString("-FlashLoader:" + missing + ",SKIP")});
    ASSERT_TRUE(download.finished) << download.output;
    EXPECT_EQ(download.exitCode, 4) << download.output;
    EXPECT_NE(download.output.find("Error: Could not open file: " + missing), std::string::npos)
        << download.output;
}

// A file name that is no UTF-8 (a Latin-1 "j\xfcrgen.bf") names its file
// only as its bytes: decoded, it named another file, and the run ended 2 with
// "No such file or directory". It runs by its bytes, and a text names it
// readably. The shell hands over the bytes: a QString argument cannot hold them.
TEST(HeadlessRun, AFileNameThatIsNoUtf8IsRunByItsBytesAndNamedReadably)
{
    zyn::test::TempDir home;
    const std::string name = "j\xfcrgen";
    std::ofstream(home / (name + ".bf")) << "echo hello from the Latin-1 name\n";
    const QString program = QString::fromStdString(std::filesystem::path(ZYNPLEN_PATH).string());

    const Outcome run = RunHeadless(home, {QStringLiteral("-c"),
                                           QStringLiteral("exec \"$0\" \"-runbatch:$(printf 'j\\374rgen.bf')\""),
                                           program},
                                    {}, {}, "/bin/sh");
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("Could not open batch file"), std::string::npos) << run.output;
    EXPECT_NE(FileBytes(home / (name + ".log")).find("hello from the Latin-1 name"), std::string::npos)
        << "the run log beside the batch file, under its bytes\n"
        << run.output;

    // Named bare, it is there (not "missing") and named readably; an empty
    // argument is named as what it is.
    const Outcome bare =
        RunHeadless(home, {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf 'j\\374rgen.bf')\" \"\""), program},
                    {}, {}, "/bin/sh");
    ASSERT_TRUE(bare.finished) << bare.output;
    EXPECT_EQ(bare.exitCode, 64) << bare.output;
    EXPECT_EQ(Occurrences(bare.output, "zynplen: j\\xfcrgen.bf is not opened: files named on the command line are "
                                       "opened only with a window.\n"),
              1u)
        << bare.output;
    EXPECT_EQ(Occurrences(bare.output, "zynplen: An empty argument on the command line names no file. Files are "
                                       "opened only with a window.\n"),
              1u)
        << bare.output;
    EXPECT_EQ(bare.output.find("missing"), std::string::npos) << bare.output;
}

// The demo's settings with 200 keys of the user's: some 7 KB.
void WriteUsersSettings(const std::filesystem::path& file)
{
    zyn::Profile settings(file);
    settings.WriteProfileInt("Settings", "I2CInterface", 4);
    settings.WriteProfileInt("Settings", "I2CPort", 1);
    settings.WriteProfileString("Serial Ports", "COM1", "/dev/ttyUSB0");
    settings.WriteProfileString("ProjectorControl", "LastFile2", "|/home/user/panels/lamp.projector|true|");
    std::vector<std::pair<CString, CString>> keys;
    for (int i = 0; i < 200; ++i)
        keys.emplace_back(CString::Formatted("Field%03d", i), CString::Formatted("the user's value number %d", i));
    settings.WriteProfileStrings("UserPanel", keys);
}

void ExpectUsersSettings(const std::filesystem::path& file)
{
    const zyn::Profile settings(file);
    EXPECT_EQ(settings.GetProfileString("Serial Ports", "COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(settings.GetProfileInt("Settings", "I2CInterface", 0), 4u);
    int kept = 0;
    for (int i = 0; i < 200; ++i)
        kept += settings.GetProfileString("UserPanel", CString::Formatted("Field%03d", i)) ==
                CString::Formatted("the user's value number %d", i);
    EXPECT_EQ(kept, 200);
}

// One failure, one notice: the store says once that `settings` could not be
// written, with the system's `reason`; the tools whose saves it refuses as
// well (the two loaders' remembered choices) add nothing of their own.
void ExpectToldOnce(const std::string& output, const std::filesystem::path& settings,
                    const std::string& reason)
{
    EXPECT_EQ(Occurrences(output, "Could not write the settings file " + settings.string() + ": " + reason +
                                      ". It keeps what it held before"),
              1u)
        << output;
    EXPECT_EQ(Occurrences(output, "settings file"), 1u) << output;
    EXPECT_EQ(Occurrences(output, "Can't write the value"), 0u) << output;
}

TEST(HeadlessRun, SettingsThatCannotBeWrittenWholeKeepEveryKeyAndSayWhy)
{
    zyn::test::TempDir home;
    std::ofstream(home / "quiet.bf") << "echo hello\n";
    // ulimit -f 4 for the program alone: no file of its may grow past 4 KB.
    const auto limitFileSize = FileSizeLimit(4096);
    {
        SCOPED_TRACE("ulimit -f 4");
        const std::filesystem::path settings = HeadlessSettingsFile(home);
        WriteUsersSettings(settings);
        const std::string before = FileBytes(settings);
        ASSERT_GT(before.size(), 7000u);
        const Outcome run = RunHeadless(home, {RunBatchOption(home / "quiet.bf")}, {}, limitFileSize);
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        ExpectToldOnce(run.output, settings, "File too large");
        EXPECT_EQ(FileBytes(settings), before);
        ExpectUsersSettings(settings);
    }

    // A disk of its own with 4 KB free.
    zyn::test::FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "the full disk was left out, the file-size limit stood in for it: "
                     << disk.whyNotMounted();
    const std::filesystem::path settings =
        disk / zyn::kProfileOrganisation / (std::string(zyn::kProfileApplication) + ".ini");
    WriteUsersSettings(settings);
    const std::string before = FileBytes(settings);
    {
        // Everything but one page taken.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
        {
        }
    }
    std::filesystem::resize_file(disk / "filler", std::filesystem::file_size(disk / "filler") / 4096 * 4096 - 4096);
    const Outcome run = RunHeadless(home, {RunBatchOption(home / "quiet.bf")},
                                    {QStringLiteral("XDG_CONFIG_HOME=") + QString::fromStdString(disk.path().string())});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectToldOnce(run.output, settings, "No space left on device");
    EXPECT_EQ(FileBytes(settings), before);
    ExpectUsersSettings(settings);
}

// The Vesk Loader keeps its remembered choices as the main window closes,
// when nothing queued to the event loop runs any more. A settings file that
// refuses that save loses them: said once on standard error all the same.
TEST(HeadlessRun, ASettingsSaveRefusedOnTheWayOutIsToldOnce)
{
    zyn::test::TempDir home;
    const std::filesystem::path settings = HeadlessSettingsFile(home);
    // What a plain start leaves in fresh settings, without the Vesk Loader's
    // choices, padded so that they no longer fit under the limit while the
    // rest of the start writes nothing new.
    const Outcome first = RunHeadless(home, {});
    ASSERT_TRUE(first.finished) << first.output;
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::uintmax_t whole = std::filesystem::file_size(settings);
    constexpr std::uintmax_t kLimit = 4096;
    ASSERT_LT(whole, kLimit / 2);
    zyn::Profile file(settings);
    ASSERT_TRUE(file.HasKey("VeskLoader", "Defaults"));
    file.DeleteSection("VeskLoader");
    const std::uintmax_t choices = whole - std::filesystem::file_size(settings); // their bytes
    ASSERT_GT(choices, 16u);
    file.WriteProfileString("UserPanel", "Note", "");
    const std::uintmax_t padding = kLimit - choices / 2 - std::filesystem::file_size(settings);
    file.WriteProfileString("UserPanel", "Note", CString(std::string(padding, 'n')));
    ASSERT_EQ(std::filesystem::file_size(settings), kLimit - choices / 2);
    const std::string before = FileBytes(settings);

    const Outcome run = RunHeadless(home, {}, {}, FileSizeLimit(kLimit));
    ASSERT_TRUE(run.finished) << run.output;
    // As a save refused at start: told, and the start counts as done.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectToldOnce(run.output, settings, "File too large");
    EXPECT_EQ(FileBytes(settings), before) << "the refused save was the only change";
}

TEST(HeadlessRun, ASettingsLockThatIsNoFileIsToldOnceAndNeverWaitedOn)
{
    zyn::test::TempDir home;
    std::ofstream(home / "quiet.bf") << "echo hello\n";
    const std::filesystem::path settings = HeadlessSettingsFile(home);
    const std::filesystem::path lock = settings.string() + ".lock";
    struct Node
    {
        const char* what;
        std::function<void()> make;
        const char* why;
    } nodes[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "not a regular file (a FIFO)"},
        {"a folder", [&] { std::filesystem::create_directory(lock); }, "not a regular file (a folder)"},
    };
    for (const Node& node : nodes)
    {
        SCOPED_TRACE(node.what);
        std::filesystem::remove_all(settings.parent_path());
        WriteUsersSettings(settings);
        node.make();
        const Outcome run = RunHeadless(home, {RunBatchOption(home / "quiet.bf")});
        // A FIFO read as a lock would hold the start for ever.
        ASSERT_TRUE(run.finished) << run.output;
        // A save that waits for a lock's holder says so on the error output
        // once it has waited a moment, on a fast machine as on a loaded one.
        EXPECT_EQ(Occurrences(run.output, "Settings are not saved yet"), 0u) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Occurrences(run.output, "The settings lock " + lock.string() +
                                              " cannot be used: " + node.why +
                                              ". Settings are saved without it; move it out of the way.\n"),
                  1u)
            << run.output;
        EXPECT_EQ(Occurrences(run.output, "Could not write the settings file"), 0u) << run.output;
        ExpectUsersSettings(settings);
        struct stat st
        {
        };
        ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "left as it was";
    }
}

// Gives `path` and everything in it to `uid`.
void GiveTo(const std::filesystem::path& path, uid_t uid)
{
    ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
    {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
    }
}

TEST(HeadlessRun, ASettingsFileItsUserMayNotWriteKeepsItsBytesAndOwnerAndIsTold)
{
    // Root may write any file: as root the program runs as nobody, from a
    // copy that user may reach. Any other user runs it as themselves.
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? zyn::test::kNobody : ::geteuid();
    std::optional<zyn::test::ProgramForUser> copy;
    if (root)
        copy.emplace(ZYNPLEN_PATH, user);
    const std::function<void()> asUser = [user]
    {
        if (::geteuid() != user && !zyn::test::BecomeUser(user))
            std::_Exit(126);
    };
    QStringList environment;
    for (const std::string& variable : copy ? copy->environment() : std::vector<std::string>{})
        environment << QString::fromStdString(variable);
    const struct
    {
        const char* what;
        bool rootsFile;
        mode_t mode;
        const char* why;
    } cases[] = {
        {"made read-only by its owner", false, 0444, "it is read-only"},
        {"root's in the user's folder", true, 0644, "it belongs to root"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.rootsFile && !root)
            continue; // only root can give a file to root
        const uid_t owner = c.rootsFile ? 0 : user;
        zyn::test::TempDir home;
        std::ofstream(home / "quiet.bf") << "echo hello\n";
        const std::filesystem::path settings = HeadlessSettingsFile(home);
        WriteUsersSettings(settings);
        if (root)
        {
            GiveTo(home.path(), user);
            ASSERT_EQ(::chown(settings.c_str(), owner, owner), 0);
        }
        ASSERT_EQ(::chmod(settings.c_str(), c.mode), 0);
        const std::string before = FileBytes(settings);
        const Outcome run = RunHeadless(home, {RunBatchOption(home / "quiet.bf")}, environment, asUser,
                                        copy ? copy->program() : std::filesystem::path(ZYNPLEN_PATH));
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Occurrences(run.output, "Could not write the settings file " + settings.string() + ": " +
                                              c.why + ". It keeps what it held before"),
                  1u)
            << run.output;
        EXPECT_EQ(FileBytes(settings), before);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(settings.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    if (!root)
        GTEST_SKIP() << "root's file in the user's folder was left out: only root can make one";
}

// A killed start under sudo leaves root's lock in the user's folder: no
// program holds it, and the user may remove it, though not open it (and,
// under umask 077, not even read it). As root the program runs as nobody
// with such a lock; otherwise the lock is the user's own, made read-only or
// unreadable: either way one the user may not open for writing, in a folder
// the user may write. A lock waited for would be given up on after 40 s and
// told, and the start's saves lost: what the start told and saved shows it.
TEST(HeadlessRun, ASettingsLockLeftByAProgramThatEndedIsTakenOverAtOnceWhoeverOwnsIt)
{
    const bool root = ::geteuid() == 0;
    const struct
    {
        const char* what;
        bool readable;
    } cases[] = {
        {"a lock the user may read", true},
        {"a lock the user may not read", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir home;
        std::ofstream(home / "quiet.bf") << "echo hello\n";
        const std::filesystem::path settings = HeadlessSettingsFile(home);
        WriteUsersSettings(settings);
        const std::filesystem::path lock = settings.string() + ".lock";
        ASSERT_TRUE(zyn::test::LeaveLockOfAnEndedProgram(lock));
        if (root)
            GiveTo(home.path(), zyn::test::kNobody);
        ASSERT_TRUE(zyn::test::MakeUnwritableForTheLockUser(lock));
        if (!c.readable)
        {
            ASSERT_EQ(::chmod(lock.c_str(), root ? 0600 : 0), 0);
        }
        const auto asNobody = []
        {
            if (!zyn::test::BecomeUser(zyn::test::kNobody))
                std::_Exit(126);
        };
        // Nobody may not enter the clone's folder: a copy of the program it may reach.
        std::optional<zyn::test::ProgramForUser> copy;
        QStringList environment;
        if (root)
        {
            copy.emplace(ZYNPLEN_PATH, zyn::test::kNobody);
            for (const std::string& variable : copy->environment())
                environment << QString::fromStdString(variable);
        }
        const Outcome run = RunHeadless(home, {RunBatchOption(home / "quiet.bf")}, environment,
                                        root ? std::function<void()>(asNobody) : nullptr,
                                        copy ? copy->program() : std::filesystem::path(ZYNPLEN_PATH));
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Occurrences(run.output, "Could not write the settings file"), 0u) << run.output;
        EXPECT_EQ(Occurrences(run.output, "The settings lock"), 0u) << run.output;
        ExpectUsersSettings(settings);
        EXPECT_TRUE(zyn::Profile(settings).HasKey("VeskLoader", "Defaults")) << "the start's own saves landed";
        EXPECT_FALSE(std::filesystem::exists(lock));
    }
}

TEST(HeadlessRun, ARunWithoutAWindowLeavesTheSavedLayoutAlone)
{
    zyn::test::TempDir home;
    std::ofstream(home / "quiet.bf") << "echo hello\n";
    const std::filesystem::path file = HeadlessSettingsFile(home);
    {
        // The layout of the last run with a display.
        zyn::Profile settings(file);
        std::vector<std::uint8_t> placement(44, 0);
        const std::int32_t words[] = {44, 0, 1, -1, -1, -1, -1, 120, 80, 1320, 980};
        std::memcpy(placement.data(), words, sizeof words);
        settings.WriteProfileBinary("Settings", "MainWindow", placement.data(), placement.size());
        const std::vector<std::uint8_t> bars{0, 0, 0, 0xff, 0, 0, 0, 0, 0xfd, 1, 2, 3};
        settings.WriteProfileBinary("Settings", "BarState", bars.data(), bars.size());
        settings.WriteProfileString("Settings", "BarStateBars", "output,project,standard");
        settings.WriteProfileInt("Settings", "FirstTime", 0);
    }
    const auto layout = [&]
    {
        const zyn::Profile settings(file);
        std::vector<std::uint8_t> placement;
        std::vector<std::uint8_t> bars;
        settings.GetProfileBinary("Settings", "MainWindow", placement);
        settings.GetProfileBinary("Settings", "BarState", bars);
        return std::make_tuple(placement, bars, settings.GetProfileString("Settings", "BarStateBars").str());
    };
    const auto saved = layout();
    ASSERT_EQ(std::get<0>(saved).size(), 44u);
    for (const QStringList& arguments :
         {QStringList{}, QStringList{RunBatchOption(home / "quiet.bf")},
          QStringList{QStringLiteral("-flashloader:") + QString::fromStdString((home / "no.img").string())}})
    {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = RunHeadless(home, arguments);
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(layout(), saved);
    }
}

TEST(HeadlessRun, ALogFileThatCannotBeOpenedIsToldFailsTheBatchRunAndStaysChosen)
{
    zyn::test::TempDir home;
    std::ofstream(home / "quiet.bf") << "echo hello\n";
    std::filesystem::create_directory(home / "a folder");
    ASSERT_EQ(::mkfifo((home / "fifo.txt").c_str(), 0600), 0);
    struct Case
    {
        std::string setting;
        std::filesystem::path logFile; // as the text names it: whole
        const char* why;
    } cases[] = {
        {(home / "missing" / "logfile.txt").string(), home / "missing" / "logfile.txt", "No such file or directory"},
        // Taken from the folder the program started in (here `home`).
        {"missing/logfile.txt", home / "missing" / "logfile.txt", "No such file or directory"},
        {(home / "a folder").string(), home / "a folder", "Is a directory"},
        {"a folder", home / "a folder", "Is a directory"},
        {(home / "fifo.txt").string(), home / "fifo.txt", "not a regular file (a FIFO)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        {
            zyn::Profile settings(HeadlessSettingsFile(home));
            settings.WriteProfileInt("Settings", "LogToFile", 1);
            settings.WriteProfileString("Settings", "LogFile", c.setting.c_str());
        }
        const Outcome run = RunHeadless(home, {RunBatchOption(home / "quiet.bf")});
        // A FIFO opened to be written would hold the run for ever.
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.exitCode, 2) << "none of the run's lines reached the log file:\n" << run.output;
        EXPECT_EQ(Occurrences(run.output, "Can't open log file " + c.logFile.string() + ": " + c.why +
                                                ". Logging to the file is off until it is switched on again (Ctrl+L) "
                                                "or the program starts again."),
                  1u)
            << run.output;
        const zyn::Profile settings(HeadlessSettingsFile(home));
        EXPECT_EQ(settings.GetProfileInt("Settings", "LogToFile", 0), 1u) << "the user's choice stays";
    }
    EXPECT_TRUE(std::filesystem::is_fifo(home / "fifo.txt"));
}

// A debug log whose folder is missing, or whose name is a folder: told once
// on standard error, off for this run, and the user's choice stays stored.
TEST(HeadlessRun, ADebugLogThatCannotBeOpenedIsToldAndStaysChosen)
{
    zyn::test::TempDir home;
    std::ofstream(home / "quiet.bf") << "echo hello\n";
    std::filesystem::create_directory(home / "a folder");
    const struct
    {
        std::filesystem::path name;
        const char* why;
    } cases[] = {
        {home / "missing" / "debug.dat", "No such file or directory"},
        {home / "a folder", "Is a directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name.string());
        {
            zyn::Profile settings(HeadlessSettingsFile(home));
            settings.WriteProfileInt("Settings", "EnableDebugLogging", 1);
            settings.WriteProfileString("Settings", "DebugLoggingFilename", c.name.string().c_str());
        }
        const Outcome run = RunHeadless(home, {RunBatchOption(home / "quiet.bf")});
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Occurrences(run.output, "Can't open debug log file " + c.name.string() + ": " + c.why +
                                              ". The debug log is off until the program starts again."),
                  1u)
            << run.output;
        const zyn::Profile settings(HeadlessSettingsFile(home));
        EXPECT_EQ(settings.GetProfileInt("Settings", "EnableDebugLogging", 0), 1u)
            << "the user's choice stays";
    }
    EXPECT_FALSE(std::filesystem::exists(home / "missing"));
}

TEST(HeadlessRun, ABatchLogPastTheFileSizeLimitEndsTheRunWithItsReasonNotASignal)
{
    zyn::test::TempDir home;
    // A batch file that runs until something stops it; its log grows on.
    std::ofstream(home / "endless.bf") << "echo " << std::string(100, 'x') << "\ngoto begin\n";
    const auto limitFileSize = FileSizeLimit(64 * 1024); // ulimit -f 64, for the program alone
    const Outcome run = RunHeadless(
        home, {QStringLiteral("-runbatch:") + QString::fromStdString((home / "endless.bf").string())}, {},
        limitFileSize);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 2) << "the batch run's error, not SIGXFSZ (-1 here):\n" << run.output;
    EXPECT_EQ(Occurrences(run.output, "Could not write batch log file " + (home / "endless.log").string()), 1u)
        << run.output;
}

TEST(HeadlessRun, ALogFileOnAFullDiskIsToldOnStandardErrorAndFailsTheBatchRun)
{
    zyn::test::TempDir home;
    // A small disk of its own fills up half way through the run. (A
    // file-size limit would stop the batch file's own run log as well.)
    zyn::test::FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "needs a disk of its own that fills up: " << disk.whyNotMounted();
    const std::string logPath = (disk / "logfile.txt").string();
    {
        zyn::Profile settings(HeadlessSettingsFile(home));
        settings.WriteProfileInt("Settings", "LogToFile", 1);
        settings.WriteProfileString("Settings", "LogFile", logPath.c_str());
    }
    {
        std::ofstream batch(home / "many.bf");
        for (int i = 0; i < 3000; ++i)
            batch << "echo line " << i << " " << std::string(100, 'y') << "\n";
    }
    const Outcome run =
        RunHeadless(home, {QStringLiteral("-runbatch:") + QString::fromStdString((home / "many.bf").string())});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 2) << "the run's record is incomplete:\n" << run.output;
    EXPECT_EQ(Occurrences(run.output, "Can't write to log file " + logPath + " (is the disk full?)"), 1u)
        << run.output;
    const std::string logged = FileBytes(logPath);
    ASSERT_FALSE(logged.empty());
    const std::string last = logged.substr(logged.rfind('\n', logged.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with("   Projector Control:  line ") &&
                last.ends_with(std::string(100, 'y') + "\n"))
        << "the file ends with a whole line: " << last;
}

TEST(HeadlessRun, ADamagedSettingsFileIsToldOnStandardError)
{
    zyn::test::TempDir home;
    const std::filesystem::path settings = HeadlessSettingsFile(home);
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << "[Settings]\nFirstTime=0\nthis line was cut off by a crash\n";
    const Outcome run = RunHeadless(home, {});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Occurrences(run.output, "The settings file " + settings.string() + " is damaged; it was kept as " +
                                          settings.string() + ".damaged"),
              1u)
        << run.output;
    EXPECT_TRUE(std::filesystem::exists(settings.string() + ".damaged"));
}

TEST(HeadlessRun, ADamagedSettingsFileThatCannotBeWrittenAgainIsCopiedOnceAndNotSaidToBe)
{
    zyn::test::TempDir home;
    const std::filesystem::path settings = HeadlessSettingsFile(home);
    std::filesystem::create_directories(settings.parent_path());
    const std::string latin1 =
        "[Settings]\nPath=/home/j\xfcrgen/fw.img\nNotes=" + std::string(900, 'n') + "\n";
    std::ofstream(settings, std::ios::binary) << latin1;
    // Room for the copy, not for the file written again: its every save
    // makes it longer (the Latin-1 byte alone becomes three). Each start
    // finds the copy the first one kept, and names it.
    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE(start);
        const Outcome run = RunHeadless(home, {}, {}, FileSizeLimit(latin1.size()));
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(FileBytes(settings), latin1);
        EXPECT_EQ(FileBytes(settings.string() + ".damaged"), latin1);
        EXPECT_FALSE(std::filesystem::exists(settings.string() + ".damaged.1")) << "a copy a save or a start";
        EXPECT_EQ(Occurrences(run.output, "written again"), 0u) << run.output;
        ExpectToldOnce(run.output, settings, "File too large");
        EXPECT_EQ(Occurrences(run.output, "It keeps what it held before (damaged; a copy of it is kept as " +
                                              settings.string() + ".damaged); "),
                  1u)
            << run.output;
    }
}
} // namespace
