// What the serial links do while they wait for a reply: their pauses between
// polls go through the reply wait hook (the application keeps its windows
// alive there), and whatever the hook lets run cannot start a second
// transaction on the line before the first one's reply has come.
#include "links/core/ReplyWaitHook.h"
#include "links/orvane/OrvaneCSerI2C.h"
#include "links/serial/CGenericSerial.h"
#include "links/serial/CSerI2C.h"
#include "links/serial/SerialPortPath.h"
#include "links/serial/TumboSerial.h"

#include "links/LinkTestSupport.h"
#include "sim/TumboResponder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using zyn::sim::Fault;
using zyn::test::ByteVector;

namespace
{
// A hook as the application's, with a window whose timer fires while the
// link waits: at its first call it runs `duringWait`, then lets the time pass
// on zyn's clock.
class HookWithATimer final : public zyn::ReplyWaitHook
{
public:
    void BetweenPolls(std::uint32_t ms) override
    {
        pauses.push_back(ms);
        if (duringWait)
        {
            const std::function<void()> run = std::move(duringWait);
            duringWait = nullptr;
            run();
        }
        zyn::Sleep(ms);
    }

    std::function<void()> duringWait;
    std::vector<std::uint32_t> pauses;
};

const std::string kWaitingRead = " refused: IICRead is still waiting for its reply on this link; nothing was sent.";

// Every serial link of the process on the one line (COM3) to the simulated
// projector, on virtual time.
class SerialReplyWaitTest : public testing::Test
{
protected:
    SerialReplyWaitTest()
    {
        zyn::Profile& settings = projector.profile.profile();
        settings.WriteProfileInt("Serial", "Port", 3);
        settings.WriteProfileInt("OrvaneSerial", "Port", 3);
        settings.WriteProfileInt(CGenericSerial::kSection, "Port", 3);
        settings.WriteProfileInt("Serial - TumboBoard", "Port", 3);
        // The bridge sends every read's sub-address in two bytes.
        projector.model.SetSubaddressWidth(0x36, 2);
        projector.model.Poke(0x36, 0x10, ByteVector({0xA1, 0xA2}));
    }
    ~SerialReplyWaitTest() override { EXPECT_EQ(CSerial::UseCount(), 0); }

    zyn::test::SimulatedSerialProjector projector{3};
    zyn::test::PumpingClock clock{projector.peer};
    zyn::test::RecordedLog log;
    HookWithATimer hook;
};

// The links of the process besides the waiting one, made before it waits.
struct OtherLinks
{
    explicit OtherLinks(tostream& log) : bridge(&log), orvane(&log), generic(&log), board(&log) {}

    CSerI2C bridge;
    OrvaneCSerI2C orvane;
    CGenericSerial generic;
    TumboSerial board;
};

// Each way a link can be asked to touch the line, by the bridge link that is
// waiting itself or by another link of the process (they share the port).
struct Intrusion
{
    const char* what;
    std::function<int(CSerI2C& waiting, OtherLinks& others)> run;
    int refused;             // the call's failure value
    const char* refusedName; // the operation its refusal names
};

const std::uint8_t kByte = 0x55;

const Intrusion kIntrusions[] = {
    {"a write on the waiting link", [](CSerI2C& link, OtherLinks&) { return link.SendData(&kByte, 0x36, 0x20, 1); },
     1, "IICWrite"},
    {"a read on the waiting link",
     [](CSerI2C& link, OtherLinks&)
     {
         std::uint8_t buf[2];
         return link.SendRead(0x36, 0x22, nullptr, 0, buf, 2);
     }, 1, "IICRead"},
    {"a byte read on the waiting link", [](CSerI2C& link, OtherLinks&) { return link.ReadByte(0x37); }, 0,
     "IICRead"},
    {"a reset of the waiting link", [](CSerI2C& link, OtherLinks&) { return link.Reset(); }, 0, "Reset"},
    {"a download write through another bridge link",
     [](CSerI2C&, OtherLinks& others) { return others.bridge.SendDataDownload(&kByte, 0x36, 0x20, 1); }, 1,
     "IICWrite"},
    {"a read through the Orvane serial link",
     [](CSerI2C&, OtherLinks& others)
     {
         std::uint8_t buf[2];
         return others.orvane.ReadStr(0x37, buf, 2);
     }, 1, "Orvane UART Read"},
    {"a write through the generic serial link",
     [](CSerI2C&, OtherLinks& others) { return others.generic.SendData(&kByte, 0, 0, 1); }, 1, "SendData"},
    {"a read of what waits through the generic serial link (it would take the reply)",
     [](CSerI2C&, OtherLinks& others)
     {
         std::uint8_t buf[8];
         return others.generic.ReadStr(0, buf, 8);
     }, 1, "ReadStr"},
    {"a write through the evaluation board's link (it opens and closes the port)",
     [](CSerI2C&, OtherLinks& others) { return others.board.SendData(&kByte, 0x36, 0x20, 1); }, 1, "SendData"},
};

TEST_F(SerialReplyWaitTest, NothingElseReachesTheLineWhileATransactionWaitsForItsReply)
{
    const zyn::ReplyWaitHookScope installed(hook);
    for (const Intrusion& intrusion : kIntrusions)
    {
        SCOPED_TRACE(intrusion.what);
        CSerI2C link(&log.stream);
        OtherLinks others(log.stream);
        log.buffer.Clear();
        projector.journal.Clear();
        bool inTransaction = false;
        int result = -1;
        hook.duringWait = [&]
        {
            inTransaction = link.IsInTransaction();
            result = intrusion.run(link, others);
        };

        std::uint8_t buf[2] = {};
        EXPECT_EQ(link.SendRead(0x36, 0x10, nullptr, 0, buf, 2), 0);
        EXPECT_TRUE(inTransaction) << "the wait was inside the transaction";
        EXPECT_EQ(result, intrusion.refused);
        EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{"Error: " + std::string(intrusion.refusedName) +
                                                               kWaitingRead});
        // The device saw the one request and answered it; the waiting read
        // got its own reply.
        ASSERT_EQ(projector.journal.Size(), 1u);
        EXPECT_EQ(projector.journal.Last().raw,
                  ByteVector({0x04, 0x14, 0x00, 0x05, 0x00, 0x36, 0x02, 0x02, 0x00, 0x10, 0x63}));
        EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 2), ByteVector({0xA1, 0xA2}));
        EXPECT_FALSE(link.IsInTransaction());

        // Once the reply is in, the line takes the next transaction.
        std::uint8_t again[2] = {};
        EXPECT_EQ(others.bridge.SendRead(0x36, 0x10, nullptr, 0, again, 2), 0);
        EXPECT_EQ(std::vector<std::uint8_t>(again, again + 2), ByteVector({0xA1, 0xA2}));
    }
}

// Opening the bridge's port sends a break, which resets the bridge's
// receiver: a link made while another one waits does not open the line under
// it, and opens it with its first transaction afterwards.
TEST_F(SerialReplyWaitTest, ALinkMadeWhileAnotherWaitsOpensTheLineOnlyAfterTheReply)
{
    const zyn::ReplyWaitHookScope installed(hook);
    CSerI2C link(&log.stream);
    log.buffer.Clear();
    std::unique_ptr<CSerI2C> late;
    hook.duringWait = [&] { late = std::make_unique<CSerI2C>(&log.stream); };
    std::uint8_t buf[2] = {};
    EXPECT_EQ(link.SendRead(0x36, 0x10, nullptr, 0, buf, 2), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 2), ByteVector({0xA1, 0xA2}));
    EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{"Error: Open" + kWaitingRead});
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->IsPortOpen());

    std::uint8_t again[2] = {};
    EXPECT_EQ(late->SendRead(0x36, 0x10, nullptr, 0, again, 2), 0);
    EXPECT_TRUE(late->IsPortOpen());
    EXPECT_EQ(std::vector<std::uint8_t>(again, again + 2), ByteVector({0xA1, 0xA2}));
}

// The hook only lets the time pass: the polls, their pauses and the time-out
// are the link's own, whether a hook is installed or not.
TEST_F(SerialReplyWaitTest, TheBridgeLinksPausesGoThroughTheHookUnchanged)
{
    projector.profile.profile().WriteProfileInt("Serial", "ReadTimeout", 300);
    const std::uint8_t byte = 0x01;
    const auto silentWrite = [&]
    {
        CSerI2C link(&log.stream);
        clock.ClearSleeps();
        projector.faults.Push(Fault::Silence());
        const std::uint32_t start = clock.GetTickCount();
        EXPECT_EQ(link.SendData(&byte, 0x36, 0, 1), 1);
        return clock.GetTickCount() - start;
    };
    const std::uint32_t alone = silentWrite();
    const std::vector<std::uint32_t> sleepsAlone = clock.Sleeps();

    const zyn::ReplyWaitHookScope installed(hook);
    const std::uint32_t hooked = silentWrite();
    EXPECT_EQ(hooked, alone);
    EXPECT_EQ(clock.Sleeps(), sleepsAlone);
    EXPECT_FALSE(sleepsAlone.empty()) << "the silent board was polled";
    EXPECT_EQ(hook.pauses, sleepsAlone) << "every pause between polls was the hook's";
}

TEST(TumboReplyWaitTest, TheBoardLinksGrowingPausesGoThroughTheHook)
{
    zyn::test::TempProfile profile;
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    zyn::sim::TumboResponder responder{model, journal, faults};
    zyn::sim::PtyPeer peer{&responder};
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(3).c_str(),
                                         peer.SlavePath().c_str());
    profile.profile().WriteProfileInt("Serial - TumboBoard", "Port", 3);
    zyn::test::PumpingClock clock{peer};
    HookWithATimer hook;
    const zyn::ReplyWaitHookScope installed(hook);
    zyn::test::RecordedLog log;
    TumboSerial link(&log.stream);

    faults.Push(Fault::Silence());
    const std::uint8_t byte = 0x01;
    EXPECT_EQ(link.SendData(&byte, 0x36, 0x10, 1), 1);
    ASSERT_GE(hook.pauses.size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(hook.pauses.begin(), hook.pauses.begin() + 4),
              (std::vector<std::uint32_t>{0, 10, 20, 30}));
    EXPECT_EQ(hook.pauses, clock.Sleeps());
}
} // namespace
