// The program itself started without a display: it must come up on the
// offscreen platform, answer every box as a batch run does and end on its
// own once start-up is through, not wait for a window nobody can see.
#include "app/shell/HeadlessRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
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
// `extra` variables ("NAME=value").
Outcome RunHeadless(const zyn::test::TempDir& home, const QStringList& arguments,
                    const QStringList& extra = {})
{
    QProcess process;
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
} // namespace
