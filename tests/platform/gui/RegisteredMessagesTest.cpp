/*
 * Checks messages that are registered by name and posted as events. A name becomes a number, the
 * number is posted with two values to a receiver or to none, and the GUI thread delivers it when
 * its events are processed. On the way a hook set on the application object for that number sees
 * the message first, and its return value decides whether the receiver still gets it.
 */
#include "platform/gui/AppObject.h"
#include "platform/gui/RegisteredMessages.h"
#include "support/GuiApplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using zyn::RegisteredMessageEvent;

// A window that records the registered messages that reach it.
class Receiver : public QObject
{
public:
    // Holds the lParam values in arrival order. The tests give each message its own value, so this
    // list tells both which ones arrived and in what sequence.
    std::vector<std::intptr_t> got;
    std::vector<bool> onGuiThread;
    bool event(QEvent* e) override
    {
        // Recognised by the event's class and not its number, so one receiver records messages
        // registered under different names.
        if (auto* m = dynamic_cast<RegisteredMessageEvent*>(e))
        {
            got.push_back(m->lParam());
            onGuiThread.push_back(QThread::currentThread() == qApp->thread());
            return true;
        }
        return QObject::event(e);
    }
};

TEST(RegisteredMessages, SameNameGivesSameNumberAcrossThreads)
{
    const std::uint32_t a = zyn::RegisterWindowMessage("ZYNTest.Alpha");
    const std::uint32_t b = zyn::RegisterWindowMessage("ZYNTest.Beta");
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(zyn::RegisterWindowMessage("ZYNTest.Alpha"), a);
    // Zero stands for no message, which is why a real name must not yield it above.
    EXPECT_EQ(zyn::RegisterWindowMessage(""), 0u);
    EXPECT_EQ(zyn::RegisterWindowMessage(nullptr), 0u);

    std::vector<std::uint32_t> fromThreads(8);
    std::vector<std::thread> threads;
    // The name is new here, so the eight threads compete to register it first. The vector already
    // has its full size and each thread writes its own element, so the results need no lock.
    for (std::size_t i = 0; i < fromThreads.size(); ++i)
        threads.emplace_back([&, i] { fromThreads[i] = zyn::RegisterWindowMessage("ZYNTest.Gamma"); });
    for (auto& t : threads)
        t.join();
    for (std::uint32_t n : fromThreads)
        EXPECT_EQ(n, fromThreads[0]);
    EXPECT_TRUE(zyn::IsRegisteredMessage(fromThreads[0]));
    EXPECT_FALSE(zyn::IsRegisteredMessage(1));
}

TEST(RegisteredMessages, PostedFromWorkerThreadsArriveOnTheGuiThreadInOrder)
{
    zyn::test::EnsureApplication();
    const std::uint32_t msg = zyn::RegisterWindowMessage("ZYNTest.DeviceData");
    Receiver receiver;
    constexpr int kCount = 500;
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i)
            zyn::PostRegisteredMessage(&receiver, msg, 0, i);
    });
    // Joined before the loop runs, so all 500 messages are already queued and the loop then shows
    // whether the queue kept their order.
    worker.join();
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return receiver.got.size() == kCount; }));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(receiver.got[i], i);
    for (bool onGui : receiver.onGuiThread)
        ASSERT_TRUE(onGui);

    // QEvent::User is 1000, so this tries 999, just below the range Qt leaves to applications.
    EXPECT_FALSE(zyn::PostRegisteredMessage(&receiver, static_cast<std::uint32_t>(QEvent::User) - 1))
        << "only registered numbers can be posted";
}

TEST(RegisteredMessages, PreTranslateHandlersRunFirstAndCanBeReplacedAndRemoved)
{
    zyn::test::EnsureApplication();
    zyn::AppObject app;
    const std::uint32_t msg = zyn::RegisterWindowMessage("ZYNTest.Attach");
    const std::uint32_t other = zyn::RegisterWindowMessage("ZYNTest.Other");
    Receiver receiver;
    std::vector<std::string> journal;

    auto deliver = [&](std::uint32_t message, std::intptr_t value) {
        zyn::PostRegisteredMessage(&receiver, message, 7, value);
        // Delivers within the call, so the journal and the receiver are up to date when the helper
        // returns and the hook can be changed before the next message.
        QCoreApplication::sendPostedEvents();
    };

    // Consumed by the hook: the window never sees it.
    app.RegisterPreTranslateHook(msg, [&](const RegisteredMessageEvent& m, QObject* target) {
        journal.push_back("first:" + std::to_string(m.lParam()) + (target == &receiver ? "@receiver" : "@?") +
                          ":" + std::to_string(m.wParam()));
        return true;
    });
    deliver(msg, 1);
    // Replaced: the second handler declines, so the window gets it after it.
    app.RegisterPreTranslateHook(msg, [&](const RegisteredMessageEvent& m, QObject*) {
        journal.push_back("second:" + std::to_string(m.lParam()));
        return false;
    });
    deliver(msg, 2);
    deliver(other, 3); // no hook for this number
    // Removed: straight to the window.
    app.RegisterPreTranslateHook(msg, nullptr);
    deliver(msg, 4);

    EXPECT_EQ(journal, (std::vector<std::string>{"first:1@receiver:7", "second:2"}));
    // Value 1 is missing because the first hook returned true; 2 passed the declining hook, 3 had
    // no hook, and 4 came after the removal.
    EXPECT_EQ(receiver.got, (std::vector<std::intptr_t>{2, 3, 4}));
}

TEST(RegisteredMessages, ThreadMessagesWithoutTargetReachTheirHookOnceEvenInNestedLoops)
{
    zyn::test::EnsureApplication();
    zyn::AppObject app;
    const std::uint32_t msg = zyn::RegisterWindowMessage("ZYNTest.Detach");
    std::vector<std::intptr_t> seen;
    app.RegisterPreTranslateHook(msg, [&](const RegisteredMessageEvent& m, QObject* target) {
        // A message posted without a target is handed to the hook with the application object as
        // its target.
        EXPECT_EQ(target, QCoreApplication::instance());
        seen.push_back(m.lParam());
        return true;
    });
    std::thread([&] { zyn::PostRegisteredMessage(nullptr, msg, 0, 42); }).join();

    // Delivered inside a nested loop (a modal dialog's) all the same.
    QEventLoop outer;
    // The timer fires inside the outer loop, so the wait in it is a second loop level. The outer
    // loop is quit only after that wait returns.
    QTimer::singleShot(0, [&] {
        zyn::test::RunEventLoopUntil([&] { return !seen.empty(); });
        outer.quit();
    });
    outer.exec();
    EXPECT_EQ(seen, (std::vector<std::intptr_t>{42}));
}
} // namespace
