// What the kernel says of a file's other opens: real processes hold it as a
// test asks, and a lease must tell them whoever they are, where /proc shows
// them and where it does not.
#include "platform/settings/FileLease.h"

#include "SettingsHolders.h"
#include "platform/settings/ProcOpenFiles.h"
#include "support/AsAnotherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace file_lease_test
{
namespace
{
using zyn::KernelSays;
using zyn::test::Holding;
using zyn::test::HolderProcess;

const char* Said(KernelSays answer)
{
    switch (answer)
    {
    case KernelSays::Yes:
        return "yes";
    case KernelSays::No:
        return "no";
    case KernelSays::Unknown:
        break;
    }
    return "unknown";
}

TEST(FileLease, TellsWhetherAnyProcessHasTheFileOpenForWriting)
{
    const struct
    {
        const char* what;
        int flags; // another process's open; -1 for none
        bool mapped;
        KernelSays noOneWrites;
        KernelSays noOtherOpen;
    } cases[] = {
        {"no other open", -1, false, KernelSays::Yes, KernelSays::Yes},
        {"another process reads it", O_RDONLY, false, KernelSays::Yes, KernelSays::No},
        {"another process cut it to write it, as cp", O_WRONLY | O_TRUNC, false, KernelSays::No,
         KernelSays::No},
        {"another process reads and writes it", O_RDWR, false, KernelSays::No, KernelSays::No},
        {"another process appends to it", O_WRONLY | O_APPEND, false, KernelSays::No, KernelSays::No},
        // No descriptor of it is left for /proc to list.
        {"another process writes it through a mapping", O_RDWR, true, KernelSays::No, KernelSays::No},
    };
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "[Settings]\n";
    if (!zyn::test::LeasesAnswerFor(::geteuid(), dir.path()))
        GTEST_SKIP() << "the kernel grants no leases here (switched off, or none on this file system)";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::optional<HolderProcess> holder;
        if (c.flags >= 0)
        {
            holder.emplace(Holding(file, c.flags, c.mapped));
            ASSERT_TRUE(holder->held());
        }
        EXPECT_STREQ(Said(zyn::NoOneWrites(file)), Said(c.noOneWrites));
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_STREQ(Said(zyn::NoOtherOpen(fd)), Said(c.noOtherOpen));
        ::close(fd);
        if (c.mapped)
        {
            const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(file);
            ASSERT_TRUE(openers);
            EXPECT_TRUE(openers->writers.empty()) << "the mapping is no descriptor: /proc's lists miss it";
        }
    }
}

// This process's own descriptors count as any other's: the store never
// writes the file in place, so one of ours open for writing is another part
// of the program writing it.
TEST(FileLease, CountsThisProcesssOwnDescriptors)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "[Settings]\n";
    if (!zyn::test::LeasesAnswerFor(::geteuid(), dir.path()))
        GTEST_SKIP() << "the kernel grants no leases here (switched off, or none on this file system)";
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const int lookAt = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(lookAt, 0);
    EXPECT_STREQ(Said(zyn::NoOneWrites(file)), "yes");
    EXPECT_STREQ(Said(zyn::NoOtherOpen(lookAt)), "no") << "another descriptor of this process is open";
    ::close(reader);
    EXPECT_STREQ(Said(zyn::NoOtherOpen(lookAt)), "yes");
    const int writer = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_STREQ(Said(zyn::NoOneWrites(file)), "no");
    ::close(writer);
    ::close(lookAt);
}

// The program's own open of the file for writing (its log set to it) is
// told from any other: a write lease on it is granted exactly while no other
// open of the file is there, another process's or its own, for writing or
// reading; its duplicates share the open and count as one.
TEST(FileLease, TellsThisProcesssOwnOpenFromAnyOther)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::filesystem::path other = dir / "other.ini";
    std::ofstream(file) << "[Settings]\n";
    std::ofstream(other) << "[Settings]\n";
    if (!zyn::test::LeasesAnswerFor(::geteuid(), dir.path()))
        GTEST_SKIP() << "the kernel grants no leases here (switched off, or none on this file system)";
    const int log = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(log, 0);
    const int duplicate = ::fcntl(log, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(duplicate, 0);
    EXPECT_STREQ(Said(zyn::NoOneWrites(file)), "no");
    EXPECT_STREQ(Said(zyn::NoOtherOpenThanOwn(log, file)), "yes") << "a duplicate shares the open";
    const struct
    {
        const char* what;
        int flags; // another process's open
    } others[] = {{"another process reading it", O_RDONLY}, {"another process writing it", O_WRONLY | O_APPEND}};
    for (const auto& c : others)
    {
        SCOPED_TRACE(c.what);
        HolderProcess holder(Holding(file, c.flags));
        ASSERT_TRUE(holder.held());
        EXPECT_STREQ(Said(zyn::NoOtherOpenThanOwn(log, file)), "no");
    }
    const int second = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(second, 0);
    EXPECT_STREQ(Said(zyn::NoOtherOpenThanOwn(log, file)), "no") << "a second open of its own";
    ::close(second);
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_STREQ(Said(zyn::NoOtherOpenThanOwn(reader, file)), "unknown") << "not open for writing";
    EXPECT_STREQ(Said(zyn::NoOtherOpenThanOwn(log, other)), "unknown") << "a descriptor on another file";
    ::close(reader);
    EXPECT_STREQ(Said(zyn::NoOtherOpenThanOwn(log, file)), "yes");
    ::close(duplicate);
    ::close(log);
}

// What is no regular file, or not there, is never opened to be asked about.
TEST(FileLease, AnswersNothingForWhatIsNoRegularFile)
{
    zyn::test::TempDir dir;
    const std::filesystem::path fifo = dir / "profile.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_STREQ(Said(zyn::NoOneWrites(fifo)), "unknown");
    EXPECT_STREQ(Said(zyn::NoOneWrites(dir / "missing.ini")), "unknown");
    EXPECT_STREQ(Said(zyn::NoOtherOpen(-1)), "unknown");
}

// A user's own file is told about whoever writes it, root or a process this
// user cannot see into; another user's is not told about at all, as the
// kernel leases a file only to its owner.
TEST(FileLease, TellsTheOwnerOfWritersItCannotSeeAndNoOneElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to write as a user the asking user cannot see";
    zyn::test::TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), zyn::test::kNobody, zyn::test::kNobody), 0);
    const std::filesystem::path own = dir / "own.ini";
    const std::filesystem::path roots = dir / "roots.ini";
    std::ofstream(own) << "[Settings]\n";
    std::ofstream(roots) << "[Settings]\n";
    ASSERT_EQ(::chown(own.c_str(), zyn::test::kNobody, zyn::test::kNobody), 0);
    if (!zyn::test::LeasesAnswerFor(zyn::test::kNobody, dir.path()))
        GTEST_SKIP() << "the kernel grants no leases here (switched off, or none on this file system)";
    HolderProcess writer(Holding(own, O_WRONLY | O_TRUNC));
    ASSERT_TRUE(writer.held());
    const std::optional<std::string> answer =
        zyn::test::AnswerAsUser(zyn::test::kNobody,
                                [&]
                                {
                                    const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(own);
                                    const int fd = ::open(roots.c_str(), O_RDONLY | O_CLOEXEC);
                                    std::string said =
                                        std::string(openers && openers->writers.empty() ? "unseen" : "seen") +
                                        ", " + Said(zyn::NoOneWrites(own)) + ", " +
                                        Said(zyn::NoOneWrites(roots)) + ", " + Said(zyn::NoOtherOpen(fd));
                                    ::close(fd);
                                    return said;
                                });
    EXPECT_EQ(answer.value_or("no answer"), "unseen, no, unknown, unknown");
}

// A process in a pid namespace of its own (a container) finds no process
// outside it in /proc; the kernel tells it of a writer there all the same.
TEST(FileLease, TellsOfAWriterOutsideItsPidNamespace)
{
    zyn::test::TempDir dir;
    const uid_t user = zyn::test::LockUser();
    ASSERT_EQ(::chown(dir.path().c_str(), user, user), 0);
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "[Settings]\n";
    ASSERT_EQ(::chown(file.c_str(), user, user), 0);
    if (!zyn::test::LeasesAnswerFor(user, dir.path()))
        GTEST_SKIP() << "the kernel grants no leases here (switched off, or none on this file system)";
    HolderProcess writer(Holding(file, O_WRONLY | O_APPEND));
    ASSERT_TRUE(writer.held());
    std::string why;
    const std::optional<std::string> answer = zyn::test::AnswerInAPidNamespaceOfItsOwn(
        [&]
        {
            const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(file);
            const bool unseen = openers && !openers->wholeMachine && openers->writers.empty();
            return std::string(unseen ? "unseen, " : "seen, ") + Said(zyn::NoOneWrites(file));
        },
        why);
    if (!answer && !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(answer.value_or("no answer"), "unseen, no");
}

// A lease broken in the instant it is held tells its holder with a signal,
// whose default (SIGIO's) would end the process. A writer opening the file
// without blocking meets such a lease as EWOULDBLOCK: the process asking
// goes on until the writer met some, and must then end as it ends.
TEST(FileLease, ABreakOfTheLeaseNeverEndsTheProgram)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "[Settings]\n";
    if (!zyn::test::LeasesAnswerFor(::geteuid(), dir.path()))
        GTEST_SKIP() << "the kernel grants no leases here (switched off, or none on this file system)";
    auto* met = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(met, MAP_FAILED);
    new (met) std::atomic<int>(0);
    constexpr int kBreaks = 20;
    HolderProcess breaker(
        [&](HolderProcess::Child& child)
        {
            child.Held(true);
            while (met->load() < kBreaks && !child.Released(0))
            {
                const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                else if (errno == EWOULDBLOCK)
                    met->fetch_add(1);
            }
        });
    ASSERT_TRUE(breaker.held());
    const pid_t asker = ::fork();
    ASSERT_GE(asker, 0);
    if (asker == 0)
    {
        // Bounded only so that a machine where the two never meet ends the test.
        for (int asked = 0; met->load() < kBreaks && asked < 2'000'000; ++asked)
            zyn::NoOneWrites(file);
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(asker, &status, 0), asker);
    breaker.Release();
    const int breaks = met->load();
    ::munmap(met, sizeof(std::atomic<int>));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << " after " << breaks
        << " breaks";
    if (breaks == 0)
        GTEST_SKIP() << "no open met a lease in its instant here";
    std::printf("%d opens met a lease\n", breaks);
}
} // namespace
} // namespace file_lease_test
