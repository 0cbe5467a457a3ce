// A settings save from end to end: its turn among every program that saves
// the file, the wait for a program writing it in place, the read in its
// turn, the write, and what is told of it. The README beside this file
// follows it in words.
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "platform/settings/ProfileParts.h"
#include "platform/settings/SaveTexts.h"
#include "platform/settings/SteadyRead.h"
#include "platform/settings/TurnWriters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/stat.h>

namespace zyn
{
namespace
{
// Copies of damaged files are numbered, so an earlier one is never replaced.
constexpr int kDamagedCopies = 1000;
// Reads of the file in its turn that a change overlapped are made again
// after pauses of 1, 2 and 4 ms.
constexpr int kReadAttempts = 4;
// A program that begins writing the file in place after it was read would
// write into the file the save then replaces, and its text would be lost:
// its first write shows in the stamp before the rename, and the save reads
// the file again then, this many times at most.
constexpr int kRounds = 3;

// Something is there under the file's name that is no regular file (a FIFO,
// a device, a folder), links followed.
bool IsThereButNoFile(const std::filesystem::path& file)
{
    struct stat st
    {
    };
    return ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The read of a file whose bytes the keys hold already, as of `stamp`.
SteadyRead KnownRead(const FileStamp& stamp)
{
    SteadyRead read;
    read.stamp = stamp;
    read.readable = read.steady = read.same = true;
    return read;
}
} // namespace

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
    ++m_saves;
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
        {
            m_saver->waitingSince.reset();
            m_saver->step = SaveStep::Working;
        }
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
    ProfileLock lock(m_file, boundMs,
                     {.beforeLook = {},
                      .waitsFor = [this](ProfileLock::Stuck on)
                      { SaveIs(on == ProfileLock::Stuck::Turn ? SaveStep::Turn : SaveStep::QtLock); }});
    if (!lock.TakeTurn(m_givenUp->standstill, stop))
        return LockNotTaken(lock, boundMs, tell);

    // What the file holds now. Any save by another program since the read
    // above (QSettings' or this suite's, which both rename a new file over
    // it) shows in the stamp: unchanged, and speaking for the file, the keys
    // read are the file's. A stamp that cannot speak yet (the file changed
    // within a tick of its clock before it was read: a second, where it
    // keeps whole ones) may hide an edit in place of the same size since,
    // so the bytes are read again.
    bool same = cache && cache->settled && FileStamp::Of(m_file) == read && read != FileStamp();
    // A writer an earlier start, or another copy, gave up on is given up on
    // at once while it is the same process and the file is as it was then.
    if (!m_givenUp->writers)
        m_givenUp->writers = GivenUpRecord(m_file).Recall();
    // A save has one bound for all its waits: what each stood still counts
    // in the next.
    std::uint32_t waited = lock.StoodStillMs();
    std::optional<AtomicFile> file;
    std::filesystem::path copy;
    for (int written = 0;;)
    {
        // Nothing that is no regular file is waited on (a device has its
        // writers all the time): the read says why it cannot be written.
        if (IsThereButNoFile(m_file))
            return WriteFailed(Failure::Refused, ReadSteadily(m_file, nullptr, reads, 1).why, tell);
        const std::optional<FileStamp> rested = FreeInTurn(lock, boundMs, stop, waited, tell);
        if (!rested)
            return false;
        SteadyRead now = same ? KnownRead(read)
                              : ReadSteadily(m_file, cache ? cache->bytes.get() : nullptr, reads, kReadAttempts);
        same = false;
        if (!now.readable)
            return WriteFailed(Failure::Refused, now.why, tell); // writing it anew would lose every key in it
        // What was read counts only when no writer began meanwhile, the read
        // was whole, and, where a writer may rest unseen, it is the file that
        // rested: otherwise the lock is let go again and the writers waited for.
        const FileStamp after = FileStamp::Of(m_file);
        const WritersSeen seen = m_writerLooks->Look(after);
        if (seen.Writing() || !now.steady || after != now.stamp || (seen.Blind() && now.stamp != *rested))
        {
            lock.LetGoOfQtLock();
            continue;
        }
        switch (WriteRound(changes, cache, std::move(now), file, copy, tell))
        {
        case Round::Landed:
            break;
        case Round::HeldAlready:
            TellLanded(nullptr, {}, tell);
            return true;
        case Round::Failed:
            return false;
        case Round::WrittenMeanwhile:
            // The new text goes, never renamed, and the file is read again.
            if (++written == kRounds)
                return cache.reset(), WriteFailed(Failure::Changing,
                                                  "it is being written by another program: it changed again "
                                                  "while it was saved",
                                                  tell, "Let the program that writes it finish first.");
            lock.LetGoOfQtLock();
            continue;
        }
        break;
    }
    TellLanded(&*file, *cache->damaged ? copy : std::filesystem::path(), tell);
    cache->damaged = false; // written by this store, from what it could read
    // The stamp of the file as it is now, which the next read trusts only
    // once it finds the bytes written there (a program that saved right
    // after this one would have given the file another stamp and bytes).
    cache->stamp = FileStamp::Of(m_file);
    cache->seen = FileStamp::Clock::now();
    cache->settled = false;
    return true;
}

std::optional<FileStamp> Profile::FreeInTurn(ProfileLock& lock, std::uint32_t boundMs, std::stop_token stop,
                                            std::uint32_t& waited, std::vector<CString>& tell)
{
    // A program writing the file in place (a copy over it) is waited for
    // before QSettings' lock is taken: QSettings' own writers need not wait
    // behind that wait.
    const WriterWait writers = AwaitNoWriter(
        *m_writerLooks, m_file, boundMs, waited, stop, [this](const WritersSeen& seen)
        { SaveIs(seen.Writing() ? SaveStep::Writer : SaveStep::Quiet, seen.writers); },
        m_givenUp->writers);
    waited += writers.waitedMs;
    TellOwnWriting(writers.seen, tell);
    const GivenUpRecord record(m_file);
    switch (writers.ended)
    {
    case WriterWait::Ended::Free:
        break;
    case WriterWait::Ended::Cut:
        m_lastFailure = Failure::Cut;
        return std::nullopt; // the end's own try follows
    case WriterWait::Ended::GaveUp:
        if (m_givenUp->writers)
            record.Remember(*m_givenUp->writers);
        [[fallthrough]];
    default:
        StillWritten(writers, boundMs, tell);
        return std::nullopt;
    }
    // Nobody writes it now: whatever the record named (in this run, by
    // another copy, before a reboot) is over.
    record.Forget();
    SaveIs(SaveStep::Working);
    if (!lock.TakeQtLock(m_givenUp->standstill, stop, waited))
        return LockNotTaken(lock, boundMs, tell), std::nullopt;
    waited = lock.StoodStillMs();
    SaveIs(SaveStep::Working);
    if (!lock.Problem().empty() && !m_toldLockProblem)
    {
        m_toldLockProblem = true;
        tell.push_back(CString::Formatted("The settings lock %s cannot be used: %s. Settings are saved without it; "
                                          "move it out of the way.",
                                          lock.ProblemName().string().c_str(), lock.Problem().c_str()));
    }
    return writers.stamp;
}

Profile::Round Profile::WriteRound(const Pending& changes, std::unique_ptr<Cache>& cache, SteadyRead now,
                                   std::optional<AtomicFile>& file, std::filesystem::path& copy,
                                   std::vector<CString>& tell)
{
    // Another program saved the file since it was read: the change is made
    // to what it holds now. The keys go back to the cache only as what the
    // file holds after this call.
    if (!now.same)
    {
        cache = Parsed(std::move(now.bytes));
        const std::uint64_t unchanged = cache->keys.Text().Changes();
        for (const std::shared_ptr<PendingChange>& pending : changes)
            pending->change(cache->keys);
        if (cache->keys.Text().Changes() == unchanged)
            return Round::HeldAlready;
    }
    const std::string& before = *cache->bytes; // what the file holds
    // A damaged file is written again only once a copy of it is kept. A save
    // that cannot be made is found out before a copy is made: the file keeps
    // its bytes then, and needs none (a copy kept by an earlier run is named).
    if (!cache->damaged)
        cache->damaged = LooksDamaged(before);
    copy = *cache->damaged ? FoundDamagedCopy(before) : std::filesystem::path();
    if (const std::string refused = WhyNotWritable(m_file); !refused.empty())
        return WriteFailed(Failure::NotWritable, refused, tell,
                           "Make it writable for this user if they are to be kept.", copy),
               Round::Failed;
    if (const int error = AtomicFile::WhyNotReplaceable(m_file); error != 0)
        return WriteFailed(Failure::Refused, std::strerror(error), tell, kMakeRoom, copy), Round::Failed;
    if (*cache->damaged && copy.empty() && !KeepDamagedCopy(before, copy, tell))
        return Round::Failed;
    // The new text goes where the old one was, unless the keys' plain values
    // point into that (the text first read): a large file's pages cost more
    // to come by than to fill again. A save that fails from here on leaves
    // the cache out, so the next read looks at the file.
    if (cache->bytes.use_count() != 1)
        cache->bytes = std::make_shared<std::string>();
    const std::string& text = *cache->bytes;
    cache->keys.Text().Bytes(*cache->bytes);
    file.emplace(m_file);
    // Flushed before the last look at the file: a program that opens it to
    // write it in place while the flush waits for the disk (most of a save's
    // time) is seen, rather than its text put aside by the rename.
    SaveIs(SaveStep::Disk);
    const bool flushed = file->Open() && file->Write(text) && file->Flush();
    SaveIs(SaveStep::Working);
    if (flushed && FileStamp::Of(m_file) != now.stamp)
        return Round::WrittenMeanwhile;
    if (!flushed || !file->Commit())
    {
        cache.reset();
        return WriteFailed(Failure::Refused, std::strerror(file->Error()), tell, kMakeRoom, copy), Round::Failed;
    }
    return Round::Landed;
}

bool Profile::LockNotTaken(const ProfileLock& lock, std::uint32_t boundMs, std::vector<CString>& tell)
{
    if (lock.StuckOn() == ProfileLock::Stuck::Cut)
    {
        m_lastFailure = Failure::Cut;
        return false; // the end's own try follows
    }
    const std::string seconds = SecondsText(boundMs);
    // The copy that holds the turn waits, most likely, for the program that
    // has held QSettings' lock untouched through much of the wait, as this
    // one would (it reads the file only once it has that lock): that program
    // is named.
    if (lock.TurnWaitsForQtLock())
        return WriteFailed(Failure::Stalled,
                           "another program holds " + lock.LockName().string() +
                               " and has not let go of it, and another copy of this program, which holds its "
                               "turn to save in " +
                               lock.Folder().string() + ", has not finished a save in " + seconds + " s either",
                           tell, "End that program, or remove the lock if no program runs that could hold it.");
    if (lock.StuckOn() == ProfileLock::Stuck::Turn)
    {
        // Or for the program that writes the file: that one is named.
        if (const std::optional<std::string> writer = WriterOfTheFile(m_file))
            return WriteFailed(Failure::Stalled,
                               "it is being written by another program" + *writer +
                                   ", and another copy of this program, which holds its turn to save in " +
                                   lock.Folder().string() + ", has not finished a save in " + seconds +
                                   " s either",
                               tell, "Let the program that writes it finish first.");
        // That copy may be working still (on a slow disk, say): it is
        // named, not to be ended.
        return WriteFailed(Failure::Stalled,
                           "another copy of this program holds its turn to save in " + lock.Folder().string() +
                               " and has not finished a save in " + seconds + " s",
                           tell, "lslocks names the process that holds the folder.");
    }
    if (lock.StuckOn() == ProfileLock::Stuck::LeftLock)
        return WriteFailed(Failure::LockLeft,
                           "its lock " + lock.LeftName().string() +
                               " was left by a program that ended and cannot be removed (" +
                               std::strerror(lock.RemovalRefused()) + ")",
                           tell, LeftLockRemedy(lock.RemovalRefused(), lock.LeftName(), lock.Folder()).c_str());
    return WriteFailed(Failure::Stalled,
                       "another program holds " + lock.LockName().string() + " and has not let go of it for " +
                           seconds + " seconds",
                       tell, "End that program, or remove the lock if no program runs that could hold it.");
}

bool Profile::StillWritten(const WriterWait& wait, std::uint32_t boundMs, std::vector<CString>& tell)
{
    // Written from what could be read of it, the file would lose what the
    // other program had not written yet.
    if (wait.ended == WriterWait::Ended::KeptChanging)
        return WriteFailed(Failure::Changing,
                           "it is being written by another program: it kept changing while it was read", tell,
                           "Let the program that writes it finish first.");
    const WritersSeen& seen = wait.seen;
    return WriteFailed(
        Failure::Changing,
        "it is being written by another program" +
            (seen.writers.empty() ? std::string() : " (" + ProcessesText(seen.writers) + ")") +
            (wait.ended == WriterWait::Ended::GivenUpBefore
                 ? ", which a save gave up waiting for before and which has written nothing since"
                 : ", which has not finished in " + SecondsText(boundMs) + " s") +
            (seen.unseenWriter && !seen.ownWriting.empty()
                 ? " (this program has it open for writing too, by its " + DescriptorsText(seen.ownWriting) +
                       ", and as not every process can be seen, the kernel's answer may be another program's)"
                 : std::string()),
        tell, "Let the program that writes it finish first.");
}

void Profile::TellOwnWriting(const WritersSeen& seen, std::vector<CString>& tell)
{
    if (seen.ownWriting.empty() || m_toldOwnWriting)
        return;
    m_toldOwnWriting = true;
    // Where another writer may be there unseen beside it, the kernel's word
    // that the file is being written may be another program's as well.
    tell.push_back(CString::Formatted(
        "The settings file %s is open for writing in this program itself (%s), as when its log file is "
        "set to it. %s: each replaces the file, and what this program writes through it afterwards goes "
        "to the file replaced, not to the settings file.",
        m_file.string().c_str(), DescriptorsText(seen.ownWriting).c_str(),
        seen.unseenWriter ? "Saves wait for it as for another program, as not every process can be seen "
                            "here to tell it from one; close it"
                          : "Saves do not wait for that"));
}

void Profile::TellLanded(const AtomicFile* file, const std::filesystem::path& damagedCopy,
                         std::vector<CString>& tell)
{
    {
        const std::lock_guard lock(m_mutex);
        m_lastWriteError.clear();
    }
    // Saves failed and that was told: that they land again is told too, now
    // rather than with some later save (at the program's end, a box in the
    // way of its close), and a failure met after this one is told again,
    // whatever its kind. So is a save kept waiting whose changes another
    // copy saved meanwhile: it found them in the file.
    if (m_toldFailures != 0)
    {
        m_toldFailures = 0;
        tell.push_back(CString::Formatted("The settings file %s could be written again: settings are saved again.",
                                          m_file.string().c_str()));
    }
    if (!file)
        return;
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
    if (!damagedCopy.empty())
    {
        tell.push_back(CString::Formatted("The settings file %s is damaged; it was kept as %s and is written again "
                                          "with what could be read.",
                                          m_file.string().c_str(), damagedCopy.string().c_str()));
        m_damagedBytes.clear();
        m_damagedCopy.clear();
    }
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
    // At the end "from now on" is no time at all: FinishSaves tells why the
    // changes are lost, in one text.
    if (!m_lastTry && !(m_toldFailures & static_cast<unsigned>(kind)))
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
} // namespace zyn
