// The desktop's opener over a launcher such as xdg-open: a launcher that
// takes a file and then finds no program for it is reported, so the caller
// can show the file some other way.
#include "app/widgets/Opener.h"
#include "support/GuiApplication.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
std::string ReadOpenerTestFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The launchers still running (each goes once it has ended and been reported).
int RunningLaunchers()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return static_cast<int>(QCoreApplication::instance()->findChildren<QProcess*>().size());
}

TEST(LauncherOpenerTest, ALauncherThatFindsNoProgramIsReportedLater)
{
    zyn::test::EnsureApplication();
    zyn::test::TempDir dir;
    // A stand-in for xdg-open: it notes what it was given and, as xdg-open
    // does when no program opens a file, complains on standard error and ends
    // with 3 for "none.html".
    const std::filesystem::path launcher = dir / "fake-xdg-open";
    std::ofstream(launcher) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "asked").string()
                            << "'\ncase \"$1\" in *none.html) echo \"xdg-open: no method available for opening '$1'\" >&2; "
                               "exit 3;; esac\nexit 0\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    const std::unique_ptr<zyn::Opener> opener = zyn::MakeLauncherOpener(QString::fromStdString(launcher.string()));

    bool pageFailed = false;
    bool noneFailed = false;
    const std::string page = (dir / "a page.html").string();
    const std::string none = (dir / "none.html").string();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(opener->Open(CString(page.c_str()), [&] { pageFailed = true; }));
    EXPECT_TRUE(opener->Open(CString(none.c_str()), [&] { noneFailed = true; }));
    // A part of a page: the address ends with it.
    EXPECT_TRUE(opener->OpenAt(CString(page.c_str()), "serial", {}));
    const bool ended = zyn::test::RunEventLoopUntil([] { return RunningLaunchers() == 0; });
    // The caller shows the file itself: the launcher's complaint is noise.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(ended);
    EXPECT_TRUE(noneFailed);
    EXPECT_FALSE(pageFailed);
    // Each launcher was given the file's URL.
    const std::string asked = ReadOpenerTestFile(dir / "asked");
    EXPECT_NE(asked.find("file://" + (dir / "a%20page.html").string() + "\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("file://" + (dir / "a%20page.html").string() + "#serial\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("file://" + none + "\n"), std::string::npos) << asked;
}

TEST(LauncherOpenerTest, WithoutALauncherTheToolkitAnswers)
{
    zyn::test::EnsureApplication();
    zyn::test::TempDir dir;
    const std::string page = (dir / "page.html").string();
    std::ofstream(page) << "<html></html>\n";
    bool failedLater = false;
    // A launcher that cannot start, and none at all: the toolkit's desktop
    // services answer, which on this platform (offscreen) is a refusal. What
    // they say about it on standard error is left out: the caller shows the
    // page itself.
    for (const char* launcher : {"/nonexistent/xdg-open", ""})
    {
        SCOPED_TRACE(launcher);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(zyn::MakeLauncherOpener(QString::fromUtf8(launcher))->Open(CString(page.c_str()), [&] { failedLater = true; }));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // Other warnings still reach standard error afterwards.
    testing::internal::CaptureStderr();
    qWarning("a warning of another kind");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("a warning of another kind"), std::string::npos);
    EXPECT_EQ(RunningLaunchers(), 0);
    EXPECT_FALSE(failedLater);
}
} // namespace
