/*
 * Checks that an exception thrown while Qt delivers an event ends up at the application's
 * exception reporter and does not escape through the event loop. Handlers are made to throw by
 * posted events and by a timer slot, and the reporter collects what it is given. A second test
 * covers the test support itself: a quit requested outside the main loop must be noticed and
 * cleared, or it would end a later loop early.
 */
#include "platform/CString.h"
#include "platform/gui/Application.h"
#include "support/GuiApplication.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Runs the stored action inside event delivery, where the application has to catch what it throws.
// The class has no Q_OBJECT macro, so its meta-object is still QObject's, and reports name it
// "QObject".
class Thrower : public QObject
{
public:
    std::function<void()> action;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            action();
        return QObject::event(e);
    }
};

TEST(Application, ExceptionsFromHandlersAreContainedAndReported)
{
    zyn::Application& app = zyn::test::EnsureApplication();
    (void)app;
    std::vector<std::string> reports;
    // The reporter captures the local vector by reference, so the previous one is kept and put
    // back before the test ends.
    const auto previous = zyn::Application::SetExceptionReporter([&](std::exception_ptr e, const char* where) {
        reports.push_back(zyn::Application::Describe(e) + " | " + where);
    });

    Thrower thrower;
    const std::vector<std::function<void()>> throws = {
        [] { throw std::runtime_error("standard"); },
        [] { throw CString("text thrown by value"); },
        [] { throw 17; },
    };
    for (const auto& t : throws)
    {
        thrower.action = t;
        // Qt takes ownership of a posted event, hence the plain new. sendPostedEvents delivers it
        // at once, without an event loop.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&thrower);
    }
    // A queued slot is an event too.
    bool after = false;
    QTimer::singleShot(0, [] { throw std::logic_error("in a slot"); });
    // The later timer shows that the loop keeps running after the slot before it has thrown.
    QTimer::singleShot(1, [&] { after = true; });
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return after; }));

    // A reporter that throws itself is not allowed to escape either.
    zyn::Application::SetExceptionReporter([](std::exception_ptr, const char*) { throw 1; });
    thrower.action = [] { throw std::runtime_error("again"); };
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&thrower);

    zyn::Application::SetExceptionReporter(previous);
    // Three thrown actions and one slot make four. The "again" exception went to the throwing
    // reporter and left no entry. The check is an ASSERT because the lines below index the vector.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], "standard | event 1000 to QObject");
    EXPECT_EQ(reports[1].substr(0, 22), "text thrown by value |");
    // An int is neither a standard exception nor a CString, so there is no text to show for it.
    EXPECT_EQ(reports[2].substr(0, 19), "unknown exception |");
    EXPECT_EQ(reports[3].substr(0, 11), "in a slot |");
}

TEST(TestEventLoops, AQuitOutsideTheMainLoopIsFoundAndCleared)
{
    zyn::test::EnsureApplication();
    EXPECT_FALSE(zyn::test::TakePendingQuit());
    // What an uncancelled guard timer does when it fires in a later test.
    QCoreApplication::exit(3);
    // The helper is meant to fail here: the macro passes only if the call adds a nonfatal failure
    // containing this text.
    EXPECT_NONFATAL_FAILURE(zyn::test::RunEventLoopFor(1), "the event loop returned at once");
    EXPECT_TRUE(zyn::test::TakePendingQuit());
    EXPECT_FALSE(zyn::test::TakePendingQuit()) << "cleared";
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return ran; }));
}
} // namespace
