#include "support/BtrfsDisk.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zyn::test
{
namespace
{
constexpr off_t kImageBytes = 128 * 1024 * 1024;

// Runs `argv` with nothing on its standard streams; true when it ended with 0.
bool Ran(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2})
            ::dup2(null, fd);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

BtrfsDisk::BtrfsDisk() : m_mount(m_dir / "disk")
{
    if (::geteuid() != 0)
    {
        m_whyNotMounted = "only root may mount a disk image";
        return;
    }
    const std::filesystem::path image = m_dir / "btrfs.img";
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, kImageBytes) == 0; // sparse: costs no room
    if (fd >= 0)
        ::close(fd);
    std::error_code ec;
    std::filesystem::create_directory(m_mount, ec);
    if (!sized || ec)
        m_whyNotMounted = "no image could be made in " + m_dir.path().string();
    else if (!Ran({"mkfs.btrfs", "-q", "-f", image.string()}))
        m_whyNotMounted = "mkfs.btrfs did not make a file system (btrfs-progs, from scripts/install-deps, missing?)";
    else if (!Ran({"mount", "-o", "loop,nosuid,nodev", image.string(), m_mount.string()}))
        m_whyNotMounted = "the image could not be mounted (no loop device or no btrfs in this kernel?)";
    struct statfs disk
    {
    };
    m_mounted = m_whyNotMounted.empty() && ::statfs(m_mount.c_str(), &disk) == 0 && disk.f_type == BTRFS_SUPER_MAGIC;
    if (m_whyNotMounted.empty() && !m_mounted)
        m_whyNotMounted = "what was mounted is no btrfs";
    // The image itself goes now: the loop device holds it until unmounted.
    std::filesystem::remove(image, ec);
}

BtrfsDisk::~BtrfsDisk()
{
    if (m_mounted)
        // The loop device goes with the mount (mount set it up to clear itself).
        ::umount2(m_mount.c_str(), 0);
}
} // namespace zyn::test
