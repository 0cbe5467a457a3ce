// ./run picks a demo set of its own (build/release, then demo-2, demo-3, ...)
// by taking the first lock no other run holds. Only "held" may send it on to
// the next set: a lock that cannot be taken at all (no locks where the
// checkout lies) fails for every set alike, and taking it for "held" made
// demo-N folders without end. Such a failure is told, and the run ends.
//
// The script runs from a copy in a folder of its own, with a flock in front of
// the system's that answers as the case says; it never gets past the choice
// of its set to the build.
#include "projector/ProjectorShell.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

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
} // namespace
