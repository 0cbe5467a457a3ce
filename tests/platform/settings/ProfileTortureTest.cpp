// Saves of one settings file by several programs at once, while they are
// stopped and continued, killed, the file is edited by others in place and
// by rename, and locks of programs that ended are left behind. Afterwards
// every save that was told done must be in the file, and so must every
// outside edit; no save may have waited past the bound behind a stopped
// holder, and no failure may have been told without a holder stopped for
// longer than a save waits.
//
// A few seconds in ./test; longer by hand, from a seed it prints:
//   ZYN_PROFILE_TORTURE_SECONDS=600 ZYN_PROFILE_TORTURE_SEED=12345
//     build/dev/zyn_platform_tests --gtest_filter='ProfileTorture.*'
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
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

double NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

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

// One program saving random keys of its own section until `deadline`, and
// writing what it does to its journal: "T key serial" before a save, "D key
// serial began ended" or "F key serial began ended" after it, "R text" for
// each text the store told.
[[noreturn]] void RunWriter(const std::filesystem::path& file, const std::filesystem::path& journal,
                            int writer, int incarnation, std::uint64_t seed, double deadline)
{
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
    for (long n = 0; NowMs() < deadline; ++n)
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
        std::snprintf(result, sizeof result, "%c %d %ld %.1f %.1f", saved ? 'D' : 'F', key, serial, began,
                      NowMs());
        line(result);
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
};

struct Journal
{
    std::vector<Save> saves; // in the order they were made
    std::vector<std::string> told;
};

Journal ReadJournal(const std::filesystem::path& path, int writer)
{
    Journal journal;
    std::istringstream in(FileBytes(path));
    for (std::string line; std::getline(in, line);)
    {
        if (line.starts_with("R "))
        {
            journal.told.push_back(line.substr(2));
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
            fields >> journal.saves.back().began >> journal.saves.back().ended;
        }
    }
    return journal;
}

// A stop of a writer, and whether it held the turn or QSettings' lock then.
struct Stop
{
    pid_t pid = 0;
    int writer = -1; // and its incarnation: whose own saves the stop held up
    int incarnation = 0;
    double stopped = 0;
    double continued = 0;
    bool held = false;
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
    struct stat target
    {
    };
    if (::stat(lock.c_str(), &target) != 0)
        return false;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || ::getpgid(std::stoi(name)) != group)
            continue;
        std::error_code fdError;
        for (std::filesystem::directory_iterator fd(it->path() / "fd", fdError), last; !fdError && fd != last;
             fd.increment(fdError))
        {
            struct stat open
            {
            };
            if (::stat(fd->path().c_str(), &open) == 0 && open.st_dev == target.st_dev &&
                open.st_ino == target.st_ino)
                return true;
        }
    }
    return false;
}

// Leaves QSettings' lock as a program that ended leaves it, where nobody
// holds it now: as root, another user's.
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

// Changes the outside key `key` to `value` under QSettings' lock, as a
// program that edits the file itself: in place (same size, written over the
// old value or the whole file written again as cp does) or by renaming a new
// file over it. False when the lock was taken or the key not found.
bool EditOutside(const std::filesystem::path& file, int key, const std::string& value, int how)
{
    QLockFile lock(QString::fromStdString(file.string() + ".lock"));
    if (!lock.tryLock(1000))
        return false;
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
    return ::rename(fresh.c_str(), file.c_str()) == 0;
}

int EnvNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

void Torture(int seconds, std::uint64_t seed)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "profile.ini";
    const std::filesystem::path lockName = file.string() + ".lock";
    {
        std::string text = "[Start]\nBefore=kept\n\n[Outside]\n";
        for (int k = 0; k < kOutsideKeys; ++k)
            text += "E" + std::to_string(k) + "=" + OutsideValue(0) + "\n";
        std::ofstream(file, std::ios::binary) << text;
    }
    const bool root = ::geteuid() == 0;
    std::mt19937_64 random(seed);
    const double began = NowMs();
    const double deadline = began + seconds * 1000.0;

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
            RunWriter(file, journalOf(w), w, writer.incarnation, writerSeed, deadline);
        }
        ::setpgid(writer.pid, writer.pid);
    };
    for (int w = 0; w < kWriters; ++w)
        start(w);

    std::vector<Stop> stops;
    constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
    std::size_t stopped = kNoStop; // the stop going on
    // The writer continued last, and when: it is given time to run before
    // it is stopped again, as a stop that follows at once is one stop to
    // those waiting for it, though two to the accounting below.
    int continuedWriter = -1;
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
    while (NowMs() < deadline)
    {
        ::usleep(static_cast<useconds_t>(10000 + random() % 40000));
        if (stopped != kNoStop && NowMs() >= continueAt)
        {
            ::kill(-stops[stopped].pid, SIGCONT);
            stops[stopped].continued = NowMs();
            continuedWriter = stops[stopped].writer;
            continuedAt = stops[stopped].continued;
            stopped = kNoStop;
        }
        const int action = static_cast<int>(random() % 100);
        if (action < 25)
        {
            if (stopped != kNoStop)
                continue;
            // A holder of the turn or of QSettings' lock when there is one.
            const int holder = writerOf(random() % 4 != 0 ? TurnHolder(dir.path()) : QtLockHolder(lockName));
            const pid_t pid =
                writers[holder >= 0 ? static_cast<std::size_t>(holder) : random() % kWriters].pid;
            if (writerOf(pid) == continuedWriter && NowMs() - continuedAt < kShortStopMs)
                continue;
            const bool longStop = !longStopMade ? NowMs() - began > seconds * 250.0 : random() % 8 == 0;
            if (longStop && NowMs() + kLongStopMs > deadline)
                continue;
            int status = 0;
            if (pid <= 0 || ::kill(-pid, SIGSTOP) != 0 || ::waitpid(pid, &status, WUNTRACED) != pid)
                continue;
            if (!WIFSTOPPED(status))
            {
                // Writers end of themselves once the time is up, which may
                // come while this loop still sleeps.
                if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0 && NowMs() >= deadline))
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
            stop.held = writerOf(TurnHolder(dir.path())) == writerOf(pid) ||
                        writerOf(QtLockHolder(lockName)) == writerOf(pid) || GroupHasOpen(pid, lockName);
            longStopMade = longStopMade || (longStop && stop.held);
            continueAt = stop.stopped + (longStop ? kLongStopMs : static_cast<int>(random() % kShortStopMs));
            stops.push_back(stop);
            stopped = stops.size() - 1;
        }
        else if (action < 35)
        {
            // The suite's copies: QSettings' own writers, killed, lose one
            // another's saves without any copy of the suite there.
            const int w = static_cast<int>(random() % kStoreWriters);
            Writer& writer = writers[static_cast<std::size_t>(w)];
            if (writer.pid <= 0)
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
            ++editSerial;
            ++editsTried;
            if (EditOutside(file, key, OutsideValue(editSerial), static_cast<int>(random() % 3)))
            {
                edits[key] = editSerial;
                ++editsMade;
            }
        }
        else if (action < 78 && !std::filesystem::exists(lockName))
            deadLocks += LeaveDeadLock(lockName, root);
    }
    if (stopped != kNoStop)
    {
        ::kill(-stops[stopped].pid, SIGCONT);
        stops[stopped].continued = NowMs();
    }
    // Every writer ends its last save and stops.
    for (Writer& writer : writers)
    {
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

    std::vector<Journal> journals;
    for (int w = 0; w < kWriters; ++w)
        journals.push_back(ReadJournal(journalOf(w), w));

    const Profile saved(file);
    EXPECT_EQ(saved.GetProfileString("Start", "Before"), "kept");
    // Every save told done is there, unless a later save of its key (done,
    // or cut off by a kill) may have replaced it; a save told failed is not.
    int done = 0;
    int failed = 0;
    int lost = 0;
    for (int w = 0; w < kWriters; ++w)
    {
        const std::string section = Section(w);
        for (int key = 0; key < kKeys; ++key)
        {
            std::vector<long> allowed;
            bool mayBeAbsent = true;
            for (const Save& save : journals[static_cast<std::size_t>(w)].saves)
            {
                if (save.key != key)
                    continue;
                if (save.result == 'D')
                {
                    allowed = {save.serial};
                    mayBeAbsent = false;
                }
                else if (save.result == 0)
                    allowed.push_back(save.serial);
            }
            const Shape shape = ShapeOf(key);
            std::string held;
            bool present = saved.HasKey(section.c_str(), Key(key).c_str());
            if (shape == Shape::Bytes)
            {
                std::vector<std::uint8_t> bytes;
                present = saved.GetProfileBinary(section.c_str(), Key(key).c_str(), bytes);
                held.assign(bytes.begin(), bytes.end());
            }
            else
                held = saved.GetProfileString(section.c_str(), Key(key).c_str()).str();
            bool ok = !present && mayBeAbsent;
            for (const long serial : allowed)
                ok = ok || (present && held == TextOf(shape, serial));
            if (!ok)
            {
                ++lost;
                ADD_FAILURE() << section << "/" << Key(key) << " holds \"" << held << "\" (present "
                              << present << "); the saves that may be there: " << allowed.size()
                              << (allowed.empty() ? "" : ", the first s" + std::to_string(allowed.front()));
            }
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
    int toldFalsely = 0;
    for (int w = 0; w < kStoreWriters; ++w)
    {
        bool failedRightly = false;
        for (const Save& save : journals[static_cast<std::size_t>(w)].saves)
        {
            if (save.result == 0)
                continue;
            bool overlapsLongHeldStop = false;
            for (const Stop& stop : stops)
            {
                if (!stop.held || stop.continued <= save.began || stop.stopped >= save.ended)
                    continue;
                // A save of the stopped writer itself did not wait behind
                // it: it was stopped with it, and ends when it goes on.
                if (stop.writer == w && stop.incarnation == save.serial / kSerialsPerIncarnation)
                    continue;
                const double waitFrom = std::max(save.began, stop.stopped);
                if (save.ended > waitFrom + kBoundMs && stop.continued > waitFrom + kBoundMs)
                {
                    ++pastTheBound;
                    ADD_FAILURE() << "a save of writer " << w << " (s" << save.serial << ") waited "
                                  << save.ended - waitFrom << " ms behind a holder stopped for "
                                  << stop.continued - stop.stopped << " ms";
                }
                overlapsLongHeldStop = overlapsLongHeldStop || stop.continued - stop.stopped >= kStalledMs;
            }
            if (save.result == 'F' && !overlapsLongHeldStop)
            {
                ++falseFailures;
                std::ostringstream around;
                for (const Stop& stop : stops)
                    if (stop.continued > save.began - kBoundMs && stop.stopped < save.ended)
                        around << " writer " << stop.writer << " from " << stop.stopped - began << " to "
                               << stop.continued - began << (stop.held ? " holding" : " holding nothing")
                               << ";";
                ADD_FAILURE() << "a save of writer " << w << " (s" << save.serial << ", "
                              << save.began - began << " to " << save.ended - began
                              << " ms into the run) failed with no holder stopped; stops then:"
                              << around.str();
            }
            failedRightly = failedRightly || (save.result == 'F' && overlapsLongHeldStop);
        }
        if (!failedRightly)
            for (const std::string& text : journals[static_cast<std::size_t>(w)].told)
            {
                ++toldFalsely;
                ADD_FAILURE() << "writer " << w << " was told: " << text;
            }
    }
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
        heldStops += stop.held;
        longHeldStops += stop.held && stop.continued - stop.stopped >= kStalledMs;
    }
    std::printf(
        "seed %llu, %d s: %d saves done, %d failed, %d stops (%d of a holder, %d of them past the bound), "
        "%d kills (%d leaving QSettings' lock empty), %d of %d outside edits made (%zu keys), %d dead locks "
        "left%s; %d values lost, %d waits past the bound, "
        "%d false failures, %d texts told falsely\n",
        static_cast<unsigned long long>(seed), seconds, done, failed, static_cast<int>(stops.size()),
        heldStops, longHeldStops, kills, emptyLocks, editsMade, editsTried, edits.size(), deadLocks,
        root ? " (another user's)" : " (this user's: only root can leave another user's)", lost, pastTheBound,
        falseFailures, toldFalsely);
    std::fflush(stdout);
}

TEST(ProfileTorture, SavesOfManyProgramsStoppedKilledAndEditedLoseNothingAndWaitNoLongerThanTheBound)
{
    const int seconds = std::max(1, EnvNumber("ZYN_PROFILE_TORTURE_SECONDS", 9));
    const char* given = std::getenv("ZYN_PROFILE_TORTURE_SEED");
    const std::uint64_t seed = given && *given ? std::strtoull(given, nullptr, 10) : std::random_device()();
    std::printf("ZYN_PROFILE_TORTURE_SEED=%llu ZYN_PROFILE_TORTURE_SECONDS=%d\n",
                static_cast<unsigned long long>(seed), seconds);
    std::fflush(stdout);
    if (::geteuid() != 0)
        std::printf("locks of other users left out: only root can give a lock to another user\n");
    // File times in whole seconds, where a stamp speaks for the file last.
    zyn::test::InAFreshProcess(zyn::test::Preloaded({ZYN_WHOLE_SECOND_FILE_TIMES}),
                               [seconds, seed] { Torture(seconds, seed); });
}
} // namespace
} // namespace profile_torture_test
