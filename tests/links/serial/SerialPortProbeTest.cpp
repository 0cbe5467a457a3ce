#include "links/serial/CSerial.h"
#include "links/serial/SerialPortPath.h"
#include "links/serial/SerialPortProbe.h"

#include "links/LinkTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
using zyn::SerialPortState;

class SerialPortProbeTest : public testing::Test
{
protected:
    void Map(int port, const std::string& path)
    {
        profile.profile().WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(port).c_str(),
                                             path.c_str());
    }

    zyn::test::TempProfile profile;
    zyn::test::TempDir dir;
    zyn::sim::PtyPeer line;
};

TEST_F(SerialPortProbeTest, TellsFreeMissingHeldAndNonPortFilesApart)
{
    std::ofstream(dir / "plain") << "not a device";
    const struct
    {
        std::string path;
        SerialPortState state;
    } cases[] = {
        {line.SlavePath(), SerialPortState::Free},
        {(dir / "ttyNone").string(), SerialPortState::NotFound},
        {(dir / "plain" / "below").string(), SerialPortState::NotFound},
        {(dir / "plain").string(), SerialPortState::NotAPort},
        {dir.path().string(), SerialPortState::NotAPort},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zyn::ProbeSerialDevice(c.path), c.state) << c.path;

    // Ports go through their mapping; a number that maps to nothing is missing.
    Map(1, line.SlavePath());
    Map(2, (dir / "ttyNone").string());
    EXPECT_EQ(zyn::ProbeSerialPort(1), SerialPortState::Free);
    EXPECT_EQ(zyn::ProbeSerialPort(2), SerialPortState::NotFound);
}

TEST_F(SerialPortProbeTest, APortHeldByASerialLinkIsInUseUntilItCloses)
{
    Map(3, line.SlavePath());
    CSerial serial;
    ASSERT_TRUE(serial.Open(3, 115200, 0, 8, 0, 1, 1));
    EXPECT_EQ(zyn::ProbeSerialPort(3), SerialPortState::InUse);
    serial.Close();
    EXPECT_EQ(zyn::ProbeSerialPort(3), SerialPortState::Free);

    // Another program's lock counts the same.
    const int other = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(zyn::ProbeSerialPort(3), SerialPortState::InUse);
    ::close(other);
}

TEST_F(SerialPortProbeTest, LooksWithoutChangingTheLineSettingsOrKeepingALock)
{
    const int held = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    termios before = {};
    ASSERT_EQ(::tcgetattr(held, &before), 0);
    cfsetispeed(&before, B1200);
    cfsetospeed(&before, B1200);
    before.c_cflag |= CSTOPB;
    ASSERT_EQ(::tcsetattr(held, TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(held, &before), 0);

    EXPECT_EQ(zyn::ProbeSerialDevice(line.SlavePath()), SerialPortState::Free);

    termios after = {};
    ASSERT_EQ(::tcgetattr(held, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // Exclusive mode would outlive the probe and lock out the program that
    // holds the line.
    int exclusive = -1;
    ASSERT_EQ(::ioctl(held, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // The probe's own lock is gone with it.
    EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ::close(held);
}
} // namespace
