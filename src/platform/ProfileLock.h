#pragma once

#include "platform/FileStamp.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QLockFile;

namespace zyn
{
// One save's turn at a settings file, among every program that saves it.
//
// QSettings keeps its writers apart with the lock file "<file>.lock"
// (QLockFile), which a writer that finds it taken polls with a pause that
// grows to seconds: under contention such a writer keeps losing to those
// that try again at once. So the copies of this suite first queue on a kernel
// lock of the file's folder (flock: its holder lets go when it ends, however
// it ends). A copy that finds it taken tries again after a short pause that
// starts anew whenever the file or its lock changed, so every waiter tries as
// often as every other, and one that has waited long is not outrun by one
// that came later. Only the copy whose turn it is then takes QSettings'
// lock, where it meets no one but QSettings' own writers, which stay kept out
// while it saves, as it keeps out of their saves. The folder itself is
// locked, as nothing in it lasts (the settings file is replaced by every
// save) and no file is made for it. Where the folder cannot be locked (a
// network file system without such locks), QSettings' lock alone stands.
//
// QSettings' lock left by a program that ended is taken over at once
// (QLockFile finds its process gone). A turn or a lock held by a live
// program is waited for as long as saves go on: while the settings file or
// its lock changes. When neither has changed for `stalledMs`, the holder is
// alive but makes no progress (a copy of the suite stopped in its turn, a
// QSettings lock its holder never lets go of) and the save gives up; later
// saves give up at once while nothing has moved since.
//
// Nothing but a regular file under the lock's names ("<file>.lock" and the
// "<file>.lock.rmlock" QLockFile takes while it removes a stale one) is ever
// opened or waited on: QLockFile reads a lock to judge whether it is stale,
// and reading a FIFO waits for a writer for ever. Then the save goes on
// without QSettings' lock (the queue still keeps the suite's copies apart),
// and Problem() says why.
class ProfileLock
{
public:
    // The settings file and QSettings' lock as a waiting save last saw them:
    // while they stay the same, no save is made.
    struct Standstill
    {
        FileStamp file;
        FileStamp lock;
        bool operator==(const Standstill&) const = default;
    };

    // What a save that gave up waited for.
    enum class Stuck
    {
        Nothing,
        Turn,    // another copy of the suite, in its turn
        QtLock,  // QSettings' lock
    };

    // Longer than the 30 s after which QLockFile takes over a lock that no
    // live program holds any more (a crashed program's whose process id went
    // to another copy of the same program meanwhile), so that only a holder
    // that is alive and stuck is given up on.
    static constexpr std::uint32_t kStalledMs = 40000;

    explicit ProfileLock(std::filesystem::path file, std::uint32_t stalledMs = kStalledMs);
    ~ProfileLock(); // lets go of QSettings' lock, then of the turn
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Waits for the turn; false when the save is to give up (StuckOn() says
    // on what). `givenUpOn` is where an earlier save gave up: found still so,
    // this one gives up at once; a standstill given up on now is put there.
    bool Take(std::optional<Standstill>& givenUpOn);

    Stuck StuckOn() const { return m_stuck; }
    // The folder whose lock is the queue of the suite's copies.
    const std::filesystem::path& Folder() const { return m_folder; }
    const std::filesystem::path& LockName() const { return m_lockName; }

    // Why QSettings' lock is not used: "<name>" and "not a regular file (a
    // FIFO)". Empty while it is used, or when it could not be made at all (a
    // full disk, a folder without rights: the save then finds out for itself).
    const std::filesystem::path& ProblemName() const { return m_problemName; }
    const std::string& Problem() const { return m_problem; }

private:
    Standstill Now() const;
    // False when the save is to give up on a turn that does not move.
    bool Queue(std::optional<Standstill>& givenUpOn);
    // False, with the problem set, when a lock name holds something else than a regular file.
    bool LockNamesUsable();

    std::filesystem::path m_file;
    std::filesystem::path m_folder;
    std::filesystem::path m_lockName;
    std::uint32_t m_stalledMs;
    int m_queue = -1; // the folder, locked
    std::unique_ptr<QLockFile> m_qt;
    Stuck m_stuck = Stuck::Nothing;
    std::filesystem::path m_problemName;
    std::string m_problem;
};
} // namespace zyn
