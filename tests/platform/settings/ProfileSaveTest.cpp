// What a save writes when another program changed the file since it was
// read: the save never writes over an edit it has not read.
#include "platform/settings/FileStamp.h"
#include "platform/settings/Profile.h"
#include "support/EventWait.h"
#include "support/FreshProcess.h"
#include "support/Preloaded.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Named, so that a unity batch with the other tests of the store keeps
// their helpers apart.
namespace profile_save_test
{
namespace
{
using zyn::Profile;

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits until the wall clock has just begun a new second, so that what
// follows has most of a second before the next one.
void AtTheStartOfASecond()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000 - now.tv_nsec) +
                                std::chrono::milliseconds(5));
}

// Rewrites `file` in place (same inode), as an editor that writes back into
// the file it opened does.
void WriteInPlace(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A file system that keeps whole seconds: a save waits for its turn while
// another program edits the file in place with text of the same size, in
// the second the file was last written in. The file's stamp is then what the
// save saw before it waited; its bytes are not, and the save must find that
// out rather than write the keys it read before the edit.
TEST(ProfileSave, AnEditInPlaceWhileTheSaveWaitsIsKeptWithWholeSecondTimes)
{
    zyn::test::InAFreshProcess(
        zyn::test::Preloaded({ZYN_WHOLE_SECOND_FILE_TIMES}),
        []
        {
            zyn::test::TempDir dir;
            const std::filesystem::path file = dir / "profile.ini";
            constexpr int kRounds = 3;
            int judged = 0;
            // A round counts only where the edit left the stamp as it was
            // (all of it within one second); a loaded machine may need more.
            for (int attempt = 0; attempt < 30 && judged < kRounds; ++attempt)
            {
                std::filesystem::remove(file);
                AtTheStartOfASecond();
                WriteInPlace(file, "[S]\nA=0000\n");
                Profile p(file);
                ASSERT_EQ(p.GetProfileInt("S", "A", 1), 0u);
                const zyn::FileStamp before = zyn::FileStamp::Of(file);

                // The turn is held (by another open of the folder, as
                // another copy would hold it) until the edit is made.
                const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(folder, 0);
                ASSERT_EQ(::flock(folder, LOCK_EX), 0);
                // The save's first look at the file ends with a close.
                const int watch = ::inotify_init1(IN_CLOEXEC);
                ASSERT_GE(watch, 0);
                ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_CLOSE_NOWRITE), 0);
                std::future<bool> saved = std::async(std::launch::async,
                                                      [&p] { return p.WriteProfileInt("S", "B", 2); });
                pollfd looked{watch, POLLIN, 0};
                ASSERT_EQ(::poll(&looked, 1, zyn::test::kEventWaitMs), 1) << "the save never read the file";
                ::close(watch);
                WriteInPlace(file, "[S]\nA=0001\n");
                const bool sameStamp = zyn::FileStamp::Of(file) == before;
                ::close(folder);
                ASSERT_TRUE(saved.get());
                if (!sameStamp)
                    continue; // the second was over: the stamp told the edit
                ++judged;
                EXPECT_EQ(Profile(file).GetProfileInt("S", "A", 1), 1u) << "the edit was written over";
                EXPECT_EQ(Profile(file).GetProfileInt("S", "B", 0), 2u);
            }
            if (judged == 0)
                GTEST_SKIP() << "no edit fell within the second of the write before it on this machine";
        });
}

// Another program rewrites the file in place as cp does: it cuts it to
// nothing and writes it again piece by piece, resting between them. A save in its turn meanwhile
// reads the file while it is being written, and must not write back only
// what was there when its read ended: it reads it again, or fails and says so.
TEST(ProfileSave, ASaveWhileAnotherProgramRewritesTheFileInPlaceKeepsEveryKeyOrFailsAndSaysSo)
{
    constexpr int kSections = 400;
    constexpr int kKeys = 100;
    std::string text;
    for (int s = 0; s < kSections; ++s)
    {
        text += "[Panel" + std::to_string(s) + "]\n";
        for (int k = 0; k < kKeys; ++k)
            text += "Field" + std::to_string(k) + "=the value of field " + std::to_string(k) + "\n";
    }
    ASSERT_GT(text.size(), 1'000'000u);
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    constexpr std::size_t kPiece = 32 * 1024;
    int landed = 0;
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteInPlace(file, text);
        Profile p(file);
        ASSERT_EQ(p.GetProfileString("Panel0", "Field0"), "the value of field 0");

        int opened[2];
        ASSERT_EQ(::pipe(opened), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0)
        {
            const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0 || ::write(opened[1], "o", 1) != 1)
                std::_Exit(2);
            for (std::size_t at = 0, size = 0; at < text.size(); at += size)
            {
                // A piece that ends a line would leave a file that looks
                // whole until the next one (nothing can tell it is not).
                size = std::min(kPiece, text.size() - at);
                while (at + size < text.size() && text[at + size - 1] == '\n')
                    ++size;
                if (::write(fd, text.data() + at, size) != static_cast<ssize_t>(size))
                    std::_Exit(3);
                ::usleep(10000); // the pace of a copy from a slow disk: over a second in all
            }
            std::_Exit(::close(fd) == 0 ? 0 : 4);
        }
        ::close(opened[1]);
        char started = 0;
        ASSERT_EQ(::read(opened[0], &started, 1), 1);
        ::close(opened[0]);

        std::vector<CString> told;
        p.SetReporter([&told](const CString& t) { told.push_back(t); });
        const bool saved = p.WriteProfileInt("Saves", "Round", round);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // The writer wrote into the file it opened; a save that landed
        // renamed its own over it.
        const Profile reread(file);
        int kept = 0;
        for (int s = 0; s < kSections; ++s)
            kept += static_cast<int>(reread.GetKeys(("Panel" + std::to_string(s)).c_str()).size());
        EXPECT_EQ(kept, kSections * kKeys) << (saved ? "the save wrote back a part of the file" : "");
        EXPECT_EQ(reread.GetProfileString("Panel399", "Field99"), "the value of field 99");
        if (saved)
        {
            ++landed;
            EXPECT_EQ(reread.GetProfileInt("Saves", "Round", -1), static_cast<unsigned>(round));
            EXPECT_TRUE(told.empty());
        }
        else
        {
            EXPECT_EQ(FileBytes(file), text);
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].str().find("kept writing it while it was read"), std::string::npos) << told[0].str();
        }
    }
    // Each save may fail on a machine too busy for the writer to finish
    // within the save's pauses; that is told, so no count of landed saves is
    // asked for.
    std::printf("%d of 6 saves landed while the file was being rewritten\n", landed);
}
} // namespace
} // namespace profile_save_test
