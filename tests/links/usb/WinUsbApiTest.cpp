#include "links/usb/UsbLastError.h"
#include "links/usb/WinDriverApi.h"
#include "links/usb/WinUsbApi.h"

#include "links/UsbTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST_F(WinUsbApiTest, ADeviceUnpluggedWhileOpenIsLetGoAndEveryWatcherHears)
{
    zyn::test::BrokerNamespace names;
    std::mutex mutex;
    std::vector<int> codes;
    ZynUsbStartWatcher(nullptr, [&](int code) {
        std::lock_guard lock(mutex);
        codes.push_back(code);
    });
    bus->SetPresent(false);
    auto request = Request(0);
    EXPECT_EQ(api.HidRequest(request.data()), -1);
    EXPECT_FALSE(api.IsOpen());
    for (int i = 0; i < 200; ++i)
    {
        {
            std::lock_guard lock(mutex);
            if (!codes.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ZynUsbStopWatcher(nullptr);
    EXPECT_EQ(codes, std::vector<int>{1});
}

// The watcher thread reports the broker's events; waits until `count` came.
class HeardEvents
{
public:
    HeardEvents()
    {
        ZynUsbStartWatcher(nullptr, [this](int code) {
            std::lock_guard lock(m_mutex);
            m_codes.push_back(code);
        });
    }
    ~HeardEvents() { ZynUsbStopWatcher(nullptr); }
    HeardEvents(const HeardEvents&) = delete;
    HeardEvents& operator=(const HeardEvents&) = delete;

    std::vector<int> After(std::size_t count)
    {
        for (int i = 0; i < 200; ++i)
        {
            {
                std::lock_guard lock(m_mutex);
                if (m_codes.size() >= count)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A little longer, so an event too many shows as well.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(m_mutex);
        return m_codes;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_codes;
};

TEST_F(WinUsbApiTest, ADeviceArrivingWhileTheLayerHasLostItIsOpenedAndAnnounced)
{
    zyn::test::BrokerNamespace names;
    HeardEvents heard;
    ASSERT_TRUE(bus->Watched()) << "an open layer watches its ids";

    bus->Unplug();
    EXPECT_FALSE(api.IsOpen());
    EXPECT_EQ(heard.After(1), std::vector<int>{1});

    bus->Plug();
    EXPECT_TRUE(api.IsOpen());
    EXPECT_EQ(bus->Opens(), 2);
    EXPECT_EQ(heard.After(2), (std::vector<int>{1, 0}));
    // The device that came back is the one requests go to.
    device.replies = {Reply(0x14, 3)};
    auto request = Request(0);
    EXPECT_EQ(api.HidRequest(request.data()), 9);

    // An arrival while the device is held opens nothing more.
    bus->Plug();
    EXPECT_EQ(bus->Opens(), 2);
    EXPECT_EQ(heard.After(3), (std::vector<int>{1, 0, 0}));

    // A closed layer watches nothing: plugging in does not open it.
    api.Close();
    EXPECT_FALSE(bus->Watched());
    bus->Unplug();
    bus->Plug();
    EXPECT_FALSE(api.IsOpen());
    EXPECT_EQ(bus->Opens(), 2);
    EXPECT_EQ(heard.After(4), (std::vector<int>{1, 0, 0}));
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
