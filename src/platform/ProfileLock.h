#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

class QLockFile;

namespace zyn
{
// One save's turn at a settings file, among every program that saves it.
//
// QSettings keeps its writers apart with the lock file "<file>.lock"
// (QLockFile), which a writer that finds it taken polls with a pause that
// grows to seconds: under contention such a writer keeps losing to those
// that try again at once. So the copies of this suite first queue on a kernel
// lock of the file's folder (flock, a blocking wait: its holder lets go when
// it ends, however it ends, and the waiters are woken as soon as it is
// free). Only the copy whose turn it is then takes QSettings' lock, where it
// meets no one but QSettings' own writers, which stay kept out while it
// saves, as it keeps out of their saves. The folder itself is locked, as
// nothing in it lasts (the settings file is replaced by every save) and no
// file is made for it. Where the folder cannot be locked (a network file
// system without such locks), QSettings' lock alone stands.
//
// QSettings' lock left by a program that ended is taken over at once
// (QLockFile finds its process gone). One held by a live program is waited
// for as long as it changes hands; when one and the same lock has stayed in
// place longer than `stalledMs`, its holder is alive but makes no progress
// and the save gives up, and later saves give up at once while that lock
// stays.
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
    // Which QSettings lock stood in the way: another one in its place is
    // another holder.
    struct Mark
    {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Mark&) const = default;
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

    // Waits for the turn; false when the save is to give up (a live program
    // holds QSettings' lock and does not let it go). `givenUpOn` is the lock
    // an earlier save gave up on: found still in place, it is given up on at
    // once; a lock given up on now is put there.
    bool Take(std::optional<Mark>& givenUpOn);

    // Why QSettings' lock is not used: "<name>" and "not a regular file (a
    // FIFO)". Empty while it is used, or when it could not be made at all (a
    // full disk, a folder without rights: the save then finds out for itself).
    const std::filesystem::path& ProblemName() const { return m_problemName; }
    const std::string& Problem() const { return m_problem; }
    const std::filesystem::path& LockName() const { return m_lockName; }

private:
    void Queue();
    // False, with the problem set, when a lock name holds something else than a regular file.
    bool LockNamesUsable();

    std::filesystem::path m_file;
    std::filesystem::path m_lockName;
    std::uint32_t m_stalledMs;
    int m_queue = -1; // the folder, locked
    std::unique_ptr<QLockFile> m_qt;
    std::filesystem::path m_problemName;
    std::string m_problem;
};
} // namespace zyn
