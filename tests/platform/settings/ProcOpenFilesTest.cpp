// Who has a file open: real processes hold it as a test asks, and must be
// named as readers or writers by how their descriptors were opened.
#include "platform/settings/ProcOpenFiles.h"

#include "SettingsHolders.h"
#include "support/AsAnotherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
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
    // Root reads them all where it sees the whole machine.
    const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf("/");
    ASSERT_TRUE(openers);
    if (openers->wholeMachine)
    {
        EXPECT_TRUE(openers->everyProcessRead);
    }
}
} // namespace
} // namespace proc_open_files_test
