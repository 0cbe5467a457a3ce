// Saves of one settings file by several programs at once, while they are
// stopped and continued, killed, the file is edited by others in place and
// by rename, and locks of programs that ended are left behind; as root, the
// writers are another user, who cannot see root copy a backup over the file
// in place. Each writer looks after each of its saves that its keys hold its
// last saves told done; afterwards every save that was told done must be in
// the file unless a copy may have put it back, every outside edit and every
// copy whole; no save may have waited past the bound behind a stopped
// holder, nor given up before its stall time but behind a give-up on the
// same standstill; no failure may have come without a holder stopped for
// longer than a save waits, a copy going on, or a holder of the turn caught
// in flushes the machine held up (a small share of the saves at most); and
// each text told must name such a failure of its kind, or the landing after
// it.
//
// A few seconds in ./test, from a fixed seed; longer by hand, and from
// another seed, which it prints:
//   ZYN_PROFILE_TORTURE_SECONDS=600 ZYN_PROFILE_TORTURE_SEED=12345
//     build/dev/zyn_platform_tests --gtest_filter='ProfileTorture.*'
#include "SettingsHolders.h"
#include "platform/settings/ProcOpenFiles.h"
#include "platform/settings/Profile.h"
#include "support/AsAnotherUser.h"
#include "support/EventWait.h"
#include "support/FreshProcess.h"
#include "support/Preloaded.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QLockFile>
#include <QSettings>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// Named, so that a unity batch with the other tests of the store keeps
// their helpers apart.
namespace profile_torture_test
{
namespace
{
using zyn::Profile;

// A save gives up on a holder that shows no progress for this long.
constexpr std::uint32_t kStalledMs = 2000;
// A save that waits behind a stopped holder ends within this much more than
// that (a loaded machine may be slow to run the waiting save again).
constexpr double kSlackMs = 3000;
constexpr double kBoundMs = kStalledMs + kSlackMs;
// Short stops end before a save gives up; long ones after the bound.
constexpr int kShortStopMs = 400;
constexpr int kLongStopMs = static_cast<int>(kBoundMs) + 600;

constexpr int kStoreWriters = 3;
constexpr int kQtWriters = 2;
constexpr int kWriters = kStoreWriters + kQtWriters;
constexpr int kKeys = 12;
constexpr int kOutsideKeys = 4;
constexpr int kSerialsPerIncarnation = 1'000'000;
// Edits of the file by others: in place, written again whole, renamed over it.
constexpr int kEditKinds = 3;
// A run is long enough for a long stop that begins once saves are under way.
constexpr double kFirstLongStopAfterMs = 1500;
constexpr int kShortestRunSeconds = 9;
// A copy of a backup over the file in place comes in this many pieces, each
// ending a line, with rests between them far shorter than a save's stall
// time: a save waits it out.
constexpr std::size_t kCopyPieces = 4;
constexpr int kCopyRestMs = 150;
// The draws of the torture's loop that make a copy: three in a hundred.
constexpr int kCopyAction = 97;
// While the machine holds flushes up, every save flushing on its file
// system stands still: a holder of the turn caught in them this long, with
// what else it does in its turn on a loaded machine, may outlast the stall
// time without being stopped. The flush watch's own flushes come one after
// another behind a flush held up that long, so their times are added.
constexpr double kLongFlushMs = kStalledMs / 2.0;
// What a failed save of the store gave up on, as its reason says: 'T' the
// holder of its turn (another copy), 'L' QSettings' lock, 'W' a program
// writing the file, 'O' anything else.
char FailureKind(const std::string& why)
{
    if (why.find("being written by another program") != std::string::npos)
        return 'W';
    if (why.find("has not let go of it") != std::string::npos)
        return 'L';
    if (why.find("has not finished a save") != std::string::npos)
        return 'T';
    return 'O';
}
// A save that gave up after this share of its stall time waited it out (its
// waits are counted on the store's clock, from its first look at a holder).
constexpr double kFullWaitShare = 0.9;
// Of the store's saves, the share that may fail behind flushes the machine
// holds up (a disk under a heavy writer): more is a store that gives up
// too early, however busy the disk.
constexpr double kMostFailedBehindFlushes = 0.1;
// How often the flush watch flushes, and the flushes it writes down.
constexpr int kFlushWatchPauseUs = 20000;
constexpr double kFlushNoticedMs = 100;
// How much longer than its seconds a run goes on while what it stands for
// (a long stop of a holder, a kill, each kind of edit, a copy) is still
// owed, and the room it leaves its writers for the next of them: a step of
// the test's may wait as long as a save does for a writer the machine holds
// in the kernel (a stop takes hold only once the writer leaves it), and
// writers that ended meanwhile would leave the rest of the run to nobody.
constexpr int kMostExtraSeconds = 30;
constexpr double kPlanRoomMs = kBoundMs;

double NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// When the run ends, shared with the writers it starts, so that it can go
// on while what it stands for is still owed.
class SharedDeadline
{
public:
    explicit SharedDeadline(double at)
        : m_memory(::mmap(nullptr, sizeof(std::atomic<double>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0))
    {
        if (m_memory == MAP_FAILED)
            throw std::system_error(errno, std::generic_category(), "cannot share the run's end");
        m_at = std::construct_at(static_cast<std::atomic<double>*>(m_memory), at);
    }
    ~SharedDeadline()
    {
        std::destroy_at(m_at);
        ::munmap(m_memory, sizeof(std::atomic<double>));
    }
    SharedDeadline(const SharedDeadline&) = delete;
    SharedDeadline& operator=(const SharedDeadline&) = delete;

    double At() const { return m_at->load(); }
    // Only the test's own process puts it off.
    void PutOffTo(double at)
    {
        if (at > m_at->load())
            m_at->store(at);
    }

private:
    static_assert(std::atomic<double>::is_always_lock_free);
    void* m_memory;
    std::atomic<double>* m_at = nullptr;
};

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Values shaped as the suite and QSettings write them; each names the save
// that wrote it ("s<serial>"), so the file tells which save it holds.
enum class Shape
{
    Quoted, // a text with commas, quotes and letters beyond ASCII
    Path,   // a path with spaces
    Number,
    Bytes, // binary, with bytes QSettings writes as \x escapes
};

Shape ShapeOf(int key)
{
    return static_cast<Shape>(key % 4);
}

std::string TextOf(Shape shape, long serial)
{
    const std::string s = "s" + std::to_string(serial);
    switch (shape)
    {
    case Shape::Quoted:
        return "Größe, \"Zoom\" = " + s + ", Ünterschied; 10%";
    case Shape::Path:
        return "/home/user/My Projects/Lamp " + s + "/first light.projector";
    case Shape::Number:
        return std::to_string(serial);
    case Shape::Bytes:
        return s + std::string("\0\x01\x7f\x80\xff\",=\\", 10);
    }
    return {};
}

std::string Section(int writer)
{
    return "W" + std::to_string(writer);
}

std::string Key(int key)
{
    return "K" + std::to_string(key);
}

std::string OutsideValue(long serial)
{
    char text[16];
    std::snprintf(text, sizeof text, "e%06ld", serial % 1'000'000);
    return text;
}

// What the file holds for `key` of `writer`, as the store reads it; nothing
// where the key is not there.
std::optional<std::string> HeldValue(const Profile& profile, int writer, int key)
{
    const std::string section = Section(writer);
    if (ShapeOf(key) == Shape::Bytes)
    {
        std::vector<std::uint8_t> bytes;
        if (!profile.GetProfileBinary(section.c_str(), Key(key).c_str(), bytes))
            return std::nullopt;
        return std::string(bytes.begin(), bytes.end());
    }
    if (!profile.HasKey(section.c_str(), Key(key).c_str()))
        return std::nullopt;
    return profile.GetProfileString(section.c_str(), Key(key).c_str()).str();
}

// A value as one line of a journal or a message can show it.
std::string Printable(const std::string& value)
{
    std::string shown;
    for (const char c : value)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
        else
            shown += c;
    }
    return shown;
}

// The keys of `writer` that do not hold its last saves told done (by
// serial), each with what it holds instead. Nobody else saves these keys and
// the writer saves none while it looks, so a save lost stays lost; a read
// made while the test edits or copies the file in place may see it cut
// short, so a key that seems lost is looked at again for a while before it
// counts. `lookBegan` and `lookEnded` tell when the last look read the file.
std::vector<std::pair<int, std::string>> NotHoldingLastSaves(const std::filesystem::path& file, int writer,
                                                             const std::map<int, long>& lastDone,
                                                             double& lookBegan, double& lookEnded)
{
    std::vector<std::pair<int, std::string>> wrong;
    for (int look = 0; look < 10; ++look)
    {
        if (look > 0)
            ::usleep(100'000);
        wrong.clear();
        // The store reads the file when a value is first asked for, and
        // again for a later one where it changed meanwhile.
        lookBegan = NowMs();
        const Profile now(file);
        for (const auto& [key, serial] : lastDone)
        {
            const std::optional<std::string> held = HeldValue(now, writer, key);
            if (held != TextOf(ShapeOf(key), serial))
                wrong.emplace_back(key, held ? Printable(*held) : std::string("(no such key)"));
        }
        lookEnded = NowMs();
        if (wrong.empty())
            break;
    }
    return wrong;
}

// One program saving random keys of its own section until `deadline`, and
// writing what it does to its journal: "T key serial" before a save, "D key
// serial began ended" or "F key serial began ended" after it, "R text" for
// each text the store told, and after each save "L key serial began ended
// held" for each of its keys that does not hold its last save told done (by
// this program: a copy killed before may have lost its last save in the
// kill), with when its last look read the file. With `asNobody` it saves as
// that user, who owns the file.
[[noreturn]] void RunWriter(const std::filesystem::path& file, const std::filesystem::path& journal,
                            int writer, int incarnation, std::uint64_t seed, const SharedDeadline& deadline,
                            bool asNobody)
{
    if (asNobody && !zyn::test::BecomeUser(zyn::test::kNobody))
        std::_Exit(4);
    const int out = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const auto line = [out](const std::string& text)
    {
        const std::string whole = text + "\n";
        if (::write(out, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size()))
            std::_Exit(3);
    };
    std::mt19937_64 random(seed);
    const bool qt = writer >= kStoreWriters;
    std::optional<Profile> store;
    if (!qt)
    {
        store.emplace(file, kStalledMs);
        store->SetReporter(
            [&line](const CString& text)
            {
                std::string flat = text.str();
                std::replace(flat.begin(), flat.end(), '\n', ' ');
                line("R " + flat);
            });
    }
    const std::string section = Section(writer);
    std::map<int, long> lastDone; // each key's last save told done
    for (long n = 0; NowMs() < deadline.At(); ++n)
    {
        const int key = static_cast<int>(random() % kKeys);
        const long serial = static_cast<long>(incarnation) * kSerialsPerIncarnation + n;
        const Shape shape = ShapeOf(key);
        const std::string value = TextOf(shape, serial);
        line("T " + std::to_string(key) + " " + std::to_string(serial));
        const double began = NowMs();
        bool saved = false;
        if (qt)
        {
            // Each QSettings save is a program of its own, which reads the
            // file afresh under QSettings' lock. QSettings reads the file
            // when it is made, without its lock, and under the lock of its
            // save reads it again only when its size or modification time
            // changed: on a file system of whole seconds it writes back what
            // it read over any save of the same size made in that second,
            // and two QSettings programs alone lose each other's saves so.
            // No program can keep that from happening to a QSettings writer,
            // so it is no fault of the store: this one is made on a name of
            // the file that is not there yet (its folder reached through a
            // link made only after), so that it reads nothing then and
            // reads the file whole under the lock. The link leads to the
            // folder itself: its lock and its saves are those of the file.
            const pid_t save = ::fork();
            if (save == 0)
            {
                const std::filesystem::path alias =
                    file.parent_path() / (".qsettings-" + std::to_string(::getpid()));
                QSettings settings(QString::fromStdString((alias / file.filename()).string()),
                                   QSettings::IniFormat);
                if (::symlink(".", alias.c_str()) != 0)
                    std::_Exit(2);
                const QString name = QString::fromStdString(section + "/" + Key(key));
                if (shape == Shape::Bytes)
                    settings.setValue(name, QByteArray(value.data(), static_cast<qsizetype>(value.size())));
                else if (shape == Shape::Number)
                    settings.setValue(name, static_cast<int>(serial));
                else
                    settings.setValue(name, QString::fromStdString(value));
                settings.sync();
                const bool synced = settings.status() == QSettings::NoError;
                std::_Exit(::unlink(alias.c_str()) == 0 && synced ? 0 : 1);
            }
            int status = 0;
            saved = save > 0 && ::waitpid(save, &status, 0) == save && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
        }
        else if (shape == Shape::Bytes)
            saved = store->WriteProfileBinary(section.c_str(), Key(key).c_str(), value.data(), value.size());
        else if (shape == Shape::Number)
            saved = store->WriteProfileInt(section.c_str(), Key(key).c_str(), static_cast<int>(serial));
        else
            saved = store->WriteProfileString(section.c_str(), Key(key).c_str(), value.c_str());
        char result[96];
        std::snprintf(result, sizeof result, "%c %d %ld %.1f %.1f %c", saved ? 'D' : 'F', key, serial, began,
                      NowMs(), saved || !store ? '-' : FailureKind(store->LastWriteError()));
        line(result);
        if (saved)
            lastDone[key] = serial;
        double lookBegan = 0;
        double lookEnded = 0;
        for (const auto& [lost, held] : NotHoldingLastSaves(file, writer, lastDone, lookBegan, lookEnded))
        {
            char look[64];
            std::snprintf(look, sizeof look, " %.1f %.1f ", lookBegan, lookEnded);
            line("L " + std::to_string(lost) + " " + std::to_string(lastDone[lost]) + look + held);
        }
        ::usleep(static_cast<useconds_t>(random() % 20000));
    }
    std::_Exit(0);
}

// What one writer's journal says.
struct Save
{
    int writer = 0;
    int key = 0;
    long serial = 0;
    char result = 0; // 'D', 'F', or 0 when the program was killed during it
    double began = 0;
    double ended = 0;
    char failure = '-'; // a failed save of the store: FailureKind()
};

// A text the store told, during which of the writer's saves.
struct Told
{
    std::size_t save = 0; // index in Journal::saves
    std::string text;
};

// A key found not holding a save told done, as the writer saw it.
struct Loss
{
    long after = 0; // the serial of the save after which it looked
    int key = 0;
    long serial = 0;      // the save it should have held
    double lookBegan = 0; // when the last look read the file
    double lookEnded = 0;
    std::string held; // what it held instead, as Printable() shows it
};

struct Journal
{
    std::vector<Save> saves; // in the order they were made
    std::vector<Told> told;
    std::vector<Loss> lost;
};

Journal ReadJournal(const std::filesystem::path& path, int writer)
{
    Journal journal;
    std::istringstream in(FileBytes(path));
    for (std::string line; std::getline(in, line);)
    {
        if (line.starts_with("R ") && !journal.saves.empty())
        {
            journal.told.push_back({journal.saves.size() - 1, line.substr(2)});
            continue;
        }
        if (line.starts_with("L ") && !journal.saves.empty())
        {
            std::istringstream fields(line.substr(2));
            Loss loss;
            loss.after = journal.saves.back().serial;
            fields >> loss.key >> loss.serial >> loss.lookBegan >> loss.lookEnded;
            // One blank parts the fields from what was held, which may
            // begin with one.
            fields.get();
            std::getline(fields, loss.held);
            journal.lost.push_back(loss);
            continue;
        }
        std::istringstream fields(line);
        char kind = 0;
        Save save;
        save.writer = writer;
        fields >> kind >> save.key >> save.serial;
        if (kind == 'T')
            journal.saves.push_back(save);
        else if (!journal.saves.empty() && journal.saves.back().serial == save.serial)
        {
            journal.saves.back().result = kind;
            fields >> journal.saves.back().began >> journal.saves.back().ended >> journal.saves.back().failure;
        }
    }
    return journal;
}

// A flush of the watch's that took kFlushNoticedMs or longer.
struct FlushStall
{
    double from = 0;
    double to = 0;
    double Length() const { return to - from; }
};

// How long the flush watch's flushes were held up between `from` and `to`
// (they never overlap: the watch makes one at a time).
double FlushesHeldUp(const std::vector<FlushStall>& stalls, double from, double to)
{
    double held = 0;
    for (const FlushStall& stall : stalls)
        held += std::max(0.0, std::min(stall.to, to) - std::max(stall.from, from));
    return held;
}

// Flushes a small file in `folder` again and again, as a save flushes the
// settings file there, and writes each flush that took kFlushNoticedMs or
// longer to `journal` as "from to": when the machine held its disk up, not
// a writer. Ends when the test does, or at `until`.
[[noreturn]] void WatchFlushes(const std::filesystem::path& folder, const std::filesystem::path& journal,
                               double until)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const std::filesystem::path probe = folder / "flush-watch";
    const std::string block(4096, 'f');
    while (out >= 0 && NowMs() < until)
    {
        const double from = NowMs();
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            std::_Exit(1);
        const bool flushed =
            ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!flushed)
            std::_Exit(1);
        const double to = NowMs();
        if (to - from >= kFlushNoticedMs)
        {
            char line[64];
            const int length = std::snprintf(line, sizeof line, "%.3f %.3f\n", from, to);
            if (length > 0 && ::write(out, line, static_cast<std::size_t>(length)) != length)
                std::_Exit(1);
        }
        ::usleep(kFlushWatchPauseUs);
    }
    std::_Exit(0);
}

std::vector<FlushStall> ReadFlushStalls(const std::filesystem::path& journal)
{
    std::vector<FlushStall> stalls;
    std::istringstream lines(FileBytes(journal));
    FlushStall stall;
    while (lines >> stall.from >> stall.to)
        stalls.push_back(stall);
    return stalls;
}

// A stop of a writer, and whether it held the turn or QSettings' lock then.
struct Stop
{
    pid_t pid = 0;
    int writer = -1; // and its incarnation: whose own saves the stop held up
    int incarnation = 0;
    double stopped = 0;
    double continued = 0;
    bool heldTurn = false; // the suite's turn to save
    bool heldLock = false; // QSettings' lock
    bool held() const { return heldTurn || heldLock; }
    bool longHeld() const { return held() && continued - stopped >= kStalledMs; }
};

// The process that holds the suite's turn in `folder` (its kernel lock, as
// /proc/locks names it), or 0.
pid_t TurnHolder(const std::filesystem::path& folder)
{
    struct stat st
    {
    };
    if (::stat(folder.c_str(), &st) != 0)
        return 0;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::istringstream locks(FileBytes("/proc/locks"));
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
        {
            std::istringstream fields(line);
            std::string skip;
            pid_t pid = 0;
            fields >> skip >> skip >> skip >> skip >> pid;
            if (line.find("->") == std::string::npos) // a holder, not a waiter
                return pid;
        }
    return 0;
}

// The process QSettings' lock names, or 0.
pid_t QtLockHolder(const std::filesystem::path& lock)
{
    std::istringstream in(FileBytes(lock));
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Whether a process of the group `group` (a writer and the saves it
// started) has QSettings' lock `lock` open. QLockFile makes its lock and
// keeps it open before it writes its holder's number there: a writer
// stopped in between holds the lock, though the lock names no one yet.
bool GroupHasOpen(pid_t group, const std::filesystem::path& lock)
{
    const std::optional<zyn::FileOpeners> openers = zyn::OpenersOf(lock);
    if (!openers)
        return false;
    const auto inGroup = [group](pid_t pid) { return ::getpgid(pid) == group; };
    return std::ranges::any_of(openers->readers, inGroup) || std::ranges::any_of(openers->writers, inGroup);
}

// Leaves QSettings' lock as a program that ended leaves it, where nobody
// holds it now: with `otherOwner`, the user nobody's (for writers that are
// root).
bool LeaveDeadLock(const std::filesystem::path& lock, bool otherOwner)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        QLockFile taken(QString::fromStdString(lock.string()));
        if (!taken.tryLock(0))
            std::_Exit(1);
        if (otherOwner && ::chown(lock.c_str(), zyn::test::kNobody, zyn::test::kNobody) != 0)
            std::_Exit(2);
        std::_Exit(0); // without letting go
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The edit of EditOutside() below, with QSettings' lock taken.
bool EditUnderTheLock(const std::filesystem::path& file, int key, const std::string& value, int how)
{
    std::string text = FileBytes(file);
    // QSettings writes the sections sorted: this one may come first.
    const std::string section = "[Outside]\n";
    const std::size_t start = text.starts_with(section) ? 0 : text.find("\n" + section);
    if (start == std::string::npos)
        return false;
    const std::string name = "\nE" + std::to_string(key) + "=";
    const std::size_t at = text.find(name, text.find(section, start) + section.size() - 1);
    if (at == std::string::npos)
        return false;
    const std::size_t offset = at + name.size();
    if (text.compare(offset, 1, "e") != 0 || text.size() < offset + value.size())
        return false;
    text.replace(offset, value.size(), value);
    if (how == 0)
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        const bool written =
            fd >= 0 && ::pwrite(fd, value.data(), value.size(), static_cast<off_t>(offset)) ==
                           static_cast<ssize_t>(value.size());
        return fd >= 0 && ::close(fd) == 0 && written;
    }
    if (how == 1)
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return true;
    }
    const std::filesystem::path fresh = file.string() + ".edited";
    std::ofstream(fresh, std::ios::binary | std::ios::trunc) << text;
    // The file stays its user's, as when that user's own editor renames it.
    struct stat old
    {
    };
    if (::stat(file.c_str(), &old) != 0 ||
        (old.st_uid != ::geteuid() && ::chown(fresh.c_str(), old.st_uid, old.st_gid) != 0))
        return false;
    return ::rename(fresh.c_str(), file.c_str()) == 0;
}

// Changes the outside key `key` to `value` under QSettings' lock, as a
// program that edits the file itself: in place (same size, written over the
// old value or the whole file written again as cp does) or by renaming a new
// file over it. False when the lock was taken or the key not found.
//
// The copies of the store save one straight after another, each taking
// QSettings' lock just after the turn it waited for: a lock taken between
// two of them is a matter of speed. With `queued` (no writer stopped, so the
// turn comes free), the edit first waits for the turn as a copy of the store
// does, and then meets at QSettings' lock only QSettings' writers, whose
// waits back off; it holds the turn far shorter than the copies waiting
// behind it take to give up. Otherwise (a writer stopped, maybe in its
// turn) it tries the lock alone for a while.
bool EditOutside(const std::filesystem::path& file, int key, const std::string& value, int how, bool queued)
{
    // Bounds only keep a broken run from hanging: the turn comes free while
    // no writer is stopped.
    int turn = -1;
    if (queued)
    {
        turn = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool inTurn = turn >= 0 && ::flock(turn, LOCK_EX | LOCK_NB) == 0;
        for (const double until = NowMs() + zyn::test::kEventWaitMs; turn >= 0 && !inTurn && NowMs() < until;
             inTurn = ::flock(turn, LOCK_EX | LOCK_NB) == 0)
            ::usleep(1000);
        if (!inTurn)
        {
            if (turn >= 0)
                ::close(turn);
            return false;
        }
    }
    // Looked at often: QLockFile's own wait looks again only after pauses
    // that grow.
    QLockFile lock(QString::fromStdString(file.string() + ".lock"));
    bool taken = lock.tryLock(0);
    for (const double until = NowMs() + (queued ? 500 : 1000); !taken && NowMs() < until;
         taken = lock.tryLock(0))
        ::usleep(5000);
    const bool edited = taken && EditUnderTheLock(file, key, value, how);
    if (taken)
        lock.unlock();
    if (turn >= 0)
        ::close(turn);
    return edited;
}

// The marker key the copies write, and what it holds in `text`: the
// number of the copy that wrote it ("c0" before any), nothing where the
// text lacks it.
constexpr const char* kCopierSection = "[Copier]\n";

std::size_t CopierSectionAt(const std::string& text)
{
    if (text.starts_with(kCopierSection))
        return 0;
    const std::size_t at = text.find(std::string("\n") + kCopierSection);
    return at == std::string::npos ? at : at + 1;
}

std::optional<std::string> MarkerIn(const std::string& text)
{
    const std::size_t section = CopierSectionAt(text);
    const std::string key = std::string(kCopierSection) + "Copy=";
    if (section == std::string::npos || text.compare(section, key.size(), key) != 0)
        return std::nullopt;
    const std::size_t value = section + key.size();
    const std::size_t end = text.find('\n', value);
    return end == std::string::npos ? std::nullopt : std::optional(text.substr(value, end - value));
}

std::string Marker(int copy)
{
    return "c" + std::to_string(copy);
}

// One copy of a backup over the file.
struct Copy
{
    int number = 0;
    double snapshot = 0;                     // when the backup was read
    double opening = 0;                      // just before the open that cut the file
    double opened = 0;                       // once that open returned
    double ended = 0;                        // when its last piece was written and it was closed
    std::filesystem::path backup;            // what it wrote
    std::optional<std::string> markerBefore; // the marker the file held just before
};

// Copies a backup of `file` over it in place, as root's `sudo cp` of a
// backup from a slow source does: no lock of any kind, the file opened with
// O_TRUNC and written in pieces ending at line ends, with rests between
// them. The backup is the file as it was a moment before, its marker moved
// to its end and set to this copy's number: a copy cut short lacks it, and a
// copy put aside whole leaves the one before.
bool CopyInPlace(const std::filesystem::path& file, std::mt19937_64& random, Copy& copy)
{
    copy.snapshot = NowMs();
    std::string text = FileBytes(file);
    copy.markerBefore = MarkerIn(text);
    if (const std::size_t section = CopierSectionAt(text); section != std::string::npos)
    {
        const std::size_t next = text.find("\n[", section);
        text.erase(section, next == std::string::npos ? std::string::npos : next + 1 - section);
    }
    if (!text.empty() && !text.ends_with('\n'))
        text += '\n';
    text += std::string(text.ends_with("\n\n") || text.empty() ? "" : "\n") + kCopierSection +
            "Copy=" + Marker(copy.number) + "\n";
    std::ofstream(copy.backup, std::ios::binary | std::ios::trunc) << text;
    // A moment later, as a backup is older than its copy.
    ::usleep(static_cast<useconds_t>(random() % 50'000));
    // The cut lies between these two: a loaded machine may run a look of a
    // writer's in between, which must count as during the copy.
    copy.opening = NowMs();
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    copy.opened = NowMs();
    bool copied = fd >= 0;
    for (std::size_t at = 0, piece = 0; copied && at < text.size(); ++piece)
    {
        if (piece > 0)
            ::usleep(static_cast<useconds_t>(kCopyRestMs + random() % 100) * 1000);
        const std::size_t lineEnd =
            piece + 1 == kCopyPieces
                ? std::string::npos
                : text.find('\n', std::min(at + text.size() / kCopyPieces, text.size() - 1));
        const std::size_t size = lineEnd == std::string::npos ? text.size() - at : lineEnd + 1 - at;
        copied = ::write(fd, text.data() + at, size) == static_cast<ssize_t>(size);
        at += size;
    }
    if (fd >= 0)
        ::close(fd);
    copy.ended = NowMs();
    return copied;
}

// Whether every process of the process group `group` is stopped (or ended),
// as /proc tells.
bool GroupStopped(pid_t group)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::ranges::all_of(pid, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Read by hand: a process that ended since it was listed fails the
        // read (ESRCH), which a stream would throw.
        char bytes[1024];
        const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd >= 0 ? ::read(fd, bytes, sizeof bytes) : -1;
        if (fd >= 0)
            ::close(fd);
        const std::string stat(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
        const std::size_t name = stat.rfind(')');
        if (name == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(name + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t itsGroup = 0;
        fields >> state >> parent >> itsGroup;
        if (itsGroup == group && state != 'T' && state != 't' && state != 'Z' && state != 'X')
            return false;
    }
    return true;
}

int EnvNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

void Torture(int seconds, std::uint64_t seed)
{
    std::printf("ZYN_PROFILE_TORTURE_SEED=%llu ZYN_PROFILE_TORTURE_SECONDS=%d\n",
                static_cast<unsigned long long>(seed), seconds);
    const bool root = ::geteuid() == 0;
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::filesystem::path lockName = file.string() + ".lock";
    // As root, the writers are the user nobody, who owns the file and cannot
    // see what root's processes have open, and root copies a backup over
    // the file now and then: only the kernel can tell them of it, by a lease
    // on their own file. Where it will not (leases switched off, a folder
    // nobody cannot reach), the writers stay root, and see every copy.
    // The temporary folder of a process started again is its starter's, and
    // no other user's to pass through: nobody is let pass, not look in.
    std::error_code passable;
    if (root)
        std::filesystem::permissions(dir.path().parent_path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add, passable);
    const bool copier = root && !passable &&
                        ::chown(dir.path().c_str(), zyn::test::kNobody, zyn::test::kNobody) == 0 &&
                        zyn::test::LeasesAnswerFor(zyn::test::kNobody, dir.path());
    if (!root)
        std::printf(
            "locks of other users and copies by a user the writers cannot see left out: only root can "
            "make them\n");
    else if (!copier)
        std::printf(
            "copies by a user the writers cannot see left out: the kernel tells the user nobody nothing "
            "of its files' opens here\n");
    std::fflush(stdout);
    {
        std::string text = std::string(copier ? "[Copier]\nCopy=" + Marker(0) + "\n\n" : "") +
                           "[Start]\nBefore=kept\n\n[Outside]\n";
        for (int k = 0; k < kOutsideKeys; ++k)
            text += "E" + std::to_string(k) + "=" + OutsideValue(0) + "\n";
        std::ofstream(file, std::ios::binary) << text;
    }
    if (copier && ::chown(file.c_str(), zyn::test::kNobody, zyn::test::kNobody) != 0)
    {
        ADD_FAILURE() << "cannot give the settings file to nobody";
        return;
    }
    std::mt19937_64 random(seed);
    const double began = NowMs();
    SharedDeadline deadline(began + seconds * 1000.0);
    const double latestDeadline = began + (seconds + kMostExtraSeconds) * 1000.0;

    struct Writer
    {
        pid_t pid = -1;
        int incarnation = 0;
    };
    std::vector<Writer> writers(kWriters);
    const auto journalOf = [&dir](int w) { return dir / ("journal-" + std::to_string(w)); };
    const auto start = [&](int w)
    {
        Writer& writer = writers[static_cast<std::size_t>(w)];
        const std::uint64_t writerSeed =
            seed * 1000003u + static_cast<std::uint64_t>(w * 1000 + writer.incarnation);
        writer.pid = ::fork();
        if (writer.pid == 0)
        {
            // Stopped and killed with the saves it starts.
            ::setpgid(0, 0);
            RunWriter(file, journalOf(w), w, writer.incarnation, writerSeed, deadline, copier);
        }
        ::setpgid(writer.pid, writer.pid);
    };
    // The machine's own stalls of the disk, watched from the start: a
    // save that fails behind one failed for the machine, not a writer.
    const std::filesystem::path flushJournal = dir / "journal-flushes";
    const pid_t flushWatch = ::fork();
    if (flushWatch == 0)
        WatchFlushes(dir.path(), flushJournal, latestDeadline + 60'000);
    for (int w = 0; w < kWriters; ++w)
        start(w);

    std::vector<Stop> stops;
    constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
    std::size_t stopped = kNoStop; // the stop going on
    bool stoppedLong = false;      // and whether it is a long one
    // When a writer was continued last: for a moment no writer is stopped,
    // as a stop that follows at once is one stop to those waiting, though
    // two to the accounting below. That holds for another writer too: the
    // holder of the turn may have waited for QSettings' lock behind the one
    // continued, and is stopped again before it ran at all.
    double continuedAt = 0;
    double continueAt = 0;
    bool longStopMade = false;
    std::map<int, long> edits; // the outside keys' last values
    int kills = 0;
    int emptyLocks = 0;
    int deadLocks = 0;
    long editSerial = 0;
    int editsTried = 0;
    int editsMade = 0;
    std::array<int, kEditKinds> editsMadeOfKind{};
    std::vector<Copy> copies;
    double longestStilling = 0; // holding the QSettings writers still for a copy
    // Each time the QSettings writers were held still for a copy, made or
    // not, until they were continued.
    struct Pause
    {
        double from = 0;
        double to = 0;
    };
    std::vector<Pause> pauses;
    // Each edit in place (over the old value, or the file written again),
    // from its call to its end: a look meanwhile may read the file cut
    // short, and on a machine as loaded as the one the torture is made
    // for, the test may be kept from running for longer than a writer
    // looks again.
    std::vector<Pause> inPlaceEdits;
    // The writer a process is or was started by.
    const auto writerOf = [&](pid_t pid) -> int
    {
        const pid_t group = pid > 0 ? ::getpgid(pid) : -1;
        for (int w = 0; w < kWriters; ++w)
            if (writers[static_cast<std::size_t>(w)].pid == pid ||
                writers[static_cast<std::size_t>(w)].pid == group)
                return w;
        return -1;
    };
    // When the test's first step came: the run's plan (edits, then the
    // first long stop, which must end before the run does) counts from the
    // writers' start, and a machine too loaded to run the test by then
    // leaves it nothing to show.
    double firstStep = -1;
    while (NowMs() < deadline.At())
    {
        ::usleep(static_cast<useconds_t>(10000 + random() % 40000));
        if (firstStep < 0)
            firstStep = NowMs() - began;
        // A machine that holds the test up (a disk that holds flushes up
        // for seconds, so that a stop waits for its writer to leave the
        // kernel) must not leave the run nothing to show: while anything it
        // stands for is owed, the run goes on, up to its latest end, with
        // room ahead for a long stop's whole length.
        const bool planOwed = !longStopMade || kills == 0 || std::ranges::count(editsMadeOfKind, 0) != 0 ||
                              (copier && copies.empty());
        if (planOwed)
        {
            const double after = !longStopMade                       ? NowMs() + kLongStopMs
                                 : stopped != kNoStop && stoppedLong ? continueAt
                                                                     : NowMs();
            deadline.PutOffTo(std::min(after + kPlanRoomMs, latestDeadline));
        }
        if (stopped != kNoStop && NowMs() >= continueAt)
        {
            ::kill(-stops[stopped].pid, SIGCONT);
            stops[stopped].continued = NowMs();
            continuedAt = stops[stopped].continued;
            stopped = kNoStop;
        }
        int action = static_cast<int>(random() % 100);
        // What the run stands for is not left to chance: edits of each kind
        // first, until the first long stop of a holder is due, then that
        // stop, tried until one is made, then the edits still missing
        // whenever QSettings' lock is not held by a writer stopped, and a
        // kill from half the run on. An edit takes QSettings' lock: it would
        // wait for a stopped holder of it, and stretch a short stop.
        const double into = NowMs() - began;
        const bool editable = !(stopped != kNoStop && stops[stopped].heldLock);
        const bool editsOwed = std::ranges::count(editsMadeOfKind, 0) != 0 && editable;
        if (editsOwed && (into < kFirstLongStopAfterMs || longStopMade))
            action = 35;
        else if (!longStopMade && into > kFirstLongStopAfterMs)
            action = 0;
        else if (kills == 0 && into > seconds * 500.0)
            action = 25;
        // A copy, too, once the first long stop is made (see below), and
        // after the kill once that is due.
        if (copier && copies.empty() && !editsOwed && stopped == kNoStop && longStopMade &&
            (kills > 0 || into <= seconds * 500.0))
            action = kCopyAction;
        if (action < 25)
        {
            if (stopped != kNoStop)
                continue;
            // A holder of the turn or of QSettings' lock when there is one.
            const int holder = writerOf(random() % 4 != 0 ? TurnHolder(dir.path()) : QtLockHolder(lockName));
            const pid_t pid =
                writers[holder >= 0 ? static_cast<std::size_t>(holder) : random() % kWriters].pid;
            if (NowMs() - continuedAt < kShortStopMs)
                continue;
            // The first long stop comes once saves are under way, and
            // early enough to end before the run does.
            bool longStop = !longStopMade ? NowMs() - began > kFirstLongStopAfterMs : random() % 8 == 0;
            if (longStop && (NowMs() + kLongStopMs > deadline.At() || (!longStopMade && holder < 0)))
                continue;
            int status = 0;
            if (pid <= 0 || ::kill(-pid, SIGSTOP) != 0 || ::waitpid(pid, &status, WUNTRACED) != pid)
                continue;
            if (!WIFSTOPPED(status))
            {
                // Writers end of themselves once the time is up, which may
                // come while this loop still sleeps.
                if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0 && NowMs() >= deadline.At()))
                    ADD_FAILURE() << "writer " << writerOf(pid) << " ended before the run did (status "
                                  << status << ")";
                writers[static_cast<std::size_t>(writerOf(pid))].pid = -1;
                continue;
            }
            Stop stop;
            stop.pid = pid;
            stop.writer = writerOf(pid);
            stop.incarnation =
                stop.writer >= 0 ? writers[static_cast<std::size_t>(stop.writer)].incarnation : 0;
            stop.stopped = NowMs();
            stop.heldTurn = writerOf(TurnHolder(dir.path())) == writerOf(pid);
            stop.heldLock = writerOf(QtLockHolder(lockName)) == writerOf(pid) || GroupHasOpen(pid, lockName);
            // A long stop of a writer that holds nothing shows nothing: a
            // short one does as well.
            longStop = longStop && stop.held();
            longStopMade = longStopMade || longStop;
            continueAt = stop.stopped + (longStop ? kLongStopMs : static_cast<int>(random() % kShortStopMs));
            stoppedLong = longStop;
            stops.push_back(stop);
            stopped = stops.size() - 1;
        }
        else if (action < 35)
        {
            // The suite's copies: QSettings' own writers, killed, lose one
            // another's saves without any copy of the suite there.
            const int w = static_cast<int>(random() % kStoreWriters);
            Writer& writer = writers[static_cast<std::size_t>(w)];
            // A holder stopped long stays stopped: killed, it would let go.
            if (writer.pid <= 0 || (stopped != kNoStop && stoppedLong && stops[stopped].pid == writer.pid))
                continue;
            ::kill(-writer.pid, SIGKILL);
            ::waitpid(writer.pid, nullptr, 0);
            // Killed while it made QSettings' lock, before it wrote its
            // number there: only the kernel can tell that lock's holder
            // ended, and the next save must take it over.
            std::error_code ec;
            if (std::filesystem::exists(lockName, ec) && std::filesystem::file_size(lockName, ec) == 0 && !ec)
                ++emptyLocks;
            if (stopped != kNoStop && stops[stopped].pid == writer.pid)
            {
                stops[stopped].continued = NowMs();
                stopped = kNoStop;
            }
            ++kills;
            ++writer.incarnation;
            start(w);
        }
        else if (action < 70)
        {
            const int key = static_cast<int>(random() % kOutsideKeys);
            if (!editable)
                continue;
            int how = static_cast<int>(random() % kEditKinds);
            // Each kind at least once.
            if (const auto fewest = std::min_element(editsMadeOfKind.begin(), editsMadeOfKind.end());
                *fewest == 0)
                how = static_cast<int>(fewest - editsMadeOfKind.begin());
            ++editSerial;
            ++editsTried;
            const double editFrom = NowMs();
            const bool edited = EditOutside(file, key, OutsideValue(editSerial), how, stopped == kNoStop);
            if (how != 2)
                inPlaceEdits.push_back({editFrom, NowMs()});
            if (edited)
            {
                edits[key] = editSerial;
                ++editsMade;
                ++editsMadeOfKind[static_cast<std::size_t>(how)];
            }
        }
        else if (action < 78 && !std::filesystem::exists(lockName))
            deadLocks += LeaveDeadLock(lockName, root && !copier);
        else if (action >= kCopyAction && copier && stopped == kNoStop && longStopMade)
        {
            // Not before the first long stop: it must begin early enough to
            // end within the run, and holding the QSettings writers still
            // may wait long for one in a flush.
            // QSettings, which looks for no writer, reads and replaces the
            // file under its own lock only, which the copy takes none of: a
            // QSettings program saving meanwhile would write back the part
            // copied so far, or put the whole copy aside, whatever the store
            // does. So the QSettings writers are held still for the copy, and
            // it is made only where none of them holds its lock then (nor
            // has it open, in its making): each reads the file whole once it
            // has the lock. The store's copies save on. The test does
            // nothing else meanwhile: no edit overlaps a copy.
            std::vector<pid_t> still;
            bool allStill = true;
            for (int w = kStoreWriters; w < kWriters; ++w)
            {
                const pid_t pid = writers[static_cast<std::size_t>(w)].pid;
                int status = 0;
                if (pid <= 0)
                    continue;
                if (::kill(-pid, SIGSTOP) != 0 || ::waitpid(pid, &status, WUNTRACED) != pid)
                    allStill = false;
                else if (WIFSTOPPED(status))
                    still.push_back(pid);
                else
                {
                    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0 && NowMs() >= deadline.At()))
                        ADD_FAILURE()
                            << "writer " << w << " ended before the run did (status " << status << ")";
                    writers[static_cast<std::size_t>(w)].pid = -1;
                }
            }
            const double stilling = NowMs();
            const bool lockFree =
                allStill && zyn::test::PollUntil([&] { return std::ranges::all_of(still, GroupStopped); }) &&
                std::ranges::none_of(still,
                                     [&](pid_t pid) {
                                         return writerOf(QtLockHolder(lockName)) == writerOf(pid) ||
                                                GroupHasOpen(pid, lockName);
                                     });
            Copy copy;
            copy.number = static_cast<int>(copies.size()) + 1;
            copy.backup = dir / ("backup-" + std::to_string(copy.number));
            longestStilling = std::max(longestStilling, NowMs() - stilling);
            if (lockFree && CopyInPlace(file, random, copy))
                copies.push_back(copy);
            for (const pid_t pid : still)
                ::kill(-pid, SIGCONT);
            pauses.push_back({stilling, NowMs()});
            // One held still with QSettings' lock was a stop of a holder, if
            // a short one: no stop follows it at once.
            if (!lockFree)
                continuedAt = NowMs();
        }
    }
    if (stopped != kNoStop)
    {
        ::kill(-stops[stopped].pid, SIGCONT);
        stops[stopped].continued = NowMs();
    }
    // Every writer ends its last save and stops.
    for (int w = 0; w < kWriters; ++w)
    {
        Writer& writer = writers[static_cast<std::size_t>(w)];
        // The store's copies have ended. A dead lock of root's left after
        // their last saves is taken away, as their next save would take it
        // over. QSettings never takes over a dead lock its user may not
        // write (QLockFile opens it for writing first), so the QSettings
        // writers' last saves would wait for it for ever. Only the test's
        // dead locks are root's now: its edits, which take the lock as
        // root, are over.
        struct stat lock = {};
        if (w == kStoreWriters && copier && ::lstat(lockName.c_str(), &lock) == 0 && lock.st_uid == 0)
            ::unlink(lockName.c_str());
        if (writer.pid <= 0)
            continue;
        int status = 0;
        const bool ended =
            zyn::test::PollUntil([&] { return ::waitpid(writer.pid, &status, WNOHANG) == writer.pid; },
                                 3 * zyn::test::kEventWaitMs);
        if (!ended)
        {
            ::kill(-writer.pid, SIGKILL);
            ::waitpid(writer.pid, nullptr, 0);
        }
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "writer " << writerOf(writer.pid) << " did not end its last save well (status " << status
            << ")";
    }

    int flushWatchStatus = 0;
    const bool flushWatchRan = flushWatch > 0 && ::waitpid(flushWatch, &flushWatchStatus, WNOHANG) == 0;
    if (flushWatch > 0)
    {
        ::kill(flushWatch, SIGKILL);
        ::waitpid(flushWatch, nullptr, 0);
    }
    EXPECT_TRUE(flushWatchRan) << "the flush watch ended before the run did (status " << flushWatchStatus
                               << ")";
    const std::vector<FlushStall> flushStalls = ReadFlushStalls(flushJournal);
    double longestFlush = 0;
    for (const FlushStall& stall : flushStalls)
        longestFlush = std::max(longestFlush, stall.Length());

    std::vector<Journal> journals;
    for (int w = 0; w < kWriters; ++w)
        journals.push_back(ReadJournal(journalOf(w), w));

    const Profile saved(file);
    EXPECT_EQ(saved.GetProfileString("Start", "Before"), "kept");
    // Each copy landed whole: the next one found its marker, and so does
    // the end. A save renaming its file just as a copy opened the old one
    // puts the copy aside whole (the copy goes on writing a file no longer
    // there), as the settings README names among what is left: the file
    // then holds the marker of the copy before, and some save was going on.
    // A copy cut short lacks any marker.
    int copiesPutAside = 0;
    int copiesCut = 0;
    for (std::size_t c = 0; c < copies.size(); ++c)
    {
        const std::optional<std::string> after =
            c + 1 < copies.size() ? copies[c + 1].markerBefore : MarkerIn(FileBytes(file));
        if (after == Marker(copies[c].number))
            continue;
        // Only the store's copies may be renaming then: the QSettings
        // writers keep out of a copy.
        bool saveGoingOn = false;
        for (int w = 0; w < kStoreWriters; ++w)
            for (const Save& save : journals[static_cast<std::size_t>(w)].saves)
                saveGoingOn = saveGoingOn || (save.began < copies[c].opened &&
                                              (save.result == 0 || save.ended > copies[c].opening));
        if (after && after == copies[c].markerBefore && saveGoingOn)
        {
            ++copiesPutAside;
            continue;
        }
        ++copiesCut;
        ADD_FAILURE() << "copy " << copies[c].number << " (" << copies[c].opened - began << " to "
                      << copies[c].ended - began << " ms into the run) did not stay whole: "
                      << (c + 1 < copies.size() ? "the next copy" : "the end") << " found the marker "
                      << after.value_or("(none)");
    }
    // What each copy wrote of each writer's keys.
    std::vector<std::map<std::pair<int, int>, std::optional<std::string>>> copied(copies.size());
    for (std::size_t c = 0; c < copies.size(); ++c)
    {
        const Profile backup(copies[c].backup);
        for (int w = 0; w < kWriters; ++w)
            for (int key = 0; key < kKeys; ++key)
                copied[c][{w, key}] = HeldValue(backup, w, key);
    }
    // A copy whose backup was read before a save was told done, and which
    // opened the file after that save began (so that it may have landed
    // before), may have written back what the key held before it.
    const auto mayHaveUndone = [](const Copy& copy, const Save& save)
    { return copy.snapshot < (save.result == 0 ? 1e300 : save.ended) && save.began < copy.opened; };
    const auto saveOf = [&journals](int w, long serial) -> const Save*
    {
        for (const Save& save : journals[static_cast<std::size_t>(w)].saves)
            if (save.serial == serial)
                return &save;
        return nullptr;
    };
    // Every save told done is there, unless a later save of its key (done,
    // or cut off by a kill) may have replaced it, or a copy written back
    // what the key held before; a save told failed is not.
    int done = 0;
    int failed = 0;
    int lost = 0;
    int lostMeanwhile = 0;
    int lostToACopy = 0;
    for (int w = 0; w < kWriters; ++w)
    {
        const std::string section = Section(w);
        for (int key = 0; key < kKeys; ++key)
        {
            std::vector<const Save*> allowed;
            bool mayBeAbsent = true;
            for (const Save& save : journals[static_cast<std::size_t>(w)].saves)
            {
                if (save.key != key)
                    continue;
                if (save.result == 'D')
                {
                    allowed = {&save};
                    mayBeAbsent = false;
                }
                else if (save.result == 0)
                    allowed.push_back(&save);
            }
            const std::optional<std::string> held = HeldValue(saved, w, key);
            bool ok = !held && mayBeAbsent;
            for (const Save* save : allowed)
                ok = ok || held == TextOf(ShapeOf(key), save->serial);
            for (std::size_t c = 0; !ok && c < copies.size(); ++c)
                for (const Save* save : allowed)
                    if (!ok && mayHaveUndone(copies[c], *save) && held == copied[c][{w, key}])
                    {
                        ok = true;
                        ++lostToACopy;
                    }
            if (!ok)
            {
                ++lost;
                ADD_FAILURE() << section << "/" << Key(key) << " holds "
                              << (held ? "\"" + Printable(*held) + "\"" : std::string("nothing"))
                              << "; the saves that may be there: " << allowed.size()
                              << (allowed.empty()
                                      ? ""
                                      : ", the first s" + std::to_string(allowed.front()->serial));
            }
        }
        // Nor was any save told done lost meanwhile, as its writer looked,
        // unless its look read a copy going on, or a copy may have written
        // back what the key held before.
        for (const Loss& loss : journals[static_cast<std::size_t>(w)].lost)
        {
            const Save* save = saveOf(w, loss.serial);
            bool byACopy = false;
            for (std::size_t c = 0; !byACopy && c < copies.size(); ++c)
            {
                const Copy& copy = copies[c];
                const std::optional<std::string>& back = copied[c][{w, loss.key}];
                byACopy = (copy.opening <= loss.lookEnded && loss.lookBegan <= copy.ended) ||
                          (save && mayHaveUndone(copy, *save) && copy.opening < loss.lookEnded &&
                           loss.held == (back ? Printable(*back) : std::string("(no such key)")));
            }
            if (byACopy ||
                std::ranges::any_of(inPlaceEdits, [&](const Pause& edit)
                                    { return edit.from <= loss.lookEnded && loss.lookBegan <= edit.to; }))
                continue;
            ++lostMeanwhile;
            // What went on around the look: the copy that came last before
            // it ended.
            std::ostringstream around;
            for (const Copy& copy : copies)
                if (copy.snapshot < loss.lookEnded)
                {
                    around.str("");
                    around << "; the last copy before it read its backup " << copy.snapshot - began
                           << " ms into the run, opened the file at " << copy.opening - began << "-"
                           << copy.opened - began << " and ended at " << copy.ended - began;
                }
            ADD_FAILURE() << "writer " << w << ": after its save s" << loss.after << ", " << section << "/"
                          << Key(loss.key) << " no longer held its save s" << loss.serial << " but \""
                          << loss.held << "\" (its last look read the file from " << loss.lookBegan - began
                          << " to " << loss.lookEnded - began << " ms into the run" << around.str() << ")";
        }
        for (const Save& save : journals[static_cast<std::size_t>(w)].saves)
        {
            done += save.result == 'D';
            failed += save.result == 'F';
        }
    }
    // No outside edit is lost: no save writes these keys.
    for (int key = 0; key < kOutsideKeys; ++key)
    {
        const auto last = edits.find(key);
        EXPECT_EQ(saved.GetProfileString("Outside", ("E" + std::to_string(key)).c_str()).str(),
                  OutsideValue(last == edits.end() ? 0 : last->second))
            << "outside edit of E" << key << " lost";
    }
    // No save of the store waited past the bound behind a stopped holder,
    // and none failed without one stopped longer than a save waits.
    int pastTheBound = 0;
    int falseFailures = 0;
    // Every text told names a failure of its kind, or that saves land again
    // after one; every change between failing and landing is told.
    int toldFalsely = 0;
    int untold = 0;
    int givenUpTold = 0;
    int landedTold = 0;
    int waitedForACopy = 0;
    int gaveUpOnACopy = 0;
    int failedBehindAFlush = 0;
    double slowestUnstopped = 0;
    // A save gives up only once what it waits for stood still for its stall
    // time, or at once behind a give-up on the same standstill: its own
    // copy's since it last landed (the holder of the turn or of QSettings'
    // lock), or any copy's (a program writing the file, which a record
    // beside the file names to every copy). A store that gives up early is
    // found so, whatever else the run met.
    const auto waitedItsStallTime = [](const Save& save)
    { return save.ended - save.began >= kFullWaitShare * kStalledMs; };
    std::vector<double> writerGiveUps; // when full waits for a program writing the file ended
    for (int w = 0; w < kStoreWriters; ++w)
        for (const Save& save : journals[static_cast<std::size_t>(w)].saves)
            if (save.result == 'F' && save.failure == 'W' && waitedItsStallTime(save))
                writerGiveUps.push_back(save.ended);
    int earlyGiveUps = 0;
    for (int w = 0; w < kStoreWriters; ++w)
    {
        const Journal& journal = journals[static_cast<std::size_t>(w)];
        bool failing = false; // a failure told, and no landing told since
        bool gaveUpFully = false; // a full wait given up on, and no landing since
        int incarnation = -1;
        for (std::size_t index = 0; index < journal.saves.size(); ++index)
        {
            const Save& save = journal.saves[index];
            if (save.serial / kSerialsPerIncarnation != incarnation)
            {
                // A copy started anew knows nothing of its killed one's failures.
                incarnation = static_cast<int>(save.serial / kSerialsPerIncarnation);
                failing = false;
                gaveUpFully = false;
            }
            if (save.result == 'D')
                gaveUpFully = false;
            if (save.result == 'F')
            {
                const bool behindAnother =
                    save.failure == 'W' ? std::ranges::any_of(writerGiveUps, [&](double ended)
                                                              { return ended <= save.began + kSlackMs; })
                                        : gaveUpFully;
                if (!waitedItsStallTime(save) && !behindAnother)
                {
                    ++earlyGiveUps;
                    ADD_FAILURE() << "a save of writer " << w << " (s" << save.serial << ", "
                                  << save.began - began << " ms into the run) gave up after "
                                  << save.ended - save.began << " ms, before its stall time of " << kStalledMs
                                  << " ms and with no give-up before it to follow (" << save.failure << ")";
                }
                gaveUpFully = gaveUpFully || waitedItsStallTime(save);
            }
            std::vector<std::string> texts;
            for (const Told& told : journal.told)
                if (told.save == index)
                    texts.push_back(told.text);
            if (save.result == 0)
                continue;
            bool overlapsLongTurnStop = false;
            bool overlapsLongLockStop = false;
            bool anyStop = false;
            for (const Stop& stop : stops)
            {
                anyStop = anyStop || (stop.continued > save.began && stop.stopped < save.ended);
                if (!stop.held() || stop.stopped >= save.ended)
                    continue;
                // A save of the stopped writer itself did not wait behind
                // it: it was stopped with it, and ends when it goes on.
                if (stop.writer == w && stop.incarnation == incarnation)
                    continue;
                // A holder given up on may take a while, once continued, to
                // finish what it was stopped in on a loaded machine, and
                // later saves give up at once until it shows progress.
                if (stop.longHeld() && stop.continued + kSlackMs > save.began)
                {
                    overlapsLongTurnStop = overlapsLongTurnStop || stop.heldTurn;
                    overlapsLongLockStop = overlapsLongLockStop || stop.heldLock;
                }
                if (stop.continued <= save.began)
                    continue;
                const double waitFrom = std::max(save.began, stop.stopped);
                if (save.ended > waitFrom + kBoundMs && stop.continued > waitFrom + kBoundMs)
                {
                    ++pastTheBound;
                    ADD_FAILURE() << "a save of writer " << w << " (s" << save.serial << ") waited "
                                  << save.ended - waitFrom << " ms behind a holder stopped for "
                                  << stop.continued - stop.stopped << " ms";
                }
            }
            // A copy in place, and the QSettings writers held still around
            // it: the save waits for it, and so may the holders it waits
            // for, the holder of the turn waiting for the copy or for
            // QSettings' lock. Its one bound may run out behind them (the
            // copy takes a good part of the short stall time here), naming
            // the holder or the writing, and saves give up at once for a
            // while after, as after a long stop.
            const bool overlapsCopy =
                std::ranges::any_of(pauses, [&](const Pause& pause)
                                    { return pause.from < save.ended && save.began < pause.to + kSlackMs; });
            // Flushes the machine held up for half the stall time or more,
            // then or up to 3 s before: the holder of the turn may have
            // been caught in them, and saves give up at once for a while
            // after, as after a long stop.
            // Only a give-up on the holder of the turn: the holder (another
            // copy of the store, in a save of its own meanwhile) stands
            // still in a flush the disk holds up. A program writing the
            // file or QSettings' lock is never the disk's doing here.
            const bool overlapsLongFlush =
                save.failure == 'T' &&
                std::ranges::any_of(
                    journals, [&](const Journal& other)
                    { return &other != &journal &&
                             std::ranges::any_of(other.saves, [&](const Save& held)
                                                 { return held.began < save.ended && held.writer < kStoreWriters &&
                                                          FlushesHeldUp(flushStalls,
                                                                        std::max(held.began, save.began - kSlackMs),
                                                                        std::min(held.result == 0 ? save.ended
                                                                                                  : held.ended,
                                                                                 save.ended)) >= kLongFlushMs; }); });
            waitedForACopy += std::ranges::any_of(
                copies, [&](const Copy& copy) { return save.began < copy.ended && copy.ended < save.ended; });
            // How near a save comes to its stall time with no stop or copy
            // to slow it, on this machine as loaded as it is.
            if (save.result == 'D' && !anyStop && !overlapsCopy)
                slowestUnstopped = std::max(slowestUnstopped, save.ended - save.began);
            const bool failedRightly = save.result == 'F' && (overlapsLongTurnStop || overlapsLongLockStop ||
                                                              overlapsCopy || overlapsLongFlush);
            failedBehindAFlush += failedRightly && overlapsLongFlush && !overlapsLongTurnStop &&
                                  !overlapsLongLockStop && !overlapsCopy;
            // The stops and copies about the save, for a failure's message.
            const auto around = [&]
            {
                std::ostringstream text;
                text << " (s" << save.serial << ", " << save.began - began << " to " << save.ended - began
                     << " ms into the run; stops then:";
                for (const Stop& stop : stops)
                    if (stop.continued > save.began - kBoundMs && stop.stopped < save.ended)
                        text << " writer " << stop.writer << " from " << stop.stopped - began << " to "
                             << stop.continued - began
                             << (stop.heldTurn   ? " holding the turn"
                                 : stop.heldLock ? " holding QSettings' lock"
                                                 : " holding nothing")
                             << ";";
                for (const Pause& pause : pauses)
                    if (pause.to > save.began - kBoundMs && pause.from < save.ended)
                        text << " a copy from " << pause.from - began << " to " << pause.to - began << ";";
                for (const FlushStall& stall : flushStalls)
                    if (stall.to > save.began - kBoundMs && stall.from < save.ended)
                        text << " a flush held up from " << stall.from - began << " to " << stall.to - began
                             << ";";
                return text.str() + ")";
            };
            if (save.result == 'F' && !failedRightly)
            {
                ++falseFailures;
                ADD_FAILURE() << "a save of writer " << w << " failed with no holder stopped" << around();
            }
            bool givenUp = false;
            bool landed = false;
            for (const std::string& text : texts)
            {
                // The holder a give-up names must be one that was stopped.
                const bool turn = text.find("has not finished a save") != std::string::npos;
                const bool lock = text.find("has not let go of it") != std::string::npos;
                const bool again = text.find("settings are saved again") != std::string::npos;
                const bool writing = text.find("being written by another program") != std::string::npos;
                if ((turn && failedRightly && (overlapsLongTurnStop || overlapsLongFlush)) ||
                    (lock && failedRightly && overlapsLongLockStop) ||
                    ((writing || turn || lock) && failedRightly && overlapsCopy))
                {
                    givenUp = true;
                    gaveUpOnACopy += overlapsCopy && !overlapsLongTurnStop && !overlapsLongLockStop;
                }
                else if (again && save.result == 'D' && failing)
                    landed = true;
                else
                {
                    ++toldFalsely;
                    ADD_FAILURE() << "writer " << w << " was told during its save s" << save.serial
                                  << (save.result == 'D' ? ", which was done" : ", which failed")
                                  << (failing ? " after a failure told" : "") << around() << ": " << text;
                }
            }
            givenUpTold += givenUp;
            landedTold += landed;
            if (save.result == 'F' && failedRightly && !failing && !givenUp)
            {
                ++untold;
                ADD_FAILURE() << "the failure of writer " << w << "'s save s" << save.serial
                              << " was not told, though its last save before "
                              << (index == 0 ? "was none" : "landed or was not told failed");
            }
            if (save.result == 'D' && failing && !landed)
            {
                ++untold;
                ADD_FAILURE() << "writer " << w << "'s save s" << save.serial
                              << " landed after a failure told, and that was not told";
            }
            if (save.result == 'F')
                failing = failing || givenUp;
            else
                failing = false;
        }
    }
    // Held flushes excuse a give-up now and then, not a store that gives up
    // early: most saves land even beside a busy disk.
    int storeSaves = 0;
    for (int w = 0; w < kStoreWriters; ++w)
        storeSaves += static_cast<int>(journals[static_cast<std::size_t>(w)].saves.size());
    EXPECT_LE(failedBehindAFlush, kMostFailedBehindFlushes * storeSaves)
        << failedBehindAFlush << " of the store's " << storeSaves
        << " saves failed behind flushes the machine held up: more than a busy disk explains";
    for (int w = kStoreWriters; w < kWriters; ++w)
        for (const Save& save : journals[static_cast<std::size_t>(w)].saves)
            if (save.result == 'F')
            {
                ++falseFailures;
                ADD_FAILURE() << "a QSettings save of writer " << w << " (s" << save.serial << ") failed";
            }
    int heldStops = 0;
    int longHeldStops = 0;
    for (const Stop& stop : stops)
    {
        heldStops += stop.held();
        longHeldStops += stop.longHeld();
    }
    // The run did what it stands for.
    EXPECT_GE(longHeldStops, 1) << "no holder was stopped for longer than a save waits";
    EXPECT_GE(kills, 1) << "no copy of the store was killed";
    for (int how = 0; how < kEditKinds; ++how)
        EXPECT_GE(editsMadeOfKind[static_cast<std::size_t>(how)], 1) << "no outside edit "
                                                                     << (how == 0   ? "in place"
                                                                         : how == 1 ? "writing the file again"
                                                                                    : "by rename")
                                                                     << " was made";
    if (copier)
    {
        EXPECT_GE(copies.size(), 1u) << "no backup was copied over the file";
    }
    // A copy's unfinished text is never taken for damaged.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".damaged"), std::string::npos)
            << entry.path().filename().string();
    if (copier)
        std::printf(
            "%zu copies of a backup in place by root, whom the writers (nobody) cannot see: %d put aside "
            "whole by a save renaming as they began, %d cut; %d saves waited for one, %d gave up around one; "
            "%d "
            "values a copy wrote back; the first copy began %.0f ms into the run, and holding the QSettings "
            "writers still took at most %.0f ms\n",
            copies.size(), copiesPutAside, copiesCut, waitedForACopy, gaveUpOnACopy, lostToACopy,
            copies.empty() ? -1.0 : copies.front().snapshot - began, longestStilling);
    std::printf(
        "%d s (run for %.1f s): %d saves done, %d failed, %d stops (%d of a holder, %d of them "
        "past the bound), %d kills (%d leaving QSettings' lock empty), %d of %d outside edits made "
        "(%d in place, %d written again, %d renamed; %zu keys), %d dead locks left%s; %d give-ups and "
        "%d landings told; %d values lost, %d lost meanwhile, %d waits past the bound, %d false failures, "
        "%d texts told falsely, %d changes untold, %d early give-ups; %d failed (excused) giving up on a holder of the turn "
        "caught in flushes the machine held up for %.0f ms or more, and its longest flush took %.0f ms; the slowest save done with no writer stopped took %.0f "
        "ms; the test's first step came %.0f ms into the run\n",
        seconds, (deadline.At() - began) / 1000, done, failed, static_cast<int>(stops.size()), heldStops,
        longHeldStops, kills, emptyLocks, editsMade, editsTried, editsMadeOfKind[0], editsMadeOfKind[1],
        editsMadeOfKind[2], edits.size(), deadLocks,
        copier ? " (root's, another user's to the writers)"
        : root ? " (another user's)"
               : " (this user's: only root can leave another user's)",
        givenUpTold, landedTold, lost, lostMeanwhile, pastTheBound, falseFailures, toldFalsely, untold,
        earlyGiveUps, failedBehindAFlush, kLongFlushMs, longestFlush, slowestUnstopped, firstStep);
    std::fflush(stdout);
}

TEST(ProfileTorture, SavesOfManyProgramsStoppedKilledAndEditedLoseNothingAndWaitNoLongerThanTheBound)
{
    const int seconds =
        std::max(kShortestRunSeconds, EnvNumber("ZYN_PROFILE_TORTURE_SECONDS", kShortestRunSeconds));
    // A fixed one unless another is given, so that a run that fails can be
    // told apart from one that drew an unlucky seed; handed to the fresh
    // process, which runs this test's body again up to the call below.
    constexpr std::uint64_t kSeed = 1;
    const char* given = std::getenv("ZYN_PROFILE_TORTURE_SEED");
    const std::uint64_t seed = given && *given ? std::strtoull(given, nullptr, 10) : kSeed;
    std::vector<std::string> environment = zyn::test::Preloaded({ZYN_WHOLE_SECOND_FILE_TIMES});
    environment.push_back("ZYN_PROFILE_TORTURE_SEED=" + std::to_string(seed));
    // File times in whole seconds, where a stamp speaks for the file last.
    zyn::test::InAFreshProcess(environment, [seconds, seed] { Torture(seconds, seed); });
}
} // namespace
} // namespace profile_torture_test
