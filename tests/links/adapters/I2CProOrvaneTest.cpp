#include "links/adapters/I2CProOrvane.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/WriteLimit.h"
#include "sim/OrvaneDevice.h"
#include "sim/vendor/FakeI2CProControl.h"

#include "FakeVendorLibrary.h"
#include "links/LinkTestSupport.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <functional>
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
// The adapter's bus with an Orvane projector at 0x36.
struct OrvaneProBus : zyn::test::SimulatedBus
{
    OrvaneProBus() { model.AttachBusDevice(0x36, &front); }
    ~OrvaneProBus() { model.AttachBusDevice(0x36, nullptr); }

    static int Write(void* context, int addr, const std::uint8_t* data, int count)
    {
        static_cast<OrvaneProBus*>(context)->SimulatedBus::Write(static_cast<std::uint8_t>(addr), data, count);
        return 0;
    }
    static int Read(void* context, int addr, std::uint8_t* data, int count)
    {
        static_cast<OrvaneProBus*>(context)->SimulatedBus::Read(static_cast<std::uint8_t>(addr), data, count);
        return 0;
    }

    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    OrvaneDevice device{model, journal, faults};
    zyn::sim::OrvaneBusDevice front{device};
};

class I2CProOrvaneTest : public testing::Test
{
protected:
    void SetUp() override { UseLibrary(FAKE_USBTOI2CPRO_PATH); }
    void TearDown() override
    {
        I2CProLibrary::Instance(I2CProLibrary::User::Orvane).Unload();
        I2CProLibrary::Instance(I2CProLibrary::User::Plain).Unload();
    }

    void UseLibrary(const char* path)
    {
        profile.profile().WriteProfileString("I2CPro", "Library", path);
        library = std::make_unique<zyn::test::FakeVendorLibrary<FakeI2CProControl>>(path, "FakeI2CPro_Control");
        ASSERT_NE(library->control(), nullptr);
        control = library->control();
        control->context = &bus;
        control->write = &OrvaneProBus::Write;
        control->read = &OrvaneProBus::Read;
    }

    std::unique_ptr<I2CProOrvane> Open()
    {
        auto link = std::make_unique<I2CProOrvane>(&log.stream);
        EXPECT_EQ(link->Reset(), 0);
        bus.records.clear();
        log.buffer.Clear();
        return link;
    }

    zyn::test::TempProfile profile;
    zyn::test::FakeClock clock;
    OrvaneProBus bus;
    std::unique_ptr<zyn::test::FakeVendorLibrary<FakeI2CProControl>> library;
    FakeI2CProControl* control = nullptr;
    zyn::test::RecordedLog log;
};
} // namespace

TEST_F(I2CProOrvaneTest, AWriteHandsTheAdapterTheFrameBehindItsTypeByte)
{
    auto link = Open();
    const std::uint8_t data[] = {0xd0, 0xd1};
    EXPECT_EQ(link->SendData(data, 0x36, 0x1A, 2), 0);
    const auto frame = WithSum(ByteVector({0x02, 0x1A, 0x02, 0x00, 0xd0, 0xd1}));
    EXPECT_EQ(frame.back(), (0x02 + 0x1A + 0x02 + 0xd0 + 0xd1) & 0xFF);
    ASSERT_EQ(bus.records.size(), 2u);
    // The adapter's sub-address carries the type byte: the bus sees the frame.
    EXPECT_EQ(bus.records[0], BusWrite(0x36, frame));
    EXPECT_EQ(bus.records[1].addr, 0x36) << "the address as given, for reads too";
    EXPECT_EQ(bus.records[1].bytes.size(), 6u);
    EXPECT_EQ(control->lastStop, 1);
    EXPECT_EQ(bus.model.Peek(0x36, 0x1A, 2), ByteVector({0xd0, 0xd1}));

    // The call itself: sub-address 0x02, count 5.
    bus.records.clear();
    const std::uint8_t image[] = {0xA0, 0xA1, 0xA2, 0xA3};
    EXPECT_EQ(link->Send(image, 0x36, 0x1A, 2), 0);
    EXPECT_EQ(bus.records[0], BusWrite(0x36, WithSum(ByteVector({0x02, 0x1A, 0x02, 0x00, 0xA0, 0xA1}))))
        << "Send takes the start of the buffer, not image + sub-address";
    EXPECT_EQ(link->SendByteToAddr(0x36, 0x10, 0x01), 0);
    EXPECT_EQ(control->lastSub, 0x02);
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;

    EXPECT_EQ(link->TypeID(), 15);
    EXPECT_EQ(link->GetDriverType(), 1);
    EXPECT_EQ(link->GetMaxMsgSize(), 261);
    EXPECT_EQ(std::string(link->GetDescription()), "I2C Tools: USB-to-I2C Pro");
    EXPECT_EQ(link->QueryInterface("GPIO"), nullptr);
}

TEST_F(I2CProOrvaneTest, WriteReplyTable)
{
    auto link = Open();
    struct Case
    {
        std::vector<std::uint8_t> reply;
        int status;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {ByteVector({0x03, 0x1A, 0x01, 0x00, 0x00, 0x1E}), 0, {}},
        {ByteVector({0x01, 0x1A, 0x01, 0x00, 0x05, 0x21}), 1, {"Error: NACK received with error code 0000: 05", ""}},
        {ByteVector({0x00, 0x1A, 0x01, 0x00, 0x05, 0x20}), 1, {"Error: ACK received with error code 0000: 05", ""}},
        {ByteVector({0x03, 0x1A, 0x01, 0x00, 0x00, 0x1F}), 1, {"Error: Received message checksum error."}},
    };
    const std::uint8_t data[] = {0x42};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        log.buffer.Clear();
        bus.faults.Push(Fault::Raw(c.reply));
        EXPECT_EQ(link->SendData(data, 0x36, 0x1A, 1), c.status);
        EXPECT_EQ(log.buffer.Lines(), c.lines);
        EXPECT_EQ(clock.SleptMs(), 0u) << "no pause after a NACK here";
    }
    bus.faults.Push(Fault::Nack(0x05, 0));
    log.buffer.Clear();
    EXPECT_EQ(link->SendByteToAddr(0x36, 0x10, 1), 1);
    EXPECT_EQ(log.buffer.raw.rfind("<E>Error: NACK received with error code ", 0), 0u) << "error colour, no banner";
}

TEST_F(I2CProOrvaneTest, ReadsSendTheStatusRequestAndCheckTheReplyOverItsLength)
{
    bus.model.Poke(0x36, 0x50, ByteVector({0x2A, 0x2B, 0x2C, 0x2D}));
    auto link = Open();
    bus.device.SetReadLength(1);
    EXPECT_EQ(link->ReadByte(0x36), 0x2A);
    EXPECT_EQ(bus.records[0], BusWrite(0x36, ByteVector({0x04, 0x50, 0x00, 0x00, 0x54})));
    EXPECT_EQ(bus.records[1].bytes.size(), 16u);

    bus.records.clear();
    bus.device.SetReadLength(4);
    std::uint8_t four[4] = {};
    EXPECT_EQ(link->ReadStr(0x36, four, 4), 0);
    EXPECT_EQ(bus.records[0], BusWrite(0x36, ByteVector({0x04, 0x50, 0x00, 0x00, 0x54})));
    EXPECT_EQ(bus.records[1].bytes.size(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(four, four + 4), ByteVector({0x2A, 0x2B, 0x2C, 0x2D}));

    // 30 asked: 35 read, the checksum over 30 payload bytes.
    std::vector<std::uint8_t> block(30);
    std::iota(block.begin(), block.end(), 1);
    bus.model.Poke(0x36, 0x50, block);
    bus.device.SetReadLength(30);
    bus.records.clear();
    std::vector<std::uint8_t> got(30);
    EXPECT_EQ(link->ReadStr(0x36, got.data(), 30), 0);
    EXPECT_EQ(bus.records[1].bytes.size(), 35u);
    EXPECT_EQ(got, block);
    // A device answering fewer bytes than that fails its checksum there.
    bus.device.SetReadLength(25);
    EXPECT_EQ(link->ReadStr(0x36, got.data(), 30), 1);
    EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{"Error: Received message checksum error."});

    log.buffer.Clear();
    bus.model.Poke(0x36, 0x34, ByteVector({0x91, 0x92}));
    bus.device.SetReadLength(2);
    bus.records.clear();
    const std::uint8_t params[] = {0x07, 0x08};
    std::uint8_t two[2] = {};
    EXPECT_EQ(link->SendRead(0x36, 0x1234, params, 2, two, 2), 0);
    EXPECT_EQ(bus.records[0], BusWrite(0x36, WithSum(ByteVector({0x04, 0x34, 0x02, 0x00, 0x07, 0x08}))));
    EXPECT_EQ(bus.records[1].bytes.size(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(two, two + 2), ByteVector({0x91, 0x92}));
    EXPECT_EQ(clock.SleptMs(), 0u);
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
}

TEST_F(I2CProOrvaneTest, ReadRepliesThatFailTheirChecks)
{
    auto link = Open();
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> reply;
        std::vector<std::uint8_t> data; // what ReadStr(4) leaves
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"nack", OrvaneDevice::Frame(0x01, 0x50, {0x05}), {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: NACK received with error code 0000: 05", ""}},
        // Announces more than the 24 bytes read: cannot be checked.
        {"longer than the reply", OrvaneDevice::Frame(0x05, 0x50, std::vector<std::uint8_t>(21, 3)),
         {0xEE, 0xEE, 0xEE, 0xEE}, {"Error: Received message checksum error."}},
        {"short", OrvaneDevice::Frame(0x05, 0x50, {0xA1, 0xA2}), {0xA1, 0xA2, 0x00, 0x00},
         {"Error: Reply carries 2 of the 4 bytes asked for."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.buffer.Clear();
        bus.faults.Push(Fault::Raw(c.reply));
        std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(link->ReadStr(0x36, buf, 4), 1);
        EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), c.data);
        EXPECT_EQ(log.buffer.Lines(), c.lines);
    }
    bus.faults.Push(Fault::Nack(0x05, 0));
    EXPECT_EQ(link->ReadByte(0x36), 0);
}

TEST_F(I2CProOrvaneTest, FramesAreLimitedToTwoHundredSixtyOneBytes)
{
    profile.profile().WriteProfileInt("I2CPro", "Debug", 1);
    auto link = Open();
    std::vector<std::uint8_t> data(300, 0x44);
    std::vector<std::uint8_t> buf(300);
    // The largest piece of a long write: 257 goes, 258 is refused below.
    EXPECT_EQ(LargestWrite(*link, 0x00), 257);
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0x00, 257), 0);
    bus.device.SetReadLength(256);
    EXPECT_EQ(link->SendRead(0x36, 0x00, data.data(), 0, buf.data(), 256), 0);

    const std::string text = "SORRY! I2CPro transfers currently limited to 261 bytes per I2C transaction.";
    struct Case
    {
        const char* name;
        std::function<int()> call;
        const char* details;
    };
    const std::vector<Case> cases = {
        {"send 258", [&] { return link->Send(data.data(), 0x36, 0x10, 258); }, "I2CWrite  262 Bytes: 36 02\n"},
        {"write 258", [&] { return link->SendData(data.data(), 0x36, 0x10, 258); }, "I2CWrite  262 Bytes: 36 02 \n"},
        {"download 258", [&] { return link->SendDataDownload(data.data(), 0x36, 0x10, 258); },
         "I2CWrite  262 Bytes: 36 02 \n"},
        {"read 257", [&] { return link->SendRead(0x36, 0x10, data.data(), 1, buf.data(), 257); },
         "I2CWrite  5 Bytes: 36 04 \n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.buffer.Clear();
        bus.records.clear();
        ScriptedMessageBox boxes({zyn::IDOK});
        EXPECT_EQ(c.call(), 1);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(std::string(boxes.shown()[0].text), text);
        EXPECT_TRUE(log.buffer.Contains("Error: I2CPro write length error\n" + text + "\n" + c.details))
            << log.buffer.Plain();
        EXPECT_TRUE(bus.records.empty());
    }

    // Without "Debug" the report keeps its details to itself.
    profile.profile().WriteProfileInt("I2CPro", "Debug", 0);
    I2CProOrvane quiet(&log.stream);
    log.buffer.Clear();
    ScriptedMessageBox boxes({zyn::IDOK});
    EXPECT_EQ(quiet.SendData(data.data(), 0x36, 0x10, 258), 1);
    EXPECT_FALSE(log.buffer.Contains("SORRY"));
    EXPECT_TRUE(log.buffer.Contains("Error: I2CPro write length error\n"));
}

TEST_F(I2CProOrvaneTest, DownloadsReadTheReplyOnlyWhenAsked)
{
    auto link = Open();
    const std::uint8_t data[] = {1, 2};
    link->SetWriteResponseInDriver(false);
    EXPECT_EQ(link->SendDataDownload(data, 0x36, 0x40, 2), 0);
    EXPECT_EQ(bus.records.size(), 1u);
    // A single byte always reads its reply.
    EXPECT_EQ(link->SendByteToAddr(0x36, 0x40, 1), 0);
    EXPECT_EQ(bus.records.size(), 3u);

    auto fresh = Open();
    EXPECT_EQ(fresh->SendDataDownload(data, 0x36, 0x40, 2), 0);
    EXPECT_EQ(bus.records.size(), 2u);
}

TEST_F(I2CProOrvaneTest, FailedAdapterCallsReportItsStatus)
{
    auto link = Open();
    control->failCode = 0x01;
    control->failTransfers = 1;
    const std::uint8_t data[] = {0xd0};
    EXPECT_EQ(link->SendData(data, 0x36, 0x1A, 1), 1);
    EXPECT_TRUE(log.buffer.Contains("Error: I2CWriteArray function failed\n0x01: Address not Acknowledged\n"
                                    "I2CWrite 6 Bytes: 36\n0000: 02 1a 01 00 d0 ed\n"))
        << log.buffer.Plain();

    // The request goes out, the reply read fails.
    control->read = [](void*, int, std::uint8_t*, int) { return 0x08; };
    std::uint8_t buf[2];
    struct Case
    {
        std::function<int()> call;
        const char* details;
    };
    const std::vector<Case> cases = {
        {[&] { return link->SendData(data, 0x36, 0x1A, 1); }, "I2CPro::ReadReply addr: 36, Bytes: 6\n"},
        {[&] { return link->ReadByte(0x36) == 0 ? 1 : 0; }, "I2CPro::ReadByte 36, Bytes: 16\n"},
        {[&] { return link->ReadStr(0x36, buf, 2); }, "I2CPro::ReadStr 36, Bytes: 2\n"},
        {[&] { return link->SendRead(0x36, 0x10, data, 1, buf, 2); }, "I2CPro::SendRead 36, Bytes: 2\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.details);
        log.buffer.Clear();
        EXPECT_EQ(c.call(), 1);
        EXPECT_TRUE(log.buffer.Contains(std::string("Error: I2CRead function failed\n0x08: I2C Time Out\n") +
                                        c.details))
            << log.buffer.Plain();
    }
}

TEST_F(I2CProOrvaneTest, ItsLibraryIsItsOwnAndTransfersFailQuietlyWithoutIt)
{
    auto link = Open();
    EXPECT_TRUE(I2CProLibrary::Instance(I2CProLibrary::User::Orvane).IsComplete());
    EXPECT_FALSE(I2CProLibrary::Instance(I2CProLibrary::User::Plain).IsLoaded()) << "the plain link's is untouched";
    I2CProLibrary::Instance(I2CProLibrary::User::Orvane).Unload();

    UseLibrary(FAKE_USBTOI2CPRO_NO_SENDBYTE_PATH); // one entry point missing: not loaded at all
    profile.profile().WriteProfileString("I2CPro", "WebAddress", "https://adapters.example");
    I2CProOrvane incomplete(&log.stream);
    {
        ScriptedMessageBox boxes({zyn::IDOK});
        EXPECT_EQ(incomplete.Reset(), 1);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(std::string(boxes.shown()[0].text),
                  std::string("ERROR: USB-to-I2C Pro library ") + FAKE_USBTOI2CPRO_NO_SENDBYTE_PATH +
                      " (setting \"I2CPro\"/\"Library\") not found.  Refer to https://adapters.example");
    }
    log.buffer.Clear();
    control->transferCalls = 0;
    const std::uint8_t data[] = {1};
    std::uint8_t buf[2] = {};
    EXPECT_EQ(incomplete.SendData(data, 0x36, 0x10, 1), 1);
    EXPECT_EQ(incomplete.Send(data, 0x36, 0x10, 1), 1);
    EXPECT_EQ(incomplete.SendDataDownload(data, 0x36, 0x10, 1), 1);
    EXPECT_EQ(incomplete.SendByteToAddr(0x36, 0x10, 1), 1);
    EXPECT_EQ(incomplete.ReadStr(0x36, buf, 2), 1);
    EXPECT_EQ(incomplete.SendRead(0x36, 0x10, data, 1, buf, 2), 1);
    EXPECT_EQ(incomplete.ReadByte(0x36), 0);
    EXPECT_EQ(log.buffer.Plain(), "");
    EXPECT_EQ(control->transferCalls, 0);
}

TEST_F(I2CProOrvaneTest, FactoryBuildsTypeFifteen)
{
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    const I2CLinkSettings saved = GetI2CSettings();
    SetShareProjector(false);
    std::unique_ptr<I2C> link = CreateI2CDriver(&log.stream, 15);
    SetShareProjector(saved.shareProjector);
    ASSERT_NE(dynamic_cast<I2CProOrvane*>(link.get()), nullptr);
    EXPECT_EQ(control->enableCalls, 1);
    EXPECT_EQ(control->lastFrequencyKHz, 100);
}
