#include "platform/settings/FileLease.h"

#include "platform/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zyn
{
namespace
{
// The signal a lease's break is told with (see FileLease.h).
constexpr int kLeaseBreakSignal = SIGURG;

bool SharedFileSystemType(unsigned long type)
{
    switch (type)
    {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Whether a break of a lease on `fd` can do no harm: its signal is ignored
// by this process, unless some code handles it.
bool BreakIsHarmless(int fd)
{
    struct sigaction action
    {
    };
    if (::sigaction(kLeaseBreakSignal, nullptr, &action) != 0 || (action.sa_flags & SA_SIGINFO) != 0 ||
        (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN))
        return false;
    return ::fcntl(fd, F_SETSIG, kLeaseBreakSignal) == 0;
}

// Takes a lease of `type` on `fd` and gives it back at once.
KernelSays Lease(int fd, int type)
{
    struct statfs disk
    {
    };
    if (fd < 0 || ::fstatfs(fd, &disk) != 0 ||
        SharedFileSystemType(static_cast<unsigned long>(disk.f_type)) || !BreakIsHarmless(fd))
        return KernelSays::Unknown;
    if (::fcntl(fd, F_SETLEASE, type) == 0)
    {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return KernelSays::Yes;
    }
    // EAGAIN is the one refusal that speaks of the file's other opens;
    // EACCES (not the owner), EINVAL (leases switched off, a file system
    // without them) and the rest do not.
    return errno == EAGAIN ? KernelSays::No : KernelSays::Unknown;
}
} // namespace

KernelSays NoOneWrites(const std::filesystem::path& file)
{
    const RegularFile opened = RegularFile::Open(file, O_RDONLY);
    return opened.IsOpen() ? Lease(opened.Descriptor(), F_RDLCK) : KernelSays::Unknown;
}

KernelSays NoOtherOpen(int fd)
{
    return Lease(fd, F_WRLCK);
}

KernelSays NoOtherOpenThanOwn(int fd, const std::filesystem::path& file)
{
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return KernelSays::Unknown;
    struct stat opened
    {
    };
    struct stat named
    {
    };
    const int flags = ::fcntl(duplicate, F_GETFL);
    const bool same = ::fstat(duplicate, &opened) == 0 && ::stat(file.c_str(), &named) == 0 &&
                      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && flags >= 0 &&
                      (flags & O_ACCMODE) != O_RDONLY;
    const KernelSays alone = same ? Lease(duplicate, F_WRLCK) : KernelSays::Unknown;
    // Closing a descriptor lets go of the process's record locks on its file
    // (fcntl's, not flock's or open file locks): this program takes none on a
    // file it asks this of.
    ::close(duplicate);
    return alone;
}

bool OnSharedFileSystem(const std::filesystem::path& path)
{
    struct statfs disk
    {
    };
    return ::statfs(path.c_str(), &disk) != 0 ||
           SharedFileSystemType(static_cast<unsigned long>(disk.f_type));
}
} // namespace zyn
