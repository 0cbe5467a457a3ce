// The program itself, started as a user starts it from a shell without a
// display: a batch file or a command-line download that goes wrong ends with
// its failure code and says why on standard error; one that works ends 0.
// Runs that talk to a board talk to the zynsim program, with the demo's
// settings pointed at it.
#include "SimulatorProcess.h"

#include "platform/settings/SettingsHolders.h"
#include "projector/ProjectorShell.h"
#include "support/EventWait.h"
#include "support/Occurrences.h"
#include "support/OtherProgramsTerminal.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
using zyn::test::Occurrences;
namespace fs = std::filesystem;
using zyn::test::SimulatorProcess;
using zyn::test::SourceFile;

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One start of the program in `home` (its settings under home/config), with
// its standard output and error kept apart.
class ProgramRun
{
public:
    // Where its standard output and error go: to the test, or to a pipe whose
    // reader has gone (a `| tee log` whose tee ended at Ctrl+C).
    enum class Streams
    {
        Read,
        ToAGoneReader,
    };

    // `openAsDescriptor3`, when given, is open for writing as the program's
    // descriptor 3, as a wrapper that locks a file hands it on
    // (`zynplen … 3>>file`).
    ProgramRun(const fs::path& home, const QStringList& arguments, const QStringList& extraEnvironment,
               Streams streams = Streams::Read, const fs::path& openAsDescriptor3 = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZYN_KEEP_WINDOWS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
        for (const QString& variable : extraEnvironment)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(QString::fromStdString(home.string()));
        // The end signals' default actions, as a shell gives a command it
        // starts: a test program started in the background of a script hands
        // on SIGINT ignored, which the program rightly leaves ignored.
        m_process.setChildProcessModifier(
            [streams, descriptor3 = openAsDescriptor3.string()]
            {
                for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                    ::signal(signal, SIG_DFL);
                if (!descriptor3.empty())
                {
                    const int fd = ::open(descriptor3.c_str(), O_WRONLY | O_APPEND);
                    if (fd < 0 || (fd != 3 && (::dup2(fd, 3) != 3 || ::close(fd) != 0)))
                        ::_exit(127);
                }
                if (streams != Streams::ToAGoneReader)
                    return;
                int ends[2];
                if (::pipe(ends) != 0)
                    ::_exit(127);
                ::close(ends[0]);
                ::dup2(ends[1], STDOUT_FILENO);
                ::dup2(ends[1], STDERR_FILENO);
                ::close(ends[1]);
            });
        m_process.start(QStringLiteral(ZYNPLEN_PATH), arguments);
        m_started = m_process.waitForStarted(zyn::test::kOtherProgramWaitMs);
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(zyn::test::kOtherProgramWaitMs);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Started() const { return m_started; }
    // Whether it ended within `limit`.
    bool EndedWithin(std::chrono::milliseconds limit)
    {
        return m_started && (m_process.state() == QProcess::NotRunning ||
                             m_process.waitForFinished(static_cast<int>(limit.count())));
    }
    // Waits for the end (a safety net: a run that never ends fails).
    bool Finish()
    {
        const bool finished = EndedWithin(std::chrono::minutes(3));
        m_output += m_process.readAllStandardOutput().toStdString();
        m_errors += m_process.readAllStandardError().toStdString();
        return finished;
    }
    int ExitCode() const
    {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // The signal it ended by, or 0 when it ended by itself.
    int EndSignal() const
    {
        return m_process.exitStatus() == QProcess::CrashExit ? m_process.exitCode() : 0;
    }
    bool Signal(int signal) const
    {
        const qint64 pid = m_process.processId();
        return pid > 0 && ::kill(static_cast<pid_t>(pid), signal) == 0;
    }
    // Reads standard output until it holds `text`; false when it never did
    // within `limitMs` (a safety net) or the program ended first.
    bool WaitForOutput(const std::string& text, int limitMs)
    {
        return WaitFor(QProcess::StandardOutput, m_output, text, limitMs);
    }
    // The same for standard error.
    bool WaitForErrors(const std::string& text, int limitMs)
    {
        return WaitFor(QProcess::StandardError, m_errors, text, limitMs);
    }
    const std::string& Output() const { return m_output; }
    const std::string& Errors() const { return m_errors; }

private:
    bool WaitFor(QProcess::ProcessChannel channel, std::string& read, const std::string& text, int limitMs)
    {
        // waitForReadyRead() returns as soon as the channel read has more.
        m_process.setReadChannel(channel);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        bool found = false;
        for (;;)
        {
            read += m_process.readAll().toStdString();
            found = read.find(text) != std::string::npos;
            if (found || m_process.state() == QProcess::NotRunning || std::chrono::steady_clock::now() >= end)
                break;
            m_process.waitForReadyRead(100);
        }
        m_process.setReadChannel(QProcess::StandardOutput);
        return found;
    }

    QProcess m_process;
    bool m_started = false;
    std::string m_output;
    std::string m_errors;
};

class ProgramEnds : public testing::Test
{
protected:
    fs::path Write(const std::string& name, const std::string& text)
    {
        const fs::path path = home / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The simulator with `options`, and the demo's settings pointed at it.
    void StartSimulator(std::vector<std::string> options)
    {
        simulator = std::make_unique<SimulatorProcess>(home.path(), std::move(options));
        ASSERT_FALSE(simulator->Pty().empty()) << simulator->Output();
        const fs::path settings = home / "config" / "Corvant" / "ZYN Quillane.ini";
        const std::string command = "'" + SourceFile("scripts/demo-sim-settings") + "' '" + settings.string() +
                                    "' '" + simulator->Pty() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Bus transactions with the display controller (0x34/0x35): the flash
    // loader's erases and writes.
    std::vector<std::string> FlashTraffic() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : simulator->Traffic())
            if (line.rfind("W 34", 0) == 0 || line.rfind("R 35", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    zyn::test::TempDir home;
    std::unique_ptr<SimulatorProcess> simulator;
};

struct EndCase
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // name, text (a name ending in '/' is a folder)
    std::optional<std::vector<std::string>> simulator; // its options; none: the I2C tester's script
    std::vector<std::string> arguments; // "@" stands for the test's folder
    QStringList environment;
    int exitCode;
    std::string onStandardError; // a phrase it must hold; empty: no "error" at all
};

TEST_F(ProgramEnds, EveryEndHasItsCodeAndEveryFailureSaysWhy)
{
    const std::string flashImage = ReadWhole(SourceFile("samples/demo-flash.img"));
    const std::vector<std::string> tester{"-i2ctester:" + SourceFile("samples/demo-batch.i2c")};
    const std::vector<std::string> fast{"--bus-khz", "0"};
    const std::vector<EndCase> cases = {
        {"a chained file that is missing",
         {{"x.bf", "echo before\nc nothere.bf\necho after\n"}},
         std::nullopt,
         {"-runbatch:@/x.bf"},
         {},
         2,
         "Batchfile had an error: 1 command failed in @/x.bf"},
        {"a data mismatch after the controller raised its error bit",
         {{"m.bf", "w 36 10 01\nw 36 20 80\nw 36 20 81\nsr 36 00 0 1 00\necho after\n"}},
         std::vector<std::string>{"--bus-khz", "0", "--raise-error", "3"},
         {"-runbatch:@/m.bf"},
         {},
         2,
         "Batchfile had an error: 1 command failed"},
        {"the demo batch file on the board",
         {{"demo.bf", ReadWhole(SourceFile("samples/demo.bf"))},
          {"parts/demo-part2.bf", ReadWhole(SourceFile("samples/parts/demo-part2.bf"))}},
         fast,
         {"-runbatch:@/demo.bf"},
         {},
         0,
         ""},
        {"an empty -runbatch: name", {}, std::nullopt, {"-runbatch:"}, {}, 2, "-runbatch: names no batch file"},
        {"a pause on the offscreen platform, with a display",
         {{"p.bf", "echo a\np Look at the pattern\necho b\n"}},
         fast,
         {"-runbatch:@/p.bf"},
         {QStringLiteral("DISPLAY=:99"), QStringLiteral("QT_QPA_PLATFORM=offscreen")},
         0,
         ""},
        {"a range start that is no number",
         {{"demo-flash.img", flashImage}},
         fast,
         {"-flashloader:@/demo-flash.img,range(zz-1)"},
         {},
         4,
         "range of -flashloader:@/demo-flash.img,range(zz-1) is refused: the start is not a number"},
        {"a range with more after its end",
         {{"demo-flash.img", flashImage}},
         fast,
         {"-flashloader:@/demo-flash.img,range(1-2-)"},
         {},
         4,
         "the end must be followed by \")\""},
        {"a range end beyond 32 bits",
         {{"demo-flash.img", flashImage}},
         fast,
         {"-flashloader:@/demo-flash.img,range(0-99999999999999999999)"},
         {},
         4,
         "the end does not fit 32 bits"},
        {"a folder as the image",
         {{"folder.img/", ""}},
         fast,
         {"-flashloader:@/folder.img,noskip"},
         {},
         4,
         "Error: The flash image is not a file: @/folder.img"},
        {"an empty image",
         {{"empty.img", ""}},
         fast,
         {"-flashloader:@/empty.img,noskip"},
         {},
         4,
         "Error: The flash image file is empty: @/empty.img"},
    };
    const std::string folder = home.path().string();
    const auto expand = [&](std::string text)
    {
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
            text.replace(at, 1, folder);
        return text;
    };
    for (const EndCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "config");
        simulator.reset();
        for (const auto& [name, text] : c.files)
        {
            if (name.back() == '/')
                fs::create_directories(home / name);
            else
                Write(name, text);
        }
        QStringList arguments;
        for (const std::string& argument : c.arguments)
            arguments << QString::fromStdString(expand(argument));
        if (c.simulator)
        {
            StartSimulator(*c.simulator);
        }
        else
        {
            for (const std::string& argument : tester)
                arguments << QString::fromStdString(argument);
        }
        ProgramRun run(home.path(), arguments, c.environment);
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.Finish()) << "still running:\n" << run.Output() << run.Errors();
        EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Output() << run.Errors();
        if (c.onStandardError.empty())
            EXPECT_EQ(run.Errors().find("rror"), std::string::npos) << run.Errors();
        else
            EXPECT_NE(run.Errors().find(expand(c.onStandardError)), std::string::npos) << run.Errors();
        EXPECT_EQ(run.Errors().find("This plugin does not support"), std::string::npos) << run.Errors();
        if (c.arguments.front().rfind("-flashloader:", 0) == 0)
        {
            const std::vector<std::string> traffic = FlashTraffic();
            EXPECT_TRUE(traffic.empty()) << "the device was touched: " << traffic.front();
        }
    }
    // The pause was skipped, not waited for, and the run went on.
    EXPECT_NE(ReadWhole(home / "p.log").find("Pause skipped in a silent batch run: Look at the pattern"),
              std::string::npos);
    EXPECT_NE(ReadWhole(home / "m.log").find("*** Data mismatch at byte 0"), std::string::npos);
}

// A start without a window opens no file its command line names: a batch
// file without "-runbatch:", an image without "-flashloader:", a project, or
// a mistyped slash option, which is a path. Each is named on standard error
// (a missing one as missing), and the start ends with the usage code at
// once, before anything runs: no run log, not one bus transaction. They used
// to end 0 having done nothing. "-runbatch:" and "/runbatch:" still run.
TEST_F(ProgramEnds, AFileNamedWithoutAWindowEndsTheStartBeforeAnythingRuns)
{
    StartSimulator({"--bus-khz", "0"});
    Write("a.bf", "w 36 20 40\nr 37 1\n");
    Write("fw.img", ReadWhole(SourceFile("samples/demo-flash.img")).substr(0, 0x1000));
    const auto missing = [](const std::string& name)
    {
        return "zynplen: The file " + name +
               " named on the command line is missing: No such file or directory. Files are opened only with "
               "a window.\n";
    };
    const auto notOpened = [](const std::string& name)
    { return "zynplen: " + name + " is not opened: files named on the command line are opened only with a window.\n"; };
    const struct
    {
        const char* argument;
        std::string told;
    } starts[] = {
        {"/rnubatch:a.bf", missing("/rnubatch:a.bf")},
        {"/nosuchoption", missing("/nosuchoption")},
        {"a.bf", notOpened("a.bf")},
        {"fw.img", notOpened("fw.img")},
        {"missing.project", missing("missing.project")},
    };
    for (const auto& start : starts)
    {
        SCOPED_TRACE(start.argument);
        const auto began = std::chrono::steady_clock::now();
        ProgramRun run(home.path(), {QString::fromLatin1(start.argument)}, {});
        ASSERT_TRUE(run.Finish()) << "still running:\n" << run.Output() << run.Errors();
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_LT(took, std::chrono::seconds(60));
        EXPECT_EQ(run.ExitCode(), 64) << run.Errors();
        EXPECT_EQ(Occurrences(run.Errors(), start.told), 1u) << run.Errors();
        EXPECT_EQ(Occurrences(run.Errors(), "zynplen: Nothing was run. "), 1u) << run.Errors();
        EXPECT_EQ(run.Output().find("no window can be shown"), std::string::npos) << "the suite never started";
        EXPECT_FALSE(fs::exists(home / "a.log")) << "the batch file ran";
        const std::vector<std::string> traffic = simulator->Traffic();
        EXPECT_TRUE(traffic.empty()) << "the board was touched: " << traffic.front();
        std::printf("%-16s exit %d after %lld ms\n", start.argument, run.ExitCode(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
    for (const char* option : {"-runbatch:a.bf", "/RunBatch:a.bf"})
    {
        SCOPED_TRACE(option);
        fs::remove(home / "a.log");
        const std::size_t before = simulator->Traffic().size();
        ProgramRun run(home.path(), {QString::fromLatin1(option)}, {});
        ASSERT_TRUE(run.Finish()) << "still running:\n" << run.Output() << run.Errors();
        EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
        EXPECT_NE(ReadWhole(home / "a.log").find("Batchfile end"), std::string::npos);
        EXPECT_EQ(simulator->Traffic().size(), before + 2);
    }
}

// A batch file naming an address where no device sits: the simulated bus
// refuses it as a real one does, the run ends with the error, and the demo
// controller's commands around it go through.
TEST_F(ProgramEnds, AnAddressWhereNoDeviceSitsFailsTheRunAndTheControllersCommandsPass)
{
    StartSimulator({"--bus-khz", "0"});
    // The last read checks the status byte: the controller is given its busy
    // time after the write first.
    const fs::path batch = Write("nodevice.bf", "w 36 20 40\n"
                                                "w 50 00 01\n"
                                                "w 36 20 41\n"
                                                "r 51 1\n"
                                                "d 0a\n"
                                                "sr 36 20 0 2 00 41\n");
    ProgramRun run(home.path(), {QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())}, {});
    ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();
    EXPECT_EQ(run.ExitCode(), 2) << run.Output() << run.Errors();
    EXPECT_NE(run.Errors().find("2 commands failed in " + batch.string()), std::string::npos) << run.Errors();

    // The write is sent again after a reset of the link, as for a real
    // board, and fails again.
    const std::string log = ReadWhole(home / "nodevice.log");
    EXPECT_NE(log.find("***Error re-sending I2C command: w 50 00 01"), std::string::npos) << log;
    EXPECT_NE(log.find("***Error reading data:  r 51 1"), std::string::npos) << log;
    EXPECT_NE(log.find("w 36 20 41"), std::string::npos) << log;
    EXPECT_EQ(Occurrences(log, "Data validated"), 1u) << log;
    EXPECT_NE(log.find("***Error: 2 commands failed"), std::string::npos) << log;
    const std::vector<std::string> expected{"W 36 20 40",
                                            "W 50 00 01 (not acknowledged)",
                                            "W 50 00 01 (not acknowledged)",
                                            "W 36 20 41",
                                            "R 51 1 (not acknowledged)",
                                            "W 36 00 20",
                                            "R 37 2"};
    EXPECT_EQ(simulator->Traffic(), expected);
}

// Each "-flashloader:" choice is one the loader knows, and then the download
// runs, or it is refused before the suite starts: exit code 4, a text naming
// the argument, and not one bus transaction on the board. Only a missing
// choice (no comma, or nothing after it) leaves the loader's stored mode.
TEST_F(ProgramEnds, EveryFlashLoaderChoiceIsKnownOrRefusedBeforeTheBoardIsTouched)
{
    const std::string image = ReadWhole(SourceFile("samples/demo-flash.img")).substr(0, 0x10000);
    const fs::path imagePath = Write("small.img", image);
    const struct
    {
        const char* choice;
        bool refused;
    } cases[] = {
        {"0-1", true},
        {"range (0-1)", true},
        {"rnage(0-1)", true},
        {"skip ", true},
        {"skip,", true},
        {"noskip,extra", true},
        {"range(0x4000,0x7FFF)", true},
        {nullptr, false}, // no comma: the stored mode
        {"", false},      // nothing after the comma: the stored mode too
        {"skip", false},
        {"NOSKIP", false},
        {"range(0x4000-0x7fff)", false},
    };
    for (const auto& c : cases)
    {
        const std::string argument =
            "-flashloader:" + imagePath.string() + (c.choice ? std::string(",") + c.choice : std::string());
        SCOPED_TRACE(argument);
        fs::remove_all(home / "config");
        fs::remove_all(home / "FlashLoaderCache");
        simulator.reset();
        StartSimulator({"--bus-khz", "0"});
        ProgramRun run(home.path(), {QString::fromStdString(argument)}, {});
        ASSERT_TRUE(run.Finish()) << "still running:\n" << run.Output() << run.Errors();
        if (c.refused)
        {
            EXPECT_EQ(run.ExitCode(), 4) << run.Errors();
            EXPECT_NE(run.Errors().find("zynplen: Error: The "), std::string::npos) << run.Errors();
            EXPECT_NE(run.Errors().find(" of " + argument + " is refused: "), std::string::npos)
                << run.Errors();
            const std::vector<std::string> traffic = simulator->Traffic();
            EXPECT_TRUE(traffic.empty()) << "the board was touched: " << traffic.front();
            EXPECT_EQ(run.Output().find("no window can be shown"), std::string::npos)
                << "refused before the suite started";
        }
        else
        {
            EXPECT_EQ(run.ExitCode(), 0) << run.Output() << run.Errors();
            EXPECT_FALSE(FlashTraffic().empty());
            EXPECT_EQ(run.Errors().find("rror"), std::string::npos) << run.Errors();
        }
    }
}

// "-runbatch:" and "-flashloader:" in one start: both run, the start ends
// when the later ends, with the worse code, and each run's code is told. A
// second "-runbatch:" or "-flashloader:" does not run, and says so.
TEST_F(ProgramEnds, ABatchFileAndADownloadInOneStartEndWithTheWorseCodeAndTellBoth)
{
    const std::string image = ReadWhole(SourceFile("samples/demo-flash.img")).substr(0, 0x10000);
    const fs::path imagePath = Write("small.img", image);
    const fs::path good = Write("good.bf", "echo hello\nw 36 20 40\nr 37 1\n");
    const fs::path bad = Write("bad.bf", "echo hello\nnosuchcommand\n");
    const fs::path second = Write("second.bf", "echo never\n");
    const std::string missing = (home / "missing.img").string();
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> told;
        std::string never = "Could not open file"; // a second download never tried
    } cases[] = {
        {"a completed batch file and a download that fails",
         {"-runbatch:" + good.string(), "-runbatch:" + second.string(), "-flashloader:" + missing + ",skip"},
         4,
         {"-runbatch:" + second.string() +
              " is ignored: only the first -runbatch: runs (-runbatch:" + good.string() + ").",
          "Error: Could not open file: " + missing,
          "Exit code 4, the worse of the runs this start asked for:",
          "-runbatch:" + good.string() + " ended 0 (completed)",
          "-flashloader:" + missing + ",skip ended 4 (failed)"},
         ""},
        {"a batch file with an error and a download that works",
         {"-flashloader:" + imagePath.string() + ",skip", "-runbatch:" + bad.string()},
         2,
         {"Batchfile had an error: 1 command failed in " + bad.string(),
          "Exit code 2, the worse of the runs this start asked for:",
          "-runbatch:" + bad.string() + " ended 2 (error)",
          "-flashloader:" + imagePath.string() + ",skip ended 0 (done)"}},
        {"two downloads",
         {"-flashloader:" + imagePath.string() + ",skip", "-FLASHLOADER:" + missing},
         0,
         {"-FLASHLOADER:" + missing +
          " is ignored: only the first -flashloader: runs (-flashloader:" + imagePath.string() + ",skip)."}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "config");
        fs::remove_all(home / "FlashLoaderCache");
        fs::remove(home / "second.log");
        simulator.reset();
        StartSimulator({"--bus-khz", "0"});
        QStringList arguments;
        for (const std::string& argument : c.arguments)
            arguments << QString::fromStdString(argument);
        ProgramRun run(home.path(), arguments, {});
        ASSERT_TRUE(run.Finish()) << "still running:\n" << run.Output() << run.Errors();
        EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Errors();
        for (const std::string& text : c.told)
            EXPECT_NE(run.Errors().find(text), std::string::npos) << text << "\nin:\n" << run.Errors();
        EXPECT_LE(Occurrences(run.Errors(), " is ignored: "), 1u) << "told once:\n" << run.Errors();
        if (!c.never.empty())
        {
            EXPECT_EQ(run.Errors().find(c.never), std::string::npos) << run.Errors();
        }
        EXPECT_FALSE(fs::exists(home / "second.log")) << "the second batch file ran";
    }
    // Both ran to their end.
    EXPECT_NE(ReadWhole(home / "good.log").find("Batchfile end"), std::string::npos);
    EXPECT_NE(ReadWhole(home / "bad.log").find("Batchfile end"), std::string::npos);
    EXPECT_FALSE(FlashTraffic().empty()) << "the download of the second start ran";
}

// A FIFO under the name of the flash image, a batch file, a chained file or
// the run log: the start ends within seconds, with its error code and a text
// naming the file and why, and nothing reaches the board.
TEST_F(ProgramEnds, AFifoAsImageBatchFileChainedFileOrRunLogEndsTheStartAtOnce)
{
    const std::string folder = home.path().string();
    ASSERT_EQ(::mkfifo((home / "fifo.img").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((home / "fifo.bf").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((home / "logged.log").c_str(), 0600), 0);
    Write("chain.bf", "echo before\nc fifo.bf\necho after\n");
    Write("logged.bf", "w 36 20 40\n");
    const struct
    {
        const char* name;
        std::string argument;
        int exitCode;
        std::string told;
    } cases[] = {
        {"the image", "-flashloader:" + folder + "/fifo.img,skip", 4,
         "Error: The flash image is not a file: " + folder + "/fifo.img: not a regular file (a FIFO)"},
        {"the batch file", "-runbatch:" + folder + "/fifo.bf", 2,
         "Error: Could not open batch file " + folder + "/fifo.bf: not a regular file (a FIFO)"},
        {"a chained file", "-runbatch:" + folder + "/chain.bf", 2,
         "Batchfile had an error: 1 command failed in " + folder + "/chain.bf"},
        {"the run log", "-runbatch:" + folder + "/logged.bf", 2,
         "Error: Could not open batch log file " + folder + "/logged.log: not a regular file (a FIFO)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "config");
        simulator.reset();
        StartSimulator({"--bus-khz", "0"});
        const auto started = std::chrono::steady_clock::now();
        ProgramRun run(home.path(), {QString::fromStdString(c.argument)}, {});
        ASSERT_TRUE(run.Finish()) << "still running:\n" << run.Output() << run.Errors();
        // Start-up and shut-down under the sanitizers take a few seconds; a
        // wait on the FIFO would last until the safety net.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
        EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Errors();
        EXPECT_NE(run.Errors().find(c.told), std::string::npos) << run.Errors();
        const std::vector<std::string> traffic = simulator->Traffic();
        EXPECT_TRUE(traffic.empty()) << "the board was touched: " << traffic.front();
    }
    EXPECT_NE(ReadWhole(home / "chain.log")
                  .find("***Error: Could not open batch file fifo.bf: not a regular file (a FIFO)"),
              std::string::npos);
}

// A run without a window against a port whose device is not there, or is no
// terminal: standard error names the device and the system's reason ("Serial
// Errors" is echoed there), and no text points to an output window nobody
// has.
TEST_F(ProgramEnds, APortThatFailsIsToldWithItsDeviceAndReasonOnStandardError)
{
    const fs::path settings = home / "config" / "Corvant" / "ZYN Quillane.ini";
    const std::string image = ReadWhole(SourceFile("samples/demo-flash.img")).substr(0, 0x10000);
    const fs::path batch = Write("m.bf", "w 36 20 40\n");
    const fs::path imagePath = Write("small.img", image);
    const struct
    {
        const char* device;
        const char* lines;
    } ports[] = {
        {"/dev/zyn-no-such-line", "zynplen: Serial Errors: Cannot open COM1:, lastError: 2.  Open failed.\n"
                                  "zynplen: Serial Errors: COM1 is /dev/zyn-no-such-line: No such file or "
                                  "directory\n"},
        // It opens, but takes no line settings.
        {"/dev/null", "zynplen: Serial Errors: SetCommState failed, lastError: 25.  Open failed.\n"
                      "zynplen: Serial Errors: COM1 is /dev/null: Inappropriate ioctl for device\n"},
    };
    for (const auto& port : ports)
    {
        const std::string command =
            "'" + SourceFile("scripts/demo-sim-settings") + "' '" + settings.string() + "' " + port.device;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (const auto& [argument, exitCode] :
             {std::pair{"-runbatch:" + batch.string(), 2},
              std::pair{"-flashloader:" + imagePath.string() + ",skip", 4}})
        {
            SCOPED_TRACE(std::string(port.device) + " " + argument);
            ProgramRun run(home.path(), {QString::fromStdString(argument)}, {});
            ASSERT_TRUE(run.Finish()) << "still running:\n" << run.Output() << run.Errors();
            EXPECT_EQ(run.ExitCode(), exitCode) << run.Errors();
            EXPECT_EQ(Occurrences(run.Errors(), port.lines), 1u) << run.Errors();
            EXPECT_NE(
                run.Errors().find("Error: Cannot open COM1 port to projector\n\nSee the \"Serial Errors\" "
                                  "lines above for more information."),
                std::string::npos)
                << run.Errors();
            EXPECT_EQ(run.Errors().find("output window"), std::string::npos) << run.Errors();
        }
    }
}

// ZYN_KEEP_WINDOWS keeps the windows of a run on the offscreen platform (for
// tests that drive them): no silent batch mode, and the "-runbatch:" start
// ends as it does in a window.
TEST_F(ProgramEnds, KeptWindowsMakeAnOffscreenRunAWindowedOne)
{
    StartSimulator({"--bus-khz", "0"});
    // The controller stays busy for a moment after a write: the batch file
    // gives it that time before it reads the status, as samples/demo.bf does.
    const fs::path batch = Write("kept.bf", "echo hello\nw 36 20 40\nd 0a\nr 37 1 m xxxxxxx0\n");
    const fs::path log = home / "kept.log";
    ProgramRun run(home.path(), {QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())},
                   {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("ZYN_KEEP_WINDOWS=1")});
    ASSERT_TRUE(run.Started());
    // A run that fails shows its box in a kept window and waits for a person
    // nobody here can be: the run log tells that failure as soon as it is
    // written, instead of the safety net of the run's end.
    const auto failed = [&] { return ReadWhole(log).find("***") != std::string::npos; };
    constexpr int kRunWaitMs = 120000; // a batch run under the sanitizers
    ASSERT_TRUE(zyn::test::PollUntil([&] { return failed() || run.EndedWithin(std::chrono::milliseconds(0)); },
                                     kRunWaitMs))
        << "still running:\n" << ReadWhole(log);
    ASSERT_FALSE(failed()) << ReadWhole(log);
    ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output() << run.Errors();
    EXPECT_EQ(run.Output().find("no window can be shown"), std::string::npos) << run.Output();
    EXPECT_EQ(run.Errors().find("This plugin does not support"), std::string::npos) << run.Errors();
    EXPECT_NE(ReadWhole(log).find("Data validated"), std::string::npos);
}

// The board goes away in the middle of a long run: the rest of the commands
// fail quickly, the box of the lost link is told once, and the run ends with
// the error and the count of failed commands. The board goes after a fixed
// number of requests, so where the run stands then does not depend on how
// fast either side is.
TEST_F(ProgramEnds, ALinkLostInTheMiddleOfALongRunIsToldOnceAndEndsTheRunWithTheError)
{
    constexpr int kCommands = 3000;
    constexpr int kAnswered = 600;
    StartSimulator({"--bus-khz", "0", "--gone-after", std::to_string(kAnswered)});
    std::string text;
    for (int i = 0; i < kCommands / 2; ++i)
        text += "w 36 20 " + std::to_string(10 + i % 80) + "\nr 37 1\n";
    const fs::path batch = Write("long.bf", text);
    const fs::path log = home / "long.log";
    ProgramRun run(home.path(), {QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())}, {});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();
    ASSERT_TRUE(simulator->WaitForExit(std::chrono::milliseconds(zyn::test::kOtherProgramWaitMs)).has_value()) << "the board never went";
    EXPECT_NE(simulator->Output().find("zynsim: gone after " + std::to_string(kAnswered) + " requests"),
              std::string::npos)
        << simulator->Output();

    EXPECT_EQ(run.ExitCode(), 2) << run.Errors();
    EXPECT_EQ(Occurrences(run.Errors(), "ZYN Quillane(TM) Plen: Error: Cannot open COM1 port to projector"),
              1u)
        << run.Errors();
    EXPECT_EQ(Occurrences(run.Errors(), "zynplen: Serial Errors: Cannot open COM1:, lastError: "), 1u)
        << run.Errors();
    // Each of the 2,000 and more commands after it fails on the closed line:
    // that it is not open is told with the failed open, not with each.
    EXPECT_LE(Occurrences(run.Errors(), "COM port to projector is not open."), 2u) << run.Errors();
    EXPECT_NE(run.Errors().find("commands failed in " + batch.string()), std::string::npos) << run.Errors();
    const std::string logged = ReadWhole(log);
    const std::size_t answeredReads = Occurrences(logged, "Data = ");
    const std::size_t failedReads = Occurrences(logged, "***Error reading data");
    const std::size_t failedWrites = Occurrences(logged, "***Error re-sending I2C command");
    // The board answered no more than it was let, and went in the middle.
    EXPECT_GT(answeredReads, 100u);
    EXPECT_LE(answeredReads, static_cast<std::size_t>(kAnswered / 2));
    // Every command after that failed, quickly, to the end of the file.
    EXPECT_EQ(answeredReads + failedReads, static_cast<std::size_t>(kCommands / 2));
    EXPECT_GE(failedWrites, static_cast<std::size_t>(kCommands / 2 - kAnswered / 2));
    const std::size_t end = logged.rfind("Batchfile end");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(logged.find(std::to_string(failedReads + failedWrites) + " commands failed", end), std::string::npos)
        << logged.substr(end);
}

// The board's program is killed in the middle of a long run, and another
// program then gets a terminal under the same number. The suite never opens
// it, as it is not the line it had: that program receives no byte and keeps
// its terminal to itself, while the run fails its remaining commands, tells
// the lost line once and ends with the error.
TEST_F(ProgramEnds, ATerminalThatWentAwayIsNeverOpenedAgainUnderItsNumber)
{
    StartSimulator({"--bus-khz", "0"});
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "w 36 20 10\nr 37 1\n";
    // Without the board each of these still tries the line, for some ten
    // seconds.
    for (int i = 0; i < 500; ++i)
        text += "w 36 20 11\nd 14\n";
    const fs::path batch = Write("lost.bf", text);
    const fs::path log = home / "lost.log";
    ProgramRun run(home.path(), {QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())}, {});
    ASSERT_TRUE(run.Started());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (simulator->Traffic().size() < 50 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(simulator->Traffic().size(), 50u) << "the run never talked to the board";
    ASSERT_TRUE(simulator->Signal(SIGKILL));
    ASSERT_TRUE(simulator->WaitForExit(std::chrono::milliseconds(zyn::test::kOtherProgramWaitMs)).has_value());

    zyn::test::OtherProgramsTerminal other;
    if (const std::string taken = other.Claim(simulator->Pty(), std::chrono::seconds(30)); !taken.empty())
    {
        ASSERT_TRUE(run.Finish());
        GTEST_SKIP() << taken;
    }
    const std::size_t loggedBefore = ReadWhole(log).size();
    // The program reads its terminal, and takes it for itself now and then,
    // while the run goes on.
    bool lockedAway = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!run.EndedWithin(std::chrono::milliseconds(50)) && std::chrono::steady_clock::now() < end &&
           other.Received() == 0 && !lockedAway)
        lockedAway = !other.CanLock();
    ASSERT_EQ(other.Received(), 0u) << "the suite wrote to another program's terminal";
    ASSERT_FALSE(lockedAway) << "the suite held another program's terminal";
    ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();

    const std::string logged = ReadWhole(log);
    EXPECT_GE(
        Occurrences(logged.substr(std::min(loggedBefore, logged.size())), "***Error re-sending I2C command"),
        50u)
        << "the run went on trying the line while the other terminal was there";
    EXPECT_EQ(run.ExitCode(), 2) << run.Errors();
    EXPECT_EQ(Occurrences(run.Errors(), "zynplen: Serial Errors: Lost COM1:, lastError: 5.  Port closed.\n"),
              1u)
        << run.Errors();
    EXPECT_EQ(Occurrences(run.Errors(), "zynplen: Serial Errors: Cannot open COM1:, lastError: "), 1u)
        << run.Errors();
    EXPECT_EQ(
        Occurrences(run.Errors(), "zynplen: Serial Errors: COM1 is " + simulator->Pty() +
                                      ": not the pseudo-terminal this link had open (that one has gone"),
        1u)
        << run.Errors();
    EXPECT_EQ(Occurrences(run.Errors(), "ZYN Quillane(TM) Plen: Error: Cannot open COM1 port to projector"),
              1u)
        << run.Errors();
    EXPECT_LE(Occurrences(run.Errors(), "COM port to projector is not open."), 2u) << run.Errors();
    EXPECT_EQ(run.Errors().find("output window"), std::string::npos) << run.Errors();
}

// A safety net for the waits on the program's state below: start-up under
// the sanitizers on a loaded machine takes a while, a run that never gets
// there fails.
constexpr int kStartedWaitMs = 4 * zyn::test::kOtherProgramWaitMs;

const struct EndSignalCase
{
    const char* name;
    int signal;
} kEndSignals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

std::string SignalName(int signal)
{
    for (const EndSignalCase& c : kEndSignals)
        if (c.signal == signal)
            return c.name;
    return "signal " + std::to_string(signal);
}

// A logout (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) close
// a run with a window as its close box does: the window's place and size and
// its bars' layout are saved, which a process that died of the signal never
// wrote. The process then ends by that signal, so its parent sees why.
TEST_F(ProgramEnds, EachEndSignalSavesWhatACloseSavesAndEndsByTheSignal)
{
    StartSimulator({"--bus-khz", "0"});
    const fs::path settings = home / "config" / "Corvant" / "ZYN Quillane.ini";
    const std::string before = ReadWhole(settings);
    for (const EndSignalCase& c : kEndSignals)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << before;
        ProgramRun run(home.path(), {},
                       {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("ZYN_KEEP_WINDOWS=1")});
        ASSERT_TRUE(run.Started());
        // Its window is shown: that start writes down that the first run
        // was seen.
        ASSERT_TRUE(zyn::test::PollUntil(
            [&] { return ReadWhole(settings).find("FirstTime=0") != std::string::npos; }, kStartedWaitMs))
            << ReadWhole(settings);
        ASSERT_EQ(ReadWhole(settings).find("MainWindow="), std::string::npos) << "saved before the close";
        ASSERT_TRUE(run.Signal(c.signal));
        ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();
        EXPECT_EQ(run.EndSignal(), c.signal) << "exit code " << run.ExitCode() << "\n" << run.Errors();
        const std::string saved = ReadWhole(settings);
        EXPECT_NE(saved.find("MainWindow="), std::string::npos) << saved;
        EXPECT_NE(saved.find("BarState="), std::string::npos) << saved;
        EXPECT_EQ(run.Errors().find("rror"), std::string::npos) << run.Errors();
    }
}

// A signal during a batch run's wait (a delay of half a minute) without a
// window: the wait is cancelled, the run is interrupted and says so, naming
// the signal, in its log and on standard error, and the process ends by the
// signal, the line after the delay never sent. A second signal that comes
// with the first (a logout sends SIGTERM and SIGHUP together) is the same
// request: one interruption, told once, and the end by the first signal. A
// signal as the program starts, before the run has begun, interrupts it as
// well (it used to run to its end first).
TEST_F(ProgramEnds, AnEndSignalDuringABatchRunsWaitInterruptsTheRunWhichSaysSo)
{
    const fs::path batch = Write("wait.bf", "w 36 20 40\nd 7fff\nd 7fff\nw 36 20 41\n");
    const fs::path log = home / "wait.log";
    struct Case
    {
        std::string name;
        std::vector<int> sent;
        bool asItStarts = false; // else once the run waits
    };
    std::vector<Case> cases;
    for (const EndSignalCase& c : kEndSignals)
        cases.push_back({c.name, {c.signal}});
    cases.push_back({"SIGTERM and SIGHUP together", {SIGTERM, SIGHUP}});
    cases.push_back({"SIGTERM as the program starts", {SIGTERM}, true});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        fs::remove_all(home / "config");
        simulator.reset();
        StartSimulator({"--bus-khz", "0"});
        ProgramRun run(home.path(), {QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())}, {});
        ASSERT_TRUE(run.Started());
        if (c.asItStarts)
        {
            // Said as the program starts, before its start-up.
            ASSERT_TRUE(run.WaitForOutput("running the batch file in batch mode", kStartedWaitMs)) << run.Output();
        }
        else
        {
            // The write before the delay reached the board: the run waits
            // now, or is about to.
            ASSERT_TRUE(zyn::test::PollUntil([&] { return !simulator->Traffic().empty(); }, kStartedWaitMs))
                << simulator->Output();
        }
        // Sent back to back, as a logout sends them. Pending together, the
        // kernel hands over the lower number first: the end is by either.
        for (const int signal : c.sent)
            ASSERT_TRUE(run.Signal(signal));
        ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();
        EXPECT_NE(std::find(c.sent.begin(), c.sent.end(), run.EndSignal()), c.sent.end())
            << "exit code " << run.ExitCode() << "\n"
            << run.Errors();
        EXPECT_EQ(run.Errors().find("ends at once"), std::string::npos) << run.Errors();
        if (c.asItStarts)
        {
            // On a machine quick enough the run had begun by then.
            const std::vector<std::string> traffic = simulator->Traffic();
            EXPECT_TRUE(traffic.empty() || traffic == std::vector<std::string>{"W 36 20 40"}) << traffic.back();
        }
        else
        {
            EXPECT_EQ(simulator->Traffic(), std::vector<std::string>{"W 36 20 40"});
        }
        const std::string named = "the suite was ended by " + SignalName(run.EndSignal());
        EXPECT_EQ(
            Occurrences(run.Errors(), "Batchfile interrupted: " + batch.string() + " (" + named + ")\n"), 1u)
            << run.Errors();
        const std::string logged = ReadWhole(log);
        EXPECT_EQ(Occurrences(logged, "Batchfile Interrupted"), 1u) << logged;
        EXPECT_EQ(Occurrences(logged, "Batchfile Interrupted: " + named), 1u) << logged;
        EXPECT_EQ(logged.find("Batchfile end"), std::string::npos) << logged;
    }
}

// The recent file list as a close leaves it: a list stored with a gap
// (its first entry gone) is saved without it, which shows the end saved it.
// Answers the name the list is stored with.
std::string StoreARecentListWithAGap(const fs::path& settings, const fs::path& home)
{
    const std::string recent = (home / "recent.projector").string();
    std::ofstream(settings, std::ios::binary | std::ios::app) << "\n[Recent%20File%20List]\nFile2=" << recent << "\n";
    return recent;
}

bool RecentListSaved(const std::string& settings, const std::string& recent)
{
    return settings.find("File1=" + recent) != std::string::npos &&
           settings.find("File2=" + recent) == std::string::npos;
}

// A logout (SIGTERM) during a "-runbatch:" run with a window: the run is
// interrupted and the program closes as at its close box. No box waits for
// an answer nobody gives at a logout (the session would kill the process,
// its saves never made): the run's end is told in the run log and the
// "Error Log", the window's place, its bars and the recent list are saved,
// and the process ends by the signal.
TEST_F(ProgramEnds, AnEndSignalDuringAWindowedBatchRunRaisesNoBoxAndEndsAsACloseDoes)
{
    StartSimulator({"--bus-khz", "0"});
    const fs::path settings = home / "config" / "Corvant" / "ZYN Quillane.ini";
    const std::string recent = StoreARecentListWithAGap(settings, home.path());
    const fs::path batch = Write("windowed.bf", "w 36 20 40\nd 7fff\nd 7fff\nw 36 20 41\n");
    ProgramRun run(home.path(), {QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())},
                   {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("ZYN_KEEP_WINDOWS=1")});
    ASSERT_TRUE(run.Started());
    // The write before the delay reached the board: the run waits now, or
    // is about to.
    ASSERT_TRUE(zyn::test::PollUntil([&] { return !simulator->Traffic().empty(); }, kStartedWaitMs))
        << simulator->Output();
    ASSERT_TRUE(run.Signal(SIGTERM));
    // A box would hold the end until this safety net.
    ASSERT_TRUE(run.Finish()) << "a box holds the end?\n" << run.Output() << run.Errors();
    EXPECT_EQ(run.EndSignal(), SIGTERM) << "exit code " << run.ExitCode() << "\n" << run.Errors();
    EXPECT_EQ(simulator->Traffic(), std::vector<std::string>{"W 36 20 40"});
    const std::string logged = ReadWhole(home / "windowed.log");
    EXPECT_EQ(Occurrences(logged, "Batchfile Interrupted"), 1u) << logged;
    const std::string saved = ReadWhole(settings);
    EXPECT_NE(saved.find("MainWindow="), std::string::npos) << saved;
    EXPECT_NE(saved.find("BarState="), std::string::npos) << saved;
    EXPECT_TRUE(RecentListSaved(saved, recent)) << saved;
}

// Standard output and error go to a pipe whose reader has gone (`./run 2>&1
// | tee log`, and Ctrl+C ended tee first). A write there must not end the
// program by SIGPIPE: the signal's close goes on, the recent list is saved
// and the process ends by the signal it was sent.
TEST_F(ProgramEnds, AnEndSignalWithItsOutputToAGoneReaderStillEndsAsACloseDoes)
{
    StartSimulator({"--bus-khz", "0"});
    const fs::path settings = home / "config" / "Corvant" / "ZYN Quillane.ini";
    const std::string recent = StoreARecentListWithAGap(settings, home.path());
    const fs::path batch = Write("piped.bf", "w 36 20 40\nd 7fff\nd 7fff\nw 36 20 41\n");
    ProgramRun run(home.path(), {QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())}, {},
                   ProgramRun::Streams::ToAGoneReader);
    ASSERT_TRUE(run.Started());
    // Its first words (that it runs without a window) already went to the
    // pipe: a program that dies of that ends here.
    ASSERT_TRUE(zyn::test::PollUntil(
        [&] { return !simulator->Traffic().empty() || run.EndedWithin(std::chrono::milliseconds(0)); },
        kStartedWaitMs))
        << simulator->Output();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.EndSignal(), SIGTERM) << "exit code " << run.ExitCode();
    EXPECT_EQ(simulator->Traffic(), std::vector<std::string>{"W 36 20 40"});
    const std::string logged = ReadWhole(home / "piped.log");
    EXPECT_EQ(Occurrences(logged, "Batchfile Interrupted"), 1u) << logged;
    const std::string saved = ReadWhole(settings);
    EXPECT_TRUE(RecentListSaved(saved, recent)) << saved;
}

// A signal during a download the command line asked for: a flash write cut
// short leaves the part half written, and the close box waits for a
// download's end as well. So the download runs to its end, every sector of
// it, and then the process ends by the signal. The board is held still
// while the signal comes, so it comes during the download on any machine.
TEST_F(ProgramEnds, AnEndSignalDuringACommandLineDownloadLetsItEndThenEndsByTheSignal)
{
    const std::string image = ReadWhole(SourceFile("samples/demo-flash.img")).substr(0, 0x10000);
    const fs::path imagePath = Write("small.img", image);
    const QStringList arguments{QStringLiteral("-flashloader:") + QString::fromStdString(imagePath.string()) +
                                QStringLiteral(",noskip")};
    StartSimulator({"--bus-khz", "0"});
    std::size_t whole = 0;
    {
        ProgramRun run(home.path(), arguments, {});
        ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();
        ASSERT_EQ(run.ExitCode(), 0) << run.Errors();
        whole = FlashTraffic().size();
    }
    fs::remove_all(home / "config");
    fs::remove_all(home / "FlashLoaderCache");
    simulator.reset();
    StartSimulator({"--bus-khz", "0"});
    ProgramRun run(home.path(), arguments, {});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(zyn::test::PollUntil([&] { return !FlashTraffic().empty(); }, kStartedWaitMs))
        << simulator->Output();
    ASSERT_TRUE(simulator->Signal(SIGSTOP));
    const std::size_t atTheSignal = FlashTraffic().size();
    ASSERT_TRUE(run.Signal(SIGTERM));
    ASSERT_TRUE(simulator->Signal(SIGCONT));
    ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();
    EXPECT_EQ(run.EndSignal(), SIGTERM) << "exit code " << run.ExitCode() << "\n" << run.Errors();
    EXPECT_LT(atTheSignal, whole);
    EXPECT_EQ(FlashTraffic().size(), whole);
    EXPECT_EQ(run.Errors().find("rror"), std::string::npos) << run.Errors();
}

// Another program keeps the settings file open for writing (an editor, a
// file-sync tool): the saves of the close wait for it, and nobody is there
// to answer a box about it. Each end signal ends the program by that signal
// within the end's last bounded try of the settings (3 s) and a second or
// two, with and without a window, and standard error says which settings
// were not saved and why. A run with a window waited for a person in two
// boxes, one inside the other, for ever; a "-runbatch:" start, whose
// start-up save waits for the writer on its one thread, waited that save's
// bound out (40 s) before it read the signal. The batch run, asked to end
// before its first line, says by which signal and sends nothing.
TEST_F(ProgramEnds, WithTheSettingsHeldEachEndSignalEndsWithinSecondsAndTellsWhatIsLost)
{
    // Start-up and the end under the sanitizers on a loaded machine take
    // seconds; held by a box or a save's wait they took 35 s and more.
    constexpr auto kEndWithin = std::chrono::seconds(12);
    const fs::path settings = home / "config" / "Corvant" / "ZYN Quillane.ini";
    const fs::path batch = Write("held.bf", "w 36 20 40\nd 7fff\nw 36 20 41\n");
    const fs::path log = home / "held.log";
    const fs::path logFile = home / "suite.log";
    for (const bool windowed : {true, false})
        for (const EndSignalCase& c : kEndSignals)
        {
            SCOPED_TRACE(std::string(windowed ? "with a window, " : "a -runbatch: start without one, ") +
                         c.name);
            fs::remove_all(home / "config");
            fs::remove(log);
            fs::remove(logFile);
            simulator.reset();
            StartSimulator({"--bus-khz", "0"});
            // Logging to a file: the notices of the end reach it as well.
            std::string text = ReadWhole(settings);
            const std::size_t section = text.find("[Settings]\n");
            ASSERT_NE(section, std::string::npos) << text;
            text.insert(section + 11, "LogToFile=1\nLogFile=" + logFile.string() + "\n");
            std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
            std::optional<zyn::test::HolderProcess> writer;
            std::optional<ProgramRun> run;
            if (windowed)
            {
                run.emplace(home.path(), QStringList{},
                            QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                                        QStringLiteral("ZYN_KEEP_WINDOWS=1")});
                ASSERT_TRUE(run->Started());
                // Its window is up: its start wrote down that the first run
                // was seen. The close's saves meet the writer.
                ASSERT_TRUE(zyn::test::PollUntil(
                    [&] { return ReadWhole(settings).find("FirstTime=0") != std::string::npos; },
                    kStartedWaitMs))
                    << ReadWhole(settings);
                writer.emplace(zyn::test::Holding(settings, O_WRONLY | O_APPEND));
                ASSERT_TRUE(writer->held());
            }
            else
            {
                writer.emplace(zyn::test::Holding(settings, O_WRONLY | O_APPEND));
                ASSERT_TRUE(writer->held());
                run.emplace(
                    home.path(),
                    QStringList{QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())},
                    QStringList{});
                ASSERT_TRUE(run->Started());
                // Its start-up waits for the writer with its one thread.
                ASSERT_TRUE(run->WaitForErrors("Settings are not saved yet", kStartedWaitMs))
                    << run->Errors();
            }
            const auto signalled = std::chrono::steady_clock::now();
            ASSERT_TRUE(run->Signal(c.signal));
            if (!run->EndedWithin(kEndWithin))
            {
                // Held by a box or a wait: the next case (the run is killed).
                run->WaitForErrors("", 0);
                ADD_FAILURE() << "still running " << kEndWithin.count() << " s after the signal:\n"
                              << run->Errors();
                continue;
            }
            const auto took = std::chrono::steady_clock::now() - signalled;
            ASSERT_TRUE(run->Finish()) << run->Output() << run->Errors();
            std::printf(
                "%s, %s: ended %lld ms after the signal\n", windowed ? "windowed" : "headless", c.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            EXPECT_EQ(run->EndSignal(), c.signal) << "exit code " << run->ExitCode() << "\n" << run->Errors();
            const std::string told = "zynplen: The settings file " + settings.string() +
                                     " could not be written before the program ended: it is being written by "
                                     "another program (process " +
                                     std::to_string(writer->pid()) + ")";
            EXPECT_EQ(Occurrences(run->Errors(), told), 1u) << run->Errors();
            EXPECT_NE(ReadWhole(logFile).find(told.substr(std::string("zynplen: ").size())),
                      std::string::npos)
                << ReadWhole(logFile);
            EXPECT_NE(run->Errors().find("of the settings made in this run are lost: "), std::string::npos)
                << run->Errors();
            // What a close saves: the window's place.
            if (windowed)
            {
                EXPECT_NE(run->Errors().find("Settings/MainWindow"), std::string::npos) << run->Errors();
            }
            EXPECT_EQ(run->Errors().find("from now on"), std::string::npos) << run->Errors();
            if (!windowed)
            {
                EXPECT_EQ(Occurrences(run->Errors(), "zynplen: Batchfile interrupted: " + batch.string() +
                                                         " (the suite was ended by " + c.name + ")\n"),
                          1u)
                    << run->Errors();
                EXPECT_EQ(Occurrences(ReadWhole(log),
                                      std::string("Batchfile Interrupted: the suite was ended by ") + c.name),
                          1u)
                    << ReadWhole(log);
            }
            const std::vector<std::string> traffic = simulator->Traffic();
            EXPECT_TRUE(traffic.empty()) << "the board was touched: " << traffic.front();
        }
}

// A start handed its own settings file open for writing as descriptor 3 (a
// wrapper that locks the file, `zynplen -runbatch:… 3>>file`), with no other
// program on the file: the descriptor is the program's own and holds no
// save. The run's start-up change lands and it ends at once; it waited its
// save's bound (40 s) for itself and lost the change.
TEST_F(ProgramEnds, ADescriptorOnTheSettingsHandedToTheProgramHoldsNoSave)
{
    const fs::path settings = home / "config" / "Corvant" / "ZYN Quillane.ini";
    const fs::path batch = Write("own.bf", "w 36 20 40\n");
    StartSimulator({});
    std::string text = ReadWhole(settings);
    const std::size_t section = text.find("[Settings]\n");
    ASSERT_NE(section, std::string::npos) << text;
    // Start-up writes the output's settings back as the run has them.
    text.insert(section + 11, "UnlimitedOutput=1\n");
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;

    ProgramRun run(home.path(), QStringList{QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())},
                   {}, ProgramRun::Streams::Read, settings);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.EndedWithin(std::chrono::seconds(15))) << run.Errors();
    ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();
    EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
    EXPECT_EQ(run.Errors().find("Settings are not saved yet"), std::string::npos) << run.Errors();
    EXPECT_EQ(run.Errors().find("lost"), std::string::npos) << run.Errors();
    EXPECT_NE(ReadWhole(settings).find("UnlimitedOutput=0"), std::string::npos) << ReadWhole(settings);
    EXPECT_EQ(simulator->Traffic().size(), 1u) << "the run's one write";
}

// A second signal once the first one's end has gone on for a moment (Ctrl+C
// pressed again, kill sent again) ends the program at once by that signal,
// after one line on standard error of what the end had not done: here the
// start-up's change of the settings, still waiting for the writer. The end
// of the first signal lasts at least its last try of the settings (3 s), so
// the second comes during it; should the program have ended by the first
// all the same (the test held up for seconds), the round is made again.
TEST_F(ProgramEnds, ASecondSignalDuringTheEndEndsTheProgramAtOnceSayingWhatWasNotDone)
{
    const fs::path settings = home / "config" / "Corvant" / "ZYN Quillane.ini";
    const fs::path batch = Write("second.bf", "w 36 20 40\nd 7fff\nw 36 20 41\n");
    bool judged = false;
    for (int round = 0; round < 3 && !judged; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(home / "config");
        simulator.reset();
        StartSimulator({"--bus-khz", "0"});
        zyn::test::HolderProcess writer(zyn::test::Holding(settings, O_WRONLY | O_APPEND));
        ASSERT_TRUE(writer.held());
        ProgramRun run(home.path(), {QStringLiteral("-runbatch:") + QString::fromStdString(batch.string())},
                       {});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForErrors("Settings are not saved yet", kStartedWaitMs)) << run.Errors();
        ASSERT_TRUE(run.Signal(SIGTERM));
        // Said once the moment of the first signal has passed: from then on
        // a signal is a second request, not the same one sent twice.
        ASSERT_TRUE(
            run.WaitForErrors("zynplen: SIGTERM: the suite closes as at its close box; a second signal ends "
                              "it at once.\n",
                              kStartedWaitMs))
            << run.Errors();
        run.Signal(SIGINT);
        ASSERT_TRUE(run.Finish()) << run.Output() << run.Errors();
        if (run.EndSignal() == SIGTERM && run.Errors().find("ends at once") == std::string::npos)
            continue; // the first one's end was through before the second came
        judged = true;
        EXPECT_EQ(run.EndSignal(), SIGINT) << "exit code " << run.ExitCode() << "\n" << run.Errors();
        EXPECT_THAT(run.Errors(),
                    testing::ContainsRegex(
                        "zynplen: SIGINT during the end SIGTERM asked for: the suite ends at once, "
                        "before that end was through, with [0-9]+ changes? of the settings made "
                        "in this run not saved\\.\n"));
        // The end's own last try never came to tell its loss.
        EXPECT_EQ(run.Errors().find("could not be written before the program ended"), std::string::npos)
            << run.Errors();
        const std::vector<std::string> traffic = simulator->Traffic();
        EXPECT_TRUE(traffic.empty()) << "the board was touched: " << traffic.front();
    }
    EXPECT_TRUE(judged) << "the end of the first signal was through before the second came, each round";
}
} // namespace
