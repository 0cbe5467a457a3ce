#include "links/serial/CSerial.h"
#include "links/serial/SerialPortPath.h"
#include "links/serial/SerialPortProbe.h"

#include "links/LinkTestSupport.h"
#include "support/AsAnotherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// What a user without rights to the device sees. Root may open anything, so
// as root the probe runs in a child that has become "nobody".
struct DeniedProbe
{
    SerialPortState state = SerialPortState::Free;
    std::string text;
};

DeniedProbe ProbeAsOtherUser(const std::string& path)
{
    if (::geteuid() != 0)
        return {zyn::ProbeSerialDevice(path), zyn::SerialPermissionText(path)};
    const std::optional<std::string> answer =
        zyn::test::AnswerAsUser(zyn::test::kNobody,
                                [&]
                                {
                                    return std::to_string(static_cast<int>(zyn::ProbeSerialDevice(path))) +
                                           "\n" + zyn::SerialPermissionText(path);
                                });
    const std::size_t split = answer ? answer->find('\n') : std::string::npos;
    if (split == std::string::npos)
        return {SerialPortState::Unknown, "child failed"};
    return {static_cast<SerialPortState>(std::stoi(answer->substr(0, split))), answer->substr(split + 1)};
}

TEST_F(SerialPortProbeTest, APortTheUserMayNotOpenSaysSoAndNamesTheGroupToJoin)
{
    const std::string& path = line.SlavePath();
    // As a USB adapter's node usually is: root:dialout, 0660, which only
    // root can make. Any other user gives the line to a group of their own
    // and takes their own rights away (0060): the owner's bits hold for the
    // owner, so they meet the device as one outside the group does.
    const bool root = ::geteuid() == 0;
    const group* named = root ? ::getgrnam("dialout") : ::getgrgid(::getegid());
    if (named != nullptr && named->gr_gid != 0)
    {
        const std::string groupName = named->gr_name;
        ASSERT_EQ(::chown(path.c_str(), root ? 0 : static_cast<uid_t>(-1), named->gr_gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), root ? 0660 : 0060), 0);
        const DeniedProbe denied = ProbeAsOtherUser(path);
        EXPECT_EQ(denied.state, SerialPortState::NoPermission);
        EXPECT_EQ(denied.text, "Permission denied opening " + path + ": join the group \"" + groupName +
                                   "\" to use it (then log in again)");
    }
    else
    {
        std::printf("note: no group dialout (as root) or of this user's own to give the line to; only the "
                    "device without group rights was tried\n");
    }

    // A device no group may use: joining one would not help, so none is named.
    ASSERT_EQ(::chmod(path.c_str(), root ? 0600 : 0000), 0);
    const DeniedProbe denied = ProbeAsOtherUser(path);
    EXPECT_EQ(denied.state, SerialPortState::NoPermission);
    EXPECT_EQ(denied.text, "Permission denied opening " + path);
}

// The line after "Cannot open COMn:, lastError: e": the device and the
// system's reason, or that no device stands behind the number.
TEST(SerialOpenFailureText, NamesTheDeviceAndTheSystemsReason)
{
    EXPECT_EQ(zyn::SerialOpenFailureText(1, "/dev/pts/9876", ENOENT),
              "COM1 is /dev/pts/9876: No such file or directory");
    EXPECT_EQ(zyn::SerialOpenFailureText(2, "/dev/ttyUSB0", EIO), "COM2 is /dev/ttyUSB0: Input/output error");
    EXPECT_EQ(zyn::SerialOpenFailureText(3, "/dev/ttyUSB1", EWOULDBLOCK),
              "COM3 is /dev/ttyUSB1: Resource temporarily unavailable (another program holds the line)");
    EXPECT_EQ(zyn::SerialOpenFailureText(4, "/dev/zyn-no-such-line", EACCES),
              "COM4: Permission denied opening /dev/zyn-no-such-line");
    EXPECT_EQ(
        zyn::SerialOpenFailureText(9, "", ENOENT),
        "COM9 has no device: no serial device is numbered 9 here, and the setting \"Serial Ports\"/\"COM9\" "
        "names none");
}
} // namespace
