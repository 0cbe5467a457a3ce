#include "platform/settings/ProfileLock.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zyn
{
namespace
{
using Steady = std::chrono::steady_clock;

// How long one look at QSettings' lock waits before the holder is looked at
// again (QLockFile tries again after 100, 200, 400 ms within it).
constexpr int kLookMs = 1000;

// The pause between two tries at a turn another copy holds: short, as a
// save is short, and growing while the holder shows no progress, so a stuck
// holder costs the waiters little.
constexpr std::chrono::microseconds kFirstPause{200};
constexpr std::chrono::microseconds kLongestPause{10000};
// How often a waiter looks at the progress of the turn's holder (which reads
// /proc/locks and the folder): often enough to see a temporary that grows.
constexpr std::chrono::milliseconds kLookEvery{50};

// The time since `since` reached `ms`.
bool Elapsed(Steady::time_point since, std::uint32_t ms)
{
    return Steady::now() - since >= std::chrono::milliseconds(ms);
}

// The process that holds the kernel lock (flock) of the folder open as `fd`,
// as /proc/locks names it, where lslocks finds it: "1: FLOCK  ADVISORY  WRITE
// 4711 08:02:1234 0 EOF" (device in hexadecimal, then inode). 0 when it
// names none: no such lock, no /proc, or a holder in another process
// namespace.
pid_t FolderHolder(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return 0;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
    {
        std::istringstream words(line);
        std::string number;
        std::string kind;
        std::string advisory;
        std::string mode;
        pid_t pid = 0;
        std::string node;
        // A waiter blocked on a lock is listed as "->" after the number.
        if (words >> number >> kind >> advisory >> mode >> pid >> node && kind == "FLOCK" && mode == "WRITE" &&
            node == wanted)
            return pid;
    }
    return 0;
}

// The text of a QLockFile lock: its holder's process id, program name and
// host name, and (since Qt 5.10) the machine's and the boot's ids, a line
// each.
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

// Whether the program that wrote the lock `text` has ended, judged as
// QLockFile judges it, but careful where QLockFile is not: a process whose
// program cannot be read (another user's) counts as the holder, alive.
// Only the machine the lock was taken on can tell.
bool HolderEnded(std::string_view text)
{
    const std::optional<LockText> lock = ParseLockText(text);
    if (!lock)
        return false;
    bool thisMachine = lock->host.empty() || lock->host == QSysInfo::machineHostName().toStdString();
    const QByteArray machineId = QSysInfo::machineUniqueId();
    if (!lock->machineId.empty() && !machineId.isEmpty())
        thisMachine = lock->machineId == machineId.toStdString();
    if (!thisMachine)
        return false;
    if (!lock->bootId.empty() && lock->bootId != QSysInfo::bootUniqueId().toStdString())
        return true; // the machine started again since
    if (::kill(lock->pid, 0) != 0 && errno == ESRCH)
        return true;
    // The number given to another program meanwhile.
    std::error_code ec;
    std::string running = fs::read_symlink("/proc/" + std::to_string(lock->pid) + "/exe", ec).string();
    if (ec || lock->program.empty())
        return false;
    constexpr std::string_view kDeleted = " (deleted)"; // its program file replaced since it started
    if (running.ends_with(kDeleted))
        running.resize(running.size() - kDeleted.size());
    return fs::path(running).filename() != fs::path(lock->program).filename();
}

// Whether any process holds a kernel lock on the file open as `fd`, of
// either kind a QLockFile holder takes on its lock (flock, and fcntl for
// network file systems). An flock taken here stays until `fd` is closed.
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

// The lock `name` open for reading; -1 when it cannot be, or is no regular
// file (a FIFO is never waited on).
int OpenLock(const fs::path& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

// Whether the lock open as `fd` names a program that ended. Read from where
// `fd` stands, and no further than any lock QLockFile writes.
bool NamesAnEndedProgram(int fd)
{
    std::string text;
    char buffer[512];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || text.size() > 64 * 1024)
            return false;
        if (got == 0)
            return HolderEnded(text);
        text.append(buffer, static_cast<std::size_t>(got));
    }
}
} // namespace

ProfileLock::ProfileLock(fs::path file, std::uint32_t stalledMs, Seams seams)
    : m_file(std::move(file)), m_folder(m_file.has_parent_path() ? m_file.parent_path() : fs::path(".")),
      m_lockName(m_file.string() + ".lock"), m_stalledMs(stalledMs), m_seams(std::move(seams))
{
    // AtomicFile makes its temporary beside the file the links lead to.
    std::error_code ec;
    fs::path saved = fs::weakly_canonical(m_file, ec);
    if (ec)
        saved = m_file;
    m_savingFolder = saved.has_parent_path() ? saved.parent_path() : fs::path(".");
    m_savingStem = AtomicFile::SavingStem(saved.filename().string());
}

ProfileLock::~ProfileLock()
{
    m_qt.reset(); // removes QSettings' lock while the turn is still ours
    if (m_queue >= 0)
        ::close(m_queue); // lets the next one in
}

ProfileLock::Standstill ProfileLock::Look(Stuck waitingFor, int queue) const
{
    if (m_seams.beforeLook)
        m_seams.beforeLook();
    Standstill now;
    now.waitingFor = waitingFor;
    if (waitingFor == Stuck::Turn)
        now.holder = FolderHolder(queue);
    else
        now.lock = FileStamp::Of(m_lockName);
    std::error_code ec;
    fs::directory_iterator it(m_savingFolder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
    {
        std::string name = it->path().filename().string();
        if (AtomicFile::TargetOfTemporary(name) == m_savingStem)
            now.saving.emplace_back(std::move(name), FileStamp::Of(it->path()));
    }
    std::sort(now.saving.begin(), now.saving.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return now;
}

bool ProfileLock::Queue(std::optional<Standstill>& givenUpOn)
{
    // flock, not fcntl: an fcntl lock is dropped when the process closes any
    // descriptor of the folder (the save's own flush of it does), and holds
    // nothing against another thread of the same process.
    const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    // Each copy its own jitter, so that waiters woken alike do not keep
    // meeting in the same instant.
    std::minstd_rand jitter(static_cast<std::uint32_t>(::getpid()) ^
                            static_cast<std::uint32_t>(Steady::now().time_since_epoch().count()));
    std::optional<Standstill> seen;
    Steady::time_point since = Steady::now(); // when the holder last showed progress
    Steady::time_point lookAt = since;
    std::chrono::microseconds pause = kFirstPause;
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            m_queue = fd;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
        {
            ::close(fd); // no such locks here: QSettings' lock alone stands
            return true;
        }
        if (Steady::now() >= lookAt)
        {
            const Standstill now = Look(Stuck::Turn, fd);
            lookAt = Steady::now() + kLookEvery;
            if (seen && now != *seen)
            {
                // The holder moves: the waiters try again at once.
                since = Steady::now();
                pause = kFirstPause;
            }
            else if (now == givenUpOn || Elapsed(since, m_stalledMs))
            {
                givenUpOn = now;
                m_stuck = Stuck::Turn;
                ::close(fd);
                return false;
            }
            seen = now;
        }
        std::this_thread::sleep_for(pause / 2 + std::chrono::microseconds(jitter() % pause.count()));
        pause = std::min(pause * 2, kLongestPause);
    }
}

bool ProfileLock::LockNamesUsable()
{
    for (const fs::path& name : {m_lockName, fs::path(m_lockName.string() + ".rmlock")})
    {
        struct stat st
        {
        };
        if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        {
            m_problemName = name;
            m_problem = RegularFile::NotRegularText(st.st_mode);
            return false;
        }
    }
    return true;
}

bool ProfileLock::RemoveLockOfEndedProgram()
{
    // Judged first without taking anything: a live holder's lock, waited
    // for, is read again and again.
    const int look = OpenLock(m_lockName);
    if (look < 0)
        return false;
    const bool ended = NamesAnEndedProgram(look);
    ::close(look);
    if (!ended)
        return false;
    // As QLockFile removes a stale lock, but never opening it for writing:
    // under its ".rmlock", which keeps removers apart, only while no process
    // holds a kernel lock on it (a live QLockFile holder keeps them on its
    // lock), judged again by what this very file holds, and only while the
    // name is still this file's.
    QLockFile remover(QString::fromStdString(m_lockName.string() + ".rmlock"));
    if (!remover.tryLock(0))
    {
        // Refused by the folder (QLockFile tells no more than that): the
        // lock could not be removed either.
        if (remover.error() == QLockFile::PermissionError &&
            ::faccessat(AT_FDCWD, m_folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            m_removalRefused = errno;
        return false;
    }
    const int fd = OpenLock(m_lockName);
    if (fd < 0)
        return false;
    struct stat open
    {
    };
    struct stat named
    {
    };
    const bool still = NoOneLocks(fd) && NamesAnEndedProgram(fd) && ::fstat(fd, &open) == 0 &&
                       ::lstat(m_lockName.c_str(), &named) == 0 && named.st_dev == open.st_dev &&
                       named.st_ino == open.st_ino;
    const bool removed = still && ::unlink(m_lockName.c_str()) == 0;
    if (still && !removed && (errno == EPERM || errno == EACCES || errno == EROFS))
        m_removalRefused = errno;
    ::close(fd);
    return removed;
}

bool ProfileLock::Take(std::optional<Standstill>& givenUpOn)
{
    if (!Queue(givenUpOn))
        return false;
    if (!LockNamesUsable())
    {
        givenUpOn.reset();
        return true;
    }
    m_qt = std::make_unique<QLockFile>(QString::fromStdString(m_lockName.string()));
    std::optional<Standstill> seen;
    Steady::time_point since = Steady::now();
    for (int wait = 0;;)
    {
        if (m_qt->tryLock(wait))
        {
            givenUpOn.reset();
            return true;
        }
        wait = kLookMs;
        // A lock that cannot be made (a full disk, a folder without rights)
        // leaves the save to find out why for itself.
        if (m_qt->error() != QLockFile::LockFailedError || !LockNamesUsable())
        {
            m_qt.reset();
            givenUpOn.reset();
            return true;
        }
        if (RemoveLockOfEndedProgram())
        {
            wait = 0;
            continue;
        }
        if (m_removalRefused != 0)
        {
            // No program holds the lock, and none that may remove it is
            // known to come: waiting would only put off the same answer.
            givenUpOn.reset();
            m_stuck = Stuck::LeftLock;
            m_qt.reset();
            return false;
        }
        const Standstill now = Look(Stuck::QtLock, -1);
        if (seen && now != *seen)
            since = Steady::now(); // the lock changes hands
        else if (now.lock != FileStamp() && (now == givenUpOn || Elapsed(since, m_stalledMs)))
        {
            givenUpOn = now;
            m_stuck = Stuck::QtLock;
            m_qt.reset();
            return false;
        }
        seen = now;
    }
}
} // namespace zyn
