#include "platform/AtomicFile.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

TEST(AtomicFile, ReplacesTheFileAndKeepsItsPermissions)
{
    zyn::test::TempDir dir;
    const fs::path target = dir / "class.projectclass";
    ASSERT_TRUE(AtomicFile::Replace(target, "first"));
    EXPECT_EQ(Bytes(target), "first");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(AtomicFile::Replace(target, "second, longer"));
    EXPECT_EQ(Bytes(target), "second, longer");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"class.projectclass"});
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
    EXPECT_FALSE(AtomicFile::Replace(dir / "missing" / "x.pcdelta", "x"));
    EXPECT_FALSE(AtomicFile::Replace(dir / "taken", "x"));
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
} // namespace
