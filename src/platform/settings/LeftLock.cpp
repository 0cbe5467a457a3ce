#include "platform/settings/LeftLock.h"

#include "platform/settings/FileLease.h"
#include "platform/settings/ProcLocks.h"
#include "platform/settings/ProcOpenFiles.h"

#include <QByteArray>
#include <QString>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zyn
{
namespace
{
// QLockFile's default stale time: a lock it cannot judge otherwise is taken
// over once its file is older than this.
constexpr long kStaleSeconds = 30;

// The text of a QLockFile lock.
struct LockText
{
    pid_t pid = 0;
    std::string program;
    std::string host;
    std::string machineId;
    std::string bootId;
};

std::optional<LockText> ParseLockText(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty() && lines.size() < 5)
    {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    lines.resize(5);
    LockText lock;
    const auto [end, error] = std::from_chars(lines[0].data(), lines[0].data() + lines[0].size(), lock.pid);
    if (error != std::errc() || end != lines[0].data() + lines[0].size() || lock.pid <= 0)
        return std::nullopt;
    lock.program = lines[1];
    lock.host = lines[2];
    lock.machineId = lines[3];
    lock.bootId = lines[4];
    return lock;
}

// Whether the lock was taken on this machine, where its process id means
// something.
bool OnThisMachine(const LockText& lock)
{
    bool thisMachine = lock.host.empty() || lock.host == QSysInfo::machineHostName().toStdString();
    const QByteArray machineId = QSysInfo::machineUniqueId();
    if (!lock.machineId.empty() && !machineId.isEmpty())
        thisMachine = lock.machineId == machineId.toStdString();
    return thisMachine;
}

// What the text of a lock tells of its holder.
enum class Holder
{
    Alive,
    Ended,
    Unknown, // not told: no text yet, or another user's live process, whose program cannot be looked up
};

// Whether the program that wrote the lock `text` has ended, judged as
// QLockFile judges it, but careful where QLockFile is not: a process whose
// program cannot be read (another user's) may be the holder, and only the
// kernel can tell. Only the machine the lock was taken on can tell.
Holder HolderOf(std::string_view text)
{
    if (text.empty())
        return Holder::Unknown;
    const std::optional<LockText> lock = ParseLockText(text);
    if (!lock)
        return Holder::Alive;
    if (!OnThisMachine(*lock))
        return Holder::Alive;
    if (!lock->bootId.empty() && lock->bootId != QSysInfo::bootUniqueId().toStdString())
        return Holder::Ended; // the machine started again since
    if (::kill(lock->pid, 0) != 0 && errno == ESRCH)
        return Holder::Ended;
    // The number given to another program meanwhile.
    std::error_code ec;
    std::string running = fs::read_symlink("/proc/" + std::to_string(lock->pid) + "/exe", ec).string();
    if (ec)
        return Holder::Unknown;
    if (lock->program.empty())
        return Holder::Alive;
    constexpr std::string_view kDeleted = " (deleted)"; // its program file replaced since it started
    if (running.ends_with(kDeleted))
        running.resize(running.size() - kDeleted.size());
    return fs::path(running).filename() != fs::path(lock->program).filename() ? Holder::Ended : Holder::Alive;
}

// The text of the lock open as `fd`; none when it cannot be read, or is
// longer than any lock QLockFile writes.
std::optional<std::string> LockTextIn(int fd)
{
    std::string text;
    char buffer[512];
    for (;;)
    {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || text.size() > 64 * 1024)
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Whether any process holds a kernel lock on the file open as `fd`, of
// either kind a QLockFile holder takes on its lock. An flock taken here
// stays until `fd` is closed.
bool NoOneLocks(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct flock record
    {
    };
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    return ::fcntl(fd, F_GETLK, &record) == 0 && record.l_type == F_UNLCK;
}

// `name` open, when it is a regular file: for reading where this user may
// read it, otherwise only to look at it; -1 when it cannot be.
int OpenRegular(const fs::path& name, bool& readable)
{
    // Whatever else is there is never opened: a FIFO's writer would take
    // the open for a reader.
    readable = false;
    struct stat named
    {
    };
    if (::lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        return -1;
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

pid_t LocalHolderNamedIn(const fs::path& name)
{
    bool readable = false;
    const int fd = OpenRegular(name, readable);
    const std::optional<std::string> text = readable ? LockTextIn(fd) : std::nullopt;
    if (fd >= 0)
        ::close(fd);
    const std::optional<LockText> parsed = text ? ParseLockText(*text) : std::nullopt;
    return parsed && OnThisMachine(*parsed) ? parsed->pid : 0;
}

LeftLock::LeftLock(fs::path name, const fs::path& folder) : m_name(std::move(name))
{
    m_fd = OpenRegular(m_name, m_readable);
    m_shared = m_fd >= 0 && OnSharedFileSystem(folder);
}

LeftLock::~LeftLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LeftLock::Judge(bool tryLocking)
{
    struct stat st
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    std::optional<std::string> text;
    if (m_readable && !(text = LockTextIn(m_fd)))
        return false; // taken for a live holder's
    const bool empty = text ? text->empty() : st.st_size == 0;
    if (text && !empty)
    {
        // Its text is written, so its maker had locked it: an unlocked one
        // is left over unless its text names a live program.
        const Holder holder = HolderOf(*text);
        m_byTheKernel = holder != Holder::Ended;
        return holder != Holder::Alive && (!tryLocking || NoOneLocks(m_fd));
    }
    m_byTheKernel = true;
    if (m_readable ? tryLocking && !NoOneLocks(m_fd) : m_shared)
        return false;
    // Empty, or one this user may not read: its maker may have made it
    // without locking it yet, and only holds it open. The kernel tells its
    // owner (and root) whether anything but this look has it open.
    if (m_readable)
    {
        const KernelSays alone = NoOtherOpen(m_fd);
        if (alone != KernelSays::Unknown)
            return alone == KernelSays::Yes;
    }
    // Where /proc/locks cannot be read, its locks are not known: never free.
    std::optional<std::string> locks;
    if (!m_readable)
    {
        const std::optional<KernelFileId> id = KernelIdOf(m_fd);
        locks = ReadProcLocks();
        if (!id || (locks && !KernelLockHolders(*locks, *id, false).empty()))
            return false;
    }
    const FileOpeners openers = OpenersOf(st.st_dev, st.st_ino);
    const auto others = [&openers](const std::vector<pid_t>& pids)
    { return std::any_of(pids.begin(), pids.end(), [&openers](pid_t pid) { return pid != openers.self; }); };
    // Any other process seen to have it open may be its maker, whatever
    // its age.
    if (others(openers.readers) || others(openers.writers))
        return false;
    // Every process of the machine seen, and none but this one has it open.
    if (!m_shared && openers.SeesAll())
        return true;
    // One with its text written was locked by its maker, and /proc/locks
    // lists every lock of the machine only in its first pid namespace.
    if (!m_readable && !empty && openers.wholeMachine && locks)
        return true;
    // Otherwise only its age tells, as it tells QLockFile.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::abs(now.tv_sec - st.st_mtim.tv_sec) > kStaleSeconds;
}

bool LeftLock::LooksLeft()
{
    return Judge(false);
}

bool LeftLock::RemoveIfLeft()
{
    // Only while the name is still this file's.
    struct stat open
    {
    };
    struct stat named
    {
    };
    if (!Judge(true) || ::fstat(m_fd, &open) != 0 || ::lstat(m_name.c_str(), &named) != 0 ||
        named.st_dev != open.st_dev || named.st_ino != open.st_ino)
        return false;
    if (::unlink(m_name.c_str()) == 0)
        return true;
    m_refused = errno == EPERM || errno == EACCES || errno == EROFS ? errno : 0;
    return false;
}
} // namespace zyn
