#include "platform/gui/AppObject.h"
#include "platform/gui/Application.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/IdleDriver.h"
#include "support/GuiApplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
using zyn::IdleDriver;
using zyn::test::RunEventLoopFor;
using zyn::test::RunEventLoopUntil;

const auto kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// How long a test watches for idle calls that must not come, once the ones
// it waited for came. A slow machine can only hide such a call, never fail a
// test that is right.
constexpr int kQuietMs = 300;

// Receives posted work items and writes them into the shared journal.
class Worker : public QObject
{
public:
    explicit Worker(std::string& journal) : m_journal(journal) {}
    bool event(QEvent* e) override
    {
        if (e->type() != kWorkEvent)
            return QObject::event(e);
        m_journal += 'E';
        return true;
    }

private:
    std::string& m_journal;
};

double ThreadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
           usage.ru_stime.tv_usec / 1000.0;
}

// Runs the event loop until `loop` is quit (by the code under test) or the
// guard expires; answers whether it was quit in time. The guard is the only
// timer, so it cannot start idle processing over while the test watches: a
// wait for an idle call has the handler quit the loop (RunEventLoopUntil
// wakes up on a timer, which would start idle over).
bool RunGuarded(QEventLoop& loop, int guardMs)
{
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    guard.start(guardMs);
    loop.exec();
    return !expired;
}

TEST(IdleDriver, CountsUpWhileTheHandlerWantsMoreThenStaysQuiet)
{
    zyn::test::EnsureApplication();
    std::vector<long> counts;
    QEventLoop loop;
    IdleDriver driver([&](long count) {
        counts.push_back(count);
        if (count == 3)
            loop.quit();
        return count < 3;
    });
    driver.Start();
    ASSERT_TRUE(RunGuarded(loop, zyn::test::kEventWaitMs)) << "idle processing never got to count 3";

    // Nothing answers true after count 3: the quiet after it costs no more
    // idle calls and next to no CPU (a spinning loop would burn it all).
    QEventLoop quiet;
    const double cpuBefore = ThreadCpuMs();
    EXPECT_FALSE(RunGuarded(quiet, kQuietMs));
    const double cpuUsed = ThreadCpuMs() - cpuBefore;
    driver.Stop();
    EXPECT_EQ(counts, (std::vector<long>{0, 1, 2, 3}));
    EXPECT_LT(cpuUsed, 150.0);
}

TEST(IdleDriver, IdleWorkThatRepaintsDoesNotStartIdleOver)
{
    // Idle work often repaints something (a log pane catching up, a status
    // pane set again to the same state). The repaint is delivered after the
    // handler returned; were it a reason to idle again, idle would never end.
    zyn::test::EnsureApplication();
    QLabel label("log");
    label.show();
    RunEventLoopFor(50);
    int repaintCalls = 0;
    {
        QEventLoop loop;
        IdleDriver driver([&](long) {
            ++repaintCalls;
            label.update();
            loop.quit();
            return false;
        });
        driver.Start();
        ASSERT_TRUE(RunGuarded(loop, zyn::test::kEventWaitMs)) << "no idle call";
        // The repaint is in the queue now: the quiet loop delivers it before
        // it first blocks, where a second idle call would come.
        QEventLoop quiet;
        RunGuarded(quiet, kQuietMs);
        driver.Stop();
    }
    EXPECT_EQ(repaintCalls, 1);

    zyn::AppObject app;
    int paneUpdates = 0;
    QEventLoop updated;
    app.OnUpdate(59137, [&](zyn::CmdUI& ui) {
        ++paneUpdates;
        ui.SetCheck(0);
        updated.quit();
    });
    QLabel pane("CAP");
    pane.show();
    zyn::StatusPanesUpdater panes(app);
    panes.AddPane(pane, 59137);
    app.AddCommandUISource(panes);
    app.GetIdleDriver().Start();
    ASSERT_TRUE(RunGuarded(updated, zyn::test::kEventWaitMs)) << "the pane was never updated";
    QEventLoop quiet;
    RunGuarded(quiet, kQuietMs);
    app.GetIdleDriver().Stop();
    app.RemoveCommandUISource(panes);
    EXPECT_EQ(paneUpdates, 1);
}

TEST(IdleDriver, InputPostedMessagesAndTimersStartIdleOverAtCountZero)
{
    zyn::test::EnsureApplication();
    std::vector<long> counts;
    QEventLoop loop;
    QWidget target;
    int round = 0;
    // Each round ends (count 1 answers false) by causing the next reason to
    // idle again.
    IdleDriver driver([&](long count) {
        counts.push_back(count);
        if (count < 1)
            return true;
        switch (++round)
        {
        case 1:
            QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
            break;
        case 2:
            QTimer::singleShot(5, [] {});
            break;
        case 3:
            QCoreApplication::postEvent(&target, new QEvent(kWorkEvent));
            break;
        default:
            loop.quit();
        }
        return false;
    });
    driver.Start();
    EXPECT_TRUE(RunGuarded(loop, zyn::test::kEventWaitMs));
    driver.Stop();
    EXPECT_EQ(counts, (std::vector<long>{0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST(IdleDriver, RepeatedMouseMoveToTheSamePlaceDoesNotStartIdleOver)
{
    zyn::test::EnsureApplication();
    QPointF last;
    // Qt keeps one event point per device, so each event is made just before
    // it is looked at.
    auto move = [&](QPointF at) {
        const QMouseEvent e(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        return IdleDriver::IsIdleResetEvent(e, last);
    };
    EXPECT_TRUE(move({10, 10}));
    EXPECT_FALSE(move({10, 10}));
    EXPECT_TRUE(move({11, 10}));

    const QEvent internal(QEvent::LayoutRequest);
    EXPECT_FALSE(IdleDriver::IsIdleResetEvent(internal, last));
    const QEvent posted(kWorkEvent);
    EXPECT_TRUE(IdleDriver::IsIdleResetEvent(posted, last));
}

TEST(IdleDriver, NoIdleCallWhileQueuedWorkIsBeingHandled)
{
    zyn::test::EnsureApplication();
    std::string journal;
    Worker worker(journal);
    IdleDriver driver([&](long) {
        journal += 'I';
        return false;
    });
    driver.Start();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !journal.empty(); }));
    for (int i = 0; i < 200; ++i)
        QCoreApplication::postEvent(&worker, new QEvent(kWorkEvent));
    ASSERT_TRUE(RunEventLoopUntil([&] { return journal.size() >= 202 && journal.back() == 'I'; }));
    driver.Stop();

    const auto first = journal.find('E');
    const auto last = journal.rfind('E');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(journal.substr(first, last - first + 1), std::string(200, 'E')) << journal;
}

TEST(IdleDriver, NestedLoopsAndModalWaitsDoNotRunApplicationIdle)
{
    zyn::test::EnsureApplication();
    int calls = 0;
    int callsDuringNested = -1;
    IdleDriver driver([&](long) {
        ++calls;
        return false;
    });
    driver.Start();
    ASSERT_TRUE(RunEventLoopUntil([&] { return calls == 1; }));

    QTimer::singleShot(0, [&] {
        const int before = calls;
        RunEventLoopFor(100); // a modal dialog's loop, one level down
        {
            IdleDriver::ModalScope modal;
            QTimer wake;
            wake.start(10);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        callsDuringNested = calls - before;
    });
    ASSERT_TRUE(RunEventLoopUntil([&] { return callsDuringNested >= 0; }));
    EXPECT_EQ(callsDuringNested, 0);
    // Back at the top level, the timers of the nested loops start idle over.
    EXPECT_TRUE(RunEventLoopUntil([&] { return calls >= 2; }));
    driver.Stop();
}

TEST(IdleDriver, ThrowingHandlerIsReportedAndDoesNotSpin)
{
    zyn::test::EnsureApplication();
    std::vector<std::string> reports;
    const auto previous = zyn::Application::SetExceptionReporter(
        [&](std::exception_ptr e, const char* where) { reports.push_back(zyn::Application::Describe(e) + "@" + where); });
    int calls = 0;
    QEventLoop loop;
    IdleDriver driver([&](long) -> bool {
        ++calls;
        loop.quit();
        throw std::runtime_error("tool broke");
    });
    driver.Start();
    ASSERT_TRUE(RunGuarded(loop, zyn::test::kEventWaitMs)) << "no idle call";
    QEventLoop quiet;
    RunGuarded(quiet, kQuietMs);
    driver.Stop();
    zyn::Application::SetExceptionReporter(previous);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reports, (std::vector<std::string>{"tool broke@idle processing"}));
}

// The application object's own idle answer: command UI at count 0, then the
// derived class's work from count 1.
class FlushingApp : public zyn::AppObject
{
public:
    std::vector<std::string> journal;
    int moreWanted = 0;
    QEventLoop* quitWhenDone = nullptr; // when the work wants no more
    bool OnIdle(long count) override
    {
        if (AppObject::OnIdle(count))
        {
            journal.push_back("ui" + std::to_string(count));
            return true;
        }
        journal.push_back("flush" + std::to_string(count));
        const bool more = moreWanted-- > 0;
        if (!more && quitWhenDone)
            quitWhenDone->quit();
        return more;
    }
};

TEST(IdleDriver, ApplicationUpdatesCommandUIAtCountZeroAndWorksFromCountOne)
{
    zyn::test::EnsureApplication();
    FlushingApp app;
    app.moreWanted = 1;
    QToolBar bar;
    QAction* action = zyn::MakeCommandAction(&bar, 57601, "Open");
    bar.addAction(action);
    bar.show();
    zyn::ActionsUpdater updater(bar, app);
    app.AddCommandUISource(updater);

    QEventLoop loop;
    app.quitWhenDone = &loop;
    app.GetIdleDriver().Start();
    ASSERT_TRUE(RunGuarded(loop, zyn::test::kEventWaitMs)) << "the work never said it wanted no more";
    QEventLoop quiet;
    RunGuarded(quiet, kQuietMs);
    app.GetIdleDriver().Stop();
    app.RemoveCommandUISource(updater);
    EXPECT_FALSE(action->isEnabled());

    // Count 0 is the command UI only; the work runs from count 1 and repeats
    // while it wants more. The disabled button's repaint starts nothing over.
    EXPECT_EQ(app.journal, (std::vector<std::string>{"ui0", "flush1", "flush2"}));
}
} // namespace
