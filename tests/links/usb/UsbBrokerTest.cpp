#include "links/core/UsbDefaultIds.h"
#include "links/orvane/USBOrvane.h"
#include "links/usb/USBNative.h"
#include "links/usb/UsbSharedArea.h"
#include "links/usb/ZynUsb.h"

#include "links/UsbTestSupport.h"
#include "support/EventWait.h"
#include "support/TempDir.h"
#include "links/LinkTestSupport.h"
#include "support/GuiApp.h"
#include "support/Preloaded.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace
{
// One peer process: commands in on its standard input, one answer line each.
// Lines it prints unasked (device events, the take-over notice) are kept
// aside in `notices`.
class Peer
{
public:
    explicit Peer(const std::string& suffix, const std::vector<std::string>& environment = {})
    {
        int toPeer[2];
        int fromPeer[2];
        if (pipe(toPeer) != 0 || pipe(fromPeer) != 0)
            throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(toPeer[0], 0);
            dup2(fromPeer[1], 1);
            close(toPeer[1]);
            close(fromPeer[0]);
            for (const std::string& entry : environment)
                putenv(const_cast<char*>(entry.c_str()));
            execl(ZYNUSB_PEER, ZYNUSB_PEER, suffix.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toPeer[0]);
        close(fromPeer[1]);
        m_in = toPeer[1];
        m_out = fromPeer[0];
        const std::string ready = Line(30000);
        if (ready.rfind("ready", 0) != 0)
            throw std::runtime_error("peer did not start: " + ready);
    }

    ~Peer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGCONT);
            Write("exit\n");
            for (int i = 0; i < 200 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_in);
        close(m_out);
    }

    // Sends a command and returns its answer.
    std::string Ask(const std::string& command, int timeoutMs = 15000)
    {
        Send(command);
        return Answer(timeoutMs);
    }
    void Send(const std::string& command) { Write(command + "\n"); }
    std::string Answer(int timeoutMs = 15000)
    {
        for (;;)
        {
            std::string line = Line(timeoutMs);
            if (line.rfind("event ", 0) == 0 || line.find("taking over") != std::string::npos)
            {
                notices.push_back(line);
                continue;
            }
            return line;
        }
    }
    // Waits for unasked lines until `count` of them are there.
    bool WaitNotices(std::size_t count, int timeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (notices.size() < count && std::chrono::steady_clock::now() < end)
        {
            std::string line = Line(100, true);
            if (!line.empty())
                notices.push_back(line);
        }
        return notices.size() >= count;
    }

    void Signal(int signal) { kill(m_pid, signal); }
    // Stops the process and returns once it has stopped.
    void Stop()
    {
        kill(m_pid, SIGSTOP);
        int status = 0;
        waitpid(m_pid, &status, WUNTRACED);
    }
    void Kill()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0); // no zombie that still looks alive
        m_pid = -1;
    }
    int Pid() const { return m_pid; }
    bool TookOver() const
    {
        for (const std::string& line : notices)
            if (line == "******taking over*******")
                return true;
        return false;
    }

    std::vector<std::string> notices;

private:
    void Write(const std::string& text)
    {
        if (::write(m_in, text.data(), text.size()) < 0)
            return;
    }

    std::string Line(int timeoutMs, bool quiet = false)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            const std::size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos)
            {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                if (quiet)
                    return {};
                throw std::runtime_error("no answer from peer");
            }
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(m_out, chunk, sizeof chunk);
            if (got <= 0)
            {
                if (quiet)
                    return {};
                throw std::runtime_error("peer ended");
            }
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A bound on a request that needs no time-out: well under the broker's 20 s
// request time-out, and beyond anything a loaded machine adds.
constexpr int kWithoutTimeOutMs = 10000;
// How long a take-over may take after the request time-out ran out (the new
// owner opens its device and runs the request), on a loaded machine.
constexpr int kTakeOverMs = 10000;

// The environment that sets a peer's wall clock `ms` off the kernel's (a
// preloaded shift, tests/wallclock): deadlines it takes from the wall clock
// are then `ms` off what the kernel measures them by, as after the wall clock
// was stepped while they ran.
std::vector<std::string> ShiftedWallClock(int ms)
{
    std::vector<std::string> environment = zyn::test::Preloaded({ZYN_WALL_CLOCK_SHIFT});
    environment.push_back("ZYN_WALL_CLOCK_SHIFT_MS=" + std::to_string(ms));
    return environment;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Points XDG_RUNTIME_DIR at the given folder for the scope's length.
class BrokerRuntimeDirScope
{
public:
    explicit BrokerRuntimeDirScope(const std::string& path)
    {
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR"))
            m_previous = previous;
        m_hadOne = std::getenv("XDG_RUNTIME_DIR") != nullptr;
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~BrokerRuntimeDirScope()
    {
        if (m_hadOne)
            setenv("XDG_RUNTIME_DIR", m_previous.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    BrokerRuntimeDirScope(const BrokerRuntimeDirScope&) = delete;
    BrokerRuntimeDirScope& operator=(const BrokerRuntimeDirScope&) = delete;

private:
    std::string m_previous;
    bool m_hadOne = false;
};

// A user id other than this run's, to give files and folders away to (root
// only) or to become in a child.
uid_t BrokerStrangerUid()
{
    return geteuid() == 65534 ? 65533 : 65534;
}

struct BrokerPathState
{
    bool exists = false;
    bool isFile = false;
    bool isFolder = false;
    bool isSocket = false;
    uid_t owner = 0;
    unsigned mode = 0;
};

BrokerPathState BrokerPathStateOf(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return {};
    return {true, S_ISREG(st.st_mode), S_ISDIR(st.st_mode), S_ISSOCK(st.st_mode), st.st_uid,
            static_cast<unsigned>(st.st_mode & 07777)};
}

class UsbBrokerTest : public testing::Test
{
protected:
    zyn::test::BrokerNamespace names;
    const std::string& Suffix() const { return names.Suffix(); }
};
} // namespace

TEST_F(UsbBrokerTest, TheFirstProcessOwnsTheDeviceAndServesTheOthers)
{
    Peer a(Suffix());
    Peer b(Suffix());
    ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(b.Ask("open 0x2a5e 0x100"), "ok");
    EXPECT_EQ(b.Ask("name"), "USB HID Class");
    EXPECT_EQ(Words(b.Ask("write 0x40 a1b2"))[0], "0");
    const auto fromB = Words(b.Ask("read 0x40 2"));
    ASSERT_GE(fromB.size(), 2u);
    EXPECT_EQ(fromB[0], "2");
    EXPECT_EQ(fromB[1], "a1b2");
    // The same request in the owner answers the same.
    EXPECT_EQ(Words(a.Ask("read 0x40 2"))[1], "a1b2");
    // Only the owner's projector saw requests; only the owner holds a device.
    EXPECT_EQ(Words(a.Ask("state"))[0], "1");
    EXPECT_EQ(Words(a.Ask("state"))[1], "1");
    EXPECT_EQ(b.Ask("state"), "0 0 0");
    EXPECT_FALSE(b.TookOver());
}

TEST_F(UsbBrokerTest, OtherIdsAreRefusedButTheTwoDefaultProductsAreOneDevice)
{
    Peer a(Suffix());
    Peer b(Suffix());
    ASSERT_EQ(a.Ask("open 0 0"), "ok"); // the default ids
    const std::string vendor = std::to_string(zyn::kDefaultUsbVendorId);
    EXPECT_EQ(b.Ask("open " + vendor + " 0x200").rfind("null", 0), 0u);
    EXPECT_EQ(b.Ask("open " + vendor + " " + std::to_string(zyn::kDefaultUsbProductId2)), "ok");
    // Ids that only another process's device has are another device.
    EXPECT_EQ(b.Ask("open 0x2a5e 0x101").rfind("null", 0), 0u);
    EXPECT_EQ(b.Ask("state"), "0 0 0") << "nothing was opened in the second process";
}

TEST_F(UsbBrokerTest, AKilledOwnerIsTakenOverAtOnce)
{
    Peer a(Suffix());
    Peer b(Suffix());
    ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(b.Ask("open 0x2a5e 0x100"), "ok");
    a.Kill();
    const auto read = Words(b.Ask("read 0 2"));
    ASSERT_GE(read.size(), 3u);
    EXPECT_EQ(read[0], "2");
    EXPECT_LT(std::stoi(read[2]), kWithoutTimeOutMs) << "a dead owner costs no time-out";
    EXPECT_TRUE(b.TookOver());
    EXPECT_EQ(b.Ask("state"), "1 1 1");
}

TEST_F(UsbBrokerTest, AnOwnerKilledWhileHoldingTheLockLeavesItUsable)
{
    Peer a(Suffix());
    Peer b(Suffix());
    ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(b.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(a.Ask("hold-lock"), "held");
    a.Kill();
    const auto read = Words(b.Ask("read 0 2"));
    ASSERT_GE(read.size(), 1u);
    EXPECT_EQ(read[0], "2");
    EXPECT_TRUE(b.TookOver());
}

// The request time-out is measured on the monotonic clock: a step of the
// wall clock (NTP just after boot, a user setting the time) neither ends it
// early, taking the device from an owner that still serves it, nor makes it
// last as long as the step. The requester's wall clock is set 30 s behind and
// ahead of the kernel's, as after such a step.
TEST_F(UsbBrokerTest, AStoppedOwnerIsTakenOverAfterTheRequestTimeOut)
{
    for (const int shiftMs : {0, -30000, 30000})
    {
        SCOPED_TRACE("the requester's wall clock " + std::to_string(shiftMs) + " ms off the kernel's");
        Peer a(Suffix());
        Peer b(Suffix(), ShiftedWallClock(shiftMs));
        ASSERT_NEAR(std::stoll(b.Ask("wallclock")), shiftMs, 1000);
        ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
        ASSERT_EQ(b.Ask("open 0x2a5e 0x100"), "ok");
        ASSERT_EQ(b.Ask("settimeouts 1000 1000"), "1500");
        a.Stop();
        const auto read = Words(b.Ask("read 0 2", 60000));
        ASSERT_GE(read.size(), 3u);
        EXPECT_EQ(read[0], "2");
        const int ms = std::stoi(read[2]);
        EXPECT_GE(ms, 1500);
        EXPECT_LT(ms, 1500 + kTakeOverMs);
        EXPECT_TRUE(b.TookOver());
        a.Signal(SIGCONT);
        // The old owner is a requester now, served by the new one, and has
        // let go of its device.
        ASSERT_EQ(Words(a.Ask("write 0x50 0102"))[0], "0");
        EXPECT_EQ(Words(b.Ask("read 0x50 2"))[1], "0102");
        EXPECT_EQ(Words(a.Ask("state"))[0], "0");
        EXPECT_EQ(Words(a.Ask("state"))[1], "0");
    }
}

// While a process waits for the request lock it serves the requests posted to
// it, between short steps of its wait: the holder of the lock may be waiting
// for exactly that. The steps are measured on the monotonic clock; with the
// owner's wall clock 30 s ahead of the kernel's, a step on the wall clock
// would keep the holder's request waiting until it gave the owner up.
TEST_F(UsbBrokerTest, AnOwnerWaitingForTheLockServesItsHolderWhateverTheWallClockSays)
{
    Peer owner(Suffix(), ShiftedWallClock(30000));
    Peer holder(Suffix());
    ASSERT_NEAR(std::stoll(owner.Ask("wallclock")), 30000, 1000);
    ASSERT_EQ(owner.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(holder.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(holder.Ask("settimeouts 4000 4000"), "6000");
    ASSERT_EQ(holder.Ask("lock"), "held");
    // The owner's own request waits for the lock; the holder's request,
    // posted after it, is served from that wait.
    owner.Send("write 0x58 1111");
    ASSERT_EQ(Words(holder.Ask("write 0x5a 2222", 60000))[0], "0");
    EXPECT_FALSE(holder.TookOver());
    ASSERT_EQ(holder.Ask("unlock"), "ok");
    EXPECT_EQ(Words(owner.Answer())[0], "0");
    EXPECT_EQ(Words(owner.Ask("read 0x5a 2"))[1], "2222");
    EXPECT_EQ(Words(owner.Ask("read 0x58 2"))[1], "1111");
    EXPECT_EQ(Words(owner.Ask("state"))[0], "1") << "still the owner";
}

// A device watcher waits for events in short steps, to see between them
// whether it is told to stop. Measured on the monotonic clock, a wall clock
// 30 s ahead of the kernel's does not keep it waiting that long.
TEST_F(UsbBrokerTest, AWatcherStopsAtOnceWhateverTheWallClockSays)
{
    Peer a(Suffix(), ShiftedWallClock(30000));
    ASSERT_NEAR(std::stoll(a.Ask("wallclock")), 30000, 1000);
    ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(a.Ask("watch"), "ok");
    // After an event, the watcher goes back to its wait.
    ASSERT_EQ(a.Ask("unplug"), "ok");
    ASSERT_TRUE(a.WaitNotices(2, 20000)); // the take-over notice and the event
    EXPECT_EQ(a.notices.back(), "event 1");
    ASSERT_EQ(a.Ask("watcher-waits"), "ok");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(a.Ask("unwatch", 60000), "ok");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWithoutTimeOutMs));
}

TEST_F(UsbBrokerTest, AClosedOwnerFailsTheNextRequestWhichThenTakesOver)
{
    Peer a(Suffix());
    Peer b(Suffix());
    ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(b.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(a.Ask("close"), "ok");
    const auto read = Words(b.Ask("read 0 2"));
    ASSERT_GE(read.size(), 3u);
    EXPECT_EQ(read[0], "2");
    EXPECT_LT(std::stoi(read[2]), kWithoutTimeOutMs);
    EXPECT_TRUE(b.TookOver());
}

TEST_F(UsbBrokerTest, TheObjectIsAPrivateFileInTheRuntimeFolderAndGoesWithItsLastUser)
{
    zyn::test::TempDir runtime; // made 0700, as a session's runtime folder is
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.path().string()};
    const std::string object = (runtime / zyn::usb::SharedObjectName(Suffix())).string();
    const auto socketOf = [&](int pid) { return (runtime / zyn::usb::RequestSocketName(Suffix(), pid)).string(); };
    {
        Peer a(Suffix(), environment);
        int second = 0;
        {
            Peer b(Suffix(), environment);
            second = b.Pid();
            ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
            ASSERT_EQ(b.Ask("open 0x2a5e 0x100"), "ok");
            const BrokerPathState file = BrokerPathStateOf(object);
            EXPECT_TRUE(file.isFile);
            EXPECT_EQ(file.owner, geteuid());
            EXPECT_EQ(file.mode, 0600u);
            EXPECT_TRUE(BrokerPathStateOf(socketOf(a.Pid())).isSocket);
            EXPECT_TRUE(BrokerPathStateOf(socketOf(b.Pid())).isSocket);
        }
        EXPECT_TRUE(BrokerPathStateOf(object).exists) << "still in use by the first process";
        EXPECT_FALSE(BrokerPathStateOf(socketOf(second)).exists) << "a process takes its socket with it";
        EXPECT_EQ(a.Ask("name"), "USB HID Class");
    }
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path())) << "left behind by the last user";

    // A user killed on the spot leaves the object and its socket; the next
    // user takes the object over and, being the last again, removes both.
    {
        Peer killed(Suffix(), environment);
        ASSERT_EQ(killed.Ask("open 0x2a5e 0x100"), "ok");
        const int killedPid = killed.Pid();
        killed.Kill();
        EXPECT_TRUE(BrokerPathStateOf(object).exists);
        EXPECT_TRUE(BrokerPathStateOf(socketOf(killedPid)).isSocket);
        Peer next(Suffix(), environment);
        ASSERT_EQ(next.Ask("open 0x2a5e 0x100"), "ok");
        EXPECT_EQ(Words(next.Ask("write 0x30 abcd"))[0], "0");
        EXPECT_EQ(Words(next.Ask("read 0x30 2"))[1], "abcd");
        EXPECT_TRUE(next.TookOver());
    }
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path())) << "left behind by the last user";
}

TEST_F(UsbBrokerTest, AnObjectUnderTheOldNameInTheFolderEveryUserSharesDoesNotStopTheLink)
{
    // The name the object once had in /dev/shm, where any local user can
    // create it first: planted by another user (or, without root to be one,
    // by this user but open to everyone).
    const std::string oldName = "/ZYNUSB_Shared_Memory_v2_" + std::to_string(geteuid()) + Suffix();
    const bool asOtherUser = geteuid() == 0;
    const pid_t planter = fork();
    if (planter == 0)
    {
        if (asOtherUser && setuid(BrokerStrangerUid()) != 0)
            _exit(2);
        const int fd = shm_open(oldName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || fchmod(fd, 0666) != 0)
            _exit(3);
        _exit(ftruncate(fd, sizeof(zyn::usb::UsbSharedArea)) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(planter, &status, 0), planter);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "planting failed: " << status;
    struct PlantedRemoval
    {
        std::string name;
        ~PlantedRemoval() { shm_unlink(name.c_str()); }
    } removal{oldName};

    Peer a(Suffix());
    Peer b(Suffix());
    ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(b.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(Words(b.Ask("write 0x48 5a5a"))[0], "0");
    EXPECT_EQ(Words(b.Ask("read 0x48 2"))[1], "5a5a");
    EXPECT_EQ(Words(a.Ask("state"))[0], "1");
    const BrokerPathState planted = BrokerPathStateOf("/dev/shm" + oldName);
    EXPECT_TRUE(planted.exists) << "someone else's object is left alone";
    EXPECT_EQ(planted.owner, asOtherUser ? BrokerStrangerUid() : geteuid());
    EXPECT_EQ(planted.mode, 0666u);
}

TEST_F(UsbBrokerTest, ALateCompletionDoesNotSatisfyTheRequestWaiting)
{
    Peer a(Suffix());
    Peer b(Suffix());
    ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(b.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(Words(b.Ask("write 0x60 beef"))[0], "0");
    // While the owner works on the request, a completion of an earlier
    // request turns up.
    ASSERT_EQ(a.Ask("slow-next 800"), "ok");
    ASSERT_EQ(a.Ask("stale-next"), "ok");
    const auto read = Words(b.Ask("read 0x60 2"));
    ASSERT_GE(read.size(), 3u);
    EXPECT_EQ(read[0], "2");
    EXPECT_EQ(read[1], "beef");
    EXPECT_GE(std::stoi(read[2]), 800) << "the stale completion was taken for the answer";
    EXPECT_FALSE(b.TookOver());
}

TEST_F(UsbBrokerTest, AttachAndDetachReachEveryProcess)
{
    Peer a(Suffix());
    Peer b(Suffix());
    Peer c(Suffix());
    ASSERT_EQ(a.Ask("open 0x2a5e 0x100"), "ok");
    ASSERT_EQ(b.Ask("open 0x2a5e 0x100"), "ok");
    for (Peer* p : {&a, &b, &c})
        ASSERT_EQ(p->Ask("watch"), "ok");
    ASSERT_EQ(a.Ask("unplug"), "ok");
    ASSERT_EQ(a.Ask("plug"), "ok");
    for (Peer* p : {&a, &b, &c})
    {
        std::vector<std::string> events;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zyn::test::kOtherProgramWaitMs);
        while (events.size() < 2 && std::chrono::steady_clock::now() < end)
        {
            p->WaitNotices(p->notices.size() + 1, 100);
            events.clear();
            for (const std::string& line : p->notices)
                if (line.rfind("event", 0) == 0)
                    events.push_back(line);
        }
        EXPECT_EQ(events, (std::vector<std::string>{"event 1", "event 0"}));
    }
}

TEST_F(UsbBrokerTest, ThreeProcessesOfTwoHundredRequestsEachGetTheirOwnReplies)
{
    Peer a(Suffix());
    Peer b(Suffix());
    Peer c(Suffix());
    for (Peer* p : {&a, &b, &c})
        ASSERT_EQ(p->Ask("open 0x2a5e 0x100"), "ok");
    a.Send("stress 200 0x1000");
    b.Send("stress 200 0x2000");
    c.Send("stress 200 0x3000");
    EXPECT_EQ(a.Answer(60000), "stress ok");
    EXPECT_EQ(b.Answer(60000), "stress ok");
    EXPECT_EQ(c.Answer(60000), "stress ok");
    EXPECT_EQ(Words(a.Ask("state"))[2], "1200") << "every request reached the owner's device once";
    EXPECT_FALSE(b.TookOver());
    EXPECT_FALSE(c.TookOver());
}

// --- one process ----------------------------------------------------------------

class UsbBrokerInProcessTest : public testing::Test
{
protected:
    UsbBrokerInProcessTest() { UsbHidApi::Instance().SetBackend(projector.bus->MakeBackend()); }
    ~UsbBrokerInProcessTest() override
    {
        ZynUsbClose(nullptr);
        zyn::test::IsolateUsbLayers();
    }

    zyn::test::BrokerNamespace names;
    zyn::test::SimulatedHidProjector projector;
};

TEST_F(UsbBrokerInProcessTest, RequestSizesTimeOutsAndTheSmallActions)
{
    ASSERT_NE(ZynUsbOpen(0x2A5E, 0x0100), nullptr);
    EXPECT_STREQ(ZynUsbGetName(nullptr), "USB HID Class");
    EXPECT_EQ(ZynUsbGetMaxPacketSize(nullptr, 1), 64);
    int vendor = 0, product = 0;
    EXPECT_EQ(ZynUsbGetIds(nullptr, &vendor, &product), 1);
    EXPECT_EQ(vendor, 0x2A5E);
    EXPECT_EQ(product, 0x0100);

    ZynUsbSetTimeouts(10000, 10000);
    EXPECT_EQ(zyn::usb::RequestTimeoutMs(), 15000);
    EXPECT_EQ(UsbHidApi::Instance().ReadTimeout(), 10000);
    ZynUsbSetTimeouts(333, 700);
    EXPECT_EQ(zyn::usb::RequestTimeoutMs(), 499);
    EXPECT_EQ(UsbHidApi::Instance().WriteTimeout(), 700);

    std::vector<std::uint8_t> data(577, 0);
    std::uint8_t reply[580];
    EXPECT_EQ(ZynUsbTransact(nullptr, 0, 0, data.data(), 577, reply, sizeof reply), -1);
    EXPECT_STREQ(ZynUsbLastError(), "Error: request size > 512");
    projector.journal.Clear();
    EXPECT_EQ(ZynUsbTransact(nullptr, 0, 0, data.data(), 576, reply, sizeof reply), 0);
    EXPECT_EQ(projector.journal.Size(), 1u);
    EXPECT_EQ(ZynUsbRawRequest(nullptr, data.data(), 579, reply, sizeof reply), -1);
    EXPECT_STREQ(ZynUsbLastError(), "Error: request size > 512");
    ZynUsbSetTimeouts(10000, 10000);
}

TEST_F(UsbBrokerInProcessTest, TheTraceFileGetsABeforeAndAnAfterDumpOfEveryAction)
{
    zyn::test::TempDir dir;
    const std::string file = (dir.path() / "usb.log").string();
    setenv("ZYNUSB_LOGFILE", file.c_str(), 1);
    ASSERT_NE(ZynUsbOpen(0x2A5E, 0x0100), nullptr); // runs GetName
    ZynUsbGetMaxPacketSize(nullptr, 0x81);
    unsetenv("ZYNUSB_LOGFILE");

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<std::string> banners;
    for (const std::string& line : lines)
        if (line.rfind("*********", 0) == 0)
            banners.push_back(line);
    EXPECT_EQ(banners, (std::vector<std::string>{"********* Before Unknown Action", "********* After Unknown Action",
                                                 "********* Before GetMaxPacketSizeAction",
                                                 "********* After GetMaxPacketSizeAction"}));
    ASSERT_GE(lines.size(), 60u);
    const std::string pid = std::to_string(getpid());
    char window[32];
    std::snprintf(window, sizeof window, "0x%08x", static_cast<unsigned>(getpid()));
    EXPECT_EQ(lines[1], "Owner: " + pid + ", Waiting: " + pid + ", OwnerHWND: " + window);
    EXPECT_EQ(lines[3], "Vid: 10846, Pid: 256");
    EXPECT_EQ(lines[6], "Setup Buffer");
    EXPECT_EQ(lines[7], "0000: 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[8], "Read/Write Buffer");
    EXPECT_EQ(lines[9].size(), std::string("0000:").size() + 16 * 3);
    EXPECT_EQ(lines[9 + 36], "0240: 00 00 00 00");
    EXPECT_EQ(lines[9 + 37].rfind("Last Status: ", 0), 0u);
    EXPECT_EQ(lines[9 + 38], "-----------------------------------------------------");
    // The After dump of the packet-size request shows its answer.
    bool answered = false;
    for (const std::string& line : lines)
        answered = answered || line == "Size: 0, Return: 64";
    EXPECT_TRUE(answered);
}

// The user's folder under the broker's fallback parent (/dev/shm), which the
// broker makes where the runtime folder may not be used, in use by a test. It
// is made here when missing and held (a shared lock on it) for the test's
// length, so that no test program running beside this one removes it
// meanwhile; the last test out removes it, unless something else of the
// user's (a program running without a runtime folder) has objects in it.
class FallbackFolderInUse
{
public:
    FallbackFolderInUse() : m_path(std::string(zyn::usb::kFallbackParent) + "/zynusb-" + std::to_string(geteuid()))
    {
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt)
        {
            const bool made = ::mkdir(m_path.c_str(), 0700) == 0;
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return; // not a folder, or another user's: the test meets it as the broker does
            struct stat held{};
            struct stat named{};
            if (::flock(fd, LOCK_SH) == 0 && ::fstat(fd, &held) == 0 && ::lstat(m_path.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            {
                if (made)
                    ::fchmod(fd, 0700); // as the broker makes it, whatever the umask took away
                m_fd = fd;
                m_ours = held.st_uid == ::geteuid();
            }
            else
            {
                ::close(fd); // removed meanwhile by the last test out of it
            }
        }
    }
    ~FallbackFolderInUse()
    {
        if (m_fd < 0)
            return;
        if (m_ours && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            ::rmdir(m_path.c_str()); // only while empty
        ::close(m_fd);
    }
    FallbackFolderInUse(const FallbackFolderInUse&) = delete;
    FallbackFolderInUse& operator=(const FallbackFolderInUse&) = delete;

private:
    std::string m_path;
    int m_fd = -1;
    bool m_ours = false;
};

// The broker of this process in a runtime folder of the test's own.
class UsbBrokerFolderTest : public testing::Test
{
protected:
    UsbBrokerFolderTest() { UsbHidApi::Instance().SetBackend(projector.bus->MakeBackend()); }
    ~UsbBrokerFolderTest() override
    {
        ZynUsbClose(nullptr);
        zyn::test::IsolateUsbLayers();
    }

    // Made by a test the broker of which falls back to the folder; it goes
    // last, once the broker is closed and its objects are gone.
    std::optional<FallbackFolderInUse> fallback;
    zyn::test::TempDir runtime;
    BrokerRuntimeDirScope runtimeScope{runtime.path().string()};
    zyn::test::BrokerNamespace names;
    zyn::test::SimulatedHidProjector projector;
};

TEST_F(UsbBrokerFolderTest, AnObjectThatIsNotTheUsersAloneIsRefused)
{
    const std::string uid = std::to_string(geteuid());
    const uid_t stranger = BrokerStrangerUid();
    const std::string strangerText = std::to_string(stranger);
    struct Case
    {
        const char* what;
        uid_t owner;
        mode_t mode;
        std::string says;
    } cases[] = {
        {"another user's, private to it", stranger, 0600, "is another user's (owner " + strangerText + ", mode 0600)"},
        {"another user's, open to all", stranger, 0666, "is another user's (owner " + strangerText + ", mode 0666)"},
        {"this user's, open to all", geteuid(), 0666, "is open to other users (owner " + uid + ", mode 0666)"},
        {"this user's, readable by the group", geteuid(), 0640,
         "is open to other users (owner " + uid + ", mode 0640)"},
    };
    const std::string path = (runtime / zyn::usb::SharedObjectName(names.Suffix())).string();
    bool leftOut = false;
    for (const Case& c : cases)
    {
        if (c.owner != geteuid() && geteuid() != 0)
        {
            leftOut = true; // only root can give a file away
            continue;
        }
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << c.what;
        ASSERT_EQ(ftruncate(fd, sizeof(zyn::usb::UsbSharedArea)), 0);
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        ASSERT_EQ(fchown(fd, c.owner, static_cast<gid_t>(-1)), 0);
        close(fd);
        EXPECT_EQ(ZynUsbOpen(0x2A5E, 0x0100), nullptr) << c.what;
        EXPECT_EQ(std::string(ZynUsbLastError()),
                  "Error: ZYNUSB shared memory " + path + " " + c.says + "; it is not used. Remove it to go on.")
            << c.what;
        EXPECT_EQ(BrokerPathStateOf(path).mode, c.mode) << c.what << ": someone else's object is left alone";
        unlink(path.c_str());
    }

    // Nor is a link in its place followed, wherever it leads.
    const std::string elsewhere = (runtime / "elsewhere").string();
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    EXPECT_EQ(ZynUsbOpen(0x2A5E, 0x0100), nullptr);
    EXPECT_EQ(std::string(ZynUsbLastError()),
              "Error: ZYNUSB shared memory " + path + " is a link; it is not used. Remove it to go on.");
    EXPECT_FALSE(BrokerPathStateOf(elsewhere).exists);
    unlink(path.c_str());

    // With the stranger gone the broker makes its own.
    EXPECT_NE(ZynUsbOpen(0x2A5E, 0x0100), nullptr);
    EXPECT_EQ(BrokerPathStateOf(path).mode, 0600u);
    if (leftOut)
        GTEST_SKIP() << "another user's cases were left out: only root can give a file away";
}

TEST_F(UsbBrokerFolderTest, ARuntimeFolderOpenToOthersIsPassedOverWithANoticeAndNeverUsed)
{
    fallback.emplace();
    ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);
    testing::internal::CaptureStderr();
    ASSERT_NE(ZynUsbOpen(0x2A5E, 0x0100), nullptr);
    EXPECT_EQ(ZynUsbGetMaxPacketSize(nullptr, 1), 64);
    const std::string told = testing::internal::GetCapturedStderr();

    const std::string ours = std::string(zyn::usb::kFallbackParent) + "/zynusb-" + std::to_string(geteuid());
    char notice[512];
    std::snprintf(notice, sizeof notice,
                  "ZYNUSB: XDG_RUNTIME_DIR %s is not this user's own with mode 0700 (owner %u, mode 0755); it is not "
                  "used, the USB broker uses %s instead.\n",
                  runtime.path().c_str(), static_cast<unsigned>(geteuid()), ours.c_str());
    EXPECT_EQ(told, notice) << "told once, not at every request";
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path())) << "nothing is made in a folder others can reach";
    EXPECT_EQ(zyn::usb::SharedFolderPath(), ours);
    const BrokerPathState folder = BrokerPathStateOf(ours);
    EXPECT_TRUE(folder.isFolder);
    EXPECT_EQ(folder.owner, geteuid());
    EXPECT_EQ(folder.mode, 0700u);
    EXPECT_EQ(BrokerPathStateOf(zyn::usb::SharedObjectPath(names.Suffix())).mode, 0600u);
}

// The runtime folder is the user's own with mode 0700, but the way to it is
// not: it lies in a folder every user can write to, or is reached through
// another user's link. Either user could swap it later, under the path the
// sockets are addressed by. It is passed over, told once.
TEST_F(UsbBrokerFolderTest, ARuntimeFolderOthersCanReachOnTheWayIsPassedOverWithANotice)
{
    fallback.emplace();
    const std::string ours = std::string(zyn::usb::kFallbackParent) + "/zynusb-" + std::to_string(geteuid());
    const std::string shared = (runtime / "shared").string();
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((shared + "/rt").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((runtime / "private").c_str(), 0700), 0);
    const std::string link = (runtime / "link").string();
    ASSERT_EQ(symlink("private", link.c_str()), 0);
    struct Case
    {
        std::string value;
        std::string says;
        bool rootOnly;
    } cases[] = {
        {shared + "/rt", "lies in " + shared + ", which other users can write to (owner " +
                             std::to_string(geteuid()) + ", mode 0777)",
         false},
        {link, "is reached through " + link + ", a link of another user (owner " +
                   std::to_string(BrokerStrangerUid()) + ")",
         true},
    };
    bool leftOut = false;
    for (const Case& c : cases)
    {
        if (c.rootOnly)
        {
            if (geteuid() != 0)
            {
                leftOut = true; // only root can give a link away
                continue;
            }
            ASSERT_EQ(lchown(link.c_str(), BrokerStrangerUid(), static_cast<gid_t>(-1)), 0);
        }
        std::string told;
        {
            // Objects of their own, so the folder is looked for afresh.
            zyn::test::BrokerNamespace caseNames;
            BrokerRuntimeDirScope scope(c.value);
            testing::internal::CaptureStderr();
            EXPECT_NE(ZynUsbOpen(0x2A5E, 0x0100), nullptr) << c.value;
            EXPECT_EQ(ZynUsbGetMaxPacketSize(nullptr, 1), 64);
            EXPECT_EQ(ZynUsbGetMaxPacketSize(nullptr, 2), 64);
            EXPECT_EQ(zyn::usb::SharedFolderPath(), ours);
            ZynUsbClose(nullptr);
            told = testing::internal::GetCapturedStderr();
        }
        zyn::usb::SetBrokerNamespace(names.Suffix());
        EXPECT_EQ(told, "ZYNUSB: XDG_RUNTIME_DIR " + c.value + " " + c.says +
                            "; it is not used, the USB broker uses " + ours + " instead.\n")
            << "told once, not at every request";
        EXPECT_TRUE(std::filesystem::is_empty(shared + "/rt"));
        EXPECT_TRUE(std::filesystem::is_empty(runtime / "private"));
    }
    if (leftOut)
        GTEST_SKIP() << "another user's cases were left out: only root can give a link away";
}

TEST_F(UsbBrokerInProcessTest, TheSharedRecordAndTheRequestChannelAreTheUsersAlone)
{
    ASSERT_NE(ZynUsbOpen(0x2A5E, 0x0100), nullptr);
    // Wherever this run's environment puts it.
    const BrokerPathState folder = BrokerPathStateOf(zyn::usb::SharedFolderPath());
    EXPECT_TRUE(folder.isFolder);
    EXPECT_EQ(folder.owner, geteuid());
    EXPECT_EQ(folder.mode, 0700u);
    const BrokerPathState object = BrokerPathStateOf(zyn::usb::SharedObjectPath(names.Suffix()));
    EXPECT_TRUE(object.isFile);
    EXPECT_EQ(object.owner, geteuid());
    EXPECT_EQ(object.mode, 0600u);

    // Another user cannot reach the request socket at all; this user can
    // (and a datagram carrying no current request does nothing).
    const std::string socketPath =
        zyn::usb::SharedFolderPath() + "/" + zyn::usb::RequestSocketName(names.Suffix(), getpid());
    ASSERT_TRUE(BrokerPathStateOf(socketPath).isSocket);
    const auto post = [&](bool asOtherUser) {
        const pid_t child = fork();
        if (child == 0)
        {
            if (asOtherUser && setuid(BrokerStrangerUid()) != 0)
                _exit(2);
            const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
            const std::uint32_t id = 12345;
            _exit(sendto(fd, &id, sizeof id, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 4 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    if (getuid() == 0)
    {
        EXPECT_EQ(post(true), 1) << "another user's datagram got through";
    }
    ASSERT_EQ(post(false), 0);
    EXPECT_EQ(zyn::usb::Pump(5000), 1);
    if (getuid() != 0)
        GTEST_SKIP() << "a datagram from another user needs root to send";
}

// --- where the broker keeps its objects -------------------------------------------

TEST(UsbBrokerFolder, TheRuntimeFolderIsUsedOnlyWhenItIsTheUsersOwnWithMode0700)
{
    const std::string uid = std::to_string(geteuid());
    const uid_t stranger = BrokerStrangerUid();
    struct Case
    {
        const char* what;
        mode_t mode;
        uid_t owner;
        const char* says; // null: used; "owner U": this user, "owner S": the stranger
    } cases[] = {
        {"private", 0700, geteuid(), nullptr},
        {"readable by all", 0755, geteuid(), "is not this user's own with mode 0700 (owner U, mode 0755)"},
        {"open to the group", 0770, geteuid(), "is not this user's own with mode 0700 (owner U, mode 0770)"},
        {"writable by all, sticky", 01777, geteuid(), "is not this user's own with mode 0700 (owner U, mode 1777)"},
        {"not even this user's access", 0500, geteuid(), "is not this user's own with mode 0700 (owner U, mode 0500)"},
        {"another user's", 0700, stranger, "is not this user's own with mode 0700 (owner S, mode 0700)"},
    };
    bool leftOut = false;
    for (const Case& c : cases)
    {
        if (c.owner != geteuid() && geteuid() != 0)
        {
            leftOut = true; // only root can give a folder away
            continue;
        }
        zyn::test::TempDir runtime;
        zyn::test::TempDir parent;
        ASSERT_EQ(chmod(runtime.path().c_str(), c.mode), 0);
        ASSERT_EQ(chown(runtime.path().c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        const zyn::usb::SharedFolder folder =
            zyn::usb::FindSharedFolder(runtime.path().c_str(), parent.path().string(), true);
        ASSERT_TRUE(folder.Usable()) << c.what << ": " << folder.error;
        EXPECT_TRUE(folder.error.empty()) << c.what;
        if (c.says == nullptr)
        {
            EXPECT_EQ(folder.path, runtime.path().string()) << c.what;
            EXPECT_EQ(folder.notice, "") << c.what;
            continue;
        }
        const std::string ours = (parent / ("zynusb-" + uid)).string();
        EXPECT_EQ(folder.path, ours) << c.what;
        std::string says = c.says;
        if (const auto at = says.find("owner U"); at != std::string::npos)
            says.replace(at, 7, "owner " + uid);
        if (const auto at = says.find("owner S"); at != std::string::npos)
            says.replace(at, 7, "owner " + std::to_string(stranger));
        EXPECT_EQ(folder.notice, "ZYNUSB: XDG_RUNTIME_DIR " + runtime.path().string() + " " + says +
                                     "; it is not used, the USB broker uses " + ours + " instead.")
            << c.what;
    }

    // Values that name no usable folder at all.
    zyn::test::TempDir scratch;
    const std::string plainFile = (scratch / "file").string();
    std::ofstream(plainFile) << "x";
    const std::string missing = (scratch / "gone").string();
    const std::string tooLong = "/" + std::string(100, 'r');
    const struct
    {
        std::string value;
        std::string says;
    } odd[] = {
        {"run/user/" + uid, "is not an absolute path"},
        {missing, "cannot be opened: No such file or directory"},
        {plainFile, "cannot be opened: Not a directory"},
        {tooLong, "is too long a path for the broker's sockets"},
    };
    for (const auto& c : odd)
    {
        zyn::test::TempDir parent;
        const zyn::usb::SharedFolder folder = zyn::usb::FindSharedFolder(c.value.c_str(), parent.path().string(), true);
        const std::string ours = (parent / ("zynusb-" + uid)).string();
        EXPECT_EQ(folder.path, ours) << c.value;
        EXPECT_EQ(folder.notice, "ZYNUSB: XDG_RUNTIME_DIR " + c.value + " " + c.says +
                                     "; it is not used, the USB broker uses " + ours + " instead.");
    }

    // Not set at all: our own folder, and nothing to tell.
    for (const char* unset : {static_cast<const char*>(nullptr), ""})
    {
        zyn::test::TempDir parent;
        const zyn::usb::SharedFolder folder = zyn::usb::FindSharedFolder(unset, parent.path().string(), true);
        EXPECT_EQ(folder.path, (parent / ("zynusb-" + uid)).string());
        EXPECT_TRUE(folder.Usable());
        EXPECT_EQ(folder.notice, "");
    }
    if (leftOut)
        GTEST_SKIP() << "another user's cases were left out: only root can give a folder away";
}

TEST(UsbBrokerFolder, OurOwnFolderIsMadePrivateAndOneThatIsNotIsRefused)
{
    const std::string uid = std::to_string(geteuid());
    const uid_t stranger = BrokerStrangerUid();
    const auto refusal = [](const std::string& path, const std::string& fault) {
        return "Error: ZYNUSB folder " + path + " " + fault +
               "; it is not used. Remove it, or set XDG_RUNTIME_DIR to a folder of your own with mode 0700.";
    };

    {
        // Made when missing, private whatever the umask.
        zyn::test::TempDir parent;
        const std::string ours = (parent / ("zynusb-" + uid)).string();
        const mode_t umaskBefore = umask(0277);
        const zyn::usb::SharedFolder folder = zyn::usb::FindSharedFolder(nullptr, parent.path().string(), true);
        umask(umaskBefore);
        ASSERT_TRUE(folder.Usable()) << folder.error;
        const BrokerPathState made = BrokerPathStateOf(ours);
        EXPECT_TRUE(made.isFolder);
        EXPECT_EQ(made.owner, geteuid());
        EXPECT_EQ(made.mode, 0700u);
        // Found again as it is.
        EXPECT_TRUE(zyn::usb::FindSharedFolder(nullptr, parent.path().string(), false).Usable());
    }
    {
        // Only looked for, never made.
        zyn::test::TempDir parent;
        EXPECT_FALSE(zyn::usb::FindSharedFolder(nullptr, parent.path().string(), false).Usable());
        EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
    }

    const auto anotherUsers = [](const std::string& path, uid_t owner) {
        return "Error: ZYNUSB folder " + path + " belongs to another user (owner " + std::to_string(owner) +
               "); its owner must remove it. To go on, set XDG_RUNTIME_DIR to a folder of your own with mode 0700.";
    };
    struct Case
    {
        const char* what;
        mode_t mode;
        uid_t owner;
        std::string fault; // empty: another user's
    } cases[] = {
        {"open to all", 0755, geteuid(), "is not this user's own with mode 0700 (owner " + uid + ", mode 0755)"},
        {"writable by all", 0777, geteuid(), "is not this user's own with mode 0700 (owner " + uid + ", mode 0777)"},
        {"another user's", 0700, stranger, ""},
        {"another user's, open to all", 0777, stranger, ""},
    };
    bool leftOut = false;
    for (const Case& c : cases)
    {
        if (c.owner != geteuid() && geteuid() != 0)
        {
            leftOut = true; // only root can give a folder away
            continue;
        }
        zyn::test::TempDir parent;
        const std::string ours = (parent / ("zynusb-" + uid)).string();
        ASSERT_EQ(mkdir(ours.c_str(), 0700), 0);
        ASSERT_EQ(chmod(ours.c_str(), c.mode), 0);
        ASSERT_EQ(chown(ours.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        const zyn::usb::SharedFolder folder = zyn::usb::FindSharedFolder(nullptr, parent.path().string(), true);
        EXPECT_FALSE(folder.Usable()) << c.what;
        EXPECT_EQ(folder.error, c.fault.empty() ? anotherUsers(ours, c.owner) : refusal(ours, c.fault)) << c.what;
        const BrokerPathState left = BrokerPathStateOf(ours);
        EXPECT_EQ(left.mode, static_cast<unsigned>(c.mode)) << c.what << ": left as it was";
        EXPECT_EQ(left.owner, c.owner) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(ours)) << c.what;
    }

    // Something else under the name: a link (even to a private folder of
    // this user's) or a file.
    {
        zyn::test::TempDir parent;
        zyn::test::TempDir privateElsewhere;
        const std::string ours = (parent / ("zynusb-" + uid)).string();
        ASSERT_EQ(symlink(privateElsewhere.path().c_str(), ours.c_str()), 0);
        const zyn::usb::SharedFolder folder = zyn::usb::FindSharedFolder(nullptr, parent.path().string(), true);
        EXPECT_FALSE(folder.Usable());
        EXPECT_EQ(folder.error, refusal(ours, "is not a folder"));
    }
    {
        zyn::test::TempDir parent;
        const std::string ours = (parent / ("zynusb-" + uid)).string();
        std::ofstream(ours) << "x";
        const zyn::usb::SharedFolder folder = zyn::usb::FindSharedFolder(nullptr, parent.path().string(), true);
        EXPECT_FALSE(folder.Usable());
        EXPECT_EQ(folder.error, refusal(ours, "is not a folder"));
    }
    if (leftOut)
        GTEST_SKIP() << "another user's cases were left out: only root can give a folder away";
}

// Every folder on the way to the runtime folder is root's or this user's and
// writable by no one else unless sticky; every link on the way is root's or
// this user's, and where it leads is checked by the same rule.
TEST(UsbBrokerFolder, EveryFolderAndLinkOnTheWayToTheRuntimeFolderIsChecked)
{
    const std::string uid = std::to_string(geteuid());
    const std::string stranger = std::to_string(BrokerStrangerUid());
    struct Part
    {
        std::string name;   // under the case's folder
        mode_t mode;        // 0: a link
        std::string target; // of a link
        bool strangers;     // given to the stranger
    };
    struct Case
    {
        const char* what;
        std::vector<Part> parts;
        std::string runtime; // under the case's folder
        std::string says;    // empty: used; "@" stands for the case's folder
    };
    const std::vector<Case> cases = {
        {"in a folder of this user's", {{"a", 0700, "", false}, {"a/rt", 0700, "", false}}, "a/rt", ""},
        {"in a folder every user can write to",
         {{"a", 0777, "", false}, {"a/rt", 0700, "", false}},
         "a/rt",
         "lies in @/a, which other users can write to (owner " + uid + ", mode 0777)"},
        {"in a folder the group can write to",
         {{"a", 0770, "", false}, {"a/rt", 0700, "", false}},
         "a/rt",
         "lies in @/a, which other users can write to (owner " + uid + ", mode 0770)"},
        {"in a sticky folder every user can write to", {{"a", 01777, "", false}, {"a/rt", 0700, "", false}}, "a/rt",
         ""},
        {"two folders down a folder others can write to",
         {{"a", 0757, "", false}, {"a/b", 0755, "", false}, {"a/b/rt", 0700, "", false}},
         "a/b/rt",
         "lies in @/a, which other users can write to (owner " + uid + ", mode 0757)"},
        {"in another user's folder",
         {{"a", 0755, "", true}, {"a/rt", 0700, "", false}},
         "a/rt",
         "lies in @/a, which another user owns (owner " + stranger + ", mode 0755)"},
        {"through this user's link", {{"private", 0700, "", false}, {"link", 0, "private", false}}, "link", ""},
        {"through this user's link, back up and down",
         {{"a", 0755, "", false}, {"private", 0700, "", false}, {"a/link", 0, "../private", false}},
         "a/link",
         ""},
        {"through another user's link",
         {{"private", 0700, "", false}, {"link", 0, "private", true}},
         "link",
         "is reached through @/link, a link of another user (owner " + stranger + ")"},
        {"through another user's link in the middle",
         {{"a", 0755, "", false}, {"a/rt", 0700, "", false}, {"via", 0, "a", true}},
         "via/rt",
         "is reached through @/via, a link of another user (owner " + stranger + ")"},
        {"through a link to a folder in a folder others can write to",
         {{"a", 0777, "", false}, {"a/rt", 0700, "", false}, {"link", 0, "@/a/rt", false}},
         "link",
         "lies in @/a, which other users can write to (owner " + uid + ", mode 0777)"},
        {"through a loop of links",
         {{"one", 0, "two", false}, {"two", 0, "one", false}},
         "one",
         "cannot be opened: Too many levels of symbolic links"},
    };
    bool leftOut = false;
    for (const Case& c : cases)
    {
        const bool needsRoot = std::any_of(c.parts.begin(), c.parts.end(), [](const Part& p) { return p.strangers; });
        if (needsRoot && geteuid() != 0)
        {
            leftOut = true; // only root can give a folder or link away
            continue;
        }
        zyn::test::TempDir base;
        zyn::test::TempDir parent;
        const std::string at = base.path().string();
        const auto expand = [&at](std::string text) {
            if (const auto mark = text.find('@'); mark != std::string::npos)
                text.replace(mark, 1, at);
            return text;
        };
        for (const Part& part : c.parts)
        {
            const std::string path = at + "/" + part.name;
            if (part.mode == 0)
            {
                ASSERT_EQ(symlink(expand(part.target).c_str(), path.c_str()), 0) << c.what;
            }
            else
            {
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << c.what;
                ASSERT_EQ(chmod(path.c_str(), part.mode), 0) << c.what;
            }
            if (part.strangers)
            {
                ASSERT_EQ(lchown(path.c_str(), BrokerStrangerUid(), static_cast<gid_t>(-1)), 0) << c.what;
            }
        }
        const std::string runtime = at + "/" + c.runtime;
        const zyn::usb::SharedFolder folder = zyn::usb::FindSharedFolder(runtime.c_str(), parent.path().string(), true);
        ASSERT_TRUE(folder.Usable()) << c.what << ": " << folder.error;
        if (c.says.empty())
        {
            EXPECT_EQ(folder.path, runtime) << c.what;
            EXPECT_EQ(folder.notice, "") << c.what;
            continue;
        }
        const std::string ours = (parent / ("zynusb-" + uid)).string();
        EXPECT_EQ(folder.path, ours) << c.what;
        EXPECT_EQ(folder.notice, "ZYNUSB: XDG_RUNTIME_DIR " + runtime + " " + expand(c.says) +
                                     "; it is not used, the USB broker uses " + ours + " instead.")
            << c.what;
    }
    if (leftOut)
        GTEST_SKIP() << "another user's cases were left out: only root can give a folder or link away";
}

// Another user made this user's folder under the parent every user shares
// first (mode 0700): this user cannot even look in. The text says whose it
// is, that its owner must remove it, and that XDG_RUNTIME_DIR is the way on.
TEST(UsbBrokerFolder, AnotherUsersFolderInOurFoldersPlaceIsToldAsTheirs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two other users need root to be";
    const uid_t squatter = BrokerStrangerUid();
    const uid_t user = squatter - 1;
    zyn::test::TempDir parent;
    ASSERT_EQ(chmod(parent.path().c_str(), 01777), 0); // as /dev/shm
    const std::string ours = (parent / ("zynusb-" + std::to_string(user))).string();
    const pid_t first = fork();
    if (first == 0)
    {
        if (setuid(squatter) != 0)
            _exit(2);
        _exit(mkdir(ours.c_str(), 0700) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the squatter could not make it: " << status;

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t looker = fork();
    if (looker == 0)
    {
        close(pipeEnds[0]);
        if (setuid(user) != 0)
            _exit(2);
        const zyn::usb::SharedFolder folder = zyn::usb::FindSharedFolder(nullptr, parent.path().string(), true);
        const std::string told = (folder.Usable() ? "usable " : "") + folder.error;
        const bool sent = write(pipeEnds[1], told.data(), told.size()) == static_cast<ssize_t>(told.size());
        _exit(sent ? 0 : 3);
    }
    close(pipeEnds[1]);
    std::string told;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    ASSERT_EQ(waitpid(looker, &status, 0), looker);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(told, "Error: ZYNUSB folder " + ours + " belongs to another user (owner " + std::to_string(squatter) +
                        "); its owner must remove it. To go on, set XDG_RUNTIME_DIR to a folder of your own with "
                        "mode 0700.");
    const BrokerPathState left = BrokerPathStateOf(ours);
    EXPECT_EQ(left.owner, squatter) << "left as it was";
    EXPECT_EQ(left.mode, 0700u);
}

TEST_F(UsbBrokerTest, TheNativeLinkWorksThroughAnotherProcesssDevice)
{
    zyn::test::TempProfile profile;
    zyn::test::IsolateUsbLayers(); // this process has no device of its own
    Peer owner(Suffix());
    ASSERT_EQ(owner.Ask("open 0x2a5e 0x100"), "ok");
    {
        zyn::test::RecordedLog log;
        USBNative link(0x2A5E, 0x0100, &log.stream);
        ASSERT_EQ(link.Reset(), 1);
        EXPECT_EQ(link.TypeID(), 10);
        const std::uint8_t data[] = {0xC0, 0xFF, 0xEE};
        EXPECT_EQ(link.SendData(data, 0x36, 0x0070, 3), 0);
        EXPECT_EQ(Words(owner.Ask("read 0x70 3"))[1], "c0ffee");
        std::uint8_t got[3] = {};
        EXPECT_EQ(link.SendRead(0x36, 0x0070, nullptr, 0, got, 3), 0);
        EXPECT_EQ(std::vector<std::uint8_t>(got, got + 3), std::vector<std::uint8_t>(data, data + 3));
        EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
    }
    EXPECT_EQ(Words(owner.Ask("state"))[0], "1") << "the owner stays the owner";
}

TEST_F(UsbBrokerTest, TheOrvaneLinkWorksThroughAnotherProcesssDevice)
{
    zyn::test::TempProfile profile;
    zyn::test::IsolateUsbLayers(); // this process has no device of its own
    Peer owner(Suffix());
    ASSERT_EQ(owner.Ask("orvane 3"), "ok");
    ASSERT_EQ(owner.Ask("open 0x2a5e 0x100"), "ok");
    {
        zyn::test::RecordedLog log;
        USBOrvane link(0x2A5E, 0x0100, &log.stream);
        ASSERT_EQ(link.Reset(), 1);
        // Frames from this process reach the owner's device as they are...
        const std::uint8_t data[] = {0xC0, 0xFF, 0xEE};
        EXPECT_EQ(link.SendData(data, 0x36, 0x50, 3), 0);
        EXPECT_EQ(owner.Ask("last"), "02500300c0ffee02");
        // ... and its replies come back whole.
        std::uint8_t got[3] = {};
        EXPECT_EQ(link.ReadStr(0x37, got, 3), 0);
        EXPECT_EQ(owner.Ask("last"), "0450000054");
        EXPECT_EQ(std::vector<std::uint8_t>(got, got + 3), std::vector<std::uint8_t>(data, data + 3));
        EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
    }
    EXPECT_EQ(Words(owner.Ask("state"))[0], "1") << "the owner stays the owner";
}

TEST_F(UsbBrokerTest, AnOwnerWithAnEventLoopServesFromItsEventLoop)
{
    zyn::test::GuiApp(); // before the record is mapped: the request channel joins the event loop
    zyn::test::SimulatedHidProjector projector;
    UsbHidApi::Instance().SetBackend(projector.bus->MakeBackend());
    ASSERT_NE(ZynUsbOpen(0x2A5E, 0x0100), nullptr);
    ASSERT_TRUE(zyn::usb::IsOwner());
    projector.model.Poke(0x36, 0x0080, std::vector<std::uint8_t>{0x0A, 0x0B});
    projector.responder.SetReadLength(2);

    Peer b(Suffix());
    std::string opened, read;
    std::atomic<bool> answered{false};
    std::thread asker([&] {
        opened = b.Ask("open 0x2a5e 0x100");
        read = b.Ask("read 0x80 2");
        answered = true;
    });
    // Every request of the other process is served here, from the loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answered && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    asker.join();
    EXPECT_EQ(opened, "ok");
    ASSERT_GE(Words(read).size(), 2u);
    EXPECT_EQ(Words(read)[1], "0a0b");
    ZynUsbClose(nullptr);
    zyn::test::IsolateUsbLayers();
}
