#include "platform/settings/ProfileLock.h"
#include "platform/AccountNames.h"
#include "platform/AtomicFile.h"
#include "platform/settings/ProcOpenFiles.h"
#include "platform/settings/Profile.h"
#include "support/AsAnotherUser.h"
#include "support/BtrfsDisk.h"
#include "support/EndedProgramLock.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include "SettingsHolders.h"

#include <gtest/gtest.h>

#include <QSysInfo>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using zyn::Profile;
using zyn::ProfileLock;
using zyn::test::AnswerInAPidNamespaceOfItsOwn;
using zyn::test::HolderProcess;
using zyn::test::HoldingTheTurn;
using zyn::test::LockUser;
using zyn::test::SleepHookClock;
using zyn::test::Told;
using zyn::test::WriteFailureText;

TEST(ProfileLock, TheKernelsLocksAreFoundByInodeOnTheDeviceOfEitherName)
{
    // btrfs: stat() names the subvolume's device (0:41), /proc/locks and
    // the mount table the superblock's (0:40).
    const zyn::KernelFileId btrfs{257, ::makedev(0, 0x29), ::makedev(0, 0x28)};
    // Most file systems: both names agree.
    const zyn::KernelFileId ext4{257, ::makedev(8, 2), ::makedev(8, 2)};
    // The mount table was not readable: the inode alone.
    const zyn::KernelFileId unknownMount{257, ::makedev(0, 0x29), 0};
    const std::string locks = "1: FLOCK  ADVISORY  WRITE 4711 00:28:257 0 EOF\n"
                              "2: FLOCK  ADVISORY  WRITE 4712 08:02:257 0 EOF\n"
                              "3: -> FLOCK  ADVISORY  WRITE 4713 00:28:257 0 EOF\n"
                              "4: POSIX  ADVISORY  READ 4714 00:29:257 0 EOF\n"
                              "5: OFDLCK ADVISORY  WRITE -1 08:02:257 0 EOF\n"
                              "6: FLOCK  ADVISORY  WRITE 4716 00:28:258 0 EOF\n"
                              "7: FLOCK  ADVISORY  READ 4717 00:28:257 0 EOF\n"
                              "8: LEASE  ACTIVE    READ 4718 00:28:257 0 EOF\n"
                              "garbage\n"
                              // Shown again, as a list that changed while it was read may.
                              "1: FLOCK  ADVISORY  WRITE 4711 00:28:257 0 EOF\n";
    const struct
    {
        const char* what;
        zyn::KernelFileId file;
        bool flockOnly;
        std::vector<pid_t> holders;
    } cases[] = {
        {"btrfs, the turn", btrfs, true, {4711}},
        {"btrfs, any lock", btrfs, false, {4711, 4714, 4717}},
        {"devices that agree, the turn", ext4, true, {4712}},
        {"devices that agree, any lock", ext4, false, {4712, -1}},
        {"a mount not known, the turn", unknownMount, true, {4711, 4712}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zyn::KernelLockHolders(locks, c.file, c.flockOnly), c.holders);
    }
}

// A copy of the suite saving `file`: it holds its turn (the folder's kernel
// lock) and, at the step 's', saves in it and lets go; at 't' it takes its
// next turn and stops there, before its temporary exists.
std::function<void(HolderProcess::Child&)> CopyTakingTurns(const std::filesystem::path& file)
{
    return [file](HolderProcess::Child& child)
    {
        const auto take = [&]
        {
            const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return folder >= 0 && ::flock(folder, LOCK_EX) == 0 ? folder : -1;
        };
        int folder = take();
        child.Held(folder >= 0);
        int saves = 0;
        for (char order; (order = child.StepAsked()) != 0; child.StepDone())
        {
            if (order == 't' && folder < 0)
                folder = take();
            else if (order == 's' && folder >= 0)
            {
                zyn::AtomicFile save(file);
                if (save.Open() && save.Write("[Copy]\nSaves=" + std::to_string(++saves) + "\n"))
                    save.Commit();
                ::close(folder);
                folder = -1;
            }
        }
        if (folder >= 0)
            ::close(folder);
    };
}

// A copy was given up on while stopped in its turn, before its temporary
// existed. Continued, it saved and took its next turn: it looks as it did,
// yet it is not the standstill given up on.
TEST(ProfileLock, AHolderThatSavedSinceItWasGivenUpOnIsWaitedForAgain)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    zyn::test::FakeClock clock;
    constexpr std::uint32_t kStalledMs = 200;
    HolderProcess copy(CopyTakingTurns(file));
    ASSERT_TRUE(copy.held());
    std::optional<ProfileLock::GivenUp> givenUpOn;
    {
        ProfileLock lock(file, kStalledMs);
        EXPECT_FALSE(lock.Take(givenUpOn));
        EXPECT_EQ(lock.StuckOn(), ProfileLock::Stuck::Turn);
    }
    {
        const std::uint32_t began = clock.GetTickCount();
        ProfileLock lock(file, kStalledMs);
        EXPECT_FALSE(lock.Take(givenUpOn));
        EXPECT_LT(clock.GetTickCount() - began, kStalledMs) << "nothing new: given up at once";
    }
    ASSERT_TRUE(copy.Step('s'));
    ASSERT_TRUE(copy.Step('t'));
    // Its save of this turn goes on while the waiter waits.
    int looks = 0;
    ProfileLock::Seams seams;
    seams.beforeLook = [&]
    {
        if (looks++ == 1)
        {
            EXPECT_TRUE(copy.Step('s'));
        }
    };
    ProfileLock lock(file, kStalledMs, seams);
    EXPECT_TRUE(lock.Take(givenUpOn));
    EXPECT_FALSE(givenUpOn.has_value());
    EXPECT_GE(looks, 2);
}

// The two holders a save waits for, each held by a process of its own.
struct HolderCase
{
    const char* what;
    std::function<void(HolderProcess::Child&)> (*holding)(const std::filesystem::path&);
    ProfileLock::Stuck stuck;
};
const HolderCase kHolderCases[] = {
    {"a copy in its turn", &HoldingTheTurn, ProfileLock::Stuck::Turn},
    {"a holder of QSettings' lock", &zyn::test::HoldingQSettingsLock, ProfileLock::Stuck::QtLock},
};

// Stops (SIGSTOP) or continues (SIGCONT) the child `pid` and waits until it
// shows; false when it could not.
bool StopOrContinue(pid_t pid, bool stop)
{
    int status = 0;
    return ::kill(pid, stop ? SIGSTOP : SIGCONT) == 0 &&
           ::waitpid(pid, &status, stop ? WUNTRACED : WCONTINUED) == pid;
}

// A holder was given up on while stopped (SIGSTOP, Ctrl+Z). Continued, it
// goes on, though it may not show anything new before the next save's first
// look: that save waits for it again rather than give up at once.
TEST(ProfileLock, AStoppedHolderContinuedSinceItWasGivenUpOnIsWaitedForAgain)
{
    for (const HolderCase& c : kHolderCases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        zyn::test::FakeClock clock;
        constexpr std::uint32_t kStalledMs = 200;
        HolderProcess holder(c.holding(file));
        ASSERT_TRUE(holder.held());
        ASSERT_TRUE(StopOrContinue(holder.pid(), true));
        std::optional<ProfileLock::GivenUp> givenUpOn;
        {
            ProfileLock lock(file, kStalledMs);
            EXPECT_FALSE(lock.Take(givenUpOn));
            EXPECT_EQ(lock.StuckOn(), c.stuck);
        }
        {
            const std::uint32_t began = clock.GetTickCount();
            ProfileLock lock(file, kStalledMs);
            EXPECT_FALSE(lock.Take(givenUpOn));
            EXPECT_LT(clock.GetTickCount() - began, kStalledMs) << "still stopped: given up at once";
        }
        ASSERT_TRUE(StopOrContinue(holder.pid(), false));
        // It lets go while the next save waits for it.
        int looks = 0;
        ProfileLock::Seams seams;
        seams.beforeLook = [&]
        {
            if (looks++ == 1)
                holder.Release();
        };
        ProfileLock lock(file, kStalledMs, seams);
        EXPECT_TRUE(lock.Take(givenUpOn));
        EXPECT_FALSE(givenUpOn.has_value());
        EXPECT_GE(looks, 2);
    }
}

// An empty lock that no process holds is one left by a program killed while
// it made it, and is taken over after a second look. A lock made again under
// its name in between, by a live program that has not locked or written it
// yet, is another file and stays its maker's.
TEST(ProfileLock, ALockMadeAgainWhileALeftOneIsLookedAtStaysItsMakers)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::filesystem::path lockName = file.string() + ".lock";
    std::ofstream(lockName).close();
    int maker = -1;
    SleepHookClock clock(
        [&](int sleep)
        {
            if (sleep == 1)
            {
                // Another waiter removed the left lock, and a live program
                // made its own.
                std::filesystem::remove(lockName);
                maker = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            }
            else if (sleep == 2 && maker >= 0)
            {
                // Then it locks it and writes its text, as QLockFile does.
                const std::string text = std::to_string(::getpid()) + "\n" +
                                         std::filesystem::read_symlink("/proc/self/exe").filename().string() +
                                         "\n" + QSysInfo::machineHostName().toStdString() + "\n";
                EXPECT_EQ(::flock(maker, LOCK_EX | LOCK_NB), 0);
                EXPECT_EQ(::write(maker, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            }
        });
    std::optional<ProfileLock::GivenUp> givenUpOn;
    {
        ProfileLock lock(file, 1000);
        EXPECT_FALSE(lock.Take(givenUpOn)) << "the maker's lock was taken over";
        EXPECT_EQ(lock.StuckOn(), ProfileLock::Stuck::QtLock);
    }
    ASSERT_GE(maker, 0);
    struct stat made
    {
    };
    struct stat named
    {
    };
    ASSERT_EQ(::fstat(maker, &made), 0);
    EXPECT_TRUE(::lstat(lockName.c_str(), &named) == 0 && named.st_ino == made.st_ino)
        << "the maker's lock is gone";
    ::close(maker);
}

TEST(Profile, ASaveAfterTheCopyGivenUpOnSavedAgainLandsAndIsToldOnce)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    zyn::test::FakeClock clock;
    HolderProcess copy(CopyTakingTurns(file));
    ASSERT_TRUE(copy.held());
    Profile p(file);
    Told told;
    p.SetReporter(told.reporter());
    EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", 0));
    EXPECT_FALSE(p.WriteProfileInt("Settings", "FirstTime", 1));
    const std::string why = "another copy of this program holds its turn to save in " + dir.path().string() +
                            " and has not finished a save in 40 s";
    const std::string gaveUp =
        WriteFailureText(file, why, "lslocks names the process that holds the folder.");
    EXPECT_EQ(told.texts, std::vector<std::string>{gaveUp});
    // Continued, the copy saves as ever, and so does this store.
    ASSERT_TRUE(copy.Step('s'));
    for (int value = 2; value < 5; ++value)
        EXPECT_TRUE(p.WriteProfileInt("Settings", "FirstTime", value)) << value;
    EXPECT_EQ(p.LastWriteError(), "");
    EXPECT_EQ(told.texts,
              (std::vector<std::string>{gaveUp, "The settings file " + file.string() +
                                                    " could be written again: settings are saved again."}));
    copy.Release();
    const Profile reread(file);
    EXPECT_EQ(reread.GetProfileInt("Settings", "FirstTime", 7), 4u);
    EXPECT_EQ(reread.GetProfileInt("Copy", "Saves", 7), 1u) << "the copy's save kept";
}

// Makes `path` one the lock user may not read: root's and 0600 as a start
// under sudo with umask 077 leaves it, as root; the user's own and 0000
// otherwise.
void MakeUnreadableForTheLockUser(const std::filesystem::path& path)
{
    if (::geteuid() == 0)
    {
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }
    else
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
}

// Leaves `lock` as a program that ended leaves it, and with `remover` its
// ".rmlock" too, as a remover that ended leaves it: both ones the lock user
// may not read.
void LeaveLocksTheLockUserMayNotRead(const std::filesystem::path& lock, bool remover)
{
    ASSERT_TRUE(zyn::test::LeaveLockOfAnEndedProgram(lock));
    MakeUnreadableForTheLockUser(lock);
    if (remover)
    {
        const std::filesystem::path left = lock.string() + ".rmlock";
        ASSERT_TRUE(zyn::test::LeaveLockOfAnEndedProgram(left));
        MakeUnreadableForTheLockUser(left);
    }
}

// What the lock user's store came to in `folder`: "saved" or "not saved",
// then what it told, a line each, and whether the lock names are gone.
std::string SaveAsTheLockUser(const std::filesystem::path& file)
{
    const std::optional<std::string> answer =
        zyn::test::AnswerAsUser(LockUser(),
                                [&]
                                {
                                    // A lock judged held would be waited for, on this clock, and given up on.
                                    zyn::test::FakeClock clock;
                                    Profile p(file);
                                    Told told;
                                    p.SetReporter(told.reporter());
                                    std::string said =
                                        p.WriteProfileInt("Settings", "FirstTime", 0) ? "saved" : "not saved";
                                    for (const std::string& text : told.texts)
                                        said += "\n" + text;
                                    return said;
                                });
    return answer.value_or("no answer");
}

// A program taking QSettings' lock of `file` as QLockFile takes it, but
// paused (stopped, in a debugger, on a loaded machine) for `pauseMs` between
// making the lock file and locking it: it makes the file and keeps it open,
// then locks it, writes its text and holds it for `holdMs`, and then lets go
// as QLockFile does (removes, then closes). Into `report` it writes "kept"
// when the name still named its lock when it let go, otherwise "lost".
std::function<void(HolderProcess::Child&)> MakingQSettingsLockSlowly(const std::filesystem::path& file, int pauseMs,
                                                                     int holdMs, const std::filesystem::path& report)
{
    return [=](HolderProcess::Child& child)
    {
        const std::string name = file.string() + ".lock";
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        child.Held(fd >= 0);
        if (fd < 0)
            return;
        ::usleep(static_cast<useconds_t>(pauseMs) * 1000);
        const std::string text = std::to_string(::getpid()) + "\n" +
                                 std::filesystem::read_symlink("/proc/self/exe").filename().string() + "\n" +
                                 QSysInfo::machineHostName().toStdString() + "\n" +
                                 QSysInfo::machineUniqueId().toStdString() + "\n" +
                                 QSysInfo::bootUniqueId().toStdString() + "\n";
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::usleep(static_cast<useconds_t>(holdMs) * 1000);
        struct stat open
        {
        };
        struct stat named
        {
        };
        const bool kept = locked && ::fstat(fd, &open) == 0 && ::lstat(name.c_str(), &named) == 0 &&
                          open.st_ino == named.st_ino && open.st_dev == named.st_dev;
        if (kept)
            ::unlink(name.c_str());
        ::close(fd);
        std::ofstream(report) << (kept ? "kept" : "lost");
    };
}

// A QSettings program paused between making its lock and locking it holds
// it all the same: the save waits for it, and never removes it, whether this
// user may read it or not.
TEST(ProfileLock, ALockInItsMakingIsWaitedForAndNeverRemoved)
{
    constexpr int kPauseMs = 3000;
    constexpr int kHoldMs = 500;
    const struct
    {
        const char* what;
        bool unreadable;
    } cases[] = {
        {"a lock the saver may read", false},
        {"a lock the saver may not read", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        ASSERT_EQ(::chown(dir.path().c_str(), LockUser(), LockUser()), 0);
        const std::filesystem::path file = dir / "profile.ini";
        const std::filesystem::path report = dir / "maker.txt";
        // Before the maker starts its pause: a save that takes the lock after
        // the maker let go has then waited at least the pause and the hold,
        // however late this process ran on.
        const auto began = std::chrono::steady_clock::now();
        HolderProcess maker(MakingQSettingsLockSlowly(file, kPauseMs, kHoldMs, report));
        ASSERT_TRUE(maker.held());
        if (c.unreadable)
        {
            ASSERT_NO_FATAL_FAILURE(MakeUnreadableForTheLockUser(file.string() + ".lock"));
        }
        const std::optional<std::string> answer = zyn::test::AnswerAsUser(
            LockUser(),
            [&]
            {
                std::optional<ProfileLock::GivenUp> givenUpOn;
                ProfileLock lock(file);
                const bool taken = lock.Take(givenUpOn);
                const bool afterTheMaker = std::chrono::steady_clock::now() - began >=
                                           std::chrono::milliseconds(kPauseMs + kHoldMs);
                return std::string(taken ? "taken" : "not taken") +
                       (afterTheMaker ? " after the maker let go" : " while the maker held it");
            });
        maker.Release();
        EXPECT_EQ(answer.value_or("no answer"), "taken after the maker let go");
        std::ifstream said(report);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>()), "kept");
    }
}

// An empty lock that no process holds open was left by a program killed
// while it made it: taken over at once where every process of the machine
// can be seen; another user's, which the kernel tells this user nothing
// about, elsewhere only once it is older than QLockFile's stale time, as its
// maker may be one this user cannot see.
TEST(ProfileLock, AnEmptyLockNoOneHoldsOpenIsTakenOverAtOnceOrByItsAge)
{
    const struct
    {
        const char* what;
        bool asLockUser; // who sees another user's processes but not into them, and meets root's lock
        int ageSeconds;
        const char* answer;
    } cases[] = {
        {"every process seen", false, 0, "taken over"},
        {"not every process seen, another user's lock just made", true, 0, "waited for"},
        {"not every process seen, another user's lock older than the stale time", true, 31, "taken over"},
    };
    std::string leftOut;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.asLockUser && ::geteuid() != 0)
        {
            leftOut += std::string(leftOut.empty() ? "" : "; ") + c.what + ": only root can make it";
            continue;
        }
        zyn::test::TempDir dir;
        ASSERT_EQ(::chown(dir.path().c_str(), LockUser(), LockUser()), 0);
        const std::filesystem::path file = dir / "profile.ini";
        const std::filesystem::path lock = file.string() + ".lock";
        std::ofstream(lock).close();
        const timespec now{static_cast<time_t>(::time(nullptr)) - c.ageSeconds, 0};
        const timespec times[2] = {now, now};
        ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
        const std::optional<std::string> answer = zyn::test::AnswerAsUser(
            c.asLockUser ? LockUser() : ::geteuid(),
            [&]
            {
                const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf("/");
                if (!openers || openers->SeesAll() == c.asLockUser)
                    return std::string("left out");
                // A lock judged held is waited for on this clock, and given up on.
                zyn::test::FakeClock clock;
                std::optional<ProfileLock::GivenUp> givenUpOn;
                ProfileLock taking(file, 300);
                return std::string(taking.Take(givenUpOn) ? "taken over" : "waited for");
            });
        ASSERT_TRUE(answer.has_value());
        if (*answer == "left out")
        {
            leftOut += std::string(leftOut.empty() ? "" : "; ") + c.what + ": not so for this user here";
            continue;
        }
        EXPECT_EQ(*answer, c.answer);
    }
    if (!leftOut.empty())
        GTEST_SKIP() << leftOut;
}

// An empty lock of the user's own, left by a program killed while it made
// it, is taken over at once though this user cannot see every process: the
// kernel tells the lock's owner that nothing has it open. Saves bound to 2 s
// all land, each after a maker of its own was killed.
TEST(ProfileLock, AnEmptyLockOfTheUsersOwnLeftByAKilledMakerIsTakenOverAtOnce)
{
    constexpr int kSaves = 40;
    zyn::test::TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), LockUser(), LockUser()), 0);
    if (!zyn::test::LeasesAnswerFor(LockUser(), dir.path()))
        GTEST_SKIP() << "the kernel grants no leases here: such a lock is judged by its age";
    const std::filesystem::path file = dir / "profile.ini";
    const std::filesystem::path lockName = file.string() + ".lock";
    const std::optional<std::string> answer = zyn::test::AnswerAsUser(
        LockUser(),
        [&]
        {
            const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf("/");
            if (!openers || openers->SeesAll())
                return std::string("left out");
            // A lock judged held would be waited for on this clock, and given up on.
            zyn::test::FakeClock clock;
            Profile p(file, 2000);
            Told told;
            p.SetReporter(told.reporter());
            std::string said;
            for (int save = 0; save < kSaves; ++save)
            {
                int made[2];
                if (::pipe(made) != 0)
                    return std::string("no pipe");
                const pid_t maker = ::fork();
                if (maker == 0)
                {
                    const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                    if (::write(made[1], fd >= 0 ? "y" : "n", 1) == 1)
                        ::pause();
                    std::_Exit(1);
                }
                ::close(made[1]);
                char got = 0;
                const bool madeIt = ::read(made[0], &got, 1) == 1 && got == 'y';
                ::close(made[0]);
                ::kill(maker, SIGKILL);
                ::waitpid(maker, nullptr, 0);
                said += std::string(!madeIt                                       ? "not made"
                                    : p.WriteProfileInt("Settings", "Save", save) ? "saved"
                                                                                  : "not saved") +
                        " ";
            }
            for (const std::string& text : told.texts)
                said += "\n" + text;
            return said;
        });
    ASSERT_TRUE(answer.has_value());
    if (*answer == "left out")
        GTEST_SKIP() << "this user sees every process here: nothing to show";
    std::string allSaved;
    for (int save = 0; save < kSaves; ++save)
        allSaved += "saved ";
    EXPECT_EQ(*answer, allSaved);
    EXPECT_FALSE(std::filesystem::exists(lockName));
    EXPECT_EQ(Profile(file).GetProfileInt("Settings", "Save", 99), static_cast<unsigned>(kSaves - 1));
}

// A lock in its making whose maker pauses there far longer than QLockFile's
// stale time (stopped with Ctrl+Z at that moment) is never taken over while
// anything shows that its maker holds it open: the kernel tells the lock's
// owner, and /proc tells the user whose process holds it, whoever owns the
// lock (here root, where this user's QSettings program reads it).
TEST(ProfileLock, ALockInItsMakingIsNeverTakenOverByItsAge)
{
    const bool root = ::geteuid() == 0;
    const struct
    {
        const char* what;
        bool rootsLock; // made by root, and held open by the lock user's program; otherwise made by it
    } cases[] = {
        {"the user's own lock, its maker paused", false},
        {"root's lock, held open by a program of the user's", true},
    };
    std::string leftOut;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.rootsLock && !root)
        {
            leftOut = "root's lock was left out: only root can make it";
            continue;
        }
        zyn::test::TempDir dir;
        ASSERT_EQ(::chown(dir.path().c_str(), LockUser(), LockUser()), 0);
        if (!c.rootsLock && !zyn::test::LeasesAnswerFor(LockUser(), dir.path()))
        {
            leftOut = "the kernel grants no leases here: the user's own lock was left out";
            continue;
        }
        const std::filesystem::path file = dir / "profile.ini";
        const std::filesystem::path lockName = file.string() + ".lock";
        if (c.rootsLock)
            std::ofstream(lockName).close();
        HolderProcess maker(
            [&](HolderProcess::Child& child)
            {
                const int fd =
                    ::geteuid() == LockUser() || zyn::test::BecomeUser(LockUser())
                        ? ::open(lockName.c_str(),
                                 c.rootsLock ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                                 0644)
                        : -1;
                child.Held(fd >= 0);
                child.Released(-1);
            });
        ASSERT_TRUE(maker.held());
        const timespec anHourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, lockName.c_str(), anHourAgo, 0), 0);
        const zyn::FileStamp made = zyn::FileStamp::Of(lockName);
        const std::optional<std::string> answer = zyn::test::AnswerAsUser(
            LockUser(),
            [&]
            {
                // A lock judged held is waited for on this clock, and given up on.
                zyn::test::FakeClock clock;
                std::optional<ProfileLock::GivenUp> givenUpOn;
                ProfileLock taking(file, 2000);
                return std::string(taking.Take(givenUpOn) ? "taken over" : "waited for");
            });
        EXPECT_EQ(answer.value_or("no answer"), "waited for");
        EXPECT_EQ(zyn::FileStamp::Of(lockName), made) << "the maker's lock was removed";
    }
    if (!leftOut.empty())
        GTEST_SKIP() << leftOut;
}

// In a pid namespace of its own (a container), /proc/locks leaves out the
// locks of every process outside it: a lock that this user may not read and
// that /proc/locks does not list may still be held, and is waited for.
TEST(ProfileLock, ALiveHoldersLockIsWaitedForFromAnotherPidNamespace)
{
    zyn::test::TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), LockUser(), LockUser()), 0);
    const std::filesystem::path file = dir / "profile.ini";
    const std::filesystem::path lockName = file.string() + ".lock";
    HolderProcess holder(zyn::test::HoldingQSettingsLock(file));
    ASSERT_TRUE(holder.held());
    ASSERT_NO_FATAL_FAILURE(MakeUnreadableForTheLockUser(lockName));
    const zyn::FileStamp held = zyn::FileStamp::Of(lockName);
    std::string why;
    const std::optional<std::string> answer = AnswerInAPidNamespaceOfItsOwn(
        [&]
        {
            // Whether /proc/locks here lists the holder's lock at all.
            std::string said;
            const int fd = ::open(lockName.c_str(), O_PATH | O_CLOEXEC);
            const std::optional<zyn::KernelFileId> id = fd >= 0 ? zyn::KernelIdOf(fd) : std::nullopt;
            if (fd >= 0)
                ::close(fd);
            said =
                id && zyn::KernelLockHolders(zyn::ReadProcLocks().value_or(std::string()), *id, false).empty()
                    ? "not listed"
                    : "listed";
            // A live holder's lock is waited for on this clock, and given up on.
            zyn::test::FakeClock clock;
            std::optional<ProfileLock::GivenUp> givenUpOn;
            ProfileLock lock(file, 300);
            return said + (lock.Take(givenUpOn) ? ", taken over" : ", waited for");
        },
        why);
    if (!answer && !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(answer.has_value());
    if (*answer == "listed, waited for")
        GTEST_SKIP() << "/proc/locks lists the locks of processes outside the namespace here: nothing to show";
    EXPECT_EQ(*answer, "not listed, waited for");
    EXPECT_EQ(zyn::FileStamp::Of(lockName), held) << "the holder's lock was removed";
}

// Runs `body` as the lock user where /proc/locks cannot be read (a socket
// bound over it in a mount namespace of its own: opening it fails); its
// answer, or nothing with `why` set when that cannot be made here.
std::optional<std::string> AnswerWithProcLocksUnreadable(const std::filesystem::path& dir,
                                                         const std::function<std::string()>& body,
                                                         std::string& why)
{
    const auto ended = zyn::test::AnswerOfAChild(
        [&](int answer)
        {
            const std::string socketName = (dir / "locks.socket").string();
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (socketName.size() >= sizeof address.sun_path)
                return 10;
            socketName.copy(address.sun_path, socketName.size());
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (socket < 0 || ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(socketName.c_str(), "/proc/locks", nullptr, MS_BIND, nullptr) != 0)
                return 10;
            return zyn::test::WriteAnswerAsLockUser(body, answer);
        });
    if (!ended)
        return std::nullopt;
    if (ended->second == 10)
        why = "/proc/locks cannot be hidden here (a mount namespace takes root)";
    return ended->second == 0 ? std::optional<std::string>(ended->first) : std::nullopt;
}

// Where /proc/locks cannot be read, the locks it would list are unknown, not
// none: a live holder's lock that this user may not read is waited for, not
// taken over as left by a program that ended.
TEST(ProfileLock, ALiveHoldersLockIsWaitedForWhereTheKernelsLocksCannotBeRead)
{
    zyn::test::TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), LockUser(), LockUser()), 0);
    const std::filesystem::path file = dir / "profile.ini";
    const std::filesystem::path lockName = file.string() + ".lock";
    HolderProcess holder(zyn::test::HoldingQSettingsLock(file));
    ASSERT_TRUE(holder.held());
    ASSERT_NO_FATAL_FAILURE(MakeUnreadableForTheLockUser(lockName));
    const zyn::FileStamp held = zyn::FileStamp::Of(lockName);
    std::string why;
    const std::optional<std::string> answer = AnswerWithProcLocksUnreadable(
        dir.path(),
        [&]
        {
            const std::string read = zyn::ReadProcLocks() ? "read" : "unreadable";
            zyn::test::FakeClock clock;
            std::optional<ProfileLock::GivenUp> givenUpOn;
            ProfileLock lock(file, 300);
            return read + (lock.Take(givenUpOn) ? ", taken over" : ", waited for");
        },
        why);
    if (!answer && !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "unreadable, waited for");
    EXPECT_EQ(zyn::FileStamp::Of(lockName), held) << "the holder's lock was removed";
}

// A lock no process holds a kernel lock on is left over, though this user
// may not read it: taken over at once where the folder lets this user
// remove it, whoever owns it.
TEST(ProfileLock, ALockNoProcessHoldsIsTakenOverAtOnceThoughItCannotBeRead)
{
    const struct
    {
        const char* what;
        bool remover; // a QLockFile remover's ".rmlock" left beside the lock
    } cases[] = {
        {"a lock of a program that ended", false},
        {"a remover's lock left beside it", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        ASSERT_EQ(::chown(dir.path().c_str(), LockUser(), LockUser()), 0);
        const std::filesystem::path file = dir / "profile.ini";
        const std::filesystem::path lock = file.string() + ".lock";
        const std::filesystem::path remover = lock.string() + ".rmlock";
        ASSERT_NO_FATAL_FAILURE(LeaveLocksTheLockUserMayNotRead(lock, c.remover));
        EXPECT_EQ(SaveAsTheLockUser(file), "saved");
        EXPECT_FALSE(std::filesystem::exists(lock));
        EXPECT_FALSE(std::filesystem::exists(remover));
        EXPECT_EQ(Profile(file).GetProfileInt("Settings", "FirstTime", 7), 0u);
    }
}

// Where the folder does not let this user remove such a lock, the save says
// at once which it is, whose, and who may remove it.
TEST(ProfileLock, ALockNoProcessHoldsThatCannotBeRemovedIsToldAtOnce)
{
    const bool root = ::geteuid() == 0;
    // The locks' owner: root, or the user who runs the tests.
    const std::string owner = zyn::UserNameOf(::geteuid()).value_or("user " + std::to_string(::geteuid()));
    const struct
    {
        const char* what;
        bool remover; // the ".rmlock" left too, which is met first
        bool sticky;  // a folder open to all, such as /tmp (root's locks); otherwise one the saver may not
                      // write
    } cases[] = {
        {"in a sticky folder", false, true},
        {"a remover's lock, in a sticky folder", true, true},
        {"in a folder the saver may not write", false, false},
    };
    std::string leftOut;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.sticky && !root)
        {
            leftOut = "root's locks in a sticky folder were left out: only root can make them";
            continue;
        }
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        const std::filesystem::path lock = file.string() + ".lock";
        const std::filesystem::path remover = lock.string() + ".rmlock";
        ASSERT_NO_FATAL_FAILURE(LeaveLocksTheLockUserMayNotRead(lock, c.remover));
        if (c.sticky)
            ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        else
        {
            ASSERT_EQ(::chown(dir.path().c_str(), LockUser(), LockUser()), 0);
            ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        }
        const std::filesystem::path left = c.remover ? remover : lock;
        const std::string why = "its lock " + left.string() +
                                " was left by a program that ended and cannot be removed (" +
                                (c.sticky ? "Operation not permitted" : "Permission denied") + ")";
        const std::string remedy = c.sticky ? "No program holds the lock: its owner (root) may remove it."
                                            : "No program holds the lock: it belongs to " + owner +
                                                  "; remove it as a user who may write in its folder.";
        EXPECT_EQ(SaveAsTheLockUser(file), "not saved\n" + WriteFailureText(file, why, remedy));
        EXPECT_TRUE(std::filesystem::exists(left)) << "left as it was";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    }
    if (!leftOut.empty())
        GTEST_SKIP() << leftOut;
}

// The pids of the processes that hold the turn in the folder open as `fd`.
std::vector<pid_t> TurnHolders(int fd)
{
    const std::optional<zyn::KernelFileId> folder = zyn::KernelIdOf(fd);
    return folder ? zyn::KernelLockHolders(zyn::ReadProcLocks().value_or(std::string()), *folder, true)
                  : std::vector<pid_t>{};
}

// The turn handed from copy to copy is progress however long it takes, on
// every file system: on btrfs the kernel names the folder by another device
// than stat() does.
TEST(ProfileLock, TheTurnHandedOnIsProgressOnBtrfsToo)
{
    zyn::test::TempDir temp;
    const zyn::test::BtrfsDisk btrfs;
    std::vector<std::pair<const char*, std::filesystem::path>> places = {{"a temporary folder", temp.path()}};
    if (btrfs.mounted())
        places.emplace_back("btrfs", btrfs.path());
    for (const auto& [what, folder] : places)
    {
        SCOPED_TRACE(what);
        const std::filesystem::path file = folder / "profile.ini";
        zyn::test::FakeClock clock;
        constexpr std::uint32_t kStalledMs = 1000;
        constexpr int kHandOvers = 5;
        auto holder = std::make_unique<HolderProcess>(HoldingTheTurn(file));
        ASSERT_TRUE(holder->held());
        {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            EXPECT_EQ(TurnHolders(fd), std::vector<pid_t>{holder->pid()}) << "the holder found";
            ::close(fd);
        }
        // Between two looks more than the stall passes, and the turn goes
        // to another copy; at last no one holds it.
        int looks = 0;
        ProfileLock::Seams seams;
        seams.beforeLook = [&]
        {
            if (looks++ == 0)
                return;
            clock.Advance(kStalledMs + 1);
            holder.reset();
            if (looks <= kHandOvers)
            {
                holder = std::make_unique<HolderProcess>(HoldingTheTurn(file));
                EXPECT_TRUE(holder->held());
            }
        };
        std::optional<ProfileLock::GivenUp> givenUpOn;
        ProfileLock lock(file, kStalledMs, seams);
        EXPECT_TRUE(lock.Take(givenUpOn)) << "a hand-over not seen";
        EXPECT_GT(looks, kHandOvers);
    }
    if (!btrfs.mounted())
        GTEST_SKIP() << "not tried on btrfs: " << btrfs.whyNotMounted();
}

// A copy stands still in its turn while another program takes QSettings'
// lock during the wait: a lock that stood untouched for much of the wait is
// named as what the copy most likely waits for, whenever it was taken; one
// taken only just before the give-up is not (QSettings' writers save on).
TEST(ProfileLock, AQSettingsLockTakenDuringAWaitForTheTurnIsNamedOnceItStandsStill)
{
    constexpr std::uint32_t kStalledMs = 2000;
    const struct
    {
        const char* what;
        std::uint32_t takenAtMs; // into the wait
        bool named;
    } cases[] = {
        {"taken before the wait", 0, true},
        {"taken a quarter into the wait", kStalledMs / 4, true},
        {"taken just before the give-up", kStalledMs - 200, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        zyn::test::FakeClock clock;
        HolderProcess turn(HoldingTheTurn(file));
        ASSERT_TRUE(turn.held());
        std::unique_ptr<HolderProcess> qtLock;
        const std::uint32_t began = clock.GetTickCount();
        ProfileLock::Seams seams;
        seams.beforeLook = [&]
        {
            if (!qtLock && clock.GetTickCount() - began >= c.takenAtMs)
            {
                qtLock = std::make_unique<HolderProcess>(zyn::test::HoldingQSettingsLock(file));
                EXPECT_TRUE(qtLock->held());
            }
        };
        std::optional<ProfileLock::GivenUp> givenUpOn;
        ProfileLock lock(file, kStalledMs, seams);
        EXPECT_FALSE(lock.Take(givenUpOn));
        EXPECT_EQ(lock.StuckOn(), ProfileLock::Stuck::Turn);
        EXPECT_TRUE(qtLock) << "the lock was never taken";
        EXPECT_EQ(lock.TurnWaitsForQtLock(), c.named);
    }
}

// A holder stopped and continued again and again, without ever finishing,
// shows no progress: each save gives up on it within its bound.
TEST(ProfileLock, AHolderStoppedAndContinuedAgainAndAgainIsGivenUpOnWithinTheBound)
{
    for (const HolderCase& c : kHolderCases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        zyn::test::FakeClock clock;
        constexpr std::uint32_t kStalledMs = 3000;
        // Far more looks than the bound takes: a wait still going on then
        // ends with the holder let go.
        constexpr int kMostLooks = 300;
        HolderProcess holder(c.holding(file));
        ASSERT_TRUE(holder.held());
        int looks = 0;
        bool stopped = false;
        ProfileLock::Seams seams;
        seams.beforeLook = [&]
        {
            if (++looks < kMostLooks)
            {
                stopped = !stopped;
                EXPECT_TRUE(StopOrContinue(holder.pid(), stopped));
            }
            else if (looks == kMostLooks)
            {
                if (stopped)
                {
                    EXPECT_TRUE(StopOrContinue(holder.pid(), false));
                }
                stopped = false;
                holder.Release();
            }
        };
        std::optional<ProfileLock::GivenUp> givenUpOn;
        {
            const std::uint32_t began = clock.GetTickCount();
            ProfileLock lock(file, kStalledMs, seams);
            EXPECT_FALSE(lock.Take(givenUpOn)) << "waited until the holder let go";
            EXPECT_EQ(lock.StuckOn(), c.stuck);
            EXPECT_LT(clock.GetTickCount() - began, kStalledMs + 2000);
        }
        if (stopped)
        {
            EXPECT_TRUE(StopOrContinue(holder.pid(), false));
        }
    }
}

// A holder given up on while it ran and stopped since shows nothing new: the
// next save gives up at once rather than wait a whole bound again.
TEST(ProfileLock, AHolderStoppedSinceItWasGivenUpOnIsGivenUpOnAtOnce)
{
    for (const HolderCase& c : kHolderCases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        zyn::test::FakeClock clock;
        constexpr std::uint32_t kStalledMs = 3000;
        HolderProcess holder(c.holding(file));
        ASSERT_TRUE(holder.held());
        std::optional<ProfileLock::GivenUp> givenUpOn;
        {
            ProfileLock lock(file, kStalledMs);
            EXPECT_FALSE(lock.Take(givenUpOn));
        }
        ASSERT_TRUE(StopOrContinue(holder.pid(), true));
        {
            const std::uint32_t began = clock.GetTickCount();
            ProfileLock lock(file, kStalledMs);
            EXPECT_FALSE(lock.Take(givenUpOn));
            EXPECT_LT(clock.GetTickCount() - began, kStalledMs) << "waited a whole bound again";
        }
        ASSERT_TRUE(StopOrContinue(holder.pid(), false));
    }
}

// A waiter that was itself stopped (Ctrl+Z, a debugger) counts only the
// time it ran: its stop is left out of the count, and a holder that did
// nothing meanwhile is given up on once it held what the save waits for a
// bound of that time, no later.
TEST(ProfileLock, AWaitersOwnStopDoesNotCountAgainstTheHolder)
{
    constexpr std::uint32_t kStalledMs = 5000;
    constexpr std::uint32_t kOwnStopMs = 35000;
    struct Case
    {
        const char* what;
        std::function<void(HolderProcess::Child&)> holding;
        // Done while the waiter is stopped, and at the third look after it.
        std::function<void(HolderProcess&)> whileStopped;
        std::function<void(HolderProcess&)> later;
        bool taken;
    };
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const auto nothing = [](HolderProcess&) {};
    const Case cases[] = {
        // The turn was free meanwhile, and the copy holds its next one.
        {"a copy that saved meanwhile, then lets go", CopyTakingTurns(file),
         [](HolderProcess& copy)
         {
             EXPECT_TRUE(copy.Step('s'));
             EXPECT_TRUE(copy.Step('t'));
         },
         [](HolderProcess& copy) { EXPECT_TRUE(copy.Step('s')); }, true},
        {"a copy that never lets go", HoldingTheTurn(file), nothing, nothing, false},
        {"a holder of QSettings' lock that lets go", zyn::test::HoldingQSettingsLock(file), nothing,
         [](HolderProcess& holder) { holder.Release(); }, true},
        {"a holder of QSettings' lock that never lets go", zyn::test::HoldingQSettingsLock(file), nothing, nothing,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SleepHookClock clock([](int) {});
        HolderProcess holder(c.holding);
        ASSERT_TRUE(holder.held());
        int looks = 0;
        std::uint32_t stopped = 0;
        ProfileLock::Seams seams;
        seams.beforeLook = [&]
        {
            ++looks;
            if (looks == 2)
            {
                // Stopped in the sleep after this look.
                stopped = clock.GetTickCount();
                clock.StopInTheNextSleep(kOwnStopMs);
                c.whileStopped(holder);
            }
            else if (looks == 5)
                c.later(holder);
        };
        std::optional<ProfileLock::GivenUp> givenUpOn;
        const std::uint32_t began = clock.GetTickCount();
        ProfileLock lock(file, kStalledMs, seams);
        EXPECT_EQ(lock.Take(givenUpOn), c.taken);
        if (!c.taken)
        {
            const std::uint32_t ran = clock.GetTickCount() - began - kOwnStopMs;
            EXPECT_GE(ran, kStalledMs) << "the waiter's own stop counted";
            EXPECT_LT(ran, kStalledMs + 1000) << "the waiter's own stop started the count again";
        }
        EXPECT_GE(looks, 5);
    }
}
// A waiter stopped again and again for a little longer than a sleep may
// overrun on a loaded machine (Ctrl+Z and fg, a debugger's breakpoint, a
// machine that sleeps) still gives up on a holder that never moves within
// the bound of the time it ran: a stop is left out of the count, never a
// reason to count again from nothing.
TEST(ProfileLock, AWaiterStoppedAgainAndAgainGivesUpWithinTheBound)
{
    constexpr std::uint32_t kStalledMs = ProfileLock::kStalledMs;
    constexpr std::uint32_t kOwnStopMs = 2500;
    constexpr std::uint32_t kStopEveryMs = 35000;
    // Far past the bound: a wait still going on then ends with the holder
    // let go.
    constexpr std::uint32_t kLetGoAfterMs = 600000;
    for (const HolderCase& c : kHolderCases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        HolderProcess holder(c.holding(file));
        ASSERT_TRUE(holder.held());
        std::uint32_t stops = 0; // made: the sleep after the one that asked for it is over
        bool stopAsked = false;
        std::uint32_t lastStop = 0;
        SleepHookClock* ticks = nullptr;
        SleepHookClock clock(
            [&](int)
            {
                stops += std::exchange(stopAsked, false);
                if (ticks->GetTickCount() - lastStop >= kStopEveryMs)
                {
                    lastStop = ticks->GetTickCount();
                    ticks->StopInTheNextSleep(kOwnStopMs);
                    stopAsked = true;
                }
                if (ticks->GetTickCount() >= kLetGoAfterMs)
                    holder.Release();
            });
        ticks = &clock;
        std::optional<ProfileLock::GivenUp> givenUpOn;
        ProfileLock lock(file, kStalledMs);
        EXPECT_FALSE(lock.Take(givenUpOn)) << "still waiting after " << clock.GetTickCount() << " ms";
        EXPECT_EQ(lock.StuckOn(), c.stuck);
        ASSERT_GE(stops, 1u);
        const std::uint32_t ran = clock.GetTickCount() - stops * kOwnStopMs;
        EXPECT_GE(ran, kStalledMs) << "the waiter's own stops counted";
        EXPECT_LT(ran, kStalledMs + 1000) << stops << " stops of the waiter stretched the wait";
    }
}
} // namespace
