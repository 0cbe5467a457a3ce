#include "app/help/NavLoop.h"
#include "app/widgets/WaitLoop.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "log/core/ILogNotify.h"
#include "log/core/LogListeners.h"
#include "platform/gui/IdleDriver.h"
#include "support/FakeClock.h"
#include "platform/gui/Application.h"
#include "support/GuiApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace
{
using zyn::test::FakeClock;

// Moves virtual time on by `step` ms every 10 ms of real time, and counts its
// own firings: the timer that keeps going while a wait runs.
class TimeMover : public QObject
{
public:
    TimeMover(FakeClock& clock, std::uint32_t step) : m_clock(clock), m_step(step)
    {
        m_timer.callOnTimeout([this] {
            ++fired;
            if (onFire)
                onFire(fired);
            m_clock.Advance(m_step);
        });
        m_timer.start(10);
    }
    int fired = 0;
    std::function<void(int)> onFire;

private:
    FakeClock& m_clock;
    std::uint32_t m_step;
    QTimer m_timer;
};

// Records the input that reaches it.
class InputRecorder : public QWidget
{
public:
    int mouse = 0;
    int keys = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++mouse; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

void PostClick(QWidget& target)
{
    const QPointF at(5, 5);
    QCoreApplication::postEvent(&target, new QMouseEvent(QEvent::MouseButtonPress, at, target.mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
}

// A wait that swallows mouse and keyboard input, as a busy tool's wait does.
class NoInputWait : public WaitLoop
{
public:
    bool ShouldDispatch(QObject* receiver, QEvent* event) override
    {
        switch (event->type())
        {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return false;
        default:
            return WaitLoop::ShouldDispatch(receiver, event);
        }
    }
};

TEST(WaitLoop, ContinuesWhileElapsedTicksAreWithinTheTimeoutAcrossTheWrap)
{
    struct Case
    {
        std::uint32_t start, timeout, now;
        bool continues;
    };
    const Case cases[] = {
        {1000, 100, 1000, true},
        {1000, 100, 1100, true},
        {1000, 100, 1101, false},
        {0xFFFFFFF0, 0x20, 0xFFFFFFF5, true}, // start + time-out wraps to 0x10
        {0xFFFFFFF0, 0x20, 0x00000005, true}, // the tick count wrapped too
        {0xFFFFFFF0, 0x20, 0x00000010, true},
        {0xFFFFFFF0, 0x20, 0x00000011, false},
        {5, 0, 5, true},
        {5, 0, 6, false},
        {0, 0xFFFFFFFF, 0xFFFFFFFF, true},
    };
    FakeClock clock;
    for (const Case& c : cases)
    {
        WaitLoop loop;
        loop.SetStartTick(c.start);
        loop.SetTimeout(c.timeout);
        clock.Set(c.now);
        EXPECT_EQ(loop.ContinueModal(), c.continues) << std::hex << c.start << " + " << c.timeout << " at " << c.now;
    }
}

TEST(WaitLoop, EndsOnItsTimeoutWhileTimersKeepFiring)
{
    zyn::test::EnsureApplication();
    for (const std::uint32_t start : {1000u, 0xFFFFFFF0u})
    {
        FakeClock clock(start);
        TimeMover mover(clock, 10);
        WaitLoop loop;
        EXPECT_EQ(loop.Wait(0x20), 0);
        const std::uint32_t elapsed = clock.GetTickCount() - start;
        EXPECT_GT(elapsed, 0x20u) << std::hex << start;
        EXPECT_LE(elapsed, 0x20u + 10) << "ends on the first tick past the time-out";
        EXPECT_GE(mover.fired, 4);
    }
}

TEST(WaitLoop, TimeoutZeroStillDeliversWhatIsAlreadyPosted)
{
    zyn::test::EnsureApplication();
    FakeClock clock(500);
    InputRecorder target;
    QTimer::singleShot(0, &target, [&] { clock.Advance(1); }); // posted before the wait
    PostClick(target);
    WaitLoop loop;
    EXPECT_EQ(loop.Wait(0), 0);
    EXPECT_EQ(target.mouse, 1);
    EXPECT_EQ(clock.GetTickCount(), 501u);
}

TEST(WaitLoop, NavigationWaitEndsWhenItsFlagIsSet)
{
    zyn::test::EnsureApplication();
    FakeClock clock(0); // time stands still: only the flag can end it
    std::uint8_t done = 0;
    QTimer::singleShot(30, [&] { done = 1; });
    NavLoop loop(&done);
    EXPECT_EQ(loop.Wait(3000), 0);
    EXPECT_EQ(done, 1);

    // Already set: the wait does not start at all.
    NavLoop again(&done);
    EXPECT_EQ(again.Wait(3000), 0);
}

TEST(WaitLoop, RefusedInputIsDroppedNotDeferredWhileTimersGoOn)
{
    zyn::test::EnsureApplication();
    FakeClock clock(100);
    InputRecorder target;
    target.show();
    TimeMover mover(clock, 10);
    mover.onFire = [&](int n) {
        if (n == 1)
        {
            PostClick(target);
            QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        }
    };
    NoInputWait loop;
    EXPECT_EQ(loop.Wait(100), 0);
    EXPECT_GE(mover.fired, 10) << "the timer kept firing during the wait";

    mover.onFire = nullptr;
    zyn::test::RunEventLoopFor(50);
    EXPECT_EQ(target.mouse, 0) << "the refused click must not arrive after the wait";
    EXPECT_EQ(target.keys, 0);

    // Outside the wait the same input arrives.
    PostClick(target);
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return target.mouse == 1; }));
    EXPECT_EQ(target.mouse, 1);
}

TEST(WaitLoop, InnermostLoopAloneDecidesWhatIsDispatched)
{
    zyn::test::EnsureApplication();
    FakeClock clock(0);
    InputRecorder target;
    int innerResult = -2;
    int keysSeenInside = -1;
    TimeMover mover(clock, 10);
    mover.onFire = [&](int n) {
        if (n != 2)
            return;
        // A command that runs its own (accepting) wait inside the refusing one.
        // (A timer does not fire again while its own slot runs: the inner wait
        // needs a clock mover of its own.)
        TimeMover innerMover(clock, 10);
        WaitLoop inner;
        QTimer::singleShot(0, [&] {
            QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        });
        inner.SetStartTick(clock.GetTickCount());
        inner.SetTimeout(30);
        innerResult = inner.RunWithTimer();
        keysSeenInside = target.keys;
    };
    NoInputWait outer;
    EXPECT_EQ(outer.Wait(200), 0);
    EXPECT_EQ(innerResult, 0);
    EXPECT_EQ(keysSeenInside, 1);
}

TEST(WaitLoop, QuitDuringAWaitAnswersMinusOneAndTheApplicationStillQuits)
{
    QApplication& app = zyn::test::EnsureApplication();
    FakeClock clock(0);
    int waitResult = 0;
    int afterWait = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(20, [] { QCoreApplication::quit(); });
        WaitLoop loop;
        waitResult = loop.Wait(1000); // time stands still: only the quit ends it
        ++afterWait;
    });
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        app.exit(99);
    });
    guard.start(zyn::test::kEventWaitMs);
    const int code = app.exec();
    EXPECT_FALSE(guardFired);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(waitResult, -1);
    EXPECT_EQ(afterWait, 1);
}

class FlushCounter : public ILogNotify
{
public:
    int flushes = 0;
    void OnFlush() override { ++flushes; }
};

TEST(WaitLoop, FlushesLogListenersWhenIdleWithoutSpinning)
{
    zyn::test::EnsureApplication();
    FakeClock clock(0);
    FlushCounter counter;
    ASSERT_TRUE(RegisterLogListener("", &counter));
    TimeMover mover(clock, 10);
    WaitLoop loop;
    loop.Wait(200); // about 20 timer ticks
    UnregisterLogListener("", &counter);
    EXPECT_GE(counter.flushes, 1);
    // Once per wake-up at most (each timer tick starts idle over), never a spin.
    EXPECT_LE(counter.flushes, 3 * mover.fired + 3);
}
} // namespace

namespace
{
// A continue test that fails with an exception: whoever called it, the wait
// must end and leave the thread as it found it.
class BrokenWait : public WaitLoop
{
public:
    int calls = 0;
    bool ContinueModal() override
    {
        if (++calls == 3)
            throw std::runtime_error("device gone");
        return calls < 50;
    }
};

TEST(WaitLoop, ThrowingContinueTestLeavesNoFilterOrIdleBlockBehind)
{
    zyn::test::EnsureApplication();
    const auto previous = zyn::Application::SetExceptionReporter([](std::exception_ptr, const char*) {});
    FakeClock clock(0);
    TimeMover mover(clock, 10);
    BrokenWait broken;
    try
    {
        broken.RunWithTimer();
    }
    catch (const std::runtime_error&)
    {
    }
    zyn::Application::SetExceptionReporter(previous);

    // The application idles again and later waits work as before.
    int idleCalls = 0;
    zyn::IdleDriver driver([&](long) {
        ++idleCalls;
        return false;
    });
    driver.Start();
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return idleCalls > 0; }));
    driver.Stop();
    InputRecorder target;
    PostClick(target);
    WaitLoop after;
    EXPECT_EQ(after.Wait(30), 0);
    EXPECT_EQ(target.mouse, 1);
}
} // namespace

namespace
{
// Lets through only the mouse input aimed at the control with id 2 (a Cancel
// button), as a tool's cancelable wait does.
class CancelOnlyWait : public WaitLoop
{
public:
    bool ShouldDispatch(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
            return WaitLoop::ShouldDispatch(receiver, event);
        auto* widget = qobject_cast<QWidget*>(receiver);
        return widget && zyn::ControlIdOf(*widget) == zyn::IDCANCEL;
    }
};

TEST(WaitLoop, ClickReachingTheWindowIsOfferedOnTheWayToTheControlUnderThePointer)
{
    // Input from the window system arrives at the dialog's window, which
    // hands it on to the control under the pointer: the wait must judge it by
    // that control, or a Cancel button could never be pressed during a wait.
    zyn::test::EnsureApplication();
    FakeClock clock(0);
    QWidget dialog;
    dialog.resize(200, 100);
    auto* cancel = new InputRecorder; // owned by the dialog
    cancel->setParent(&dialog);
    cancel->setGeometry(10, 10, 50, 30);
    zyn::SetControlId(*cancel, zyn::IDCANCEL);
    auto* other = new InputRecorder; // owned by the dialog
    other->setParent(&dialog);
    other->setGeometry(100, 10, 50, 30);
    dialog.show();
    zyn::test::RunEventLoopFor(50);
    QWindow* window = dialog.windowHandle();
    ASSERT_NE(window, nullptr);
    auto clickAt = [&](QPointF at) {
        const QPointF global = dialog.mapToGlobal(at);
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
    };
    TimeMover mover(clock, 10);
    mover.onFire = [&](int n) {
        if (n != 1)
            return;
        clickAt({20, 20});
        clickAt({110, 20});
    };
    CancelOnlyWait loop;
    EXPECT_EQ(loop.Wait(100), 0);
    mover.onFire = nullptr;
    zyn::test::RunEventLoopFor(50);
    EXPECT_EQ(cancel->mouse, 1);
    EXPECT_EQ(other->mouse, 0) << "refused during the wait, and not delivered after it";
}
} // namespace
