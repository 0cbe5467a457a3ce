/*
 * Drives the CUSBI2C link against a fake DeVaSys library whose transfers land on a simulated bus,
 * so the adapter's rules can be checked without hardware. The fixture writes the fake's path into
 * a temporary profile, takes the control block from that same library and points its read and
 * write hooks at the bus. A test then sets versions, failures or settings, opens a link, and
 * compares bus records, log text, message boxes and the fake's call counters with what it expects.
 * Settings and the library choice have to be in place before the link is built. Return values
 * differ by group: Reset and the GPIO calls answer 1 for success, while SendData, Send,
 * SendByteToAddr and ReadStr answer 0.
 */
#include "links/adapters/CUSBI2C.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/VendorLibrary.h"
#include "links/core/WriteLimit.h"
#include "sim/ProjectorModel.h"
#include "sim/vendor/FakeDapiControl.h"

#include "FakeVendorLibrary.h"
#include "links/LinkTestSupport.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

using zyn::test::BusRecord;
using zyn::test::BusWrite;
using zyn::test::ByteVector;
using zyn::test::RecordedLog;
using zyn::test::ScriptedMessageBox;

namespace
{
// The DeVaSys adapter answers counts; a short answer is planned by the test.
struct DapiBus : zyn::test::SimulatedBus
{
    // Subtracted from the count in both hooks. At 0 the answer equals the request, which the link
    // takes as success; at 1 a 4-byte write answers 3 and counts as failed.
    int shortBy = 0;

    // Static, so that it can be stored as a plain function pointer; the bus comes back through
    // context. The bytes reach the simulated bus in full even when the answer is short, so a short
    // count does not shorten the record.
    static int Write(void* context, std::uint8_t addr, const std::uint8_t* data, int count)
    {
        auto* bus = static_cast<DapiBus*>(context);
        bus->SimulatedBus::Write(addr, data, count);
        return count - bus->shortBy;
    }
    static int Read(void* context, std::uint8_t addr, std::uint8_t* data, int count)
    {
        auto* bus = static_cast<DapiBus*>(context);
        bus->SimulatedBus::Read(addr, data, count);
        return count - bus->shortBy;
    }
};

using FakeLibrary = zyn::test::FakeVendorLibrary<FakeDapiControl>;

// Fixture for the tests that need the fake library. Links are locals of the test bodies, so they
// are destroyed before the library, bus and profile they work with.
class DeVaSysTest : public testing::Test
{
protected:
    void SetUp() override { UseLibrary(FAKE_USBI2CIO_PATH); }

    void UseLibrary(const char* path)
    {
        // The link loads its library in its constructor, so the path must be in the profile before
        // a link is built.
        profile.profile().WriteProfileString("Devasys", "Library", path);
        library = std::make_unique<FakeLibrary>(path, "FakeDapi_Control");
        ASSERT_NE(library->control(), nullptr);
        control = library->control();
        // The hooks cast this pointer back to DapiBus, so it must be set along with them. A newly
        // loaded library needs all three assignments again.
        control->context = &bus;
        control->write = &DapiBus::Write;
        control->read = &DapiBus::Read;
    }

    // Tests call this before Open, so that the link starts with the value.
    void Setting(const char* key, int value) { profile.profile().WriteProfileInt("Devasys", key, value); }

    // Built and opened as the factory does.
    std::unique_ptr<CUSBI2C> Open()
    {
        auto link = std::make_unique<CUSBI2C>(&log.stream);
        EXPECT_EQ(link->Reset(), 1);
        // Expected records in the tests begin with the first transfer after opening.
        bus.records.clear();
        return link;
    }

    zyn::test::TempProfile profile;
    // Declared ahead of library, so it is destroyed later: the control block holds a pointer to
    // it.
    DapiBus bus;
    std::unique_ptr<FakeLibrary> library;
    // Belongs to the current library object. UseLibrary must refresh it whenever it replaces that
    // object.
    FakeDapiControl* control = nullptr;
    RecordedLog log;
};

} // namespace

TEST(VendorLibraryTest, OnlyAbsolutePathsOrBareNamesAreLoaded)
{
    EXPECT_TRUE(VendorLibrary::IsAllowedFile("/usr/lib/libusbi2cio.so"));
    EXPECT_TRUE(VendorLibrary::IsAllowedFile("libusbi2cio.so"));
    // These would be looked up from the working folder.
    EXPECT_FALSE(VendorLibrary::IsAllowedFile("./libusbi2cio.so"));
    EXPECT_FALSE(VendorLibrary::IsAllowedFile("lib/libusbi2cio.so"));
    EXPECT_FALSE(VendorLibrary::IsAllowedFile(""));

    VendorLibrary library;
    // A refused name leaves the module path at "unknown" and does not spoil the object: the same
    // one loads an allowed file two lines on.
    EXPECT_FALSE(library.Load("lib/libusbi2cio.so"));
    EXPECT_EQ(library.ModulePath(), "unknown");
    ASSERT_TRUE(library.Load(FAKE_USBI2CIO_PATH));
    EXPECT_EQ(library.ModulePath(), FAKE_USBI2CIO_PATH);
    EXPECT_NE(library.Symbol("DAPI_WriteI2c"), nullptr);
    EXPECT_EQ(library.Symbol("DAPI_NoSuchCall"), nullptr);
}

TEST(DeVaSysVersionTest, FormatVersion)
{
    // The high byte is the major number and the low byte the minor, both printed in decimal with
    // the minor padded to two digits: 0x0A0F gives 10 and 15. Zero stands for a version that could
    // not be read.
    EXPECT_EQ(CUSBI2C::FormatVersion(0x0500), "5.00");
    EXPECT_EQ(CUSBI2C::FormatVersion(0x0306), "3.06");
    EXPECT_EQ(CUSBI2C::FormatVersion(0x0A0F), "10.15");
    EXPECT_EQ(CUSBI2C::FormatVersion(0), "unknown");
}

TEST_F(DeVaSysTest, VersionsDecideTheLargestTransferAndSpeedControl)
{
    struct Case
    {
        std::uint16_t dll, driver, firmware;
        int firmwareResult;
        int maxTransfer;
        bool canSetSpeed;
        int speed;
    };
    const Case cases[] = {
        {0x0304, 0x0300, 0x0306, 1, 1088, false, 90},
        {0x0304, 0x0300, 0x0500, 1, 1088, true, 100},
        {0x0303, 0x0300, 0x0500, 1, 64, false, 90},
        {0x0304, 0x02FF, 0x0500, 1, 64, false, 90},
        {0x0304, 0x0300, 0x0305, 1, 64, false, 90},
        // A firmware version that cannot be read is unknown.
        {0x0304, 0x0300, 0x0500, 0, 64, false, 90},
    };
    for (const Case& c : cases)
    {
        control->dllVersion = c.dll;
        control->driverVersion = c.driver;
        control->firmwareVersion = c.firmware;
        control->firmwareVersionResult = c.firmwareResult;
        auto link = Open();
        SCOPED_TRACE(CUSBI2C::FormatVersion(c.dll) + " " + CUSBI2C::FormatVersion(c.driver) + " " +
                     CUSBI2C::FormatVersion(c.firmware));
        EXPECT_EQ(link->GetMaxMsgSize(), c.maxTransfer);
        EXPECT_EQ(link->CanSetI2CSpeed(), c.canSetSpeed);
        EXPECT_EQ(link->GetI2CSpeed(), c.speed);
        // A failed version query must give 0 here, even though the fake still holds 0x0500.
        EXPECT_EQ(link->FirmwareVersion(), c.firmwareResult != 0 ? c.firmware : 0);
    }
}

TEST_F(DeVaSysTest, OpenTracesTheAdapterAndFindsTheFirstInstancePresent)
{
    Setting("Debug", 1);
    // Instances are tried upward from 0, so finding number 5 takes six open calls, 0 to 5.
    control->instance = 5;
    auto link = Open();
    EXPECT_EQ(control->openCalls, 6);
    const std::string text = log.buffer.Plain();
    EXPECT_NE(text.find("Devasys\\Debug: true\nDevasys\\Speed: 100\n\n"), std::string::npos);
    EXPECT_NE(text.find("UsbI2cIo::OpenDeviceInstance, result: 0x1234\n"), std::string::npos);
    // These are the fake's starting versions. Tests that leave them alone therefore run with the
    // 1088-byte limit and with speed control.
    EXPECT_NE(text.find(std::string("Interface DLL Path:    ") + FAKE_USBI2CIO_PATH +
                        "\n"
                        "Interface DLL Version: 3.04\n"
                        "USB Driver Version:    3.00\n"
                        "Firmware Version:      5.00\n"
                        "Maximum I2C message:   1088 bytes.\n"),
              std::string::npos);
    EXPECT_EQ(link->TypeID(), 3);
    EXPECT_EQ(std::string(link->GetDescription()), "DeVaSys: USB-I2C/IO");
    EXPECT_EQ(link->GetDriverType(), 2);
}

TEST_F(DeVaSysTest, NoAdapterIsReportedOnceWithABox)
{
    control->instance = -1;
    CUSBI2C link(&log.stream);
    ScriptedMessageBox boxes({zyn::IDOK});
    EXPECT_EQ(link.Reset(), 0);
    // The search gives up after 128 instances, and one box covers the whole search rather than one
    // per try.
    EXPECT_EQ(control->openCalls, 128);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(std::string(boxes.shown()[0].text), "ERROR: Could not find a DeVaSys device to open.");
    EXPECT_EQ(boxes.shown()[0].type & zyn::MB_ICONMASK, zyn::MB_ICONERROR);
    EXPECT_TRUE(log.buffer.Contains("Error: Cannot find DeVaSys USB-to-I2C adapter to open\n"));
    const std::uint8_t data[] = {1};
    // With no device open, the write fails before the library is called, which the zero call count
    // confirms.
    EXPECT_EQ(link.SendData(data, 0x50, 0, 1), 1);
    EXPECT_EQ(control->writeCalls, 0);
}

// The accepted rows fit divider = 256 - round(16000 / speed), with the speed then worked back from
// the divider. For 90: 16000 / 90 rounds to 178, 256 - 178 = 78 = 0x4E, and 16000 / 178 rounds to
// 90. The ends follow from one byte: 63 gives 254 and fits, 62 gives 258 and does not; 32000
// rounds 0.5 up to 1, 32001 rounds down to 0. Values outside fall back to 90 KHz with a log entry.
TEST_F(DeVaSysTest, SpeedSettingPicksTheDivider)
{
    struct Case
    {
        int setting;
        std::uint8_t divider;
        int speed;
        bool reported;
    };
    const Case cases[] = {
        {90, 0x4E, 90, false},   {100, 0x60, 100, false}, {400, 0xD8, 400, false},
        {250, 0xC0, 250, false}, {63, 0x02, 63, false},   {32000, 0xFF, 16000, false},
        {50, 0x4E, 90, true},    {62, 0x4E, 90, true},    {32001, 0x4E, 90, true},
        {0, 0x4E, 90, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        Setting("Speed", c.setting);
        // Without this, the error logged for an earlier row would still be found in a later one.
        log.buffer.Clear();
        auto link = Open();
        EXPECT_EQ(control->divider, c.divider);
        EXPECT_EQ(link->GetI2CSpeed(), c.speed);
        EXPECT_EQ(log.buffer.Contains("Error: SetI2CSpeed: unsupported speed value\n"
                                      "Only 90, 100 or 400 KHz is supported, but desired speed was set to " +
                                      std::to_string(c.setting) + "\nUsing 90 KHz instead\n"),
                  c.reported);
    }
}

TEST_F(DeVaSysTest, SetI2CSpeedProgramsTheSettingNotItsArgument)
{
    Setting("Debug", 1);
    auto link = Open();
    // Changed behind the link's back. The trace below then shows 400 KHz as the current speed,
    // which proves that it is read from the adapter and not remembered by the link.
    control->divider = 0xD8;
    log.buffer.Clear();
    link->SetI2CSpeed(400);
    EXPECT_EQ(control->divider, 0x60);
    EXPECT_EQ(link->GetI2CSpeed(), 100);
    EXPECT_EQ(log.buffer.Plain(), "Desired I2C speed:     400 KHz\n"
                                  "Debug: current I2C channel speed is: 400 KHz (0xd8)\n"
                                  "Debug: new I2C channel speed is: 100 KHz (0x60)\n"
                                  "Current I2C speed:     100 KHz\n\n");

    // This firmware has no speed control. The link learns of it when Reset reads the versions
    // again, and the counter is cleared after that so it covers SetI2CSpeed alone.
    control->firmwareVersion = 0x0306;
    link->Reset();
    control->setPropertyCalls = 0;
    log.buffer.Clear();
    link->SetI2CSpeed(400);
    EXPECT_EQ(control->setPropertyCalls, 0);
    EXPECT_EQ(log.buffer.Plain(), "Device cannot change speeds: speed unchanged\n\n");
}

// Sub-addresses up to 0xFF go out as one byte and larger ones as two, high byte first: 0x12
// becomes 12, 0x100 becomes 01 00. The width follows from the value, not from the device
// addressed.
TEST_F(DeVaSysTest, WritesCarryTheSubaddressAheadOfTheData)
{
    auto link = Open();
    std::vector<std::uint8_t> image(0x40);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(0x80 + i);
    const std::uint8_t data[] = {0xD0, 0xD1, 0xD2};

    EXPECT_EQ(link->SendData(data, 0x50, 0x1234, 3), 0);
    EXPECT_EQ(link->SendData(data, 0x52, 0x12, 2), 0);
    EXPECT_EQ(link->SendData(data, 0x52, 0x100, 1), 0);
    EXPECT_EQ(link->SendDataDownload(data, 0x54, 0x20, 1), 0);
    // Send also uses the sub-address as an offset into the buffer. With 0x10 it sends image[0x10]
    // and image[0x11], that is 0x90 and 0x91, where SendData would start at the first byte.
    EXPECT_EQ(link->Send(image.data(), 0x56, 0x10, 2), 0);
    EXPECT_EQ(link->SendByteToAddr(0x58, 0x0234, 0x77), 0);
    EXPECT_EQ(link->SendByteToAddr(0x58, 0x34, 0x66), 0);
    const std::vector<BusRecord> expected = {
        BusWrite(0x50, ByteVector({0x12, 0x34, 0xD0, 0xD1, 0xD2})),
        BusWrite(0x52, ByteVector({0x12, 0xD0, 0xD1})),
        BusWrite(0x52, ByteVector({0x01, 0x00, 0xD0})),
        BusWrite(0x54, ByteVector({0x20, 0xD0})),
        BusWrite(0x56, ByteVector({0x10, 0x90, 0x91})),
        BusWrite(0x58, ByteVector({0x02, 0x34, 0x77})),
        BusWrite(0x58, ByteVector({0x34, 0x66})),
    };
    EXPECT_EQ(bus.records, expected);

    // Success only when the adapter took every byte; a short count is not
    // reported.
    bus.shortBy = 1;
    log.buffer.Clear();
    EXPECT_EQ(link->SendData(data, 0x50, 0x12, 3), 1);
    EXPECT_EQ(link->SendByteToAddr(0x50, 0x12, 1), 1);
    EXPECT_EQ(log.buffer.Plain(), "");
}

// The limit counts sub-address and data together. At 64, a one-byte sub-address leaves room for 63
// data bytes and a two-byte one for 62; 64 data bytes would make 65 and are refused before
// anything reaches the bus.
TEST_F(DeVaSysTest, WritesAtTheLimitAreRefusedWithItsText)
{
    struct Case
    {
        std::uint16_t firmware;
        int limit;
    };
    for (const Case c : {Case{0x0305, 64}, Case{0x0500, 1088}})
    {
        SCOPED_TRACE(c.limit);
        control->firmwareVersion = c.firmware;
        auto link = Open();
        const std::vector<std::uint8_t> data(static_cast<std::size_t>(c.limit), 0xAB);
        EXPECT_EQ(link->SendData(data.data(), 0x50, 0x10, c.limit - 1), 0);
        ASSERT_EQ(bus.records.size(), 1u);
        EXPECT_EQ(bus.records[0].bytes.size(), static_cast<std::size_t>(c.limit));
        // What a caller cutting a long write may put in one piece: the
        // sub-address bytes share the transfer with the data.
        EXPECT_EQ(LargestWrite(*link, 0x10), c.limit - 1);
        const int wide = LargestWrite(*link, 0x1234);
        EXPECT_EQ(wide, c.limit - 2);
        bus.records.clear();
        EXPECT_EQ(link->SendData(data.data(), 0x50, 0x1234, wide), 0);
        ASSERT_EQ(bus.records.size(), 1u);
        EXPECT_EQ(bus.records[0].bytes.size(), static_cast<std::size_t>(c.limit)) << "one full transfer";

        bus.records.clear();
        log.buffer.Clear();
        const std::string text = "SORRY! DeVaSys transfers currently limited to " + std::to_string(c.limit) +
                                 " bytes per I2C transaction.";
        ScriptedMessageBox boxes({zyn::IDOK, zyn::IDOK});
        EXPECT_EQ(link->SendData(data.data(), 0x50, 0x10, c.limit), 1);
        // Offset 0 keeps Send inside the buffer, which holds exactly c.limit bytes.
        EXPECT_EQ(link->Send(data.data(), 0x50, 0, c.limit), 1);
        EXPECT_TRUE(bus.records.empty());
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(std::string(boxes.shown()[0].text), text);
        EXPECT_TRUE(log.buffer.Contains("Error: DeVaSys write length error\n" + text +
                                        "\nAddr: 50, SubAddr: 0x10, Bytes: " + std::to_string(c.limit) +
                                        "\n0000: ab ab"));
    }
}

// 0x10000 is the first value that needs a third byte. Both write calls refuse it with a box and a
// log entry, and no part of the transfer is sent.
TEST_F(DeVaSysTest, SubaddressesBeyondTwoBytesAreRefused)
{
    auto link = Open();
    const std::uint8_t data[] = {0x01, 0x02};
    ScriptedMessageBox boxes({zyn::IDOK, zyn::IDOK});
    EXPECT_EQ(link->SendData(data, 0x50, 0x10000, 2), 1);
    EXPECT_EQ(link->SendByteToAddr(0x50, 0x12345, 0x7F), 1);
    EXPECT_TRUE(bus.records.empty());
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(std::string(boxes.shown()[1].text), "Error: subaddress outside valid range");
    EXPECT_TRUE(
        log.buffer.Contains("Error: Sub-address invalid\nOnly one or two byte sub-addresses are valid.\n"
                            "Addr: 50, SubAddr: 0x10000, Bytes: 2\n0000: 01 02"));
    EXPECT_TRUE(log.buffer.Contains("Addr: 50, SubAddr: 0x12345, Byte: 7f\n"));
}

// A long read becomes consecutive transfers of at most the limit: 150 bytes at 64 give 64, 64 and
// 22. An exact multiple such as 128 has no empty transfer at the end, and a length of 0 succeeds
// without touching the bus.
TEST_F(DeVaSysTest, ReadsAreSplitAtTheLargestTransfer)
{
    struct Case
    {
        std::uint16_t firmware;
        int len;
        std::vector<std::size_t> chunks;
    };
    const Case cases[] = {
        {0x0305, 150, {64, 64, 22}},
        {0x0305, 128, {64, 64}},
        {0x0500, 2000, {1088, 912}},
        {0x0305, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.len);
        control->firmwareVersion = c.firmware;
        auto link = Open();
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(c.len));
        // The pattern repeats after 256 bytes, not after a chunk. A shift of 64 or 1088 bytes
        // changes each value by 192 modulo 256, so a chunk stored at the wrong place shows up in
        // the comparison.
        for (std::size_t i = 0; i < stored.size(); ++i)
            stored[i] = static_cast<std::uint8_t>(i * 7);
        bus.model.Poke(0x60, 0, stored);
        // Sets the device's read position to 0. It goes straight to the model, so it leaves no
        // write among the bus records.
        bus.model.I2CWrite(0x60, ByteVector({0}).data(), 1);

        std::vector<std::uint8_t> buf(stored.size());
        EXPECT_EQ(link->ReadStr(0x61, buf.data(), c.len), 0);
        std::vector<std::size_t> sizes;
        for (const BusRecord& r : bus.records)
        {
            EXPECT_FALSE(r.write);
            sizes.push_back(r.bytes.size());
        }
        EXPECT_EQ(sizes, c.chunks);
        EXPECT_EQ(buf, stored);
    }

    // The firmware is still 0x0305 from the last row, so 100 bytes would need two transfers. The
    // single record shows that reading stops at the first short one.
    auto link = Open();
    std::uint8_t buf[100] = {};
    bus.shortBy = 1;
    EXPECT_EQ(link->ReadStr(0x61, buf, 100), 1);
    EXPECT_EQ(bus.records.size(), 1u);
    // ReadByte has no separate error result: a failed read answers 0, just as a stored zero would.
    EXPECT_EQ(link->ReadByte(0x61), 0);
}

TEST_F(DeVaSysTest, ReadByteAndAFailedReadWithTheAdaptersDiagnostics)
{
    auto link = Open();
    bus.model.Poke(0x60, 0x05, 0x5A);
    bus.model.I2CWrite(0x60, ByteVector({0x05}).data(), 1);
    EXPECT_EQ(link->ReadByte(0x61), 0x5A);

    // The library claims more debug text than its buffer holds; only the
    // buffer is taken.
    std::fill(std::begin(control->debugText), std::end(control->debugText), 'x');
    control->debugCount = 500;
    control->firmwareError = 42;
    // One read is made to fail. The log must then hold exactly 64 characters of debug text despite
    // the claimed 500, and the firmware error in both hexadecimal and decimal.
    control->failReads = 1;
    log.buffer.Clear();
    EXPECT_EQ(link->ReadByte(0x61), 0);
    EXPECT_TRUE(log.buffer.Contains("Error: DeVaSys UsbI2cIo::ReadI2c failed\n" + std::string(64, 'x') +
                                    "\nLast firmware error: 0x2a (42)\nRead -1 bytes\n"));
}

// Runs the same failure with ResetOnError off and on. The flag's value doubles as the expected
// number of close and open calls, and the device must be open afterwards either way.
TEST_F(DeVaSysTest, FailedWriteResetsTheAdapterInsideTheReportWhenAsked)
{
    for (int resetOnError : {0, 1})
    {
        SCOPED_TRACE(resetOnError);
        Setting("ResetOnError", resetOnError);
        Setting("Debug", 1);
        auto link = Open();
        control->failWrites = 1;
        // Cleared after Open, whose own open call would otherwise be counted.
        control->closeCalls = 0;
        control->openCalls = 0;
        log.buffer.Clear();
        const std::uint8_t data[] = {0x11};
        EXPECT_EQ(link->SendData(data, 0x50, 0x12, 1), 1);
        EXPECT_EQ(control->closeCalls, resetOnError);
        EXPECT_EQ(control->openCalls, resetOnError);
        EXPECT_TRUE(link->IsDeviceOpen());

        const std::string text = log.buffer.Plain();
        // Two bytes are reported for one byte of data, because the dump shows the transfer as
        // sent: sub-address 12, then data 11.
        const auto report =
            text.find("Error: DeVaSys UsbI2cIo::WriteI2c failed\n\nWrite 2 bytes:\n0000: 12 11");
        ASSERT_NE(report, std::string::npos);
        // The last row of equal signs closes the report. The close trace has to lie between the
        // report's first line and this row, so the reset happens while the report is still being
        // written.
        const auto end = text.rfind(std::string(60, '='));
        ASSERT_NE(end, std::string::npos);
        const auto close = text.find("UsbI2cIo::CloseDeviceInstance, result: true");
        if (resetOnError != 0)
        {
            ASSERT_NE(close, std::string::npos);
            EXPECT_GT(close, report);
            EXPECT_LT(close, end);
        }
        else
        {
            EXPECT_EQ(close, std::string::npos);
        }
        // The next write goes through again.
        EXPECT_EQ(link->SendData(data, 0x50, 0x12, 1), 0);
    }
}

TEST_F(DeVaSysTest, MissingLibraryIsReportedOnceAndTransfersFailQuietly)
{
    profile.profile().WriteProfileString("Devasys", "Library", "/nonexistent/libusbi2cio.so");
    // Has to exist before the link, since the constructor itself shows the box.
    ScriptedMessageBox boxes({zyn::IDOK});
    CUSBI2C link(&log.stream);
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The text names the file tried and the setting that names it.
    EXPECT_EQ(std::string(boxes.shown()[0].text), "ERROR: Could not load DeVaSys adapter library "
                                                  "/nonexistent/libusbi2cio.so (setting \"Devasys\"/\"Library\")");
    EXPECT_EQ(boxes.shown()[0].type & zyn::MB_ICONMASK, zyn::MB_ICONERROR);
    EXPECT_TRUE(log.buffer.Contains("Error: Cannot load DeVaSys USB-to-I2C library\nCannot find or load file: "
                                    "/nonexistent/libusbi2cio.so (setting \"Devasys\"/\"Library\")\n"));
    EXPECT_FALSE(link.IsLibraryLoaded());

    log.buffer.Clear();
    // From here on nothing may be logged or shown: the failure was announced once, and later calls
    // just answer their failure values, 1 for writes and ReadStr, 0 for Reset, ReadByte and
    // ReadGpio.
    EXPECT_EQ(link.Reset(), 0);
    const std::uint8_t data[] = {1, 2};
    std::uint8_t buf[4] = {};
    int levels = 0;
    EXPECT_EQ(link.SendData(data, 0x50, 0x10, 2), 1);
    EXPECT_EQ(link.Send(data, 0x50, 0, 1), 1);
    EXPECT_EQ(link.SendByteToAddr(0x50, 0x10, 1), 1);
    EXPECT_EQ(link.ReadStr(0x51, buf, 4), 1);
    EXPECT_EQ(link.ReadByte(0x51), 0);
    EXPECT_EQ(link.ReadGpio(&levels), 0);
    EXPECT_EQ(log.buffer.Plain(), "");
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(DeVaSysTest, ARelativeLibraryPathIsNeverLoaded)
{
    // Contains a slash but does not start with one, so it is refused by the same rule as
    // "lib/libusbi2cio.so" above.
    profile.profile().WriteProfileString("Devasys", "Library", "vendor/libfake_usbi2cio.so");
    ScriptedMessageBox boxes({zyn::IDOK});
    CUSBI2C link(&log.stream);
    EXPECT_FALSE(link.IsLibraryLoaded());
}

// Does not use the fixture, which would write a Library setting. With an empty profile the link
// falls back to its default file name.
TEST(DeVaSysRealLibraryTest, DefaultLibraryNameIsLookedUpInTheSystemFolders)
{
    zyn::test::TempProfile profile;
    // Probes for the library the way the system loader would find it, to know which outcome to
    // expect. After dlclose the pointer serves just as a yes or no and must not be used as a
    // handle.
    void* real = dlopen("libusbi2cio.so", RTLD_NOW | RTLD_LOCAL);
    if (real != nullptr)
    {
        dlclose(real);
        if (std::getenv("ZYN_REAL_ADAPTERS") == nullptr)
            GTEST_SKIP() << "a real DeVaSys adapter library is installed; set ZYN_REAL_ADAPTERS=1 to use it";
    }
    // A box is expected just when loading must fail, so an answer is scripted for that case alone.
    ScriptedMessageBox boxes(real != nullptr ? std::initializer_list<int>{}
                                             : std::initializer_list<int>{zyn::IDOK});
    CUSBI2C link;
    EXPECT_EQ(link.IsLibraryLoaded(), real != nullptr);
}

TEST_F(DeVaSysTest, LibraryWithoutAnEntryPointStillWorksWithoutIt)
{
    // Replaces the library chosen in SetUp, and control with it, so it must come before Open and
    // before any use of control.
    UseLibrary(FAKE_USBI2CIO_NO_GETPROPERTY_PATH);
    Setting("Debug", 1);
    Setting("Speed", 250);
    auto link = Open();
    // The divider is still programmed; the speed answered is the setting.
    EXPECT_EQ(control->divider, 0xC0);
    EXPECT_EQ(link->GetI2CSpeed(), 250);
    EXPECT_FALSE(log.buffer.Contains("Debug: current I2C channel speed"));
    EXPECT_TRUE(log.buffer.Contains("Current I2C speed:     250 KHz\n"));
    const std::uint8_t data[] = {0x42};
    EXPECT_EQ(link->SendData(data, 0x50, 0x01, 1), 0);
}

TEST_F(DeVaSysTest, GpioThroughQueryInterface)
{
    auto link = Open();
    // The name is compared whole but without regard to case: "GPIO1" is refused, while "gpio" and
    // "GPIO" give the same pointer.
    EXPECT_EQ(link->QueryInterface("GPIO1"), nullptr);
    EXPECT_EQ(link->QueryInterface("I2C"), nullptr);
    auto* gpio = static_cast<GPIO_Interface*>(link->QueryInterface("gpio"));
    ASSERT_NE(gpio, nullptr);
    EXPECT_EQ(gpio, static_cast<GPIO_Interface*>(link->QueryInterface("GPIO")));

    EXPECT_EQ(gpio->ConfigGpio(0x0F), 1);
    int configuration = 0;
    EXPECT_EQ(gpio->GetGpioConfig(&configuration), 1);
    EXPECT_EQ(configuration, 0x0F);
    // Just the bits in the mask may change. Writing 0x05 under mask 0x0F keeps the upper half of
    // 0xA0 and replaces the lower one, which gives 0xA5.
    control->ioLevels = 0xA0;
    EXPECT_EQ(gpio->WriteGpio(0x05, 0x0F), 1);
    EXPECT_EQ(control->lastWriteLevels, 0x05);
    EXPECT_EQ(control->lastWriteMask, 0x0F);
    int levels = 0;
    EXPECT_EQ(gpio->ReadGpio(&levels), 1);
    EXPECT_EQ(levels, 0xA5);

    // Without a device the library is not asked.
    control->instance = -1;
    ScriptedMessageBox boxes({zyn::IDOK});
    // The interface pointer stays usable after the failed reset, but its calls answer 0 without
    // reaching the library.
    EXPECT_EQ(link->Reset(), 0);
    control->gpioCalls = 0;
    EXPECT_EQ(gpio->ReadGpio(&levels), 0);
    EXPECT_EQ(gpio->WriteGpio(1, 1), 0);
    EXPECT_EQ(control->gpioCalls, 0);
}

TEST_F(DeVaSysTest, FactoryBuildsAndOpensTheAdapterForTypeThree)
{
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    // A copy, so the sharing flag can be put back right after the link is built and later tests
    // find it unchanged.
    const I2CLinkSettings saved = GetI2CSettings();
    SetShareProjector(false);
    std::unique_ptr<I2C> link = CreateI2CDriver(nullptr, 3);
    SetShareProjector(saved.shareProjector);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->TypeID(), 3);
    EXPECT_NE(dynamic_cast<CUSBI2C*>(link.get()), nullptr);
    // No Reset is called in this test, so the one open device was opened by the factory.
    EXPECT_EQ(control->openDevices, 1);
}
