#include "support/PrivateTerminals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zyn::test
{
namespace
{
std::string TerminalStepFailed(const char* step)
{
    return std::string(step) + ": " + std::strerror(errno);
}

// Whether a terminal from /dev/ptmx now shows under /dev/pts: a kernel
// before 4.7 hands out terminals of the first instance whatever is mounted.
bool PtmxServesTheNewInstance()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    char name[128] = {};
    bool found = false;
    if (::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, name, sizeof name) == 0)
    {
        const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        found = slave >= 0;
        if (found)
            ::close(slave);
    }
    ::close(master);
    return found;
}
} // namespace

std::string UsePrivatePseudoTerminals()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return TerminalStepFailed("a mount namespace of our own");
    // Nothing mounted from here on may reach the rest of the machine: with
    // shared propagation (systemd's default) the new /dev/pts would appear
    // everywhere.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return TerminalStepFailed("private mounts");
    if (::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0)
        return TerminalStepFailed("a devpts instance of our own");
    if (!PtmxServesTheNewInstance())
    {
        ::umount2("/dev/pts", MNT_DETACH);
        return "/dev/ptmx does not hand out terminals of the new instance";
    }
    return {};
}
} // namespace zyn::test
