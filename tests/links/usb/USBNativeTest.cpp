/*
 * Runs the native USB link against simulated projectors in both of its modes: frames over bulk
 * pipes, and requests through the HID layer. Each fixture installs a fake backend first and
 * creates the link on the first Link() call, so settings written before that call take effect.
 * What was sent is read from the journal, what arrived from the simulated registers, and what the
 * user would see from the recorded log and scripted message boxes. The USB layers and the link's
 * streams and events are shared by the whole process, so every fixture closes its link and
 * isolates the layers at the end.
 */
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/ManualResetEvent.h"
#include "links/usb/CMessage.h"
#include "links/usb/USBNative.h"
#include "links/usb/UsbLastError.h"

#include "links/LinkTestSupport.h"
#include "links/UsbTestSupport.h"
#include "support/GuiApp.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

#include <numeric>

using zyn::sim::CMessageResponder;
using zyn::sim::Fault;
using zyn::test::ByteVector;

namespace
{
constexpr int kVendor = 0x2A5E;
constexpr int kProduct = 0x0100;

// The values wrap at 256, so a block longer than that repeats: Counting(300, 5) starts at 5 and
// reaches 0 again at index 251.
std::vector<std::uint8_t> Counting(int count, int start = 0)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(start));
    return bytes;
}

// The native link in frame mode: the broker in this process owns a bridge on
// bulk pipes, answered by the simulated projector.
class USBNativeFrameTest : public testing::Test
{
protected:
    // The backend has to be in place before a link opens. The link itself is left to Link().
    USBNativeFrameTest() { WinUsbApi::Instance().SetBackend(bulk->MakeBackend()); }
    ~USBNativeFrameTest() override
    {
        // Closed while the bus, the responder and the log still exist, since closing talks to the
        // layers and may write to the log.
        link.reset();
        zyn::test::IsolateUsbLayers();
    }

    // Creates the link on first use, which lets a test change the profile or the bus beforehand.
    // After link.reset() the next call makes a new one that reads the settings afresh.
    USBNative& Link()
    {
        if (!link)
            link = std::make_unique<USBNative>(kVendor, kProduct, &log.stream);
        return *link;
    }
    // Copies the newest request into a member, so the returned reference stays valid when the
    // journal grows. The member is refreshed only by this call; tests that read last directly must
    // have called it after the transfer.
    const zyn::sim::Request& Last()
    {
        last = journal.Last();
        return last;
    }

    zyn::test::TempProfile profile;
    zyn::test::BrokerNamespace names;
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    // Holds on to the model, the journal and the fault plan, so it is declared after them, and the
    // bus that uses it comes later still.
    CMessageResponder responder{model, journal, faults};
    std::shared_ptr<zyn::sim::FakeBulkBus> bulk = std::make_shared<zyn::sim::FakeBulkBus>(responder, kVendor, kProduct);
    zyn::test::RecordedLog log;
    zyn::sim::Request last;
    std::unique_ptr<USBNative> link;
};
} // namespace

TEST_F(USBNativeFrameTest, AWriteGoesOutAsTheGoldenFrameOnPipeOne)
{
    const std::uint8_t data[] = {0xA1, 0xB2, 0xC3};
    ASSERT_EQ(Link().SendData(data, 0x36, 0x1A, 3), 0);
    // Serial, length, address, sub-address and data, without the type byte 0x02. The sum is 0x27F
    // and the frame carries 0x7F.
    const int sum = 0x14 + 0x05 + 0x36 + 0x1A + 0xA1 + 0xB2 + 0xC3;
    EXPECT_EQ(Last().raw, ByteVector({0x02, 0x14, 0x00, 0x05, 0x00, 0x36, 0x1A, 0xA1, 0xB2, 0xC3, sum & 0xFF}));
    ASSERT_FALSE(bulk->Written().empty());
    EXPECT_EQ(bulk->Written().back().first, 1);
    EXPECT_EQ(model.Peek(0x36, 0x1A, 3), ByteVector({0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(Link().TypeID(), 5);
    EXPECT_EQ(Link().GetDescription(), CString("USB vid=0x2a5e pid=0x100 (Microsoft WinUsb)"));
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
}

TEST_F(USBNativeFrameTest, FrameHeadersForLongWritesAndReads)
{
    // The simulated device must know how many leading bytes of a write are the sub-address; the
    // frame does not say.
    model.SetSubaddressWidth(0x36, 1);
    const std::vector<std::uint8_t> block = Counting(300, 5);

    ASSERT_EQ(Link().SendData(block.data(), 0x36, 0x1A, 300), 0);
    EXPECT_EQ(Last().flags, 0x10);
    // Address, one sub-address byte and 300 data bytes make 302. The wide sub-address further down
    // makes it 303.
    EXPECT_EQ(last.raw[3] | (last.raw[4] << 8), 302);

    model.SetSubaddressWidth(0x3A, 2);
    ASSERT_EQ(Link().SendData(block.data(), 0x3A, 0x1234, 300), 0);
    EXPECT_EQ(Last().flags, 0x10);
    EXPECT_EQ(last.raw[3] | (last.raw[4] << 8), 303);
    EXPECT_EQ(std::vector<std::uint8_t>(last.raw.begin() + 5, last.raw.begin() + 8), ByteVector({0x3A, 0x12, 0x34}));
    EXPECT_EQ(model.Peek(0x3A, 0x1234, 300), block);

    // Two bytes written, 300 read: the long read form.
    std::vector<std::uint8_t> got(300);
    // Sets the register pointer to 0x1234, high byte first, where the 300 bytes were just written.
    // The read address 0x3B goes out as 0x3A, without its read bit.
    const std::uint8_t pointer[] = {0x12, 0x34};
    ASSERT_EQ(Link().USBRead(0x3B, pointer, 2, got.data(), 300), 0);
    EXPECT_EQ(Last().flags, 0x10);
    EXPECT_EQ(std::vector<std::uint8_t>(last.raw.begin() + 5, last.raw.begin() + 12),
              ByteVector({0x3A, 0x02, 0x00, 0x2C, 0x01, 0x12, 0x34}));
    EXPECT_EQ(got, block);

    // The short form, and the sub-address of SendRead always in two bytes.
    model.Poke(0x3A, 0x0010, ByteVector({1, 2, 3, 4}));
    // The device at 0x36 takes one sub-address byte. SendReadEx sends 0x0010 as the single byte
    // 0x10 with a write count of 1, where SendRead uses two bytes and a count of 2.
    model.Poke(0x36, 0x0010, ByteVector({5, 6, 7, 8}));
    std::uint8_t four[4] = {};
    ASSERT_EQ(Link().SendRead(0x3A, 0x0010, nullptr, 0, four, 4), 0);
    EXPECT_EQ(Last().flags, 0x00);
    EXPECT_EQ(std::vector<std::uint8_t>(last.raw.begin() + 5, last.raw.end() - 1), ByteVector({0x3A, 0x02, 0x04, 0x00, 0x10}));
    EXPECT_EQ(std::vector<std::uint8_t>(four, four + 4), ByteVector({1, 2, 3, 4}));
    ASSERT_EQ(Link().SendReadEx(0x36, 0x0010, nullptr, 0, four, 4), 0);
    // The comma expression calls Last() first, so that last holds this request and not the one
    // before.
    EXPECT_EQ((Last(), std::vector<std::uint8_t>(last.raw.begin() + 5, last.raw.end() - 1)), ByteVector({0x36, 0x01, 0x04, 0x10}));
    EXPECT_EQ(std::vector<std::uint8_t>(four, four + 4), ByteVector({5, 6, 7, 8}));
}

TEST_F(USBNativeFrameTest, RepliesThatFailTheirChecksAreFailures)
{
    zyn::test::TempProfile debugOn; // the NACK shows in the trace only
    // Set before the first Link() call, because the link picks the setting up when it is made.
    debugOn.profile().WriteProfileInt("USB", "Debug", 1);
    struct Case
    {
        const char* name;
        Fault fault;
        bool read;
        std::vector<std::string> errors;
    };
    // Each case spoils one property of the reply and lists the exact error lines. The reply types
    // are 0x03 for a write and 0x05 for a read, so the type case answers a write with a read
    // reply. The digit given to WrongFlags comes back in the text as "cmd3:1".
    const std::vector<Case> cases = {
        {"bad checksum", Fault::BadChecksum(), true,
         {"Error: Received message checksum error.", "Error: USBRead failed."}},
        // The pipe layer waits for the rest of a cut reply in vain.
        {"truncated", Fault::Truncate(7), true, {"Error: USBRead failed."}},
        {"nack", Fault::Nack(0x08, 0x00), false, {"Error: NACK received", "Error: USBWrite failed."}},
        {"flags on a write", Fault::WrongFlags('1'), false, {"Error: USBWrite failed (cmd3:1)."}},
        {"flags on a read", Fault::WrongFlags('1'), true, {"Error: USBRead failed (cmd3:1)."}},
        {"type", Fault::WrongType(0x05), false, {"Error: Invalid response in USBWrite."}},
        // The pipe layer passes over replies that do not echo the serial.
        {"serial", Fault::WrongSerial(0x15), true, {"Error: USBRead failed."}},
        {"silence", Fault::Silence(), false, {"Error: USBWrite failed."}},
        // A well-formed reply that carries fewer bytes than were asked for.
        {"short read reply", Fault::Raw(CMessageResponder::Frame(0x05, 0x14, 0x00, {0x36, 0x04, 0xAA})), true,
         {"Error: Invalid response in USBRead."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Opens the link before the log is cleared and the fault queued, so the opening trace does
        // not mix with the errors of the case.
        Link();
        log.buffer.Clear();
        faults.Push(c.fault);
        std::uint8_t buf[4] = {};
        const std::uint8_t one = 0x5A;
        const int status = c.read ? Link().ReadStr(0x37, buf, 4) : Link().SendData(&one, 0x36, 0x20, 1);
        EXPECT_EQ(status, 1);
        std::vector<std::string> errors;
        // With the debug setting on, the log also holds the trace of the transfer, so only the
        // error lines are kept for comparison.
        for (const std::string& line : log.buffer.Lines())
            if (line.rfind("Error:", 0) == 0)
                errors.push_back(line);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(USBNativeFrameTest, WritesWithoutReplyCountTheirSerialNumbers)
{
    struct Case
    {
        int useSerialNumbers;
        bool counted;
    };
    for (const Case c : {Case{1, true}, Case{0, false}})
    {
        SCOPED_TRACE(c.useSerialNumbers);
        // The setting is read when a link is made, so the old link has to go before the new value
        // can count.
        link.reset();
        profile.profile().WriteProfileInt("USB", "UseSerialNumbers", c.useSerialNumbers);
        Link().SetWriteResponseInDriver(false);
        journal.Clear();
        const std::uint8_t one = 1;
        // 258 writes give 257 steps between neighbours, enough to meet the step from 255 to 0
        // wherever the count starts.
        for (int i = 0; i < 258; ++i)
            ASSERT_EQ(Link().SendDataDownload(&one, 0x36, 0x40, 1), 0);
        const auto entries = journal.Entries();
        ASSERT_EQ(entries.size(), 258u);
        bool wrapped = false;
        for (std::size_t i = 1; i < entries.size(); ++i)
        {
            if (!c.counted)
            {
                EXPECT_EQ(entries[i].serial, 0x14);
                continue;
            }
            // The cast makes the expected value wrap as the serial byte does, so 255 is followed
            // by 0.
            EXPECT_EQ(entries[i].serial, static_cast<std::uint8_t>(entries[i - 1].serial + 1));
            wrapped = wrapped || (entries[i - 1].serial == 255 && entries[i].serial == 0);
        }
        EXPECT_EQ(wrapped, c.counted);
        // A write that wants its reply still gets it, past the unanswered ones.
        Link().SetWriteResponseInDriver(true);
        EXPECT_EQ(Link().SendDataDownload(&one, 0x36, 0x40, 1), 0);
        // Counting applies only to writes without a reply. One that waits for its reply goes out
        // with the fixed serial 0x14 under both settings.
        EXPECT_EQ(journal.Last().serial, 0x14);
    }
}

TEST_F(USBNativeFrameTest, CountsBeyondTheLimitsAreRefusedBeforeAnythingIsSent)
{
    // Static, so the lambdas below can use it without a capture and 70000 bytes stay off the
    // stack.
    static std::uint8_t big[70000];
    struct Case
    {
        const char* name;
        std::function<int(USBNative&)> call;
        const char* error;
    };
    // The first three cases exceed a count limit by exactly one. The last passes that check: 569
    // data bytes, an address and a sub-address make a payload of 571, and six more bytes of
    // framing make 577, one above the 576 that are carried.
    const std::vector<Case> cases = {
        {"write 65535", [](USBNative& u) { return u.USBWrite(0x36, 0, big, 65535); },
         "Error: Cannot send more than 65534 bytes in one transaction!"},
        {"read writing 65531", [](USBNative& u) { return u.USBRead(0x36, big, 65531, big, 1); },
         "Error: USBRead cannot send more than 65530 bytes or receive more than 65532 bytes in one transaction!"},
        {"read of 65533", [](USBNative& u) { return u.USBRead(0x36, big, 0, big, 65533); },
         "Error: USBRead cannot send more than 65530 bytes or receive more than 65532 bytes in one transaction!"},
        // Passes the count check but makes a frame longer than the broker carries.
        {"frame over 576", [](USBNative& u) { return u.SendData(big, 0x36, 0, 569); }, "Error: USBWrite failed."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        journal.Clear();
        log.buffer.Clear();
        EXPECT_EQ(c.call(Link()), 1);
        EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{c.error});
        // An empty journal proves the refusal came before any transfer, not as an answer from the
        // device.
        EXPECT_EQ(journal.Size(), 0u);
    }
    // Still holds the refusal of the last case, as no request has succeeded since.
    EXPECT_STREQ(ZynUsbLastError(), "Error: request size > 512");
    // 568 data bytes, the address and a one-byte sub-address make a frame of
    // exactly 576.
    log.buffer.Clear();
    EXPECT_EQ(Link().SendData(big, 0x36, 0, 568), 0) << log.buffer.raw << ZynUsbLastError();
}

TEST_F(USBNativeFrameTest, ALinkThatCannotOpenSaysSoEveryAttempt)
{
    bulk->SetPresent(false);
    // Each failed attempt to open shows a box, and each box needs an answer. The two transfers use
    // the first two, which leaves one for the Reset further down.
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK, zyn::IDOK};
    const std::uint8_t one = 1;
    EXPECT_EQ(Link().SendData(&one, 0x36, 0, 1), 1);
    EXPECT_EQ(Link().ReadByte(0x36), 0);
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Error: Cannot open USB driver - No projectors available",
                                        "Error: USBWrite has no reply.",
                                        "Error: Cannot open USB driver - No projectors available",
                                        "Error: USBRead has no reply."}));
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Error: Cannot open USB driver - No projectors available\n\nPlease see "
                                             "\"USB Errors\" output window for more information."));
    EXPECT_EQ(Link().GetDescription().Find('('), -1) << "no layer name without a link";
    // Reset answers 1 when the link is open and 0 when it is not, the reverse of the transfers,
    // where 0 means success. Once the projector is back, the same object opens without being made
    // anew.
    EXPECT_EQ(Link().Reset(), 0);
    bulk->SetPresent(true);
    EXPECT_EQ(Link().Reset(), 1);
}

TEST_F(USBNativeFrameTest, ASecondLinkWithOtherIdsIsReportedAndSharesTheFirst)
{
    Link();
    // The conflict is reported but does not stop this object: it joins the link that is already
    // open, and its writes reach the first projector.
    USBNative other(kVendor, 0x0200, &log.stream);
    EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{"Error: Cannot open USB driver for vendor 2a5e, product 200 "
                                                           "because it's already open for vendor 2a5e, product 100"});
    const std::uint8_t one = 1;
    EXPECT_EQ(other.SendData(&one, 0x36, 0, 1), 0);
    ZynUsbHandle handle = nullptr;
    int vendor = 0, product = 0;
    // Called with a null handle, this still yields the ids of the open link.
    ZynUsbGetIds(handle, &vendor, &product);
    EXPECT_EQ(product, kProduct) << "the link opened with the first holder's ids";
}

// Event code 0 stands for attach and 1 for detach. The events come into being when first asked for
// and are the same objects for every link.
TEST_F(USBNativeFrameTest, DeviceEventsSetOnlyTheEventsThatExist)
{
    Link();
    // Nobody asked for the events yet: nothing to set, nothing breaks.
    USBNative::UsbEventCallback(0);
    // This detach must not be remembered: the attach and detach events fetched next start out
    // unset.
    USBNative::UsbEventCallback(1);
    ManualResetEvent* attach = Link().GetAttachEvent();
    ManualResetEvent* detach = Link().GetDetachEvent();
    EXPECT_EQ(attach, Link().GetAttachEvent());
    EXPECT_FALSE(attach->IsSet());
    USBNative::UsbEventCallback(1);
    EXPECT_TRUE(detach->IsSet());
    EXPECT_FALSE(attach->IsSet());
    USBNative::UsbEventCallback(0);
    EXPECT_TRUE(attach->IsSet());

    // Another link object going away leaves the shared events to those
    // still holding them.
    attach->Reset();
    {
        // A second holder gets the same event object. Its destruction must leave the event alone,
        // because the first link still has the pointer and the next callback has to reach it.
        USBNative second(kVendor, kProduct, &log.stream);
        EXPECT_EQ(second.GetAttachEvent(), attach);
    }
    USBNative::UsbEventCallback(0);
    EXPECT_TRUE(attach->IsSet());
}

TEST(USBNativeFactory, TheNativeLinkServesItsCodesAndEveryUnknownCode)
{
    zyn::test::TempProfile profile;
    zyn::test::BrokerNamespace names;
    // Leaves no simulated bus attached, so each driver made below fails to find a projector and
    // logs the opening error.
    zyn::test::IsolateUsbLayers();
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    // 5 and 10 are the codes the link itself reports in frame and HID mode. The others, 99 among
    // them, must end at the same class and not at a null pointer.
    for (int code : {5, 10, 0, 2, 18, 99})
    {
        SCOPED_TRACE(code);
        zyn::test::ScriptedMessageBox noDevice{zyn::IDOK}; // the factory's Reset finds no projector
        zyn::test::RecordedLog log;
        std::unique_ptr<I2C> driver = CreateI2CDriver(&log.stream, code);
        ASSERT_NE(driver, nullptr);
        EXPECT_NE(dynamic_cast<USBNative*>(driver.get()), nullptr);
        EXPECT_TRUE(log.buffer.Contains("Error: Cannot open USB driver - No projectors available"));
    }
}

namespace
{
// The native link in HID mode: the broker in this process owns the simulated
// projector through the HID layer.
class USBNativeHidTest : public testing::Test
{
protected:
    USBNativeHidTest()
    {
        UsbHidApi::Instance().SetBackend(projector.bus->MakeBackend());
        // Half a second for reads and for writes keeps a request without an answer from holding up
        // the run.
        UsbHidApi::Instance().SetTimeouts(500, 500);
    }
    ~USBNativeHidTest() override
    {
        link.reset();
        zyn::test::IsolateUsbLayers();
    }

    USBNative& Link()
    {
        if (!link)
            link = std::make_unique<USBNative>(kVendor, kProduct, &log.stream);
        return *link;
    }

    zyn::test::TempProfile profile;
    zyn::test::BrokerNamespace names;
    zyn::test::SimulatedHidProjector projector;
    zyn::test::RecordedLog log;
    std::unique_ptr<USBNative> link;
};
} // namespace

TEST_F(USBNativeHidTest, RequestsCarryTheCommandAndNoAddress)
{
    // Opens the link. Until then the HID mode is not known, and TypeID would answer 5 instead of
    // 10.
    ASSERT_EQ(Link().Reset(), 1);
    EXPECT_EQ(Link().TypeID(), 10);
    EXPECT_EQ(Link().GetDescription(), CString("USB vid=0x2a5e pid=0x100 (USB HID Class)"));

    const std::uint8_t data[] = {0x11, 0x22, 0x33};
    ASSERT_EQ(Link().SendData(data, 0x36, 0x0120, 3), 0);
    const zyn::sim::Request written = projector.journal.Last();
    // flags (reply wanted), sequence, length 5, command 0x0120 LE, data.
    EXPECT_EQ(written.raw[0], 0x40);
    // Byte 1 is the running sequence number, which depends on earlier requests, so the comparison
    // skips it. The length 5 counts two command bytes and three data bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(written.raw.begin() + 2, written.raw.end()),
              ByteVector({0x05, 0x00, 0x20, 0x01, 0x11, 0x22, 0x33}));
    EXPECT_EQ(projector.model.Peek(0x36, 0x0120, 3), ByteVector({0x11, 0x22, 0x33}));

    std::uint8_t got[3] = {};
    // A HID request does not tell the simulated projector how much to return, so the test sets the
    // reply length by hand.
    projector.responder.SetReadLength(3);
    ASSERT_EQ(Link().SendRead(0x36, 0x0120, nullptr, 0, got, 3), 0);
    // The same flag byte as for the write, 0x40, with 0x80 added for the read.
    EXPECT_EQ(projector.journal.Last().raw[0], 0xC0);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 3), ByteVector({0x11, 0x22, 0x33}));
    // A plain read sends command 0 and reads on from the pointer.
    projector.model.Poke(0x36, 0x0123, 0x44);
    EXPECT_EQ(Link().ReadByte(0x36), 0x44);

    // Successive requests carry the owner's running sequence number.
    const auto entries = projector.journal.Entries();
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].serial, static_cast<std::uint8_t>(entries[i - 1].serial + 1));

    // The mode belongs to the open link. With it closed, a new object that has not opened anything
    // reports the frame code again.
    link.reset();
    EXPECT_EQ(USBNative(kVendor, kProduct, &log.stream).TypeID(), 5) << "no link, no HID mode";
}

TEST_F(USBNativeHidTest, RequestSizesAreCheckedTwice)
{
    static const std::uint8_t big[600] = {};
    struct Case
    {
        int count;
        int status;
        std::vector<std::string> errors;
    };
    // Two checks apply in turn, both counting the two command bytes. 579 + 2 = 581 fails the
    // link's own limit of 580. 578 and 575 pass it but give 580 and 577, above the 576 the broker
    // takes. 574 + 2 = 576 just fits.
    for (const Case& c : {Case{579, 1, {"Error: Cannot send more than 580 bytes!"}},
                          Case{578, 1, {"Error: USB request failed - Error: request size > 512"}},
                          Case{575, 1, {"Error: USB request failed - Error: request size > 512"}},
                          Case{574, 0, {}}})
    {
        SCOPED_TRACE(c.count);
        Link().Reset();
        log.buffer.Clear();
        EXPECT_EQ(Link().SendData(big, 0x36, 0x10, c.count), c.status);
        EXPECT_EQ(log.buffer.Lines(), c.errors);
    }
}

TEST_F(USBNativeHidTest, AReadThatComesBackEmptyIsAFailure)
{
    ASSERT_EQ(Link().Reset(), 1); // the mode is known once the link is open
    // The transfer itself succeeds and only the data is missing. ReadStr must report that as a
    // failure, since the caller's buffer was never filled.
    projector.responder.SetReadLength(0);
    std::uint8_t buf[4] = {};
    EXPECT_EQ(Link().ReadStr(0x36, buf, 4), 1);
    EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{"Error: USB request returned no data."});
}

TEST_F(USBNativeHidTest, AttachAndDetachReachTheWaitersAndTheTrace)
{
    // The trace lines arrive as posted messages, which need an application object and a running
    // event loop to be delivered.
    zyn::test::GuiApp();
    profile.profile().WriteProfileInt("USB", "Debug", 1);
    ASSERT_EQ(Link().Reset(), 1);
    // Both events are fetched before the unplugging, because a device event that comes while they
    // do not exist sets nothing.
    ManualResetEvent* detach = Link().GetDetachEvent();
    ManualResetEvent* attach = Link().GetAttachEvent();
    log.buffer.Clear();
    projector.bus->Unplug(zyn::test::SimulatedHidProjector::kPath);
    EXPECT_TRUE(detach->Wait(zyn::test::kEventWaitMs));
    projector.bus->Plug(zyn::test::SimulatedHidProjector::kPath);
    EXPECT_TRUE(attach->Wait(zyn::test::kEventWaitMs));
    // The posted messages reach the log on the GUI thread.
    zyn::test::RunEventLoopUntil([&] { return log.buffer.Contains("Projector attached to USB"); });
    // The two lines must be adjacent and in this order, removal first.
    EXPECT_TRUE(log.buffer.Contains("Projector removed from USB\nProjector attached to USB\n")) << log.buffer.raw;
}

TEST_F(USBNativeFrameTest, TheUsbSectionSetsTheLinkUpAndTheTraceSaysHow)
{
    // All four settings are written before the first Link() call, since the link reads them while
    // it is being made.
    profile.profile().WriteProfileInt("USB", "Debug", 1);
    profile.profile().WriteProfileInt("USB", "ReadTimeout", 4000);
    profile.profile().WriteProfileInt("USB", "WriteTimeout", 3000);
    profile.profile().WriteProfileInt("USB", "DelayBeforeRead", 25);
    Link();
    EXPECT_EQ(log.buffer.Lines(), (std::vector<std::string>{
                                      "Note: Vendor Id: 2a5e, Product Id: 100",
                                      "Note: Using request/response serial numbers.",
                                      "Note: timeout values are read = 4000, write = 3000 (milliseconds)",
                                      "Note: read delay is 25 (milliseconds)",
                                      "Opening projector",
                                      "Projector open",
                                  }));
    // The recorded raw lines keep their colour mark, which Lines() leaves out. A result of 0 from
    // rfind means the line begins with it.
    EXPECT_EQ(log.buffer.RawLines().front().rfind("<W>", 0), 0u) << "the ids in the warning colour";

    log.buffer.Clear();
    ASSERT_EQ(Link().Reset(), 1);
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"USB max packet size is 64 bytes.", "Note: Not using HID class driver"}));
    // The broker waits one and a half read time-outs for another owner.
    EXPECT_EQ(zyn::usb::RequestTimeoutMs(), 6000);
    EXPECT_EQ(WinUsbApi::Instance().ReadTimeout(), 4000);
    EXPECT_EQ(WinUsbApi::Instance().WriteTimeout(), 3000);

    log.buffer.Clear();
    const std::uint8_t one = 0x77;
    ASSERT_EQ(Link().SendData(&one, 0x36, 0x05, 1), 0);
    const std::vector<std::string> lines = log.buffer.Lines();
    // Stops the test before the indexing below if a line is missing.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Transaction Request:");
    // Only the start of the dump line is compared. Length 03 covers the address 36, the
    // sub-address 05 and the data byte 77; the checksum follows after the part checked here.
    EXPECT_EQ(lines[1].rfind("0000: 02 14 00 03 00 36 05 77", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Transaction Reply:");
    // A reply to a write has type 03, echoes the serial 14 and carries no payload.
    EXPECT_EQ(lines[3].rfind("0000: 03 14 00 00 00", 0), 0u) << lines[3];

    log.buffer.Clear();
    // Destroying the last link object closes the shared link, and the log must still be alive to
    // take these three lines.
    link.reset();
    EXPECT_EQ(log.buffer.Lines(), (std::vector<std::string>{"Closing projector", "USB driver closed", "Projector closed"}));
}

TEST_F(USBNativeFrameTest, TheLastLinkObjectTakesTheSharedStreamsAlong)
{
    profile.profile().WriteProfileInt("USB", "Debug", 1);
    {
        // Declared before the link so that it outlives it inside the block. Once both are gone,
        // the stream pointer the link was given leads nowhere.
        zyn::test::RecordedLog shortLived;
        USBNative first(kVendor, kProduct, &shortLived.stream);
        ASSERT_EQ(first.Reset(), 1);
    }
    // The log of the link that went is gone too: nothing may write into it.
    USBNative::OnUsbEvent(1);
    // Opening without a projector reports an error and shows a box. With no link object left, it
    // must do so without touching the log that went away, and return false.
    zyn::test::ScriptedMessageBox box{zyn::IDOK};
    bulk->SetPresent(false);
    EXPECT_FALSE(USBNative::OpenUsbLink());
}
