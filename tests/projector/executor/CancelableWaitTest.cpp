// The executor's waits in real time on the GUI thread: they end at their
// time-out or at the cancel flag, and while they run only the Cancel button
// (control id 2) gets input.
#include "projector/ExecutorTestSupport.h"
#include "projector/executor/CancelPanel.h"

#include "platform/MessageBoxService.h"
#include "platform/QtMessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "projector/executor/CancelableWaitLoop.h"
#include "support/PostedClick.h"
#include "support/EventWait.h"
#include "support/GuiApp.h"
#include "support/GuiApplication.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace
{
using zyn::test::PostClick;
using Clock = std::chrono::steady_clock;

// A time-out the tests never reach: a wait that ends sooner was ended by
// what the test did, however slowly the machine runs.
constexpr std::uint32_t kLongWaitMs = 60000;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class CancelableWaitTest : public CancelPanelTest
{
protected:
    // Runs `first` once the command has polled the device's status, and
    // `then` once it has polled it again: both inside its wait for ready, in
    // that order, however slowly the machine runs.
    void AtPolls(const zyn::test::FakeI2C& link, std::function<void()> first, std::function<void()> then)
    {
        QObject::disconnect(&poller, nullptr, nullptr, nullptr);
        std::size_t polled = 0;
        QObject::connect(&poller, &QTimer::timeout,
                         [this, &link, first = std::move(first), then = std::move(then), polled]() mutable
                         {
                             if (polled == 0 && !link.calls.empty())
                             {
                                 first();
                                 polled = link.calls.size();
                             }
                             else if (polled != 0 && link.calls.size() > polled)
                             {
                                 then();
                                 poller.stop();
                             }
                         });
        poller.start(10);
    }

    QTimer poller;
};

TEST_F(CancelableWaitTest, ZeroWaitPumpsNothing)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    I2CConsumer::GetInstance()->Wait(0);
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST_F(CancelableWaitTest, WaitLastsItsTimeOutOrEndsAtTheCancelFlag)
{
    auto start = Clock::now();
    I2CConsumer::GetInstance()->Wait(120);
    EXPECT_GE(MsSince(start), 120);
    EXPECT_LT(MsSince(start), zyn::test::kEventWaitMs) << "ended at its time-out";

    start = Clock::now();
    QTimer::singleShot(50, [&] { host.SetCancel(true); });
    I2CConsumer::GetInstance()->Wait(kLongWaitMs);
    EXPECT_LT(MsSince(start), zyn::test::kEventWaitMs) << "ended by the flag";
}

TEST_F(CancelableWaitTest, OnlyTheCancelButtonGetsInputDuringAWait)
{
    QTimer::singleShot(30, [&] { PostClick(*other); });
    QTimer::singleShot(100, [&] { PostClick(*cancel); });
    const auto start = Clock::now();
    I2CConsumer::GetInstance()->Wait(kLongWaitMs);
    EXPECT_LT(MsSince(start), zyn::test::kEventWaitMs);
    EXPECT_TRUE(host.GetCancel());
    QCoreApplication::processEvents();
    EXPECT_EQ(otherClicks, 0) << "dropped, not kept for later";

    // Outside a wait the same click works.
    host.SetCancel(false);
    PostClick(*other);
    QCoreApplication::processEvents();
    EXPECT_EQ(otherClicks, 1);
}

// A box raised by something the command's pause lets run (the log file that
// cannot be opened, from the pause's idle flush) takes the person's Return;
// the pause then goes on until Cancel.
TEST_F(CancelableWaitTest, ABoxRaisedDuringAWaitTakesItsReturn)
{
    zyn::QtMessageBoxService windowBoxes;
    const zyn::MessageBoxServiceOverride boxes(windowBoxes);
    int answer = 0;
    bool forced = false;
    const zyn::test::WhenABoxShows person(
        [&](QWidget& box)
        {
            PostClick(*other);
            QWidget* focus = box.focusWidget() ? box.focusWidget() : &box;
            QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            QTimer::singleShot(zyn::test::kEventWaitMs, &box,
                               [box = &box, &forced]
                               {
                                   forced = true;
                                   box->close();
                               });
        });
    QTimer::singleShot(30,
                       [&]
                       {
                           answer = zyn::AfxMessageBox("Can't open log file", zyn::MB_OK | zyn::MB_ICONWARNING);
                           PostClick(*cancel);
                       });
    const auto start = Clock::now();
    I2CConsumer::GetInstance()->Wait(kLongWaitMs);
    EXPECT_LT(MsSince(start), zyn::test::kEventWaitMs);
    EXPECT_FALSE(forced) << "the box did not take its Return";
    EXPECT_EQ(answer, zyn::IDOK);
    EXPECT_TRUE(host.GetCancel()) << "the pause went on after the box and took Cancel";
    QCoreApplication::processEvents();
    EXPECT_EQ(otherClicks, 0) << "the window behind the box took nothing";
}

// The CPU time this thread has used, in milliseconds.
double ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A box still open when its pause's time is up holds the pause until it is
// answered, and the pause waits for it without spinning meanwhile.
TEST_F(CancelableWaitTest, APauseOverWhileItsBoxIsOpenWaitsForTheBoxWithoutSpinning)
{
    zyn::QtMessageBoxService windowBoxes;
    const zyn::MessageBoxServiceOverride boxes(windowBoxes);
    constexpr std::uint32_t kPauseMs = 50;
    constexpr int kOpenPastThePauseMs = 600;
    double cpuMs = -1;
    const zyn::test::WhenABoxShows person(
        [&](QWidget& box)
        {
            QTimer::singleShot(kPauseMs, &box,
                               [box = &box, &cpuMs]
                               {
                                   const double start = ThreadCpuMs();
                                   QTimer::singleShot(kOpenPastThePauseMs, box,
                                                      [box, start, &cpuMs]
                                                      {
                                                          cpuMs = ThreadCpuMs() - start;
                                                          box->close();
                                                      });
                               });
        },
        5);
    QTimer::singleShot(5, [] { zyn::AfxMessageBox("Can't open log file", zyn::MB_OK | zyn::MB_ICONWARNING); });
    const auto start = Clock::now();
    I2CConsumer::GetInstance()->Wait(kPauseMs);
    ASSERT_GE(cpuMs, 0) << "the pause ended before its box was answered";
    EXPECT_GE(MsSince(start), kPauseMs + kOpenPastThePauseMs);
    EXPECT_LT(cpuMs, kOpenPastThePauseMs / 3.0) << "the pause spun while the box was open";
}

// Runs one write command whose device never becomes ready, so the command
// waits for ready until Cancel; `during` is scheduled inside that wait (it
// gets the device, to go by its status polls).
void RunWriteWaitingForReady(zyn::test::TestHost& host,
                             const std::function<void(const zyn::test::FakeI2C&)>& during,
                             std::vector<std::string>& calls, long long& elapsedMs)
{
    FieldList::DeleteInstance();
    I2CConsumer::DeleteInstance();
    zyn::test::FakeI2C link;
    link.fallback = {0x01}; // busy for ever
    host.transport = &link;
    FieldProducer pages{FieldProducer::kImmediate};
    FieldProducer commands{FieldProducer::kImmediate};
    FieldProducerGroup group;
    commands.SetNotifyOwn(false);
    pages.AddGroup(&group);
    commands.AddGroup(&group);
    I2CConsumer::GetInstance()->SetProducer(&commands);
    {
        std::ostringstream errors;
        I2CParser parser(&errors);
        ASSERT_TRUE(parser.ParseText(R"(<projector><i2c addr="0x36" delay="50" timeout="60000" ready="(st & 1) == 0">
            <command id="status" dir="r" read="0x00"><byte var="st"/></command>
            <command id="set" dir="w" write="0x10"><byte var="x"/></command>
          </i2c></projector>)",
                                     "wait.projector"))
            << errors.str();
        auto root = parser.TakeRoot();
        zyn::test::RegisterCommandsUnder(*root);

        during(link);
        const auto start = Clock::now();
        pages.SetFieldAndNotify(FieldList::GetInstance().GetOrCreate("x"), Value(1));
        elapsedMs = MsSince(start);
        calls = link.calls;
        EXPECT_FALSE(I2CConsumer::GetInstance()->IsBusy());
        QCoreApplication::processEvents();
        I2CConsumer::DeleteInstance();
    }
    host.transport = nullptr;
    FieldList::DeleteInstance();
}

TEST_F(CancelableWaitTest, CancelDuringAReadyWaitEndsTheCommandWithoutSending)
{
    std::vector<std::string> calls;
    long long elapsed = 0;
    RunWriteWaitingForReady(
        host,
        [&](const zyn::test::FakeI2C& link) {
            AtPolls(link, [&] { PostClick(*other); }, [&] { PostClick(*cancel); });
        },
        calls, elapsed);
    EXPECT_LT(elapsed, zyn::test::kEventWaitMs) << "not the 60 s time-out";
    for (const std::string& call : calls)
        EXPECT_EQ(call, "SendRead 36 00 [] 1") << "status polls only";
    EXPECT_GE(calls.size(), 2u);
    EXPECT_EQ(otherClicks, 0);
}

// Menu commands bound to keys (Ctrl+S, F12) reach their actions as shortcut
// events, not as key presses; a wait drops them as well.
TEST_F(CancelableWaitTest, ShortcutsDuringAReadyWaitReachNothing)
{
    int saves = 0;
    int f12s = 0;
    QAction save("Save", &panel);
    save.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save.setShortcutContext(Qt::ApplicationShortcut);
    panel.addAction(&save);
    QObject::connect(&save, &QAction::triggered, [&] { ++saves; });
    QShortcut f12(QKeySequence(Qt::Key_F12), &panel, [&] { ++f12s; }, Qt::ApplicationShortcut);

    // Shortcuts need an active window.
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // Outside a wait both keys work, so the drop below is the wait's doing.
    QTest::keyClick(other, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(other, Qt::Key_F12);
    ASSERT_EQ(saves, 1);
    ASSERT_EQ(f12s, 1);

    std::vector<std::string> calls;
    long long elapsed = 0;
    RunWriteWaitingForReady(
        host,
        [&](const zyn::test::FakeI2C& link) {
            AtPolls(
                link,
                [&] {
                    QTest::keyClick(other, Qt::Key_S, Qt::ControlModifier);
                    QTest::keyClick(other, Qt::Key_F12);
                },
                [&] { PostClick(*cancel); });
        },
        calls, elapsed);
    EXPECT_LT(elapsed, zyn::test::kEventWaitMs) << "the Cancel button still works";
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(f12s, 1);
    for (const std::string& call : calls)
        EXPECT_EQ(call, "SendRead 36 00 [] 1") << "status polls only";
}
} // namespace
