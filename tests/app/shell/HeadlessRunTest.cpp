// The program itself started without a display: it must come up on the
// offscreen platform, answer every box as a batch run does and end on its
// own once start-up is through, not wait for a window nobody can see.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <string>

namespace
{
TEST(HeadlessRun, ThePlainProgramClosesOnceStartUpIsThrough)
{
    zyn::test::TempDir home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(home.path().string()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZYNPLEN_PATH), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    const bool finished = process.waitForFinished(120000);
    if (!finished)
        process.kill();
    const std::string output = process.readAll().toStdString();
    ASSERT_TRUE(finished) << "still running after two minutes:\n" << output;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(process.exitCode(), 0) << output;
    EXPECT_NE(output.find("started on the offscreen platform and closed again"), std::string::npos) << output;
}
} // namespace
