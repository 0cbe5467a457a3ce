#pragma once

#include "platform/settings/FileLease.h"
#include "platform/settings/FileStamp.h"
#include "platform/settings/FileWatch.h"
#include "platform/settings/GivenUpRecord.h"
#include "platform/settings/ProcOpenFiles.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include <sys/types.h>

namespace zyn
{
// Who has the settings file open for writing, as a save sees it in its turn.
struct WritersSeen
{
    KernelSays kernel = KernelSays::Unknown; // whether no one writes it, as a read lease tells
    std::vector<pid_t> writers;              // other processes seen with it open for writing
    // This program's own descriptors open for writing on it: the store never
    // writes the file in place (it renames a new file over it), so such a
    // descriptor is the program's log or the like, never waited for.
    std::vector<int> ownWriting;
    // The kernel tells of a writer that neither `writers` nor this program's
    // own descriptors explain: one this user cannot see.
    bool unseenWriter = false;
    // /proc shows the descriptors of every process of the machine.
    bool seesAll = false;

    bool Writing() const { return !writers.empty() || unseenWriter; }
    // Neither the kernel nor /proc can tell every writer: one may rest unseen
    // (the file is another user's, leases are off, a file system other
    // machines share; and not every process can be seen into).
    bool Blind() const { return kernel == KernelSays::Unknown && !seesAll; }
};

// Looks at who writes the file, the cheapest way first. The kernel is asked
// first (a read lease, some microseconds): where it says no one writes, that
// is the answer. Where it tells of a writer, this program's own descriptors
// on the file (/proc/self alone) are asked about by a write lease on their
// open, which the kernel grants only while no other open of the file is
// there in any process: then the writer is this program itself. Only
// otherwise is every process looked into (ProcOpenFiles, milliseconds among
// many processes), to name the writers, and only again once something may
// have changed since: the kernel's answer, the file, or what the kernel told
// of it (FileWatch: a writer closing it); where nothing can be watched, after
// a second. A save kept behind a program that keeps the file open so costs
// nothing while it waits.
class WriterLooks
{
public:
    explicit WriterLooks(const std::filesystem::path& file);

    // Who writes the file now; `stamp` is its stamp as just taken.
    WritersSeen Look(const FileStamp& stamp);
    // How often every process was looked into, for tests.
    std::uint64_t Scans() const { return m_scans.load(); }
    // How many changes the kernel told of the file and what stands beside
    // it since the first writer was told (FileWatch::Changes).
    std::uint64_t Changes();

    static constexpr std::uint32_t kRescanMs = 1000;

private:
    bool ScanDue(KernelSays kernel, const FileStamp& stamp, std::uint64_t changes) const;
    WritersSeen LookAgain(KernelSays kernel, const FileStamp& stamp);

    // The last look, kept while nothing changes.
    struct Last
    {
        WritersSeen seen;
        FileStamp stamp;
        std::uint64_t changes = 0;
    };
    std::optional<Last> m_last;

    std::filesystem::path m_file;
    // Made when a writer is first told: most stores never meet one, and the
    // kernel gives each user only so many watches.
    std::optional<FileWatch> m_watch;
    std::optional<FileOpeners> m_openers;
    bool m_scanned = false;
    KernelSays m_kernelThen = KernelSays::Unknown;
    FileStamp m_stampThen;
    std::uint64_t m_changesThen = 0;
    std::uint32_t m_scannedAt = 0;
    std::atomic<std::uint64_t> m_scans = 0;
};

// What a save's wait for the writers of the file came to.
struct WriterWait
{
    enum class Ended
    {
        Free,          // no one writes it: it may be read and written
        GaveUp,        // a writer did not finish within the bound
        GivenUpBefore, // at once: the writers a save gave up on before, and the file as it was then
        KeptChanging,  // it kept changing with no writer to be seen or told
        Cut,           // the wait was cut short (the program ends)
    };
    Ended ended = Ended::Free;
    WritersSeen seen;
    FileStamp stamp;              // the file's as the wait ended
    std::uint32_t waitedMs = 0;   // how long it waited, the waiter's own stops left out
    std::uint32_t ownStopsMs = 0; // how long the waiter itself was stopped in it
};

// Waits, before the save takes QSettings' lock (so that no program that saves
// the file waits behind this wait), until no process has the file open for
// writing: while one has, a copy is being written over it in place (cp from a
// slow disk or share rests for as long as its source keeps it waiting, at a
// line end or within a line), and no text read of it may be written back.
// Where a writer may rest unseen (WritersSeen::Blind), the file must have
// held still for a second besides. Gives up once a writer did not finish
// within `boundMs`, of which `stoodStillMs` went by already in the save's
// waits before (its turn); at once while the writers a save gave up on before
// (`givenUp`) write it still and it is as it was then; and after about 4 s of
// a file that kept changing with no writer to be seen or told (one that
// opens and closes it for each write), counted from the last look that saw
// one. A give-up puts the writers in `givenUp`, a wait that found the file
// free empties it. The waiter's own stops in its sleeps (Ctrl+Z, a debugger)
// are left out of every count; `stop` cuts the wait short; `waiting` hears
// each pause for another program.
WriterWait AwaitNoWriter(WriterLooks& looks, const std::filesystem::path& file, std::uint32_t boundMs,
                         std::uint32_t stoodStillMs, std::stop_token stop,
                         const std::function<void(const WritersSeen&)>& waiting,
                         std::optional<WritersGivenUp>& givenUp);
} // namespace zyn
