// While a link waits for a device's reply: the pump that keeps the windows
// alive between the link's polls, and what Cancel pressed during that wait
// does to the commands.
#include "projector/ExecutorTestSupport.h"
#include "projector/executor/CancelPanel.h"

#include "platform/gui/ControlIds.h"
#include "projector/executor/ReplyWaitPump.h"
#include "support/PostedClick.h"
#include "support/GuiApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace
{
using zyn::test::PostClick;
using Lines = std::vector<std::string>;

// A queued call, as a timer or a posted message reaches the GUI thread.
void Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

class ReplyWaitPumpTest : public CancelPanelTest
{
protected:
    zyn::test::FakeClock clock;
    ReplyWaitPump pump;
};

// The link's pause passes on zyn's clock, cut into slices with the waiting
// events handled before each, so no pause holds the window up for longer
// than a slice.
TEST_F(ReplyWaitPumpTest, APausePassesInSlicesWithTheEventsHandledBeforeEach)
{
    struct Case
    {
        std::uint32_t ms;
        std::vector<std::uint32_t> slices;
    };
    for (const Case& c : {Case{0, {0}}, Case{1, {1}}, Case{50, {50}}, Case{120, {50, 50, 20}}})
    {
        SCOPED_TRACE(c.ms);
        std::vector<std::uint64_t> handledAt; // the virtual time spent when each queued call ran
        for (std::size_t i = 0; i < c.slices.size(); ++i)
            Post([&] { handledAt.push_back(clock.SleptMs()); });
        const std::uint64_t sleptBefore = clock.SleptMs();
        const int callsBefore = clock.SleepCalls();
        pump.BetweenPolls(c.ms);
        EXPECT_EQ(clock.SleptMs() - sleptBefore, c.ms);
        EXPECT_EQ(clock.SleepCalls() - callsBefore, static_cast<int>(c.slices.size()));
        // Everything waiting ran in the first pass, before any time passed.
        ASSERT_EQ(handledAt.size(), c.slices.size());
        for (std::uint64_t at : handledAt)
            EXPECT_EQ(at, sleptBefore);
    }
}

TEST_F(ReplyWaitPumpTest, OnlyTheCancelButtonGetsInputAndTheWindowGoesOnAnsweringAfterIt)
{
    PostClick(*other);
    PostClick(*cancel);
    pump.BetweenPolls(1);
    EXPECT_TRUE(host.GetCancel());
    EXPECT_EQ(otherClicks, 0);

    // With the flag set the reply is still awaited: the next pause still
    // handles the window's events.
    bool handled = false;
    Post([&] { handled = true; });
    PostClick(*other);
    pump.BetweenPolls(1);
    EXPECT_TRUE(handled);
    QCoreApplication::processEvents();
    EXPECT_EQ(otherClicks, 0) << "dropped, not kept for later";
}

// A run with a stop button of its own (the batch page's) is stopped from
// inside a reply wait too; a button not named stays deaf.
TEST_F(ReplyWaitPumpTest, AStopButtonTheToolNamesGetsItsClickToo)
{
    auto* stop = new QPushButton("Stop", &panel);
    constexpr int kStopId = 10114;
    zyn::SetControlId(*stop, kStopId);
    panel.layout()->addWidget(stop);
    int stops = 0;
    QObject::connect(stop, &QPushButton::clicked, [&] { ++stops; });
    QCoreApplication::processEvents();

    PostClick(*stop);
    pump.BetweenPolls(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 0) << "not named: dropped";

    pump.LetThrough(kStopId);
    PostClick(*stop);
    PostClick(*other);
    pump.BetweenPolls(1);
    EXPECT_EQ(stops, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(otherClicks, 0);
    EXPECT_FALSE(host.GetCancel()) << "the stop is the run's own, not the command's cancel";
}

TEST_F(ReplyWaitPumpTest, OffTheGuiThreadItOnlySleeps)
{
    bool handled = false;
    Post([&] { handled = true; });
    std::thread link([&] { pump.BetweenPolls(30); });
    link.join();
    EXPECT_FALSE(handled) << "another thread never handles the window's events";
    EXPECT_EQ(clock.SleptMs(), 30u);
    QCoreApplication::processEvents();
    EXPECT_TRUE(handled);
}

// A link that has the user press Cancel while it waits for the reply to the
// status read a command makes before its own transfer.
class CancelInStatusReply : public zyn::test::FakeI2C
{
public:
    explicit CancelInStatusReply(zyn::test::TestHost& host) : m_host(host) {}
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override
    {
        if (subaddr == 0x00)
            m_host.SetCancel(true);
        return FakeI2C::SendRead(addr, subaddr, data, len, buf, readLen);
    }

private:
    zyn::test::TestHost& m_host;
};

class CancelDuringAReplyTest : public zyn::test::ExecutorFixture
{
protected:
    CancelDuringAReplyTest() { host.transport = &link; }
    CancelInStatusReply link{host};
};

// "Read all" and a change both wait for ready before each command: Cancel
// pressed while that status read waited ends the run after it, with nothing
// more sent.
TEST_F(CancelDuringAReplyTest, TheRunEndsAfterTheReadInProgress)
{
    ASSERT_TRUE(Load(R"(<projector><i2c addr="0x36" delay="20" timeout="1000" ready="(st & 1) == 0">
      <command id="status" dir="r" read="0x00"><byte var="st"/></command>
      <command id="power" read="0x10" write="0x10" pri="10"><byte var="p"/></command>
      <command id="bright" read="0x20" write="0x20" pri="20"><byte var="b"/></command>
    </i2c></projector>)",
                     {"p", "b"}));
    link.fallback = {0x00}; // ready

    pages.RequestRefresh(&window);
    EXPECT_EQ(link.calls, (Lines{"SendRead 36 00 [] 1"}));

    host.SetCancel(false);
    link.calls.clear();
    Change("p", Value(1));
    EXPECT_EQ(link.calls, (Lines{"SendRead 36 00 [] 1"})) << "the write is not sent";
    EXPECT_TRUE(boxes.shown().empty());
}
} // namespace
