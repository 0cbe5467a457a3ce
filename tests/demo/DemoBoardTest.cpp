// The simulated board's parts on their own: the demo controller as the serial
// bridge addresses it (two-byte sub-addresses on reads, its busy and error
// bits), the modelled bus time, the ASIC reached through the bus, and the
// bus that acknowledges only its devices.
#include "sim/BusTimedResponder.h"
#include "sim/CMessageResponder.h"
#include "sim/DemoController.h"
#include "sim/I2CBusDevice.h"
#include "sim/ProjectorModel.h"
#include "sim/VeskSim.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using zyn::sim::DemoController;
using zyn::sim::ProjectorModel;

class DemoControllerOnTheBridge : public testing::Test
{
protected:
    void Write(const Bytes& bytes) { model.I2CWrite(0x36, bytes.data(), static_cast<int>(bytes.size())); }
    Bytes Read(int count) { return model.I2CRead(0x37, count); }
    // A read as the serial bridge sends it: the two-byte sub-address (and any
    // parameters) written, then the read.
    Bytes SendRead(const Bytes& written, int count)
    {
        Write(written);
        return Read(count);
    }

    zyn::test::FakeClock clock{1000};
    ProjectorModel model;
    DemoController controller{model};
};

TEST_F(DemoControllerOnTheBridge, ReadsWithATwoByteSubAddressAnswerTheRegisterAndStoreNothing)
{
    Write({0x20, 0xC8});
    Write({0x30, 'H', 'A', 'L', 'L', 0});
    struct Case
    {
        const char* name;
        Bytes written;
        int count;
        Bytes expected;
    };
    const Case cases[] = {
        {"brightness after its status", {0x00, 0x20}, 2, {0x00, 0xC8}},
        {"the name", {0x00, 0x30}, 6, {0x00, 'H', 'A', 'L', 'L', 0}},
        {"gamma at power-up", {0x00, 0x22}, 3, {0x00, 0x00, 0xDC}},
        {"temperature of the sensor named as the parameter", {0x00, 0x40, 0x01}, 3, {0x00, 0x00, 0xEB}},
        {"an unknown sensor reads zero", {0x00, 0x40, 0x07}, 3, {0x00, 0x00, 0x00}},
        {"the status register itself", {0x00, 0x00}, 1, {0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendRead(c.written, c.count), c.expected) << c.name;
    // Naming a register for a read wrote nothing into the status register
    // or anywhere else.
    EXPECT_EQ(controller.Register(0x00), 0x00);
    EXPECT_EQ(controller.Register(0x20), 0xC8);
    EXPECT_EQ(controller.Registers(0x30, 5), (Bytes{'H', 'A', 'L', 'L', 0}));
}

TEST_F(DemoControllerOnTheBridge, StatusPollBetweenRequestAndReplyKeepsTheNamedRegister)
{
    // The hold-off read: the sensor request, status polls with a one- and a
    // two-byte sub-address, then the reply.
    for (const Bytes& poll : {Bytes{0x00}, Bytes{0x00, 0x00}})
    {
        Write({0x40, 0x01});
        Write(poll);
        EXPECT_EQ(Read(1), Bytes{0x00});
        EXPECT_EQ(Read(3), (Bytes{0x00, 0x00, 0xEB})) << poll.size();
    }
}

TEST_F(DemoControllerOnTheBridge, BusyBitStaysSetForTheConfiguredTimeAfterAStoringWrite)
{
    controller.SetBusyMs(20);
    const auto status = [this]
    {
        Write({0x00});
        return Read(1).at(0);
    };
    EXPECT_EQ(status(), 0x00) << "idle at power-up";
    Write({0x00, 0x20});
    EXPECT_EQ(status(), 0x00) << "naming a register for a read stores nothing";
    Write({0x20, 0x40});
    EXPECT_EQ(status(), 0x01);
    clock.Advance(19);
    EXPECT_EQ(status(), 0x01);
    clock.Advance(1);
    EXPECT_EQ(status(), 0x00);
    Write({0x40, 0x01}); // the temperature request: the hold-off
    EXPECT_EQ(status(), 0x01);
    clock.Advance(20);
    Write({0xF0}); // a soft reset
    EXPECT_EQ(status(), 0x01);
    clock.Advance(20);
    EXPECT_EQ(status(), 0x00);
    EXPECT_EQ(controller.Register(0x20), 0x80) << "the reset put the power-up brightness back";
}

TEST_F(DemoControllerOnTheBridge, ErrorBitRisesAfterTheChosenWriteAndOnlyASoftResetClearsIt)
{
    controller.RaiseErrorAfterWrites(2);
    Write({0x10, 0x01});
    Write({0x00, 0x10}); // names a register: not a write that counts
    EXPECT_EQ(Read(2), (Bytes{0x00, 0x01}));
    Write({0x20, 0x90});
    EXPECT_EQ(SendRead({0x00, 0x20}, 2), (Bytes{0x80, 0x90}));
    Write({0x20, 0x91});
    EXPECT_EQ(SendRead({0x00, 0x00}, 1), Bytes{0x80}) << "it stays up";
    Write({0xF0});
    EXPECT_EQ(SendRead({0x00, 0x00}, 1), Bytes{0x00});
    Write({0x20, 0x92});
    EXPECT_EQ(SendRead({0x00, 0x00}, 1), Bytes{0x00}) << "it rose once";
}

// Answers every complete request of `size` bytes with `replySize` bytes.
class FixedFrames : public zyn::sim::Responder
{
public:
    FixedFrames(std::size_t size, std::size_t replySize) : m_size(size), m_replySize(replySize) {}
    std::vector<zyn::sim::ReplyChunk> Feed(const std::uint8_t*, std::size_t count) override
    {
        std::vector<zyn::sim::ReplyChunk> replies;
        for (m_pending += count; m_pending >= m_size; m_pending -= m_size)
            replies.push_back({0, Bytes(m_replySize, 0x03)});
        return replies;
    }
    void Reset() override { m_pending = 0; }

private:
    std::size_t m_size, m_replySize;
    std::size_t m_pending = 0;
};

TEST(BusTimedResponder, ChargesNineClocksPerByteAtTheModelledSpeed)
{
    struct Case
    {
        const char* name;
        int kHz;
        std::size_t requestSize, replySize;
        int requests;
        int expectedMs; // over all requests
    };
    const Case cases[] = {
        // 518 + 6 bytes: 4718 clocks, 11.795 ms at 400 kHz.
        {"one 512-byte flash block at 400 kHz", 400, 518, 6, 1, 11},
        {"a hundred of them: the fractions add up", 400, 518, 6, 100, 1179},
        {"a status poll at 100 kHz", 100, 8, 7, 1, 1},
        {"a thousand status polls at 100 kHz", 100, 8, 7, 1000, 1370},
        {"no modelled speed answers at once", 0, 518, 6, 100, 0},
    };
    for (const Case& c : cases)
    {
        FixedFrames frames(c.requestSize, c.replySize);
        zyn::sim::BusTimedResponder timed(frames, c.kHz);
        const Bytes request(c.requestSize, 0x02);
        int totalMs = 0;
        for (int i = 0; i < c.requests; ++i)
            for (const zyn::sim::ReplyChunk& reply : timed.Feed(request.data(), request.size()))
                totalMs += reply.delayMs;
        EXPECT_EQ(totalMs, c.expectedMs) << c.name;
    }
}

TEST(BusTimedResponder, RequestBytesArrivingInPiecesArePaidByTheirReply)
{
    FixedFrames frames(1000, 0);
    zyn::sim::BusTimedResponder timed(frames, 90); // 10 bytes per ms
    const Bytes piece(250, 0x02);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(timed.Feed(piece.data(), piece.size()).empty());
    const std::vector<zyn::sim::ReplyChunk> replies = timed.Feed(piece.data(), piece.size());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].delayMs, 100) << "9002 clocks at 90 kHz";
}

TEST(I2CBusDevice, TheAsicAnswersItsRegistersThroughTheBus)
{
    zyn::test::FakeClock clock;
    zyn::sim::VeskSim::Config config;
    config.address = 0x3A;
    zyn::sim::VeskSim asic(config);
    zyn::sim::I2CBusDevice onBus(asic);
    ProjectorModel model;
    model.AttachBusDevice(0x3A, &onBus);

    const auto write = [&](const Bytes& bytes) { model.I2CWrite(0x3A, bytes.data(), static_cast<int>(bytes.size())); };
    // A register write (MSB first), the read selector, the four-byte read.
    write({0x74, 0x12, 0x34, 0x56, 0x78});
    write({0x15, 0x74});
    EXPECT_EQ(model.I2CRead(0x3B, 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(asic.SelectorWrites(), 1);
    EXPECT_EQ(asic.Register(0x74), 0x12345678u);
    EXPECT_TRUE(asic.Errors().empty()) << asic.Errors().front();
    // A read the ASIC refuses (it answers four bytes only) brings nothing.
    EXPECT_TRUE(model.I2CRead(0x3B, 3).empty());
    EXPECT_EQ(asic.Errors().size(), 1u);
    model.AttachBusDevice(0x3A, nullptr);
}

// The board's bus once closed: its devices acknowledge, any other address is
// refused with a NACK and nothing is stored; a model left open (as tests
// build it) answers everywhere. A fault the plan has for a request decides
// its reply all the same.
TEST(ClosedBus, OnlyTheAttachedDevicesAcknowledge)
{
    using zyn::sim::CMessageResponder;
    struct Case
    {
        const char* name;
        bool closed;
        std::uint8_t addr;
        std::uint8_t type; // 0x02 write, 0x04 read of one byte
        Bytes reply;       // type, then payload
    };
    const Case cases[] = {
        {"a write to the demo controller", true, 0x36, 0x02, {0x03}},
        {"a read from it", true, 0x37, 0x04, {0x05, 0x37, 0x01, 0x00}},
        {"a write where no device sits", true, 0x50, 0x02, {0x01, 0x00, 0x00}},
        {"a read from there", true, 0x51, 0x04, {0x01, 0x00, 0x00}},
        {"the same write on an open bus", false, 0x50, 0x02, {0x03}},
    };
    for (const Case& c : cases)
    {
        ProjectorModel model;
        DemoController controller(model);
        if (c.closed)
            model.CloseBus();
        zyn::sim::Journal journal;
        zyn::sim::FaultPlan faults;
        CMessageResponder bridge(model, journal, faults);
        const Bytes payload =
            c.type == 0x02 ? Bytes{c.addr, 0x20, 0x44} : Bytes{c.addr, 0x02, 0x01, 0x00, 0x20};
        const Bytes request = CMessageResponder::Frame(c.type, 0x14, 0x00, payload);
        const std::vector<zyn::sim::ReplyChunk> replies = bridge.Feed(request.data(), request.size());
        ASSERT_EQ(replies.size(), 1u) << c.name;
        const Bytes expected =
            CMessageResponder::Frame(c.reply[0], 0x14, 0x00, Bytes(c.reply.begin() + 1, c.reply.end()));
        EXPECT_EQ(replies[0].bytes, expected) << c.name;
        const bool refused = c.reply[0] == 0x01;
        EXPECT_EQ(journal.Last().acknowledged, !refused) << c.name;
        EXPECT_EQ(model.Acknowledges(c.addr), !refused) << c.name;
        if (refused)
        {
            EXPECT_EQ(model.Peek(0x50, 0x20), 0x00) << c.name << ": nothing stored";
        }
    }

    // The plan's reply wins over the refusal.
    ProjectorModel model;
    model.CloseBus();
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    const Bytes raw{0x03, 0x14, 0x00, 0x00, 0x00, 0x14};
    faults.Push(zyn::sim::Fault::Raw(raw));
    CMessageResponder bridge(model, journal, faults);
    const Bytes request = CMessageResponder::Frame(0x02, 0x14, 0x00, {0x50, 0x00, 0x01});
    const std::vector<zyn::sim::ReplyChunk> replies = bridge.Feed(request.data(), request.size());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, raw);
}
} // namespace
