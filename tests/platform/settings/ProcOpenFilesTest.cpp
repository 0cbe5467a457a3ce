// Who has a file open: real processes hold it as a test asks, and must be
// named as readers or writers by how their descriptors were opened.
#include "platform/settings/ProcOpenFiles.h"

#include "SettingsHolders.h"
#include "support/AsAnotherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace proc_open_files_test
{
namespace
{
using zyn::test::HolderProcess;

bool Lists(const std::vector<pid_t>& pids, pid_t pid)
{
    return std::ranges::find(pids, pid) != pids.end();
}

// A child that opens `file` once with each of `flags` and holds it until let go.
std::function<void(HolderProcess::Child&)> Holding(const std::filesystem::path& file, std::vector<int> flags)
{
    return [file, flags](HolderProcess::Child& child)
    {
        bool opened = true;
        for (const int each : flags)
            opened = ::open(file.c_str(), each | O_CLOEXEC) >= 0 && opened;
        child.Held(opened);
        child.Released(-1);
    };
}

struct OpenCase
{
    const char* name;
    std::vector<int> flags;
    bool writer;
};

TEST(ProcOpenFiles, NamesAChildByHowItOpenedTheFile)
{
    const std::vector<OpenCase> cases = {
        {"read only", {O_RDONLY}, false},
        {"write only, truncated as cp opens it", {O_WRONLY | O_TRUNC}, true},
        {"read and write", {O_RDWR}, true},
        {"appending", {O_WRONLY | O_APPEND}, true},
        {"read twice", {O_RDONLY, O_RDONLY}, false},
        {"read, and written through another descriptor", {O_RDONLY, O_WRONLY}, true},
    };
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "[Settings]\nA=1\n";
    for (const OpenCase& openCase : cases)
    {
        SCOPED_TRACE(openCase.name);
        HolderProcess holder(Holding(file, openCase.flags));
        ASSERT_TRUE(holder.held());
        const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(file);
        ASSERT_TRUE(openers);
        EXPECT_EQ(Lists(openers->writers, holder.pid()), openCase.writer);
        EXPECT_EQ(Lists(openers->readers, holder.pid()), !openCase.writer);
        // Each process once, whatever it holds.
        EXPECT_EQ(std::ranges::count(openers->readers, holder.pid()) +
                      std::ranges::count(openers->writers, holder.pid()),
                  1);
    }
}

TEST(ProcOpenFiles, AFileNobodyHoldsNamesNoOne)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::filesystem::path other = dir / "other.ini";
    std::ofstream(file) << "A=1\n";
    std::ofstream(other) << "A=1\n";
    // Another file held for writing is not this one.
    HolderProcess holder(Holding(other, {O_RDWR}));
    ASSERT_TRUE(holder.held());
    const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(file);
    ASSERT_TRUE(openers);
    EXPECT_TRUE(openers->readers.empty());
    EXPECT_TRUE(openers->writers.empty());
}

TEST(ProcOpenFiles, OurOwnDescriptorsAreListed)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "A=1\n";
    std::ifstream reading(file);
    ASSERT_TRUE(reading);
    const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(file);
    ASSERT_TRUE(openers);
    EXPECT_EQ(openers->readers, std::vector<pid_t>{::getpid()});
    EXPECT_TRUE(openers->writers.empty());
    EXPECT_TRUE(openers->ownWriting.empty());
}

// This process's own descriptors that write the file are named one by one
// (a log file set to the settings file), a child's are not among them.
TEST(ProcOpenFiles, OurOwnWritingDescriptorsAreNamed)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "A=1\n";
    HolderProcess child(Holding(file, {O_WRONLY}));
    ASSERT_TRUE(child.held());
    std::vector<int> writing;
    std::vector<int> fds;
    for (const int flags : {O_RDONLY, O_WRONLY | O_APPEND, O_RDWR})
    {
        const int fd = ::open(file.c_str(), flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        if (flags != O_RDONLY)
            writing.push_back(fd);
    }
    const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(file);
    const std::vector<int> own = zyn::OwnDescriptorsWriting(file);
    for (const int fd : fds)
        ::close(fd);
    ASSERT_TRUE(openers);
    EXPECT_EQ(openers->ownWriting, writing);
    EXPECT_EQ(own, writing);
    EXPECT_EQ(openers->self, ::getpid());
    EXPECT_TRUE(Lists(openers->writers, ::getpid()));
    EXPECT_TRUE(Lists(openers->writers, child.pid()));
}

// A process in a pid namespace of its own that still sees the /proc of the
// namespace above (unshare -p without a /proc of its own) is numbered there
// otherwise than getpid() says: its own descriptors are found under that
// number, and that is the number it is told it has, so that it never takes
// another process for itself.
TEST(ProcOpenFiles, OurOwnDescriptorsAreFoundWhereProcIsANamespaceAbove)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    std::ofstream(file) << "A=1\n";
    const auto ended = zyn::test::AnswerOfAChild(
        [&](int answer)
        {
            if (::unshare(CLONE_NEWPID) != 0)
                return 10;
            const pid_t first = ::fork(); // process 1 of the namespace, /proc as it was
            if (first == 0)
            {
                const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(file);
                const std::vector<int> own = zyn::OwnDescriptorsWriting(file);
                const bool right = fd >= 0 && ::getpid() == 1 && openers && openers->self > 1 &&
                                   openers->ownWriting == std::vector<int>{fd} && own == std::vector<int>{fd} &&
                                   Lists(openers->writers, openers->self) && !Lists(openers->writers, 1);
                const char said = right ? 'y' : 'n';
                std::_Exit(::write(answer, &said, 1) == 1 ? 0 : 12);
            }
            int status = 0;
            return first > 0 && ::waitpid(first, &status, 0) == first && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                                          : 13;
        });
    ASSERT_TRUE(ended);
    if (ended->second == 10)
        GTEST_SKIP() << "a pid namespace cannot be made here (it takes root)";
    EXPECT_EQ(ended->second, 0);
    EXPECT_EQ(ended->first, "y");
}

TEST(ProcOpenFiles, AFileThatIsNotThereHasNoOpeners)
{
    zyn::test::TempDir dir;
    EXPECT_FALSE(zyn::OpenersOf(dir / "missing.ini"));
}

// A FIFO held open by a child with no other end: opening it to look would
// block for ever; the scan must not.
TEST(ProcOpenFiles, AFifoHeldOpenIsNamedWithoutBeingOpened)
{
    zyn::test::TempDir dir;
    const std::filesystem::path fifo = dir / "profile.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // O_RDWR on a FIFO opens at once on Linux.
    HolderProcess holder(Holding(fifo, {O_RDWR}));
    ASSERT_TRUE(holder.held());
    const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(fifo);
    ASSERT_TRUE(openers);
    EXPECT_TRUE(Lists(openers->writers, holder.pid()));
}

// Whether some process holds rights (capabilities) this one lacks: this
// one may then not look into its descriptors, root or not.
bool AProcessHoldsRightsThisOneLacks()
{
    const auto rights = [](const std::string& status, const char* field)
    {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(field))
                return std::stoull(line.substr(std::string_view(field).size()), nullptr, 16);
        return 0ull;
    };
    const unsigned long long own = rights("/proc/self/status", "CapEff:");
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }) &&
            (rights(entry.path() / "status", "CapPrm:") & ~own) != 0)
            return true;
    }
    return false;
}

// Another user's processes cannot be looked into: a user who sees root's
// processes (the first among them) cannot see all openers.
TEST(ProcOpenFiles, AnotherUsersProcessesLeaveTheScanIncomplete)
{
    if (::geteuid() != 0)
    {
        const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf("/");
        ASSERT_TRUE(openers);
        struct stat first
        {
        };
        if (::stat("/proc/1", &first) == 0 && first.st_uid != ::geteuid())
        {
            EXPECT_FALSE(openers->everyProcessRead);
        }
        return;
    }
    const std::optional<std::string> answer = zyn::test::AnswerAsUser(
        zyn::test::kNobody,
        []
        {
            const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf("/");
            return !openers ? std::string("none") : openers->everyProcessRead ? "all" : "some";
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "some");
    // Root reads them all where it sees the whole machine, unless a process
    // holds rights this one lacks (a container's first process).
    const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf("/");
    ASSERT_TRUE(openers);
    if (openers->wholeMachine && !AProcessHoldsRightsThisOneLacks())
    {
        EXPECT_TRUE(openers->everyProcessRead);
    }
}

// Root without the right to look into processes that hold more rights than
// it (CAP_SYS_PTRACE dropped), beside root's processes that keep it: their
// descriptors can be listed, as they are root's, but not looked at. Those
// processes are not seen, though nothing refused the listing.
TEST(ProcOpenFiles, AProcessWhoseDescriptorsCannotBeLookedAtLeavesTheScanIncomplete)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to drop a right of root's";
    int channel[2] = {-1, -1};
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct rights[_LINUX_CAPABILITY_U32S_3]{};
        char answer = 'x';
        if (::syscall(SYS_capget, &header, rights) == 0)
        {
            rights[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
            rights[CAP_TO_INDEX(CAP_SYS_PTRACE)].permitted &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
            if (::syscall(SYS_capset, &header, rights) == 0)
            {
                const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf("/");
                answer = !openers ? 'n' : openers->everyProcessRead ? 'a' : 's';
            }
        }
        std::_Exit(::write(channel[1], &answer, 1) == 1 ? 0 : 1);
    }
    ::close(channel[1]);
    char answer = 0;
    const bool read = ::read(channel[0], &answer, 1) == 1;
    ::close(channel[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_TRUE(read);
    if (answer == 'x')
        GTEST_SKIP() << "the right to look into other processes cannot be dropped here";
    EXPECT_EQ(answer, 's') << "the test process, with rights the scan lacks, was taken for seen";
}
} // namespace
} // namespace proc_open_files_test
