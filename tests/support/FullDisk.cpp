#include "support/FullDisk.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zyn::test
{
namespace
{
const char* const kFiller = ".filler";
const char* const kMountOptions = "size=256k,mode=0700";

// How far the keeper got: the step that failed and the system's reason.
struct KeeperReport
{
    int step = 0; // 0: the disk is mounted
    int error = 0;
};

enum KeeperStep
{
    kNamespaces = 1,
    kGroupsDenied,
    kUserMap,
    kGroupMap,
    kPrivateMounts,
    kTmpfs,
};

const char* KeeperStepName(int step)
{
    switch (step)
    {
    case kNamespaces:
        return "a user and mount namespace of its own";
    case kGroupsDenied:
        return "/proc/self/setgroups";
    case kUserMap:
        return "/proc/self/uid_map";
    case kGroupMap:
        return "/proc/self/gid_map";
    case kPrivateMounts:
        return "private mounts";
    default:
        return "a tmpfs in its namespace";
    }
}

// For the keeper, which runs in a child of a process with threads: system
// calls only, nothing that may allocate.
bool WriteProcFile(const char* file, const char* text)
{
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

bool RemountReadOnly(const char* target)
{
    return ::mount(nullptr, target, nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

// The keeper's life: namespaces of its own in which this user may mount, the
// disk mounted on `target` there, the outcome written to `report`, then a
// wait until `hold` is closed (the disk goes with the keeper).
[[noreturn]] void KeepADisk(int report, int hold, const char* target, const char* uidMap, const char* gidMap)
{
    // Nothing of the test process's stays open here: a pipe another child's
    // end is waited on must not outlive the test because of the keeper.
    const int low = std::min(report, hold);
    const int high = std::max(report, hold);
    ::close_range(0, static_cast<unsigned>(low - 1), 0);
    ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
    ::close_range(static_cast<unsigned>(high + 1), ~0U, 0);
    KeeperReport outcome;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        outcome.step = kNamespaces;
    // Its own user and group only, as they are outside: the files it makes
    // belong to this user there as here.
    else if (!WriteProcFile("/proc/self/setgroups", "deny"))
        outcome.step = kGroupsDenied;
    else if (!WriteProcFile("/proc/self/uid_map", uidMap))
        outcome.step = kUserMap;
    else if (!WriteProcFile("/proc/self/gid_map", gidMap))
        outcome.step = kGroupMap;
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        outcome.step = kPrivateMounts;
    else if (::mount("tmpfs", target, "tmpfs", MS_NOSUID | MS_NODEV, kMountOptions) != 0)
        outcome.step = kTmpfs;
    outcome.error = outcome.step == 0 ? 0 : errno;
    if (::write(report, &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome) ||
        outcome.step != 0)
        ::_exit(1);
    // Until `hold` is closed, each byte on it asks for the disk to be made
    // read-only, which only a process in these namespaces may do; the
    // answer (0 or the system's reason) goes back on `report`.
    char byte = 0;
    for (;;)
    {
        const ssize_t got = ::read(hold, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            ::_exit(0);
        if (got < 0)
            continue;
        const int error = RemountReadOnly(target) ? 0 : errno;
        if (::write(report, &error, sizeof error) != static_cast<ssize_t>(sizeof error))
            ::_exit(1);
    }
}
} // namespace

FullDisk::FullDisk() : m_path(m_dir.path())
{
    m_mounted = ::mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kMountOptions) == 0;
    if (!m_mounted)
    {
        const int error = errno;
        m_whyNotMounted = std::string("no rights to mount (") + std::strerror(error) + ")";
        MountInNamespacesOfItsOwn();
    }
}

void FullDisk::MountInNamespacesOfItsOwn()
{
    char uidMap[64];
    char gidMap[64];
    std::snprintf(uidMap, sizeof uidMap, "%u %u 1\n", ::geteuid(), ::geteuid());
    std::snprintf(gidMap, sizeof gidMap, "%u %u 1\n", ::getegid(), ::getegid());
    const std::string target = m_dir.path().string();
    int report[2] = {-1, -1};
    int hold[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
    {
        m_whyNotMounted +=
            std::string(", and no pipe to a process of its own (") + std::strerror(errno) + ")";
        for (int fd : {report[0], report[1], hold[0], hold[1]})
            if (fd >= 0)
                ::close(fd);
        return;
    }
    const pid_t keeper = ::fork();
    if (keeper == 0)
        KeepADisk(report[1], hold[0], target.c_str(), uidMap, gidMap);
    ::close(report[1]);
    ::close(hold[0]);
    KeeperReport outcome{kNamespaces, ENOSYS};
    if (keeper < 0)
        outcome.error = errno;
    else if (::read(report[0], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome))
        outcome = {kNamespaces, EIO};
    if (keeper > 0 && outcome.step == 0)
    {
        m_keeper = keeper;
        m_keeperHold = hold[1];
        m_keeperAnswer = report[0];
        m_path = "/proc/" + std::to_string(keeper) + "/root" + target;
        struct statfs disk
        {
        };
        if (::statfs(m_path.c_str(), &disk) == 0 && disk.f_type == TMPFS_MAGIC)
        {
            m_mounted = true;
            m_whyNotMounted.clear();
            return;
        }
        m_whyNotMounted +=
            ", and the disk of a process of its own cannot be reached under " + m_path.string();
        m_path = m_dir.path();
        ::close(m_keeperHold);
        m_keeperHold = -1;
        ::close(m_keeperAnswer);
        m_keeperAnswer = -1;
        ::waitpid(keeper, nullptr, 0);
        m_keeper = -1;
        return;
    }
    ::close(report[0]);
    ::close(hold[1]);
    if (keeper > 0)
        ::waitpid(keeper, nullptr, 0);
    m_whyNotMounted += std::string(", nor in namespaces of its own (") + KeeperStepName(outcome.step) + ": " +
                       std::strerror(outcome.error) + ")";
}

FullDisk::~FullDisk()
{
    Free();
    if (m_keeper > 0)
    {
        ::close(m_keeperHold);
        ::close(m_keeperAnswer);
        while (::waitpid(m_keeper, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    else if (m_mounted)
    {
        ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
}

void FullDisk::Fill(std::size_t roomLeft)
{
    if (m_mounted)
    {
        const int fd = ::open((m_path / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0)
        {
        }
        // A last partial page may still be free.
        while (::write(fd, block.data(), 1) > 0)
        {
        }
        if (roomLeft > 0)
        {
            // Whole pages given back: the disk counts its room in pages.
            struct stat st
            {
            };
            const off_t page = static_cast<off_t>(block.size());
            const off_t giveBack = (static_cast<off_t>(roomLeft) + page - 1) / page * page;
            if (::fstat(fd, &st) == 0 &&
                ::ftruncate(fd, std::max<off_t>(0, st.st_size / page * page - giveBack)) != 0)
            {
                // It stays full.
            }
        }
        ::close(fd);
        return;
    }
    if (m_limited)
        return;
    // A write past the limit raises SIGXFSZ, which would end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_previous);
    struct rlimit limit = m_previous;
    limit.rlim_cur = roomLeft;
    m_limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool FullDisk::MakeReadOnly()
{
    if (!m_mounted)
        return false;
    if (m_keeper < 0)
        return RemountReadOnly(m_dir.path().c_str());
    const char ask = 'r';
    int error = EIO;
    if (::write(m_keeperHold, &ask, 1) != 1 ||
        ::read(m_keeperAnswer, &error, sizeof error) != static_cast<ssize_t>(sizeof error))
        return false;
    errno = error;
    return error == 0;
}

void FullDisk::Free()
{
    if (m_limited)
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        m_limited = false;
    }
    std::error_code ec;
    std::filesystem::remove(m_path / kFiller, ec);
}
} // namespace zyn::test
