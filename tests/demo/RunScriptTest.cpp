// ./run picks a demo set of its own (build/release, then demo-2, demo-3, ...)
// by taking the first lock no other run holds. Only "held" may send it on to
// the next set: a lock that cannot be taken at all (no locks where the
// checkout lies) fails for every set alike, and taking it for "held" made
// demo-N folders without end. Such a failure is told, and the run ends.
//
// The script runs from a copy in a folder of its own, with a flock in front of
// the system's that answers as the case says; it never gets past the choice
// of its set to the build.
//
// A signal to ./run (Ctrl+C, a closed terminal, a logout) closes the suite
// and then ends the simulator, which the suite talks to until its close is
// through; the script ends by that signal. There the script runs with a fake
// build, suite and simulator that write down what reaches them.
#include "projector/ProjectorShell.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using zyn::test::SourceFile;

// The demo sets the run made under `release`.
std::vector<std::string> DemoSets(const fs::path& release)
{
    std::vector<std::string> sets;
    if (fs::is_directory(release))
        for (const auto& entry : fs::directory_iterator(release))
            if (entry.is_directory() && entry.path().filename().string().rfind("demo-", 0) == 0)
                sets.push_back(entry.path().filename().string());
    std::sort(sets.begin(), sets.end());
    return sets;
}

TEST(RunScript, OnlyALockAnotherRunHoldsSendsTheDemoToTheNextSet)
{
    const struct
    {
        const char* what;
        int held; // how many sets another run holds before the lock fails
        std::vector<std::string> sets;
        std::string lockTold; // the set whose lock is named
    } cases[] = {
        {"no set held", 0, {}, ""},
        {"two sets held", 2, {"demo-2", "demo-3"}, "/demo-3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        fs::copy_file(SourceFile("run"), dir / "run");
        fs::create_directories(dir / "bin");
        // Each call counts; the first `held` answer "held" with the code -E
        // asks for, every later one fails as flock does when the system
        // refuses the lock (EX_OSERR).
        {
            std::ofstream shim(dir / "bin" / "flock");
            shim << "#!/bin/bash\n"
                    "n=$(( $(cat \"$FLOCK_CALLS\" 2>/dev/null || echo 0) + 1 ))\n"
                    "echo \"$n\" >\"$FLOCK_CALLS\"\n"
                    "held=1\n"
                    "while [ $# -gt 0 ]; do [ \"$1\" = -E ] && held=$2; shift; done\n"
                    "[ \"$n\" -le \"$FLOCK_HELD\" ] && exit \"$held\"\n"
                    "echo 'flock: failed to get lock: No locks available' >&2\n"
                    "exit 71\n";
        }
        fs::permissions(dir / "bin" / "flock", fs::perms::owner_all);

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), QString::fromStdString((dir / "bin").string()) +
                                                       QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("FLOCK_CALLS"), QString::fromStdString((dir / "calls").string()));
        environment.insert(QStringLiteral("FLOCK_HELD"), QString::number(c.held));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("bash"), {QString::fromStdString((dir / "run").string())});
        ASSERT_TRUE(process.waitForStarted(zyn::test::kOtherProgramWaitMs));
        const bool ended = process.waitForFinished(60000);
        if (!ended)
        {
            process.kill();
            process.waitForFinished(zyn::test::kOtherProgramWaitMs);
        }
        const std::string errors = process.readAllStandardError().toStdString();
        const fs::path release = dir / "build" / "release";
        ASSERT_TRUE(ended) << "still looking for a set after a minute, " << DemoSets(release).size()
                           << " made";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << errors;
        EXPECT_EQ(DemoSets(release), c.sets);
        EXPECT_NE(errors.find("Cannot lock " + release.string() + c.lockTold +
                              "/.demo.lock to run the demo there (flock ended with 71)"),
                  std::string::npos)
            << errors;
        EXPECT_FALSE(fs::exists(release / "demo-settings")) << "the demo went on";
    }
}

void WriteFakeProgram(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/bash\n" << text;
    fs::permissions(path, fs::perms::owner_all);
}

std::string FileText(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RunScript, ASignalClosesTheSuiteThenEndsTheSimulatorAndTheScriptByIt)
{
    const struct
    {
        const char* what;
        int signal;
        bool toGroup; // as Ctrl+C: to the terminal's whole process group
        bool display;
    } cases[] = {
        {"SIGTERM, with a display", SIGTERM, false, true},
        {"SIGHUP, with a display", SIGHUP, false, true},
        {"Ctrl+C, with a display", SIGINT, true, true},
        {"SIGTERM, a batch run without a display", SIGTERM, false, false},
        {"SIGHUP, a batch run without a display", SIGHUP, false, false},
        {"Ctrl+C, a batch run without a display", SIGINT, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        fs::copy_file(SourceFile("run"), dir / "run");
        WriteFakeProgram(dir / "scripts" / "install-deps", "exit 0\n");
        WriteFakeProgram(dir / "scripts" / "demo-sim-settings", "exit 0\n");
        WriteFakeProgram(dir / "bin" / "cmake", "exit 0\n");
        const fs::path events = dir / "events";
        // Each writes one line for what reaches it, and waits in `wait`, so
        // a signal is taken at once. A signal the script started it with
        // ignored (SIGINT, in the background) cannot be trapped.
        WriteFakeProgram(dir / "build" / "release" / "zynsim", R"(while [ $# -gt 0 ]; do [ "$1" = --pty-file ] && pty=$2; shift; done
trap 'kill $sleeper; echo "sim ended" >>"$EVENTS"; exit 0' TERM
echo /dev/null >"$pty"
while :; do sleep 600 & sleeper=$!; wait $sleeper; done
)");
        WriteFakeProgram(dir / "build" / "release" / "zynplen", R"(for name in TERM HUP INT; do
    trap "kill \$sleeper; echo 'suite $name' >>\"\$EVENTS\"; exit 0" $name
done
echo "suite started $*" >>"$EVENTS"
while :; do sleep 600 & sleeper=$!; wait $sleeper; done
)");

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZYN_KEEP_WINDOWS"})
            environment.remove(QString::fromLatin1(name));
        if (c.display)
            environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
        environment.insert(QStringLiteral("PATH"), QString::fromStdString((dir / "bin").string()) +
                                                       QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("EVENTS"), QString::fromStdString(events.string()));
        process.setProcessEnvironment(environment);
        // A process group of its own and the signals' default actions, as a
        // terminal gives a command (a test program started in the background
        // of a script would hand on SIGINT ignored, which no trap can take).
        process.setChildProcessModifier(
            []
            {
                ::setpgid(0, 0);
                for (int signal : {SIGINT, SIGTERM, SIGHUP})
                    ::signal(signal, SIG_DFL);
            });
        process.start(QStringLiteral("bash"), {QString::fromStdString((dir / "run").string())});
        ASSERT_TRUE(process.waitForStarted(zyn::test::kOtherProgramWaitMs));
        const auto pid = static_cast<pid_t>(process.processId());
        // The suite runs (a safety net: a script that never gets there fails).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (FileText(events).find("suite started") == std::string::npos &&
               process.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string started = FileText(events);
        ASSERT_NE(started.find("suite started"), std::string::npos)
            << started << process.readAllStandardError().toStdString();
        EXPECT_EQ(started.find("-runbatch:") != std::string::npos, !c.display) << started;
        ASSERT_EQ(::kill(c.toGroup ? -pid : pid, c.signal), 0);
        const bool ended = process.waitForFinished(60000);
        if (!ended)
        {
            ::kill(-pid, SIGKILL);
            process.waitForFinished(zyn::test::kOtherProgramWaitMs);
        }
        ASSERT_TRUE(ended) << FileText(events);
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "exit code " << process.exitCode();
        EXPECT_EQ(process.exitCode(), c.signal);
        // The suite asked to close once, the simulator ended after it.
        const std::string told = FileText(events);
        EXPECT_EQ(told.substr(told.find('\n') + 1), "suite TERM\nsim ended\n") << told;
    }
}
} // namespace
