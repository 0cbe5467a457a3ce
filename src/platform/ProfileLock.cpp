#include "platform/ProfileLock.h"

#include "platform/RegularFile.h"

#include <QLockFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// save is short, and growing while nothing moves, so a stuck holder costs
// the waiters little.
constexpr std::chrono::microseconds kFirstPause{200};
constexpr std::chrono::microseconds kLongestPause{10000};

// The time since `since` reached `ms`.
bool Elapsed(Steady::time_point since, std::uint32_t ms)
{
    return Steady::now() - since >= std::chrono::milliseconds(ms);
}
} // namespace

ProfileLock::ProfileLock(fs::path file, std::uint32_t stalledMs)
    : m_file(std::move(file)), m_folder(m_file.has_parent_path() ? m_file.parent_path() : fs::path(".")),
      m_lockName(m_file.string() + ".lock"), m_stalledMs(stalledMs)
{
}

ProfileLock::~ProfileLock()
{
    m_qt.reset(); // removes QSettings' lock while the turn is still ours
    if (m_queue >= 0)
        ::close(m_queue); // lets the next one in
}

ProfileLock::Standstill ProfileLock::Now() const
{
    return {FileStamp::Of(m_file), FileStamp::Of(m_lockName)};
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
    Standstill seen = Now();
    Steady::time_point since = Steady::now();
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
        const Standstill now = Now();
        if (now != seen)
        {
            // A save was made: the queue moves, and every waiter starts
            // again with the same short pause.
            seen = now;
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
    Standstill seen = Now();
    Steady::time_point since = Steady::now();
    for (int wait = 0;; wait = kLookMs)
    {
        if (m_qt->tryLock(wait))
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
        const Standstill now = Now();
        if (now != seen)
        {
            seen = now; // the lock changes hands
            since = Steady::now();
            continue;
        }
        if (now.lock != FileStamp() && (now == givenUpOn || Elapsed(since, m_stalledMs)))
        {
            givenUpOn = now;
            m_stuck = Stuck::QtLock;
            m_qt.reset();
            return false;
        }
    }
}
} // namespace zyn
