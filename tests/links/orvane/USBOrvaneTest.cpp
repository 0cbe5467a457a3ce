#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/ManualResetEvent.h"
#include "links/core/WriteLimit.h"
#include "links/orvane/CHidOrvaneMsg.h"
#include "links/orvane/USBOrvane.h"
#include "links/usb/USBNative.h"
#include "platform/gui/RegisteredMessages.h"
#include "sim/OrvaneDevice.h"

#include "links/LinkTestSupport.h"
#include "links/UsbTestSupport.h"
#include "support/GuiApp.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <numeric>

using zyn::sim::Fault;
using zyn::sim::OrvaneDevice;
using zyn::test::ByteVector;
using zyn::test::WithSum;

namespace
{
constexpr int kOrvaneVendor = 0x2A5E;
constexpr int kOrvaneProduct = 0x0100;
constexpr const char* kFirst = "/dev/hidraw3";
constexpr const char* kSecond = "/dev/hidraw4";

// One Orvane projector behind the fake HID back end.
struct HidOrvaneProjector
{
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    OrvaneDevice device{model, journal, faults};
    zyn::sim::OrvaneHidResponder responder{device};

    zyn::sim::FakeHidBus::Handler Handler()
    {
        return [this](const zyn::sim::FakeHidBus::Piece& piece) { return responder.Feed(piece); };
    }
};

// The Orvane USB link with the broker of this process owning the simulated
// projectors through the HID layer.
class USBOrvaneTest : public testing::Test
{
protected:
    USBOrvaneTest()
    {
        bus->AddDevice({kFirst, "1-2", kOrvaneVendor, kOrvaneProduct, 0}, first.Handler());
        UsbHidApi::Instance().SetBackend(bus->MakeBackend());
        // A silent device costs this long (real time).
        profile.profile().WriteProfileInt("USB", "ReadTimeout", 300);
        profile.profile().WriteProfileInt("USB", "WriteTimeout", 300);
    }
    ~USBOrvaneTest() override
    {
        link.reset();
        USBOrvane::SetMainWindow(nullptr);
        ZynUsbSelectDevice("");
        zyn::test::IsolateUsbLayers();
    }

    USBOrvane& Link()
    {
        if (!link)
            link = std::make_unique<USBOrvane>(kOrvaneVendor, kOrvaneProduct, &log.stream);
        return *link;
    }
    // The reports written to a device, the report id left off.
    std::vector<std::uint8_t> LastReport(const char* path) const
    {
        const auto written = bus->Written(path);
        if (written.empty())
            return {};
        return std::vector<std::uint8_t>(written.back().begin() + 1, written.back().end());
    }
    std::vector<std::string> ErrorLines() const
    {
        std::vector<std::string> errors;
        for (const std::string& line : log.buffer.Lines())
            if (line.rfind("Error:", 0) == 0)
                errors.push_back(line);
        return errors;
    }

    zyn::test::TempProfile profile;
    zyn::test::BrokerNamespace names;
    std::shared_ptr<zyn::sim::FakeHidBus> bus = std::make_shared<zyn::sim::FakeHidBus>();
    HidOrvaneProjector first;
    zyn::test::RecordedLog log;
    std::unique_ptr<USBOrvane> link;
};
} // namespace

TEST(CHidOrvaneMsgTest, TheBufferHoldsTheReplyFlagThenTheFrame)
{
    CHidOrvaneMsg message;
    EXPECT_EQ(message.GetLength(), 0);
    const std::uint8_t data[] = {0xd0, 0xd1, 0xd2};
    ASSERT_TRUE(message.Build(true, 0x02, 0x20, data, 3));
    message.SetChecksum();
    EXPECT_EQ(message.RequestSize(), 10);
    EXPECT_EQ(std::vector<std::uint8_t>(message.Data(), message.Data() + 10),
              ByteVector({0x01, 0x00, 0x02, 0x20, 0x03, 0x00, 0xd0, 0xd1, 0xd2, (0x02 + 0x20 + 0x03 + 0xd0 + 0xd1 + 0xd2) & 0xFF}));
    EXPECT_TRUE(message.IsChecksumValid());
    message.Payload()[1] ^= 1;
    EXPECT_FALSE(message.IsChecksumValid());

    std::vector<std::uint8_t> big(509);
    EXPECT_FALSE(message.Build(true, 0x02, 0, big.data(), 509));
    EXPECT_TRUE(message.Build(false, 0x02, 0, big.data(), 508));
    EXPECT_EQ(message.GetReplyFlag(), 0);
    // A length field reaching past the buffer is never summed.
    message.SetLength(0xFFFF);
    EXPECT_FALSE(message.IsChecksumValid());
}

TEST_F(USBOrvaneTest, AWriteIsTheGoldenBufferHandedToTheBrokerAndOneFrameOnTheWire)
{
    zyn::test::TempDir dir;
    const std::string trace = (dir.path() / "usb.log").string();
    ASSERT_EQ(Link().Reset(), 1);
    setenv("ZYNUSB_LOGFILE", trace.c_str(), 1);
    const std::uint8_t data[] = {0xd0, 0xd1, 0xd2};
    const int status = Link().SendData(data, 0x36, 0x20, 3);
    unsetenv("ZYNUSB_LOGFILE");
    EXPECT_EQ(status, 0);

    const int sum = (0x02 + 0x20 + 0x03 + 0xd0 + 0xd1 + 0xd2) & 0xFF;
    // The broker's record before the owner acts: reply flag 1, then the frame.
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "********* Before Unknown Action");
    char golden[80];
    std::snprintf(golden, sizeof golden, "0000: 01 00 02 20 03 00 d0 d1 d2 %02x 00 00 00 00 00 00", sum);
    EXPECT_EQ(lines[9], golden);

    // The device gets the frame alone, in one zero-filled report.
    std::vector<std::uint8_t> wire = WithSum(ByteVector({0x02, 0x20, 0x03, 0x00, 0xd0, 0xd1, 0xd2}));
    wire.resize(64);
    EXPECT_EQ(LastReport(kFirst), wire);
    EXPECT_EQ(first.model.Peek(0x36, 0x20, 3), ByteVector({0xd0, 0xd1, 0xd2}));
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;

    EXPECT_EQ(Link().TypeID(), 12);
    EXPECT_EQ(Link().GetDriverType(), 1);
    EXPECT_EQ(Link().GetDescription(), CString("USB vid=0x2a5e pid=0x100 (USB HID Class)"));
}

TEST_F(USBOrvaneTest, OperationsMapToCommandsAndFramesLongerThanAReportGoInPieces)
{
    first.model.Poke(0x36, 0x50, ByteVector({0x71, 0x72, 0x73}));
    first.model.Poke(0x36, 0x34, ByteVector({0x81, 0x82}));

    const std::uint8_t one = 0x7E;
    ASSERT_EQ(Link().SendByteToAddr(0x36, 0x1210, one), 0);
    EXPECT_EQ(first.journal.Last().raw, WithSum(ByteVector({0x02, 0x10, 0x01, 0x00, 0x7E})));
    // Send writes the bytes at image + sub-address.
    const auto image = ByteVector({0, 1, 2, 3, 4, 5});
    ASSERT_EQ(Link().Send(image.data(), 0x36, 0x04, 2), 0);
    EXPECT_EQ(first.journal.Last().raw, WithSum(ByteVector({0x02, 0x04, 0x02, 0x00, 4, 5})));

    first.device.SetReadLength(3);
    std::uint8_t three[3] = {};
    ASSERT_EQ(Link().ReadStr(0x37, three, 3), 0);
    EXPECT_EQ(first.journal.Last().raw, ByteVector({0x04, 0x50, 0x00, 0x00, 0x54}));
    EXPECT_EQ(std::vector<std::uint8_t>(three, three + 3), ByteVector({0x71, 0x72, 0x73}));
    first.device.SetReadLength(1);
    EXPECT_EQ(Link().ReadByte(0x37), 0x71);

    first.device.SetReadLength(2);
    const auto params = ByteVector({0xAA});
    std::uint8_t two[2] = {};
    ASSERT_EQ(Link().SendReadEx(0x37, 0x0134, params.data(), 1, two, 2), 0);
    EXPECT_EQ(first.journal.Last().raw, WithSum(ByteVector({0x04, 0x34, 0x01, 0x00, 0xAA})));
    EXPECT_EQ(std::vector<std::uint8_t>(two, two + 2), ByteVector({0x81, 0x82}));

    // 200 bytes: a frame of 205 in four reports, and a read reply as long.
    std::vector<std::uint8_t> block(200);
    std::iota(block.begin(), block.end(), 1);
    ASSERT_EQ(Link().SendData(block.data(), 0x36, 0x00, 200), 0);
    EXPECT_EQ(bus->Written(kFirst).size(), 5u + 4u);
    first.device.SetReadLength(200);
    std::vector<std::uint8_t> back(200);
    ASSERT_EQ(Link().SendRead(0x37, 0x00, nullptr, 0, back.data(), 200), 0);
    EXPECT_EQ(back, block);
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
}

TEST_F(USBOrvaneTest, ReplyTable)
{
    profile.profile().WriteProfileInt("USB", "Debug", 1); // NACK and ACK codes show in the trace only
    first.model.Poke(0x36, 0x50, ByteVector({0xC1, 0xC2, 0xC3, 0xC4}));
    first.device.SetReadLength(4);
    std::vector<std::uint8_t> oversized = OrvaneDevice::Frame(0x05, 0x50, std::vector<std::uint8_t>(600, 0x11));
    struct Case
    {
        const char* name;
        Fault fault;
        int status;
        std::vector<std::uint8_t> data;
        std::vector<std::string> errors; // the "Error:" lines, the broker's text cut off
    };
    const std::vector<Case> cases = {
        {"good", Fault::Delay(0), 0, {0xC1, 0xC2, 0xC3, 0xC4}, {}},
        {"bad checksum",
         Fault::BadChecksum(),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: Received message checksum error.", "Error: USB request failed - "}},
        {"nack",
         Fault::Nack(0x07, 0),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: NACK received with error code 0000: 07", "Error: USB request failed - "}},
        {"ack with an error code",
         Fault::Raw(OrvaneDevice::Frame(0x00, 0x50, {0x07})),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: ACK received with error code 0000: 07", "Error: USB request failed - "}},
        // Two of the four bytes asked for: what came, then zeros.
        {"short reply",
         Fault::Raw(OrvaneDevice::Frame(0x05, 0x50, {0xA1, 0xA2})),
         1,
         {0xA1, 0xA2, 0x00, 0x00},
         {"Error: USB request returned 2 of 4 bytes."}},
        // Longer than the 512 bytes the broker hands back: cannot be checked.
        {"longer than the reply buffer",
         Fault::Raw(oversized),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: Received message checksum error.", "Error: USB request failed - "}},
        {"silence", Fault::Silence(), 1, {0xEE, 0xEE, 0xEE, 0xEE}, {"Error: USB request failed - "}},
    };
    ASSERT_EQ(Link().Reset(), 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.buffer.Clear();
        first.faults.Push(c.fault);
        std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(Link().ReadStr(0x37, buf, 4), c.status);
        EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), c.data);
        std::vector<std::string> errors = ErrorLines();
        for (std::string& line : errors)
            if (line.rfind("Error: USB request failed - ", 0) == 0)
                line.resize(std::string("Error: USB request failed - ").size());
        EXPECT_EQ(errors, c.errors);
    }
    // ReadByte answers 0 for any of them.
    first.faults.Push(Fault::Nack(0x07, 0));
    EXPECT_EQ(Link().ReadByte(0x37), 0);
    first.faults.Push(Fault::Raw(OrvaneDevice::Frame(0x05, 0x50, {})));
    EXPECT_EQ(Link().ReadByte(0x37), 0);
}

TEST_F(USBOrvaneTest, WritesTheDeviceRefusesFail)
{
    profile.profile().WriteProfileInt("USB", "Debug", 1);
    const std::uint8_t one = 1;
    first.faults.Push(Fault::Raw(OrvaneDevice::Frame(0x00, 0x10, {0x07})));
    EXPECT_EQ(Link().SendData(&one, 0x36, 0x10, 1), 1);
    const auto lines = log.buffer.Lines();
    const auto at = std::find(lines.begin(), lines.end(), "Error: ACK received with error code 0000: 07");
    ASSERT_NE(at, lines.end()) << log.buffer.Plain();
    EXPECT_NE(log.buffer.raw.find("<E>Error: ACK received with error code "), std::string::npos)
        << "in the error colour";
    EXPECT_EQ(ErrorLines().back().rfind("Error: USB request failed - ", 0), 0u);
}

TEST_F(USBOrvaneTest, DownloadsWantNoReplyAndAStaleReplyIsNeverTakenForTheNext)
{
    zyn::test::TempDir dir;
    const std::string trace = (dir.path() / "usb.log").string();
    ASSERT_EQ(Link().Reset(), 1);
    Link().SetWriteResponseInDriver(true); // makes no difference here
    const std::uint8_t data[] = {0x11, 0x22};
    setenv("ZYNUSB_LOGFILE", trace.c_str(), 1);
    EXPECT_EQ(Link().SendDataDownload(data, 0x36, 0x60, 2), 0);
    unsetenv("ZYNUSB_LOGFILE");
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[9].substr(0, 23), "0000: 00 00 02 60 02 00") << "reply flag 0";
    EXPECT_EQ(first.model.Peek(0x36, 0x60, 2), ByteVector({0x11, 0x22}));

    // The device answered the download all the same; that answer must not
    // pass for the reply to the read that follows, once the layer has it.
    ASSERT_TRUE(zyn::test::PollUntil([&] { return bus->UnreadInput(kFirst) == 0; }));
    first.model.Poke(0x36, 0x50, 0x42);
    EXPECT_EQ(Link().ReadByte(0x37), 0x42);
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
}

TEST_F(USBOrvaneTest, CountsBeyondFiveHundredEightAreRefusedBeforeSending)
{
    ASSERT_EQ(Link().Reset(), 1);
    const std::vector<std::uint8_t> data(520, 0x5C);
    std::vector<std::uint8_t> buf(4);
    const std::size_t before = bus->Written(kFirst).size();
    EXPECT_EQ(Link().SendData(data.data(), 0x36, 0, 509), 1);
    EXPECT_EQ(Link().SendDataDownload(data.data(), 0x36, 0, 509), 1);
    EXPECT_EQ(Link().SendRead(0x37, 0, data.data(), 509, buf.data(), 4), 1);
    // The text has always named 512.
    EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>(3, "Error: Cannot send more than 512 bytes!"));
    EXPECT_EQ(bus->Written(kFirst).size(), before);

    log.buffer.Clear();
    // The largest piece of a long write, though the link reports no message
    // size of its own.
    EXPECT_EQ(Link().GetMaxMsgSize(), -1);
    EXPECT_EQ(LargestWrite(Link(), 0), 508);
    EXPECT_EQ(Link().SendData(data.data(), 0x36, 0, 508), 0);
    EXPECT_EQ(first.journal.Last().raw.size(), 513u);
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
}

TEST_F(USBOrvaneTest, ALinkThatCannotOpenFailsEveryOperation)
{
    bus->Unplug(kFirst);
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK, zyn::IDOK};
    const std::uint8_t one = 1;
    // A write that never went out is a failure, not a success.
    EXPECT_EQ(Link().SendData(&one, 0x36, 0, 1), 1);
    EXPECT_EQ(Link().SendDataDownload(&one, 0x36, 0, 1), 1);
    EXPECT_EQ(Link().ReadByte(0x37), 0);
    EXPECT_EQ(log.buffer.Lines(), (std::vector<std::string>{"Error: Cannot open USB driver - No projectors available",
                                                            "Error: Cannot open USB driver - No projectors available",
                                                            "Error: Cannot open USB driver - No projectors available",
                                                            "Error: USB request returned no data."}));
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Error: Cannot open USB driver - No projectors available\n\nPlease see "
                                             "\"USB Errors\" output window for more information."));
    EXPECT_EQ(Link().GetDescription().Find('('), -1) << "no layer name without a link";
}

TEST_F(USBOrvaneTest, SelectDeviceChoosesWhichProjectorTheNextOpeningTakes)
{
    HidOrvaneProjector second;
    bus->AddDevice({kSecond, "1-3", kOrvaneVendor, kOrvaneProduct, 0}, second.Handler());
    const std::uint8_t one = 0x33;
    ASSERT_EQ(Link().Reset(), 1);
    ASSERT_EQ(Link().SendData(&one, 0x36, 0x10, 1), 0);
    EXPECT_EQ(first.journal.Size(), 1u) << "no selection: the first device";

    EXPECT_EQ(Link().SelectDevice("1-3"), 1);
    ASSERT_EQ(Link().SendData(&one, 0x36, 0x10, 1), 0);
    EXPECT_EQ(first.journal.Size(), 2u) << "the open link stays on its device";
    ASSERT_EQ(Link().Reset(), 1);
    ASSERT_EQ(Link().SendData(&one, 0x36, 0x10, 1), 0);
    EXPECT_EQ(second.journal.Size(), 1u);
    EXPECT_EQ(first.journal.Size(), 2u);

    // Through the factory: the device selection reaches the new link.
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    const I2CLinkSettings saved = GetI2CSettings();
    link.reset();
    // The projectors' ids, as the options hand them over (the built-in
    // defaults are ids no device here carries).
    SetUSBIds(kOrvaneVendor, kOrvaneProduct);
    SetI2CDeviceSelection("1-2");
    std::unique_ptr<I2C> made = CreateI2CDriver(&log.stream, 12);
    SetI2CDeviceSelection(saved.deviceSelection);
    ASSERT_NE(dynamic_cast<USBOrvane*>(made.get()), nullptr);
    EXPECT_EQ(made->SendData(&one, 0x36, 0x10, 1), 0);
    EXPECT_EQ(first.journal.Size(), 3u);
    made.reset();
    SetUSBIds(saved.usbVendorId, saved.usbProductId);
}

namespace
{
// Stands in for the main window: records the registered messages it gets.
class MessageRecorder : public QObject
{
public:
    explicit MessageRecorder(std::uint32_t message) : m_message(message) {}
    bool event(QEvent* e) override
    {
        if (static_cast<std::uint32_t>(e->type()) != m_message)
            return QObject::event(e);
        wParams.push_back(static_cast<const zyn::RegisteredMessageEvent*>(e)->wParam());
        return true;
    }
    std::vector<std::uintptr_t> wParams;

private:
    std::uint32_t m_message;
};
} // namespace

TEST_F(USBOrvaneTest, AttachAndDetachSetTheEventsAndTellTheMainWindowTheOtherWayRound)
{
    zyn::test::GuiApp();
    profile.profile().WriteProfileInt("USB", "Debug", 1);
    MessageRecorder mainWindow(zyn::RegisterWindowMessage(USBOrvane::kAttachDetachMessage));
    USBOrvane::SetMainWindow(&mainWindow);
    ASSERT_EQ(Link().Reset(), 1);
    ManualResetEvent* attach = Link().GetAttachEvent();
    ManualResetEvent* detach = Link().GetDetachEvent();
    {
        USBNative native(kOrvaneVendor, kOrvaneProduct, nullptr);
        EXPECT_NE(native.GetAttachEvent(), attach) << "a set of its own, apart from the native link's";
    }
    log.buffer.Clear();

    bus->Unplug(kFirst);
    EXPECT_TRUE(detach->Wait(zyn::test::kEventWaitMs));
    bus->Plug(kFirst);
    EXPECT_TRUE(attach->Wait(zyn::test::kEventWaitMs));
    zyn::test::RunEventLoopUntil(
        [&] { return mainWindow.wParams.size() >= 2 && log.buffer.Contains("attached"); });
    EXPECT_EQ(mainWindow.wParams, (std::vector<std::uintptr_t>{0, 1}));
    EXPECT_TRUE(log.buffer.Contains("Projector removed from USB\nProjector attached to USB\n")) << log.buffer.raw;

    // A window that forgot itself hears nothing more.
    USBOrvane::ForgetMainWindow(&mainWindow);
    detach->Reset();
    bus->Unplug(kFirst);
    EXPECT_TRUE(detach->Wait(zyn::test::kEventWaitMs));
    zyn::test::RunEventLoopFor(50);
    EXPECT_EQ(mainWindow.wParams.size(), 2u);
}

TEST_F(USBOrvaneTest, TheLastLinkObjectTakesTheSharedStreamsAlong)
{
    {
        zyn::test::RecordedLog shortLived;
        USBOrvane link(kOrvaneVendor, kOrvaneProduct, &shortLived.stream);
        ASSERT_EQ(link.Reset(), 1);
    }
    // The log of the link that went is gone too: nothing may write into it.
    profile.profile().WriteProfileInt("USB", "Debug", 1);
    USBOrvane::OnUsbEvent(1);
    zyn::test::ScriptedMessageBox box{zyn::IDOK};
    bus->Unplug(kFirst);
    EXPECT_FALSE(USBOrvane::OpenUsbLink());
}
