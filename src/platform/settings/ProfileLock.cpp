#include "platform/settings/ProfileLock.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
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
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zyn
{
namespace
{
using Steady = std::chrono::steady_clock;

// How long one look at QSettings' lock waits before the holder is looked at
// again, and how often the lock is tried meanwhile.
constexpr std::uint32_t kLookMs = 1000;
constexpr std::uint32_t kTryLockMs = 100;

// The pause between two tries at a turn another copy holds: short, as a
// save is short, and growing while the holder shows no progress, so a stuck
// holder costs the waiters little. Pauses under a millisecond only make room
// for the holder; longer ones are the clock's.
constexpr std::chrono::microseconds kFirstPause{200};
constexpr std::chrono::microseconds kLongestPause{10000};
// How often a waiter looks at the progress of the turn's holder (which reads
// /proc/locks and the folder): often enough to see a temporary that grows.
constexpr std::uint32_t kLookEveryMs = 50;

void Pause(std::chrono::microseconds pause)
{
    if (pause < std::chrono::milliseconds(1))
        std::this_thread::sleep_for(pause);
    else
        zyn::Sleep(
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()));
}

// The time since the tick `since` reached `ms` (across the tick count's wrap).
bool Elapsed(std::uint32_t since, std::uint32_t ms)
{
    return zyn::GetTickCount() - since >= ms;
}

std::string ReadProcLocks()
{
    std::ifstream locks("/proc/locks");
    std::ostringstream text;
    text << locks.rdbuf();
    return text.str();
}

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

// The process that holds the kernel lock (flock) of the folder open as `fd`,
// as /proc/locks names it, where lslocks finds it. 0 when it names none: no
// such lock, no /proc, or a holder in another process namespace.
pid_t FolderHolder(const zyn::ProfileLock::KernelFileId& folder)
{
    const std::vector<pid_t> holders = zyn::ProfileLock::KernelLockHolders(ReadProcLocks(), folder, true);
    return holders.empty() ? 0 : holders.front();
}

// Whether `folder` is on a file system other machines share: there
// /proc/locks lists none of their programs' locks.
bool Shared(const fs::path& folder)
{
    struct statfs disk
    {
    };
    if (::statfs(folder.c_str(), &disk) != 0)
        return true;
    switch (static_cast<unsigned long>(disk.f_type))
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

// A descriptor closed when it goes.
class OpenFile
{
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Whether some process holds a kernel lock on the file open as `fd` (for a
// file this user may not read, open as O_PATH), as /proc/locks shows it.
// `id` receives which file it is.
bool KernelLocked(int fd, zyn::ProfileLock::KernelFileId& id)
{
    const std::optional<zyn::ProfileLock::KernelFileId> found = zyn::ProfileLock::KernelIdOf(fd);
    if (!found)
        return true; // not known to be free
    id = *found;
    return !zyn::ProfileLock::KernelLockHolders(ReadProcLocks(), id, false).empty();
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
    Unknown, // another user's live process, whose program cannot be looked up
};

// Whether the program that wrote the lock `text` has ended, judged as
// QLockFile judges it, but careful where QLockFile is not: a process whose
// program cannot be read (another user's) may be the holder, and only the
// kernel can tell. Only the machine the lock was taken on can tell. An
// empty lock is one whose maker had not written it yet: QLockFile makes it,
// locks it, then gathers and writes its text, and a program killed
// meanwhile leaves it empty for good, which only the kernel can tell.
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

// The text of the lock open as `fd`, read from where `fd` stands; none
// when it cannot be read, or is longer than any lock QLockFile writes.
std::optional<std::string> LockTextIn(int fd)
{
    std::string text;
    char buffer[512];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || text.size() > 64 * 1024)
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// What the lock open as `fd` tells of its holder; one that cannot be read
// is taken for a live holder's.
Holder HolderNamedIn(int fd)
{
    const std::optional<std::string> text = LockTextIn(fd);
    return text ? HolderOf(*text) : Holder::Alive;
}

// The process of this machine that QSettings' lock `name` names; 0 when it
// names none or cannot be read.
pid_t LocalHolderNamedIn(const fs::path& name)
{
    const OpenFile lock(OpenLock(name));
    const std::optional<std::string> text = lock.fd() >= 0 ? LockTextIn(lock.fd()) : std::nullopt;
    const std::optional<LockText> parsed = text ? ParseLockText(*text) : std::nullopt;
    return parsed && OnThisMachine(*parsed) ? parsed->pid : 0;
}

// Whether the process `pid` is stopped (SIGSTOP, a shell's Ctrl+Z, a
// debugger), as the state after its name in /proc/<pid>/stat tells.
bool Stopped(pid_t pid)
{
    if (pid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() &&
           (text[name + 2] == 'T' || text[name + 2] == 't');
}

// Whether `name` is still the file `id` names.
bool StillNames(const fs::path& name, const zyn::ProfileLock::KernelFileId& id)
{
    struct stat st
    {
    };
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == id.device &&
           st.st_ino == id.inode;
}

// Why `name` may not be removed (EPERM, EACCES, EROFS); 0 for anything else.
int RefusedRemoval(int error)
{
    return error == EPERM || error == EACCES || error == EROFS ? error : 0;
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

std::optional<ProfileLock::KernelFileId> ProfileLock::KernelIdOf(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return KernelFileId{st.st_ino, st.st_dev, MountDevice(fd)};
}

std::vector<pid_t> ProfileLock::KernelLockHolders(std::string_view procLocks, const KernelFileId& file,
                                                  bool flockOnly)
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

ProfileLock::Standstill ProfileLock::Look(Stuck waitingFor, const KernelFileId* folder) const
{
    if (m_seams.beforeLook)
        m_seams.beforeLook();
    Standstill now;
    now.waitingFor = waitingFor;
    if (waitingFor == Stuck::Turn)
        now.holder = folder ? FolderHolder(*folder) : 0;
    else
    {
        now.lock = FileStamp::Of(m_lockName);
        now.holder = LocalHolderNamedIn(m_lockName);
    }
    now.holderStopped = Stopped(now.holder);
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

bool ProfileLock::StillGivenUpOn(const Standstill& now, const std::optional<GivenUp>& givenUpOn) const
{
    return givenUpOn && givenUpOn->look == now && givenUpOn->file == FileStamp::Of(m_file);
}

bool ProfileLock::GiveUp(Stuck stuck, const Standstill& now, std::optional<GivenUp>& givenUpOn)
{
    givenUpOn = GivenUp{now, FileStamp::Of(m_file)};
    m_stuck = stuck;
    return false;
}

bool ProfileLock::Queue(std::optional<GivenUp>& givenUpOn)
{
    // flock, not fcntl: an fcntl lock is dropped when the process closes any
    // descriptor of the folder (the save's own flush of it does), and holds
    // nothing against another thread of the same process. A folder this
    // user may write but not read (0311) cannot be opened: no queue there.
    const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    // Each copy its own jitter, so that waiters woken alike do not keep
    // meeting in the same instant.
    std::minstd_rand jitter(static_cast<std::uint32_t>(::getpid()) ^
                            static_cast<std::uint32_t>(Steady::now().time_since_epoch().count()));
    std::optional<KernelFileId> folder;
    std::optional<Standstill> seen;
    std::uint32_t since = 0;  // when the holder last showed progress, from the first look on
    std::uint32_t looked = 0; // when it was last looked at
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
        if (!seen || Elapsed(looked, kLookEveryMs))
        {
            if (!folder)
                folder = KernelIdOf(fd);
            const Standstill now = Look(Stuck::Turn, folder ? &*folder : nullptr);
            looked = GetTickCount();
            if (seen && now != *seen)
            {
                // The holder moves: the waiters try again at once.
                since = looked;
                pause = kFirstPause;
            }
            else
            {
                const bool first = !seen;
                if (first)
                    since = looked;
                if ((first && StillGivenUpOn(now, givenUpOn)) || Elapsed(since, m_stalledMs))
                {
                    ::close(fd);
                    return GiveUp(Stuck::Turn, now, givenUpOn);
                }
            }
            seen = now;
        }
        Pause(pause / 2 + std::chrono::microseconds(jitter() % pause.count()));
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

bool ProfileLock::RemoveLeftRemover(const fs::path& remover)
{
    // QLockFile holds its ".rmlock" as any lock of its: with kernel locks
    // on it, which go when the remover ends. None held: it ended meanwhile.
    // Where it can be opened, a lock is tried on it, which sees holders of
    // any process namespace; otherwise /proc/locks tells.
    // It stays open until it is removed, so that its name is known to be
    // still this file's.
    KernelFileId id;
    const OpenFile left(OpenLock(remover));
    std::optional<OpenFile> unreadable;
    if (left.fd() >= 0)
    {
        struct stat open
        {
        };
        if (!NoOneLocks(left.fd()) || ::fstat(left.fd(), &open) != 0)
            return false;
        id = {open.st_ino, open.st_dev, 0};
    }
    else if (errno != EACCES || Shared(m_folder))
        return false;
    else
    {
        unreadable.emplace(::open(remover.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (unreadable->fd() < 0 || KernelLocked(unreadable->fd(), id))
            return false;
    }
    if (!StillNames(remover, id))
        return false;
    if (::unlink(remover.c_str()) == 0)
        return true;
    if (const int refused = RefusedRemoval(errno); refused != 0)
    {
        m_removalRefused = refused;
        m_leftName = remover;
    }
    return false;
}

bool ProfileLock::RemoveLockOfEndedProgram()
{
    // Judged first without taking anything: a live holder's lock, waited
    // for, is read again and again. One this user may not read is judged by
    // the kernel alone. The lock judged stays open until it is removed: a
    // lock made again under its name meanwhile (by a program that has not
    // locked or written it yet) is then another file, as the inode of one
    // held open is never given to another, and is left alone.
    const OpenFile look(OpenLock(m_lockName));
    const bool readable = look.fd() >= 0;
    Holder holder = Holder::Unknown;
    std::optional<OpenFile> unreadable;
    KernelFileId id;
    if (readable)
        holder = HolderNamedIn(look.fd());
    else
    {
        struct stat st
        {
        };
        if (errno != EACCES || ::lstat(m_lockName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            Shared(m_folder))
            return false;
        unreadable.emplace(::open(m_lockName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (unreadable->fd() < 0 || KernelLocked(unreadable->fd(), id))
            return false;
    }
    if (holder == Holder::Alive)
        return false;
    // A QLockFile that makes its lock holds no kernel lock on it for a
    // moment (between making it and locking it): a lock only the kernel can
    // judge is looked at again a moment later, so one being made is not
    // taken for one left.
    if (holder == Holder::Unknown)
        Sleep(kTryLockMs);
    // As QLockFile removes a stale lock, but never opening it for writing:
    // under its ".rmlock", which keeps removers apart, only while no process
    // holds a kernel lock on it (a live QLockFile holder keeps them on its
    // lock), judged again by what this very file holds, and only while the
    // name is still this file's.
    const fs::path removerName = m_lockName.string() + ".rmlock";
    QLockFile remover(QString::fromStdString(removerName.string()));
    if (!remover.tryLock(0))
    {
        // Refused by the folder (QLockFile tells no more than that): the
        // lock could not be removed either.
        if (remover.error() == QLockFile::PermissionError &&
            ::faccessat(AT_FDCWD, m_folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        {
            m_removalRefused = errno;
            m_leftName = m_lockName;
            return false;
        }
        // A remover that ended before it was through left its ".rmlock".
        if (remover.error() != QLockFile::LockFailedError || !RemoveLeftRemover(removerName) ||
            !remover.tryLock(0))
            return false;
    }
    bool still = false;
    if (readable)
    {
        struct stat open
        {
        };
        if (::fstat(look.fd(), &open) != 0 || ::lseek(look.fd(), 0, SEEK_SET) != 0)
            return false;
        id = {open.st_ino, open.st_dev, 0};
        still =
            NoOneLocks(look.fd()) && HolderNamedIn(look.fd()) != Holder::Alive && StillNames(m_lockName, id);
    }
    else
        still = !KernelLocked(unreadable->fd(), id) && StillNames(m_lockName, id);
    const bool removed = still && ::unlink(m_lockName.c_str()) == 0;
    if (still && !removed)
        if (const int refused = RefusedRemoval(errno); refused != 0)
        {
            m_removalRefused = refused;
            m_leftName = m_lockName;
        }
    return removed;
}

bool ProfileLock::Take(std::optional<GivenUp>& givenUpOn)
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
    std::uint32_t since = 0; // when the lock last changed hands, from the first look on
    for (;;)
    {
        // Tried again and again until the next look at the holder, as
        // QLockFile::tryLock(timeout) would, but on the process's clock.
        bool taken = m_qt->tryLock(0);
        for (const std::uint32_t start = GetTickCount();
             !taken && m_qt->error() == QLockFile::LockFailedError && seen && !Elapsed(start, kLookMs);)
        {
            zyn::Sleep(kTryLockMs);
            taken = m_qt->tryLock(0);
        }
        if (taken)
        {
            givenUpOn.reset();
            return true;
        }
        // A lock that cannot be made (a full disk, a folder without rights)
        // leaves the save to find out why for itself.
        if (m_qt->error() != QLockFile::LockFailedError || !LockNamesUsable())
        {
            m_qt.reset();
            givenUpOn.reset();
            return true;
        }
        if (RemoveLockOfEndedProgram())
            continue;
        if (m_removalRefused != 0)
        {
            // No program holds the lock, and none that may remove it is
            // known to come: waiting would only put off the same answer.
            givenUpOn.reset();
            m_stuck = Stuck::LeftLock;
            m_qt.reset();
            return false;
        }
        const Standstill now = Look(Stuck::QtLock, nullptr);
        const std::uint32_t looked = GetTickCount();
        if (seen && now != *seen)
            since = looked; // the lock changes hands
        else
        {
            const bool first = !seen;
            if (first)
                since = looked;
            if (now.lock != FileStamp() &&
                ((first && StillGivenUpOn(now, givenUpOn)) || Elapsed(since, m_stalledMs)))
            {
                m_qt.reset();
                return GiveUp(Stuck::QtLock, now, givenUpOn);
            }
        }
        seen = now;
    }
}
} // namespace zyn
