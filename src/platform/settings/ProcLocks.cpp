#include "platform/settings/ProcLocks.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace zyn
{
namespace
{
// The device of the file system's superblock that `fd` is on, as
// /proc/self/mountinfo names it ("36 35 0:45 / /mnt ..."); 0 when unknown.
dev_t MountDevice(int fd)
{
    struct statx sx
    {
    };
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return 0;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);)
    {
        std::istringstream words(line);
        std::uint64_t id = 0;
        std::uint64_t parent = 0;
        unsigned major = 0;
        unsigned minor = 0;
        char colon = 0;
        if (words >> id >> parent >> major >> colon >> minor && colon == ':' && id == sx.stx_mnt_id)
            return ::makedev(major, minor);
    }
    return 0;
}
} // namespace

std::optional<KernelFileId> KernelIdOf(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return KernelFileId{st.st_ino, st.st_dev, MountDevice(fd)};
}

std::optional<std::string> ReadProcLocks()
{
    std::ifstream locks("/proc/locks");
    if (!locks)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    while (locks.read(chunk, sizeof chunk) || locks.gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(locks.gcount()));
    // Stopped by an error rather than by the end of the text.
    if (locks.bad())
        return std::nullopt;
    return text;
}

std::vector<pid_t> KernelLockHolders(std::string_view procLocks, const KernelFileId& file, bool flockOnly)
{
    // "1: FLOCK  ADVISORY  WRITE 4711 08:02:1234 0 EOF": device in
    // hexadecimal, then inode; a waiter blocked on a lock is listed as "->"
    // after the number.
    std::vector<pid_t> holders;
    std::istringstream lines{std::string(procLocks)};
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::string number;
        std::string kind;
        std::string advisory;
        std::string mode;
        pid_t pid = 0;
        std::string node;
        if (!(words >> number >> kind >> advisory >> mode >> pid >> node))
            continue;
        if (flockOnly ? !(kind == "FLOCK" && mode == "WRITE")
                      : !(kind == "FLOCK" || kind == "POSIX" || kind == "OFDLCK"))
            continue;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        char rest = 0;
        if (std::sscanf(node.c_str(), "%x:%x:%llu%c", &major, &minor, &inode, &rest) != 3 ||
            inode != file.inode)
            continue;
        const dev_t device = ::makedev(major, minor);
        // Where the mount's device is not known, the inode alone: the
        // devices agree on most file systems, but not on btrfs.
        // The kernel hands its list out a page at a time: one that changes
        // meanwhile may show an entry twice.
        if ((device == file.device || device == file.mountDevice || file.mountDevice == 0) &&
            std::find(holders.begin(), holders.end(), pid) == holders.end())
            holders.push_back(pid);
    }
    return holders;
}

std::optional<std::string> ProcStatFields(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text))
        return std::nullopt;
    // "4711 (a name) T ...": the name may hold blanks and parentheses.
    const std::size_t name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() ? text.substr(name + 2) : std::string();
}

bool ProcessStopped(pid_t pid)
{
    if (pid <= 0)
        return false;
    const std::optional<std::string> fields = ProcStatFields(pid);
    return fields && !fields->empty() && (fields->front() == 'T' || fields->front() == 't');
}
} // namespace zyn
