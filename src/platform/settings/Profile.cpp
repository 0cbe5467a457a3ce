#include "platform/settings/Profile.h"

#include "platform/AccountNames.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/RegularFile.h"
#include "platform/TextEncoding.h"
#include "platform/settings/FileLease.h"
#include "platform/settings/FileStamp.h"
#include "platform/settings/GivenUpRecord.h"
#include "platform/settings/IniText.h"
#include "platform/settings/LargePages.h"
#include "platform/settings/ProcLocks.h"
#include "platform/settings/ProcOpenFiles.h"
#include "platform/settings/ProfileCounts.h"
#include "platform/settings/ProfileKeys.h"
#include "platform/settings/ProfileLock.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn
{
namespace
{
bool IsUsableName(const char* name)
{
    return name && *name;
}

// Where QSettings keeps the per-user INI file of an organisation's
// application. Found without asking QSettings: it reads the file as it is
// made, and a FIFO in its place would hold the start for ever.
std::filesystem::path DefaultFile(const CString& organisation, const CString& application)
{
    const std::filesystem::path folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    return folder / organisation.str() / (application.str() + ".ini");
}

// A text holding one whole integer: an optional '-', then decimal digits or
// "0x" and hexadecimal digits. Surrounding blanks are allowed.
bool ParseStoredInt(const QString& stored, unsigned int& value)
{
    const std::string text = stored.trimmed().toStdString();
    const char* p = text.c_str();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        base = 16;
        p += 2;
    }
    if (!(base == 16 ? IsXDigit(*p) : IsDigit(*p)))
        return false;
    const ParsedInteger parsed = ParseUnsigned(p, base);
    if (parsed.overflow || *parsed.end != '\0')
        return false;
    if (negative && parsed.bits > 0x80000000u)
        return false;
    value = negative ? 0u - parsed.bits : parsed.bits;
    return true;
}

bool IsBinary(const QVariant& v)
{
    return v.typeId() == QMetaType::QByteArray;
}

QString AsText(const QVariant& v)
{
    // An unquoted comma in a hand-edited file makes the INI layer split the value.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u", ");
    return v.toString();
}

// The file's bytes; a file that is not there yet reads as empty. False,
// with the reason, when something is there that cannot be read: a FIFO or a
// device is never waited on. When the file holds `known` (given), `same` is
// set and `bytes` left empty: a large file is compared as it is read rather
// than kept twice (new memory costs more than reading).
bool ReadSettingsFile(const std::filesystem::path& file, const std::string* known, std::string& bytes,
                      bool& same, std::string& why)
{
    bytes.clear();
    same = false;
    struct stat st
    {
    };
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT)
    {
        same = known && known->empty();
        return true;
    }
    const RegularFile opened = RegularFile::Open(file, O_RDONLY);
    if (!opened.IsOpen())
    {
        why = opened.ErrorText();
        return false;
    }
    bool matching = known != nullptr;
    if (::fstat(opened.Descriptor(), &st) == 0 &&
        (!known || static_cast<std::size_t>(st.st_size) != known->size()))
    {
        matching = false;
        bytes.reserve(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
        AdviseLargePages(bytes.data(), bytes.capacity());
    }
    std::size_t matched = 0;
    char buffer[64 * 1024];
    for (;;)
    {
        const ssize_t got = ::read(opened.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            why = std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        const auto size = static_cast<std::size_t>(got);
        if (matching && matched + size <= known->size() &&
            std::memcmp(known->data() + matched, buffer, size) == 0)
        {
            matched += size;
            continue;
        }
        if (matching)
        {
            // It differs from here on: what matched is the file's start.
            matching = false;
            bytes.assign(*known, 0, matched);
        }
        bytes.append(buffer, size);
    }
    if (matching && matched == known->size())
    {
        same = true;
        return true;
    }
    if (matching)
        bytes.assign(*known, 0, matched); // cut short
    return true;
}

// A read of the settings file that no change overlapped, as far as its
// stamp tells.
struct SteadyRead
{
    FileStamp stamp;                    // taken just before the bytes were read, and found again after
    FileStamp::Clock::time_point taken; // just after `stamp` was taken
    bool readable = false;              // false: something is there that cannot be read (`why`)
    bool steady = false;                // false: the file changed during every read
    bool same = false;                  // as ReadSettingsFile
    std::string bytes;
    std::string why;
};

// Reads the file as ReadSettingsFile does, its stamp taken before and after:
// a read that a change overlapped (another program rewriting the file in
// place, as cp does, so that the read ends where its writing had got to)
// shows another stamp after it, or fewer bytes than the stamp says. Such a
// read is made again after a pause that grows, up to `attempts` reads in all,
// and the last one answers not steady. Each read is counted in `reads`.
SteadyRead ReadSteadily(const std::filesystem::path& file, const std::string* known, std::uint64_t& reads,
                        int attempts)
{
    SteadyRead read;
    std::uint32_t pauseMs = 1;
    for (int attempt = 1;; ++attempt)
    {
        read.stamp = FileStamp::Of(file);
        read.taken = FileStamp::Clock::now();
        ++reads;
        read.readable = ReadSettingsFile(file, known, read.bytes, read.same, read.why);
        if (!read.readable)
            return read;
        read.steady = FileStamp::Of(file) == read.stamp &&
                      read.stamp.Holds(read.same ? known->size() : read.bytes.size());
        if (read.steady || attempt >= attempts)
            return read;
        zyn::Sleep(pauseMs);
        pauseMs *= 2;
    }
}

// What a save finds of the file in its turn.
struct TurnRead
{
    SteadyRead read;
    bool beingWritten = false;  // another program writes it still: nothing may be written from `read`
    bool cut = false;           // the wait was cut short (the program ends): nothing was given up on
    bool givenUpBefore = false; // gave up at once on the writers given up on before
    std::vector<pid_t> writers; // the processes seen writing it when the save gave up on them
    bool unseenWriter = false;  // the kernel said it is open for writing, by none of `writers`
    std::vector<int> ownWriting; // this program's own descriptors that write it, never waited for
    std::uint32_t ownStopsMs = 0; // how long the waiter itself was stopped in its wait, left out of it
};

// Whether the text a save would change may be one another program has not
// finished writing: empty (just cut to nothing), ending within a line, or
// with a line no program that saves such a file writes.
bool LooksUnfinished(std::string_view bytes)
{
    return bytes.empty() || bytes.back() != '\n' || LooksDamaged(bytes);
}

// Whether this program's own descriptors `own` on `file`, open for writing,
// are the file's only open, in this process or any other, as the kernel
// tells it. Only for descriptors opened since the store was made (none of
// `ownBefore`): one open before may have been handed on by the program that
// started this one, whose open it shares, and which may be writing through
// it unseen.
bool OwnOpenIsTheOnlyOne(const std::filesystem::path& file, const std::vector<int>& own,
                         const std::vector<int>& ownBefore)
{
    const bool openedSince = std::ranges::none_of(
        own, [&ownBefore](int fd) { return std::ranges::find(ownBefore, fd) != ownBefore.end(); });
    return openedSince && NoOtherOpenThanOwn(own.front(), file) == KernelSays::Yes;
}

// The file as a save finds it in its turn: `knownStamp`, when the keys read
// before the turn are still what it holds, is the stamp they were read with.
//
// No quiet time can tell a copy that rests between its pieces from a file
// that is whole (cp from a slow disk or share rests for as long as its
// source keeps it waiting, and may well rest at a line end), but the kernel
// knows whether the file is open for writing: while it is, the file is being
// written, and the save waits, up to `boundMs`, and reads it again once it is
// not. The kernel tells the file's owner (and root) by a read lease
// (FileLease), whoever the writer is; /proc names the writers this user can
// see. What was read counts only when the stamp after the look is still the
// read's: a writer that wrote its last piece and closed the file between the
// two is not told, but its writing is. This process's own descriptors are not
// waited for (the store itself never has the file open for writing: it
// renames a new file over it, so such a descriptor is the program's log or
// the like, which no wait of the save's can see finish). The lease counts
// them as writers too, so its refusal is put down to them only where /proc
// shows them the only writers and sees into every process, or where the
// kernel grants a write lease on their own open (they were opened since the
// store was made, so none is shared with the program that started this
// one): then no other open of the file is there at all. Otherwise a writer
// nobody can see may be there beside them, and is waited for. While a
// writer is seen, the processes are looked at again when the file changed,
// otherwise every second: a look costs some milliseconds among many
// processes. Only where the kernel will not answer (not the owner, leases
// switched off, a file system other machines share) and this user cannot see
// every process (another user's, root's, those of a pid namespace above) are
// bytes that look unfinished taken only once the file held still for a
// second after them. A file that kept changing with no writer to be seen or
// told (one that opens and closes it for each write) is given about 4 s from
// the last look that told of one. `knownStamp`, when the keys read before the
// turn are still what it holds, is the stamp they were read with.
// `stoodStillMs` of the bound went by already in the save's waits before (its
// turn, QSettings' lock); `stop` cuts the wait short; `waiting` hears each
// pause for another program.
TurnRead ReadInTurn(const std::filesystem::path& file, const std::vector<int>& ownBefore, const std::string* known,
                    std::optional<FileStamp> knownStamp, std::uint64_t& reads, std::uint32_t boundMs,
                    std::uint32_t stoodStillMs, std::stop_token stop, const std::function<void()>& waiting,
                    std::optional<WritersGivenUp>& givenUp)
{
    constexpr int kAttempts = 4;                   // pauses of 1, 2 and 4 ms: a change overlapping a read
    constexpr std::uint32_t kPollMs = 50;          // how often the file is looked at again
    constexpr std::uint32_t kRescanMs = 1000;      // how often the processes are, while the file stays
    constexpr std::uint32_t kChangingMs = 4000;    // a file changing with no writer to be seen
    constexpr std::uint32_t kUnseenQuietMs = 1000; // how long unfinished bytes must hold still
    const std::uint32_t start = zyn::GetTickCount();
    TurnRead turn;
    SteadyRead& read = turn.read;
    std::optional<FileOpeners> openers;
    FileStamp scannedWith;
    std::uint32_t scannedAt = start;
    // A file changing with no writer to be seen is given its time from the
    // last look that saw one: a copy that closed the file just after a
    // read, late in a long wait, has not kept changing unseen.
    std::uint32_t unseenSince = start;
    // The waiter's own stops in its sleeps (Ctrl+Z, a debugger, a machine
    // that slept) are left out, as in its other waits: after a stop longer
    // than the bound, a writer that began just now is waited for, not given
    // up on at once as one that "has not finished" in it.
    std::uint32_t& ownStops = turn.ownStopsMs;
    std::uint32_t ownStopsWhenUnseen = 0;
    const auto pause = [&ownStops](std::uint32_t ms)
    {
        const std::uint32_t before = zyn::GetTickCount();
        zyn::Sleep(ms);
        ownStops += ProfileLock::OwnStopIn(ms, zyn::GetTickCount() - before);
    };
    for (bool scanned = false;; knownStamp.reset())
    {
        if (knownStamp)
        {
            read = SteadyRead{};
            read.stamp = *knownStamp;
            read.readable = read.steady = read.same = true;
        }
        else
        {
            read = ReadSteadily(file, known, reads, kAttempts);
            if (!read.readable)
                return turn;
        }
        // Asked after the read: a writer that had the file open while it was
        // read and has not closed it yet is told; one that closed it wrote
        // nothing after the read began, or the stamp would tell.
        const KernelSays noWriter = NoOneWrites(file);
        if (noWriter == KernelSays::Yes)
        {
            openers.reset();
            turn.writers.clear();
            turn.ownWriting.clear();
            scanned = false; // a writer that comes later is looked for at once
        }
        else if (!scanned || read.stamp != scannedWith || zyn::GetTickCount() - scannedAt >= kRescanMs)
        {
            openers = OpenersOf(file);
            scanned = true;
            scannedWith = read.stamp;
            scannedAt = zyn::GetTickCount();
            turn.writers = openers ? openers->writers : std::vector<pid_t>{};
            if (openers)
                std::erase(turn.writers, openers->self);
            turn.ownWriting = openers ? openers->ownWriting : std::vector<int>{};
        }
        const bool ownExplainsTheKernel =
            !turn.ownWriting.empty() && openers &&
            (openers->SeesAll() || OwnOpenIsTheOnlyOne(file, turn.ownWriting, ownBefore));
        turn.unseenWriter = turn.writers.empty() && noWriter == KernelSays::No && !ownExplainsTheKernel;
        const bool writing = !turn.writers.empty() || turn.unseenWriter;
        if (writing)
        {
            unseenSince = zyn::GetTickCount();
            ownStopsWhenUnseen = ownStops;
        }
        if (!writing && read.steady && FileStamp::Of(file) == read.stamp)
        {
            // Text read before the turn and found again is no more finished
            // for that: it may be the same piece of a copy that rests still.
            const std::string& text = read.same ? *known : read.bytes;
            if (noWriter != KernelSays::Unknown || !openers || openers->SeesAll() || !LooksUnfinished(text))
                return turn;
            waiting();
            zyn::Sleep(kUnseenQuietMs);
            if (FileStamp::Of(file) == read.stamp)
                return turn;
        }
        const bool sameAsGivenUp = givenUp && writing && turn.writers == givenUp->writers &&
                                   read.stamp.Text() == givenUp->stamp;
        const std::uint32_t now = zyn::GetTickCount();
        const std::uint32_t waited = now - start - ownStops;
        const std::uint32_t changingUnseen = now - unseenSince - (ownStops - ownStopsWhenUnseen);
        if (sameAsGivenUp || (writing ? waited + std::min(stoodStillMs, boundMs) >= boundMs
                                      : changingUnseen >= std::min(kChangingMs, boundMs)))
        {
            turn.beingWritten = true;
            turn.givenUpBefore = sameAsGivenUp;
            givenUp = writing ? std::optional(WritersGivenUp{turn.writers, read.stamp.Text()}) : std::nullopt;
            return turn;
        }
        if (stop.stop_requested())
        {
            turn.beingWritten = turn.cut = true;
            return turn;
        }
        waiting();
        pause(kPollMs);
    }
}

// `ms` as a text names it in seconds: "40", "0.6".
std::string SecondsText(std::uint32_t ms)
{
    return std::to_string(ms / 1000) + (ms % 1000 != 0 ? "." + std::to_string(ms % 1000 / 100) : "");
}

// The processes `pids` as a text names them: "process 12", "processes 12, 14";
// the one that started this program as such ("process 12, which started
// this program"), as the descriptors it handed on are the user's doing.
std::string ProcessesText(const std::vector<pid_t>& pids)
{
    std::string text = pids.size() == 1 ? "process " : "processes ";
    for (std::size_t i = 0; i < pids.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(pids[i]) +
                (pids[i] == ::getppid() ? ", which started this program" : "");
    return text;
}

// Whether a program other than this one has `file` open for writing now,
// as a give-up's text names it: " (process 12)", or "" for one only the
// kernel tells of; nullopt when none has, or it cannot be told.
std::optional<std::string> WriterOfTheFile(const std::filesystem::path& file)
{
    const KernelSays noWriter = NoOneWrites(file);
    if (noWriter == KernelSays::Yes)
        return std::nullopt;
    const std::optional<FileOpeners> openers = OpenersOf(file);
    if (!openers)
        return std::nullopt;
    std::vector<pid_t> writers = openers->writers;
    std::erase(writers, openers->self);
    if (!writers.empty())
        return " (" + ProcessesText(writers) + ")";
    // The kernel counts this program's own descriptors too.
    if (noWriter == KernelSays::No && openers->ownWriting.empty())
        return std::string();
    return std::nullopt;
}

// Descriptors as a text names them: "descriptor 3", "descriptors 3, 7".
std::string DescriptorsText(const std::vector<int>& fds)
{
    std::string text = fds.size() == 1 ? "descriptor " : "descriptors ";
    for (std::size_t i = 0; i < fds.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(fds[i]);
    return text;
}

// The name of the user with the given id, or the id when it has none.
std::string UserName(uid_t uid)
{
    return zyn::UserNameOf(uid).value_or("user " + std::to_string(uid));
}

// The name of the group with the given id, or the id when it has none.
std::string GroupName(gid_t gid)
{
    return zyn::GroupNameOf(gid).value_or("group " + std::to_string(gid));
}

// Why this process may not write the settings file that is there: the new
// file is renamed over it, which only the folder's rights would stop, so a
// file its owner made read-only, or another user's file, is refused here as
// QSettings refuses it. The kernel judges, as it would for an open for
// writing (root may write any file). Empty when it may, or when there is no
// file yet.
std::string WhyNotWritable(const std::filesystem::path& file)
{
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM))
        return {};
    struct stat st
    {
    };
    if (::stat(file.c_str(), &st) != 0)
        return {};
    if (st.st_uid != ::geteuid())
        return "it belongs to " + UserName(st.st_uid);
    return "it is read-only";
}

// What a user can do about the lock `lock` that a program which ended left
// in `folder`, where the system refused to remove it with `refused`. In a
// sticky folder (/tmp) only the lock's owner, the folder's and root may.
std::string LeftLockRemedy(int refused, const std::filesystem::path& lock,
                           const std::filesystem::path& folder)
{
    constexpr const char* kNoHolder = "No program holds the lock: ";
    struct stat file
    {
    };
    struct stat dir
    {
    };
    const bool there = ::lstat(lock.c_str(), &file) == 0;
    if (refused != EPERM || !there || ::stat(folder.c_str(), &dir) != 0 || !(dir.st_mode & S_ISVTX))
        return kNoHolder + (there ? "it belongs to " + UserName(file.st_uid) + "; " : std::string()) +
               "remove it as a user who may write in its folder.";
    std::vector<std::string> who = {"its owner (" + UserName(file.st_uid) + ")"};
    if (dir.st_uid != file.st_uid && dir.st_uid != 0)
        who.push_back("the folder's owner (" + UserName(dir.st_uid) + ")");
    if (file.st_uid != 0)
        who.emplace_back("root");
    std::string named = who.front();
    for (std::size_t i = 1; i < who.size(); ++i)
        named += (i + 1 == who.size() ? " or " : ", ") + who[i];
    return kNoHolder + named + " may remove it.";
}

// Copies of damaged files are numbered, so an earlier one is never replaced.
constexpr int kDamagedCopies = 1000;
} // namespace

// What a read finds without reading the file again while its stamp stays.
// After a save of our own the stamp is that of no file: the next read looks
// at the file, and parses it only when it no longer holds what was written.
struct Profile::Cache
{
    FileStamp stamp;                    // the file's, taken just before it was read
    FileStamp::Clock::time_point seen;  // when `stamp` was first seen
    bool settled = false;               // any change after the read shows in the stamp
    bool unreadable = false;            // the file is there but could not be read: no keys
    std::shared_ptr<std::string> bytes; // what the file holds (the keys' plain values may point into it)
    ProfileKeys keys;
    std::optional<bool> damaged; // whether `bytes` look damaged, once a save asked
};

// Where a save last gave up waiting for whoever holds the turn or QSettings'
// lock: a later save gives up at once while that holder shows nothing new.
struct Profile::GivenUp
{
    std::optional<ProfileLock::GivenUp> standstill;
    std::optional<WritersGivenUp> writers; // writing the file in place when a save gave up on them
};

struct Profile::Located
{
    QString group; // stored (encoded) section name, empty when the section does not exist
    QString key;   // stored (encoded) key name, empty when the key does not exist
    QString path() const { return group + u'/' + key; }
};

Profile::Profile(const CString& organisation, const CString& application)
    : Profile(DefaultFile(organisation, application))
{
}

Profile::Profile(std::filesystem::path iniFile) : Profile(std::move(iniFile), ProfileLock::kStalledMs) {}

Profile::Profile(std::filesystem::path iniFile, std::uint32_t stalledMs)
    : m_file(std::move(iniFile)), m_stalledMs(stalledMs), m_ownWritingBefore(OwnDescriptorsWriting(m_file)),
      m_givenUp(std::make_unique<GivenUp>())
{
}

Profile::~Profile()
{
    // Whatever a worker could not save yet gets its last try.
    constexpr std::uint32_t kLastTryMs = 2000;
    if (m_saver)
        FinishSaves(kLastTryMs);
}

bool LooksDamaged(std::string_view text)
{
    return text.find('\0') != std::string_view::npos || !IsValidUtf8(text) || IniText::HasMalformedLine(text);
}

void Profile::SetReporter(Reporter reporter)
{
    std::vector<CString> untold;
    {
        const std::lock_guard lock(m_reportMutex);
        m_reporter = std::move(reporter);
        if (m_reporter)
            untold.swap(m_untold);
    }
    for (const CString& text : untold)
        m_reporter(text);
}

Profile::Reporter Profile::GetReporter() const
{
    const std::lock_guard lock(m_reportMutex);
    return m_reporter;
}

void Profile::Tell(const CString& text)
{
    Reporter reporter;
    {
        const std::lock_guard lock(m_reportMutex);
        if (!m_reporter)
        {
            m_untold.push_back(text);
            return;
        }
        reporter = m_reporter;
    }
    reporter(text);
}

CString Profile::FileProblem() const
{
    struct stat st
    {
    };
    if (::stat(m_file.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {}; // not there yet, or a file (one that cannot be read is told when it is written)
    std::string bytes;
    std::string why;
    if (RegularFile::ReadAll(m_file, bytes, &why))
        return {};
    return CString::Formatted("The settings file %s cannot be used: %s. Move it out of the way and start again.",
                              m_file.string().c_str(), why.c_str());
}

std::string Profile::LastWriteError() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastWriteError;
}

const ProfileKeys& Profile::Read(bool* current) const
{
    if (current)
        *current = true;
    // The bytes are read after the stamp is taken: a change during the read
    // shows in the stamp, or the stamp does not speak for the file yet.
    if (m_cache && m_cache->settled && m_cache->stamp == FileStamp::Of(m_file))
        return m_cache->keys;
    // One try, on whatever thread asks: while another program rewrites the
    // file, the keys read before stay (the next read looks again); only a
    // save, in its turn, waits for the file to hold still.
    std::uint64_t reads = 0;
    SteadyRead read = ReadSteadily(m_file, m_cache ? m_cache->bytes.get() : nullptr, reads, 1);
    m_reads += reads;
    if (read.readable && !read.steady && m_cache && !m_cache->unreadable)
    {
        if (current)
            *current = false;
        m_cache->settled = false;
        return m_cache->keys;
    }
    const FileStamp::Clock::time_point seen =
        m_cache && m_cache->stamp == read.stamp ? m_cache->seen : read.taken;
    if (!read.readable)
    {
        read.bytes.clear(); // read as having no keys
        read.same = m_cache && m_cache->bytes->empty();
    }
    // A stamp that changed but bytes that did not (a save of the same keys,
    // a file changed too lately to trust its stamp): nothing to parse. Read
    // anew, the keys get the changes not saved yet again.
    if (!read.same || (read.readable && m_cache->unreadable))
    {
        m_cache = Parsed(std::move(read.bytes));
        if (read.readable)
            for (const std::shared_ptr<PendingChange>& pending : m_pending)
                pending->change(m_cache->keys);
    }
    m_cache->unreadable = !read.readable;
    m_cache->stamp = read.stamp;
    m_cache->seen = seen;
    // A file that kept changing while it was read is read again next time.
    m_cache->settled = read.steady && read.stamp.SpeaksFor(seen, read.taken);
    if (current)
        *current = read.readable && read.steady;
    return m_cache->keys;
}

std::unique_ptr<Profile::Cache> Profile::Parsed(std::string bytes) const
{
    ++m_parses;
    auto cache = std::make_unique<Cache>();
    cache->bytes = std::make_shared<std::string>(std::move(bytes));
    cache->keys = ProfileKeys(IniText::Parse(cache->bytes));
    return cache;
}

ProfileReadCounts ReadCountsOf(const Profile& profile)
{
    return {profile.m_reads, profile.m_parses};
}

std::filesystem::path Profile::FoundDamagedCopy(const std::string& bytes, std::filesystem::path* firstFree)
{
    struct stat st
    {
    };
    if (!m_damagedCopy.empty() && bytes == m_damagedBytes && ::lstat(m_damagedCopy.c_str(), &st) == 0)
        return m_damagedCopy; // found or made by an earlier save of this run, which could not write the file
    std::filesystem::path found;
    for (int n = 0; n < kDamagedCopies; ++n)
    {
        std::filesystem::path candidate = m_file;
        candidate += n == 0 ? std::string(".damaged") : ".damaged." + std::to_string(n);
        if (::lstat(candidate.c_str(), &st) != 0)
        {
            if (errno == ENOENT && firstFree && firstFree->empty())
                *firstFree = candidate;
            continue;
        }
        std::string held;
        if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size() &&
            RegularFile::ReadAll(candidate, held) && held == bytes)
            found = std::move(candidate); // the newest such copy
    }
    if (!found.empty())
    {
        m_damagedBytes = bytes;
        m_damagedCopy = found;
    }
    return found;
}

bool Profile::KeepDamagedCopy(const std::string& bytes, std::filesystem::path& copy, std::vector<CString>& tell)
{
    // A copy of the same bytes beside the file already (a run before this
    // one could not write the file) is the copy; otherwise a new one goes
    // under the first free name, and an earlier copy stays as it is.
    std::filesystem::path firstFree;
    copy = FoundDamagedCopy(bytes, &firstFree);
    if (!copy.empty())
        return true;
    // Whole or not at all: a kept copy cut short would hide what was there.
    // Without a copy the file is not written either: what could not be read
    // of it (a byte of another encoding, a key after a NUL) would be lost.
    int why = EEXIST;
    if (firstFree.empty() || !AtomicFile::Replace(firstFree, bytes, &why))
        return WriteFailed(Failure::CopyNotKept,
                           std::string("it is damaged and no copy of it could be kept (") + std::strerror(why) + ")",
                           tell);
    m_damagedBytes = bytes;
    m_damagedCopy = firstFree;
    copy = std::move(firstFree);
    return true;
}

bool Profile::WriteFailed(Failure kind, const std::string& why, std::vector<CString>& tell, const char* remedy,
                          const std::filesystem::path& copy)
{
    m_lastFailure = kind;
    {
        const std::lock_guard lock(m_mutex);
        m_lastWriteError = why;
    }
    if (!(m_toldFailures & static_cast<unsigned>(kind)))
    {
        m_toldFailures |= static_cast<unsigned>(kind);
        const std::string kept =
            copy.empty() ? std::string() : " (damaged; a copy of it is kept as " + copy.string() + ")";
        tell.push_back(
            CString::Formatted("Could not write the settings file %s: %s. It keeps what it held before%s; "
                               "settings changed from now on are not kept until it can be written. %s",
                               m_file.string().c_str(), why.c_str(), kept.c_str(), remedy));
    }
    return false;
}

// How long a write waits for its save before it tells what the save waits for.
constexpr std::uint32_t kTellWaitingMs = 1000;
// How soon a save kept after giving up on another program is tried again:
// each try gives up at once while that program shows nothing new, and lands
// once it let go.
constexpr auto kRetryPause = std::chrono::milliseconds(250);

struct Profile::Saver
{
    std::optional<std::uint32_t> holdMs;
    Waiting waiting;
    bool wanted = false; // changes wait to be saved (m_mutex)
    bool behind = false; // a write stopped waiting for them (m_mutex)
    // Since when the save under way waits for another program (m_mutex).
    std::optional<std::chrono::steady_clock::time_point> waitingSince;
    CString told;        // what `waiting` heard last (m_mutex)
    std::thread::id worker; // the thread's, kept when the thread is taken over at the end
    std::condition_variable_any wake;
    std::jthread thread; // last: it runs once the rest is there
};

bool Profile::Change(std::function<bool(ProfileKeys&)> change)
{
    // First on the keys as the file holds them now: a change that changes
    // no value (most saves of a start: a choice as it was) is known from
    // them alone, and neither waits its turn nor reads or writes the file.
    // A change that does is made to them at once, so every read sees it,
    // and kept until its save landed.
    auto pending = std::make_shared<PendingChange>();
    std::unique_lock lock(m_mutex);
    bool current = false;
    Read(&current);
    if (!m_cache->unreadable)
    {
        const std::uint64_t changes = m_cache->keys.Text().Changes();
        if (!change(m_cache->keys))
            return false; // nothing to delete
        if (current && m_cache->keys.Text().Changes() == changes)
            return true;
    }
    pending->change = std::move(change);
    m_pending.push_back(pending);
    // Once the program ends, a change waits for the end's last try.
    const std::stop_token ending = m_ending.get_token();
    if (ending.stop_requested())
        return true;
    if (!m_saver)
    {
        lock.unlock();
        std::vector<CString> tell;
        {
            const std::lock_guard save(m_saveMutex);
            SavePending(m_stalledMs, ending, false, tell);
        }
        // Told outside the locks: whoever listens may well write a setting.
        TellAll(tell);
        lock.lock();
        return pending->landed.value_or(ending.stop_requested());
    }
    m_saver->wanted = true;
    m_saver->wake.notify_one();
    // Written by whoever the worker tells (a listener that keeps a setting):
    // the worker saves it next, and never waits for itself.
    if (std::this_thread::get_id() == m_saver->worker)
        return true;
    // Changes before this one wait for another program already: this one
    // joins them without waiting, and lands with them.
    const std::optional<std::uint32_t> holdMs = m_saver->holdMs;
    if (holdMs && m_saver->behind)
        return true;
    // The save's own work is waited for; its wait for another program only
    // for a moment (`holdMs`, and a moment before that is said).
    const auto tellAfter = std::chrono::milliseconds(std::min(kTellWaitingMs, holdMs.value_or(kTellWaitingMs)));
    // A save that gave up on another program already (at once, or before
    // this thread could look: its wait began and ended unseen) keeps the
    // change; that is a wait as long as any.
    const auto landed = [&pending, &ending] { return pending->landed.has_value() || ending.stop_requested(); };
    const auto settled = [&pending, &ending]
    { return pending->landed.has_value() || pending->kept || ending.stop_requested(); };
    const auto waitedLong = [this, tellAfter]
    { return m_saver && m_saver->waitingSince && std::chrono::steady_clock::now() - *m_saver->waitingSince >= tellAfter; };
    while (!settled() && !waitedLong())
    {
        if (!m_saver)
            m_saved.wait(lock, landed); // the end's try has it
        else if (m_saver->waitingSince)
            m_saved.wait_until(lock, *m_saver->waitingSince + tellAfter, settled);
        else
            m_saved.wait(lock, [&] { return settled() || !m_saver || m_saver->waitingSince; });
    }
    if (landed())
        return pending->landed.value_or(true);
    // The save waits for another program: said, and a window goes on.
    const CString why = m_lastWriteError.empty()
                            ? CString("another program holds it or its lock, or is writing it")
                            : CString(m_lastWriteError.c_str());
    // The end's try may have taken the saves over meanwhile (the worker is gone).
    if (holdMs && m_saver)
        m_saver->behind = true;
    lock.unlock();
    TellWaiting(CString::Formatted(
        holdMs ? "Settings are not saved yet: the settings file %s waits for another program (%s). They are "
                 "saved as soon as it lets go."
               : "Settings are not saved yet: the settings file %s waits for another program (%s); waiting up to "
                 "%s s for it.",
        m_file.string().c_str(), why.GetString(), SecondsText(m_stalledMs).c_str()));
    if (holdMs)
        return true;
    lock.lock();
    m_saved.wait(lock, landed);
    return pending->landed.value_or(true);
}

void Profile::EndWaits()
{
    m_ending.request_stop();
    {
        const std::lock_guard lock(m_mutex);
        if (m_saver)
            m_saver->thread.request_stop(); // cuts the wait of a save it runs
    }
    m_saved.notify_all();
}

void Profile::WaitsForAnotherProgram()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_saver || m_saver->waitingSince)
            return;
        m_saver->waitingSince = std::chrono::steady_clock::now();
    }
    m_saved.notify_all();
}

void Profile::TellWaiting(const CString& text)
{
    Waiting waiting;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_saver || m_saver->told == text)
            return;
        m_saver->told = text;
        waiting = m_saver->waiting;
    }
    if (waiting)
        waiting(text);
}

Profile::Saved Profile::SavePending(std::uint32_t boundMs, std::stop_token stop, bool keep,
                                    std::vector<CString>& tell)
{
    Pending changes;
    std::unique_ptr<Cache> cache;
    {
        const std::lock_guard lock(m_mutex);
        if (m_pending.empty())
            return Saved::Landed;
        changes = m_pending;
        // Its keys hold every change pending: the file as it was read, with them.
        if (m_cache && !m_cache->unreadable)
            cache = std::move(m_cache);
        m_cache.reset();
    }
    m_lastFailure = Failure::Refused;
    const bool landed = ChangeFile(changes, cache, boundMs, stop, tell);
    // A give-up on another program, or a wait the end cut short, keeps the
    // changes to be tried again; any other failure lets them go (told).
    const bool waitedOut = m_lastFailure == Failure::Stalled || m_lastFailure == Failure::Changing;
    const Saved saved = landed                                                   ? Saved::Landed
                        : m_lastFailure == Failure::Cut || (keep && waitedOut) ? Saved::Kept
                                                                                 : Saved::Dropped;
    {
        const std::lock_guard lock(m_mutex);
        if (m_saver)
            m_saver->waitingSince.reset();
        // A save kept behind another program may have given up at once (on
        // a writer given up on before) without a look, or its whole wait may
        // have passed before its writer's thread ran: the writer goes on as
        // behind any such wait, rather than wait until the program lets go.
        if (saved == Saved::Kept)
            for (const std::shared_ptr<PendingChange>& pending : changes)
                pending->kept = true;
        else
        {
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(changes.size()));
            for (const std::shared_ptr<PendingChange>& pending : changes)
                pending->landed = landed;
            if (m_saver && m_pending.empty())
                m_saver->behind = false;
        }
        // The keys of a save that landed are the file's as written, with the
        // changes asked for since made to them again; those of a save kept
        // are still the file as read, when nothing read it again meanwhile.
        // Any other save leaves the next read to look at the file.
        const std::size_t since = saved == Saved::Kept ? changes.size() : 0;
        if (cache && (saved == Saved::Landed || (saved == Saved::Kept && !m_cache)))
        {
            for (std::size_t i = since; i < m_pending.size(); ++i)
                m_pending[i]->change(cache->keys);
            m_cache = std::move(cache);
        }
        else if (saved == Saved::Dropped)
            m_cache.reset();
    }
    m_saved.notify_all();
    return saved;
}

void Profile::TellAll(const std::vector<CString>& texts)
{
    for (const CString& text : texts)
        Tell(text);
}

void Profile::RunSaver(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        if (!m_saver->wake.wait(lock, stop, [this] { return m_saver->wanted; }))
            return;
        m_saver->wanted = false;
        const bool keep = m_saver->holdMs.has_value();
        lock.unlock();
        Saved saved = Saved::Landed;
        std::vector<CString> tell;
        {
            const std::lock_guard save(m_saveMutex);
            saved = SavePending(m_stalledMs, stop, keep, tell);
        }
        TellAll(tell);
        lock.lock();
        if (stop.stop_requested())
            return;
        const bool left = !m_pending.empty();
        const std::string why = m_lastWriteError;
        lock.unlock();
        if (saved == Saved::Kept)
            TellWaiting(CString::Formatted("Settings are not saved yet: could not write the settings file %s: %s. "
                                           "They are saved as soon as that program lets go.",
                                           m_file.string().c_str(), why.c_str()));
        else if (!left)
            TellWaiting({});
        lock.lock();
        if (saved == Saved::Kept)
        {
            m_saver->wake.wait_for(lock, stop, kRetryPause, [] { return false; });
            m_saver->wanted = true;
        }
    }
}

void Profile::SaveOnAWorker(std::optional<std::uint32_t> holdMs, Waiting waiting)
{
    const std::lock_guard lock(m_mutex);
    if (!m_saver)
        m_saver = std::make_unique<Saver>();
    m_saver->holdMs = holdMs;
    m_saver->waiting = std::move(waiting);
    if (!m_saver->thread.joinable())
    {
        m_saver->thread = std::jthread([this](std::stop_token stop) { RunSaver(stop); });
        m_saver->worker = m_saver->thread.get_id();
    }
}

bool Profile::FinishSaves(std::uint32_t boundMs)
{
    std::unique_ptr<Saver> saver;
    {
        const std::lock_guard lock(m_mutex);
        if (m_saver)
            m_saver->thread.request_stop(); // cuts the wait of a save it runs
    }
    {
        // Out of the lock: the worker takes it on its way out.
        std::unique_lock lock(m_mutex);
        if (m_saver && m_saver->thread.joinable())
        {
            std::jthread thread = std::move(m_saver->thread);
            lock.unlock();
            thread.join();
            lock.lock();
        }
        saver = std::move(m_saver);
    }
    std::size_t left = 0;
    std::vector<CString> tell;
    Saved saved = Saved::Landed;
    {
        const std::lock_guard save(m_saveMutex);
        {
            const std::lock_guard lock(m_mutex);
            left = m_pending.size();
        }
        if (left != 0)
            saved = SavePending(boundMs, {}, false, tell);
    }
    TellAll(tell);
    if (saved == Saved::Landed)
        return true;
    std::string why;
    {
        const std::lock_guard lock(m_mutex);
        why = m_lastWriteError;
    }
    Tell(CString::Formatted("The settings file %s could not be written before the program ended: %s. %zu change%s "
                            "of the settings made in this run %s lost.",
                            m_file.string().c_str(), why.c_str(), left, left == 1 ? "" : "s",
                            left == 1 ? "is" : "are"));
    return false;
}

bool Profile::SavesPending() const
{
    const std::lock_guard lock(m_mutex);
    return !m_pending.empty();
}

std::size_t Profile::PendingCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_pending.size();
}

bool Profile::ChangeFile(const Pending& changes, std::unique_ptr<Cache>& cache, std::uint32_t boundMs,
                         std::stop_token stop, std::vector<CString>& tell)
{
    const FileStamp read = cache ? cache->stamp : FileStamp();
    std::uint64_t reads = 0;
    // Counted however the save ends.
    struct Count
    {
        std::atomic<std::uint64_t>& total;
        const std::uint64_t& reads;
        ~Count() { total += reads; }
    } const count{m_reads, reads};

    std::error_code ec;
    if (m_file.has_parent_path())
        std::filesystem::create_directories(m_file.parent_path(), ec);
    if (ec)
        return WriteFailed(Failure::Refused, ec.message(), tell);
    // Other programs save the same file: each change is made to what is on
    // the disk at that moment, in its turn, so no save drops a key another
    // one wrote meanwhile.
    // A save waits for another program from its first look at a holder on.
    const std::function<void()> waiting = [this] { WaitsForAnotherProgram(); };
    ProfileLock lock(m_file, boundMs, {.beforeLook = waiting});
    if (!lock.Take(m_givenUp->standstill, stop))
    {
        if (lock.StuckOn() == ProfileLock::Stuck::Cut)
        {
            m_lastFailure = Failure::Cut;
            return false; // the end's own try follows
        }
        const std::string seconds = SecondsText(boundMs);
        // The copy that holds the turn waits, most likely, for the program
        // that has held QSettings' lock untouched through much of the wait,
        // as this one would (it reads the file only once it has that lock):
        // that program is named.
        if (lock.TurnWaitsForQtLock())
            return WriteFailed(
                Failure::Stalled,
                "another program holds " + lock.LockName().string() +
                    " and has not let go of it, and another copy of this program, which holds its "
                    "turn to save in " +
                    lock.Folder().string() + ", has not finished a save in " + seconds + " s either",
                tell, "End that program, or remove the lock if no program runs that could hold it.");
        // Or for the program that writes the file: that one is named.
        if (lock.StuckOn() == ProfileLock::Stuck::Turn)
            if (const std::optional<std::string> writer = WriterOfTheFile(m_file))
                return WriteFailed(Failure::Stalled,
                                   "it is being written by another program" + *writer +
                                       ", and another copy of this program, which holds its turn to save in " +
                                       lock.Folder().string() + ", has not finished a save in " + seconds +
                                       " s either",
                                   tell, "Let the program that writes it finish first.");
        // That copy may be working still (on a slow disk, say): it is named, not to be ended.
        if (lock.StuckOn() == ProfileLock::Stuck::Turn)
            return WriteFailed(Failure::Stalled,
                               "another copy of this program holds its turn to save in " + lock.Folder().string() +
                                   " and has not finished a save in " + seconds + " s",
                               tell, "lslocks names the process that holds the folder.");
        if (lock.StuckOn() == ProfileLock::Stuck::LeftLock)
            return WriteFailed(Failure::LockLeft,
                               "its lock " + lock.LeftName().string() +
                                   " was left by a program that ended and cannot be removed (" +
                                   std::strerror(lock.RemovalRefused()) + ")",
                               tell,
                               LeftLockRemedy(lock.RemovalRefused(), lock.LeftName(), lock.Folder()).c_str());
        return WriteFailed(Failure::Stalled,
                           "another program holds " + lock.LockName().string() + " and has not let go of it for " +
                               seconds + " seconds",
                           tell, "End that program, or remove the lock if no program runs that could hold it.");
    }
    if (!lock.Problem().empty() && !m_toldLockProblem)
    {
        m_toldLockProblem = true;
        tell.push_back(
            CString::Formatted("The settings lock %s cannot be used: %s. Settings are saved without it; "
                               "move it out of the way.",
                               lock.ProblemName().string().c_str(), lock.Problem().c_str()));
    }

    // What the file holds now. Any save by another program since the read
    // above (QSettings' or this suite's, which both rename a new file over
    // it) shows in the stamp: unchanged, and speaking for the file, the keys
    // read are the file's. A stamp that cannot speak yet (the file changed
    // within a tick of its clock before it was read: a second, where it
    // keeps whole ones) may hide an edit in place of the same size since,
    // so the bytes are compared, as a read compares them. A program writing
    // the file in place (a copy over it) is waited for (ReadInTurn).
    bool same = cache && cache->settled && FileStamp::Of(m_file) == read && read != FileStamp();
    // A program that begins writing the file in place after it was read
    // would write into the file the save then replaces, and its text would
    // be lost: its first write shows in the stamp before the rename, and
    // the save reads the file again then (a few times at most).
    constexpr int kRounds = 3;
    // A save that landed, whether it wrote the file or found its changes
    // there already (another copy saved the same values while this one was
    // kept waiting): failures told before are over, and that is told now,
    // not with some later save (at the program's end, a box in the way of
    // its close).
    const auto landed = [this, &tell]
    {
        {
            const std::lock_guard lock(m_mutex);
            m_lastWriteError.clear();
        }
        // Saves failed and that was told: that they land again is told too,
        // and a failure met after this one is told again, whatever its kind.
        if (m_toldFailures != 0)
        {
            m_toldFailures = 0;
            tell.push_back(
                CString::Formatted("The settings file %s could be written again: settings are saved again.",
                                   m_file.string().c_str()));
        }
        return true;
    };
    std::optional<AtomicFile> file;
    bool damaged = false;
    std::filesystem::path copy;
    // A writer an earlier start, or another copy, gave up on is given up on
    // at once while it is the same process and the file is as it was then.
    const GivenUpRecord record(m_file);
    if (!m_givenUp->writers)
        m_givenUp->writers = record.Recall();
    // A save has one bound: what it waited in a round before (for a writer
    // that began after its read) counts in the next.
    std::uint32_t waitedInRounds = 0;
    for (int round = 1;; ++round, same = false)
    {
        const std::uint32_t roundBegan = zyn::GetTickCount();
        TurnRead turn = ReadInTurn(m_file, m_ownWritingBefore, cache ? cache->bytes.get() : nullptr,
                                   same ? std::optional(read) : std::nullopt, reads, boundMs,
                                   lock.StoodStillMs() + waitedInRounds, stop, waiting, m_givenUp->writers);
        waitedInRounds += zyn::GetTickCount() - roundBegan - turn.ownStopsMs;
        if (turn.cut)
        {
            m_lastFailure = Failure::Cut;
            return false; // the end's own try follows
        }
        // Nobody writes it now: whatever the record named (in this run, by
        // another copy, before a reboot) is over.
        if (!turn.beingWritten)
        {
            m_givenUp->writers.reset();
            record.Forget();
        }
        else if (m_givenUp->writers && !turn.givenUpBefore)
            record.Remember(*m_givenUp->writers);
        if (!turn.ownWriting.empty() && !m_toldOwnWriting)
        {
            m_toldOwnWriting = true;
            // Where not every process can be seen, the kernel's word that the
            // file is being written may be another program's as well.
            tell.push_back(CString::Formatted(
                "The settings file %s is open for writing in this program itself (%s), as when its log file is "
                "set to it. %s: each replaces the file, and what this program writes through it afterwards goes "
                "to the file replaced, not to the settings file.",
                m_file.string().c_str(), DescriptorsText(turn.ownWriting).c_str(),
                turn.unseenWriter ? "Saves wait for it as for another program, as not every process can be seen "
                                    "here to tell it from one; close it"
                                  : "Saves do not wait for that"));
        }
        if (!turn.read.readable)
            return WriteFailed(Failure::Refused, turn.read.why, tell); // writing it anew would lose every key in it
        // Written from what was read of it, the file would lose what the
        // other program had not written yet when the read ended.
        if (turn.beingWritten)
            return WriteFailed(
                Failure::Changing,
                !turn.writers.empty() || turn.unseenWriter
                    ? "it is being written by another program" +
                          (turn.writers.empty() ? std::string() : " (" + ProcessesText(turn.writers) + ")") +
                          (turn.givenUpBefore
                               ? ", which a save gave up waiting for before and which has written nothing since"
                               : ", which has not finished in " + SecondsText(boundMs) + " s") +
                          (turn.unseenWriter && !turn.ownWriting.empty()
                               ? " (this program has it open for writing too, by its " +
                                     DescriptorsText(turn.ownWriting) +
                                     ", and as not every process can be seen, the kernel's answer may be another "
                                     "program's)"
                               : std::string())
                    : std::string("it is being written by another program: it kept changing while "
                                  "it was read"),
                tell, "Let the program that writes it finish first.");
        const FileStamp readStamp = turn.read.stamp;
        // Another program saved the file since it was read: the change is
        // made to what it holds now. The keys go back to the cache only as
        // what the file holds after this call.
        if (!turn.read.same)
        {
            cache = Parsed(std::move(turn.read.bytes));
            const std::uint64_t unchanged = cache->keys.Text().Changes();
            for (const std::shared_ptr<PendingChange>& pending : changes)
                pending->change(cache->keys);
            if (cache->keys.Text().Changes() == unchanged)
                return landed(); // the file holds them already
        }
        const std::string& before = *cache->bytes; // what the file holds
        // A damaged file is written again only once a copy of it is kept. A
        // save that cannot be made is found out before a copy is made: the file
        // keeps its bytes then, and needs none (a copy kept by an earlier run is
        // named).
        if (!cache->damaged)
            cache->damaged = LooksDamaged(before);
        damaged = *cache->damaged;
        copy = damaged ? FoundDamagedCopy(before) : std::filesystem::path();
        if (const std::string refused = WhyNotWritable(m_file); !refused.empty())
            return WriteFailed(Failure::NotWritable, refused, tell,
                               "Make it writable for this user if they are to be kept.", copy);
        if (const int error = AtomicFile::WhyNotReplaceable(m_file); error != 0)
            return WriteFailed(Failure::Refused, std::strerror(error), tell, kMakeRoom, copy);
        if (damaged && copy.empty() && !KeepDamagedCopy(before, copy, tell))
            return false;
        // The new text goes where the old one was, unless the keys' plain
        // values point into that (the text first read): a large file's pages
        // cost more to come by than to fill again. A save that fails from here
        // on leaves the cache out, so the next read looks at the file.
        if (cache->bytes.use_count() != 1)
            cache->bytes = std::make_shared<std::string>();
        const std::string& after = *cache->bytes;
        cache->keys.Text().Bytes(*cache->bytes);
        file.emplace(m_file);
        // Flushed before the last look at the file: a program that opens it
        // to write it in place while the flush waits for the disk (most of a
        // save's time) is seen, rather than its text put aside by the rename.
        if (!(file->Open() && file->Write(after) && file->Flush()))
            return cache.reset(), WriteFailed(Failure::Refused, std::strerror(file->Error()), tell, kMakeRoom, copy);
        if (FileStamp::Of(m_file) == readStamp)
        {
            if (!file->Commit())
                return cache.reset(),
                       WriteFailed(Failure::Refused, std::strerror(file->Error()), tell, kMakeRoom, copy);
            break;
        }
        // Written meanwhile: the new text goes, never renamed.
        if (round == kRounds)
            return cache.reset(), WriteFailed(Failure::Changing,
                               "it is being written by another program: it changed again while it was saved", tell,
                               "Let the program that writes it finish first.");
    }
    landed();
    if (const auto& owner = file->OwnerNotKept(); owner && !m_toldOwner)
    {
        m_toldOwner = true;
        tell.push_back(CString::Formatted(
            "The settings file %s belonged to %s:%s and now belongs to %s:%s: only root may give a file to another "
            "user, and a user only a group they belong to. Give it back with chown if others are to use it as before.",
            m_file.string().c_str(), UserName(owner->wasOwner).c_str(), GroupName(owner->wasGroup).c_str(),
            UserName(owner->owner).c_str(), GroupName(owner->group).c_str()));
    }
    if (file->Unflushed() != 0 && !m_toldUnflushed)
    {
        m_toldUnflushed = true;
        tell.push_back(CString::Formatted("The settings file %s was written, but its folder could not be flushed to "
                                          "the disk: %s. A crash of the system may still lose the change.",
                                          m_file.string().c_str(), std::strerror(file->Unflushed())));
    }
    if (damaged)
    {
        tell.push_back(
            CString::Formatted("The settings file %s is damaged; it was kept as %s and is written again "
                               "with what could be read.",
                               m_file.string().c_str(), copy.string().c_str()));
        m_damagedBytes.clear();
        m_damagedCopy.clear();
    }
    cache->damaged = false; // written by this store, from what it could read
    // The stamp of the file as it is now, which the next read trusts only
    // once it finds the bytes written there (a program that saved right
    // after this one would have given the file another stamp and bytes).
    cache->stamp = FileStamp::Of(m_file);
    cache->seen = FileStamp::Clock::now();
    cache->settled = false;
    return true;
}

Profile::Located Profile::Locate(const ProfileKeys& keys, const char* section, const char* entry) const
{
    Located where;
    if (!IsUsableName(section))
        return where;
    where.group = keys.Section(QString::fromUtf8(section));
    if (where.group.isEmpty() || !IsUsableName(entry))
        return where;
    where.key = keys.Key(where.group, QString::fromUtf8(entry));
    return where;
}

std::optional<QVariant> Profile::Stored(const char* section, const char* entry) const
{
    const std::lock_guard lock(m_mutex);
    const ProfileKeys& keys = Read();
    const Located where = Locate(keys, section, entry);
    if (where.key.isEmpty())
        return std::nullopt;
    return keys.Text().Value(where.path());
}

unsigned int Profile::GetProfileInt(const char* section, const char* entry, int defaultValue) const
{
    const unsigned int fallback = static_cast<unsigned int>(defaultValue);
    const std::optional<QVariant> v = Stored(section, entry);
    unsigned int value = 0;
    if (!v || IsBinary(*v) || !ParseStoredInt(AsText(*v), value))
        return fallback;
    return value;
}

CString Profile::GetProfileString(const char* section, const char* entry, const char* defaultValue) const
{
    const CString fallback(defaultValue ? defaultValue : "");
    const std::optional<QVariant> v = Stored(section, entry);
    if (!v || IsBinary(*v))
        return fallback;
    return CString::FromQString(AsText(*v));
}

bool Profile::GetProfileBinary(const char* section, const char* entry, std::vector<std::uint8_t>& data) const
{
    data.clear();
    const std::optional<QVariant> v = Stored(section, entry);
    if (!v || !IsBinary(*v))
        return false;
    const QByteArray bytes = v->toByteArray();
    data.assign(bytes.begin(), bytes.end());
    return true;
}

bool Profile::Store(const char* section, const char* entry, std::function<void(ProfileKeys&, const QString&)> set)
{
    if (!IsUsableName(section) || !IsUsableName(entry))
        return false;
    // Kept until the save lands, and made again to the file as it is then:
    // everything it needs is its own.
    return Change(
        [this, section = std::string(section), entry = std::string(entry), set = std::move(set)](ProfileKeys& keys)
        {
            Located where = Locate(keys, section.c_str(), entry.c_str());
            if (where.group.isEmpty())
                where.group = ProfileKeys::Encoded(QString::fromStdString(section));
            if (where.key.isEmpty())
                where.key = ProfileKeys::Encoded(QString::fromStdString(entry));
            set(keys, where.path());
            return true;
        });
}

bool Profile::WriteProfileStrings(const char* section,
                                  const std::vector<std::pair<CString, CString>>& entries)
{
    if (!IsUsableName(section))
        return false;
    for (const auto& [entry, value] : entries)
        if (!IsUsableName(entry.GetString()))
            return false;
    return Change(
        [this, section = std::string(section), entries](ProfileKeys& keys)
        {
            for (const auto& [entry, value] : entries)
            {
                Located where = Locate(keys, section.c_str(), entry.GetString());
                if (where.group.isEmpty())
                    where.group = ProfileKeys::Encoded(QString::fromStdString(section));
                if (where.key.isEmpty())
                    where.key = ProfileKeys::Encoded(QString::fromUtf8(entry.GetString()));
                keys.SetText(where.path(), value.ToQString());
            }
            return true;
        });
}

bool Profile::WriteProfileInt(const char* section, const char* entry, int value)
{
    return Store(section, entry,
                 [value](ProfileKeys& keys, const QString& key)
                 { keys.SetText(key, QString::number(value)); });
}

bool Profile::WriteProfileString(const char* section, const char* entry, const char* value)
{
    if (!entry)
        return DeleteSection(section);
    if (!value)
        return DeleteKey(section, entry);
    return Store(section, entry,
                 [text = QString::fromUtf8(value)](ProfileKeys& keys, const QString& key) { keys.SetText(key, text); });
}

bool Profile::WriteProfileBinary(const char* section, const char* entry, const void* data, std::size_t size)
{
    if (!data && size != 0)
        return false;
    return Store(section, entry,
                 [bytes = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size))](
                     ProfileKeys& keys, const QString& key) { keys.SetBytes(key, bytes); });
}

bool Profile::HasKey(const char* section, const char* entry) const
{
    const std::lock_guard lock(m_mutex);
    return !Locate(Read(), section, entry).key.isEmpty();
}

bool Profile::DeleteKey(const char* section, const char* entry)
{
    if (!IsUsableName(section) || !IsUsableName(entry))
        return false;
    return Change(
        [this, section = std::string(section), entry = std::string(entry)](ProfileKeys& keys)
        {
            const Located where = Locate(keys, section.c_str(), entry.c_str());
            return !where.key.isEmpty() && keys.Remove(where.path());
        });
}

bool Profile::DeleteSection(const char* section)
{
    if (!IsUsableName(section))
        return false;
    return Change(
        [this, section = std::string(section)](ProfileKeys& keys)
        {
            const Located where = Locate(keys, section.c_str(), nullptr);
            return !where.group.isEmpty() && keys.Remove(where.group);
        });
}

std::vector<CString> Profile::GetKeys(const char* section) const
{
    std::vector<CString> names;
    const std::lock_guard lock(m_mutex);
    const ProfileKeys& keys = Read();
    const Located where = Locate(keys, section, nullptr);
    if (where.group.isEmpty())
        return names;
    for (const QString& key : keys.Keys(where.group))
        names.push_back(CString::FromQString(ProfileKeys::Decoded(key)));
    return names;
}

namespace
{
std::mutex g_profileMutex;
std::unique_ptr<Profile> g_profile;
} // namespace

Profile& GetProfile()
{
    const std::lock_guard lock(g_profileMutex);
    if (!g_profile)
        g_profile = std::make_unique<Profile>(kProfileOrganisation, kProfileApplication);
    return *g_profile;
}

void OpenProfile(const CString& organisation, const CString& application)
{
    ReplaceProfile(std::make_unique<Profile>(organisation, application));
}

std::unique_ptr<Profile> ReplaceProfile(std::unique_ptr<Profile> profile)
{
    const std::lock_guard lock(g_profileMutex);
    // Whoever listens for the settings' problems keeps listening to the new file.
    if (profile && g_profile && !profile->GetReporter())
        profile->SetReporter(g_profile->GetReporter());
    std::swap(g_profile, profile);
    return profile;
}
} // namespace zyn
