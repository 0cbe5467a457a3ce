// A save that waits for another program, as a window's saves do: the window
// waits for it no longer than its hold, whatever the save waits for (the
// disk included); while it waits, and once it is kept behind that program,
// it looks into no process again and writes nothing until something
// changed; and it holds nothing another program that saves the file needs.
#include "SettingsHolders.h"
#include "platform/settings/Profile.h"
#include "platform/settings/ProfileCounts.h"
#include "support/EventWait.h"
#include "support/FakeClock.h"
#include "support/FreshProcess.h"
#include "support/Preloaded.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace kept_save_test
{
namespace
{
using zyn::Profile;
using zyn::test::Heard;
using zyn::test::HoldingOpenForWriting;

void WriteSettings(const std::filesystem::path& file)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "[Panel]\nField=as it was\n";
}

// What the folder of the settings file sees written, made, removed or
// renamed from the moment it is made: a save that writes nothing leaves
// nothing here, not even QSettings' lock.
class FolderWrites
{
public:
    explicit FolderWrites(const std::filesystem::path& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, folder.c_str(),
                                IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FolderWrites()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Watching() const { return m_fd >= 0; }
    // The names written since, one a line.
    std::string Since()
    {
        std::string names;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                names += std::string(event->len ? event->name : "(the folder)") + "\n";
            }
        return names;
    }

private:
    int m_fd;
};

// With a window the write waits for its save at most its hold, counted from
// the moment it asked, whatever the save is doing then: here the disk holds
// the flush of the new file (a preloaded fsync that waits to be let go, as a
// disk under a heavy writer holds flushes for seconds). The change stays,
// reads see it, the status bar hears that the disk has not taken it yet, and
// it lands once the disk does.
TEST(KeptSave, AWindowsHoldCoversTheDisksFlush)
{
    zyn::test::InAFreshProcess(
        zyn::test::Preloaded({ZYN_HELD_FLUSH}),
        []
        {
            zyn::test::TempDir dir;
            const std::filesystem::path file = dir / "profile.ini";
            const std::filesystem::path hold = dir / "hold";
            std::filesystem::create_directory(hold);
            WriteSettings(file);
            Heard waiting; // outlives the store, whose worker may tell it up to its end
            Profile p(file);
            p.SaveOnAWorker(1000, waiting.Listener());
            ::setenv("ZYN_HELD_FLUSH_FOLDER", hold.c_str(), 1);
            ::setenv("ZYN_HELD_FLUSH_OF", ".saving-", 1);
            EXPECT_TRUE(p.WriteProfileString("Own", "Key", "behind the disk"));
            // The flush is held until the test lets it go (20 s at most): a
            // write that returned before has not waited for it.
            const bool letGo = std::filesystem::exists(hold / "go on");
            EXPECT_FALSE(letGo);
            EXPECT_TRUE(p.SavesPending()) << "the write waited for the disk";
            EXPECT_EQ(p.GetProfileString("Own", "Key"), "behind the disk");
            EXPECT_TRUE(zyn::test::PollUntil([&] { return waiting.Holds("the disk has not taken"); }))
                << ::testing::PrintToString(waiting.Texts());
            EXPECT_EQ(Profile(file).GetProfileString("Own", "Key"), "");
            std::ofstream(hold / "go on").close();
            ::unsetenv("ZYN_HELD_FLUSH_FOLDER");
            ASSERT_TRUE(zyn::test::PollUntil([&p] { return !p.SavesPending(); }));
            EXPECT_EQ(Profile(file).GetProfileString("Own", "Key"), "behind the disk");
            EXPECT_TRUE(zyn::test::PollUntil([&] { return !waiting.Texts().empty() && waiting.Texts().back().empty(); }))
                << "the status was not cleared";
        });
}

// Behind a program that keeps the file open for writing and writes nothing
// (an editor, a file-sync tool), a save asks the kernel, which says the same
// again and again: it looks into every process once to name the writer, not
// again while it waits out its bound, and once it gave up and keeps its
// change, it is tried again only rarely, with no look into any process and
// nothing written (no lock made, no record written again), until the writer
// lets go, when it lands at once.
TEST(KeptSave, LooksIntoNoProcessAndWritesNothingWhileNothingChanges)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    WriteSettings(file);
    zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
    ASSERT_TRUE(writer.held());
    Heard told;
    Profile p(file, 3000);
    p.SetReporter(told.Listener());
    p.SaveOnAWorker(200, {});
    EXPECT_TRUE(p.WriteProfileString("Own", "Key", "behind the writer"));
    ASSERT_TRUE(zyn::test::PollUntil([&] { return told.Holds("being written by another program"); }))
        << ::testing::PrintToString(told.Texts());
    const zyn::ProfileReadCounts kept = zyn::ReadCountsOf(p);
    EXPECT_LE(kept.scans, 2u) << "looked into every process again and again during its bound";

    FolderWrites folder(dir.path());
    ASSERT_TRUE(folder.Watching());
    // Long enough for a save tried again on a clock of a second or less to
    // show; a slower machine only tries less often.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const zyn::ProfileReadCounts later = zyn::ReadCountsOf(p);
    EXPECT_EQ(later.scans, kept.scans) << "looked into every process while nothing changed";
    EXPECT_LE(later.saves - kept.saves, 3u) << "tried again and again while nothing changed";
    EXPECT_EQ(folder.Since(), "") << "wrote while nothing changed";
    EXPECT_TRUE(p.SavesPending());

    writer.Release();
    ASSERT_TRUE(zyn::test::PollUntil([&p] { return !p.SavesPending(); }));
    EXPECT_EQ(Profile(file).GetProfileString("Own", "Key"), "behind the writer");
}

// A save that waits for a program writing the file holds no lock that
// QSettings' writers take: a QSettings program saves the file meanwhile, and
// the save lands on what that program wrote once the writer lets go.
TEST(KeptSave, AQSettingsSaveIsNotHeldByAWaitForAWriter)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    WriteSettings(file);
    zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
    ASSERT_TRUE(writer.held());
    Heard waiting;
    Profile p(file, 120000); // longer than the test: only the writer letting go ends the wait
    p.SaveOnAWorker(std::nullopt, waiting.Listener());
    auto save = std::async(std::launch::async, [&p] { return p.WriteProfileString("Own", "Key", "from the store"); });
    ASSERT_TRUE(zyn::test::PollUntil([&] { return waiting.Holds("is writing"); }))
        << ::testing::PrintToString(waiting.Texts());

    const pid_t qt = ::fork();
    if (qt == 0)
    {
        QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
        settings.setValue("QtWriter/Key", "from QSettings");
        settings.sync();
        std::_Exit(settings.status() == QSettings::NoError ? 0 : 1);
    }
    ASSERT_GT(qt, 0);
    int status = 0;
    const bool ended = zyn::test::PollUntil([&] { return ::waitpid(qt, &status, WNOHANG) == qt; },
                                            zyn::test::kOtherProgramWaitMs);
    if (!ended)
    {
        ::kill(qt, SIGKILL);
        ::waitpid(qt, &status, 0);
    }
    EXPECT_TRUE(ended) << "QSettings' save waited for the store's wait";
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);

    writer.Release();
    EXPECT_TRUE(save.get());
    const Profile reread(file);
    EXPECT_EQ(reread.GetProfileString("Own", "Key"), "from the store");
    EXPECT_EQ(reread.GetProfileString("QtWriter", "Key"), "from QSettings");
    EXPECT_EQ(reread.GetProfileString("Panel", "Field"), "as it was");
}
// Nothing can be writing a file that is not there: a store's first save
// makes it without a wait, even where no writer could be told (another
// user's folder, leases switched off), as no look can tell one of a file
// that is not there. It used to wait a second for such a file to rest.
TEST(KeptSave, TheFirstSaveOfAFileNotThereYetWaitsForNothing)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "Corvant" / "profile.ini";
    zyn::test::FakeClock clock;
    Profile p(file);
    EXPECT_TRUE(p.WriteProfileString("Own", "Key", "the first"));
    EXPECT_EQ(clock.SleptMs(), 0u);
    EXPECT_EQ(Profile(file).GetProfileString("Own", "Key"), "the first");
}
} // namespace
} // namespace kept_save_test
