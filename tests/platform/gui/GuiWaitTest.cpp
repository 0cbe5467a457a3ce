#include "platform/gui/Application.h"
#include "platform/gui/GuiWait.h"
#include "support/GuiApplication.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace
{
using zyn::GuiWaits;
using zyn::GuiWaitScope;
using zyn::test::RunEventLoopUntil;

// Lets the events run as a wait does while it waits.
void HandleEvents()
{
    zyn::test::DeliverPendingEvents();
}

TEST(GuiWaitTest, TellsTheInnermostWaitAndEndsClean)
{
    zyn::test::EnsureApplication();
    EXPECT_FALSE(GuiWaits::IsWaiting());
    EXPECT_TRUE(GuiWaits::What().isEmpty());
    int changed = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&GuiWaits::Instance(), &GuiWaits::Changed, [&] { ++changed; });
    {
        GuiWaitScope run("Batch run");
        EXPECT_TRUE(GuiWaits::IsWaiting());
        EXPECT_EQ(GuiWaits::What(), "Batch run");
        {
            GuiWaitScope reply("Reply from the board");
            EXPECT_EQ(GuiWaits::What(), "Reply from the board");
        }
        EXPECT_EQ(GuiWaits::What(), "Batch run");
    }
    EXPECT_FALSE(GuiWaits::IsWaiting());
    EXPECT_TRUE(GuiWaits::What().isEmpty());
    QObject::disconnect(counting);
    EXPECT_EQ(changed, 4);
}

TEST(GuiWaitTest, ActionWithoutAWaitRunsAtOnce)
{
    zyn::test::EnsureApplication();
    bool ran = false;
    GuiWaits::RunAfterWaits([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// The action stands for a close that deletes what the wait's code uses after
// its wait: it must run neither under the wait nor when the wait's scope
// ends, only once the code has returned to the event loop.
TEST(GuiWaitTest, PutOffActionRunsAfterTheWaitingCodeHasReturned)
{
    zyn::test::EnsureApplication();
    std::string journal;
    {
        GuiWaitScope outer("Batch run");
        {
            GuiWaitScope inner("Reply");
            GuiWaits::RunAfterWaits([&] { journal += "close;"; });
            EXPECT_EQ(GuiWaits::PutOffCount(), 1u);
            HandleEvents();
        }
        HandleEvents(); // the outer wait still runs
        journal += "inner ended;";
    }
    journal += "outer ended;";
    EXPECT_EQ(journal, "inner ended;outer ended;");
    ASSERT_TRUE(RunEventLoopUntil([&] { return GuiWaits::PutOffCount() == 0; }));
    EXPECT_EQ(journal, "inner ended;outer ended;close;");
}

// A posted run that finds a new wait started leaves the action for that
// wait's end; actions keep their order, also one asked for after the waits
// but before the earlier ones ran.
TEST(GuiWaitTest, PutOffActionsKeepTheirOrderAcrossANewWait)
{
    zyn::test::EnsureApplication();
    std::string journal;
    {
        GuiWaitScope wait("First command");
        GuiWaits::RunAfterWaits([&] { journal += "a;"; });
    }
    {
        GuiWaitScope wait("Second command");
        HandleEvents(); // the post from the first wait's end comes in here
        journal += "second ended;";
    }
    GuiWaits::RunAfterWaits([&] { journal += "b;"; });
    EXPECT_EQ(journal, "second ended;");
    ASSERT_TRUE(RunEventLoopUntil([&] { return GuiWaits::PutOffCount() == 0; }));
    EXPECT_EQ(journal, "second ended;a;b;");
}

// An action that throws is reported as any event's exception; the ones
// behind it still run.
TEST(GuiWaitTest, ActionThatThrowsLeavesTheOthersToRun)
{
    zyn::test::EnsureApplication();
    std::string reported;
    const auto previous = zyn::Application::SetExceptionReporter(
        [&](std::exception_ptr error, const char*) { reported = zyn::Application::Describe(error); });
    bool later = false;
    {
        GuiWaitScope wait("Reply");
        GuiWaits::RunAfterWaits([] { throw std::runtime_error("close failed"); });
        GuiWaits::RunAfterWaits([&] { later = true; });
    }
    EXPECT_TRUE(RunEventLoopUntil([&] { return later; }));
    zyn::Application::SetExceptionReporter(previous);
    EXPECT_EQ(reported, "close failed");
}
} // namespace
