#include "platform/WholeRecordFile.h"
#include "platform/RegularFile.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;
using zyn::WholeRecordFile;

std::string WholeRecordBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WholeRecordFile, ARecordTheDiskCannotTakeIsTakenBackAndTheFileTakesNoMore)
{
    zyn::test::FullDisk disk;
    const fs::path path = disk / "session.bf";
    std::ofstream(path, std::ios::binary) << "# earlier\r\n";
    WholeRecordFile file;
    ASSERT_TRUE(file.Open(path, WholeRecordFile::Mode::Append));
    ASSERT_TRUE(file.Write("W 36 10 01\r\n"));
    const std::string before = WholeRecordBytes(path);
    EXPECT_EQ(before, "# earlier\r\nW 36 10 01\r\n") << "nothing waits in a buffer";

    disk.Fill();
    // Bigger than what is left of the file's last page: part of it lands
    // before the disk says no.
    EXPECT_FALSE(file.Write(std::string(64 * 1024, 'x') + "\r\n"));
    EXPECT_TRUE(file.Failed());
    EXPECT_TRUE(file.Error() == ENOSPC || file.Error() == EFBIG) << file.ErrorText();
    EXPECT_EQ(WholeRecordBytes(path), before);
    // A short record would fit the page, but a failed file stays failed:
    // its owner told the user once and stops.
    EXPECT_FALSE(file.Write("R 37 01\r\n"));
    EXPECT_EQ(WholeRecordBytes(path), before);
    EXPECT_TRUE(file.Close()) << "closing a failed file is no new failure";
    EXPECT_TRUE(file.Failed());

    disk.Free();
    ASSERT_TRUE(file.Open(path, WholeRecordFile::Mode::Append));
    EXPECT_FALSE(file.Failed());
    EXPECT_TRUE(file.Write("R 37 01\r\n"));
    EXPECT_TRUE(file.Commit());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(WholeRecordBytes(path), before + "R 37 01\r\n");
}

TEST(WholeRecordFile, OpeningCreatesEmptiesOrFails)
{
    zyn::test::TempDir dir;
    const fs::path path = dir / "results.txt";
    std::ofstream(path, std::ios::binary) << "old\n";
    WholeRecordFile file;
    ASSERT_TRUE(file.Open(path, WholeRecordFile::Mode::Truncate));
    EXPECT_TRUE(file.Write("new\n"));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(WholeRecordBytes(path), "new\n");

    EXPECT_FALSE(file.Open(dir / "missing" / "results.txt", WholeRecordFile::Mode::Append));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), ENOENT);
    EXPECT_FALSE(file.Write("x\n"));
    EXPECT_FALSE(file.Commit());
    EXPECT_TRUE(file.Close());

    // A FIFO under the name (a run log planted in a shared folder) is refused
    // at once; a plain open would wait for a reader for ever.
    const fs::path fifo = dir / "demo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto mode : {WholeRecordFile::Mode::Append, WholeRecordFile::Mode::Truncate})
    {
        EXPECT_FALSE(file.Open(fifo, mode));
        EXPECT_EQ(file.Error(), zyn::RegularFile::NotRegularError);
        EXPECT_EQ(file.ErrorText(), "not a regular file (a FIFO)");
    }
    ASSERT_TRUE(file.Open(path, WholeRecordFile::Mode::Append));
    EXPECT_EQ(file.ErrorText(), "Success") << "an earlier open's reason does not stay";
}
} // namespace
