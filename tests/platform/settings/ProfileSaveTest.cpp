// What a save writes when another program changed the file since it was
// read: the save never writes over an edit it has not read.
#include "SettingsHolders.h"
#include "platform/Clock.h"
#include "platform/settings/FileStamp.h"
#include "platform/settings/ProcOpenFiles.h"
#include "platform/settings/Profile.h"
#include "platform/settings/ProfileLock.h"
#include "support/AsAnotherUser.h"
#include "support/EventWait.h"
#include "support/FakeClock.h"
#include "support/FreshProcess.h"
#include "support/Preloaded.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Named, so that a unity batch with the other tests of the store keeps
// their helpers apart.
namespace profile_save_test
{
namespace
{
using zyn::Profile;
using zyn::test::Heard;
using zyn::test::HoldingOpenForWriting;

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
            EXPECT_NE(told[0].str().find("being written"), std::string::npos) << told[0].str();
        }
    }
    // Each save may fail on a machine too busy for the writer to finish
    // within the save's pauses; that is told, so no count of landed saves is
    // asked for.
    std::printf("%d of 6 saves landed while the file was being rewritten\n", landed);
}

// The text of a settings file of `keys` keys whose values end in `tag`.
std::string SettingsText(int keys, const std::string& tag)
{
    std::string text;
    for (int k = 0; k < keys; ++k)
    {
        if (k % 100 == 0)
            text += "[Panel" + std::to_string(k / 100) + "]\n";
        text += "Field" + std::to_string(k % 100) + "=\"field " + std::to_string(k) + ", " + tag + "\"\n";
    }
    return text;
}

// What two saves of `p` beside the program's own descriptor `log` on its
// file come to: "<log>", then "y" or "n" for each save, then each text told,
// a line each.
std::string TwoSavesBeside(Profile& p, int log)
{
    zyn::test::Told told;
    p.SetReporter(told.reporter());
    std::string answer = std::to_string(log) + "\n";
    answer += p.WriteProfileString("Own", "Key", "first") ? "y" : "n";
    answer += p.WriteProfileString("Own", "Key", "second") ? "y" : "n";
    for (const std::string& text : told.texts)
        answer += "\n" + text;
    return answer;
}

// The lines of a child's answer, the last one whether or not it ends.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= text.size();)
    {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// How many keys of SettingsText(keys, tag) `profile` holds with their values.
int KeptOf(const Profile& profile, int keys, const std::string& tag)
{
    int kept = 0;
    for (int k = 0; k < keys; ++k)
        kept += profile.GetProfileString(("Panel" + std::to_string(k / 100)).c_str(),
                                         ("Field" + std::to_string(k % 100)).c_str())
                    .str() == "field " + std::to_string(k) + ", " + tag;
    return kept;
}

// Two saves beside the program's own descriptor (TwoSavesBeside's `answer`)
// that landed, with that descriptor told once.
void ExpectSavedBesideItsOwn(const std::string& answer, const std::filesystem::path& file)
{
    const std::vector<std::string> lines = Lines(answer);
    ASSERT_GE(lines.size(), 3u) << answer;
    EXPECT_EQ(lines[1], "yy") << answer;
    EXPECT_NE(lines[2].find("Saves do not wait for that"), std::string::npos) << answer;
    EXPECT_EQ(lines.size(), 3u) << "told more than once: " << answer;
    EXPECT_EQ(Profile(file).GetProfileString("Own", "Key"), "second");
}

// Two saves that waited for a writer beside the program's own descriptor
// and gave up, saying that descriptor is open too; the file kept its keys.
void ExpectWaitedBesideItsOwn(const std::string& answer, const std::filesystem::path& file)
{
    const std::vector<std::string> lines = Lines(answer);
    ASSERT_EQ(lines.size(), 4u) << answer;
    EXPECT_EQ(lines[1], "nn") << answer;
    EXPECT_NE(lines[3].find("this program has it open for writing too, by its descriptor " + lines[0]),
              std::string::npos)
        << answer;
    EXPECT_EQ(KeptOf(Profile(file), 30, "as it was"), 30);
}

// A writer that cuts the file to `text` and keeps it open for writing until
// released, as a copy in place does between two of its pieces.
std::function<void(zyn::test::HolderProcess::Child&)> WritingAndHolding(const std::filesystem::path& file,
                                                                        const std::string& text)
{
    return [=](zyn::test::HolderProcess::Child& child)
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        child.Held(fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
        child.Released(-1);
        ::close(fd);
    };
}

// A program that copies `text` over `file` in place, as `cp` from a slow disk
// does: the file opened with O_TRUNC, then written in pieces of `piece` bytes
// with rests of `restMs` between them, or with `atLineEnds` each piece cut
// at the first line end after that many bytes. It holds once it has opened
// the file (and written its first piece, with `pieceFirst`) and lets go once
// the copy is whole.
std::function<void(zyn::test::HolderProcess::Child&)> CopyingInPlace(const std::filesystem::path& file,
                                                                     const std::string& text,
                                                                     std::size_t piece, int restMs,
                                                                     bool pieceFirst, bool atLineEnds = false)
{
    return [=](zyn::test::HolderProcess::Child& child)
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        std::size_t at = 0;
        auto writePiece = [&]
        {
            const std::size_t lineEnd = atLineEnds ? text.find('\n', at + piece - 1) : std::string::npos;
            const std::size_t size =
                lineEnd != std::string::npos ? lineEnd + 1 - at : std::min(piece, text.size() - at);
            const bool written = ::write(fd, text.data() + at, size) == static_cast<ssize_t>(size);
            at += size;
            return written;
        };
        child.Held(fd >= 0 && (!pieceFirst || writePiece()));
        while (at < text.size())
        {
            ::usleep(static_cast<useconds_t>(restMs) * 1000);
            if (!writePiece())
                std::_Exit(3);
        }
        ::close(fd);
        child.Released(-1);
    };
}

// Another program copies a backup over the settings file in place, as
// `cp backup.ini profile.ini` from a slow disk or share does: it opens the
// file with O_TRUNC and writes it in pieces (cut anywhere, not at line ends),
// resting between them. A save made meanwhile must not take what has arrived
// so far (nor the empty file just after the cut) for the whole file: the
// copy ends within the save's bound, so the save waits for it and lands,
// keeping every key of it besides its own. It never writes a part of the
// copy back, and never calls the copy's unfinished text damaged.
TEST(ProfileSave, ASaveDuringACopyInPlaceWithRestsKeepsTheWholeCopy)
{
    struct CopyCase
    {
        const char* name;
        bool pieceBeforeSave; // false: the save comes just after the cut, before any byte
        int restMs;
    };
    const CopyCase cases[] = {
        {"rests of 300 ms", true, 300},
        {"rests of 500 ms", true, 500},
        {"a save just after the cut", false, 300},
    };
    constexpr int kKeys = 3000;
    constexpr int kPieces = 4;
    const std::string before = SettingsText(kKeys, "as it was");
    const std::string backup = SettingsText(kKeys, "from the backup");
    for (const CopyCase& copy : cases)
    {
        SCOPED_TRACE(copy.name);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        WriteInPlace(file, before);
        Profile p(file);
        ASSERT_EQ(KeptOf(p, 1, "as it was"), 1);
        std::vector<CString> told;
        p.SetReporter([&told](const CString& t) { told.push_back(t); });

        const std::size_t piece = backup.size() / kPieces + 7; // not at a line end
        zyn::test::HolderProcess copier(CopyingInPlace(file, backup, piece, copy.restMs, copy.pieceBeforeSave));
        ASSERT_TRUE(copier.held());
        const bool saved = p.WriteProfileString("Own", "Key", "saved during the copy");
        copier.Release();

        const Profile reread(file);
        EXPECT_EQ(KeptOf(reread, kKeys, "from the backup"), kKeys)
            << (saved ? "the save wrote back a part of the copy" : "the copy was lost");
        for (const CString& text : told)
            EXPECT_EQ(text.str().find("damaged"), std::string::npos) << text.str();
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged"));
        EXPECT_TRUE(saved) << "the copy ended within the bound";
        EXPECT_TRUE(told.empty()) << told.front().str();
        EXPECT_EQ(reread.GetProfileString("Own", "Key"), "saved during the copy");
    }
}

// Another program copies a backup over the file in place (opened with
// O_TRUNC, written whole, closed) while a save's new text is being flushed
// to the disk, which on a disk is most of a save's time: after the save read
// the file and found no writer. Renamed over the file then, the save would
// put the copy aside whole, the copy's text going with the file replaced;
// the save must find the file changed after its flush, and land on the
// copy. The flush is held (a preloaded fsync) until the copy is whole.
TEST(ProfileSave, ACopyInPlaceWhileASaveFlushesIsNotPutAside)
{
    zyn::test::InAFreshProcess(
        zyn::test::Preloaded({ZYN_HELD_FLUSH}),
        []
        {
            constexpr int kKeys = 300;
            zyn::test::TempDir dir;
            const std::filesystem::path file = dir / "profile.ini";
            const std::filesystem::path hold = dir / "hold";
            std::filesystem::create_directory(hold);
            WriteInPlace(file, SettingsText(kKeys, "as it was"));
            const std::string backup = SettingsText(kKeys, "from the backup");
            Profile p(file);
            ASSERT_EQ(KeptOf(p, kKeys, "as it was"), kKeys);
            std::vector<CString> told;
            p.SetReporter([&told](const CString& t) { told.push_back(t); });

            const pid_t copier = ::fork();
            if (copier == 0)
            {
                const bool flushing =
                    zyn::test::PollUntil([&] { return std::filesystem::exists(hold / "flushing"); });
                const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                const bool copied =
                    flushing && fd >= 0 &&
                    ::write(fd, backup.data(), backup.size()) == static_cast<ssize_t>(backup.size());
                if (fd >= 0)
                    ::close(fd);
                std::ofstream(hold / "go on").close();
                std::_Exit(copied ? 0 : 1);
            }
            ASSERT_GT(copier, 0);
            // The flush of the save's new text, not of QSettings' lock.
            ::setenv("ZYN_HELD_FLUSH_FOLDER", hold.c_str(), 1);
            ::setenv("ZYN_HELD_FLUSH_OF", ".saving-", 1);
            const bool saved = p.WriteProfileString("Own", "Key", "saved while a copy came");
            ::unsetenv("ZYN_HELD_FLUSH_FOLDER");
            int status = 0;
            ASSERT_EQ(::waitpid(copier, &status, 0), copier);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the copy was not made during a flush";

            const Profile reread(file);
            EXPECT_EQ(KeptOf(reread, kKeys, "from the backup"), kKeys) << "the save put the copy aside";
            EXPECT_TRUE(saved);
            EXPECT_EQ(reread.GetProfileString("Own", "Key"), "saved while a copy came");
            EXPECT_TRUE(told.empty()) << told.front().str();
        });
}

// A copy the saving user cannot see into (root's `sudo cp` over the user's
// file), in pieces that rest 300 ms, cut within lines or at line ends (as
// a copy from a slow source may stop anywhere). Where the kernel tells the
// file's owner that the file is open for writing, the save waits for the
// copy to end. Where it will not tell (a file the user writes through its
// group but does not own, leases switched off), the file must have held
// still for a second first, whatever its text looks like: a piece that ends
// a line looks whole. Either way the save lands on the whole copy. (Before,
// text cut at a line end was taken at once there: 6,285 of 60,000 keys.)
TEST(ProfileSave, ASaveDuringACopyItsUserCannotSeeKeepsTheWholeCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to copy as a user the saving user cannot see";
    constexpr int kKeys = 3000;
    constexpr int kPieces = 8;
    const std::string backup = SettingsText(kKeys, "from the backup");
    const struct
    {
        const char* what;
        bool atLineEnds;
        bool usersOwn; // else root's, which the user writes through its group
    } cases[] = {
        {"the user's own file, pieces cut within lines", false, true},
        {"the user's own file, pieces cut at line ends", true, true},
        {"root's file the user's group may write, pieces cut within lines", false, false},
        {"root's file the user's group may write, pieces cut at line ends", true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        WriteInPlace(file, SettingsText(kKeys, "as it was"));
        ASSERT_EQ(::chown(dir.path().c_str(), zyn::test::kNobody, zyn::test::kNobody), 0);
        if (c.usersOwn)
            ASSERT_EQ(::chown(file.c_str(), zyn::test::kNobody, zyn::test::kNobody), 0);
        else
        {
            ASSERT_EQ(::chown(file.c_str(), 0, zyn::test::kNobody), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        }
        const std::size_t piece = backup.size() / kPieces + 7;
        for (std::size_t at = piece; !c.atLineEnds && at < backup.size(); at += piece)
            ASSERT_NE(backup[at - 1], '\n') << "a piece that ends a line looks whole";

        zyn::test::HolderProcess copier(CopyingInPlace(file, backup, piece, 300, true, c.atLineEnds));
        ASSERT_TRUE(copier.held());
        const std::optional<std::string> answer = zyn::test::AnswerAsUser(
            zyn::test::kNobody,
            [&]
            {
                Profile p(file);
                zyn::test::Told told;
                p.SetReporter(told.reporter());
                // A value read first keeps what has arrived so far; found
                // again in the save's turn, it is no more finished for that.
                p.GetProfileString("Panel0", "Field0");
                std::string answer = p.WriteProfileString("Own", "Key", "saved during the copy") ? "y" : "n";
                for (const std::string& text : told.texts)
                    answer += '\n' + text;
                return answer;
            });
        copier.Release();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->find("damaged"), std::string::npos) << *answer;
        const Profile reread(file);
        EXPECT_EQ(KeptOf(reread, kKeys, "from the backup"), kKeys) << *answer;
        // The copy ends long before the save's bound, and before a file
        // changing unseen is given up on: the save lands where it ends.
        EXPECT_EQ(answer->substr(0, 1), "y") << "the copy ended within the bound";
        EXPECT_EQ(reread.GetProfileString("Own", "Key"), "saved during the copy");
    }
}

// A program this user cannot see (root's) keeps the user's file open for
// writing and writes nothing more, its text whole so far: the kernel tells
// the file's owner it is being written. The save fails and says so within
// its bound, the next one, and the next start's, give up at once, and once
// the program ended a save lands.
TEST(ProfileSave, ASaveGivesUpOnAWriterItCannotSeeAndSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to write as a user the saving user cannot see";
    const std::string half = SettingsText(150, "from the backup");
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    WriteInPlace(file, SettingsText(300, "as it was"));
    ASSERT_EQ(::chown(dir.path().c_str(), zyn::test::kNobody, zyn::test::kNobody), 0);
    ASSERT_EQ(::chown(file.c_str(), zyn::test::kNobody, zyn::test::kNobody), 0);
    if (!zyn::test::LeasesAnswerFor(zyn::test::kNobody, dir.path()))
        GTEST_SKIP() << "the kernel grants no leases here: such a writer is not told";
    zyn::test::HolderProcess copier(WritingAndHolding(file, half));
    ASSERT_TRUE(copier.held());
    const std::optional<std::string> answer = zyn::test::AnswerAsUser(
        zyn::test::kNobody,
        [&]
        {
            // The bound passes on this clock without a wait.
            zyn::test::FakeClock clock;
            Profile p(file, 2000);
            zyn::test::Told told;
            p.SetReporter(told.reporter());
            std::string said =
                p.WriteProfileString("Own", "Key", "saved during the copy") ? "saved" : "not saved";
            const std::uint64_t slept = clock.SleptMs();
            said += p.WriteProfileString("Own", "Key", "saved during the copy") ? ", saved" : ", not saved";
            said += clock.SleptMs() == slept ? " at once" : " after a wait";
            // The next start remembers the give-up, though it named no
            // writer: it does not wait its bound out again.
            Profile next(file, 600000);
            next.SetReporter([](const CString&) {});
            const std::uint64_t sleptBefore = clock.SleptMs();
            said += next.WriteProfileString("Own", "Key", "saved during the copy") ? ", saved" : ", not saved";
            said += clock.SleptMs() == sleptBefore ? " at once" : " after a wait";
            for (const std::string& text : told.texts)
                said += '\n' + text;
            return said;
        });
    EXPECT_EQ(answer.value_or("no answer"),
              "not saved, not saved at once, not saved at once\n" +
                  zyn::test::WriteFailureText(
                      file, "it is being written by another program, which has not finished in 2 s",
                      "Let the program that writes it finish first."));
    EXPECT_EQ(FileBytes(file), half);
    copier.Release();
    const std::optional<std::string> after = zyn::test::AnswerAsUser(
        zyn::test::kNobody,
        [&] { return Profile(file).WriteProfileString("Own", "Key", "saved after it") ? "y" : "n"; });
    EXPECT_EQ(after.value_or("no answer"), "y");
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".writers-given-up"));
    const Profile reread(file);
    EXPECT_EQ(KeptOf(reread, 150, "from the backup"), 150);
    EXPECT_EQ(reread.GetProfileString("Own", "Key"), "saved after it");
}

// Files a person writes may end without a line end after the last line,
// have CR line ends, or be empty: whole all the same. While the kernel tells
// the file's owner that no process has it open for writing, a save never
// waits on such a file, though the user cannot see every process.
TEST(ProfileSave, AWholeFileThatLooksUnfinishedIsNotWaitedOn)
{
    const struct
    {
        const char* what;
        const char* text;
        unsigned value; // of Settings/A
    } cases[] = {
        {"no line end after the last line", "[Settings]\nA=1", 1},
        {"CR line ends", "[Settings]\rA=1\r", 1},
        {"empty", "", 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        WriteInPlace(file, c.text);
        const uid_t user = ::geteuid() == 0 ? zyn::test::kNobody : ::geteuid();
        ASSERT_EQ(::chown(dir.path().c_str(), user, user), 0);
        ASSERT_EQ(::chown(file.c_str(), user, user), 0);
        if (!zyn::test::LeasesAnswerFor(user, dir.path()))
            GTEST_SKIP() << "the kernel grants no leases here: such a file is taken once it held still";
        const std::optional<std::string> answer = zyn::test::AnswerAsUser(
            user,
            [&]
            {
                // Every wait is a sleep on this clock, counted.
                zyn::test::FakeClock clock;
                Profile p(file);
                std::string said = std::to_string(p.GetProfileInt("Settings", "A", 7));
                said += p.WriteProfileInt("Settings", "B", 2) ? ", saved" : ", not saved";
                said += clock.SleptMs() == 0 ? " without a wait"
                                             : " after waits of " + std::to_string(clock.SleptMs()) + " ms";
                return said;
            });
        EXPECT_EQ(answer.value_or("no answer"), std::to_string(c.value) + ", saved without a wait");
        const Profile reread(file);
        EXPECT_EQ(reread.GetProfileInt("Settings", "A", 7), c.value);
        EXPECT_EQ(reread.GetProfileInt("Settings", "B", 7), 2u);
    }
}

// A program that keeps the file open for writing longer than a save may
// wait (a copy stalled on its source) leaves it as it is: the save fails and
// says the file is being written and by which process, the next one gives
// up at once, and a later save that finds the program gone lands.
TEST(ProfileSave, ASaveGivesUpOnAWriterThatDoesNotFinishAndSaysSo)
{
    const std::string backup = SettingsText(300, "from the backup");
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    WriteInPlace(file, SettingsText(300, "as it was"));
    constexpr std::uint32_t kBoundMs = 2000;
    Profile p(file, kBoundMs);
    ASSERT_EQ(KeptOf(p, 300, "as it was"), 300);
    std::vector<CString> told;
    p.SetReporter([&told](const CString& t) { told.push_back(t); });
    // Cut within a key's name, as a copy's piece may end anywhere.
    const std::string half = backup.substr(0, backup.find("\nField", backup.size() / 2) + 4);
    {
        zyn::test::HolderProcess copier(WritingAndHolding(file, half));
        ASSERT_TRUE(copier.held());
        // The waits on the process's clock, which moves only as the saves
        // sleep: a loaded machine cannot decide what "at once" is below.
        zyn::test::FakeClock clock;
        EXPECT_FALSE(p.WriteProfileString("Own", "Key", "saved during the copy"));
        EXPECT_EQ(FileBytes(file), half);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].str().find("being written by another program (process " + std::to_string(copier.pid()) +
                                     "), which has not finished in 2 s"),
                  std::string::npos)
            << told[0].str();
        EXPECT_EQ(told[0].str().find("damaged"), std::string::npos) << told[0].str();
        // While the same program holds the file as it was, the next save
        // gives up at once rather than wait out its bound again.
        const std::uint32_t start = clock.GetTickCount();
        EXPECT_FALSE(p.WriteProfileString("Own", "Key", "saved during the copy"));
        EXPECT_LT(clock.GetTickCount() - start, kBoundMs) << "waited out the bound again";
        EXPECT_EQ(FileBytes(file), half);
    }
    // The program ended with half the copy written: that is what the file
    // holds now, a damaged file, kept aside before it is written.
    EXPECT_TRUE(p.WriteProfileString("Own", "Key", "saved after it"));
    EXPECT_EQ(FileBytes(file.string() + ".damaged"), half);
    const Profile reread(file);
    EXPECT_EQ(reread.GetProfileString("Own", "Key"), "saved after it");
}

// The program itself may have the settings file open for writing (its log
// file set to it, or a descriptor it was started with, as `zynplen 3>>FILE`
// from a wrapper): the store never writes the file in place, so such a
// descriptor is never waited for, and is told once as this program's own.
// The kernel's read lease counts it as a writer too; a write lease on its
// own open tells that no other open is there, wherever /proc can see. One
// its parent handed on and keeps is the parent's too: the parent is a
// program of its own that may write there, and is named as the one that
// started this.
TEST(ProfileSave, TheProgramsOwnDescriptorOnTheFileNeverHoldsItsSaves)
{
    constexpr std::uint32_t kBoundMs = 1000;
    enum class Opened
    {
        SinceTheStore,  // by the program, once its store was made
        BeforeTheStore, // by the program, before its store was made
        ByTheParent,    // before the program was started, and held by its parent
    };
    struct OwnCase
    {
        const char* name;
        Opened opened;
    };
    for (const OwnCase& own : {OwnCase{"opened since the store was made", Opened::SinceTheStore},
                               OwnCase{"opened before the store was made", Opened::BeforeTheStore},
                               OwnCase{"handed on by its parent", Opened::ByTheParent}})
    {
        SCOPED_TRACE(own.name);
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        WriteInPlace(file, SettingsText(30, "as it was"));
        const int parents = own.opened == Opened::ByTheParent ? ::open(file.c_str(), O_WRONLY | O_APPEND) : -1;
        ASSERT_EQ(parents >= 0, own.opened == Opened::ByTheParent);
        // The answer: "<fd>", then "y" or "n" for each of two saves, then what was told.
        const std::optional<std::string> answer = zyn::test::AnswerAsUser(
            ::geteuid(),
            [&]
            {
                int log = own.opened == Opened::ByTheParent ? parents : -1;
                if (own.opened == Opened::BeforeTheStore)
                    log = ::open(file.c_str(), O_WRONLY | O_APPEND);
                Profile p(file, kBoundMs);
                if (own.opened == Opened::SinceTheStore)
                    log = ::open(file.c_str(), O_WRONLY | O_APPEND);
                return TwoSavesBeside(p, log);
            });
        if (parents >= 0)
            ::close(parents);
        ASSERT_TRUE(answer);
        const std::vector<std::string> lines = Lines(*answer);
        ASSERT_GE(lines.size(), 3u) << *answer;
        const std::string ownText = "open for writing in this program itself (descriptor " + lines[0] + ")";
        EXPECT_NE(lines[2].find(ownText), std::string::npos) << *answer;
        if (own.opened != Opened::ByTheParent)
        {
            ExpectSavedBesideItsOwn(*answer, file);
            continue;
        }
        // The parent's wait is the one bound; the second save gives up at once.
        EXPECT_EQ(lines[1], "nn") << *answer;
        ASSERT_EQ(lines.size(), 4u) << *answer;
        EXPECT_NE(lines[3].find("being written by another program (process " + std::to_string(::getpid()) +
                                ", which started this program)"),
                  std::string::npos)
            << *answer;
        EXPECT_EQ(KeptOf(Profile(file), 30, "as it was"), 30);
    }
}

// Where the program sees no process but those of its own pid namespace (a
// container), the kernel still tells its own descriptor on the file from a
// writer outside: with none, its saves land at once, also for a descriptor
// it had before its store was made (one it was started with, where it waited
// out its bound for itself and lost its change); with one, they wait for it,
// and say that the program's own descriptor is open on the file too.
TEST(ProfileSave, TheProgramsOwnDescriptorIsToldFromAWriterItCannotSee)
{
    constexpr std::uint32_t kBoundMs = 1000;
    struct OwnCase
    {
        const char* name;
        bool writerOutside;
        bool openedBefore; // as one the program was started with (`zynplen 3>>file`)
    };
    for (const OwnCase& c : {OwnCase{"no other writer", false, false},
                             OwnCase{"no other writer, opened before the store", false, true},
                             OwnCase{"a writer outside its namespace", true, false}})
    {
        SCOPED_TRACE(c.name);
        const bool writerOutside = c.writerOutside;
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        WriteInPlace(file, SettingsText(30, "as it was"));
        const uid_t user = zyn::test::LockUser();
        ASSERT_EQ(::chown(dir.path().c_str(), user, user), 0);
        ASSERT_EQ(::chown(file.c_str(), user, user), 0);
        if (!zyn::test::LeasesAnswerFor(user, dir.path()))
            GTEST_SKIP() << "the kernel does not tell the lock user of a file's opens here";
        // A process of its own, so that the program's process inherits no
        // descriptor of it.
        std::optional<zyn::test::HolderProcess> outside;
        if (writerOutside)
        {
            outside.emplace(zyn::test::Holding(file, O_WRONLY | O_APPEND));
            ASSERT_TRUE(outside->held());
        }
        std::string why;
        const std::optional<std::string> answer = zyn::test::AnswerInAPidNamespaceOfItsOwn(
            [&]
            {
                const int before = c.openedBefore ? ::open(file.c_str(), O_WRONLY | O_APPEND) : -1;
                Profile p(file, kBoundMs);
                const int log = c.openedBefore ? before : ::open(file.c_str(), O_WRONLY | O_APPEND);
                return TwoSavesBeside(p, log);
            },
            why);
        outside.reset();
        if (!answer && !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(answer);
        const std::vector<std::string> lines = Lines(*answer);
        ASSERT_GE(lines.size(), 3u) << *answer;
        EXPECT_NE(lines[2].find("open for writing in this program itself (descriptor " + lines[0] + ")"),
                  std::string::npos)
            << *answer;
        if (writerOutside)
            ExpectWaitedBesideItsOwn(*answer, file);
        else
            ExpectSavedBesideItsOwn(*answer, file);
    }
}

// A read for a value, on whatever thread asks (the GUI's among them), never
// waits out another program that keeps rewriting the file in place: it
// makes a short try and keeps the keys it has. Only a save waits.
TEST(ProfileSave, AValueReadUnderARewritingWriterReturnsAtOnce)
{
    // Large enough that every read of it overlaps one of the writer's writes
    // (the writer writes every few microseconds), small enough that one read
    // costs far less than the bound below on a loaded machine.
    const std::string text = SettingsText(20000, "rewritten");
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    WriteInPlace(file, text);
    Profile p(file);
    ASSERT_EQ(p.GetProfileString("Panel0", "Field0"), "field 0, rewritten");

    zyn::test::HolderProcess writer(
        [&](zyn::test::HolderProcess::Child& child)
        {
            // Adds a comment at the end, again and again until let go: the
            // file grows while any read of it is made, and keeps its keys.
            const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            child.Held(fd >= 0);
            constexpr std::string_view kComment = "; still writing\n";
            while (!child.Released(0) && ::write(fd, kComment.data(), kComment.size()) > 0)
                ::usleep(50);
            ::close(fd);
        });
    ASSERT_TRUE(writer.held());
    // The pauses of a read on the process's clock, which moves only as the
    // read sleeps: a loaded machine cannot decide what "at once" is.
    zyn::test::FakeClock clock;
    std::uint32_t longest = 0;
    for (int read = 0; read < 5; ++read)
    {
        const std::uint32_t start = clock.GetTickCount();
        const CString value = p.GetProfileString("Panel199", "Field99", "missing");
        longest = std::max(longest, clock.GetTickCount() - start);
        EXPECT_TRUE(value == "field 19999, rewritten") << value.str();
    }
    writer.Release();
    // A read that waits for the writer pauses for about 4 s in all.
    EXPECT_LT(longest, 1000u) << "a read for a value waited for the writer";
}


// The process's clock for a save, that has `atMs` run something of the
// test's (another program letting go) in the saving thread once the save
// has waited that long: so the moment is the save's, however loaded the
// machine.
class ClockWithAMoment final : public zyn::Clock
{
public:
    ClockWithAMoment(std::uint32_t atMs, std::function<void()> moment) : m_at(atMs), m_moment(std::move(moment)) {}

    std::uint32_t GetTickCount() override { return m_tick.load(); }
    void Sleep(std::uint32_t ms) override
    {
        if (m_tick.fetch_add(ms) + ms >= m_at && m_moment)
            std::exchange(m_moment, {})();
    }

private:
    std::atomic<std::uint32_t> m_tick{0};
    std::uint32_t m_at;
    std::function<void()> m_moment;
    zyn::ClockOverride m_override{*this};
};

// A save waits 30 s for a writer, reads the file once it lets go, and
// while it flushes its new text a second writer begins (a second copy over
// the file) and never ends: the save reads again in a round of its own,
// which waits only what is left of its one bound, not a bound of its own.
TEST(ProfileSave, ASavesRoundsShareItsOneBound)
{
    zyn::test::InAFreshProcess(
        zyn::test::Preloaded({ZYN_HELD_FLUSH}),
        []
        {
            zyn::test::TempDir dir;
            const std::filesystem::path file = dir / "profile.ini";
            const std::filesystem::path hold = dir / "hold";
            std::filesystem::create_directory(hold);
            WriteInPlace(file, SettingsText(10, "as it was"));
            // The second writer first, so that it holds nothing of the first.
            int release[2];
            ASSERT_EQ(::pipe(release), 0);
            const pid_t second = ::fork();
            if (second == 0)
            {
                ::close(release[1]);
                const bool flushing =
                    zyn::test::PollUntil([&] { return std::filesystem::exists(hold / "flushing"); });
                const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                const std::string_view begun = "[Copied]\nPart=1\n";
                const bool writing = flushing && fd >= 0 &&
                                     ::write(fd, begun.data(), begun.size()) == static_cast<ssize_t>(begun.size());
                std::ofstream(hold / "go on").close();
                char end = 0;
                const bool released = ::read(release[0], &end, 1) == 0;
                std::_Exit(writing && released ? 0 : 1);
            }
            ASSERT_GT(second, 0);
            ::close(release[0]);
            zyn::test::HolderProcess first(HoldingOpenForWriting(file));
            ASSERT_TRUE(first.held());

            ClockWithAMoment clock(30000, [&first] { first.Release(); });
            Profile p(file);
            std::vector<CString> told;
            p.SetReporter([&told](const CString& t) { told.push_back(t); });
            ::setenv("ZYN_HELD_FLUSH_FOLDER", hold.c_str(), 1);
            ::setenv("ZYN_HELD_FLUSH_OF", ".saving-", 1);
            EXPECT_FALSE(p.WriteProfileInt("Own", "Key", 1));
            ::unsetenv("ZYN_HELD_FLUSH_FOLDER");
            const std::uint32_t waited = clock.GetTickCount();
            EXPECT_TRUE(std::filesystem::exists(hold / "go on")) << "the second writer never began";
            EXPECT_GE(waited, zyn::ProfileLock::kStalledMs);
            EXPECT_LT(waited, zyn::ProfileLock::kStalledMs + 1000) << "each round waited a bound of its own";
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told.front().str().find("being written by another program (process " + std::to_string(second) +
                                              ")"),
                      std::string::npos)
                << told.front().str();

            ::close(release[1]);
            int status = 0;
            ASSERT_EQ(::waitpid(second, &status, 0), second);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        });
}

// A save waiting for a program that writes the file is itself stopped for
// longer than its bound; meanwhile that program ends and another begins to
// write. The save waits for the new one as for any writer, the time it ran,
// and lands once that one lets go: its own stop is no writer's time.
TEST(ProfileSave, ASaveStoppedWhileItWaitsForAWriterDoesNotCountItsStopAgainstTheNextWriter)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    WriteInPlace(file, SettingsText(10, "as it was"));
    auto first = std::make_unique<zyn::test::HolderProcess>(HoldingOpenForWriting(file));
    ASSERT_TRUE(first->held());
    std::unique_ptr<zyn::test::HolderProcess> next;
    constexpr std::uint32_t kLetsGoAfterMs = 10000;
    // The save's first sleep is its stop: the writers change over then, in
    // the saving thread, and the new one lets go once the save ran
    // kLetsGoAfterMs after it.
    std::uint32_t stoppedUntil = 0;
    bool letGo = false;
    zyn::test::SleepHookClock* ticks = nullptr;
    zyn::test::SleepHookClock clock(
        [&](int sleep)
        {
            if (sleep == 1)
            {
                stoppedUntil = ticks->GetTickCount();
                first.reset();
                next = std::make_unique<zyn::test::HolderProcess>(HoldingOpenForWriting(file));
                EXPECT_TRUE(next->held());
            }
            else if (!letGo && ticks->GetTickCount() >= stoppedUntil + kLetsGoAfterMs)
            {
                next->Release();
                letGo = true;
            }
        });
    ticks = &clock;
    clock.StopInTheNextSleep(zyn::ProfileLock::kStalledMs + 5000);
    Profile p(file);
    std::vector<CString> told;
    p.SetReporter([&told](const CString& t) { told.push_back(t); });
    EXPECT_TRUE(p.WriteProfileInt("Own", "Key", 1)) << ::testing::PrintToString(told.empty() ? "" : told.front().str());
    EXPECT_TRUE(next) << "the save never slept";
    const std::uint32_t runSinceTheStop = clock.GetTickCount() - stoppedUntil;
    EXPECT_GE(runSinceTheStop, kLetsGoAfterMs);
    EXPECT_LT(runSinceTheStop, kLetsGoAfterMs + 1000);
    EXPECT_EQ(Profile(file).GetProfileInt("Own", "Key", 0), 1);
}


// Every value read while a save waits for another program returns at once,
// and sees the change the save waits to write. A run nobody sees waits out
// the save (as here, for the writer to let go), and says so after a moment.
TEST(ProfileSave, ReadsDuringASavesWaitReturnAtOnceAndSeeItsChange)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    WriteInPlace(file, SettingsText(300, "as it was"));
    Heard waiting; // outlives the store, whose worker may tell it something up to its end
    Profile p(file, 60000); // longer than the test: only the writer letting go ends the wait
    p.SaveOnAWorker(std::nullopt, waiting.Listener());
    zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
    ASSERT_TRUE(writer.held());
    auto save = std::async(std::launch::async,
                           [&p] { return p.WriteProfileString("Own", "Key", "saved behind the writer"); });
    ASSERT_TRUE(zyn::test::PollUntil([&waiting] { return !waiting.Texts().empty(); }));
    EXPECT_TRUE(waiting.Holds("not saved yet")) << waiting.Texts().front();
    EXPECT_TRUE(waiting.Holds("waiting up to 60 s")) << waiting.Texts().front();

    EXPECT_EQ(p.GetProfileString("Own", "Key"), "saved behind the writer");
    EXPECT_EQ(KeptOf(p, 300, "as it was"), 300);
    EXPECT_TRUE(p.HasKey("Panel2", "Field99"));
    // Had any read waited behind the save, the save would be over by now.
    EXPECT_EQ(save.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_TRUE(p.SavesPending());

    writer.Release();
    EXPECT_TRUE(save.get());
    EXPECT_FALSE(p.SavesPending());
    const Profile reread(file);
    EXPECT_EQ(reread.GetProfileString("Own", "Key"), "saved behind the writer");
    EXPECT_EQ(KeptOf(reread, 300, "as it was"), 300);
}

// With a window, a write waits for its save no longer than its hold: the
// change stays in the store, later writes join it without waiting, the
// give-up on the writer is told as a failure while the changes stay, and
// they land, all of them in their order, as soon as the writer lets go.
TEST(ProfileSave, AWindowsSaveBehindAWriterIsKeptAndLandsOnceTheWriterLetsGo)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::string before = SettingsText(300, "as it was");
    WriteInPlace(file, before);
    Heard told;
    Heard waiting;
    Profile p(file, 2000);
    p.SetReporter(told.Listener());
    p.SaveOnAWorker(1000, waiting.Listener());
    zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
    ASSERT_TRUE(writer.held());

    EXPECT_TRUE(p.WriteProfileString("Own", "Key", "first"));
    EXPECT_TRUE(p.SavesPending());
    EXPECT_TRUE(waiting.Holds("Settings are not saved yet")) << ::testing::PrintToString(waiting.Texts());
    EXPECT_TRUE(p.WriteProfileString("Own", "Key", "second"));
    EXPECT_TRUE(p.WriteProfileInt("Own", "Number", 7));
    EXPECT_EQ(p.GetProfileString("Own", "Key"), "second");
    EXPECT_EQ(p.GetProfileInt("Own", "Number", 0), 7u);
    EXPECT_EQ(FileBytes(file), before);

    const std::string named = "being written by another program (process " + std::to_string(writer.pid()) + ")";
    ASSERT_TRUE(zyn::test::PollUntil([&] { return told.Holds(named); })) << ::testing::PrintToString(told.Texts());
    ASSERT_TRUE(zyn::test::PollUntil([&] { return waiting.Holds(named); }))
        << ::testing::PrintToString(waiting.Texts());
    EXPECT_TRUE(p.SavesPending());
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_EQ(p.GetProfileString("Own", "Key"), "second");

    writer.Release();
    ASSERT_TRUE(zyn::test::PollUntil([&p] { return !p.SavesPending(); }));
    const Profile reread(file);
    EXPECT_EQ(reread.GetProfileString("Own", "Key"), "second");
    EXPECT_EQ(reread.GetProfileInt("Own", "Number", 0), 7u);
    EXPECT_EQ(KeptOf(reread, 300, "as it was"), 300);
    ASSERT_TRUE(zyn::test::PollUntil([&] { return told.Holds("settings are saved again"); }));
    ASSERT_TRUE(zyn::test::PollUntil([&] { return !waiting.Texts().empty() && waiting.Texts().back().empty(); }))
        << "the status was not cleared";
}

// A window's write waits for the save's own work and only a moment for
// another program: however soon the save gives up on that program (a
// holder given up on before, a loaded machine that runs the window's thread
// only after the give-up), the write returns with the change kept, rather
// than wait for a wait it never saw begin. The process's clock makes the
// save's whole wait pass before the window's thread can look.
TEST(ProfileSave, AWindowsWriteReturnsThoughTheSaveGaveUpBeforeItLooked)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::string before = SettingsText(30, "as it was");
    WriteInPlace(file, before);
    zyn::test::FakeClock clock;
    Profile p(file, 2000);
    p.SaveOnAWorker(1000, {});
    zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
    ASSERT_TRUE(writer.held());
    // Bounded, so that a write that never returns fails rather than hangs.
    auto written = std::async(std::launch::async, [&p] { return p.WriteProfileString("Own", "Key", "kept"); });
    const std::future_status returned = written.wait_for(std::chrono::seconds(60));
    if (returned != std::future_status::ready)
        writer.Release(); // lets the save land, so that the test ends
    ASSERT_EQ(returned, std::future_status::ready) << "the write did not return while the writer held the file";
    EXPECT_TRUE(written.get());
    EXPECT_TRUE(p.SavesPending());
    EXPECT_EQ(p.GetProfileString("Own", "Key"), "kept");
    EXPECT_EQ(FileBytes(file), before);
    writer.Release();
    ASSERT_TRUE(zyn::test::PollUntil([&p] { return !p.SavesPending(); }));
    EXPECT_EQ(Profile(file).GetProfileString("Own", "Key"), "kept");
}

// Copies kept waiting behind one writer hold the same change (a start's):
// one lands it, and the others find it in the file when they try again.
// Theirs have landed too, and that is told then, in the window, not with
// some later save (at the program's end, when it would be a box in the way
// of the close).
TEST(ProfileSave, AKeptSaveWhoseChangeAnotherProgramSavedLandsAndSaysSo)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::string before = SettingsText(10, "as it was");
    WriteInPlace(file, before);
    Heard told;
    Profile p(file, 2000);
    p.SetReporter(told.Listener());
    p.SaveOnAWorker(1000, {});
    zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
    ASSERT_TRUE(writer.held());
    EXPECT_TRUE(p.WriteProfileString("Own", "Key", "the same in every copy"));
    const std::string named =
        "being written by another program (process " + std::to_string(writer.pid()) + ")";
    ASSERT_TRUE(zyn::test::PollUntil([&] { return told.Holds(named); }))
        << ::testing::PrintToString(told.Texts());

    // Another copy's save, renamed over the file: the writer holds only the
    // file that was put aside.
    const std::string savedByAnother = before + "[Own]\nKey=the same in every copy\n";
    std::ofstream(dir / "another.ini", std::ios::binary) << savedByAnother;
    std::filesystem::rename(dir / "another.ini", file);
    ASSERT_TRUE(zyn::test::PollUntil([&] { return told.Holds("settings are saved again"); }))
        << ::testing::PrintToString(told.Texts());
    EXPECT_FALSE(p.SavesPending());
    EXPECT_EQ(p.LastWriteError(), "");
    EXPECT_EQ(FileBytes(file), savedByAnother) << "written again for nothing";
}

// At the program's end the changes not saved yet get one last try, whose
// waits end after its bound: what did not land is told in one text, true for
// a program that ends (which settings are lost and why, never that changes
// "from now on" are not kept: a second box at File > Exit), and the file
// keeps what it held; with the writer gone they land.
TEST(ProfileSave, TheEndMakesOneLastBoundedTryAndTellsWhatIsLost)
{
    for (const bool writerGone : {false, true})
    {
        SCOPED_TRACE(writerGone ? "the writer is gone at the end" : "the writer holds the file at the end");
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        const std::string before = SettingsText(10, "as it was");
        WriteInPlace(file, before);
        Heard told;
        std::optional<Profile> p(std::in_place, file, 600000); // the worker's own wait never ends by itself
        p->SetReporter(told.Listener());
        p->SaveOnAWorker(1000, {});
        zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
        ASSERT_TRUE(writer.held());
        ASSERT_TRUE(p->WriteProfileString("Own", "Key", "at the end"));
        ASSERT_TRUE(p->WriteProfileInt("Own", "Count", 1));
        ASSERT_TRUE(p->WriteProfileInt("Own", "Count", 2));
        ASSERT_TRUE(p->SavesPending());
        if (writerGone)
            writer.Release();
        EXPECT_EQ(p->FinishSaves(500), writerGone);
        EXPECT_FALSE(p->SavesPending());
        const Profile reread(file);
        if (writerGone)
        {
            EXPECT_EQ(reread.GetProfileString("Own", "Key"), "at the end");
            EXPECT_FALSE(told.Holds("lost")) << ::testing::PrintToString(told.Texts());
        }
        else
        {
            EXPECT_EQ(FileBytes(file), before);
            const std::vector<std::string> texts = told.Texts();
            ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
            EXPECT_THAT(texts.front(),
                        testing::StartsWith("The settings file " + file.string() +
                                            " could not be written before the program ended: it is "
                                            "being written by another program (process " +
                                            std::to_string(writer.pid()) + ")"));
            EXPECT_THAT(texts.front(),
                        testing::EndsWith(
                            ". 3 changes of the settings made in this run are lost: Own/Key, Own/Count."));
        }
        // Saves are the caller's again.
        writer.Release();
        EXPECT_TRUE(p->WriteProfileString("Own", "Later", "by the caller"));
        EXPECT_EQ(Profile(file).GetProfileString("Own", "Later"), "by the caller");
    }
}

// A run nobody sees waits its save out, but not once the program ends: the
// end cuts the wait of a write on another thread short, the change stays
// for the end's last try, and later writes do not wait at all. Without a
// worker the writer's own save is cut the same way.
TEST(ProfileSave, TheEndCutsAWritersWaitShortAndKeepsItsChangeForTheLastTry)
{
    for (const bool worker : {true, false})
    {
        SCOPED_TRACE(worker ? "saves on a worker that holds the writer" : "saves made by the writer");
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        const std::string before = SettingsText(10, "as it was");
        WriteInPlace(file, before);
        Heard told;
        std::optional<Profile> p(std::in_place, file, 600000); // never ends by itself
        p->SetReporter(told.Listener());
        if (worker)
            p->SaveOnAWorker(std::nullopt, {});
        zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
        ASSERT_TRUE(writer.held());
        std::atomic<bool> returned = false;
        std::thread writing(
            [&]
            {
                p->WriteProfileString("Own", "Key", "at the end");
                returned = true;
            });
        ASSERT_TRUE(zyn::test::PollUntil([&] { return p->SavesPending(); }));
        EXPECT_FALSE(returned.load());
        p->EndWaits();
        EXPECT_TRUE(zyn::test::PollUntil([&] { return returned.load(); }));
        if (!returned)
            writer.Release(); // or the write would wait out its bound
        writing.join();
        EXPECT_EQ(p->PendingCount(), 1u);
        EXPECT_EQ(p->GetProfileString("Own", "Key"), "at the end");
        EXPECT_TRUE(p->WriteProfileString("Own", "Later", "after the end"));
        EXPECT_EQ(p->PendingCount(), 2u);
        EXPECT_EQ(FileBytes(file), before);
        writer.Release();
        EXPECT_TRUE(p->FinishSaves(5000));
        const Profile reread(file);
        EXPECT_EQ(reread.GetProfileString("Own", "Key"), "at the end");
        EXPECT_EQ(reread.GetProfileString("Own", "Later"), "after the end");
    }
}

// A signal may come before start-up has opened the settings: the end of
// the waits holds for those opened after it as well (else a run nobody sees
// would wait out its start-up save with the signal taken long before). In a
// process of its own: the program's end is for good.
TEST(ProfileSave, TheEndOfTheSettingsWaitsHoldsForSettingsOpenedAfterIt)
{
    zyn::test::InAFreshProcess(
        []
        {
            zyn::test::TempDir dir;
            const std::filesystem::path file = dir / "profile.ini";
            const std::string before = SettingsText(10, "as it was");
            WriteInPlace(file, before);
            zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
            ASSERT_TRUE(writer.held());
            zyn::EndSettingsWaits();
            const std::unique_ptr<Profile> previous =
                zyn::ReplaceProfile(std::make_unique<Profile>(file, 600000)); // would wait for ever
            // Without the end this write would wait for the writer.
            std::atomic<bool> returned = false;
            std::thread writing(
                [&returned]
                {
                    zyn::GetProfile().WriteProfileString("Own", "Key", "after the end");
                    returned = true;
                });
            EXPECT_TRUE(zyn::test::PollUntil([&] { return returned.load(); }));
            if (!returned)
                writer.Release(); // or the write would wait out its bound
            writing.join();
            EXPECT_EQ(zyn::GetProfile().PendingCount(), 1u);
            EXPECT_EQ(FileBytes(file), before);
            writer.Release();
            EXPECT_TRUE(zyn::GetProfile().FinishSaves(5000));
            EXPECT_EQ(Profile(file).GetProfileString("Own", "Key"), "after the end");
            zyn::ReplaceProfile(nullptr);
        });
}

// Whoever hears of a failure may keep a setting of its own at once (a
// listener that notes it): the store tells with its locks let go, and a
// write on its worker's own thread joins the saves rather than wait for
// itself. Both ended in a deadlock: the thread's second lock of the save's
// mutex, or the worker waiting for its own save and the end for the worker.
TEST(ProfileSave, AListenerThatKeepsASettingWhenToldNeverHoldsTheStore)
{
    enum class Worker
    {
        None,
        Holding,
        WaitingItOut,
    };
    for (const Worker worker : {Worker::None, Worker::Holding, Worker::WaitingItOut})
    {
        SCOPED_TRACE(worker == Worker::None      ? "saves made by the writer"
                     : worker == Worker::Holding ? "saves on a worker that holds the writer"
                                                 : "saves on a worker waited out");
        zyn::test::TempDir dir;
        const std::filesystem::path file = dir / "profile.ini";
        WriteInPlace(file, SettingsText(10, "as it was"));
        zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
        ASSERT_TRUE(writer.held());
        std::atomic<int> heard = 0;
        // Declared before the store: the worker may tell it up to the store's end.
        std::atomic<Profile*> store = nullptr;
        const auto listener = [&](const CString& text)
        {
            ++heard;
            if (Profile* p = store.load())
                p->WriteProfileString("Told", "Last", text.GetString());
        };
        std::optional<Profile> p(std::in_place, file, 500);
        p->SetReporter(listener);
        store = &*p;
        if (worker != Worker::None)
            p->SaveOnAWorker(worker == Worker::Holding ? std::optional<std::uint32_t>(200) : std::nullopt, {});
        auto written = std::async(std::launch::async,
                                  [&]
                                  {
                                      p->WriteProfileString("Own", "Key", "behind the writer");
                                      // The end's last try tells what is lost.
                                      p->FinishSaves(300);
                                      store = nullptr;
                                      p.reset();
                                  });
        const std::future_status returned = written.wait_for(std::chrono::milliseconds(zyn::test::kEventWaitMs));
        if (returned != std::future_status::ready)
        {
            ADD_FAILURE() << "the store is held by its own listener";
            std::_Exit(1); // nothing lets go of it: the test cannot end otherwise
        }
        EXPECT_GT(heard.load(), 0);
    }
}

// A give-up on a writer that writes nothing is kept beside the settings
// file: the next start gives up on it at once while it is the same process
// and the file is as it was, and saves again once it is gone.
TEST(ProfileSave, AGiveUpOnAWriterIsRememberedByTheNextStart)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::string before = SettingsText(10, "as it was");
    WriteInPlace(file, before);
    const std::filesystem::path record = file.string() + ".writers-given-up";
    zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
    ASSERT_TRUE(writer.held());
    const std::string named = "being written by another program (process " + std::to_string(writer.pid()) + ")";
    {
        Heard told;
        Profile first(file, 1000);
        first.SetReporter(told.Listener());
        EXPECT_FALSE(first.WriteProfileString("Own", "Key", "first start"));
        EXPECT_TRUE(told.Holds(named + ", which has not finished in 1 s")) << ::testing::PrintToString(told.Texts());
    }
    EXPECT_TRUE(std::filesystem::exists(record));
    {
        // Were the give-up not remembered, this start would wait out its bound.
        Heard told;
        Profile next(file, 600000);
        next.SetReporter(told.Listener());
        EXPECT_FALSE(next.WriteProfileString("Own", "Key", "next start"));
        EXPECT_TRUE(told.Holds(named + ", which a save gave up waiting for before"))
            << ::testing::PrintToString(told.Texts());
        EXPECT_EQ(FileBytes(file), before);
        writer.Release();
        EXPECT_TRUE(next.WriteProfileString("Own", "Key", "once it is gone"));
    }
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_EQ(Profile(file).GetProfileString("Own", "Key"), "once it is gone");
}

// A window's first change, where a save gave up on the writer before (a
// start before this one, say): its save gives up at once, waiting for
// nothing, and the window goes on as it does behind a wait; the change
// lands once the writer lets go.
TEST(ProfileSave, AWindowsSaveBehindAWriterGivenUpOnBeforeIsKeptWithoutHoldingIt)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::string before = SettingsText(10, "as it was");
    WriteInPlace(file, before);
    zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
    ASSERT_TRUE(writer.held());
    {
        Profile first(file, 1000);
        first.SetReporter([](const CString&) {});
        ASSERT_FALSE(first.WriteProfileString("Own", "Key", "first start"));
    }
    Heard waiting;
    Profile p(file, 600000);
    p.SetReporter([](const CString&) {});
    p.SaveOnAWorker(1000, waiting.Listener());
    auto written = std::async(std::launch::async, [&p] { return p.WriteProfileString("Own", "Key", "next start"); });
    const bool returned = zyn::test::PollUntil(
        [&written] { return written.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(returned) << "the window waited for the writer";
    EXPECT_TRUE(p.SavesPending());
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_EQ(p.GetProfileString("Own", "Key"), "next start");
    EXPECT_TRUE(waiting.Holds("Settings are not saved yet")) << ::testing::PrintToString(waiting.Texts());

    writer.Release();
    EXPECT_TRUE(written.get());
    ASSERT_TRUE(zyn::test::PollUntil([&p] { return !p.SavesPending(); }));
    EXPECT_EQ(Profile(file).GetProfileString("Own", "Key"), "next start");
}

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Starts copies that each save `file` with the bound `boundMs` while
// something holds it up, and checks that every copy names `named`, whichever
// gives up first, in its own turn or behind the copy that held it, and that
// their waits never add up: waits one after the other would end a bound
// apart, so the last copy ends less than `spreadBounds` bounds after the
// first, however long a loaded machine takes for the first.
void ExpectQueuedCopiesEndWithinOneBoundNaming(const std::filesystem::path& file, std::uint32_t boundMs,
                                               double spreadBounds, const std::string& named)
{
    constexpr int kCopies = 6;
    const auto start = std::chrono::steady_clock::now();
    struct Copy
    {
        pid_t pid = -1;
        int told = -1; // what it told, read once it ended
    };
    std::vector<Copy> copies;
    for (int c = 0; c < kCopies; ++c)
    {
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::close(told[0]);
            Profile copy(file, boundMs);
            copy.SetReporter(
                [&told](const CString& text)
                {
                    const std::string line = text.str() + "\n";
                    if (::write(told[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                        std::_Exit(2);
                });
            const bool saved = copy.WriteProfileInt("Copies", ("Copy" + std::to_string(c)).c_str(), c);
            // When its save ended, after what it told.
            const std::string ended = "@ended " + std::to_string(MsSince(start)) + "\n";
            if (::write(told[1], ended.data(), ended.size()) != static_cast<ssize_t>(ended.size()))
                std::_Exit(2);
            std::_Exit(saved ? 0 : 1);
        }
        ::close(told[1]);
        ASSERT_GT(pid, 0);
        copies.push_back({pid, told[0]});
    }
    std::vector<long long> ends;
    for (const Copy& copy : copies)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(copy.pid, &status, 0), copy.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << "a copy saved past what held it, or crashed";
        std::string told;
        char chunk[4096];
        for (ssize_t got; (got = ::read(copy.told, chunk, sizeof chunk)) > 0;)
            told.append(chunk, static_cast<std::size_t>(got));
        ::close(copy.told);
        const std::size_t at = told.rfind("@ended ");
        ASSERT_NE(at, std::string::npos) << told;
        ends.push_back(std::stoll(told.substr(at + 7)));
        EXPECT_NE(told.substr(0, at).find(named), std::string::npos) << told;
    }
    std::sort(ends.begin(), ends.end());
    std::string endsText;
    for (const long long end : ends)
        endsText += " " + std::to_string(end);
    EXPECT_GE(ends.front(), static_cast<long long>(boundMs)) << "a copy gave up before its bound:" << endsText;
    EXPECT_LT(ends.back() - ends.front(), static_cast<long long>(spreadBounds * boundMs))
        << "the copies ended at (ms)" << endsText;
}

// Copies queued behind a copy that waits for such a writer do not each add
// their own wait: a save has one bound for its turn and the writer, and a
// copy that gives up on the writer tells the others through the record.
TEST(ProfileSave, CopiesQueuedBehindAWriterAllEndWithinOneBound)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    WriteInPlace(file, SettingsText(10, "as it was"));
    zyn::test::HolderProcess writer(HoldingOpenForWriting(file));
    ASSERT_TRUE(writer.held());
    // One after the other, the last would end five bounds after the first.
    ExpectQueuedCopiesEndWithinOneBoundNaming(
        file, 5000, 2, "being written by another program (process " + std::to_string(writer.pid()) + ")");
}

// The copy in its turn waits for the program that holds QSettings' lock:
// the copies queued behind it name that program, not only the copy, and the
// turn handed on from one copy waiting for that lock to the next is no
// progress that starts their waits anew (each would add most of a bound).
TEST(ProfileSave, CopiesQueuedBehindAHeldQSettingsLockAllNameItsHolderWithinOneBound)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    WriteInPlace(file, SettingsText(10, "as it was"));
    zyn::test::HolderProcess holder(zyn::test::HoldingQSettingsLock(file));
    ASSERT_TRUE(holder.held());
    // With the turn handed on as progress, the last ended 1.4-2.1 bounds
    // after the first.
    ExpectQueuedCopiesEndWithinOneBoundNaming(
        file, 6000, 1, "another program holds " + file.string() + ".lock and has not let go of it");
}
} // namespace
} // namespace profile_save_test
