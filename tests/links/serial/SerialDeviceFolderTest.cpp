#include "links/serial/SerialPortPath.h"

#include "links/LinkTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>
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

// Counts the opens of the files it watches: the kernel queues the event while
// open() runs, so whatever opened a file before Opens() is counted by it.
class SerialOpenWatch
{
public:
    SerialOpenWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~SerialOpenWatch() { ::close(m_fd); }
    SerialOpenWatch(const SerialOpenWatch&) = delete;
    SerialOpenWatch& operator=(const SerialOpenWatch&) = delete;

    bool Watch(const std::string& path) { return ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN) >= 0; }
    int Opens()
    {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                              reinterpret_cast<const inotify_event*>(buffer + at)->len)
                ++count;
        return count;
    }

private:
    int m_fd;
};

TEST_F(SerialDeviceFolderTest, TheDriverIsAskedThroughSysfsAndNoDeviceIsOpened)
{
    // A stand-in for /sys/class/tty with what the serial core writes there.
    zyn::test::TempDir ttyClass;
    const auto type = [&](const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(ttyClass / name);
        std::ofstream(ttyClass / name / "type") << text;
    };
    type("ttyS0", "4\n"); // a 16550A
    type("ttyS1", "0\n"); // a node without hardware
    type("ttyS2", "x\n"); // nothing readable
    // ttyS3: not described at all (sysfs missing, or a driver outside the
    // serial core).
    zyn::sim::PtyPeer line;

    SerialOpenWatch watch;
    ASSERT_TRUE(watch.Watch(dev.path().string()));
    ASSERT_TRUE(watch.Watch(line.SlavePath()));
    ::close(::open(Dev("ttyS3").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(watch.Opens(), 1) << "the watch sees an open";

    const struct
    {
        std::string path;
        bool uart;
    } cases[] = {
        {Dev("ttyS0"), true},
        {Dev("ttyS1"), false},
        {Dev("ttyS2"), true}, // undescribed nodes that exist count as ports
        {Dev("ttyS3"), true},
        {Dev("ttyS99"), false}, // a node that is not there is none
        {line.SlavePath(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zyn::SerialDeviceHasUartIn(c.path, ttyClass.path()), c.uart) << c.path;
    // Opening a serial port raises DTR and RTS, closing it may drop them: the
    // check never opens one.
    EXPECT_EQ(watch.Opens(), 0);

    // Without the stand-in: the machine's own sysfs, which has no entry for
    // a pseudo-terminal.
    EXPECT_TRUE(zyn::SerialDeviceHasUart(line.SlavePath()));
    EXPECT_EQ(watch.Opens(), 0);
}
} // namespace
