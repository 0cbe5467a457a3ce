/*
 * Checks the opening of files by descriptor where something other than a regular file may stand at
 * the path. A regular file opens with the flags asked for and ends up as a plain blocking
 * descriptor; a FIFO, device or directory is refused promptly with an error code and a text.
 * Further tests cover an open that meets a lease held on the file, and who owns the descriptor
 * after a move or a release. The FIFO and lease tests rely on system calls, and the lease test
 * changes a signal handler that it must restore.
 */
#include "platform/RegularFile.h"
#include "support/FifoWait.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using zyn::RegularFile;
using zyn::test::WithinSecondsOf;

TEST(RegularFile, ARegularFileOpensBlockingAndReads)
{
    zyn::test::TempDir dir;
    const fs::path path = dir / "demo.bf";
    std::ofstream(path, std::ios::binary) << "w 36 10 01\r\n";

    RegularFile file = RegularFile::Open(path, O_RDONLY);
    ASSERT_TRUE(file.IsOpen()) << file.ErrorText();
    EXPECT_EQ(::fcntl(file.Descriptor(), F_GETFL) & O_NONBLOCK, 0)
        << "blocking again, as a plain open gives it";
    // Close-on-exec is a flag of the descriptor, not of the open file, hence F_GETFD here and
    // F_GETFL above. With it set, programs started by this one do not inherit the file.
    EXPECT_NE(::fcntl(file.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);

    std::string bytes;
    ASSERT_TRUE(RegularFile::ReadAll(path, bytes));
    EXPECT_EQ(bytes, "w 36 10 01\r\n");
}

TEST(RegularFile, TruncationAndCreationApplyToRegularFilesOnly)
{
    zyn::test::TempDir dir;
    const fs::path path = dir / "run.log";
    std::ofstream(path, std::ios::binary) << "earlier run\n";
    {
        RegularFile file = RegularFile::Open(path, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_TRUE(file.IsOpen()) << file.ErrorText();
    }
    // The 12 bytes written before are gone, although the file was opened and closed without a
    // write.
    EXPECT_EQ(fs::file_size(path), 0u);

    const fs::path made = dir / "new.log";
    RegularFile created = RegularFile::Open(made, O_WRONLY | O_CREAT | O_APPEND);
    ASSERT_TRUE(created.IsOpen()) << created.ErrorText();
    EXPECT_TRUE(fs::is_regular_file(made));
}

TEST(RegularFile, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    zyn::test::TempDir dir;
    const fs::path fifo = dir / "image.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);

    struct Case
    {
        fs::path path;
        int flags;
        int error;
        std::string text;
    };
    // Reading a FIFO without a writer and writing one without a reader would each block in a plain
    // open. O_RDWR does not block on Linux, so that row shows that the type of the file is checked
    // too. A directory can be opened with O_RDONLY by the system call itself, yet EISDIR is
    // expected for it here as well.
    const Case cases[] = {
        {fifo, O_RDONLY, RegularFile::NotRegularError, "not a regular file (a FIFO)"},
        {fifo, O_WRONLY | O_CREAT | O_APPEND, RegularFile::NotRegularError, "not a regular file (a FIFO)"},
        {fifo, O_WRONLY | O_CREAT | O_TRUNC, RegularFile::NotRegularError, "not a regular file (a FIFO)"},
        {fifo, O_RDWR, RegularFile::NotRegularError, "not a regular file (a FIFO)"},
        {"/dev/null", O_RDONLY, RegularFile::NotRegularError, "not a regular file (a character device)"},
        {folder, O_RDONLY, EISDIR, "Is a directory"},
        {folder, O_WRONLY | O_CREAT | O_APPEND, EISDIR, "Is a directory"},
        {dir / "missing" / "run.log", O_WRONLY | O_CREAT, ENOENT, "No such file or directory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.string() + " flags " + std::to_string(c.flags));
        RegularFile file = WithinSecondsOf(fifo, [&] { return RegularFile::Open(c.path, c.flags); });
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Error(), c.error);
        EXPECT_EQ(file.NotRegular(), c.error == RegularFile::NotRegularError);
        EXPECT_EQ(file.ErrorText(), c.text);
    }

    // A failed ReadAll must leave the caller's buffer as it was, so it starts with a text that can
    // be recognised afterwards.
    std::string bytes = "kept";
    std::string why;
    EXPECT_FALSE(WithinSecondsOf(fifo, [&] { return RegularFile::ReadAll(fifo, bytes, &why); }));
    EXPECT_EQ(why, "not a regular file (a FIFO)");
    EXPECT_EQ(bytes, "kept");
}

// Gives the lease whose break it is told of back: as a holder that takes a
// lease only for a moment does.
void GiveTheLeaseBack(int, siginfo_t* info, void*)
{
    ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
}

// A lease on the file (the settings store takes one for a moment) refuses
// an open that does not wait; the open is made once the lease is given back,
// in this program or another, rather than fail as if the file could not be
// read.
TEST(RegularFile, AnOpenMetByALeaseGivenBackIsMade)
{
    zyn::test::TempDir dir;
    const fs::path path = dir / "settings.ini";
    std::ofstream(path, std::ios::binary) << "[Settings]\nKey=1\n";
    // The lease is taken through this descriptor, which must stay open until the end. Linux grants
    // a write lease only while nothing else has the file open, so the stream that wrote the file
    // had to be closed first.
    const int leased = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(leased, 0);
    // A real-time signal chosen with F_SETSIG, together with SA_SIGINFO, makes the kernel fill in
    // si_fd, which the handler needs to know whose lease to give back.
    const int signal = SIGRTMIN + 4;
    // The struct keyword is required because a function has the same name; the empty braces set
    // the mask and the other members to zero.
    struct sigaction giveBack
    {
    };
    giveBack.sa_sigaction = GiveTheLeaseBack;
    giveBack.sa_flags = SA_SIGINFO;
    struct sigaction before
    {
    };
    ASSERT_EQ(::sigaction(signal, &giveBack, &before), 0);
    ASSERT_EQ(::fcntl(leased, F_SETSIG, signal), 0);
    if (::fcntl(leased, F_SETLEASE, F_WRLCK) != 0)
    {
        // Saved at once, since the two calls that follow may change errno.
        const int why = errno;
        ::sigaction(signal, &before, nullptr);
        ::close(leased);
        GTEST_SKIP() << "no lease could be had here: " << std::strerror(why);
    }

    // The open breaks the lease, the kernel signals this process, and the handler gives the lease
    // back while Open is still at work. Open must then succeed instead of reporting the first
    // refusal.
    const RegularFile file = RegularFile::Open(path, O_RDONLY);
    EXPECT_TRUE(file.IsOpen()) << file.ErrorText();
    EXPECT_EQ(::fcntl(leased, F_GETLEASE), F_UNLCK) << "the lease was given back";

    ::sigaction(signal, &before, nullptr);
    ::close(leased);
}

TEST(RegularFile, MovingHandsTheDescriptorOver)
{
    zyn::test::TempDir dir;
    const fs::path path = dir / "a.txt";
    std::ofstream(path) << "x";
    RegularFile first = RegularFile::Open(path, O_RDONLY);
    const int fd = first.Descriptor();
    RegularFile second = std::move(first);
    // The moved-from object must hold no descriptor, or both would close the same number.
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Descriptor(), fd);
    // After this the caller owns the descriptor and has to close it. That close() returns 0 proves
    // the object had not closed it already.
    const int released = second.Release();
    EXPECT_EQ(released, fd);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(::close(released), 0) << "still open after the release";
}
} // namespace
