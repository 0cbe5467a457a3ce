#include "platform/settings/TurnWriters.h"

#include "platform/Clock.h"
#include "platform/settings/ProfileLock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <tuple>

#include <sys/stat.h>

namespace zyn
{
namespace
{
constexpr std::uint32_t kPollMs = 50;          // how soon the file is looked at again after a change
constexpr std::uint32_t kLongestPollMs = 800;  // ... and at the longest while nothing changes
constexpr std::uint32_t kChangingMs = 4000;    // a file changing with no writer to be seen
constexpr std::uint32_t kUnseenQuietMs = 1000; // how long a file must hold still where a writer may rest unseen

// Whether the file's last change is older than `ms` by the machine's own
// clock, for a file on a disk of this machine (another's is stamped by that
// machine's clock, which may be seconds off). A clock set back makes the
// change look newer, never older.
bool ChangedLongAgo(const std::filesystem::path& file, std::uint32_t ms)
{
    struct stat st
    {
    };
    timespec now{};
    if (::stat(file.c_str(), &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0 || OnSharedFileSystem(file))
        return false;
    const auto changed = std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec);
    const auto current = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    return current - changed >= std::chrono::milliseconds(ms);
}
} // namespace

WriterLooks::WriterLooks(const std::filesystem::path& file) : m_file(file) {}

bool WriterLooks::ScanDue(KernelSays kernel, const FileStamp& stamp, std::uint64_t changes) const
{
    if (!m_scanned || kernel != m_kernelThen)
        return true;
    // While the same writers keep writing, a look at them every second at
    // most names them; what the kernel told meanwhile (a writer closing it)
    // is seen within a second as well.
    const bool second = zyn::GetTickCount() - m_scannedAt >= kRescanMs;
    if (!m_watch || !m_watch->Watching())
        return second;
    return second && (stamp != m_stampThen || changes != m_changesThen);
}

WritersSeen WriterLooks::Look(const FileStamp& stamp)
{
    WritersSeen seen;
    // A file that is not there (yet) has no writer, whoever could tell one.
    seen.kernel = stamp == FileStamp() ? KernelSays::Yes : NoOneWrites(m_file);
    if (seen.kernel == KernelSays::Yes)
    {
        m_scanned = false; // a writer that comes later is looked for at once
        m_last.reset();
        return seen;
    }
    // Nothing changed since the look before: the same answer, with nothing
    // more asked of /proc or the kernel.
    const std::uint64_t changesNow = Changes();
    if (m_last && m_last->seen.kernel == seen.kernel && m_last->stamp == stamp && m_last->changes == changesNow &&
        !ScanDue(seen.kernel, stamp, changesNow))
        return m_last->seen;
    seen = LookAgain(seen.kernel, stamp);
    m_last = Last{seen, stamp, Changes()};
    return seen;
}

std::uint64_t WriterLooks::Changes()
{
    return m_watch ? m_watch->Changes() : 0;
}

WritersSeen WriterLooks::LookAgain(KernelSays kernel, const FileStamp& stamp)
{
    WritersSeen seen;
    seen.kernel = kernel;
    // The writer the kernel tells of may be this program alone: then the
    // kernel grants a lease on its own open, whatever /proc can see, unless
    // the program that started this one keeps the open it handed on (the
    // kernel counts one open for both), which is a program of its own.
    if (seen.kernel == KernelSays::No)
    {
        const std::vector<int> own = OwnDescriptorsWriting(m_file);
        if (!own.empty() && NoOtherOpenThanOwn(own.front(), m_file) == KernelSays::Yes && !ParentWrites(m_file))
        {
            seen.ownWriting = own;
            seen.seesAll = m_openers && m_openers->SeesAll();
            return seen;
        }
    }
    if (!m_watch)
        m_watch.emplace(m_file);
    const std::uint64_t changes = m_watch->Changes();
    if (ScanDue(kernel, stamp, changes))
    {
        m_openers = OpenersOf(m_file);
        m_scanned = true;
        m_kernelThen = kernel;
        m_stampThen = stamp;
        m_changesThen = changes;
        m_scannedAt = zyn::GetTickCount();
        ++m_scans;
    }
    if (m_openers)
    {
        seen.writers = m_openers->writers;
        std::erase(seen.writers, m_openers->self);
        seen.ownWriting = m_openers->ownWriting;
        seen.seesAll = m_openers->SeesAll();
    }
    // Where /proc sees into every process, the kernel's word may be this
    // program's own descriptors alone.
    const bool ownExplainsTheKernel = !seen.ownWriting.empty() && seen.seesAll;
    seen.unseenWriter = seen.writers.empty() && seen.kernel == KernelSays::No && !ownExplainsTheKernel;
    return seen;
}

WriterWait AwaitNoWriter(WriterLooks& looks, const std::filesystem::path& file, std::uint32_t boundMs,
                         std::uint32_t stoodStillMs, std::stop_token stop,
                         const std::function<void(const WritersSeen&)>& waiting,
                         std::optional<WritersGivenUp>& givenUp)
{
    WriterWait wait;
    const std::uint32_t start = zyn::GetTickCount();
    std::uint32_t& ownStops = wait.ownStopsMs;
    // A file changing with no writer to be seen is given its time from the
    // last look that saw one: a copy that closed the file just after a
    // look, late in a long wait, has not kept changing unseen.
    std::uint32_t unseenSince = start;
    std::uint32_t ownStopsWhenUnseen = 0;
    // Looks come ever more rarely while nothing changes (the kernel's
    // answer, who writes, the file, what the kernel told of it): a program
    // that keeps the file open and writes nothing costs a wait little.
    std::uint32_t pauseMs = kPollMs;
    std::optional<std::tuple<KernelSays, std::vector<pid_t>, bool, FileStamp, std::uint64_t>> lookedBefore;
    // Since when the file shows the stamp it shows now.
    FileStamp still;
    std::uint32_t stillSince = start;
    std::uint32_t ownStopsWhenStill = 0;
    for (bool first = true;; first = false)
    {
        wait.stamp = FileStamp::Of(file);
        const std::uint32_t now = zyn::GetTickCount();
        if (first || wait.stamp != still)
        {
            still = wait.stamp;
            stillSince = now;
            ownStopsWhenStill = ownStops;
        }
        wait.seen = looks.Look(wait.stamp);
        wait.waitedMs = now - start - ownStops;
        const bool writing = wait.seen.Writing();
        if (writing)
        {
            unseenSince = now;
            ownStopsWhenUnseen = ownStops;
        }
        else if (!wait.seen.Blind() || now - stillSince - (ownStops - ownStopsWhenStill) >= kUnseenQuietMs ||
                 ChangedLongAgo(file, 2 * kUnseenQuietMs))
        {
            givenUp.reset();
            return wait;
        }
        const bool sameAsGivenUp = givenUp && writing && wait.seen.writers == givenUp->writers &&
                                   wait.stamp.Text() == givenUp->stamp;
        const std::uint32_t changingUnseen = now - unseenSince - (ownStops - ownStopsWhenUnseen);
        if (sameAsGivenUp || (writing ? wait.waitedMs + std::min(stoodStillMs, boundMs) >= boundMs
                                      : changingUnseen >= std::min(kChangingMs, boundMs)))
        {
            wait.ended = sameAsGivenUp ? WriterWait::Ended::GivenUpBefore
                         : writing     ? WriterWait::Ended::GaveUp
                                       : WriterWait::Ended::KeptChanging;
            givenUp = writing ? std::optional(WritersGivenUp{wait.seen.writers, wait.stamp.Text()}) : std::nullopt;
            return wait;
        }
        if (stop.stop_requested())
        {
            wait.ended = WriterWait::Ended::Cut;
            return wait;
        }
        waiting(wait.seen);
        // A file that must rest is looked at often: its second counts from
        // its last change.
        const auto looked = std::tuple(wait.seen.kernel, wait.seen.writers, wait.seen.unseenWriter, wait.stamp,
                                       looks.Changes());
        pauseMs = writing && lookedBefore == looked ? std::min(pauseMs * 2, kLongestPollMs) : kPollMs;
        lookedBefore = looked;
        const std::uint32_t before = zyn::GetTickCount();
        zyn::Sleep(pauseMs);
        ownStops += ProfileLock::OwnStopIn(pauseMs, zyn::GetTickCount() - before);
    }
}
} // namespace zyn
