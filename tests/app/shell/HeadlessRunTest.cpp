// The program itself started without a display: it must come up on the
// offscreen platform, answer every box as a batch run does and end on its
// own once start-up is through, not wait for a window nobody can see.
#include "app/shell/HeadlessRun.h"
#include "platform/Profile.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    std::string output; // standard output and error together
};

// Starts the program without a display, its settings under `home`, with the
// `extra` variables ("NAME=value"); `inChild` runs in the child before the
// program (a resource limit, say).
Outcome RunHeadless(const zyn::test::TempDir& home, const QStringList& arguments,
                    const QStringList& extra = {}, const std::function<void()>& inChild = {})
{
    QProcess process;
    if (inChild)
        process.setChildProcessModifier(inChild);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZYN_KEEP_WINDOWS"})
        environment.remove(QString::fromLatin1(name));
    for (const QString& variable : extra)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(home.path().string()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZYNPLEN_PATH), arguments);
    Outcome outcome;
    if (!process.waitForStarted(10000))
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

TEST(HeadlessRun, SettingsThatCannotBeWrittenAreToldAndNeverHoldTheProgram)
{
    zyn::test::TempDir home;
    // A folder in the settings file's place: no write can succeed.
    std::filesystem::create_directories(home / "config" / "Corvant" / "ZYN Quillane.ini");
    std::ofstream(home / "quiet.bf") << "echo hello\n";
    struct Case
    {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"plain start", {}},
        {"batch run", {QStringLiteral("-runbatch:") + QString::fromStdString((home / "quiet.bf").string())}},
    };
    for (const Case& c : cases)
    {
        const Outcome run = RunHeadless(home, c.arguments);
        ASSERT_TRUE(run.finished) << c.what << ": still running after two minutes:\n" << run.output;
        EXPECT_NE(run.output.find("Could not write the settings file"), std::string::npos) << c.what << run.output;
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

std::size_t OccurrencesIn(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(HeadlessRun, ABatchLogPastTheFileSizeLimitEndsTheRunWithItsReasonNotASignal)
{
    zyn::test::TempDir home;
    // A batch file that runs until something stops it; its log grows on.
    std::ofstream(home / "endless.bf") << "echo " << std::string(100, 'x') << "\ngoto begin\n";
    const auto limitFileSize = []
    {
        // ulimit -f 64, for the program alone.
        struct rlimit limit
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const Outcome run = RunHeadless(
        home, {QStringLiteral("-runbatch:") + QString::fromStdString((home / "endless.bf").string())}, {},
        limitFileSize);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 2) << "the batch run's error, not SIGXFSZ (-1 here):\n" << run.output;
    EXPECT_EQ(OccurrencesIn(run.output, "Could not write batch log file " + (home / "endless.log").string()), 1u)
        << run.output;
}

TEST(HeadlessRun, ALogFileOnAFullDiskIsToldOnStandardErrorAndFailsTheBatchRun)
{
    zyn::test::TempDir home;
    zyn::test::FullDisk disk;
    // A small disk of its own fills up half way through the run; without
    // the rights to mount one, a device that is always full.
    const std::string logPath = disk.mounted() ? (disk / "logfile.txt").string() : std::string("/dev/full");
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
    EXPECT_EQ(OccurrencesIn(run.output, "Can't write to log file " + logPath + " (is the disk full?)"), 1u)
        << run.output;
    if (disk.mounted())
    {
        std::ifstream in(logPath, std::ios::binary);
        const std::string logged{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(logged.empty());
        const std::string last = logged.substr(logged.rfind('\n', logged.size() - 2) + 1);
        EXPECT_TRUE(last.starts_with("   Projector Control:  line ") &&
                    last.ends_with(std::string(100, 'y') + "\n"))
            << "the file ends with a whole line: " << last;
    }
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
    EXPECT_EQ(OccurrencesIn(run.output, "The settings file " + settings.string() + " is damaged; it was kept as " +
                                          settings.string() + ".damaged"),
              1u)
        << run.output;
    EXPECT_TRUE(std::filesystem::exists(settings.string() + ".damaged"));
}
} // namespace
