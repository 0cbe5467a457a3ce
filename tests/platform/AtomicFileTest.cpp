#include "platform/AtomicFile.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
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
        EXPECT_NE(file.WritePath(), target);
        EXPECT_EQ(file.WritePath().parent_path(), dir.path()) << "beside the target, so the rename stays on one disk";
        Write(file.WritePath(), "half");
    }
    EXPECT_EQ(Bytes(target), "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x.pcdelta"});
}

TEST(AtomicFile, AFolderThatCannotBeFlushedIsAFailedSave)
{
    zyn::test::TempDir dir;
    const fs::path target = dir / "db.xdb";
    Write(target, "old");
    int flushed = -1;
    AtomicFile file(target, {.beforeLock = {}, .syncFolder = [&flushed](int folder)
                             {
                                 flushed = folder;
                                 return EIO;
                             }});
    ASSERT_TRUE(file.Open());
    Write(file.WritePath(), "new");
    EXPECT_FALSE(file.Commit()) << "the rename is not known to last";
    EXPECT_GE(flushed, 0);
    EXPECT_EQ(file.Error(), EIO);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"db.xdb"});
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
                             .syncFolder = {}});
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(sweeps, 2) << "the swept temporary was noticed and another made";
    ASSERT_TRUE(fs::is_regular_file(file.WritePath()));
    EXPECT_FALSE(AtomicFile::RemoveIfStale(file.WritePath())) << "held by this save";
    Write(file.WritePath(), "this save");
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
