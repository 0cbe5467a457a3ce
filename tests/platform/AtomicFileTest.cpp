#include "platform/AtomicFile.h"
#include "support/AsAnotherUser.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"
#include "support/TemporarySwapper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using zyn::AtomicFile;

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != ".filler")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::perms AtomicModeOf(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::mask;
}

TEST(AtomicFile, TheReplacementKeepsTheOldModeAndANewFileGetsTheUsualOne)
{
    zyn::test::TempDir dir;
    const fs::path target = dir / "class.projectclass";
    // A new file: what the umask leaves of rw for everyone, as any new file.
    const mode_t previousMask = ::umask(027);
    const bool made = AtomicFile::Replace(target, "first");
    ::umask(previousMask);
    ASSERT_TRUE(made);
    EXPECT_EQ(Bytes(target), "first");
    EXPECT_EQ(AtomicModeOf(target), fs::perms(0640));

    // An existing file keeps exactly its bits, wider or narrower than the umask's.
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0664), fs::perms(0604), fs::perms(0755)})
    {
        fs::permissions(target, mode);
        const std::string bytes = "saved with mode " + std::to_string(static_cast<int>(mode));
        ASSERT_TRUE(AtomicFile::Replace(target, bytes));
        EXPECT_EQ(Bytes(target), bytes);
        EXPECT_EQ(AtomicModeOf(target), mode) << static_cast<int>(mode);
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"class.projectclass"});
}

TEST(AtomicFile, ALinkStaysAndTheFileItNamesIsReplaced)
{
    zyn::test::TempDir dir;
    fs::create_directory(dir / "real");
    const fs::path real = dir / "real" / "panel.projectorsettings";
    Write(real, "old settings");
    fs::permissions(real, fs::perms(0600));
    const fs::path link = dir / "panel.projectorsettings";
    fs::create_symlink(fs::path("real") / "panel.projectorsettings", link); // relative, as users make them

    ASSERT_TRUE(AtomicFile::Replace(link, "new settings"));
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real") / "panel.projectorsettings");
    EXPECT_EQ(Bytes(real), "new settings");
    EXPECT_EQ(AtomicModeOf(real), fs::perms(0600));
    // The temporary was made beside the real file, so the rename stayed on its disk.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"panel.projectorsettings", "real"}));
    EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"panel.projectorsettings"});

    // A link to a device is written through in place; device and link stay.
    const fs::path toNull = dir / "discard.bf";
    fs::create_symlink("/dev/null", toNull);
    ASSERT_TRUE(AtomicFile::Replace(toNull, "gone"));
    EXPECT_TRUE(fs::is_symlink(toNull));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// In a folder every user may write and only owners may remove from (sticky
// and writable by others, as /tmp), anyone may plant a link under a name
// another user's program is known to write. Such a link is followed only
// where the kernel's protection of links would follow it: one of the saver's
// own or of the folder's owner. Another user's link is refused, and what it
// points to stays as it was; outside a shared folder a link is followed
// whoever made it, as the user who owns the folder put it there.
TEST(AtomicFile, AnotherUsersLinkInASharedFolderIsNeverFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a link to another user";
    struct LinkCase
    {
        const char* name;
        fs::perms folder;
        uid_t linkOwner;
        bool followed;
    };
    const LinkCase cases[] = {
        {"another user's link in a shared folder", fs::perms(01777), zyn::test::kNobody, false},
        {"the saver's own link in a shared folder", fs::perms(01777), 0, true},
        {"another user's link in a folder of the saver's", fs::perms(0755), zyn::test::kNobody, true},
        {"another user's link in a folder all may write, not sticky", fs::perms(0777), zyn::test::kNobody, true},
    };
    for (const LinkCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        zyn::test::TempDir dir;
        const fs::path shared = dir / "shared";
        fs::create_directory(shared);
        fs::permissions(shared, c.folder);
        const fs::path secret = dir / "root-only";
        Write(secret, "root's own");
        fs::permissions(secret, fs::perms(0600));
        const fs::path link = shared / "profile.ini.writers-given-up";
        fs::create_symlink(secret, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        int error = 0;
        EXPECT_EQ(AtomicFile::Replace(link, "written", &error), c.followed);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(Bytes(secret), c.followed ? "written" : "root's own");
        if (!c.followed)
        {
            EXPECT_EQ(error, EACCES);
            EXPECT_EQ(AtomicFile::WhyNotReplaceable(link), EACCES);
            EXPECT_EQ(Names(shared), std::vector<std::string>{"profile.ini.writers-given-up"});
        }
    }
}

// A link whose file is not made yet is kept: the file is made where it
// points, through a chain of links and relative to each link's folder. A
// loop of links is refused and nothing is made.
TEST(AtomicFile, ALinkToAFileNotMadeYetStaysALinkAndALoopIsRefused)
{
    zyn::test::TempDir dir;
    fs::create_directory(dir / "real");
    const fs::path link = dir / "panel.projectorsettings";
    fs::create_symlink("via", link);
    fs::create_symlink(fs::path("real") / "panel.projectorsettings", dir / "via");
    ASSERT_TRUE(AtomicFile::Replace(link, "first settings"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(dir / "via"));
    EXPECT_EQ(fs::read_symlink(link), fs::path("via"));
    EXPECT_EQ(Bytes(dir / "real" / "panel.projectorsettings"), "first settings");
    EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"panel.projectorsettings"});

    // An absolute link into a folder of its own.
    zyn::test::TempDir elsewhere;
    const fs::path absolute = dir / "db.xdb";
    fs::create_symlink(elsewhere / "db.xdb", absolute);
    ASSERT_TRUE(AtomicFile::Replace(absolute, "records"));
    EXPECT_TRUE(fs::is_symlink(absolute));
    EXPECT_EQ(Bytes(elsewhere / "db.xdb"), "records");

    for (const char* loop : {"self", "a"})
    {
        zyn::test::TempDir looped;
        if (std::string_view(loop) == "self")
        {
            fs::create_symlink("self", looped / "self");
        }
        else
        {
            fs::create_symlink("b", looped / "a");
            fs::create_symlink("a", looped / "b");
        }
        const std::vector<std::string> before = Names(looped.path());
        int why = 0;
        EXPECT_FALSE(AtomicFile::Replace(looped / loop, "x", &why)) << loop;
        EXPECT_EQ(why, ELOOP) << loop;
        EXPECT_STREQ(std::strerror(why), "Too many levels of symbolic links");
        EXPECT_EQ(Names(looped.path()), before) << loop << ": the links stay and nothing is made";
        EXPECT_TRUE(fs::is_symlink(looped / loop));
    }
}

// A temporary is 15 characters longer than its file's name; near the limit
// of 255 it is cut and carries a hash of the whole name, and the next save
// still finds what a killed save of it left.
TEST(AtomicFile, NamesUpToTheLongestSaveAndTheirLeftoversAreSwept)
{
    for (const std::size_t length : {std::size_t(240), std::size_t(241), std::size_t(250), std::size_t(255)})
    {
        zyn::test::TempDir dir;
        std::string name(length - 4, 'n');
        name += ".xdb";
        const fs::path target = dir / name;
        ASSERT_TRUE(AtomicFile::Replace(target, "first")) << length;
        ASSERT_TRUE(AtomicFile::Replace(target, "second")) << length;
        EXPECT_EQ(Bytes(target), "second") << length;
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name}) << length;

        // A save killed while it wrote: its temporary stays, unlocked.
        std::string leftover;
        {
            AtomicFile killed(target);
            ASSERT_TRUE(killed.Open()) << length;
            ASSERT_TRUE(killed.Write("half"));
            for (const std::string& entry : Names(dir.path()))
                if (entry != name)
                    leftover = entry;
            ASSERT_FALSE(leftover.empty());
            EXPECT_LE(leftover.size(), 255u);
            EXPECT_EQ(AtomicFile::TargetOfTemporary(leftover), AtomicFile::SavingStem(name));
            ASSERT_EQ(::link((dir / leftover).c_str(), (dir / "kept").c_str()), 0);
        }
        fs::rename(dir / "kept", dir / leftover);
        ASSERT_EQ(Names(dir.path()).size(), 2u);
        ASSERT_TRUE(AtomicFile::Replace(target, "third")) << length;
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name}) << length << ": " << leftover;
        EXPECT_EQ(Bytes(target), "third");
    }

    // Names cut alike keep apart by their hash, and a character is never cut in two.
    const std::string a = std::string(250, 'x') + "a";
    const std::string b = std::string(250, 'x') + "b";
    EXPECT_NE(AtomicFile::SavingStem(a), AtomicFile::SavingStem(b));
    EXPECT_EQ(AtomicFile::SavingStem(std::string(240, 'x')), std::string(240, 'x'));
    std::string umlauts;
    while (umlauts.size() < 250)
        umlauts += "\xC3\xBC"; // ü
    const std::string stem = AtomicFile::SavingStem(umlauts);
    const std::string kept = stem.substr(0, stem.size() - 9);
    EXPECT_EQ(kept.size() % 2, 0u) << "cut inside a character";
    EXPECT_EQ(stem.size() + 15, 254u);
}

TEST(AtomicFile, AFullDiskLeavesTheOldFileByteForByte)
{
    zyn::test::FullDisk disk;
    const fs::path target = disk / "class.projectclass";
    const std::string old(183, 'o');
    Write(target, old);
    disk.Fill();
    const std::string large(64 * 1024, 'n');
    for (const std::string* bytes : {&large, &old})
    {
        EXPECT_FALSE(AtomicFile::Replace(target, *bytes)) << bytes->size();
        EXPECT_EQ(Bytes(target), old);
        EXPECT_EQ(Names(disk.path()), std::vector<std::string>{"class.projectclass"}) << "no temporary stays";
    }
    disk.Free();
    EXPECT_TRUE(AtomicFile::Replace(target, "room again"));
    EXPECT_EQ(Bytes(target), "room again");
}

TEST(AtomicFile, NoFolderOrAFolderInTheWayFails)
{
    zyn::test::TempDir dir;
    fs::create_directory(dir / "taken");
    int why = 0;
    EXPECT_FALSE(AtomicFile::Replace(dir / "missing" / "x.pcdelta", "x", &why));
    EXPECT_EQ(why, ENOENT);
    EXPECT_FALSE(AtomicFile::Replace(dir / "taken", "x", &why));
    EXPECT_NE(why, 0);
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"taken"});
}

TEST(AtomicFile, TheNextSaveRemovesTemporariesOfAKilledSaveOnly)
{
    zyn::test::TempDir dir;
    const fs::path target = dir / "db.xdb";
    Write(target, "old");
    // Left by saves that were killed: nobody holds them.
    Write(dir / ".db.xdb.saving-a1B2c3", std::string(4096, 'k'));
    Write(dir / ".db.xdb.saving-ZZZZZZ", "");
    // Not ours to remove: other files' temporaries, other shapes of name, a folder.
    Write(dir / ".other.xdb.saving-a1B2c3", "o");
    Write(dir / ".db.xdb.saving-toolong", "o");
    Write(dir / "db.xdb.saving-a1B2c3", "o");
    fs::create_directory(dir / ".db.xdb.saving-folder");
    fs::create_directory(dir / ".db.xdb.saving-dir123");
    // A save that is still running holds its temporary locked.
    Write(dir / ".db.xdb.saving-live01", "busy");
    const int live = ::open((dir / ".db.xdb.saving-live01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    ASSERT_TRUE(AtomicFile::Replace(target, "new"));
    ::close(live);
    EXPECT_EQ(Bytes(target), "new");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{".db.xdb.saving-dir123", ".db.xdb.saving-folder",
                                                          ".db.xdb.saving-live01", ".db.xdb.saving-toolong",
                                                          ".other.xdb.saving-a1B2c3", "db.xdb",
                                                          "db.xdb.saving-a1B2c3"}));
}

TEST(AtomicFile, AnUncommittedSaveLeavesNothingBehind)
{
    zyn::test::TempDir dir;
    const fs::path target = dir / "x.pcdelta";
    Write(target, "old");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.Open());
        ASSERT_GE(file.Descriptor(), 0);
        ASSERT_TRUE(file.Write("half"));
        const std::vector<std::string> during = Names(dir.path());
        ASSERT_EQ(during.size(), 2u) << "beside the target, so the rename stays on one disk";
        EXPECT_EQ(AtomicFile::TargetOfTemporary(during[0]), "x.pcdelta");
        EXPECT_EQ(Bytes(dir / during[0]), "half");
    }
    EXPECT_EQ(Bytes(target), "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x.pcdelta"});

    // Nor does a save whose write failed commit what it had.
    AtomicFile file(target);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("half"));
    ::close(file.Descriptor()); // the next write fails
    EXPECT_FALSE(file.Write(" and the rest"));
    EXPECT_EQ(file.Error(), EBADF);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(Bytes(target), "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x.pcdelta"});
}

// Once the rename is made the save has landed, whatever the folder's flush
// meets: some file systems cannot flush a folder at all and say so with
// EINVAL; an I/O error leaves the rename not known to last, which the saver
// learns from Unflushed(), never from a failed save.
TEST(AtomicFile, AFolderThatCannotBeFlushedLeavesASaveThatLanded)
{
    const struct
    {
        int answer;
        int unflushed;
    } cases[] = {{EIO, EIO}, {EINVAL, 0}, {0, 0}};
    for (const auto& c : cases)
    {
        zyn::test::TempDir dir;
        const fs::path target = dir / "db.xdb";
        Write(target, "old");
        int flushed = -1;
        AtomicFile file(target, {.beforeLock = {}, .beforeRename = {}, .syncFolder = [&](int folder)
                                 {
                                     flushed = folder;
                                     return c.answer;
                                 }});
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new"));
        EXPECT_TRUE(file.Commit()) << c.answer;
        EXPECT_GE(flushed, 0);
        EXPECT_EQ(file.Error(), 0);
        EXPECT_EQ(file.Unflushed(), c.unflushed);
        EXPECT_EQ(Bytes(target), "new") << "renamed before the folder's flush";
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"db.xdb"});
    }
}

// A folder its user may write but not read (mode 0311) cannot be opened to
// be flushed: the save lands all the same, and the rename is flushed with the
// file. Root reads any folder, so the save runs as another user there.
TEST(AtomicFile, AFolderItsUserMayWriteButNotReadTakesASave)
{
    const uid_t user = ::geteuid() == 0 ? zyn::test::kNobody : ::geteuid();
    zyn::test::TempDir dir;
    const fs::path folder = dir / "settings";
    fs::create_directory(folder);
    Write(folder / "db.xdb", "old");
    ASSERT_EQ(::chown(dir.path().c_str(), user, user), 0);
    ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
    ASSERT_EQ(::chown((folder / "db.xdb").c_str(), user, user), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0311), 0);
    const std::optional<std::string> answer = zyn::test::AnswerAsUser(
        user,
        [&]
        {
            if (const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); opened >= 0)
            {
                ::close(opened);
                return std::string("the folder could be read");
            }
            AtomicFile file(folder / "db.xdb");
            const bool saved = file.Open() && file.Write("new") && file.Commit();
            return std::string(saved ? "saved " : "failed ") + std::to_string(file.Error()) + " " +
                   std::to_string(file.Unflushed());
        });
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(answer, "saved 0 0");
    EXPECT_EQ(Bytes(folder / "db.xdb"), "new");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"db.xdb"});
}

// Another save's sweep for leftovers of killed saves runs between the moment
// this save creates its temporary and the moment it locks it.
TEST(AtomicFile, AFreshTemporaryIsNeverTakenForAKilledSavesLeftover)
{
    zyn::test::TempDir dir;
    const fs::path target = dir / "x.pcdelta";
    Write(target, "old");
    int sweeps = 0;
    AtomicFile file(target, {.beforeLock =
                                 [&]
                                 {
                                     if (sweeps++ == 0)
                                     {
                                         EXPECT_TRUE(AtomicFile::Replace(target, "the other save"));
                                     }
                                 },
                             .beforeRename = {},
                             .syncFolder = {}});
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(sweeps, 2) << "the swept temporary was noticed and another made";
    const std::vector<std::string> names = Names(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_FALSE(AtomicFile::RemoveIfStale(dir / names[0])) << "held by this save";
    ASSERT_TRUE(file.Write("this save"));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Bytes(target), "this save");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x.pcdelta"});
}

TEST(AtomicFile, RacingSavesOfOneFileLeaveOneWholeVersionAndNoTemporary)
{
    zyn::test::TempDir dir;
    const fs::path target = dir / "db.xdb";
    // Sizes that take several writes, and differ, so a mix or a cut shows.
    const std::vector<std::string> versions = {std::string(96 * 1024, 'a'), std::string(160 * 1024, 'b'),
                                               std::string(7, 'c')};
    constexpr int kRounds = 150;
    std::barrier start(static_cast<std::ptrdiff_t>(versions.size()));
    std::atomic<int> failed{0};
    {
        std::vector<std::jthread> savers;
        for (const std::string& version : versions)
            savers.emplace_back(
                [&, bytes = std::string_view(version)]
                {
                    for (int round = 0; round < kRounds; ++round)
                    {
                        start.arrive_and_wait();
                        if (!AtomicFile::Replace(target, bytes))
                            ++failed;
                    }
                });
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_NE(std::find(versions.begin(), versions.end(), Bytes(target)), versions.end());
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"db.xdb"});
}

// Someone else who can write to the folder (a project folder a group
// shares) swaps each new temporary for a link to another file of the saving
// user's as soon as it appears. The saves write only into the file they
// created, so the other file never changes, whatever each save reports.
TEST(AtomicFile, ATemporarySwappedForALinkNeverWritesWhereTheLinkPoints)
{
    zyn::test::TempDir dir;
    zyn::test::TempDir elsewhere;
    const fs::path target = dir / "shared.projectclass";
    const fs::path other = elsewhere / "private.key";
    Write(target, "old");
    Write(other, "the other file");

    zyn::test::TemporarySwapper swapper(dir.path(), other);
    ASSERT_TRUE(swapper.Watching());
    int saved = 0;
    for (int round = 0; round < 400; ++round)
        if (AtomicFile::Replace(target, "saved in round " + std::to_string(round) + "\n"))
            ++saved;
    const int swapped = swapper.Swapped();
    EXPECT_EQ(Bytes(other), "the other file") << swapped << " temporaries swapped, " << saved << " saves done";
    EXPECT_GT(swapped, 0) << "the swapper never came in";
    EXPECT_FALSE(fs::is_symlink(target));
}

// The last moment a swap can come in: after the check, before the rename.
// The link then stands in the target's place; it is taken away again, so no
// later save follows it to the other file.
TEST(AtomicFile, ALinkSwappedInRightBeforeTheRenameDoesNotStayInTheTargetsPlace)
{
    zyn::test::TempDir dir;
    zyn::test::TempDir elsewhere;
    const fs::path target = dir / "shared.projectclass";
    const fs::path other = elsewhere / "private.key";
    Write(target, "old");
    Write(other, "the other file");
    AtomicFile file(target, {.beforeLock = {},
                             .beforeRename =
                                 [&]
                                 {
                                     for (const std::string& name : Names(dir.path()))
                                         if (AtomicFile::TargetOfTemporary(name))
                                         {
                                             fs::remove(dir / name);
                                             fs::create_symlink(other, dir / name);
                                         }
                                 },
                             .syncFolder = {}});
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("new"));
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(fs::is_symlink(target));
    ASSERT_TRUE(AtomicFile::Replace(target, "saved again"));
    EXPECT_EQ(Bytes(target), "saved again");
    EXPECT_EQ(Bytes(other), "the other file");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"shared.projectclass"});
}

TEST(AtomicFile, TellsTheTargetOfATemporaryByItsName)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {".db.xdb.saving-a1B2c3", "db.xdb"},
        {".20181005_142301.saving-ZZZZZZ", "20181005_142301"},
        {"..saving-a1B2c3", std::nullopt},
        {".db.xdb.saving-toolong", std::nullopt},
        {"db.xdb.saving-a1B2c3", std::nullopt},
        {".saving-a1B2c3", std::nullopt},
        {".db.xdb.tmp", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtomicFile::TargetOfTemporary(c.name), c.target) << c.name;
}
} // namespace
