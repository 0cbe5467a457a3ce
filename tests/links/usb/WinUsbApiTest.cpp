#include "links/usb/UsbLastError.h"
#include "links/usb/WinDriverApi.h"
#include "links/usb/WinUsbApi.h"

#include "links/UsbTestSupport.h"
#include "support/EventWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
// A device that answers each request with scripted replies, recording what it
// got; replies go back as separate transfers.
class ScriptedPipe final : public zyn::sim::Responder
{
public:
    std::vector<std::vector<std::uint8_t>> received;
    std::vector<std::vector<std::uint8_t>> replies;

    std::vector<zyn::sim::ReplyChunk> Feed(const std::uint8_t* data, std::size_t count) override
    {
        received.emplace_back(data, data + count);
        std::vector<zyn::sim::ReplyChunk> out;
        for (auto& reply : replies)
            out.push_back({0, reply});
        replies.clear();
        return out;
    }
    void Reset() override {}
};

// A bridge reply frame of `payload` bytes with the given serial.
std::vector<std::uint8_t> Reply(std::uint8_t serial, int payload, int announced = -1)
{
    if (announced < 0)
        announced = payload;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(payload + 6), 0x5A);
    frame[0] = 0x05;
    frame[1] = serial;
    frame[2] = 0;
    frame[3] = static_cast<std::uint8_t>(announced & 0xFF);
    frame[4] = static_cast<std::uint8_t>(announced >> 8);
    return frame;
}

class WinUsbApiTest : public testing::Test
{
protected:
    WinUsbApiTest()
    {
        api.SetBackend(bus->MakeBackend());
        EXPECT_EQ(api.Open(0x2A5E, 0x0300), &api);
    }
    ~WinUsbApiTest() override { zyn::test::IsolateUsbLayers(); }

    // The broker's request form around a bridge frame whose serial is 0x14.
    static std::array<std::uint8_t, UsbApi::kRequestSize> Request(int channel, int dataLength = 10)
    {
        std::array<std::uint8_t, UsbApi::kRequestSize> request{};
        request[0] = static_cast<std::uint8_t>(0x40 | channel);
        request[1] = 7; // the broker's sequence: not sent on the pipes
        request[2] = static_cast<std::uint8_t>(dataLength);
        request[4] = 0x04;
        request[5] = 0x14;
        return request;
    }

    ScriptedPipe device;
    std::shared_ptr<zyn::sim::FakeBulkBus> bus = std::make_shared<zyn::sim::FakeBulkBus>(device, 0x2A5E, 0x0300);
    WinUsbApi& api = WinUsbApi::Instance();
};
} // namespace

TEST_F(WinUsbApiTest, OnlyTheDataGoOutAndTheChannelPicksThePipe)
{
    struct Case
    {
        int channel;
        int pipe;
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 1}})
    {
        SCOPED_TRACE(c.channel);
        device.replies = {Reply(0x14, 3)};
        auto request = Request(c.channel);
        EXPECT_EQ(api.HidRequest(request.data()), 9);
        EXPECT_EQ(bus->Written().back().first, c.pipe);
        EXPECT_EQ(bus->Written().back().second.size(), 10u);
        EXPECT_EQ(bus->Written().back().second[1], 0x14);
    }
    char name[UsbApi::kNameSize];
    api.GetName(name);
    EXPECT_STREQ(name, "Microsoft WinUsb");
    EXPECT_EQ(api.GetMaxPacketSize(0x81), 64);
}

TEST_F(WinUsbApiTest, RepliesComeInSeveralPiecesAndThoseWithoutTheEchoArePassedOver)
{
    device.replies = {Reply(0x13, 4), Reply(0x14, 200)};
    auto request = Request(0);
    EXPECT_EQ(api.HidRequest(request.data()), 206);
    EXPECT_EQ(request[4 + 1], 0x14);
    EXPECT_EQ(request[4 + 205], 0x5A);
}

TEST_F(WinUsbApiTest, AReplyAnnouncingMoreThanFitsIsReadOnlyIntoTheRoomThereIs)
{
    // Announces 1000 payload bytes and sends 700: every read stops at the
    // end of the 576 data bytes.
    device.replies = {Reply(0x14, 700, 1000)};
    auto request = Request(0);
    request[UsbApi::kRequestSize - 1] = 0xEE;
    EXPECT_EQ(api.HidRequest(request.data()), 576);
    EXPECT_EQ(request[UsbApi::kRequestSize - 1], 0x5A);
}

TEST_F(WinUsbApiTest, FailuresReportTheirReason)
{
    auto request = Request(0);
    device.replies = {};
    EXPECT_EQ(api.HidRequest(request.data()), -1);
    EXPECT_EQ(zyn::usb::LastErrorText(), "Operation timed out");

    api.Close();
    std::uint8_t buf[8] = {};
    EXPECT_EQ(api.Read(0x81, buf, 8), -1);
    EXPECT_EQ(zyn::usb::LastErrorText(), "Projector not attached");
    EXPECT_EQ(api.Open(0x2A5E, 0x0999), nullptr);
}

namespace
{
// The announcements every process's watcher hears, in the order they were
// made (the broker keeps them in one ring).
class WinUsbHeardEvents
{
public:
    WinUsbHeardEvents()
    {
        ZynUsbStartWatcher(nullptr, [this](int code) {
            {
                std::lock_guard lock(m_mutex);
                m_codes.push_back(code);
            }
            m_changed.notify_all();
        });
    }
    ~WinUsbHeardEvents() { ZynUsbStopWatcher(nullptr); }
    WinUsbHeardEvents(const WinUsbHeardEvents&) = delete;
    WinUsbHeardEvents& operator=(const WinUsbHeardEvents&) = delete;

    // Everything announced so far: a marker goes through the same ring after
    // it, and once the marker is heard nothing announced before it is still
    // on its way.
    std::vector<int> SoFar()
    {
        zyn::usb::SignalDeviceEvent(kMarker);
        std::unique_lock lock(m_mutex);
        const auto heard = [this] { return std::find(m_codes.begin(), m_codes.end(), kMarker) != m_codes.end(); };
        // Bounded only so that a broken ring fails instead of hanging.
        m_changed.wait_for(lock, std::chrono::milliseconds(zyn::test::kEventWaitMs), heard);
        EXPECT_TRUE(heard()) << "the marker never came back";
        std::vector<int> out;
        for (int code : m_codes)
            if (code != kMarker)
                out.push_back(code);
        m_codes = out;
        return out;
    }

private:
    static constexpr int kMarker = 0x5A;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_codes;
};
} // namespace

TEST_F(WinUsbApiTest, ADeviceUnpluggedWhileOpenIsLetGoAndEveryWatcherHears)
{
    zyn::test::BrokerNamespace names;
    WinUsbHeardEvents heard;
    bus->SetPresent(false);
    auto request = Request(0);
    EXPECT_EQ(api.HidRequest(request.data()), -1);
    EXPECT_FALSE(api.IsOpen());
    EXPECT_EQ(heard.SoFar(), std::vector<int>{zyn::usb::kDeviceDetached});
    // The bus telling of the departure afterwards is no second piece of news.
    bus->Unplug();
    EXPECT_EQ(heard.SoFar(), std::vector<int>{zyn::usb::kDeviceDetached});
}

TEST_F(WinUsbApiTest, OnlyTheDeviceInUseComingAndGoingIsAnnounced)
{
    zyn::test::BrokerNamespace names;
    WinUsbHeardEvents heard;
    ASSERT_TRUE(bus->Watched()) << "an open layer watches its ids";
    constexpr int attached = zyn::usb::kDeviceAttached;
    constexpr int detached = zyn::usb::kDeviceDetached;

    // A second device of the same ids beside the one in use: no news, and
    // requests still go to the first.
    bus->PlugOther("1-4");
    bus->UnplugOther("1-4");
    EXPECT_TRUE(api.IsOpen());
    EXPECT_EQ(bus->Opens(), 1);
    EXPECT_EQ(heard.SoFar(), std::vector<int>{});

    // The device in use goes.
    bus->Unplug();
    EXPECT_FALSE(api.IsOpen());
    EXPECT_EQ(heard.SoFar(), std::vector<int>{detached});

    // With none in use, another device leaving is no news either.
    bus->UnplugOther("1-4");
    EXPECT_EQ(heard.SoFar(), std::vector<int>{detached});

    // An arrival while none is in use that cannot be opened announces
    // nothing; the projector coming back is opened and announced.
    bus->SetPresent(false);
    bus->PlugOther("1-4");
    EXPECT_FALSE(api.IsOpen());
    EXPECT_EQ(heard.SoFar(), std::vector<int>{detached});
    bus->Plug();
    EXPECT_TRUE(api.IsOpen());
    EXPECT_EQ(bus->Opens(), 2);
    EXPECT_EQ(heard.SoFar(), (std::vector<int>{detached, attached}));
    device.replies = {Reply(0x14, 3)};
    auto request = Request(0);
    EXPECT_EQ(api.HidRequest(request.data()), 9) << "requests go to the device that came back";

    // Another arrival while it is in use opens nothing more and says nothing.
    bus->PlugOther("1-4");
    EXPECT_EQ(bus->Opens(), 2);
    EXPECT_EQ(heard.SoFar(), (std::vector<int>{detached, attached}));

    // A closed layer watches nothing: plugging in does not open it.
    api.Close();
    EXPECT_FALSE(bus->Watched());
    bus->Unplug();
    bus->Plug();
    EXPECT_FALSE(api.IsOpen());
    EXPECT_EQ(bus->Opens(), 2);
    EXPECT_EQ(heard.SoFar(), (std::vector<int>{detached, attached}));
}

TEST(WinDriverApi, CannotOpenAndSaysWhy)
{
    WinDriverApi& api = WinDriverApi::Instance();
    EXPECT_EQ(api.Open(0x2A5E, 0x0100), nullptr);
    EXPECT_EQ(zyn::usb::LastErrorText(), WinDriverApi::kUnavailable);
    char name[UsbApi::kNameSize];
    api.GetName(name);
    EXPECT_STREQ(name, "Jungo WinDriver");
    std::uint8_t buf[4] = {};
    EXPECT_EQ(api.Write01(buf, 4), -1);
    EXPECT_EQ(zyn::usb::LastErrorText(), "Projector not attached");
}

TEST(UsbDebugTrace, LongLinesAreCutAt256Bytes)
{
    EXPECT_EQ(zyn::usb::CutDebugLine("short\n"), "short\n");
    const std::string cut = zyn::usb::CutDebugLine(std::string(300, 'a'));
    EXPECT_EQ(cut, std::string(255, 'a') + "\n   (above message truncated to 256 bytes)\n");
}
