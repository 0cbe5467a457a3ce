#include "links/adapters/CyI2C.h"
#include "links/adapters/CySPI.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "sim/vendor/FakeCyControl.h"

#include "FakeVendorLibrary.h"
#include "links/LinkTestSupport.h"
#include "support/FakeClock.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include <cstring>
#include <string>
#include <vector>

using zyn::test::BusRecord;
using zyn::test::BusWrite;
using zyn::test::ByteVector;
using zyn::test::RecordedLog;

namespace
{
struct CyBus : zyn::test::SimulatedBus
{
    static int Write(void* context, std::uint8_t addr, const std::uint8_t* data, int count)
    {
        static_cast<CyBus*>(context)->SimulatedBus::Write(addr, data, count);
        return 0;
    }
    static int Read(void* context, std::uint8_t addr, std::uint8_t* data, int count)
    {
        static_cast<CyBus*>(context)->SimulatedBus::Read(addr, data, count);
        return 0;
    }
};

class CyI2CTest : public testing::Test
{
protected:
    void SetUp() override { UseLibrary(FAKE_CYUSBSERIAL_PATH); }

    void UseLibrary(const char* path)
    {
        profile.profile().WriteProfileString("CyUSBI2C", "Library", path);
        profile.profile().WriteProfileString("CyUSBSPI", "Library", path);
        library = std::make_unique<zyn::test::FakeVendorLibrary<FakeCyControl>>(path, "FakeCy_Control");
        ASSERT_NE(library->control(), nullptr);
        control = library->control();
        control->context = &bus;
        control->write = &CyBus::Write;
        control->read = &CyBus::Read;
    }

    void Setting(const char* key, int value) { profile.profile().WriteProfileInt("CyUSBI2C", key, value); }

    std::unique_ptr<CyI2C> Open()
    {
        auto link = std::make_unique<CyI2C>(&log.stream);
        link->Reset();
        EXPECT_TRUE(link->IsDevicePresent());
        bus.records.clear();
        return link;
    }

    int Count(const std::string& text) const
    {
        const std::string all = log.buffer.Plain();
        int n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    zyn::test::TempProfile profile;
    zyn::test::FakeClock clock;
    CyBus bus;
    std::unique_ptr<zyn::test::FakeVendorLibrary<FakeCyControl>> library;
    FakeCyControl* control = nullptr;
    RecordedLog log;
};
} // namespace

TEST(CyStatusTextTest, Texts)
{
    const std::vector<std::pair<int, std::string>> texts = {
        {0, "Success"},         {5, "One or more parameters sent to the API was invalid"},
        {17, "I2C device NAK"}, {22, "API Failed because the SPI/UART status monitor thread already exists"},
        {23, "Unknown status"}, {-1, "Unknown status"},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(std::string(CyGPIO::CyStatusText(code)), text) << code;
}

TEST_F(CyI2CTest, TransfersUseTheSevenBitAddressAndALowFirstSubaddress)
{
    auto link = Open();
    const std::uint8_t data[] = {0xD0, 0xD1};
    EXPECT_EQ(link->SendData(data, 0xA0, 0x1234, 2), 0);
    EXPECT_EQ(control->lastAddr, 0x50);
    EXPECT_TRUE(control->lastStop);
    EXPECT_FALSE(control->lastNak);
    EXPECT_EQ(control->lastTimeout, 500u);
    EXPECT_EQ(link->SendData(data, 0xA2, 0x10, 2), 0);
    EXPECT_EQ(link->SendData(nullptr, 0xA2, 0x11, 0), 0);
    EXPECT_EQ(link->SendByteToAddr(0xA4, 0x0102, 0x07), 0);
    EXPECT_EQ(link->SendDataDownload(data, 0xA4, 0x20, 1), 0);
    const std::vector<BusRecord> expected = {
        BusWrite(0xA0, ByteVector({0x34, 0x12, 0xD0, 0xD1})),
        BusWrite(0xA2, ByteVector({0x10, 0xD0, 0xD1})),
        BusWrite(0xA2, ByteVector({0x11})),
        BusWrite(0xA4, ByteVector({0x02, 0x01, 0x07})),
        BusWrite(0xA4, ByteVector({0x20, 0xD0})),
    };
    EXPECT_EQ(bus.records, expected);

    bus.model.Poke(0xA6, 0x30, ByteVector({0x61, 0x62, 0x63}));
    bus.model.I2CWrite(0xA6, ByteVector({0x30}).data(), 1);
    EXPECT_EQ(link->ReadByte(0xA7), 0x61);
    std::uint8_t buf[2] = {};
    EXPECT_EQ(link->ReadStr(0xA7, buf, 2), 0);
    EXPECT_EQ(control->lastAddr, 0x53);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 2), ByteVector({0x62, 0x63}));
}

TEST_F(CyI2CTest, RefusedWrites)
{
    auto link = Open();
    const std::uint8_t data[] = {1};
    control->transferCalls = 0;
    EXPECT_EQ(link->SendData(data, 0xA0, 0x10000, 1), 1);
    EXPECT_EQ(link->SendByteToAddr(0xA0, 0x10000, 1), 1);
    EXPECT_EQ(link->Send(data, 0xA0, 0, 1), 1);
    EXPECT_EQ(control->transferCalls, 0);
    EXPECT_EQ(Count("Error: sub address too large, max is 0xFFFF\n"), 2);
    EXPECT_TRUE(log.buffer.Contains("Error: send function is obsolete and not supported\n"));
}

TEST_F(CyI2CTest, EachFailedAttemptIsLoggedAndReopens)
{
    auto link = Open();
    control->failStatus = 17;
    control->failTransfers = 100;
    control->openCalls = 0;
    const std::uint8_t data[] = {0xD0, 0xD1};
    EXPECT_EQ(link->SendData(data, 0xA0, 0x12, 2), 1);
    EXPECT_EQ(Count("Error: Write failed - I2C device NAK - will retry\n"), 4);
    EXPECT_EQ(Count("Error: Write failed - I2C device NAK\n"), 1);
    EXPECT_EQ(control->openCalls, 5);
    EXPECT_TRUE(log.buffer.Contains("Addr: a0, SubAddr: 0x12, Bytes: 3\n0000: 12 d0 d1"));

    // One failure, then success.
    control->failTransfers = 1;
    log.buffer.Clear();
    EXPECT_EQ(link->ReadByte(0xA1), 0);
    EXPECT_EQ(Count("Error: Read failed - I2C device NAK - will retry\n"), 1);

    // Failed reads answer 1.
    control->failTransfers = 100;
    std::uint8_t buf[3] = {};
    EXPECT_EQ(link->ReadByte(0xA1), 1);
    EXPECT_EQ(link->ReadStr(0xA1, buf, 3), 1);
    EXPECT_TRUE(log.buffer.Contains("Addr: a1, Bytes: 3\n"));
}

TEST_F(CyI2CTest, ADeviceGoneWhileOpenGetsSixMoreOpenAttempts)
{
    auto link = Open();
    control->deviceCount = 0;
    const std::uint64_t before = clock.SleptMs();
    link->Reset();
    EXPECT_FALSE(link->IsDevicePresent());
    EXPECT_EQ(clock.SleptMs() - before, 3000u);
    for (int left = 5; left >= 0; --left)
        EXPECT_EQ(Count("  (retrying device open: " + std::to_string(left) + " retries left)\n"), 1) << left;

    // Not open before: no retries.
    log.buffer.Clear();
    link->Reset();
    EXPECT_EQ(Count("retrying device open"), 0);
    EXPECT_TRUE(log.buffer.Contains("Error: no I2C devices found matching criteria:\n\tUSB VID/PID: "));
}

TEST_F(CyI2CTest, DeviceSearch)
{
    control->deviceCount = 4;
    control->devices[0] = FakeCyDevice{0x04B4, 0x000A, 3, "abc"};
    control->devices[1] = FakeCyDevice{0x04B4, 0x000A, 2, "SPI1"};
    control->devices[2] = FakeCyDevice{0x04B4, 0x000B, 3, "XYZ"};
    control->devices[3] = FakeCyDevice{0x1234, 0x000B, 3, ""};
    struct Case
    {
        int vid, pid, instance;
        const char* serial;
        int opened; // -1: none
    };
    const Case cases[] = {
        {0, 0, 0, "", 0},
        {0, 0, 1, "", 2},
        {0, 0, 2, "", 3},
        {0, 0, 3, "", -1},
        {0x04B4, 0x000B, 0, "", 2},
        {0x04B4, 0, 1, "", 2},
        {0, 0x000B, 0, "", 0},
        {0, 0, 0, "xyz", 2},
        {0, 0, 0, "ABC", 0},
        {0, 0, 0, "SPI1", -1},
        {0x1234, 0x000B, 0, "XYZ", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.vid) + "/" + std::to_string(c.pid) + " " + std::to_string(c.instance) +
                     " " + c.serial);
        Setting("USBVID", c.vid);
        Setting("USBPID", c.pid);
        Setting("Instance", c.instance);
        profile.profile().WriteProfileString("CyUSBI2C", "Serial", c.serial);
        control->openIndex = -1;
        CyI2C link(&log.stream);
        link.Reset();
        EXPECT_EQ(control->openIndex, c.opened);
        EXPECT_EQ(link.IsDevicePresent(), c.opened >= 0);
    }
}

TEST_F(CyI2CTest, SpeedGoesIntoTheI2CConfiguration)
{
    Setting("Speed", 400);
    auto link = Open();
    EXPECT_EQ(control->frequency, 400000u);
    EXPECT_EQ(link->GetI2CSpeed(), 400);
    control->setConfigStatus = 5;
    link->SetI2CSpeed(1000);
    EXPECT_EQ(link->GetI2CSpeed(), 400);
    EXPECT_TRUE(log.buffer.Contains(
        "Error: cannot set speed - One or more parameters sent to the API was invalid\n"));
}

TEST_F(CyI2CTest, SettingsAndVersionsAreTraced)
{
    Setting("Debug", 1);
    Setting("USBVID", 0x4B4);
    profile.profile().WriteProfileString("CyUSBI2C", "Serial", "");
    auto link = Open();
    const std::string text = log.buffer.Plain();
    for (const char* line :
         {"Settings\nCyUSBI2C\\Debug:    On\nCyUSBI2C\\USBVID:   0x04b4\nCyUSBI2C\\USBPID:   000000\n"
          "CyUSBI2C\\Instance: 0\nCyUSBI2C\\Serial#:  <not configured>\nCyUSBI2C\\Speed:    100 KHz\n"
          "CyUSBI2C\\Timeout:  500 ms\n\n",
          "1 devices found on USB\n",
          "Device: 0, VID/PID: 0x04b4/0x000a, block: SCB0, type: I2C, class: Vendor\n\tMfg: Simulated, "
          "Product: "
          "USB-Serial bridge\n",
          "Opening device #0\n", "CyUsbSerial.DLL version: 1.0.3.7\n", "Firmware version: 1.2.0.9\n",
          "Setting Speed: 100 KHz\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(link->TypeID(), 16);
    EXPECT_EQ(std::string(link->GetDescription()), "Cypress USB I2C");
    EXPECT_EQ(link->GetMaxMsgSize(), 2048);
    EXPECT_EQ(link->GetDeviceInterfaceGuid()->Data1, 0xAE18AA60u);
    EXPECT_EQ(link->GetDeviceInterfaceGuid()->Data4[7], 0x59);
}

TEST_F(CyI2CTest, Gpio)
{
    auto link = Open();
    EXPECT_EQ(link->QueryInterface("GPIO2"), nullptr);
    auto* gpio = static_cast<GPIO_Interface*>(link->QueryInterface("gpio"));
    ASSERT_NE(gpio, nullptr);

    control->pins[3] = 1;
    control->pins[7] = 1;
    control->pins[18] = 1;
    control->pinStatus[7] = 5;  // the pin cannot be read: taken as low, not a failure
    control->pinStatus[9] = 10; // a passing failure: tried again
    int levels = -1;
    EXPECT_EQ(gpio->ReadGpio(&levels), 1);
    EXPECT_EQ(levels, (1 << 3) | (1 << 18));
    EXPECT_TRUE(log.buffer.Contains(
        "Error: read GPIO 7 failed - One or more parameters sent to the API was invalid\n"));
    EXPECT_TRUE(log.buffer.Contains("Error: read GPIO 9 failed - Device disconnected\n"));

    EXPECT_EQ(gpio->WriteGpio(0x5, 0x5), 1);
    for (int pin = 0; pin < 32; ++pin)
        EXPECT_EQ(control->gpioWrites[pin], pin == 0 || pin == 2 ? 2 : 0) << pin;
    EXPECT_EQ(gpio->WriteGpio(0x0, 0x2), 1);
    EXPECT_EQ(control->gpioWrites[1], 1);

    int configuration = -1;
    EXPECT_EQ(gpio->ConfigGpio(1), 0);
    EXPECT_EQ(gpio->GetGpioConfig(&configuration), 0);
    EXPECT_EQ(configuration, 0);
    EXPECT_EQ(Count("Error: config GPIO failed - unsupported by Cypress\n"), 2);
}

TEST_F(CyI2CTest, MissingOrIncompleteLibraryIsReportedAndTransfersFailQuietly)
{
    for (const char* path : {"/nonexistent/libcyusbserial.so", FAKE_CYUSBSERIAL_NO_SETGPIO_PATH})
    {
        SCOPED_TRACE(path);
        UseLibrary(path[1] == 'n' ? FAKE_CYUSBSERIAL_PATH : path);
        profile.profile().WriteProfileString("CyUSBI2C", "Library", path);
        profile.profile().WriteProfileString("CyUSBSPI", "Library", path);
        log.buffer.Clear();
        CyI2C link(&log.stream);
        link.Reset();
        EXPECT_EQ(log.buffer.Plain(),
                  std::string("Error: cannot find or load file: ") + path + " (setting \"CyUSBI2C\"/\"Library\")\n");
        log.buffer.Clear();
        const std::uint8_t data[] = {1};
        std::uint8_t buf[1] = {};
        EXPECT_EQ(link.SendData(data, 0xA0, 0x10, 1), 1);
        EXPECT_EQ(link.SendByteToAddr(0xA0, 0x10, 1), 1);
        EXPECT_EQ(link.ReadByte(0xA1), 1);
        EXPECT_EQ(link.ReadStr(0xA1, buf, 1), 1);
        EXPECT_EQ(log.buffer.Plain(), "");
        EXPECT_EQ(control->transferCalls, 0);
        EXPECT_FALSE(link.IsDevicePresent());
    }
}

TEST_F(CyI2CTest, FactoryBuildsTheBridgeLinkForTypeSixteen)
{
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    const I2CLinkSettings saved = GetI2CSettings();
    SetShareProjector(false);
    std::unique_ptr<I2C> link = CreateI2CDriver(&log.stream, 16);
    SetShareProjector(saved.shareProjector);
    ASSERT_NE(dynamic_cast<CyI2C*>(link.get()), nullptr);
    EXPECT_TRUE(link->IsDevicePresent());
}

namespace
{
class CySPITest : public CyI2CTest
{
protected:
    void SetUp() override
    {
        CyI2CTest::SetUp();
        control->devices[0].type = 2;
    }
    void SpiSetting(const char* key, int value) { profile.profile().WriteProfileInt("CyUSBSPI", key, value); }

    std::unique_ptr<CySPI> OpenSpi()
    {
        auto link = std::make_unique<CySPI>(&log.stream);
        link->Reset();
        EXPECT_TRUE(link->IsDevicePresent());
        bus.records.clear();
        return link;
    }
};
} // namespace

TEST_F(CySPITest, TransfersIgnoreTheAddressAndSendTheSubaddressLowFirst)
{
    auto link = OpenSpi();
    const std::uint8_t data[] = {0xD0, 0xD1};
    EXPECT_EQ(link->SendData(data, 0xA0, 0x1234, 2), 0);
    EXPECT_EQ(link->SendByteToAddr(0x42, 0x12, 0x07), 0);
    EXPECT_EQ(control->lastReadLength, -1);
    const std::vector<BusRecord> writes = {BusWrite(0, ByteVector({0x34, 0x12, 0xD0, 0xD1})),
                                           BusWrite(0, ByteVector({0x12, 0x07}))};
    EXPECT_EQ(bus.records, writes);

    // One transfer writes 02 01 d0 d1 while reading four bytes.
    bus.records.clear();
    bus.model.Poke(0x00, 0x0102, ByteVector({9, 8, 7, 6}));
    bus.model.SetSubaddressWidth(0x00, 1);
    std::uint8_t buf[4] = {};
    control->transferCalls = 0;
    EXPECT_EQ(link->SendRead(0x50, 0x0102, data, 2, buf, 4), 0);
    EXPECT_EQ(control->transferCalls, 1);
    EXPECT_EQ(control->lastReadLength, 4);
    ASSERT_EQ(bus.records.size(), 2u);
    EXPECT_EQ(bus.records[0], BusWrite(0, ByteVector({0x02, 0x01, 0xD0, 0xD1})));
    EXPECT_FALSE(bus.records[1].write);
    EXPECT_EQ(bus.records[1].bytes.size(), 4u);

    EXPECT_EQ(link->SendData(data, 0xA0, 0x10000, 2), 1);
    EXPECT_TRUE(log.buffer.Contains("Error: sub address too large, max is 0xFFFF\n"));
    EXPECT_EQ(link->Send(data, 0xA0, 0, 1), 1);
    EXPECT_EQ(link->TypeID(), 17);
    EXPECT_EQ(link->GetDriverType(), 3);
    EXPECT_EQ(std::string(link->GetDescription()), "Cypress USB SPI");
}

TEST_F(CySPITest, ConfigurationFromTheSettings)
{
    SpiSetting("Speed", 1000);
    SpiSetting("DataWidth", 16);
    SpiSetting("Protocol", 1);
    SpiSetting("ContinuousMode", 0);
    SpiSetting("MsbFirst", 0);
    SpiSetting("SelectPrecede", 1);
    SpiSetting("ClockPhase", 1);
    SpiSetting("ClockPolarity", 1);
    auto link = OpenSpi();
    EXPECT_EQ(control->spi.frequency, 1000000u);
    EXPECT_EQ(control->spi.dataWidth, 16);
    EXPECT_EQ(control->spi.protocol, 1);
    EXPECT_FALSE(control->spi.isMsbFirst);
    EXPECT_TRUE(control->spi.isMaster);
    EXPECT_FALSE(control->spi.isContinuousMode);
    EXPECT_TRUE(control->spi.isSelectPrecede);
    EXPECT_TRUE(control->spi.isCpha);
    EXPECT_TRUE(control->spi.isCpol);

    // A rejected speed keeps the old one.
    control->setSpiStatus = 5;
    link->SetI2CSpeed(5000);
    EXPECT_EQ(link->GetI2CSpeed(), 1000);
    EXPECT_TRUE(
        log.buffer.Contains("Error: cannot set configuration - One or more parameters sent to the API was "
                            "invalid\nError: cannot set speed\n"));
    control->setSpiStatus = 0;
    link->SetI2CSpeed(2000);
    EXPECT_EQ(control->spi.frequency, 2000000u);
    EXPECT_EQ(link->GetI2CSpeed(), 2000);
}

TEST_F(CySPITest, FailedTransfersRetryAndReadsAnswerOne)
{
    auto link = OpenSpi();
    control->failStatus = 6;
    control->failTransfers = 100;
    control->openCalls = 0;
    std::uint8_t buf[3] = {};
    const std::uint8_t data[] = {1};
    EXPECT_EQ(link->ReadByte(0), 1);
    EXPECT_EQ(link->ReadStr(0, buf, 3), 1);
    EXPECT_EQ(link->SendRead(0, 0x10, data, 1, buf, 3), 1);
    EXPECT_EQ(control->openCalls, 15);
    EXPECT_EQ(Count("Error: Read failed - Request sent to USB Serial device failed - will retry\n"), 8);
    EXPECT_EQ(Count("Error: Read/Write failed - Request sent to USB Serial device failed - will retry\n"), 4);
    EXPECT_EQ(Count("Reading bytes: 3\n"), 2);
    auto* gpio = static_cast<GPIO_Interface*>(link->QueryInterface("Gpio"));
    ASSERT_NE(gpio, nullptr);
    EXPECT_EQ(gpio->WriteGpio(1, 1), 1);
    EXPECT_EQ(control->gpioWrites[0], 2);
}

TEST_F(CySPITest, AnI2COnlyBridgeIsNotOpenedForSpi)
{
    control->devices[0].type = 3;
    CySPI link(&log.stream);
    link.Reset();
    EXPECT_FALSE(link.IsDevicePresent());
    EXPECT_TRUE(log.buffer.Contains("Error: no SPI devices found matching criteria:\n"));
}

TEST(CyRealLibraryTest, DefaultLibraryNameIsLookedUpInTheSystemFolders)
{
    zyn::test::TempProfile profile;
    void* real = dlopen("libcyusbserial.so", RTLD_NOW | RTLD_LOCAL);
    if (real != nullptr)
    {
        dlclose(real);
        if (std::getenv("ZYN_REAL_ADAPTERS") == nullptr)
            GTEST_SKIP()
                << "a real Cypress USB-Serial library is installed; set ZYN_REAL_ADAPTERS=1 to use it";
    }
    RecordedLog log;
    CyI2C link(&log.stream);
    link.Reset();
    if (real == nullptr)
    {
        EXPECT_TRUE(log.buffer.Contains("Error: cannot find or load file: libcyusbserial.so (setting "
                                        "\"CyUSBI2C\"/\"Library\")\n"));
    }
}
