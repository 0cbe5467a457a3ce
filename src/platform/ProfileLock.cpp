#include "platform/ProfileLock.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QLockFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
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
