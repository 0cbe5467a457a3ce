#include "links/serial/CSerial.h"
#include "links/serial/SerialPortPath.h"

#include "links/LinkTestSupport.h"
#include "support/EventWait.h"
#include "support/OtherProgramsTerminal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using zyn::test::ByteVector;

namespace
{
// Two lines (COM3 and COM4) on pseudo-terminals, a recorded log for traces
// and errors.
class CSerialTest : public testing::Test
{
protected:
    CSerialTest()
    {
        Map(3, com3);
        Map(4, com4);
    }
    ~CSerialTest() override { EXPECT_EQ(CSerial::UseCount(), 0) << "a test left the port open"; }

    void Map(int port, const zyn::sim::PtyPeer& peer)
    {
        profile.profile().WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(port).c_str(),
                                             peer.SlavePath().c_str());
    }
    bool Open(CSerial& serial, int port) { return serial.Open(port, 115200, 0, 8, 0, 1, 1); }

    zyn::test::TempProfile profile;
    zyn::sim::PtyPeer com3;
    zyn::sim::PtyPeer com4;
    zyn::test::RecordedLog log;
};
} // namespace

TEST_F(CSerialTest, TwoObjectsShareThePortUntilTheLastCloses)
{
    CSerial a;
    CSerial b;
    a.SetDebug(1, &log.stream, &log.stream);
    ASSERT_TRUE(Open(a, 3));
    ASSERT_TRUE(Open(b, 3));
    EXPECT_EQ(CSerial::UseCount(), 2);
    EXPECT_EQ(CSerial::OpenPortNumber(), 3);

    a.Close();
    EXPECT_EQ(CSerial::UseCount(), 1);
    const auto msg = ByteVector({0x41, 0x42});
    EXPECT_EQ(b.SendData(msg.data(), 2), 2) << "the port stays open for the second object";
    EXPECT_EQ(com3.Take(), msg);
    b.Close();
    EXPECT_EQ(CSerial::UseCount(), 0);
    EXPECT_EQ(CSerial::OpenPortNumber(), 0);

    EXPECT_TRUE(log.buffer.Contains("CSerial::Open(3, 115200, 0, 8, 0, 1, 1)\n"));
    EXPECT_TRUE(log.buffer.Contains("Open successful (useCount:1)\n"));
    EXPECT_TRUE(log.buffer.Contains("CSerial::Close(), open:1\nClose successful (useCount:1)\n"));
}

TEST_F(CSerialTest, AnotherPortNumberIsRefusedWhileOneIsOpen)
{
    CSerial a;
    CSerial b;
    b.SetDebug(0, nullptr, &log.stream);
    ASSERT_TRUE(Open(a, 3));
    EXPECT_FALSE(Open(b, 4));
    EXPECT_EQ(log.buffer.Lines(),
              std::vector<std::string>{"Open failed: requested port (COM4) doesn't match already opened port (COM3)"});
    EXPECT_EQ(log.buffer.raw.rfind("<E>", 0), 0u) << "in the error colour";
    EXPECT_EQ(CSerial::UseCount(), 1);
}

TEST_F(CSerialTest, ClosingAnObjectThatNeverOpenedChangesNothing)
{
    CSerial a;
    CSerial idle;
    ASSERT_TRUE(Open(a, 3));
    idle.Close();
    EXPECT_EQ(CSerial::UseCount(), 1);
    EXPECT_EQ(CSerial::OpenPortNumber(), 3);
}

TEST_F(CSerialTest, MissingPortIsReportedAndTriedAgainNextTime)
{
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", "/dev/zyn-no-such-line");
    CSerial serial;
    serial.SetDebug(0, nullptr, &log.stream);
    EXPECT_FALSE(Open(serial, 9));
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Cannot open COM9:, lastError: 2.  Open failed.",
                                        "COM9 is /dev/zyn-no-such-line: No such file or directory"}));
    EXPECT_EQ(CSerial::UseCount(), 0);

    Map(9, com3);
    EXPECT_TRUE(Open(serial, 9)) << "the next open tries the port again";
    serial.Close();
}

TEST_F(CSerialTest, AFailureIsWrittenOnceUntilAnOpenSucceeds)
{
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", "/dev/zyn-no-such-line");
    CSerial serial;
    serial.SetDebug(0, nullptr, &log.stream);
    EXPECT_FALSE(Open(serial, 9));
    EXPECT_FALSE(serial.OpenFailureRepeated());
    EXPECT_FALSE(Open(serial, 9)) << "still tried";
    EXPECT_TRUE(serial.OpenFailureRepeated());
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Cannot open COM9:, lastError: 2.  Open failed.",
                                        "COM9 is /dev/zyn-no-such-line: No such file or directory"}));

    // Another cause, or another port, is told.
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", "/dev/null/no-such-line");
    EXPECT_FALSE(Open(serial, 9));
    EXPECT_FALSE(serial.OpenFailureRepeated());
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM8", "/dev/null/no-such-line");
    EXPECT_FALSE(Open(serial, 8));
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Cannot open COM9:, lastError: 2.  Open failed.",
                                        "COM9 is /dev/zyn-no-such-line: No such file or directory",
                                        "Cannot open COM9:, lastError: 20.  Open failed.",
                                        "COM9 is /dev/null/no-such-line: Not a directory",
                                        "Cannot open COM8:, lastError: 20.  Open failed.",
                                        "COM8 is /dev/null/no-such-line: Not a directory"}));

    // After a port opened, the old failure is news again.
    Map(8, com3);
    ASSERT_TRUE(Open(serial, 8));
    serial.Close();
    log.buffer.Clear();
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM8", "/dev/null/no-such-line");
    EXPECT_FALSE(Open(serial, 8));
    EXPECT_FALSE(serial.OpenFailureRepeated());
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Cannot open COM8:, lastError: 20.  Open failed.",
                                        "COM8 is /dev/null/no-such-line: Not a directory"}));
}

namespace
{
// This process's descriptors open on `path` (for reading and writing; not
// those that only name it).
std::set<int> DescriptorsOn(const std::string& path)
{
    std::set<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        const int fd = std::stoi(entry.path().filename().string());
        if (std::filesystem::read_symlink(entry.path(), error) == path &&
            (::fcntl(fd, F_GETFL) & O_PATH) == 0)
            found.insert(fd);
    }
    return found;
}
} // namespace

TEST_F(CSerialTest, ADeviceThatGoesAwayIsClosedForEveryObjectAndToldOnce)
{
    // Whichever call meets the hung-up line first closes the port.
    const struct
    {
        const char* call;
        std::function<void(CSerial&)> use;
    } cases[] = {
        {"ReadDataWaiting", [](CSerial& s) { s.ReadDataWaiting(); }},
        {"ReadData", [](CSerial& s) { std::uint8_t b[4]; s.ReadData(b, 4); }},
        {"SendData", [](CSerial& s) { const std::uint8_t b[2] = {1, 2}; EXPECT_EQ(s.SendData(b, 2), 0); }},
        {"SetBreak", [](CSerial& s) { s.SetBreak(); EXPECT_FALSE(s.IsBreak()); }},
        {"Flush", [](CSerial& s) { s.Flush(); }},
    };
    for (const auto& c : cases)
    {
        std::optional<zyn::sim::PtyPeer> adapter(std::in_place);
        Map(5, *adapter);
        const std::string path = adapter->SlavePath();
        const std::set<int> peers = DescriptorsOn(path);
        CSerial a;
        CSerial b;
        a.SetDebug(0, nullptr, &log.stream);
        b.SetDebug(0, nullptr, &log.stream);
        ASSERT_TRUE(Open(a, 5));
        ASSERT_TRUE(Open(b, 5));
        std::set<int> ours = DescriptorsOn(path);
        for (int fd : peers)
            ours.erase(fd);
        ASSERT_EQ(ours.size(), 1u) << "one descriptor for both objects";

        adapter->Unplug();
        log.buffer.Clear();
        c.use(a);
        EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{"Lost COM5:, lastError: 5.  Port closed."}) << c.call;
        EXPECT_EQ(log.buffer.raw.rfind("<E>", 0), 0u) << "in the error colour";
        // The descriptor, and with it the lock, is gone.
        EXPECT_EQ(::fcntl(*ours.begin(), F_GETFD), -1) << c.call;
        EXPECT_EQ(CSerial::UseCount(), 0) << c.call;
        EXPECT_EQ(CSerial::OpenPortNumber(), 0) << c.call;
        EXPECT_FALSE(a.IsOpened()) << c.call;
        EXPECT_FALSE(b.IsOpened()) << "the other object shared the port";
        c.use(b);
        EXPECT_EQ(log.buffer.Lines().size(), 1u) << "told once";

        // The objects open anew; the old ones count nothing down.
        Map(5, com3);
        ASSERT_TRUE(Open(a, 5)) << c.call;
        b.Close();
        EXPECT_EQ(CSerial::UseCount(), 1);
        const auto msg = ByteVector({0x42});
        EXPECT_EQ(a.SendData(msg.data(), 1), 1);
        EXPECT_EQ(com3.Take(), msg);
        a.Close();
        EXPECT_EQ(CSerial::UseCount(), 0);
    }
}

namespace
{
// Whether another program could take the line behind `path` for itself.
bool FreeForOthers(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}
} // namespace

// A pseudo-terminal's number goes to the next program that asks once the
// terminal has gone, so an object opens its path again only while the same
// terminal is there. Here the path is a link, so that another terminal can
// stand under it on any machine: one that is not the terminal the object had
// is refused, told once, and never opened; one lost while open is not opened
// again at all. A new object opens what the path names.
TEST_F(CSerialTest, APseudoTerminalIsOpenedAgainOnlyWhileItIsTheSameOne)
{
    zyn::test::TempDir dir;
    const std::filesystem::path link = dir / "board";
    const auto pointAt = [&](const std::string& target)
    {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    };
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM6", link.c_str());
    const std::vector<std::string> refused = zyn::test::OtherTerminalRefused(6, link.string());
    CSerial serial;
    serial.SetDebug(0, nullptr, &log.stream);

    pointAt(com3.SlavePath());
    ASSERT_TRUE(Open(serial, 6));
    serial.Close();
    ASSERT_TRUE(Open(serial, 6)) << "the same terminal";
    serial.Close();
    EXPECT_TRUE(log.buffer.Lines().empty());

    pointAt(com4.SlavePath());
    EXPECT_FALSE(Open(serial, 6));
    EXPECT_FALSE(Open(serial, 6));
    EXPECT_TRUE(serial.OpenFailureRepeated());
    EXPECT_EQ(log.buffer.Lines(), refused);
    EXPECT_EQ(CSerial::UseCount(), 0);
    EXPECT_TRUE(FreeForOthers(com4.SlavePath()));
    EXPECT_TRUE(com4.Take().empty());

    pointAt(com3.SlavePath());
    ASSERT_TRUE(Open(serial, 6)) << "the one it had is back under the path";
    serial.Close();

    // Lost while open: gone for good, whatever stands under the path later.
    std::optional<zyn::sim::PtyPeer> board(std::in_place);
    pointAt(board->SlavePath());
    CSerial lost;
    lost.SetDebug(0, nullptr, &log.stream);
    ASSERT_TRUE(Open(lost, 6));
    board->Unplug();
    lost.ReadDataWaiting();
    board.reset();
    log.buffer.Clear();
    EXPECT_FALSE(Open(lost, 6)) << "nothing under the path";
    pointAt(com4.SlavePath());
    EXPECT_FALSE(Open(lost, 6));
    lost.Close();
    EXPECT_FALSE(Open(lost, 6));
    EXPECT_EQ(log.buffer.Lines(), refused) << "told once";
    EXPECT_TRUE(FreeForOthers(com4.SlavePath()));
    EXPECT_TRUE(com4.Take().empty());

    CSerial made;
    ASSERT_TRUE(Open(made, 6)) << "a link made anew opens what the path names";
    made.Close();
}

// The board's program ended and the kernel gave its terminal's number to the
// next program that asked, and with the number the same device and inode
// numbers: that is the other program's terminal, refused and left to it,
// whether the link had the port closed or open when the board's went away.
// (In the machine's shared instance another program may be given the number
// first: that case is left out, saying who has it.)
TEST_F(CSerialTest, ANewTerminalAtTheSameNumberIsRefused)
{
    std::string leftOut;
    for (const bool openWhenItWent : {false, true})
    {
        SCOPED_TRACE(openWhenItWent ? "open when the terminal went" : "closed when the terminal went");
        std::optional<zyn::sim::PtyPeer> board(std::in_place);
        const std::string path = board->SlavePath();
        Map(6, *board);
        struct stat had
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &had), 0);
        CSerial serial;
        serial.SetDebug(0, nullptr, &log.stream);
        ASSERT_TRUE(Open(serial, 6));
        if (openWhenItWent)
        {
            board->Unplug();
            serial.ReadDataWaiting(); // the loss closes the port
            ASSERT_EQ(CSerial::UseCount(), 0);
        }
        else
        {
            serial.Close();
        }
        board.reset();

        zyn::test::OtherProgramsTerminal next;
        if (const std::string taken = next.Claim(path, std::chrono::seconds(30)); !taken.empty())
        {
            leftOut += std::string(leftOut.empty() ? "" : "; ") + "the case " +
                       (openWhenItWent ? "open" : "closed") + " when the terminal went is left out: " + taken;
            continue;
        }
        struct stat now
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_rdev, had.st_rdev);
        EXPECT_EQ(now.st_ino, had.st_ino) << "the number comes back with its inode";

        log.buffer.Clear();
        EXPECT_FALSE(Open(serial, 6));
        EXPECT_EQ(log.buffer.Lines(), zyn::test::OtherTerminalRefused(6, path));
        EXPECT_EQ(CSerial::UseCount(), 0);
        EXPECT_TRUE(FreeForOthers(path));
        EXPECT_EQ(next.Received(), 0u);

        CSerial anew;
        ASSERT_TRUE(Open(anew, 6)) << "a link made anew opens what the path names";
        anew.Close();
    }
    if (!leftOut.empty())
        GTEST_SKIP() << leftOut;
}

// A device that opens but is no terminal takes no line settings: named with
// the system's reason, as a port that does not open.
TEST_F(CSerialTest, AFileThatIsNoTerminalIsNamedWithTheReason)
{
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", "/dev/null");
    CSerial serial;
    serial.SetDebug(0, nullptr, &log.stream);
    EXPECT_FALSE(Open(serial, 9));
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"SetCommState failed, lastError: 25.  Open failed.",
                                        "COM9 is /dev/null: Inappropriate ioctl for device"}));
    EXPECT_EQ(CSerial::UseCount(), 0);
    EXPECT_EQ(CSerial::OpenPortNumber(), 0);
}

TEST_F(CSerialTest, LineHeldByAnotherOpenerCannotBeOpened)
{
    // Another program holding the line (its own open and lock), as root or
    // not, keeps this process out.
    const int other = ::open(com3.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    CSerial serial;
    serial.SetDebug(0, nullptr, &log.stream);
    EXPECT_FALSE(Open(serial, 3));
    EXPECT_TRUE(log.buffer.Contains("Cannot open COM3:, lastError: 11.  Open failed.\nCOM3 is " +
                                    com3.SlavePath() +
                                    ": Resource temporarily unavailable (another program holds the line)\n"))
        << log.buffer.raw;
    // The attempt leaves the line as it was: not exclusive, which would keep
    // the holder's own next open out (root alone passes that flag).
    int exclusive = -1;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(other);
    EXPECT_TRUE(Open(serial, 3));
    serial.Close();
}

TEST_F(CSerialTest, OpenPortKeepsOtherOpenersOut)
{
    CSerial serial;
    ASSERT_TRUE(Open(serial, 3));
    const int other = ::open(com3.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other >= 0)
    {
        // Root passes the terminal's exclusive flag; the lock still refuses.
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
    else
    {
        EXPECT_EQ(errno, EBUSY);
    }
    serial.Close();
    // Closed: the line can be taken again.
    const int again = ::open(com3.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(again, 0);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
}

TEST_F(CSerialTest, LineSettings)
{
    struct Case
    {
        int baud, parity, dataBits, stopBits;
        tcflag_t set, clear;
    };
    // A pseudo-terminal always keeps 8 data bits and drops the parity
    // enable bit, so only the bits it keeps are looked at: odd, mark/space
    // and the stop bits.
    const Case cases[] = {
        {115200, 0, 8, 0, 0, PARODD | CMSPAR | CSTOPB},
        {9600, 1, 7, 2, PARODD | CSTOPB, CMSPAR},
        {9600, 2, 8, 1, CSTOPB, PARODD | CMSPAR}, // one and a half stop bits: two
        {14400, 3, 8, 0, CMSPAR | PARODD, CSTOPB},
        {56000, 4, 8, 0, CMSPAR, PARODD},
    };
    for (const Case& c : cases)
    {
        CSerial serial;
        ASSERT_TRUE(serial.Open(3, c.baud, c.parity, c.dataBits, c.stopBits, 0, 0)) << c.baud;
        // The master side reports the line settings of the slave side.
        termios tio{};
        ASSERT_EQ(::tcgetattr(com3.MasterFd(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & c.set, c.set) << c.baud;
        EXPECT_EQ(tio.c_cflag & c.clear, 0u) << c.baud;
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "raw line";
        // A rate outside the table is set as an arbitrary rate (the speed
        // bits hold the "other" code, CBAUDEX alone).
        const tcflag_t speedBits = tio.c_cflag & CBAUD;
        if (c.baud == 14400 || c.baud == 56000)
        {
            EXPECT_EQ(speedBits, static_cast<tcflag_t>(CBAUDEX)) << c.baud;
        }
        else
        {
            EXPECT_EQ(cfgetospeed(&tio), c.baud == 115200 ? static_cast<speed_t>(B115200) : B9600);
        }
        EXPECT_EQ(serial.GetBaudRate(), c.baud);
        serial.Close();
    }
}

TEST_F(CSerialTest, ReadsTakeOnlyWhatWaits)
{
    CSerial serial;
    ASSERT_TRUE(Open(serial, 3));
    std::uint8_t buf[8] = {};
    EXPECT_EQ(serial.ReadDataWaiting(), 0);
    EXPECT_EQ(serial.ReadData(buf, 8), 0);
    com3.Send(ByteVector({1, 2, 3}));
    EXPECT_EQ(serial.ReadDataWaiting(), 3);
    EXPECT_EQ(serial.ReadData(buf, 2), 2);
    EXPECT_EQ(serial.ReadData(buf + 2, 8), 1);
    EXPECT_EQ(buf[0] + buf[1] + buf[2], 6);
    serial.Close();
}

TEST_F(CSerialTest, FlushDropsWaitingInput)
{
    CSerial serial;
    ASSERT_TRUE(Open(serial, 3));
    com3.Send(std::vector<std::uint8_t>(300, 0x55));
    EXPECT_EQ(serial.ReadDataWaiting(), 300);
    serial.Flush();
    EXPECT_EQ(serial.ReadDataWaiting(), 0);
    serial.Close();
}

TEST_F(CSerialTest, WriteTimeOutGivesAShortCount)
{
    CSerial serial;
    serial.SetTimeouts(2000, 20);
    ASSERT_TRUE(Open(serial, 3));
    // Nobody reads the other end: the line fills up and a byte times out.
    const std::vector<std::uint8_t> big(1 << 20, 0xA5);
    const auto start = std::chrono::steady_clock::now();
    const int written = serial.SendData(big.data(), static_cast<int>(big.size()));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(big.size()));
    // Not a time-out per byte (hours for the megabyte), whatever a loaded
    // machine adds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(zyn::test::kEventWaitMs));
    serial.Close();
}

TEST_F(CSerialTest, NotOpenMeansNoTransfer)
{
    CSerial serial;
    std::uint8_t buf[2] = {};
    EXPECT_EQ(serial.SendData(buf, 2), 0);
    EXPECT_EQ(serial.ReadDataWaiting(), 0);
    EXPECT_EQ(serial.ReadData(buf, 2), 0);
}

TEST_F(CSerialTest, BreakOnAndOff)
{
    CSerial serial;
    ASSERT_TRUE(Open(serial, 3));
    serial.SetBreak();
    EXPECT_TRUE(serial.IsBreak());
    EXPECT_TRUE(serial.ClearBreak());
    EXPECT_FALSE(serial.IsBreak());
    serial.Close();
}

TEST_F(CSerialTest, DebugModeTwoTouchesNoPort)
{
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM7", "/dev/zyn-no-such-line");
    CSerial serial;
    serial.SetDebug(2, &log.stream, &log.stream);
    ASSERT_TRUE(Open(serial, 7)) << "no port is needed";
    EXPECT_EQ(CSerial::UseCount(), 0);
    EXPECT_EQ(serial.ReadDataWaiting(), 255);
    std::uint8_t buf[4] = {9, 9, 9, 9};
    EXPECT_EQ(serial.ReadData(buf, 4), 4);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), ByteVector({0, 0, 0, 0}));
    EXPECT_EQ(serial.SendData(buf, 4), 4);
    serial.SetBreak();
    EXPECT_TRUE(serial.IsBreak());
    serial.Close();
    EXPECT_EQ(CSerial::UseCount(), 0);

    const std::vector<std::string> lines = log.buffer.Lines();
    const std::vector<std::string> expected = {
        "Debug mode: 2",
        "CSerial::Open(7, 115200, 0, 8, 0, 1, 1)",
        "Open successful (useCount:0, debug no i/o)",
        "CSerial::ReadData(buffer, 4)",
        "CSerial::SendData({ 00 00 00 00}, 4)",
        "CSerial::SetBreak()",
        "CSerial::Close(), open:1",
        "Close successful (useCount:0)",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(CSerialTest, TraceOfTransfers)
{
    CSerial serial;
    serial.SetDebug(1, &log.stream, &log.stream);
    ASSERT_TRUE(Open(serial, 3));
    log.buffer.raw.clear();
    const auto msg = ByteVector({0x02, 0xff});
    serial.SendData(msg.data(), 2);
    com3.Send(ByteVector({0x7f}));
    std::uint8_t buf[1];
    serial.ReadDataWaiting();
    serial.ReadData(buf, 1);
    serial.Close();
    const std::vector<std::string> expected = {
        "CSerial::SendData({ 02 ff}, 2)",
        "\t\t(wrote 2 bytes)",
        "CSerial::ReadDataWaiting() - 1 bytes waiting",
        "CSerial::ReadData(buffer, 1)",
        "\t\t(read 1 bytes { 7f})",
        "CSerial::Close(), open:1",
        "Close successful (useCount:0)",
    };
    EXPECT_EQ(log.buffer.Lines(), expected);
}

TEST(SerialPortPath, SettingNamesTheLineElseTheNthDeviceFound)
{
    zyn::test::TempProfile profile;
    EXPECT_EQ(zyn::SerialPortEntry(12), "COM12");
    EXPECT_EQ(zyn::SerialPortPath(0), "");
    EXPECT_EQ(zyn::SerialPortPath(100000), "") << "fewer serial devices than that";
    const std::string first = zyn::SerialPortPath(1);
    if (!first.empty())
    {
        EXPECT_EQ(first.rfind("/dev/tty", 0), 0u) << first;
    }
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM1", "/dev/pts/77");
    EXPECT_EQ(zyn::SerialPortPath(1), "/dev/pts/77");
}
