#include "platform/settings/Profile.h"

#include "platform/AccountNames.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/RegularFile.h"
#include "platform/TextEncoding.h"
#include "platform/settings/FileStamp.h"
#include "platform/settings/IniText.h"
#include "platform/settings/LargePages.h"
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
#include <cstring>
#include <memory>
#include <system_error>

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
// read is made again after a pause that grows, up to `attempts` reads in all
// (kReadAttempts: about 4 s), and the last one answers not steady. A writer
// may also rest between two of its writes while the file is read whole: for
// a save (`quiet`), new bytes that end within a line (no program that saves
// such a file leaves it so, and a copy writes in pieces of no line's length)
// are taken only once the file showed the same stamp for a while after them;
// other reads do not wait for that, as a later change shows in the stamp.
// Each read is counted in `reads`.
constexpr int kReadAttempts = 13; // pauses of 1 ms, 2 ms, ... 2 s
SteadyRead ReadSteadily(const std::filesystem::path& file, const std::string* known, std::uint64_t& reads,
                        bool quiet, int attempts = kReadAttempts)
{
    constexpr std::uint32_t kQuietMs = 200;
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
        if (quiet && read.steady && !read.same && !read.bytes.empty() && read.bytes.back() != '\n')
        {
            zyn::Sleep(kQuietMs);
            read.steady = FileStamp::Of(file) == read.stamp;
        }
        if (read.steady || attempt >= attempts)
            return read;
        zyn::Sleep(pauseMs);
        pauseMs *= 2;
    }
}

// Writers a save gave up on, and the file's stamp then: while the same
// processes still have it open for writing and it is as it was, a later save
// gives up at once rather than wait out its bound again (a program that keeps
// the file open and writes nothing would hold up every save).
struct WritersGivenUp
{
    std::vector<pid_t> writers;
    FileStamp stamp;
};

// What a save finds of the file in its turn.
struct TurnRead
{
    SteadyRead read;
    bool beingWritten = false;  // another program writes it still: nothing may be written from `read`
    std::vector<pid_t> writers; // the processes seen writing it when the save gave up on them
    std::vector<int> ownWriting; // this program's own descriptors that write it, never waited for
};

// Whether the text a save would change may be one another program has not
// finished writing: empty (just cut to nothing), ending within a line, or
// with a line no program that saves such a file writes.
bool LooksUnfinished(std::string_view bytes)
{
    return bytes.empty() || bytes.back() != '\n' || LooksDamaged(bytes);
}

// The file as a save finds it in its turn: `knownStamp`, when the keys read
// before the turn are still what it holds, is the stamp they were read with.
//
// No quiet time can tell a copy that rests between its pieces from a file
// that is whole (cp from a slow disk or share rests for as long as its
// source keeps it waiting), but the kernel knows who has the file open for
// writing: while a process does, the file is being written, and the save
// waits, up to `boundMs`, and reads it again once none does. What was read
// counts only when the stamp after the look is still the read's: a writer
// that wrote its last piece and closed the file between the two is not seen,
// but its writing is. This process's own descriptors are not waited for (the
// store itself never has the file open for writing: it renames a new file
// over it, so such a descriptor is the program's log or the like, which no
// wait of the save's can see finish). While a writer is seen, the processes
// are looked at again when the file changed, otherwise every second: a look
// costs some milliseconds among many processes. Where this user cannot see every
// process (another user's, root's, those of a pid namespace above), bytes
// that look unfinished are taken only once the file held still for a second
// after them. A file that kept changing with no writer to be seen (one that
// opens and closes it for each write) is given about 4 s.
TurnRead ReadInTurn(const std::filesystem::path& file, const std::string* known,
                    std::optional<FileStamp> knownStamp, std::uint64_t& reads, std::uint32_t boundMs,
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
            read = ReadSteadily(file, known, reads, false, kAttempts);
            if (!read.readable)
                return turn;
        }
        // Looked at after the read: a writer that had the file open while it
        // was read and has not closed it yet is seen; one that closed it
        // wrote nothing after the read began, or the stamp would tell.
        if (!scanned || read.stamp != scannedWith || zyn::GetTickCount() - scannedAt >= kRescanMs)
        {
            openers = OpenersOf(file);
            scanned = true;
            scannedWith = read.stamp;
            scannedAt = zyn::GetTickCount();
            turn.writers = openers ? openers->writers : std::vector<pid_t>{};
            std::erase(turn.writers, ::getpid());
            if (openers)
                turn.ownWriting = openers->ownWriting;
            if (!turn.writers.empty())
                unseenSince = scannedAt;
        }
        if (turn.writers.empty() && read.steady && FileStamp::Of(file) == read.stamp)
        {
            // Text read before the turn and found again is no more finished
            // for that: it may be the same piece of a copy that rests still.
            const std::string& text = read.same ? *known : read.bytes;
            if (!openers || openers->SeesAll() || !LooksUnfinished(text))
                return turn;
            zyn::Sleep(kUnseenQuietMs);
            if (FileStamp::Of(file) == read.stamp)
                return turn;
        }
        const bool sameAsGivenUp =
            givenUp && !turn.writers.empty() && turn.writers == givenUp->writers && read.stamp == givenUp->stamp;
        const std::uint32_t now = zyn::GetTickCount();
        if (sameAsGivenUp || (turn.writers.empty() ? now - unseenSince >= std::min(kChangingMs, boundMs)
                                                   : now - start >= boundMs))
        {
            turn.beingWritten = true;
            givenUp = turn.writers.empty() ? std::nullopt : std::optional(WritersGivenUp{turn.writers, read.stamp});
            return turn;
        }
        zyn::Sleep(kPollMs);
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
    : m_file(std::move(iniFile)), m_stalledMs(stalledMs), m_givenUp(std::make_unique<GivenUp>())
{
}

Profile::~Profile() = default;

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

const ProfileKeys& Profile::Read(bool forSave) const
{
    // The bytes are read after the stamp is taken: a change during the read
    // shows in the stamp, or the stamp does not speak for the file yet.
    if (m_cache && m_cache->settled && m_cache->stamp == FileStamp::Of(m_file))
        return m_cache->keys;
    // A read for a value makes one try, on whatever thread asks: while
    // another program rewrites the file, the keys read before stay (the
    // next read looks again); only a save waits for the file to hold still.
    SteadyRead read =
        ReadSteadily(m_file, m_cache ? m_cache->bytes.get() : nullptr, m_reads, forSave, forSave ? kReadAttempts : 1);
    if (!forSave && read.readable && !read.steady && m_cache && !m_cache->unreadable)
    {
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
    // a file changed too lately to trust its stamp): nothing to parse.
    if (!read.same)
        m_cache = Parsed(std::move(read.bytes));
    m_cache->unreadable = !read.readable;
    m_cache->stamp = read.stamp;
    m_cache->seen = seen;
    // A file that kept changing while it was read is read again next time.
    m_cache->settled = read.steady && read.stamp.SpeaksFor(seen, read.taken);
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
    const std::lock_guard lock(profile.m_mutex);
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
    m_lastWriteError = why;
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

bool Profile::Change(const std::function<bool(ProfileKeys&)>& change)
{
    std::vector<CString> tell;
    bool changed = false;
    {
        const std::lock_guard lock(m_mutex);
        changed = ChangeFile(change, tell);
    }
    // Told outside the lock: whoever listens may well write a setting.
    for (const CString& text : tell)
        Tell(text);
    return changed;
}

bool Profile::ChangeFile(const std::function<bool(ProfileKeys&)>& change, std::vector<CString>& tell)
{
    // First on the keys as the file holds them now: a change that changes
    // no value (most saves of a start: a choice as it was) is known from
    // them alone, and neither waits its turn nor reads or writes the file.
    // A change that does is made to them too, and goes out of the cache: it
    // is written when the file still holds what they were read from.
    Read(true);
    const FileStamp read = m_cache->stamp;
    std::unique_ptr<Cache> cache;
    if (!m_cache->unreadable)
    {
        const std::uint64_t changes = m_cache->keys.Text().Changes();
        if (!change(m_cache->keys))
            return false; // nothing to delete
        if (m_cache->keys.Text().Changes() == changes)
            return true;
        cache = std::move(m_cache);
    }

    std::error_code ec;
    if (m_file.has_parent_path())
        std::filesystem::create_directories(m_file.parent_path(), ec);
    if (ec)
        return WriteFailed(Failure::Refused, ec.message(), tell);
    // Other programs save the same file: each change is made to what is on
    // the disk at that moment, in its turn, so no save drops a key another
    // one wrote meanwhile.
    ProfileLock lock(m_file, m_stalledMs);
    if (!lock.Take(m_givenUp->standstill))
    {
        const std::string seconds = SecondsText(m_stalledMs);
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
    std::optional<AtomicFile> file;
    bool damaged = false;
    std::filesystem::path copy;
    for (int round = 1;; ++round, same = false)
    {
        TurnRead turn =
            ReadInTurn(m_file, cache ? cache->bytes.get() : nullptr,
                       same ? std::optional(read) : std::nullopt, m_reads, m_stalledMs, m_givenUp->writers);
        if (!turn.beingWritten)
            m_givenUp->writers.reset();
        if (!turn.ownWriting.empty() && !m_toldOwnWriting)
        {
            m_toldOwnWriting = true;
            tell.push_back(CString::Formatted(
                "The settings file %s is open for writing in this program itself (%s), as when its log file is "
                "set to it. Saves do not wait for that: each replaces the file, and what this program writes "
                "through it afterwards goes to the file replaced, not to the settings file.",
                m_file.string().c_str(), DescriptorsText(turn.ownWriting).c_str()));
        }
        if (!turn.read.readable)
            return WriteFailed(Failure::Refused, turn.read.why, tell); // writing it anew would lose every key in it
        // Written from what was read of it, the file would lose what the
        // other program had not written yet when the read ended.
        if (turn.beingWritten)
            return WriteFailed(Failure::Changing,
                               turn.writers.empty()
                                   ? std::string("it is being written by another program: it kept changing while "
                                                 "it was read")
                                   : "it is being written by another program (" + ProcessesText(turn.writers) +
                                         "), which has not finished in " + SecondsText(m_stalledMs) + " s",
                               tell, "Let the program that writes it finish first.");
        const FileStamp readStamp = turn.read.stamp;
        // Another program saved the file since it was read: the change is
        // made to what it holds now. The keys go back to the cache only as
        // what the file holds after this call.
        if (!turn.read.same)
        {
            cache = Parsed(std::move(turn.read.bytes));
            const std::uint64_t changes = cache->keys.Text().Changes();
            const bool something = change(cache->keys);
            if (!something || cache->keys.Text().Changes() == changes)
            {
                m_cache = std::move(cache);
                return something;
            }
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
        if (!(file->Open() && file->Write(after)))
            return WriteFailed(Failure::Refused, std::strerror(file->Error()), tell, kMakeRoom, copy);
        if (FileStamp::Of(m_file) == readStamp)
        {
            if (!file->Commit())
                return WriteFailed(Failure::Refused, std::strerror(file->Error()), tell, kMakeRoom, copy);
            break;
        }
        // Written meanwhile: the new text goes, never renamed.
        if (round == kRounds)
            return WriteFailed(Failure::Changing,
                               "it is being written by another program: it changed again while it was saved", tell,
                               "Let the program that writes it finish first.");
    }
    m_lastWriteError.clear();
    // Saves failed and that was told: that they land again is told too, and
    // a failure met after this one is told again, whatever its kind.
    if (m_toldFailures != 0)
    {
        m_toldFailures = 0;
        tell.push_back(CString::Formatted("The settings file %s could be written again: settings are saved again.",
                                          m_file.string().c_str()));
    }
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
    m_cache = std::move(cache);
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

bool Profile::Store(const char* section, const char* entry,
                    const std::function<void(ProfileKeys&, const QString&)>& set)
{
    if (!IsUsableName(section) || !IsUsableName(entry))
        return false;
    return Change(
        [&](ProfileKeys& keys)
        {
            Located where = Locate(keys, section, entry);
            if (where.group.isEmpty())
                where.group = ProfileKeys::Encoded(QString::fromUtf8(section));
            if (where.key.isEmpty())
                where.key = ProfileKeys::Encoded(QString::fromUtf8(entry));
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
        [&](ProfileKeys& keys)
        {
            for (const auto& [entry, value] : entries)
            {
                Located where = Locate(keys, section, entry.GetString());
                if (where.group.isEmpty())
                    where.group = ProfileKeys::Encoded(QString::fromUtf8(section));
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
    const QString text = QString::fromUtf8(value);
    return Store(section, entry, [&text](ProfileKeys& keys, const QString& key) { keys.SetText(key, text); });
}

bool Profile::WriteProfileBinary(const char* section, const char* entry, const void* data, std::size_t size)
{
    if (!data && size != 0)
        return false;
    const QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return Store(section, entry,
                 [&bytes](ProfileKeys& keys, const QString& key) { keys.SetBytes(key, bytes); });
}

bool Profile::HasKey(const char* section, const char* entry) const
{
    const std::lock_guard lock(m_mutex);
    return !Locate(Read(), section, entry).key.isEmpty();
}

bool Profile::DeleteKey(const char* section, const char* entry)
{
    return Change(
        [&](ProfileKeys& keys)
        {
            const Located where = Locate(keys, section, entry);
            return !where.key.isEmpty() && keys.Remove(where.path());
        });
}

bool Profile::DeleteSection(const char* section)
{
    return Change(
        [&](ProfileKeys& keys)
        {
            const Located where = Locate(keys, section, nullptr);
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
