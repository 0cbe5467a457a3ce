#include "links/serial/SerialPortPath.h"

#include "links/LinkTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
// A stand-in /dev as most PCs have it: the kernel's 32 legacy ttyS nodes, of
// which only a few have a UART behind them, plus one USB adapter and one
// modem-class device. The UART answer comes from a table instead of the driver.
class SerialDeviceFolderTest : public testing::Test
{
protected:
    SerialDeviceFolderTest()
    {
        for (int n = 0; n < 32; ++n)
            Touch("ttyS" + std::to_string(n));
        Touch("ttyUSB0");
        Touch("ttyACM0");
        // Names that only look like ports.
        Touch("ttySx");
        Touch("ttyUSB");
        Touch("tty5");
    }
    void Touch(const std::string& name) { std::ofstream(dev / name) << ""; }
    std::string Dev(const std::string& name) const { return (dev / name).string(); }
    zyn::SerialDeviceFolder Folder(std::set<std::string> withUart) const
    {
        return zyn::SerialDeviceFolder(dev.path(), [withUart](const std::string& path)
                                       { return withUart.count(std::filesystem::path(path).filename().string()) != 0; });
    }

    zyn::test::TempProfile profile;
    zyn::test::TempDir dev;
};

TEST_F(SerialDeviceFolderTest, LegacyNodesWithoutAUartGetNoNumber)
{
    const struct
    {
        std::set<std::string> uarts;
        std::vector<std::string> order; // COM1, COM2, ...
    } cases[] = {
        {{}, {"ttyUSB0", "ttyACM0"}},
        {{"ttyS0"}, {"ttyS0", "ttyUSB0", "ttyACM0"}},
        // Numeric order, not the order of the names as text.
        {{"ttyS10", "ttyS2"}, {"ttyS2", "ttyS10", "ttyUSB0", "ttyACM0"}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> expected;
        for (const std::string& name : c.order)
            expected.push_back(Dev(name));
        const zyn::SerialDeviceFolder folder = Folder(c.uarts);
        EXPECT_EQ(folder.Devices(), expected) << c.uarts.size() << " UARTs";
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(folder.PathOf(static_cast<int>(i) + 1), expected[i]);
        EXPECT_EQ(folder.PathOf(static_cast<int>(expected.size()) + 1), "");
    }

    // The USB adapter is COM1 or COM2 on a machine with none or one UART.
    EXPECT_EQ(Folder({}).PathOf(1), Dev("ttyUSB0"));
    EXPECT_EQ(Folder({"ttyS0"}).PathOf(2), Dev("ttyUSB0"));
}

TEST_F(SerialDeviceFolderTest, WithoutTheCheckTheAdapterFallsBeyondThePage)
{
    // Without the check every node counts, and the adapter falls off the end
    // of the 32 ports the communications page lists.
    const zyn::SerialDeviceFolder unchecked(dev.path(), nullptr);
    EXPECT_EQ(unchecked.PathOf(33), Dev("ttyUSB0"));
    EXPECT_EQ(Folder({}).PathOf(0), "");
    EXPECT_EQ(Folder({}).PathOf(-1), "");
}

TEST_F(SerialDeviceFolderTest, TheSettingStillNamesThePort)
{
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM1", "/dev/ttyS4");
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM40", "/dev/ttyXR0");
    EXPECT_EQ(Folder({}).PathOf(1), "/dev/ttyS4");
    EXPECT_EQ(Folder({}).PathOf(2), Dev("ttyACM0")) << "numbers without a setting keep their place";
    EXPECT_EQ(Folder({}).PathOf(40), "/dev/ttyXR0");
}

TEST_F(SerialDeviceFolderTest, TheDriverCheckKeepsDevicesItCannotAskAndDropsMissingOnes)
{
    // A pseudo-terminal is no serial-core port: its driver does not answer
    // the question, so it stays. A file that is gone is no port.
    zyn::sim::PtyPeer line;
    EXPECT_TRUE(zyn::SerialDeviceHasUart(line.SlavePath()));
    EXPECT_FALSE(zyn::SerialDeviceHasUart(Dev("ttyS99")));
}
} // namespace
