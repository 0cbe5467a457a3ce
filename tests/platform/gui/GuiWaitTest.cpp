#include "platform/gui/Application.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MdiChildFrame.h"
#include "support/GuiApplication.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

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

// A failure's box as the code that waited raises it right after its wait:
// modal, with a loop of its own.
class FailureBox
{
public:
    FailureBox() : m_box(QMessageBox::Critical, "Command", "Projector error", QMessageBox::Ok) {}

    // Shows the box; `whileUp` runs in its loop, after everything posted
    // before the box came up has been offered to it.
    void Show(const std::function<void(QMessageBox& box)>& whileUp)
    {
        QMetaObject::invokeMethod(&m_box, [this, whileUp] { whileUp(m_box); }, Qt::QueuedConnection);
        m_box.exec();
    }

    // Answers the box at its loop's next turn, once it has been about to
    // sleep with nothing left to do: whatever looks at that moment has
    // looked by then.
    static void AnswerAtTheNextTurn(QMessageBox& box)
    {
        QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &box,
            [&box] { QMetaObject::invokeMethod(&box, &QDialog::accept, Qt::QueuedConnection); },
            Qt::SingleShotConnection);
    }

private:
    QMessageBox m_box;
};

// The box the waiting code raises after its wait is part of that wait: the
// action put off during it (a close that deletes what the code goes on with)
// runs once the box is answered and the code has returned to the loop it was
// called from, not in the box's loop. Also when no loop ran as the wait began
// (code run before the application's loop), where the box's loop is the
// first one that turns.
TEST(GuiWaitTest, PutOffActionWaitsForTheBoxTheWaitingCodeRaises)
{
    zyn::test::EnsureApplication();
    struct Case
    {
        const char* where;
        bool fromALoop;
    };
    for (const Case& c : {Case{"called from an event loop", true}, Case{"called before any loop ran", false}})
    {
        SCOPED_TRACE(c.where);
        std::string journal;
        bool upWithTheActionPutOff = false;
        const auto command = [&]
        {
            {
                GuiWaitScope wait("Reply");
                GuiWaits::RunAfterWaits([&] { journal += "close;"; });
            }
            FailureBox box;
            box.Show(
                [&](QMessageBox& shown)
                {
                    upWithTheActionPutOff = shown.isVisible() && GuiWaits::PutOffCount() == 1;
                    FailureBox::AnswerAtTheNextTurn(shown);
                });
            journal += "answered;";
        };
        if (c.fromALoop)
            QMetaObject::invokeMethod(QCoreApplication::instance(), command, Qt::QueuedConnection);
        else
            command();
        ASSERT_TRUE(RunEventLoopUntil([&] { return journal.find("close;") != std::string::npos; })) << journal;
        EXPECT_TRUE(upWithTheActionPutOff);
        EXPECT_EQ(journal, "answered;close;");
    }
}

// The application is told to quit (a logout) while that box is up: its loop
// and the application's end at once, and the action put off still runs,
// once, after the code that waited has returned and before the application's
// loop returns. Nothing is left for a later loop that never comes.
TEST(GuiWaitTest, QuitWithAnActionPutOffRunsItOnceAtTheEnd)
{
    zyn::test::EnsureApplication();
    std::string journal;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&]
        {
            {
                GuiWaitScope wait("Reply");
                GuiWaits::RunAfterWaits([&] { journal += "close;"; });
            }
            FailureBox box;
            box.Show(
                [&](QMessageBox&)
                {
                    journal += "quit;";
                    QCoreApplication::quit();
                });
            journal += "returned;";
        },
        Qt::QueuedConnection);
    const zyn::test::MainLoopGuard guard(zyn::test::kEventWaitMs, 99); // in case it never ends
    const int code = QCoreApplication::exec();
    EXPECT_FALSE(guard.fired());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(journal, "quit;returned;close;");
    EXPECT_EQ(GuiWaits::PutOffCount(), 0u);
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
// A child window closed under a wait (its close box, a Close command) stays
// until the wait's code has returned; its view may be what that code uses.
TEST(GuiWaitTest, ChildWindowClosedUnderAWaitGoesAfterIt)
{
    zyn::test::EnsureApplication();
    QMdiArea area;
    QPointer<zyn::MdiChildFrame> frame = new zyn::MdiChildFrame;
    area.addSubWindow(frame);
    area.show();
    frame->show();
    {
        GuiWaitScope wait("Reply");
        EXPECT_FALSE(frame->close());
        EXPECT_FALSE(frame->close()) << "asked twice";
        HandleEvents();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->isVisible());
    }
    EXPECT_EQ(GuiWaits::PutOffCount(), 1u) << "one close for the two asks";
    EXPECT_TRUE(RunEventLoopUntil([&] { return frame.isNull(); }));
}
} // namespace
