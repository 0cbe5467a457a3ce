/*
 * Drives I2CPro against a fake vendor library, so the route from a caller's buffer to the bytes on
 * a simulated bus can be checked without an adapter. The fixture puts the library path into a
 * temporary profile and points the fake's control block at ProBus. The link loads that library
 * when Reset runs, and its transfers then pass through the control block into bus, which keeps
 * both the raw records and the device memory. Values that steer Reset must be set before Open.
 * Failures are provoked through fields of control and judged by return values, call counters and
 * the captured log.
 */
#include "links/adapters/I2CPro.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "sim/vendor/FakeI2CProControl.h"

#include "FakeVendorLibrary.h"
#include "links/LinkTestSupport.h"
#include "support/FakeClock.h"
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
// The control block takes plain function pointers plus a context pointer, so the hooks are static
// and find their bus through context. That pointer must be the address of a ProBus, because the
// hooks cast it straight back to that type.
struct ProBus : zyn::test::SimulatedBus
{
    static int Write(void* context, int addr, const std::uint8_t* data, int count)
    {
        // The base name has to be spelled out: the static Write of ProBus hides the inherited one,
        // and an unqualified call with three arguments would not compile. The hook returns 0
        // whatever happens, so failing transfers are produced with control->failCode and
        // failTransfers instead.
        static_cast<ProBus*>(context)->SimulatedBus::Write(static_cast<std::uint8_t>(addr), data, count);
        return 0;
    }
    static int Read(void* context, int addr, std::uint8_t* data, int count)
    {
        static_cast<ProBus*>(context)->SimulatedBus::Read(static_cast<std::uint8_t>(addr), data, count);
        return 0;
    }
};

// Members are destroyed in reverse order, so library goes before the bus its hooks point at, and
// profile goes last. TearDown runs earlier still, while all of them exist.
class I2CProTest : public testing::Test
{
protected:
    void SetUp() override { UseLibrary(FAKE_USBTOI2CPRO_PATH); }
    // The loaded library is reached through a static Instance and not through a link, so it is
    // unloaded by hand here and the next test starts by loading from its own path.
    void TearDown() override { I2CProLibrary::Instance(I2CProLibrary::User::Plain).Unload(); }

    // May be called again inside a test to swap the library. The control pointer is then fetched
    // anew and the hooks are set again, since the replaced fake's control block is no longer the
    // one in use.
    void UseLibrary(const char* path)
    {
        profile.profile().WriteProfileString("I2CPro", "Library", path);
        library =
            std::make_unique<zyn::test::FakeVendorLibrary<FakeI2CProControl>>(path, "FakeI2CPro_Control");
        // A failed ASSERT leaves only this helper. When SetUp made the call, gtest skips the test
        // body, but a test that calls the helper itself carries on.
        ASSERT_NE(library->control(), nullptr);
        control = library->control();
        control->context = &bus;
        control->write = &ProBus::Write;
        control->read = &ProBus::Read;
    }

    void Setting(const char* key, int value) { profile.profile().WriteProfileInt("I2CPro", key, value); }

    // Returns a link that has been reset once. The bus records are cleared afterwards so that a
    // test compares only its own traffic; the log and the counters in control are left alone, and
    // tests that need them fresh clear them themselves.
    std::unique_ptr<I2CPro> Open()
    {
        auto link = std::make_unique<I2CPro>(&log.stream);
        EXPECT_EQ(link->Reset(), 0);
        bus.records.clear();
        return link;
    }

    zyn::test::TempProfile profile;
    zyn::test::FakeClock clock;
    ProBus bus;
    std::unique_ptr<zyn::test::FakeVendorLibrary<FakeI2CProControl>> library;
    // Borrowed from library, and valid only until UseLibrary replaces that object.
    FakeI2CProControl* control = nullptr;
    RecordedLog log;
};
} // namespace

TEST(I2CProTextTest, StatusTextsAndVersions)
{
    // Known codes appear as two hex digits with a 0x prefix, and 0 gives an empty text. Unknown
    // codes are printed in hex without the prefix, so 0x81 becomes "81" and -1 becomes its 32-bit
    // pattern "ffffffff".
    const std::vector<std::pair<int, std::string>> texts = {
        {0, ""},
        {0x01, "0x01: Address not Acknowledged"},
        {0x02, "0x02: Data not Acknowledged"},
        {0x07, "0x07: Arbitration lost"},
        {0x08, "0x08: I2C Time Out"},
        {0x0A, "0x0A: Transmission aborted"},
        {0x0B, "0x0B: Message sent but a Nack was encountered"},
        {0x80, "0x80: Unsupported function (make sure you have the latest firmware)"},
        {0xFF, "0xFF: Hardware not detected or USB error"},
        {3, "3: Unknown return code"},
        {0x81, "81: Unknown return code"},
        {-1, "ffffffff: Unknown return code"},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(std::string(I2CPro::StatusText(code)), text) << code;
    EXPECT_EQ(I2CPro::FormatDllVersion(0x1234), "1.2.3.4");
    EXPECT_EQ(I2CPro::FormatDllVersion(0x7F0A1), "15.0.10.1");
    EXPECT_EQ(I2CPro::FormatRevision(0x21), "2.1");
}

TEST_F(I2CProTest, WritesAndReadsHandTheAdapterTheCallersValues)
{
    auto link = Open();
    const std::uint8_t data[] = {0xD0, 0xD1};
    // The simulated device must expect two subaddress bytes, or it would take the second one,
    // 0x34, as data.
    bus.model.SetSubaddressWidth(0x34, 2);

    // A subaddress above 0xFF is split: the adapter gets the high byte 0x12 as its subaddress, and
    // the low byte 0x34 travels as the first data byte. Two bytes from the caller thus become a
    // count of 3, whereas subaddress 0x10 below needs no split and keeps the count at 2.
    EXPECT_EQ(link->SendData(data, 0x34, 0x1234, 2), 0);
    EXPECT_EQ(control->lastAddr, 0x34);
    EXPECT_EQ(control->lastSub, 0x12);
    EXPECT_EQ(control->lastCount, 3);
    EXPECT_EQ(bus.model.Peek(0x34, 0x1234, 2), ByteVector({0xD0, 0xD1}));

    EXPECT_EQ(link->SendData(data, 0x36, 0x10, 2), 0);
    EXPECT_EQ(control->lastSub, 0x10);
    EXPECT_EQ(control->lastCount, 2);

    // Send takes its bytes from the image at the offset given by the subaddress, not from the
    // start. With every byte equal to its index, a send of 4 from 0x20 must show 0x20 to 0x23 on
    // the bus.
    std::vector<std::uint8_t> image(0x30);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(link->Send(image.data(), 0x38, 0x20, 4), 0);
    EXPECT_EQ(link->SendByteToAddr(0x3A, 0x05, 0x77), 0);
    const std::vector<BusRecord> expected = {
        BusWrite(0x34, ByteVector({0x12, 0x34, 0xD0, 0xD1})),
        BusWrite(0x36, ByteVector({0x10, 0xD0, 0xD1})),
        BusWrite(0x38, ByteVector({0x20, 0x20, 0x21, 0x22, 0x23})),
        BusWrite(0x3A, ByteVector({0x05, 0x77})),
    };
    EXPECT_EQ(bus.records, expected);

    bus.model.Poke(0x3C, 0x40, ByteVector({0x0A, 0x0B, 0x0C}));
    // Writing the subaddress alone sets the position for the reads that follow. It goes directly
    // to the model, so the link takes no part in it. ReadByte then fetches 0x0A from 0x40, and
    // ReadStr continues with the next two bytes.
    bus.model.I2CWrite(0x3C, ByteVector({0x40}).data(), 1);
    EXPECT_EQ(link->ReadByte(0x3D), 0x0A);
    std::uint8_t buf[2] = {};
    EXPECT_EQ(link->ReadStr(0x3D, buf, 2), 0);
    EXPECT_EQ(control->lastStop, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 2), ByteVector({0x0B, 0x0C}));
}

TEST_F(I2CProTest, SubaddressBeyondTwoBytesIsRefused)
{
    auto link = Open();
    const std::uint8_t data[] = {1};
    control->transferCalls = 0;
    // 0x10000 is the first value that does not fit the two-byte split. It is refused with 1 before
    // the adapter is called, which the untouched transfer counter shows.
    EXPECT_EQ(link->SendData(data, 0x34, 0x10000, 1), 1);
    EXPECT_EQ(control->transferCalls, 0);
    EXPECT_TRUE(log.buffer.Contains("Error: I2CPro::SendData Error: sub address too large, max is 0xFFFF\n"));
}

TEST_F(I2CProTest, FailedTransfersReportTheAdaptersStatus)
{
    auto link = Open();
    control->failCode = 0x02;
    // One failure for each of the five calls below. The callers get a plain 1, not the adapter's
    // 0x02, which appears only in the log; for ReadByte that 1 looks the same as a data byte of 1.
    control->failTransfers = 5;
    const std::uint8_t data[] = {0xD0, 0xD1};
    std::uint8_t buf[4] = {};
    std::vector<std::uint8_t> image(8, 0x55);

    EXPECT_EQ(link->SendData(data, 0x34, 0x1234, 2), 1);
    EXPECT_EQ(link->Send(image.data(), 0x34, 2, 3), 1);
    EXPECT_EQ(link->SendByteToAddr(0x34, 0x10, 0x7F), 1);
    EXPECT_EQ(link->ReadByte(0x35), 1);
    EXPECT_EQ(link->ReadStr(0x35, buf, 4), 1);
    EXPECT_TRUE(bus.records.empty());
    const std::string text = log.buffer.Plain();
    // The first report shows the split subaddress: 0x12 and 3 bytes are what the adapter was
    // given, while the dump lists just the caller's two bytes.
    for (const char* report : {"Error: I2CWriteArray function failed\n0x02: Data not Acknowledged\nAddr: 34, "
                               "SubAddr: 0x12, Bytes: 3\n"
                               "0000: d0 d1",
                               "Error: I2CWriteArray function failed\n0x02: Data not Acknowledged\nAddr: 34, "
                               "SubAddr: 0x2, Bytes: 3\n"
                               "0000: 55 55 55",
                               "Error: I2CWriteByte function failed\n0x02: Data not Acknowledged\nAddr: 34, "
                               "SubAddr: 0x10, Byte: 7f\n",
                               "Error: I2CReceiveByte function failed\n0x02: Data not Acknowledged\n",
                               "Error: I2CRead function failed\n0x02: Data not Acknowledged\nI2CPro::ReadStr "
                               "addr: 35, Bytes: 4\n"})
        EXPECT_NE(text.find(report), std::string::npos) << report;
}

TEST_F(I2CProTest, SerialNumberChoice)
{
    struct Case
    {
        std::vector<int> serials;
        int setting;
        int selected;
        bool notFound;
    };
    // A setting that matches a connected adapter selects it. Setting 0 means no preference and
    // takes the first adapter without complaint, while an unknown number such as 3333 also falls
    // back to the first, 1111, but logs an error.
    const Case cases[] = {
        {{1111, 2222}, 2222, 2222, false}, {{1111, 2222}, 3333, 1111, true}, {{1111, 2222}, 0, 1111, false},
        {{1111}, 1111, 1111, false},       {{1111}, 2222, 1111, true},
    };
    // The "Selecting" line checked below is trace text, which Open writes only with Debug on.
    Setting("Debug", 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        control->deviceCount = static_cast<int>(c.serials.size());
        std::copy(c.serials.begin(), c.serials.end(), control->serials);
        Setting("SerialNumber", c.setting);
        // Without this, text from an earlier case could satisfy or spoil the searches below, which
        // also check that the error is absent when notFound is false.
        log.buffer.Clear();
        auto link = Open();
        EXPECT_EQ(control->selected, c.selected);
        EXPECT_EQ(link->SerialNumber(), c.selected);
        EXPECT_EQ(
            log.buffer.Contains("Error: Specified serial number not found!\n"
                                "Serial number specified by registry setting was not found on the USB bus\n"
                                "Randomly choosing the first serial number found to continue...\n"),
            c.notFound);
        EXPECT_TRUE(
            log.buffer.Contains("Selecting USB-to-I2C Adapter serial number: " + std::to_string(c.selected)));
    }
}

TEST_F(I2CProTest, ResetReloadsTheLibraryAndTracesTheAdapter)
{
    Setting("Debug", 1);
    control->deviceCount = 2;
    control->serials[1] = 2222;
    auto link = Open();
    // The first Reset had nothing loaded to shut down. The second one shuts the adapter down once
    // before loading again.
    EXPECT_EQ(control->shutdownCalls, 0);
    link->Reset();
    EXPECT_EQ(control->shutdownCalls, 1);
    EXPECT_EQ(control->lastIgnoreAck, 1);
    EXPECT_EQ(control->lastFrequencyKHz, 100);
    const std::string text = log.buffer.Plain();
    for (const char* line :
         {"I2CPro\\Debug:        on\nI2CPro\\SerialNumber: 0\nI2CPro\\Speed:        100\n"
          "I2CPro\\IgnoreAck:    true\n\n",
          "2 USB-to-I2C devices found on USB bus (1)\n", "Serial Numbers\n0: 1111\n1: 2222\n",
          "USBtoI2Cpro.dll version: 1.2.3.4, revision: 2.1\n", "Setting I2CPro Speed: 100 kHz\n",
          "Setting I2CPro Ignore Ack: True\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // The results have opposite senses: 0 means failure for select and enable, but success for the
    // ignore-ack call, which fails with a status such as 0x80. None of the three stops Reset; each
    // is logged and the return value stays 0.
    control->selectResult = 0;
    control->enableResult = 0;
    control->ignoreAckResult = 0x80;
    log.buffer.Clear();
    EXPECT_EQ(link->Reset(), 0);
    EXPECT_TRUE(
        log.buffer.Contains("Error: SelectBySerialNumber function failed\nSerial Number: 1111 not found on "
                            "the USB bus!\n"));
    EXPECT_TRUE(log.buffer.Contains("Error: Enable_I2C function failed\n"));
    EXPECT_TRUE(log.buffer.Contains("Error: I2CIgnoreAck function failed\n0x80: Unsupported function"));
}

TEST_F(I2CProTest, AdapterSearchTriesFiftyTimesAHundredMillisecondsApart)
{
    Setting("Debug", 1);
    // Two empty searches cost two waits of 100 ms and the third search succeeds, which is the 3 in
    // the logged line.
    control->emptySearches = 2;
    Open();
    EXPECT_EQ(control->searchCalls, 3);
    EXPECT_EQ(clock.SleptMs(), 200u);
    EXPECT_TRUE(log.buffer.Contains("1 USB-to-I2C device found on USB bus (3)\n"));

    control->emptySearches = 1000;
    control->searchCalls = 0;
    const std::uint64_t before = clock.SleptMs();
    // Built directly because Open expects Reset to succeed. All 50 searches come back empty and
    // each is followed by a wait, the last included, giving 50 x 100 = 5000 ms.
    I2CPro link(&log.stream);
    EXPECT_EQ(link.Reset(), 1);
    EXPECT_EQ(control->searchCalls, 50);
    EXPECT_EQ(clock.SleptMs() - before, 5000u);
    EXPECT_TRUE(log.buffer.Contains("Error: No USB-to-I2C Adapters found on the USB bus!\n"));
}

TEST_F(I2CProTest, SpeedTheAdapterCannotMakeIsReplacedByItsOwn)
{
    auto link = Open();
    link->SetI2CSpeed(400);
    EXPECT_EQ(link->GetI2CSpeed(), 400);
    EXPECT_FALSE(log.buffer.Contains("Warning"));

    // The adapter reports 97656 Hz for the requested 100 kHz. The link keeps whole kilohertz, cut
    // down to 97, while the warning shows the exact 97.656.
    control->frequencyHz = 97656;
    link->SetI2CSpeed(100);
    EXPECT_EQ(link->GetI2CSpeed(), 97);
    EXPECT_TRUE(log.buffer.Contains(
        "Warning: I2C speed not supported by adapter!\nAdapter using speed: 97.656 kHz\n"));
}

TEST_F(I2CProTest, WithoutDebugNoTraceTextIsWritten)
{
    auto link = Open();
    const std::uint8_t data[] = {1, 2};
    std::uint8_t buf[2] = {};
    EXPECT_EQ(link->SendData(data, 0x34, 0x10, 2), 0);
    EXPECT_EQ(link->ReadStr(0x35, buf, 2), 0);
    EXPECT_EQ(link->ReadByte(0x35), 0);
    link->SetI2CSpeed(400);
    // The log was not cleared after Open, so the silence covers Reset as well as the transfers.
    EXPECT_EQ(log.buffer.Plain(), "");
    EXPECT_EQ(link->TypeID(), 8);
    EXPECT_EQ(std::string(link->GetDescription()), "I2C Tools: USB-to-I2C Pro");
    EXPECT_EQ(link->GetMaxMsgSize(), 500);
    EXPECT_EQ(link->QueryInterface("GPIO"), nullptr);
}

TEST_F(I2CProTest, MissingOrIncompleteLibraryIsReportedAndTransfersFailQuietly)
{
    struct Case
    {
        const char* library;
        bool missingEntryPoint;
    };
    for (const Case c :
         {Case{"/nonexistent/libusbtoi2cpro.so", false}, Case{FAKE_USBTOI2CPRO_NO_SENDBYTE_PATH, true}})
    {
        SCOPED_TRACE(c.library);
        // The incomplete library still has a control block, and UseLibrary fetches it so that its
        // transfer counter can be checked. A path that does not exist would fail the assertion in
        // there, so in that case only the setting is changed.
        if (c.missingEntryPoint)
            UseLibrary(c.library);
        else
            profile.profile().WriteProfileString("I2CPro", "Library", c.library);
        profile.profile().WriteProfileString("I2CPro", "WebAddress", "https://adapters.example");
        log.buffer.Clear();
        I2CPro link(&log.stream);
        {
            // The box is answered by the script only within this block. The web address from the
            // profile ends up in the box text but not in the log line.
            ScriptedMessageBox boxes({zyn::IDOK});
            EXPECT_EQ(link.Reset(), 1);
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(std::string(boxes.shown()[0].text),
                      std::string("ERROR: USB-to-I2C Pro library ") + c.library +
                          " (setting \"I2CPro\"/\"Library\") not found.  Refer to https://adapters.example");
        }
        EXPECT_TRUE(log.buffer.Contains(std::string("Error: Cannot load USB-to-I2C Pro library\nCannot find or "
                                                    "load file: ") +
                                        c.library + " (setting \"I2CPro\"/\"Library\")\n"));
        // From here on nothing may be logged: every transfer returns 1 without reaching the
        // adapter, and the speed is simply remembered.
        log.buffer.Clear();
        const std::uint8_t data[] = {1};
        std::uint8_t buf[1] = {};
        control->transferCalls = 0;
        EXPECT_EQ(link.SendData(data, 0x34, 0x10, 1), 1);
        EXPECT_EQ(link.Send(data, 0x34, 0, 1), 1);
        EXPECT_EQ(link.SendByteToAddr(0x34, 0x10, 1), 1);
        EXPECT_EQ(link.ReadByte(0x35), 1);
        EXPECT_EQ(link.ReadStr(0x35, buf, 1), 1);
        link.SetI2CSpeed(400);
        EXPECT_EQ(link.GetI2CSpeed(), 400);
        EXPECT_EQ(log.buffer.Plain(), "");
        EXPECT_EQ(control->transferCalls, 0);
    }
}

TEST_F(I2CProTest, FactoryBuildsTheAdapterLinkForTypeEight)
{
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    const I2CLinkSettings saved = GetI2CSettings();
    SetShareProjector(false);
    std::unique_ptr<I2C> link = CreateI2CDriver(&log.stream, 8);
    // Put back before the first ASSERT, which would return from the test on failure and leave
    // sharing switched off for later tests.
    SetShareProjector(saved.shareProjector);
    ASSERT_NE(dynamic_cast<I2CPro*>(link.get()), nullptr);
    // The factory has already brought the adapter up, so the caller gets a link that needs no
    // Reset of its own.
    EXPECT_EQ(control->enableCalls, 1);
}

TEST(I2CProRealLibraryTest, DefaultLibraryNameIsLookedUpInTheSystemFolders)
{
    // An empty profile leaves the library name at its default. The I2CProTest fixture cannot be
    // used here, since its SetUp stores a path.
    zyn::test::TempProfile profile;
    // Only a probe for an installed library; the handle is closed again at once. If one is found,
    // the test is skipped unless the environment variable is set, so that real hardware is not
    // used by accident.
    void* real = dlopen("libusbtoi2cpro.so", RTLD_NOW | RTLD_LOCAL);
    if (real != nullptr)
    {
        dlclose(real);
        if (std::getenv("ZYN_REAL_ADAPTERS") == nullptr)
            GTEST_SKIP() << "a real USB-to-I2C Pro library is installed; set ZYN_REAL_ADAPTERS=1 to use it";
    }
    RecordedLog log;
    I2CPro link(&log.stream);
    if (real == nullptr)
    {
        ScriptedMessageBox boxes({zyn::IDOK});
        EXPECT_EQ(link.Reset(), 1);
        EXPECT_TRUE(log.buffer.Contains("Error: Cannot load USB-to-I2C Pro library"));
    }
    // There is no fixture TearDown here to do it.
    I2CProLibrary::Instance(I2CProLibrary::User::Plain).Unload();
}
