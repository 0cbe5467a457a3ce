/*
 * Drives the HID layer over a simulated bus and checks what goes out as reports and what comes
 * back in the caller's buffer. A test fills a request buffer, hands it to the layer, then looks at
 * the reports the bus recorded, at the simulated device's contents, or at the reply written over
 * the request. The layer is one shared object, so the fixture gives it a new bus before each test
 * and takes that bus away afterwards. Other tests unplug, list and select devices, or derive a
 * device's location from a directory tree they build.
 */
#include "links/usb/UsbHidApi.h"
#include "links/usb/UsbLastError.h"

#include "links/UsbTestSupport.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <numeric>

using zyn::sim::HidCommandResponder;
using zyn::test::SimulatedHidProjector;

namespace
{
using Piece = HidCommandResponder::Piece;

// State in the singleton outlives a test, so whatever a test changes on it has to be undone in the
// destructor here.
class UsbHidApiTest : public testing::Test
{
protected:
    UsbHidApiTest()
    {
        hid.SetBackend(projector.bus->MakeBackend());
        // Replies come at once; a loaded machine may still be slow to pass them on.
        hid.SetTimeouts(10000, 10000);
    }
    ~UsbHidApiTest() override
    {
        // Tests register lambdas that capture their own locals by reference, so none may stay
        // registered into the next test.
        SetUsbDebugCallback(nullptr);
        // Leave the singleton on an empty bus, never on the system's devices.
        hid.SetBackend(std::make_shared<zyn::sim::FakeHidBus>()->MakeBackend());
        // One test shortens the timeouts to 300 ms, and they would otherwise stay short on the
        // singleton.
        hid.SetTimeouts(10000, 10000);
    }

    // A failed ASSERT leaves this helper but not the calling test, which then carries on with a
    // closed device.
    void Open() { ASSERT_EQ(hid.Open(SimulatedHidProjector::kVendor, SimulatedHidProjector::kProduct), &hid); }

    // A request in the layer's form: flags, sequence, length, data.
    static std::array<std::uint8_t, UsbApi::kRequestSize> Request(std::uint8_t flags, std::uint8_t sequence,
                                                                  const std::vector<std::uint8_t>& data)
    {
        std::array<std::uint8_t, UsbApi::kRequestSize> request{};
        request[0] = flags;
        request[1] = sequence;
        // Length is stored low byte first: 130 becomes 0x82, 0x00. It counts the data without the
        // four header bytes.
        request[2] = static_cast<std::uint8_t>(data.size() & 0xFF);
        request[3] = static_cast<std::uint8_t>(data.size() >> 8);
        // The copy has no bound of its own, so data may hold at most kRequestSize - 4 bytes. What
        // lies behind it stays zero.
        std::copy(data.begin(), data.end(), request.begin() + 4);
        return request;
    }

    zyn::test::BrokerNamespace names; // device events go to this test's own record
    SimulatedHidProjector projector;
    UsbHidApi& hid = UsbHidApi::Instance();
};

// Bytes rise by 7 and wrap at 256, so start 1 gives 1, 8, 15. As 7 is odd, a value comes back only
// after 256 bytes, which makes a piece shifted by 64 bytes show up in a comparison.
std::vector<std::uint8_t> Pattern(int count, int start)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(start + i * 7);
    return bytes;
}

} // namespace

TEST_F(UsbHidApiTest, ARequestOf130DataBytesGoesOutAsThreeReports)
{
    Open();
    std::vector<std::uint8_t> data = Pattern(130, 1);
    data[0] = 0x20; // command 0x0020
    data[1] = 0x00;
    auto request = Request(0x00, 9, data);
    // The layer gets a writable buffer that also serves for replies, so the comparison below uses
    // a copy taken before the call.
    const auto sent = request;
    EXPECT_EQ(hid.HidRequest(request.data()), 0);

    const auto written = projector.bus->Written(SimulatedHidProjector::kPath);
    // Header and data make 4 + 130 = 134 bytes, cut into pieces of 64, 64 and 6. Each piece
    // travels behind a report id, hence 65 bytes per report.
    ASSERT_EQ(written.size(), 3u);
    for (const auto& report : written)
    {
        ASSERT_EQ(report.size(), 65u);
        EXPECT_EQ(report[0], 0) << "report id";
    }
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 64, written[0].begin() + 1));
    EXPECT_TRUE(std::equal(sent.begin() + 64, sent.begin() + 128, written[1].begin() + 1));
    EXPECT_TRUE(std::equal(sent.begin() + 128, sent.begin() + 134, written[2].begin() + 1));
    // The last report holds its id and 6 request bytes, so padding starts at index 7 and must be
    // zero.
    EXPECT_TRUE(std::all_of(written[2].begin() + 7, written[2].end(), [](std::uint8_t b) { return b == 0; }));
    // The device took all 128 bytes after the command.
    EXPECT_EQ(projector.model.Peek(0x36, 0x0020, 128), std::vector<std::uint8_t>(data.begin() + 2, data.end()));
}

TEST_F(UsbHidApiTest, RepliesAreGatheredFromSeveralReportsUpToTheBuffer)
{
    struct Case
    {
        int deviceSends;
        int expected;
    };
    Open();
    // The first 64-byte piece carries the 4-byte header and so 60 data bytes; later pieces are
    // data throughout. 60 fits one piece, 61 needs a second, 576 fills the buffer exactly, and 700
    // leaves 124 bytes without room.
    for (const Case c : {Case{60, 60}, Case{61, 61}, Case{300, 300}, Case{576, 576}, Case{700, 576}})
    {
        SCOPED_TRACE(c.deviceSends);
        // The start value differs per case, so data left over from the case before would not
        // match.
        const std::vector<std::uint8_t> stored = Pattern(700, c.deviceSends);
        projector.model.Poke(0x36, 0x0100, stored);
        projector.responder.SetReadLength(c.deviceSends);
        auto request = Request(0xC0, 3, {0x00, 0x01});
        EXPECT_EQ(hid.HidRequest(request.data()), c.expected);
        EXPECT_EQ(request[1], 3);
        EXPECT_TRUE(std::equal(request.begin() + 4, request.begin() + 4 + c.expected, stored.begin()));
    }
    // Whatever did not fit was still taken: the next request gets its own reply.
    projector.responder.SetReadLength(2);
    projector.model.Poke(0x36, 0x0200, std::vector<std::uint8_t>{0xAB, 0xCD});
    auto request = Request(0xC0, 4, {0x00, 0x02});
    EXPECT_EQ(hid.HidRequest(request.data()), 2);
    EXPECT_EQ(request[4], 0xAB);
    EXPECT_EQ(request[5], 0xCD);
}

TEST_F(UsbHidApiTest, AReplyWithAnOlderSequenceIsPassedOver)
{
    Open();
    projector.model.Poke(0x36, 0x0010, std::vector<std::uint8_t>{1, 2, 3, 4});
    projector.responder.SetReadLength(4);
    // Puts a reply with another sequence ahead of the real one. The call has to read on until 0x21
    // comes back.
    projector.responder.Push(HidCommandResponder::Fault::StaleFirst);
    auto request = Request(0xC0, 0x21, {0x10, 0x00});
    EXPECT_EQ(hid.HidRequest(request.data()), 4);
    EXPECT_EQ(request[1], 0x21);
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin() + 4, request.begin() + 8), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(UsbHidApiTest, OnlyStaleRepliesEndInATimeOut)
{
    projector.bus->AddDevice({"/dev/hidraw9", "3-1", 0x2A5E, 0x0200, 0}, [](const Piece& piece) {
        Piece reply{};
        reply[0] = piece[0];
        // Request 5 is answered twice with 6. The cast wraps 255 to 0, so the two still differ at
        // the top of the range.
        reply[1] = static_cast<std::uint8_t>(piece[1] + 1); // never the request's
        return std::vector<Piece>{reply, reply};
    });
    ASSERT_EQ(hid.Open(0x2A5E, 0x0200), &hid);
    hid.SetTimeouts(300, 300);
    auto request = Request(0xC0, 5, {0x00, 0x00});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hid.HidRequest(request.data()), -1);
    // Replies that are passed over must not cut the wait short: the call fails no sooner than the
    // full 300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(zyn::usb::LastStatus(), 258);
}

TEST_F(UsbHidApiTest, DebugReportsOutsideARepliesGoToTheCallbackOnly)
{
    std::mutex mutex;
    std::vector<std::string> texts;
    // The report arrives with its id in front, which moves the length to bytes 3 and 4 and the
    // text to byte 5. That leaves 65 - 5 = 60 bytes of text.
    SetUsbDebugCallback([&](const std::uint8_t* report) {
        const int length = report[3] | (report[4] << 8);
        std::lock_guard lock(mutex);
        texts.emplace_back(reinterpret_cast<const char*>(report + 5), static_cast<std::size_t>(length));
    });
    Open();
    projector.bus->Inject(SimulatedHidProjector::kPath, HidCommandResponder::DebugReport("boot done"));
    // A length past the report is cut to the 60 bytes it holds.
    projector.bus->Inject(SimulatedHidProjector::kPath,
                          HidCommandResponder::DebugReport(std::string(60, 'x'), 200));
    projector.responder.Push(HidCommandResponder::Fault::DebugBefore);
    projector.responder.SetReadLength(4);
    projector.model.Poke(0x36, 0x0030, std::vector<std::uint8_t>{9, 8, 7, 6});
    auto request = Request(0xC0, 1, {0x30, 0x00});
    EXPECT_EQ(hid.HidRequest(request.data()), 4);
    EXPECT_EQ(request[4], 9);
    // Texts may arrive from another thread after the request has returned, so the test polls,
    // taking the lock anew for each look.
    ASSERT_TRUE(zyn::test::PollUntil([&] {
        std::lock_guard lock(mutex);
        return texts.size() == 3;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(texts[0], "boot done");
    EXPECT_EQ(texts[1], std::string(60, 'x'));
    EXPECT_EQ(texts[2], "hello from the device");
}

TEST_F(UsbHidApiTest, ADebugReportAmidAReplyIsTakenAsAPieceOfIt)
{
    int calls = 0;
    SetUsbDebugCallback([&](const std::uint8_t*) { ++calls; });
    Open();
    projector.responder.SetReadLength(100); // two pieces
    projector.responder.Push(HidCommandResponder::Fault::DebugBetween);
    auto request = Request(0xC0, 2, {0x00, 0x00});
    EXPECT_EQ(hid.HidRequest(request.data()), 100);
    const Piece debug = HidCommandResponder::DebugReport("in between");
    // Of the 100 bytes, 60 come with the first piece and 40 with the second. The second piece
    // starts at offset 64 of the buffer, and there the debug report now stands, header included.
    EXPECT_TRUE(std::equal(debug.begin(), debug.begin() + 40, request.begin() + 64));
    EXPECT_EQ(calls, 0);
}

TEST_F(UsbHidApiTest, RemovalWhileOpenClosesTheDeviceAndTellsEveryWatcher)
{
    std::mutex mutex;
    std::vector<int> codes;
    ZynUsbStartWatcher(nullptr, [&](int code) {
        std::lock_guard lock(mutex);
        codes.push_back(code);
    });
    Open();
    projector.bus->Unplug(SimulatedHidProjector::kPath);
    // The device is already closed when Unplug returns, whereas the watcher's codes are polled for
    // further down.
    EXPECT_FALSE(hid.IsOpen());
    auto request = Request(0xC0, 1, {0x00, 0x00});
    EXPECT_EQ(hid.HidRequest(request.data()), -1);
    EXPECT_EQ(zyn::usb::LastErrorText(), "Projector not attached");

    projector.bus->Plug(SimulatedHidProjector::kPath);
    // Plugging in again reopens the device without a call to Open.
    EXPECT_TRUE(hid.IsOpen());
    EXPECT_TRUE(zyn::test::PollUntil([&] {
        std::lock_guard lock(mutex);
        return codes.size() == 2;
    }));
    // The watcher's lambda refers to the mutex and codes of this function, so it must be stopped
    // before they go out of scope.
    ZynUsbStopWatcher(nullptr);
    std::lock_guard lock(mutex);
    // Removal is told as 1 and the return as 0, in that order.
    EXPECT_EQ(codes, (std::vector<int>{1, 0}));
}

TEST_F(UsbHidApiTest, RemovalNoticesAreMatchedByIdsAndPathIgnoringCase)
{
    Open();
    // Another product: not ours.
    projector.bus->NotifyRemoval({"/dev/hidraw7", "", 0x2A5E, 0x0999, 0});
    EXPECT_TRUE(hid.IsOpen());
    // Another path of our ids: some other unit.
    projector.bus->NotifyRemoval({"/dev/hidraw8", "", 0x2A5E, 0x0100, 0});
    EXPECT_TRUE(hid.IsOpen());
    // The matching notice comes last because it closes the device. Its location is empty, so ids
    // and path alone decide.
    projector.bus->NotifyRemoval({"/DEV/HIDRAW7", "", 0x2A5E, 0x0100, 0});
    EXPECT_FALSE(hid.IsOpen());
}

TEST_F(UsbHidApiTest, EnumerationOffersOpenableFirstInterfacesAndFollowsTheSelection)
{
    auto echo = [](const Piece&) { return std::vector<Piece>{}; };
    projector.bus->AddDevice({"/dev/hidraw8", "1-3", 0x2A5E, 0x0100, 1}, echo);        // second interface
    projector.bus->AddDevice({"/dev/hidraw10", "1-4", 0x2A5E, 0x0100, 0}, echo, false); // no access
    projector.bus->AddDevice({"/dev/hidraw11", "2-1.4", 0x2A5E, 0x0100, 0}, echo);

    ZynUsbDeviceList* list = nullptr;
    ASSERT_TRUE(hid.ListDevices(&list, 0x2A5E, 0x0100));
    ASSERT_NE(list, nullptr);
    std::vector<std::string> locations;
    for (const auto& entry : *list)
        locations.push_back(entry.location);
    // Of the four devices on the bus with these ids, the second interface and the one that cannot
    // be opened are left out.
    EXPECT_EQ(locations, (std::vector<std::string>{"1-2", "2-1.4"}));
    EXPECT_EQ(hid.SelectedIndex(), 0);

    EXPECT_FALSE(hid.SetSelection(nullptr));
    ASSERT_TRUE(hid.SetSelection("2-1.4"));
    ASSERT_EQ(hid.Open(0x2A5E, 0x0100), &hid);
    EXPECT_EQ(hid.DevicePath(), "/dev/hidraw11");
    // The index counts the devices offered, not those on the bus: hidraw11 was added last but is
    // second in the list.
    EXPECT_EQ(hid.SelectedIndex(), 1);
    hid.Close();

    EXPECT_FALSE(hid.ListDevices(&list, 0x2A5E, 0x0777));
    EXPECT_EQ(hid.Open(0x2A5E, 0x0777), nullptr);
}

TEST_F(UsbHidApiTest, FrameRequestsGoFromByteTwoAndComeBackWithoutASequenceCheck)
{
    projector.bus->AddDevice({"/dev/hidraw12", "4-1", 0x2A5E, 0x0300, 0}, [](const Piece& piece) {
        // Answers a 70-byte frame (length 65) echoing the request's type.
        std::vector<std::uint8_t> frame(70);
        // Each byte holds its own index, so a misplaced one is noticed. This also leaves 1 in
        // frame[1] where the request had 0, and the reply is accepted all the same.
        std::iota(frame.begin(), frame.end(), 0);
        frame[0] = static_cast<std::uint8_t>(piece[0] | 0x80);
        frame[2] = 65;
        frame[3] = 0;
        Piece first{}, second{};
        std::copy(frame.begin(), frame.begin() + 64, first.begin());
        std::copy(frame.begin() + 64, frame.end(), second.begin());
        return std::vector<Piece>{first, second};
    });
    ASSERT_EQ(hid.Open(0x2A5E, 0x0300), &hid);
    std::array<std::uint8_t, UsbApi::kRequestSize> request{};
    request[0] = 1;            // a reply is wanted
    request[2] = 0x05;         // the frame: type 5, one payload byte
    request[4] = 1;
    request[7] = 0x42;
    // The length 65 plus 5 bytes before the payload gives 70. The second piece is zero after its
    // first 6 bytes, and that padding is not counted.
    EXPECT_EQ(hid.FrameRequest(request.data()), 70);
    EXPECT_EQ(request[2], 0x85);
    EXPECT_EQ(request[2 + 69], 69);
    const auto written = projector.bus->Written("/dev/hidraw12");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0][1], 0x05);
    EXPECT_EQ(written[0][3], 1);
    EXPECT_EQ(written[0][6], 0x42);
}

TEST(HidLocation, TheUsbPortPathOfAHidrawNode)
{
    zyn::test::TempDir root;
    namespace fs = std::filesystem;
    const fs::path usbDevice = root.path() / "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3";
    // The node hangs below an interface directory, 1-2.3:1.0, inside the port's own directory. The
    // expected answer is the nearest port, 1-2.3, not the hub 1-2 above it.
    const fs::path hid = usbDevice / "1-2.3:1.0/0003:2A5E:0100.0001";
    fs::create_directories(hid / "hidraw/hidraw4");
    const fs::path virtualHid = root.path() / "devices/virtual/misc/uhid/0003:2A5E:01F0.0002";
    fs::create_directories(virtualHid / "hidraw/hidraw5");
    const fs::path hidrawClass = root.path() / "class/hidraw";
    fs::create_directories(hidrawClass / "hidraw4");
    fs::create_directories(hidrawClass / "hidraw5");
    fs::create_directory_symlink(hid, hidrawClass / "hidraw4/device");
    fs::create_directory_symlink(virtualHid, hidrawClass / "hidraw5/device");

    EXPECT_EQ(HidLocationOf("/dev/hidraw4", hidrawClass), "1-2.3");
    EXPECT_EQ(HidLocationOf("/dev/hidraw5", hidrawClass), "/dev/hidraw5") << "no USB port: known by its path";
    // Nothing was created for hidraw9 in the class directory, and a node that cannot be looked up
    // also keeps its path as location.
    EXPECT_EQ(HidLocationOf("/dev/hidraw9", hidrawClass), "/dev/hidraw9");
}
