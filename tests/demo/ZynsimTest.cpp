// The zynsim program as a process of its own: how it ends, what it refuses
// on its command line, and that it goes on answering while programs close
// and reopen its terminal.
#include "SimulatorProcess.h"

#include "LinkTestSupport.h"
#include "links/serial/CSerI2C.h"
#include "links/serial/CSerial.h"
#include "links/serial/SerialPortPath.h"
#include "support/EventWait.h"
#include "support/Occurrences.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gmock/gmock.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using zyn::test::Occurrences;
namespace fs = std::filesystem;
using testing::HasSubstr;
using zyn::test::SimulatorProcess;

// Waits until `done` holds or `limit` has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(zyn::test::kOtherProgramWaitMs))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A process that does nothing until it is killed: the one the simulator is
// told to outlive no longer than.
class IdleProcess
{
public:
    IdleProcess()
    {
        char sleep[] = "sleep";
        char seconds[] = "600";
        char* argv[] = {sleep, seconds, nullptr};
        if (posix_spawnp(&m_pid, "sleep", nullptr, nullptr, argv, environ) != 0)
            m_pid = -1;
    }
    ~IdleProcess() { End(); }
    IdleProcess(const IdleProcess&) = delete;
    IdleProcess& operator=(const IdleProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Kills and reaps it.
    void End()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

TEST(Zynsim, EndsOnASignalWhetherOrNotItsTerminalIsOpen)
{
    zyn::test::TempDir dir;
    struct Case
    {
        const char* name;
        bool open;
        int signal;
    };
    const Case cases[] = {
        {"SIGTERM before anyone opened the terminal", false, SIGTERM},
        {"SIGINT", false, SIGINT},
        {"SIGHUP while the terminal is open", true, SIGHUP},
    };
    for (const Case& c : cases)
    {
        SimulatorProcess simulator(dir.path(), {"--bus-khz", "0"});
        ASSERT_FALSE(simulator.Pty().empty()) << c.name;
        int fd = -1;
        if (c.open)
        {
            fd = ::open(simulator.Pty().c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(fd, 0) << c.name;
            ASSERT_TRUE(
                WaitFor([&] { return simulator.Output().find("opened the terminal") != std::string::npos; }))
                << c.name << "\n"
                << simulator.Output();
        }
        ASSERT_TRUE(simulator.Signal(c.signal)) << c.name;
        EXPECT_EQ(simulator.WaitForExit(std::chrono::milliseconds(zyn::test::kOtherProgramWaitMs)), 0) << c.name << "\n" << simulator.Output();
        if (fd >= 0)
            ::close(fd);
        EXPECT_THAT(simulator.Output(), HasSubstr("stopped by signal " + std::to_string(c.signal))) << c.name;
        EXPECT_FALSE(fs::exists(simulator.PtyFile())) << c.name;
    }
}

// The projector-control window closes its link when it closes, and the next
// one opens it again: the board is still there, with what was written to it,
// until the process it was told to watch has ended.
TEST(Zynsim, AnswersAcrossClosesAndReopensOfItsTerminalUntilTheWatchedProcessEnds)
{
    zyn::test::TempDir dir;
    IdleProcess suite;
    ASSERT_GT(suite.Pid(), 0);
    SimulatorProcess simulator(dir.path(), {"--bus-khz", "0", "--while-pid", std::to_string(suite.Pid())});
    ASSERT_FALSE(simulator.Pty().empty()) << simulator.Output();

    // The serial bridge link as the suite makes it, on COM1.
    zyn::test::TempProfile settings;
    settings.profile().WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(1).c_str(),
                                          simulator.Pty().c_str());
    settings.profile().WriteProfileInt("Serial", "Port", 1);
    zyn::test::ScriptedMessageBox boxes; // none expected: a box fails the test
    zyn::test::RecordedLog errors;

    std::uint8_t written = 0; // the brightness the board holds from the last opening
    for (int opening = 0; opening < 3; ++opening)
    {
        SCOPED_TRACE(testing::Message() << "opening " << opening);
        {
            CSerI2C link(&errors.stream);
            std::uint8_t reply[2] = {0xEE, 0xEE};
            // Brightness, after its status byte; 0x80 at power-up.
            ASSERT_EQ(link.SendRead(0x36, 0x20, nullptr, 0, reply, 2), 0) << errors.buffer.Plain();
            EXPECT_EQ(reply[0], 0x00) << "status";
            EXPECT_EQ(reply[1], opening == 0 ? 0x80 : written)
                << "what the last opening wrote is still there";
            written = static_cast<std::uint8_t>(0x40 + opening);
            ASSERT_EQ(link.SendByteToAddr(0x36, 0x20, written), 0) << errors.buffer.Plain();
        }
        ASSERT_EQ(CSerial::UseCount(), 0) << "the port is closed";
        // The simulator notices the close and goes on.
        ASSERT_TRUE(WaitFor(
            [&]
            {
                return Occurrences(simulator.Output(), "the terminal was closed") ==
                       static_cast<std::size_t>(opening + 1);
            }))
            << simulator.Output();
        if (opening == 1)
        {
            // Longer than the moment it used to give a closed terminal.
            EXPECT_FALSE(simulator.WaitForExit(std::chrono::seconds(2))) << simulator.Output();
        }
        ASSERT_FALSE(simulator.WaitForExit(std::chrono::milliseconds(0))) << simulator.Output();
    }
    EXPECT_TRUE(errors.buffer.Plain().empty()) << errors.buffer.Plain();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(Occurrences(simulator.Output(), "a program opened the terminal"), 3u) << simulator.Output();

    const pid_t watched = suite.Pid();
    suite.End();
    EXPECT_EQ(simulator.WaitForExit(std::chrono::milliseconds(zyn::test::kOtherProgramWaitMs)), 0) << simulator.Output();
    EXPECT_THAT(simulator.Output(), HasSubstr("zynsim: process " + std::to_string(watched) + " ended"));
    EXPECT_FALSE(fs::exists(simulator.PtyFile()));
}

TEST(Zynsim, RefusesACommandLineItCannotUse)
{
    zyn::test::TempDir dir;
    struct Case
    {
        std::vector<std::string> options;
        int exitCode;
        const char* says; // "": only that it cannot go on
    };
    // A process that has ended: its id names nothing to watch.
    pid_t gone = -1;
    {
        IdleProcess ended;
        gone = ended.Pid();
    }
    const Case cases[] = {
        {{"--bus-khz=400"}, 2, "--bus-khz=400 needs a value"},
        {{"--busy-ms"}, 2, "--busy-ms needs a value"},
        {{"--raise-error"}, 2, "--raise-error needs a value"},
        {{"--bus-khz", "-5"}, 2, "--bus-khz wants a number from 0, not \"-5\""},
        {{"--while-pid", "0"}, 2, "--while-pid wants a process id, not \"0\""},
        {{"--while-pid", "12x"}, 2, "--while-pid wants a process id, not \"12x\""},
        {{"--while-pid", std::to_string(gone)}, 1, "cannot watch process"},
    };
    for (const Case& c : cases)
    {
        SimulatorProcess simulator(dir.path(), c.options);
        EXPECT_TRUE(simulator.Pty().empty()) << c.options[0];
        EXPECT_EQ(simulator.WaitForExit(std::chrono::milliseconds(zyn::test::kOtherProgramWaitMs)), c.exitCode) << c.options[0];
        EXPECT_THAT(simulator.Output(), HasSubstr(c.says)) << c.options[0];
    }
}
} // namespace
