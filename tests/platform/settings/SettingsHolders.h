#pragma once

// What the tests of the settings store share: a process that holds the turn
// or QSettings' lock of a settings file, or saves it, step by step as a test
// asks; and what a store tells.

#include "platform/AtomicFile.h"
#include "platform/CString.h"
#include "platform/settings/FileLease.h"
#include "platform/settings/Profile.h"
#include "support/AsAnotherUser.h"
#include "support/EndedProgramLock.h"
#include "support/EventWait.h"

#include <QLockFile>
#include <QSettings>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zyn::test
{
// Collects what a profile tells.
struct Told
{
    std::vector<std::string> texts;
    zyn::Profile::Reporter reporter()
    {
        return [this](const CString& text) { texts.push_back(text.str()); };
    }
};

inline std::string WriteFailureText(const std::filesystem::path& file, const std::string& why,
                             const std::string& remedy = "Make room on its disk or make it writable.")
{
    return "Could not write the settings file " + file.string() + ": " + why +
           ". It keeps what it held before; settings changed from now on are not kept until it can be written. " +
           remedy;
}

// A live process that holds something of a settings file (QSettings' lock,
// the suite's turn to save) until Release(), and meanwhile does what the test
// asks of it, step by step.
class HolderProcess
{
public:
    // What the process is given to say whether it holds it, and to learn
    // what it is to do.
    class Child
    {
    public:
        void Held(bool ok) { Answer(ok ? 'y' : 'n'); }
        // True once the test let go (or asked for a step); waits at most
        // `ms` (for ever when negative).
        bool Released(int ms)
        {
            pollfd release{m_orders, POLLIN, 0};
            return ::poll(&release, 1, ms) != 0;
        }
        // Waits for the test: the step it asks for, 0 once it let go.
        char StepAsked()
        {
            char order = 0;
            return ::read(m_orders, &order, 1) == 1 ? order : 0;
        }
        void StepDone() { Answer('d'); }

    private:
        friend class HolderProcess;
        void Answer(char answer)
        {
            if (::write(m_answers, &answer, 1) != 1)
                std::_Exit(2);
        }
        int m_orders = -1;
        int m_answers = -1;
    };

    explicit HolderProcess(const std::function<void(Child&)>& body)
    {
        int answers[2];
        if (::pipe(m_orders) != 0 || ::pipe(answers) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            // Nothing else of the test stays open here: a holder started
            // earlier would not learn that it was let go while this one
            // still held the other end of its orders.
            const auto [low, high] = std::minmax(m_orders[0], answers[1]);
            for (const auto& [first, last] : {std::pair{3, low - 1}, std::pair{low + 1, high - 1},
                                              std::pair{high + 1, INT_MAX}})
                if (first <= last)
                    ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0);
            Child child;
            child.m_orders = m_orders[0];
            child.m_answers = answers[1];
            body(child);
            std::_Exit(0);
        }
        ::close(m_orders[0]);
        ::close(answers[1]);
        m_answers = answers[0];
        m_held = Answered() == 'y';
    }
    ~HolderProcess()
    {
        Release();
        if (m_answers >= 0)
            ::close(m_answers);
    }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    bool held() const { return m_held; }
    pid_t pid() const { return m_pid; }
    // Asks for one step and waits until it is done.
    bool Step(char order)
    {
        return m_pid > 0 && ::write(m_orders[1], &order, 1) == 1 && Answered() == 'd';
    }
    void Release()
    {
        if (m_pid <= 0)
            return;
        ::close(m_orders[1]); // its poll or read returns
        ::waitpid(std::exchange(m_pid, -1), nullptr, 0);
    }

private:
    char Answered()
    {
        pollfd answer{m_answers, POLLIN, 0};
        char got = 0;
        if (::poll(&answer, 1, zyn::test::kEventWaitMs) != 1 || ::read(m_answers, &got, 1) != 1)
            return 0;
        return got;
    }

    int m_orders[2] = {-1, -1};
    int m_answers = -1;
    pid_t m_pid = -1;
    bool m_held = false;
};

// Holds QSettings' lock of `file`.
inline std::function<void(HolderProcess::Child&)> HoldingQSettingsLock(const std::filesystem::path& file)
{
    return [file](HolderProcess::Child& child)
    {
        QLockFile lock(QString::fromStdString(file.string() + ".lock"));
        child.Held(lock.tryLock(0));
        child.Released(-1);
        lock.unlock();
    };
}

// Holds the suite's turn to save in the folder of `file` (its kernel lock),
// as a copy stopped in its turn.
inline std::function<void(HolderProcess::Child&)> HoldingTheTurn(const std::filesystem::path& file)
{
    return [file](HolderProcess::Child& child)
    {
        const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
        child.Held(folder >= 0 && ::flock(folder, LOCK_EX) == 0);
        child.Released(-1);
    };
}

// Saves `file` in its turn, as a copy of the suite saving a large file: its
// temporary grows by a piece at each step 'w' the test asks for; the step
// 'f' finishes the save and ends the turn.
inline std::function<void(HolderProcess::Child&)> SavingInItsTurn(const std::filesystem::path& file)
{
    return [file](HolderProcess::Child& child)
    {
        const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
        zyn::AtomicFile save(file);
        child.Held(folder >= 0 && ::flock(folder, LOCK_EX) == 0 && save.Open() &&
                   save.Write("[Settings]\nSavedBy=holder\n"));
        const std::string piece = "; " + std::string(64 * 1024, 'x') + "\n";
        for (char order; (order = child.StepAsked()) != 0; child.StepDone())
        {
            if (order == 'w')
                save.Write(piece);
            else if (save.Commit())
                ::close(folder);
        }
    };
}

// Another program saving `file` every `everyMs`, `times` times at most (so
// that a wait that never ends fails the test rather than hanging it): with
// QSettings, or in place without any lock.
inline std::function<void(HolderProcess::Child&)> SavingWithQSettings(const std::filesystem::path& file, int everyMs,
                                                              int times)
{
    return [=](HolderProcess::Child& child)
    {
        QSettings qt(QString::fromStdString(file.string()), QSettings::IniFormat);
        child.Held(true);
        for (int n = 0; n < times && !child.Released(n == 0 ? 0 : everyMs); ++n)
        {
            qt.setValue(QStringLiteral("Other/Saved"), n);
            qt.sync();
        }
    };
}

inline std::function<void(HolderProcess::Child&)> SavingInPlace(const std::filesystem::path& file, int everyMs,
                                                         int times)
{
    return [=](HolderProcess::Child& child)
    {
        child.Held(true);
        for (int n = 0; n < times && !child.Released(n == 0 ? 0 : everyMs); ++n)
            std::ofstream(file, std::ios::trunc) << "[Other]\nSaved=" << n << "\n";
    };
}

// A child that opens `file` with `flags` and holds it until let go; with
// `mapped`, it maps it shared and writable and closes its descriptor, as a
// program that writes the file through memory.
inline std::function<void(HolderProcess::Child&)> Holding(const std::filesystem::path& file, int flags,
                                                   bool mapped = false)
{
    return [=](HolderProcess::Child& child)
    {
        const int fd = ::open(file.c_str(), flags | O_CLOEXEC);
        bool held = fd >= 0;
        if (held && mapped)
        {
            held = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) != MAP_FAILED;
            ::close(fd);
        }
        child.Held(held);
        child.Released(-1);
    };
}

// Runs `child` in a forked process that writes its answer to the descriptor
// it is handed and ends with the code it returns: the answer and that code,
// or nothing where no process could be started or it did not end by itself.
inline std::optional<std::pair<std::string, int>> AnswerOfAChild(const std::function<int(int answer)>& child)
{
    int channel[2] = {-1, -1};
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(channel[0]);
        std::_Exit(child(channel[1]));
    }
    ::close(channel[1]);
    std::string answer;
    char chunk[4096];
    for (ssize_t got; pid > 0 && (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return std::nullopt;
    return std::pair(std::move(answer), WEXITSTATUS(status));
}

// Runs `body` as the lock user and writes its answer to `to`: 0 once written
// whole, 12 when it could not be had or written.
inline int WriteAnswerAsLockUser(const std::function<std::string()>& body, int to)
{
    const std::optional<std::string> answer = AnswerAsUser(LockUser(), body);
    return answer && ::write(to, answer->data(), answer->size()) == static_cast<ssize_t>(answer->size()) ? 0 : 12;
}

// Runs `body` as the lock user in a pid namespace of its own, with a /proc of
// that namespace, as in a container; its answer, or nothing with `why` set
// when no such namespace can be made here.
inline std::optional<std::string> AnswerInAPidNamespaceOfItsOwn(const std::function<std::string()>& body,
                                                                std::string& why)
{
    const auto ended = AnswerOfAChild(
        [&](int answer)
        {
            if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
                return 10;
            const pid_t first = ::fork(); // the namespace's process 1
            if (first == 0)
            {
                if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                    std::_Exit(11);
                std::_Exit(WriteAnswerAsLockUser(body, answer));
            }
            int status = 0;
            return first > 0 && ::waitpid(first, &status, 0) == first && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                                          : 13;
        });
    if (!ended)
        return std::nullopt;
    if (ended->second == 10 || ended->second == 11)
        why = "a pid namespace with a /proc of its own cannot be made here (it takes root)";
    return ended->second == 0 ? std::optional<std::string>(ended->first) : std::nullopt;
}

// Whether the kernel tells `uid` of the opens of a file of its own in
// `folder` (leases switched on, a file system that has them); the probe file
// it asks about is removed again.
inline bool LeasesAnswerFor(uid_t uid, const std::filesystem::path& folder)
{
    const std::filesystem::path probe = folder / ".lease-probe";
    std::ofstream(probe).close();
    if (::geteuid() != uid && ::chown(probe.c_str(), uid, uid) != 0)
        return false;
    const std::optional<std::string> answer = AnswerAsUser(
        uid, [&] { return std::string(NoOneWrites(probe) == KernelSays::Unknown ? "unknown" : "answered"); });
    std::filesystem::remove(probe);
    return answer == "answered";
}

// The texts a store tells on its threads, as the test's thread reads them.
class Heard
{
public:
    std::function<void(const CString&)> Listener()
    {
        return [this](const CString& text)
        {
            const std::lock_guard lock(m_mutex);
            m_texts.push_back(text.str());
        };
    }
    std::vector<std::string> Texts() const
    {
        const std::lock_guard lock(m_mutex);
        return m_texts;
    }
    // Whether a text holding `part` was heard.
    bool Holds(const std::string& part) const
    {
        const std::vector<std::string> texts = Texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&part](const std::string& text) { return text.find(part) != std::string::npos; });
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// A program that keeps the settings file open for writing and writes
// nothing (`exec 3>>profile.ini; sleep ...` in a shell), until let go.
inline std::function<void(HolderProcess::Child&)> HoldingOpenForWriting(const std::filesystem::path& file)
{
    return [file](HolderProcess::Child& child)
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        child.Held(fd >= 0);
        child.Released(-1);
        ::close(fd);
    };
}
} // namespace zyn::test
