#pragma once

#include "platform/CString.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

class QString;
class QVariant;

namespace zyn
{
class AtomicFile;
class FileStamp;
class ProfileKeys;
class ProfileLock;
class WriterLooks;
struct ProfileReadCounts;
struct SteadyRead;
struct WriterWait;
struct WritersSeen;

// The settings store that stands in for the registry branch of the
// application: named sections holding integer, text and binary values, read
// with a default for a value that is absent.
//
// The values live in an INI file of the format QSettings reads and writes.
// A write is made to the keys at once, so every read sees it, and saved to
// the file as soon as it can be: by the writing thread itself, or by a
// worker of the store's (SaveOnAWorker), where a change that waits for
// another program (one that writes the file or holds its lock, a copy of
// this suite in its turn) lives in memory only until it lands, and a crash
// or SIGKILL of the program loses it then; the end makes one last bounded
// try (FinishSaves) and tells what is lost. Every read sees what another
// instance wrote meanwhile. A save changes its keys in what the file holds
// at that moment, in its turn among all programs that save the file (see
// ProfileLock: it waits while the turn's holder works, then takes the lock
// QSettings takes too), and replaces the file in one step with every byte
// checked: a full disk or a file-size limit leaves the old file as it was,
// never a file cut short. The new file keeps the old one's mode, and its owner and group
// where this user may give them (AtomicFile). A file this user may not write
// (made read-only, another user's) is left as it is, though its folder would
// let it be replaced. Nothing that is not a regular file under the name is
// ever waited on or written to. The README beside this file follows a save
// from end to end.
//
// A read looks at the file again only when its FileStamp (which file, its
// size and times) changed since the read before or cannot speak for it yet,
// parses it only when its bytes changed, and finds its key through an index
// (ProfileKeys), so a large file costs each read little. A write that changes
// no value in the keys as read neither reads nor writes the file; any other
// reads it again in its turn when its stamp changed meanwhile or could not
// speak for it yet, and writes it whole. A read for a value that the file
// changed under (another program writing it in place) makes one try and
// keeps the keys read before, so it never holds up the thread that asks. A
// save never writes from such a read: in its turn it waits while another
// process has the file open for writing (TurnWriters: the kernel asked
// first, ProcOpenFiles where it cannot tell), holding no lock another
// program needs, and fails, saying the file is being written, when that
// lasts longer than its stall time.
// A save's waits never hold a read: a read sees a change at once, saved or
// not yet (the changes not saved yet are made again to every new read).
//
// Section and key names are kept exactly as given ('/' and '\' included, which
// the INI layer would otherwise take as group separators) and, as in the
// registry, looked up without regard to case: a value written under "Settings"
// is found under "settings", and keeps the case it was first written with.
// Empty section or key names are not stored: reads give the default and writes
// fail.
class Profile
{
public:
    // The per-user file of the given organisation and application.
    Profile(const CString& organisation, const CString& application);
    // A file of the caller's choosing (tests use a temporary one).
    explicit Profile(std::filesystem::path iniFile);
    // ... whose saves give up on a holder of their turn that shows no
    // progress for `stalledMs` (ProfileLock; tests make it short).
    Profile(std::filesystem::path iniFile, std::uint32_t stalledMs);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    const std::filesystem::path& FileName() const { return m_file; }

    // As the registry layer: an integer comes back as the 32-bit pattern that
    // was written (write -1, read 4294967295). A text value holding a decimal
    // or "0x" hexadecimal number reads as that number; any other text, a binary
    // value or a missing key gives `defaultValue`.
    unsigned int GetProfileInt(const char* section, const char* entry, int defaultValue) const;
    bool WriteProfileInt(const char* section, const char* entry, int value);

    // A missing key gives `defaultValue` (null reads as ""). An integer value
    // reads as its decimal text; a binary value reads as missing.
    CString GetProfileString(const char* section, const char* entry,
                             const char* defaultValue = nullptr) const;
    // As the class library: a null `value` deletes the key, a null `entry`
    // deletes the whole section.
    bool WriteProfileString(const char* section, const char* entry, const char* value);
    // Several texts of one section written in one go (a list kept under
    // numbered keys): one file write rather than one per key.
    bool WriteProfileStrings(const char* section, const std::vector<std::pair<CString, CString>>& entries);

    // False, with `data` emptied, when the key is missing or holds no binary value.
    bool GetProfileBinary(const char* section, const char* entry, std::vector<std::uint8_t>& data) const;
    bool WriteProfileBinary(const char* section, const char* entry, const void* data, std::size_t size);

    bool HasKey(const char* section, const char* entry) const;
    // False when there was nothing to delete or the file could not be written.
    bool DeleteKey(const char* section, const char* entry);
    bool DeleteSection(const char* section);
    // The keys of a section with their stored case (sorted by the store).
    std::vector<CString> GetKeys(const char* section) const;

    // Why the settings file cannot be used at all: something that is no
    // regular file stands under its name (a FIFO, a device, a folder). Empty
    // when it is a file or not there yet. Start-up asks before anything reads
    // the settings.
    CString FileProblem() const;
    // Why the last write failed, as the system says it ("No space left on
    // device"); empty after a write that landed.
    std::string LastWriteError() const;

    // Where problems of the file are told (the shell puts the text in the
    // output): each kind once however many writes in a row meet it — most
    // callers cannot do anything with a failed write, but the user can. A
    // problem found before a reporter is set is told when it is set.
    // A failed write is told with the system's reason; a damaged file is kept
    // beside it (".damaged", then ".damaged.1", ...; a copy of the same bytes
    // there already is the copy, and a failure names it) before it is
    // rewritten, and not rewritten when no copy can be kept; that it was
    // written again is told once it was. A lock name of QSettings'
    // that holds no regular file is told once a run and saved without. A save
    // given up on (another program holds the turn or the lock, a lock left
    // that cannot be removed) is a failed write too. The first write that
    // lands after a failure was told says so ("settings are saved again"),
    // and a failure met after it is told again: failing, landing, failing
    // and landing are four texts. Told once a run are a
    // save that could not keep the file's owner or group, and one whose
    // rename is not known to last on the disk.
    using Reporter = std::function<void(const CString& text)>;
    void SetReporter(Reporter reporter);
    Reporter GetReporter() const;

    // From now on saves run on a thread of the store's own (SaveWorker), one
    // after the other in the order they were asked for. The caller of a
    // write waits for its save at most `holdMs` from when it asked, whatever
    // the save does meanwhile (its turn, QSettings' lock, another program's
    // writing, a look at the processes, the disk's flush): a window's thread
    // must not wait on any of them. A save not landed by then stays in the
    // store (reads see it), the write answers true, and `waiting` hears what
    // the save waits for, and again as that changes; a save that gave up
    // waiting for another program (told as any failure) keeps its changes
    // and is tried again as soon as something it may wait for changed (the
    // kernel tells of the file and its locks), costing nothing meanwhile; a
    // write asked for meanwhile joins it without waiting. Without `holdMs` (a
    // run nobody sees) the caller waits out the save's bound, as without a
    // worker, and `waiting` hears what it waits for once it waited a moment
    // for another program. `waiting` hears an empty text once every change
    // has landed or its failure was told. It and the reporter are called on
    // either thread, never under a lock of the store, and may write settings
    // themselves; they are called up to the store's end (the worker's last
    // try is told), so whatever they reach must outlive the store.
    using Waiting = std::function<void(const CString& text)>;
    void SaveOnAWorker(std::optional<std::uint32_t> holdMs, Waiting waiting);
    // The program's end: one last try of the changes not saved yet, whose
    // waits end after `boundMs`. What did not land is told through the
    // reporter in one text, true for a program that ends: why, and which
    // changes are lost (their sections and keys), never that changes from
    // now on are not kept. True when nothing is left unsaved. Saves are
    // made by the caller from then on, as without a worker. Not from the
    // worker's own thread (a listener it tells).
    bool FinishSaves(std::uint32_t boundMs);
    // Whether changes wait to be saved.
    bool SavesPending() const;
    // How many changes wait to be saved (any thread).
    std::size_t PendingCount() const;
    // The program is ending (a signal asked for it): any thread, never a
    // signal handler. A write that waits for its save returns now, its change
    // kept for the end's last try (FinishSaves), the wait of a save under way
    // is cut short, and no write waits for a save from now on.
    void EndWaits();

private:
    struct Located;
    struct Cache;
    struct GivenUp;
    struct Saver;
    // A change not saved yet, and what became of it.
    struct PendingChange
    {
        std::function<bool(ProfileKeys&)> change;
        // What it changes, for the user ("Settings/MainWindow").
        std::string what;
        std::optional<bool> landed; // set once it landed (true) or its failure was told (false)
        // A save of it gave up on another program and keeps it to try again:
        // its writer need not see the wait itself to know of it.
        bool kept = false;
    };
    using Pending = std::vector<std::shared_ptr<PendingChange>>;
    // The file's keys as read now, with the changes not saved yet made to
    // them (m_mutex held): one try, which keeps the keys read before when a
    // change overlapped it. `current` (given) says whether the read was
    // whole, so that the keys are the file's as it is.
    const ProfileKeys& Read(bool* current = nullptr) const;
    // A cache of `bytes` parsed, with the stamp of no file.
    std::unique_ptr<Cache> Parsed(std::string bytes) const;
    Located Locate(const ProfileKeys& keys, const char* section, const char* entry) const;
    // The value of a key; nothing when the key is missing.
    std::optional<QVariant> Stored(const char* section, const char* entry) const;
    bool Store(const char* section, const char* entry, std::function<void(ProfileKeys&, const QString&)> set);
    // Applies `change` to the keys and saves them when they changed;
    // `change` answers false when it has nothing to do. It is kept until its
    // save landed, and made again to the file as it is then.
    bool Change(std::function<bool(ProfileKeys&)> change, std::string what);
    // What a save of the changes not saved yet came to.
    enum class Saved
    {
        Landed,  // all of them, or there was nothing to save
        Dropped, // failed, and told: they are let go
        Kept,    // gave up waiting for another program (told): they stay to be tried again
    };
    // Saves the changes not saved yet (m_saveMutex held, m_mutex not), its
    // waits together bound by `boundMs` and cut short once `stop` asks;
    // `keep` keeps the changes a save that gave up waiting did not land.
    // What is to be told goes to `tell`, for the caller to tell once it let
    // go of the locks.
    Saved SavePending(std::uint32_t boundMs, std::stop_token stop, bool keep, std::vector<CString>& tell);
    // Told outside the locks: whoever listens may well write a setting.
    void TellAll(const std::vector<CString>& texts);
    bool ChangeFile(const Pending& changes, std::unique_ptr<Cache>& cache, std::uint32_t boundMs,
                    std::stop_token stop, std::vector<CString>& tell);
    // Waits in the save's turn until no program writes the file, then takes
    // QSettings' lock: the file's stamp as it was found free, or nothing when
    // the save ends here (told, or cut short). `waited` is what the save's
    // waits took of its bound so far.
    std::optional<FileStamp> FreeInTurn(ProfileLock& lock, std::uint32_t boundMs, std::stop_token stop,
                                        std::uint32_t& waited, std::vector<CString>& tell);
    // What one round of a save in its turn came to.
    enum class Round
    {
        Landed,
        HeldAlready,      // the file holds the changes already (another copy saved them)
        Failed,           // told
        WrittenMeanwhile, // another program began writing the file: read it again
    };
    // Makes the changes to what was read (`now`) and writes the file.
    Round WriteRound(const Pending& changes, std::unique_ptr<Cache>& cache, SteadyRead now,
                     std::optional<AtomicFile>& file, std::filesystem::path& copy, std::vector<CString>& tell);
    // The save's turn or QSettings' lock was not had (`lock` says why).
    bool LockNotTaken(const ProfileLock& lock, std::uint32_t boundMs, std::vector<CString>& tell);
    // The wait for the programs writing the file in place did not end free.
    bool StillWritten(const WriterWait& wait, std::uint32_t boundMs, std::vector<CString>& tell);
    // This program's own descriptors on the file, told once.
    void TellOwnWriting(const WritersSeen& seen, std::vector<CString>& tell);
    // What a save that landed tells (landing again after failures, an owner
    // not kept, a folder not flushed, a damaged file written again).
    void TellLanded(const AtomicFile* file, const std::filesystem::path& damagedCopy, std::vector<CString>& tell);

    // What the save under way does now, for the text a write tells when it
    // stops waiting for it.
    enum class SaveStep
    {
        Working, // reads, looks at the file's writers, writes
        Turn,    // waits for another copy of the suite that saves the file
        QtLock,  // waits for the holder of QSettings' lock
        Writer,  // waits for a program that writes the file in place
        Quiet,   // waits for the file to rest, as a writer may be unseen
        Disk,    // waits for the disk to take the new file (its flush)
    };
    // The save thread tells where it is (m_mutex not held); `writers` names
    // whoever writes the file, when it waits for them.
    void SaveIs(SaveStep step, const std::vector<pid_t>& writers = {});
    // What a write that stops waiting for the save under way tells (m_mutex held).
    // `kept`: the save gave up and keeps its changes.
    CString WaitingText(bool held, bool kept) const;
    // A window's write waits for its save at most `holdMs` from when its
    // change was asked for; past it the change stays, and the write goes on.
    bool HoldFor(std::unique_lock<std::mutex>& lock, const std::shared_ptr<PendingChange>& pending,
                 std::uint32_t holdMs);
    // A write of a run nobody sees waits its save out (or the end).
    bool WaitItOut(std::unique_lock<std::mutex>& lock, const std::shared_ptr<PendingChange>& pending);
    // One save on the worker: true when it was kept behind another program.
    bool SaveOnTheWorker(std::stop_token stop);
    void TellWaiting(const CString& text);
    // Why a save did not happen. Each kind is told the first time it is met
    // since the start or since a save last landed, so one kind never hides
    // another met later, and saves that keep failing are told once.
    enum class Failure : unsigned
    {
        Refused = 1,     // by the system: a full disk, a folder in its place, ...
        NotWritable = 2, // the file is there, and this user may not write it
        CopyNotKept = 4, // a damaged file whose copy could not be made
        Stalled = 8,     // another program holds the turn or the lock and makes no progress
        LockLeft = 16,   // a program that ended left the lock where this user may not remove it
        Changing = 32,   // another program is writing it in place (or kept changing it while it was read)
        Cut = 64,        // never told: the save's wait was cut short (the program ends)
    };
    // The copy beside the file that holds the damaged `bytes` already (the
    // newest, when several do); empty when none does. `firstFree` (given)
    // receives the first name free for a new copy.
    std::filesystem::path FoundDamagedCopy(const std::string& bytes, std::filesystem::path* firstFree = nullptr);
    // Keeps a copy of the damaged `bytes` beside the file: the one found, or
    // a new one (`copy` names it); false, with the failure told, when no copy
    // could be kept: the file is then not written.
    bool KeepDamagedCopy(const std::string& bytes, std::filesystem::path& copy, std::vector<CString>& tell);
    // What a user can do about a save the system refused.
    static constexpr const char* kMakeRoom = "Make room on its disk or make it writable.";
    // A save did not happen: told with `remedy` the first time its kind is
    // met since a save last landed, naming the copy of the damaged file that
    // is kept (when given).
    bool WriteFailed(Failure kind, const std::string& why, std::vector<CString>& tell,
                     const char* remedy = kMakeRoom,
                     const std::filesystem::path& copy = {});
    void Tell(const CString& text);

    std::filesystem::path m_file;
    std::uint32_t m_stalledMs;
    // Who writes the file, as saves last looked (m_saveMutex).
    std::unique_ptr<WriterLooks> m_writerLooks;
    // Keeps a look-up and its change together; never held across a wait.
    mutable std::mutex m_mutex;
    // One save at a time; held across its waits. What a save alone reads
    // and writes (m_givenUp, what was told, the damaged copy) is under it.
    std::mutex m_saveMutex;
    Pending m_pending;               // in the order asked for (m_mutex held)
    std::condition_variable m_saved; // a pending change landed or was let go (m_mutex)
    std::unique_ptr<Saver> m_saver;  // while saves run on a worker
    // Set by EndWaits: cuts the waits of saves short until the end's last try.
    std::stop_source m_ending;
    mutable std::mutex m_reportMutex;
    Reporter m_reporter;
    std::vector<CString> m_untold;
    unsigned m_toldFailures = 0; // the kinds of Failure told since a save last landed
    // The end's last try runs (m_saveMutex held): its failure is told by
    // FinishSaves alone, as what the end lost.
    bool m_lastTry = false;
    // The damaged bytes a copy was found or kept of this run, and where:
    // while the file holds them, a save that fails leaves it the only one.
    std::string m_damagedBytes;
    std::filesystem::path m_damagedCopy;
    bool m_toldLockProblem = false;
    bool m_toldUnflushed = false; // a save that landed but is not known to last on the disk
    bool m_toldOwner = false;     // a save that could not keep the file's owner or group
    bool m_toldOwnWriting = false; // this program's own descriptor open for writing on the file
    std::unique_ptr<GivenUp> m_givenUp; // where a save gave up waiting (ProfileLock)
    Failure m_lastFailure = Failure::Refused;
    std::string m_lastWriteError; // m_mutex held
    // The file as last read or written, with the changes not saved yet
    // made to its keys (m_mutex held).
    mutable std::unique_ptr<Cache> m_cache;
    // How often the file was read and parsed (ProfileCounts.h).
    mutable std::atomic<std::uint64_t> m_reads = 0;
    mutable std::atomic<std::uint64_t> m_parses = 0;
    std::atomic<std::uint64_t> m_saves = 0; // saves begun
    friend ProfileReadCounts ReadCountsOf(const Profile& profile);
};

// True when the text of a settings file was damaged, so its next write keeps
// a copy of it first: it holds zero bytes (a file cut short by a crash is
// often filled with them), bytes that are no UTF-8 (QSettings and this store
// read each as U+FFFD, so a rewrite would lose them: a file in Latin-1 from an
// older tool), or a line QSettings' reader finds malformed (a file cut short
// or overwritten with something else; see IniText::HasMalformedLine). What
// QSettings reads whole is not damaged: a byte-order mark, a value continued
// after a backslash or in quotes over several lines, a comment after a
// section. The store reads what it can of a damaged file.
bool LooksDamaged(std::string_view iniText);

// The organisation and application names the registry root was made of.
inline constexpr const char* kProfileOrganisation = "Corvant";
inline constexpr const char* kProfileApplication = "ZYN Quillane";

// The process-wide settings. When nothing was opened yet, the per-user file of
// kProfileOrganisation / kProfileApplication is opened on first use.
Profile& GetProfile();

// The program is ending (a signal asked for it): EndWaits on the
// process-wide settings, and on any put in their place from now on (a signal
// may come before start-up has opened them). Any thread, never a signal
// handler.
void EndSettingsWaits();

// Start-up: opens the process-wide settings under the given names.
void OpenProfile(const CString& organisation, const CString& application);

// Puts `profile` in place of the process-wide settings and returns the one it
// replaces (null when none was open). Passing null makes the next GetProfile
// open the default file again. Tests use this through their temporary profile.
std::unique_ptr<Profile> ReplaceProfile(std::unique_ptr<Profile> profile);
} // namespace zyn
