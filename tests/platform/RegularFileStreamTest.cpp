/*
 * Checks an input stream that opens regular files and nothing else. On a regular file it has to
 * read, seek and report the end as a standard stream does. For a FIFO, a device, a directory or a
 * missing path it must come back already failed, with a text that says why, and must not wait for
 * another process.
 */
#include "platform/RegularFileStream.h"
#include "platform/RegularFile.h"
#include "support/FifoWait.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;
using zyn::RegularFileStream;

TEST(RegularFileStream, ReadsAndSeeksARegularFile)
{
    zyn::test::TempDir dir;
    const fs::path path = dir / "board.img";
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // it is opened for reading.
    std::ofstream(path, std::ios::binary) << "0123456789";

    RegularFileStream in(path);
    ASSERT_TRUE(in.is_open()) << in.ErrorText();
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.ErrorText(), "");
    char four[4];
    in.seekg(6);
    ASSERT_TRUE(in.read(four, 4));
    EXPECT_EQ(std::string(four, 4), "6789");
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    // Reading past the end has set the fail bit as well, and with that set a seek does nothing.
    in.clear();
    in.seekg(0, std::ios::end);
    EXPECT_EQ(in.tellg(), std::streampos(10));
    in.seekg(0);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "0123456789");
}

TEST(RegularFileStream, WhatIsNoRegularFileIsAFailedStreamAtOnce)
{
    zyn::test::TempDir dir;
    const fs::path fifo = dir / "demo.bf";
    // Nobody writes to this FIFO, so a plain blocking open for reading would wait for a writer.
    // That is why the attempts below go through WithinSecondsOf.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    const struct
    {
        fs::path path;
        std::string text;
    } cases[] = {
        {fifo, "not a regular file (a FIFO)"},
        {"/dev/zero", "not a regular file (a character device)"},
        {dir / "folder", "Is a directory"},
        {dir / "missing.bf", "No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const bool opened =
            zyn::test::WithinSecondsOf(fifo,
                                       [&]
                                       {
                                           RegularFileStream in(c.path);
                                           EXPECT_FALSE(in);
                                           EXPECT_EQ(in.get(), std::char_traits<char>::eof());
                                           EXPECT_EQ(in.ErrorText(), c.text);
                                           // True just for the rows whose text starts with "not a
                                           // regular": a directory and a missing file are reported
                                           // with the system's own error instead.
                                           EXPECT_EQ(in.NotRegular(), c.text.rfind("not a regular", 0) == 0);
                                           return in.is_open();
                                       });
        EXPECT_FALSE(opened);
    }
}
} // namespace
