#include "links/adapters/CUSBI2CORVANE.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/WriteLimit.h"
#include "log/core/LogChannel.h"
#include "sim/OrvaneDevice.h"
#include "sim/vendor/FakeDapiControl.h"

#include "FakeVendorLibrary.h"
#include "links/LinkTestSupport.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <numeric>

using zyn::sim::Fault;
using zyn::sim::OrvaneDevice;
using zyn::test::BusRecord;
using zyn::test::BusWrite;
using zyn::test::ByteVector;
using zyn::test::WithSum;
using zyn::test::ScriptedMessageBox;

namespace
{
BusRecord BusRead(std::uint8_t addr, std::vector<std::uint8_t> bytes)
{
    return {false, addr, std::move(bytes)};
}

// The adapter's bus with an Orvane projector at 0x36.
struct OrvaneBus : zyn::test::SimulatedBus
{
    OrvaneBus() { model.AttachBusDevice(0x36, &front); }
    ~OrvaneBus() { model.AttachBusDevice(0x36, nullptr); }

    static int Write(void* context, std::uint8_t addr, const std::uint8_t* data, int count)
    {
        static_cast<OrvaneBus*>(context)->SimulatedBus::Write(addr, data, count);
        return count;
    }
    static int Read(void* context, std::uint8_t addr, std::uint8_t* data, int count)
    {
        static_cast<OrvaneBus*>(context)->SimulatedBus::Read(addr, data, count);
        return count;
    }

    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    OrvaneDevice device{model, journal, faults};
    zyn::sim::OrvaneBusDevice front{device};
};

class DeVaSysOrvaneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        profile.profile().WriteProfileString("Devasys", "Library", FAKE_USBI2CIO_PATH);
        library = std::make_unique<zyn::test::FakeVendorLibrary<FakeDapiControl>>(FAKE_USBI2CIO_PATH,
                                                                                  "FakeDapi_Control");
        ASSERT_NE(library->control(), nullptr);
        control = library->control();
        control->context = &bus;
        control->write = &OrvaneBus::Write;
        control->read = &OrvaneBus::Read;
    }

    void Setting(const char* key, int value) { profile.profile().WriteProfileInt("Devasys", key, value); }

    std::unique_ptr<CUSBI2CORVANE> Open()
    {
        auto link = std::make_unique<CUSBI2CORVANE>(&log.stream);
        EXPECT_EQ(link->Reset(), 1);
        bus.records.clear();
        log.buffer.Clear();
        return link;
    }

    zyn::test::TempProfile profile;
    zyn::test::FakeClock clock;
    OrvaneBus bus;
    std::unique_ptr<zyn::test::FakeVendorLibrary<FakeDapiControl>> library;
    FakeDapiControl* control = nullptr;
    zyn::test::RecordedLog log;
};
} // namespace

TEST_F(DeVaSysOrvaneTest, AWriteIsOneFrameTransactionAndASixByteReplyRead)
{
    auto link = Open();
    const std::uint8_t data[] = {0xd0, 0xd1};
    EXPECT_EQ(link->SendData(data, 0x37, 0x1A, 2), 0);
    EXPECT_EQ(bus.records,
              (std::vector<BusRecord>{BusWrite(0x36, WithSum(ByteVector({0x02, 0x1A, 0x02, 0x00, 0xd0, 0xd1}))),
                                      BusRead(0x37, WithSum(ByteVector({0x03, 0x1A, 0x01, 0x00, 0x00})))}));
    EXPECT_EQ(bus.model.Peek(0x36, 0x1A, 2), ByteVector({0xd0, 0xd1}));
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;

    // Send takes its payload from the start of the buffer too.
    bus.records.clear();
    const std::uint8_t image[] = {0xA0, 0xA1, 0xA2};
    EXPECT_EQ(link->Send(image, 0x36, 0x02, 2), 0);
    EXPECT_EQ(bus.records.front(), BusWrite(0x36, WithSum(ByteVector({0x02, 0x02, 0x02, 0x00, 0xA0, 0xA1}))));

    EXPECT_EQ(link->TypeID(), 14);
    EXPECT_EQ(link->GetDriverType(), 1);
    EXPECT_EQ(std::string(link->GetDescription()), "DeVaSys: USB-I2C/IO");
    EXPECT_EQ(link->GetMaxMsgSize(), 1088);
}

TEST_F(DeVaSysOrvaneTest, ASingleByteWriteWaitsBeforeItsReply)
{
    auto link = Open();
    EXPECT_EQ(link->SendByteToAddr(0x37, 0x10, 0x01), 0);
    EXPECT_EQ(bus.records.front(), BusWrite(0x36, ByteVector({0x02, 0x10, 0x01, 0x00, 0x01, 0x14})));
    EXPECT_EQ(bus.records.size(), 2u);
    EXPECT_EQ(clock.SleptMs(), 350u);
}

TEST_F(DeVaSysOrvaneTest, DownloadsReadTheReplyOnlyWhenAsked)
{
    auto link = Open();
    const std::uint8_t data[] = {1, 2, 3};
    link->SetWriteResponseInDriver(false);
    EXPECT_EQ(link->SendDataDownload(data, 0x36, 0x40, 3), 0);
    EXPECT_EQ(bus.records.size(), 1u) << "no reply read";
    link->SetWriteResponseInDriver(true);
    EXPECT_EQ(link->SendDataDownload(data, 0x36, 0x40, 3), 0);
    EXPECT_EQ(bus.records.size(), 3u);
}

TEST_F(DeVaSysOrvaneTest, ReadsTakeTheReplyFrameAtItsSizes)
{
    bus.model.Poke(0x36, 0x50, ByteVector({0x2A, 0x2B, 0x2C, 0x2D}));
    auto link = Open();
    bus.device.SetReadLength(1);
    EXPECT_EQ(link->ReadByte(0x37), 0x2A);
    EXPECT_EQ(bus.records.front(), BusWrite(0x36, ByteVector({0x04, 0x50, 0x00, 0x00, 0x54})));
    ASSERT_EQ(bus.records.size(), 2u);
    EXPECT_EQ(bus.records[1].addr, 0x37);
    EXPECT_EQ(bus.records[1].bytes.size(), 16u);

    bus.records.clear();
    bus.device.SetReadLength(4);
    std::uint8_t four[4] = {};
    EXPECT_EQ(link->ReadStr(0x37, four, 4), 0);
    EXPECT_EQ(bus.records[1].bytes.size(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(four, four + 4), ByteVector({0x2A, 0x2B, 0x2C, 0x2D}));

    // From 20 bytes asked on, the count asked decides what is checked.
    std::vector<std::uint8_t> block(30);
    std::iota(block.begin(), block.end(), 0x60);
    bus.model.Poke(0x36, 0x50, block);
    bus.records.clear();
    bus.device.SetReadLength(30);
    std::vector<std::uint8_t> got(30);
    EXPECT_EQ(link->ReadStr(0x37, got.data(), 30), 0);
    EXPECT_EQ(bus.records[1].bytes.size(), 35u);
    EXPECT_EQ(got, block);

    // SendRead: the request frame with the command and the bytes to send
    // first, then the reply.
    bus.model.Poke(0x36, 0x34, ByteVector({0x91, 0x92}));
    bus.device.SetReadLength(2);
    bus.records.clear();
    const std::uint8_t params[] = {0x07};
    std::uint8_t two[2] = {};
    EXPECT_EQ(link->SendRead(0x37, 0x1234, params, 1, two, 2), 0);
    EXPECT_EQ(bus.records.front(), BusWrite(0x36, WithSum(ByteVector({0x04, 0x34, 0x01, 0x00, 0x07}))));
    EXPECT_EQ(bus.records[1].bytes.size(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(two, two + 2), ByteVector({0x91, 0x92}));
    EXPECT_EQ(clock.SleptMs(), 0u) << "no pause between request and reply";
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
}

TEST_F(DeVaSysOrvaneTest, ReadByteReplyTable)
{
    auto link = Open();
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> reply;
        int value;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"good", ByteVector({0x05, 0x50, 0x01, 0x00, 0x2A, 0x80}), 0x2A, {}},
        {"nack", OrvaneDevice::Frame(0x01, 0x50, {0x05}), 0, {"Error: NACK received with error code 0000: 05", ""}},
        {"ack with an error code",
         OrvaneDevice::Frame(0x00, 0x50, {0x06}),
         0,
         {"Error: ACK received with error code 0000: 06", ""}},
        {"bad checksum", ByteVector({0x05, 0x50, 0x01, 0x00, 0x2A, 0x81}), 0, {"Error: Received message checksum error."}},
        // Announces more than the 16 bytes read: cannot be checked.
        {"longer than the reply", OrvaneDevice::Frame(0x05, 0x50, std::vector<std::uint8_t>(12, 1)), 0,
         {"Error: Received message checksum error."}},
        // A good frame without a status byte: its checksum is no status.
        {"no status byte", OrvaneDevice::Frame(0x05, 0x50, {}), 0, {"Error: Reply carries 0 of the 1 bytes asked for."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.buffer.Clear();
        bus.faults.Push(Fault::Raw(c.reply));
        EXPECT_EQ(link->ReadByte(0x37), c.value);
        EXPECT_EQ(log.buffer.Lines(), c.lines);
    }
    // The NACK line stands in the error colour, without a banner.
    bus.faults.Push(Fault::Nack(0x05, 0));
    log.buffer.Clear();
    link->ReadByte(0x37);
    EXPECT_EQ(log.buffer.raw.rfind("<E>Error: NACK received", 0), 0u) << log.buffer.raw;
}

TEST_F(DeVaSysOrvaneTest, ShortReadRepliesHandOutWhatCameAndFail)
{
    auto link = Open();
    // A 24-byte reply read whose frame carries two of the four bytes asked for.
    bus.faults.Push(Fault::Raw(OrvaneDevice::Frame(0x05, 0x50, {0xA1, 0xA2})));
    std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(link->ReadStr(0x37, buf, 4), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), ByteVector({0xA1, 0xA2, 0x00, 0x00}));
    EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{"Error: Reply carries 2 of the 4 bytes asked for."});
}

TEST_F(DeVaSysOrvaneTest, FramesMustBeShorterThanTheLargestTransfer)
{
    control->firmwareVersion = 0x0305; // 64-byte transfers
    auto link = Open();
    EXPECT_EQ(link->GetMaxMsgSize(), 64);
    // The largest piece of a long write: the frame's header and checksum
    // share the transfer. 58 goes, 59 is refused below.
    EXPECT_EQ(LargestWrite(*link, 0x00), 58);
    std::vector<std::uint8_t> data(70, 0x11);
    std::vector<std::uint8_t> buf(70);
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0x00, 58), 0);
    bus.device.SetReadLength(58);
    EXPECT_EQ(link->ReadStr(0x37, buf.data(), 58), 0);
    EXPECT_EQ(link->SendRead(0x37, 0x00, data.data(), 58, buf.data(), 58), 0);

    struct Case
    {
        const char* name;
        std::function<int()> call;
        std::string details;
    };
    const std::vector<Case> cases = {
        {"write 59", [&] { return link->SendData(data.data(), 0x36, 0x10, 59); },
         "Error: DeVaSys write length error\n" + std::string("SORRY! DeVaSys transfers currently limited to 64 bytes "
                                                             "per I2C transaction.\nAddr: 36, SubAddr: 0x10, Bytes: 59\n")},
        {"read 59", [&] { return link->ReadStr(0x37, buf.data(), 59); },
         "Error: DeVaSys write length error\nSORRY! DeVaSys transfers currently limited to 64 bytes per I2C "
         "transaction.\nAddr: 37, Bytes: 59\n"},
        {"send-read 59", [&] { return link->SendRead(0x37, 0x21, data.data(), 1, buf.data(), 59); },
         "Error: DeVaSys write/read length error\nSORRY! DeVaSys transfers currently limited to 64 bytes per I2C "
         "transaction.\nAddr: 37, SubAddress: 21, SendBytes: 1, ReadBytes: 59\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.buffer.Clear();
        bus.records.clear();
        ScriptedMessageBox boxes({zyn::IDOK});
        EXPECT_EQ(c.call(), 1);
        EXPECT_TRUE(log.buffer.Contains(c.details)) << log.buffer.Plain();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(std::string(boxes.shown()[0].text),
                  "SORRY! DeVaSys transfers currently limited to 64 bytes per I2C transaction.");
        EXPECT_TRUE(bus.records.empty()) << "nothing sent";
    }
}

TEST_F(DeVaSysOrvaneTest, OnlyOneByteSubaddressesAreCommands)
{
    auto link = Open();
    const std::uint8_t data[] = {0x42};
    for (int call = 0; call < 2; ++call)
    {
        ScriptedMessageBox boxes({zyn::IDOK});
        log.buffer.Clear();
        EXPECT_EQ(call == 0 ? link->SendData(data, 0x36, 0x100, 1) : link->SendByteToAddr(0x36, 0x100, 0x42), 1);
        EXPECT_TRUE(log.buffer.Contains("Error: Sub-address invalid\nOnly one byte sub-addresses are valid.\n"
                                        "Addr: 36, SubAddr: 0x100, Bytes: 1\n0000: 42\n"))
            << log.buffer.Plain();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(std::string(boxes.shown()[0].text), "Error: subaddress outside valid range");
    }
    EXPECT_TRUE(bus.records.empty());
}

TEST_F(DeVaSysOrvaneTest, OnlyTheThreeTableSpeedsAreProgrammed)
{
    struct Case
    {
        int setting;
        std::uint8_t divider;
        bool reported;
    };
    for (const Case c : {Case{90, 0x4E, false}, Case{100, 0x60, false}, Case{400, 0xD8, false},
                         Case{250, 0x4E, true}})
    {
        SCOPED_TRACE(c.setting);
        Setting("Speed", c.setting);
        log.buffer.Clear();
        CUSBI2CORVANE link(&log.stream);
        ASSERT_EQ(link.Reset(), 1);
        EXPECT_EQ(control->divider, c.divider);
        // The setting, not the adapter.
        EXPECT_EQ(link.GetI2CSpeed(), c.setting);
        EXPECT_EQ(log.buffer.Contains("Error: SetI2CSpeed: unsupported speed value\nOnly 90, 100 or 400 kHz is "
                                      "supported, but desired speed was set to " +
                                      std::to_string(c.setting) + "\nUsing 90 kHz instead\n"),
                  c.reported);
    }

    Setting("Speed", 100);
    Setting("Debug", 1);
    auto link = Open();
    control->divider = 0xD8;
    link->SetI2CSpeed(400);
    EXPECT_EQ(log.buffer.Plain(), "Desired I2C speed:     400 kHz\n"
                                  "Debug: raw I2C channel speed is: d8\n"
                                  "Debug: raw I2C channel speed is: 60\n"
                                  "Current I2C speed:     100 kHz\n\n");
    // Firmware that cannot change speeds runs at 90 kHz.
    control->firmwareVersion = 0x0306;
    link->Reset();
    EXPECT_EQ(link->GetI2CSpeed(), 90);
}

TEST_F(DeVaSysOrvaneTest, TransfersAreTracedAndAFailureNeverResetsTheAdapter)
{
    Setting("Debug", 1);
    Setting("ResetOnError", 1); // not this link's setting
    auto link = Open();
    const std::uint8_t data[] = {0x5A};
    EXPECT_EQ(link->SendData(data, 0x36, 0x10, 1), 0);
    EXPECT_TRUE(log.buffer.Contains("TransI2C Write 6 bytes:\n0000: 02 10 01 00 5a 6d\n")) << log.buffer.Plain();
    EXPECT_TRUE(log.buffer.Contains("TransI2C Read 6 bytes:\n"));

    const int opens = control->openCalls;
    control->failWrites = 1;
    log.buffer.Clear();
    EXPECT_EQ(link->SendData(data, 0x36, 0x10, 1), 1);
    EXPECT_TRUE(log.buffer.Contains("Error: DeVaSys UsbI2cIo::WriteI2c failed\n"));
    EXPECT_TRUE(log.buffer.Contains("Error: TransI2C SendData Failed:\n"));
    EXPECT_EQ(control->openCalls, opens) << "no reset";

    control->failReads = 1;
    log.buffer.Clear();
    EXPECT_EQ(link->SendData(data, 0x36, 0x10, 1), 1);
    EXPECT_TRUE(log.buffer.Contains("Error: TransI2C Reply Failed:\n0000: "));
    EXPECT_EQ(control->openCalls, opens);
}

TEST_F(DeVaSysOrvaneTest, GpioIsTheAdaptersToo)
{
    auto link = Open();
    EXPECT_EQ(link->QueryInterface("GPIO1"), nullptr);
    auto* gpio = static_cast<GPIO_Interface*>(link->QueryInterface("gpio"));
    ASSERT_NE(gpio, nullptr);
    EXPECT_EQ(gpio->WriteGpio(0x03, 0x0F), 1);
    EXPECT_EQ(control->lastWriteLevels, 0x03);
    int levels = 0;
    EXPECT_EQ(gpio->ReadGpio(&levels), 1);

    control->instance = -1;
    ScriptedMessageBox boxes({zyn::IDOK});
    EXPECT_EQ(link->Reset(), 0);
    control->gpioCalls = 0;
    EXPECT_EQ(gpio->ReadGpio(&levels), 0);
    EXPECT_EQ(control->gpioCalls, 0);
}

TEST_F(DeVaSysOrvaneTest, MissingLibraryIsReportedOnceAndTransfersFailQuietly)
{
    profile.profile().WriteProfileString("Devasys", "Library", "/nonexistent/libusbi2cio.so");
    ScriptedMessageBox boxes({zyn::IDOK});
    CUSBI2CORVANE link(&log.stream);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(std::string(boxes.shown()[0].text), "ERROR: Could not load DeVaSys adapter library "
                                                  "/nonexistent/libusbi2cio.so (setting \"Devasys\"/\"Library\")");
    log.buffer.Clear();
    EXPECT_EQ(link.Reset(), 0);
    const std::uint8_t data[] = {1, 2};
    std::uint8_t buf[4] = {};
    EXPECT_EQ(link.SendData(data, 0x36, 0x10, 2), 1);
    EXPECT_EQ(link.ReadStr(0x37, buf, 4), 1);
    EXPECT_EQ(link.ReadByte(0x37), 0);
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(bus.records.empty());
}

TEST_F(DeVaSysOrvaneTest, FactoryBuildsTypeFourteenWritingToItsOwnChannel)
{
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    const I2CLinkSettings saved = GetI2CSettings();
    SetShareProjector(false);
    RemoveLogChannel("DeVaSys: USB-I2C/IO Orvane");
    std::unique_ptr<I2C> link = CreateI2CDriver(&log.stream, 14);
    SetShareProjector(saved.shareProjector);
    ASSERT_NE(dynamic_cast<CUSBI2CORVANE*>(link.get()), nullptr);
    EXPECT_EQ(control->openDevices, 1);
    bus.faults.Push(Fault::Nack(0x09, 0));
    const std::uint8_t data[] = {1};
    EXPECT_EQ(link->SendData(data, 0x36, 0x10, 1), 1);
    EXPECT_TRUE(log.buffer.raw.empty()) << "the factory's log is not this link's";
    LogChannel* channel = FindLogChannel("DeVaSys: USB-I2C/IO Orvane");
    ASSERT_NE(channel, nullptr);
    EXPECT_GT(channel->GetLineCount(), 0u);
}

TEST_F(DeVaSysOrvaneTest, ALibraryWithoutAnEntryPointStillCarriesFrames)
{
    // The DeVaSys library may lack entry points: what needs one does without.
    profile.profile().WriteProfileString("Devasys", "Library", FAKE_USBI2CIO_NO_GETPROPERTY_PATH);
    zyn::test::FakeVendorLibrary<FakeDapiControl> variant(FAKE_USBI2CIO_NO_GETPROPERTY_PATH, "FakeDapi_Control");
    ASSERT_NE(variant.control(), nullptr);
    variant.control()->context = &bus;
    variant.control()->write = &OrvaneBus::Write;
    variant.control()->read = &OrvaneBus::Read;
    Setting("Debug", 1);
    Setting("Speed", 400);
    CUSBI2CORVANE link(&log.stream);
    ASSERT_EQ(link.Reset(), 1);
    EXPECT_EQ(variant.control()->divider, 0xD8);
    EXPECT_EQ(link.GetI2CSpeed(), 400);
    EXPECT_FALSE(log.buffer.Contains("raw I2C channel speed"));
    const std::uint8_t data[] = {0x42};
    EXPECT_EQ(link.SendData(data, 0x36, 0x01, 1), 0);
    EXPECT_EQ(bus.model.Peek(0x36, 0x01), 0x42);
}
