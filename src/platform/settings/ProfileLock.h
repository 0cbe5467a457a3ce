#pragma once

#include "platform/settings/FileStamp.h"
#include "platform/settings/ProcLocks.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

class QLockFile;

namespace zyn
{
class LeftLock;

// One save's turn at a settings file, among every program that saves it.
//
// QSettings keeps its writers apart with the lock file "<file>.lock"
// (QLockFile), which a writer that finds it taken polls with a pause that
// grows to seconds: under contention such a writer keeps losing to those
// that try again at once. So the copies of this suite first queue on a kernel
// lock of the file's folder (flock: its holder lets go when it ends, however
// it ends). A copy that finds it taken tries again after a short pause, with
// a jitter of its own so that waiters do not keep meeting in the same
// instant. Which waiter takes a turn that comes free is left to that chance,
// not to the order in which they came: one that came later may take it
// first, and a waiter may be passed again and again while others save; it
// waits on as long as the turn changes hands (see below). Only the copy whose
// turn it is then takes QSettings' lock, where it meets no one but
// QSettings' own writers, which stay kept out while it saves, as it keeps out
// of their saves. The folder itself is locked, as nothing in it lasts (the
// settings file is replaced by every save) and no file is made for it. Where
// the folder cannot be locked (a network file system without such locks),
// QSettings' lock alone stands.
//
// A save waits for whoever holds what it needs for as long as that one makes
// progress, and only what that one does counts: the turn changing hands (the
// kernel names the folder's holder in /proc/locks, as lslocks shows it), the
// temporary of a save growing or going as the save is finished
// (AtomicFile's ".<file>.saving-XXXXXX": only a copy of the suite in its turn
// writes one), and, while the save waits for QSettings' lock, that lock
// changing hands. The settings file changing does not count, since any
// program may write it: a copy stopped in its turn is given up on while
// others keep saving the file. Nor does the holder being stopped (SIGSTOP, a
// shell's Ctrl+Z, a debugger) or continued, so that a holder stopped and
// continued again and again cannot keep a save waiting. When the holder has
// shown no progress for `stalledMs` since the save's first look at it (a copy
// stopped in its turn, a QSettings lock its live holder never lets go of),
// the save gives up. Only the time the waiting save itself ran counts: a
// sleep of its that lasted far longer than it was to is its own stop (Ctrl+Z
// of a headless run, a debugger), which is left out of the count (the sleep
// counts for what it was to last), so a save gives up only on a holder that
// held what it waits for all that time, and its own stops, however often,
// never stretch the wait past the bound. Later saves give up at once while the holder still shows
// nothing new and the settings file is as it was then. A holder that
// finished a save since has changed the file: it is not the standstill given
// up on, though it may look the same again (a copy that took a later turn and
// has not made its temporary yet), and nor is one that was stopped when it
// was given up on and has been continued since, even before the system has
// run it far enough to show anything. Time is the process's Clock, so a test
// drives a stall without waiting for it.
//
// Where the folder can be written but not read (mode 0311), it cannot be
// opened to be locked: there is no queue at all, and QSettings' lock alone
// keeps the saves apart.
//
// QSettings' lock left over is taken over at once (LeftLock judges it: left
// by a program that ended, as QLockFile judges it, or one no process holds a
// kernel lock on or has open), whoever owns the file: removing it needs only
// the folder's rights. QLockFile itself opens a lock for writing before it
// removes it, so it leaves another user's (root's, from a start under sudo)
// where it is; this class removes such a lock itself, under the
// "<file>.lock.rmlock" that keeps QLockFile's removers apart, and removes
// that too where a remover that ended left it. A lock that a live program
// holds, or is making and has not locked yet, is never taken over, however
// old it is, wherever its text, the kernel's locks, a lease the kernel grants
// its owner or the processes seen to have it open can show it; only where none
// can (another user's empty lock, or one this user may not read, beside
// processes this user cannot see into or in a pid namespace of its own; this
// user's own where leases are switched off) is a lock judged by its age
// alone, as QLockFile judges it, and taken over once older than 30 s.
// QLockFile's own judging by age is switched off. A lock judged by the
// kernel alone is looked at again 100 ms later before it is removed. Where
// the folder does not let this user remove a lock left over (another user's
// in a sticky folder such as /tmp, any in a folder this user may not write),
// nothing will change until someone who may removes it: the save gives up on
// it at once, with the system's reason (RemovalRefused()) and its name
// (LeftName()).
//
// Nothing but a regular file under the lock's names ("<file>.lock" and the
// "<file>.lock.rmlock") is ever opened or waited on: QLockFile reads a lock
// to judge whether it is stale, and reading a FIFO waits for a writer for
// ever. Then the save goes on without QSettings' lock (the queue still keeps
// the suite's copies apart), and Problem() says why.
class ProfileLock
{
public:
    // What a save that gave up waited for.
    enum class Stuck
    {
        Nothing,
        Turn,     // another copy of the suite, in its turn
        QtLock,   // QSettings' lock
        LeftLock, // QSettings' lock, left by a program that ended, which this user may not remove
        Cut,      // the save was asked to stop waiting (the program ends)
    };

    // What a waiting save sees of the work of whoever it waits for: while it
    // stays the same, that one makes no progress.
    struct Standstill
    {
        Stuck waitingFor = Stuck::Nothing;
        // Of the turn, as /proc/locks names it, or of QSettings' lock, as
        // its text names it; 0 when they name none (of this machine).
        pid_t holder = 0;
        // QSettings' lock, while it is waited for, or in a wait for the turn
        // while a live program other than the turn's holder holds it.
        FileStamp lock;
        // The temporaries of saves of the file, by name.
        std::vector<std::pair<std::string, FileStamp>> saving;
        bool operator==(const Standstill&) const = default;
    };

    // Where a save gave up: what the holder showed, and the settings file
    // then, which every save the holder finishes since changes.
    struct GivenUp
    {
        Standstill look;
        // Whether the holder was stopped then (SIGSTOP, Ctrl+Z, a debugger):
        // one continued since goes on, even before it shows anything new.
        bool holderStopped = false;
        FileStamp file;
    };

    // Longer than the 30 s after which QLockFile takes over a lock by its
    // age where no live program holds it any more (a crashed program's whose
    // process number went to another copy of the same program meanwhile), so
    // that only a holder that is alive and stuck is given up on.
    static constexpr std::uint32_t kStalledMs = 40000;
    // A sleep of a waiter that took longer by this than it was to sleep was
    // the waiter's own stop (Ctrl+Z, a debugger, a machine that slept), not
    // time another program kept it waiting: every wait of a save leaves that
    // overrun out of its count.
    static constexpr std::uint32_t kOwnStopMs = 2000;
    // How much of a sleep of `ms` that took `tookMs` was the waiter's own stop.
    static constexpr std::uint32_t OwnStopIn(std::uint32_t ms, std::uint32_t tookMs)
    {
        return tookMs > ms + kOwnStopMs ? tookMs - ms : 0;
    }

    // Steps a test takes over, and what the store hears of a wait.
    struct Seams
    {
        // Runs in the waiting thread before each look at the holder's
        // progress: the save waits for another program from the first on.
        std::function<void()> beforeLook;
        // Hears, with each look, what the save waits for (the turn or
        // QSettings' lock).
        std::function<void(Stuck waitingFor)> waitsFor;
    };

    explicit ProfileLock(std::filesystem::path file, std::uint32_t stalledMs = kStalledMs, Seams seams = {});
    ~ProfileLock(); // lets go of QSettings' lock, then of the turn
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Waits for the turn, then for QSettings' lock; false when the save is
    // to give up (StuckOn() says on what). `givenUpOn` is where an earlier
    // save gave up: found still so, this one gives up at once; a standstill
    // given up on now is put there. A wait cut short by `stop` is no give-up
    // on anything (Stuck::Cut).
    bool Take(std::optional<GivenUp>& givenUpOn, std::stop_token stop = {});
    // The same in two steps, so that a save may wait for something else in
    // its turn before it takes QSettings' lock (a program writing the file
    // in place: QSettings' own writers need not wait behind that wait).
    // `stoodStillMs` of the bound went by already in the save's waits.
    bool TakeTurn(std::optional<GivenUp>& givenUpOn, std::stop_token stop = {});
    bool TakeQtLock(std::optional<GivenUp>& givenUpOn, std::stop_token stop, std::uint32_t stoodStillMs);
    // Lets go of QSettings' lock, keeping the turn (a save that found a
    // program writing the file after it took the lock waits without it).
    void LetGoOfQtLock();

    Stuck StuckOn() const { return m_stuck; }
    // Given up on the turn while a live program other than the copy that
    // holds the turn held QSettings' lock all along: that copy waits for it,
    // most likely.
    bool TurnWaitsForQtLock() const { return m_turnWaitsForQtLock; }
    // How long, of the save's bound, what it waited for had shown no
    // progress when the turn (then QSettings' lock) was taken: a save has one bound for all its
    // waits, so the time a queued copy waited behind a holder that itself
    // waited for a writer counts against its own wait for that writer.
    std::uint32_t StoodStillMs() const { return m_stoodStillMs; }
    // Why the lock a program that ended left could not be removed, as errno
    // (EPERM: another user's in a sticky folder; EACCES: a folder this user
    // may not write); 0 unless StuckOn() is LeftLock.
    int RemovalRefused() const { return m_removalRefused; }
    // Which lock that is: LockName() or its ".rmlock".
    const std::filesystem::path& LeftName() const { return m_leftName; }
    // The folder whose lock is the queue of the suite's copies.
    const std::filesystem::path& Folder() const { return m_folder; }
    const std::filesystem::path& LockName() const { return m_lockName; }

    // Why QSettings' lock is not used: "<name>" and "not a regular file (a
    // FIFO)". Empty while it is used, or when it could not be made at all (a
    // full disk, a folder without rights: the save then finds out for itself).
    const std::filesystem::path& ProblemName() const { return m_problemName; }
    const std::string& Problem() const { return m_problem; }

private:
    // What the holder of the turn (of the folder `folder`, when known), or
    // of QSettings' lock, shows of its work now.
    Standstill Look(Stuck waitingFor, const KernelFileId* folder) const;
    // False when the save is to give up on a turn that does not move.
    bool Queue(std::optional<GivenUp>& givenUpOn, std::stop_token stop);
    // Gives up on `now`, which is put in `givenUpOn`.
    bool GiveUp(Stuck stuck, const Standstill& now, std::optional<GivenUp>& givenUpOn);
    // False, with the problem set, when a lock name holds something else than a regular file.
    bool LockNamesUsable();
    // Removes QSettings' lock when it was left over (LeftLock), as QLockFile
    // removes a stale lock: under its ".rmlock", removing that too where a
    // remover that ended left it. True when it did. Where the folder does not
    // let this user remove it, the reason goes to m_removalRefused.
    bool RemoveLeftLock();
    // Removes `lock` when it is left over; true when it did.
    bool Removed(LeftLock& lock);

    std::filesystem::path m_file;
    std::filesystem::path m_folder;
    std::filesystem::path m_lockName;
    // Where the temporaries of the file's saves are made (beside the file its
    // links lead to), and what their names carry of its name.
    std::filesystem::path m_savingFolder;
    std::string m_savingStem;
    std::uint32_t m_stalledMs;
    Seams m_seams;
    int m_queue = -1; // the folder, locked
    std::unique_ptr<QLockFile> m_qt;
    Stuck m_stuck = Stuck::Nothing;
    bool m_turnWaitsForQtLock = false;
    std::uint32_t m_stoodStillMs = 0;
    int m_removalRefused = 0;
    std::filesystem::path m_leftName;
    std::filesystem::path m_problemName;
    std::string m_problem;
};
} // namespace zyn
