#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn
{
namespace
{
const char* KindName(mode_t kind)
{
    switch (kind)
    {
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    case S_IFDIR:
        return "a folder";
    case S_IFLNK:
        return "a symbolic link";
    default:
        return nullptr;
    }
}
} // namespace

RegularFile::~RegularFile()
{
    Close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_error(other.m_error), m_kind(other.m_kind)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_error = other.m_error;
        m_kind = other.m_kind;
    }
    return *this;
}

RegularFile RegularFile::Open(const std::filesystem::path& path, int flags, mode_t mode)
{
    RegularFile file;
    // O_TRUNC waits until the node is known to be a regular file: it must
    // not empty anything else, and it is ignored on a FIFO anyway.
    const bool truncate = (flags & O_TRUNC) != 0;
    const int openFlags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC;
    // A lease on the file refuses an open that does not wait (EWOULDBLOCK)
    // until its holder gives it back: the settings store takes one for a
    // moment to ask the kernel who has the file open, in this program or
    // another copy of it. A lease still held after a moment (a holder
    // stopped in that moment, a file server's) fails the open as before.
    constexpr int kLeaseTries = 200;
    constexpr useconds_t kLeasePauseUs = 5000;
    int fd;
    for (int leaseTry = 1;; ++leaseTry)
    {
        fd = ::open(path.c_str(), openFlags, mode);
        if (fd >= 0 || (errno != EINTR && (errno != EWOULDBLOCK || leaseTry == kLeaseTries)))
            break;
        if (errno == EWOULDBLOCK)
            ::usleep(kLeasePauseUs);
    }
    if (fd < 0)
    {
        file.m_error = errno;
        // Opening a FIFO for writing without blocking fails with ENXIO while
        // nobody reads it; that is a FIFO, not a missing device.
        struct stat st
        {
        };
        if (file.m_error == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        {
            file.m_error = NotRegularError;
            file.m_kind = st.st_mode & S_IFMT;
        }
        return file;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
    {
        file.m_error = errno;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(st.st_mode))
    {
        file.m_error = S_ISDIR(st.st_mode) ? EISDIR : NotRegularError;
        file.m_kind = st.st_mode & S_IFMT;
        ::close(fd);
        return file;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (truncate && ::ftruncate(fd, 0) != 0))
    {
        file.m_error = errno;
        ::close(fd);
        return file;
    }
    file.m_descriptor = fd;
    return file;
}

RegularFile RegularFile::Examine(const std::filesystem::path& path)
{
    RegularFile file;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        file.m_error = errno;
    else if (!S_ISREG(st.st_mode))
    {
        file.m_error = S_ISDIR(st.st_mode) ? EISDIR : NotRegularError;
        file.m_kind = st.st_mode & S_IFMT;
    }
    return file;
}

bool RegularFile::ReadAll(const std::filesystem::path& path, std::string& bytes, std::string* why)
{
    RegularFile file = Open(path, O_RDONLY);
    if (!file.IsOpen())
    {
        if (why)
            *why = file.ErrorText();
        return false;
    }
    std::string content;
    char buffer[64 * 1024];
    for (;;)
    {
        const ssize_t got = ::read(file.m_descriptor, buffer, sizeof buffer);
        if (got > 0)
        {
            content.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    bytes = std::move(content);
    return true;
}

int RegularFile::Release()
{
    return std::exchange(m_descriptor, -1);
}

void RegularFile::Close()
{
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

std::string RegularFile::ErrorText() const
{
    if (m_error == 0)
        return {};
    if (m_error == NotRegularError)
        return NotRegularText(m_kind);
    return std::strerror(m_error);
}

std::string RegularFile::NotRegularText(mode_t mode)
{
    const char* kind = KindName(mode & S_IFMT);
    return kind ? std::string("not a regular file (") + kind + ")" : std::string("not a regular file");
}
} // namespace zyn
