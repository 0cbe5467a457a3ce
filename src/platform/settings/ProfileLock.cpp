#include "platform/settings/ProfileLock.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "platform/settings/LeftLock.h"

#include <QLockFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>
#include <system_error>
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

// The time since the tick `since` reached `ms` (across the tick count's wrap).
bool Elapsed(std::uint32_t since, std::uint32_t ms)
{
    return zyn::GetTickCount() - since >= ms;
}

// What a later wait of the same save is left at least, of the time carried
// over from the one before: the turn or a lock just let go of is no
// standstill of whoever takes it next, so a holder that saves at once
// (QSettings' writers) is not given up on for the wait that came before.
std::uint32_t Carried(std::uint32_t stoodStillMs, std::uint32_t stalledMs)
{
    constexpr std::uint32_t kLeastLeftMs = 1000;
    const std::uint32_t leastLeft = std::min(kLeastLeftMs, stalledMs / 2);
    return std::min(stoodStillMs, stalledMs - leastLeft);
}

// Whether the look `now` shows progress since `before`. In a wait for the
// turn, the turn handed on is progress, unless it went from one copy that
// waits for a program holding QSettings' lock to the next while that lock
// stood still: queued copies would each add a bound of their own. That lock
// changing hands alone is none there: QSettings' own writers save on while
// the copy in its turn may stand still.
bool Progressed(const ProfileLock::Standstill& before, const ProfileLock::Standstill& now)
{
    if (before.waitingFor != now.waitingFor || before.saving != now.saving)
        return true;
    if (now.waitingFor != ProfileLock::Stuck::Turn)
        return before != now;
    return before.holder != now.holder && !(now.lock != FileStamp() && before.lock == now.lock);
}

// How long whoever a save waits for has shown no progress, from the save's
// first look at it, counting only the time the waiter itself ran, on the
// process's Clock. Both waits (for the turn, and for QSettings' lock) keep one
// each, and sleep through it. Progress is what the holder does (Standstill):
// the turn handed on, a temporary growing or going (a save finished),
// QSettings' lock changing hands. The holder being stopped or continued is
// none, so that no change of its state can stretch the wait. The waiter's own
// stop is found in its sleeps, where it spends nearly all of a wait, and only
// the stop is left out: the time the sleep was to last counts, and so does
// the time it works in between, so that neither slow looks (a loaded
// machine) nor stops of the waiter, however often, can keep a wait from
// ending. A stop never restarts the count: the holder has to show progress.
class StallWatch
{
public:
    enum class Seen
    {
        Moving, // progress since the look before
        Still,
        Stalled, // the save is to give up
    };

    // `stoodStillMs`: how long whatever the save waited for before this
    // wait had shown no progress (a save has one bound for all its waits).
    StallWatch(std::uint32_t stalledMs, const std::optional<ProfileLock::GivenUp>& givenUpOn,
               const fs::path& file, std::uint32_t stoodStillMs = 0)
        : m_stalledMs(stalledMs), m_givenUpOn(givenUpOn), m_file(file), m_stoodBefore(stoodStillMs),
          m_last(GetTickCount())
    {
    }

    bool Looked() const { return m_seen.has_value(); }
    // Whether, in a wait for the turn, a program other than the copy in its
    // turn holds QSettings' lock, untouched since the last progress or for
    // half the bound at least: a lock taken during the wait, after the turn
    // last moved, is what the copy in its turn most likely waits for. A lock
    // taken just now is more likely one of QSettings' writers saving on.
    bool QtLockStoodStill() const
    {
        return m_seen && m_seen->lock != FileStamp() &&
               (m_sinceProgress.lock == m_seen->lock || m_ran - m_lockSince >= m_stalledMs / 2);
    }
    // The time the waiter ran since the holder last showed progress, up to now.
    std::uint32_t StoodStill()
    {
        Step();
        return m_seen ? m_ran : m_stoodBefore;
    }
    // Whether the holder is to be looked at: at first, every `everyMs`, and
    // at once after the waiter's own stop.
    bool LookDue(std::uint32_t everyMs) const { return !m_seen || m_ownStop || Elapsed(m_looked, everyMs); }

    // Pauses the waiter: under a millisecond only to make room for the
    // holder, longer on the process's clock.
    void Pause(std::chrono::microseconds pause)
    {
        const auto ms =
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count());
        Slept(ms,
              [&]
              {
                  if (ms == 0)
                      std::this_thread::sleep_for(pause);
                  else
                      zyn::Sleep(ms);
              });
    }
    void Sleep(std::uint32_t ms)
    {
        Slept(ms, [ms] { zyn::Sleep(ms); });
    }

    // What the look `now` shows. At the first, a save gives up at once while
    // the holder an earlier save gave up on shows nothing new and the file is
    // as it was then.
    Seen Saw(const ProfileLock::Standstill& now)
    {
        Step();
        m_looked = m_last;
        const bool first = !m_seen;
        const bool fresh = !first && Progressed(*m_seen, now);
        const bool lockTouched = !first && m_seen->lock != now.lock;
        m_seen = now;
        if (first || fresh)
            m_sinceProgress = now;
        m_ownStop = false;
        if (fresh)
            m_ran = 0;
        if (first)
            m_ran = m_stoodBefore;
        if (first || fresh || lockTouched)
            m_lockSince = m_ran;
        if (fresh)
            return Seen::Moving;
        // One stopped then and continued since goes on, even before it
        // shows anything new; one stopped since shows nothing new.
        if (first && m_givenUpOn && !Progressed(m_givenUpOn->look, now) &&
            m_givenUpOn->file == FileStamp::Of(m_file) &&
            !(m_givenUpOn->holderStopped && !ProcessStopped(now.holder)))
            return Seen::Stalled;
        return m_ran >= m_stalledMs ? Seen::Stalled : Seen::Still;
    }

private:
    // Counts the time the waiter worked since the step before.
    void Step()
    {
        const std::uint32_t now = GetTickCount();
        m_ran += now - m_last;
        m_last = now;
    }
    // Sleeps by `sleep` for `ms`, and counts that time; where the waiter was
    // stopped meanwhile, only the `ms` it was to sleep.
    template <typename Sleeping> void Slept(std::uint32_t ms, Sleeping sleep)
    {
        Step();
        sleep();
        const std::uint32_t now = GetTickCount();
        const std::uint32_t took = now - m_last;
        const std::uint32_t ownStop = ProfileLock::OwnStopIn(ms, took);
        m_ownStop = m_ownStop || ownStop != 0;
        m_ran += took - ownStop;
        m_last = now;
    }

    std::uint32_t m_stalledMs;
    const std::optional<ProfileLock::GivenUp>& m_givenUpOn;
    const fs::path& m_file;
    std::uint32_t m_stoodBefore;
    std::optional<ProfileLock::Standstill> m_seen;
    // The look since which nothing moved.
    ProfileLock::Standstill m_sinceProgress;
    std::uint32_t m_ran = 0;       // the time the waiter ran since the holder last showed progress
    std::uint32_t m_lockSince = 0; // m_ran when QSettings' lock was last seen to change
    std::uint32_t m_last;          // when the step before ended
    std::uint32_t m_looked = 0;    // when the holder was last looked at
    bool m_ownStop = false;        // the waiter was stopped since the last look: it looks again at once
};

// The process that holds the kernel lock (flock) of the folder open as `fd`,
// as /proc/locks names it, where lslocks finds it. 0 when it names none: no
// such lock, /proc/locks unreadable, or a holder in another process
// namespace (a holder not named is no progress either way).
pid_t FolderHolder(const KernelFileId& folder)
{
    const std::optional<std::string> locks = ReadProcLocks();
    const std::vector<pid_t> holders = locks ? KernelLockHolders(*locks, folder, true) : std::vector<pid_t>{};
    return holders.empty() ? 0 : holders.front();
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

ProfileLock::Standstill ProfileLock::Look(Stuck waitingFor, const KernelFileId* folder) const
{
    if (m_seams.beforeLook)
        m_seams.beforeLook();
    if (m_seams.waitsFor)
        m_seams.waitsFor(waitingFor);
    Standstill now;
    now.waitingFor = waitingFor;
    if (waitingFor == Stuck::Turn)
    {
        now.holder = folder ? FolderHolder(*folder) : 0;
        // QSettings' lock held by a live program other than the copy in its
        // turn, which then waits for it, most likely (see Progressed). Looked
        // at as well while no holder of the turn is named (the turn between
        // two copies, or one of another pid namespace), or the look in that
        // gap would count as progress.
        const pid_t lockHolder = LocalHolderNamedIn(m_lockName);
        if (lockHolder > 0 && lockHolder != now.holder && (::kill(lockHolder, 0) == 0 || errno == EPERM))
            now.lock = FileStamp::Of(m_lockName);
    }
    else
    {
        now.lock = FileStamp::Of(m_lockName);
        now.holder = LocalHolderNamedIn(m_lockName);
    }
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

bool ProfileLock::GiveUp(Stuck stuck, const Standstill& now, std::optional<GivenUp>& givenUpOn)
{
    givenUpOn = GivenUp{now, ProcessStopped(now.holder), FileStamp::Of(m_file)};
    m_stuck = stuck;
    return false;
}

bool ProfileLock::Queue(std::optional<GivenUp>& givenUpOn, std::stop_token stop)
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
    StallWatch watch(m_stalledMs, givenUpOn, m_file);
    std::chrono::microseconds pause = kFirstPause;
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            m_queue = fd;
            m_stoodStillMs = Carried(watch.StoodStill(), m_stalledMs);
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
        {
            ::close(fd); // no such locks here: QSettings' lock alone stands
            return true;
        }
        if (stop.stop_requested())
        {
            ::close(fd);
            m_stuck = Stuck::Cut;
            return false;
        }
        if (watch.LookDue(kLookEveryMs))
        {
            if (!folder)
                folder = KernelIdOf(fd);
            const Standstill now = Look(Stuck::Turn, folder ? &*folder : nullptr);
            const StallWatch::Seen seen = watch.Saw(now);
            if (seen == StallWatch::Seen::Stalled)
            {
                ::close(fd);
                m_turnWaitsForQtLock = now.waitingFor == Stuck::Turn && watch.QtLockStoodStill();
                return GiveUp(Stuck::Turn, now, givenUpOn);
            }
            if (seen == StallWatch::Seen::Moving)
                pause = kFirstPause; // the holder moves: the waiters try again at once
        }
        watch.Pause(pause / 2 + std::chrono::microseconds(jitter() % pause.count()));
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

bool ProfileLock::Removed(LeftLock& lock)
{
    if (lock.RemoveIfLeft())
        return true;
    if (lock.RemovalRefused() != 0)
    {
        m_removalRefused = lock.RemovalRefused();
        m_leftName = lock.Name();
    }
    return false;
}

bool ProfileLock::RemoveLeftLock()
{
    LeftLock lock(m_lockName, m_folder);
    if (!lock.LooksLeft())
        return false;
    if (lock.JudgedByTheKernel())
        Sleep(kTryLockMs);
    // As QLockFile removes a stale lock, but never opening it for writing:
    // under its ".rmlock", which keeps removers apart.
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
        if (remover.error() != QLockFile::LockFailedError)
            return false;
        LeftLock leftRemover(removerName, m_folder);
        if (!leftRemover.LooksLeft() || !Removed(leftRemover) || !remover.tryLock(0))
            return false;
    }
    return Removed(lock);
}

bool ProfileLock::Take(std::optional<GivenUp>& givenUpOn, std::stop_token stop)
{
    return TakeTurn(givenUpOn, stop) && TakeQtLock(givenUpOn, stop, m_stoodStillMs);
}

bool ProfileLock::TakeTurn(std::optional<GivenUp>& givenUpOn, std::stop_token stop)
{
    return Queue(givenUpOn, stop);
}

void ProfileLock::LetGoOfQtLock()
{
    m_qt.reset();
}

bool ProfileLock::TakeQtLock(std::optional<GivenUp>& givenUpOn, std::stop_token stop, std::uint32_t stoodStillMs)
{
    m_qt.reset();
    if (!LockNamesUsable())
    {
        givenUpOn.reset();
        return true;
    }
    m_qt = std::make_unique<QLockFile>(QString::fromStdString(m_lockName.string()));
    // Never by its age alone: an empty lock may be one a live program is
    // making, paused, however old; LeftLock judges what may be taken over.
    m_qt->setStaleLockTime(0);
    StallWatch watch(m_stalledMs, givenUpOn, m_file, stoodStillMs);
    for (;;)
    {
        // Tried again and again until the next look at the holder, as
        // QLockFile::tryLock(timeout) would, but on the process's clock.
        bool taken = m_qt->tryLock(0);
        for (const std::uint32_t start = GetTickCount();
             !taken && m_qt->error() == QLockFile::LockFailedError && watch.Looked() && !Elapsed(start, kLookMs);)
        {
            watch.Sleep(kTryLockMs);
            taken = m_qt->tryLock(0);
        }
        if (taken)
        {
            givenUpOn.reset();
            m_stoodStillMs = Carried(watch.StoodStill(), m_stalledMs);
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
        if (RemoveLeftLock())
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
        if (stop.stop_requested())
        {
            m_qt.reset();
            m_stuck = Stuck::Cut;
            return false;
        }
        const Standstill now = Look(Stuck::QtLock, nullptr);
        // A lock gone meanwhile is tried again rather than given up on.
        if (watch.Saw(now) == StallWatch::Seen::Stalled && now.lock != FileStamp())
        {
            m_qt.reset();
            return GiveUp(Stuck::QtLock, now, givenUpOn);
        }
    }
}
} // namespace zyn
