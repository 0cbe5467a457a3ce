#pragma once

#include "support/EventWait.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace zyn
{
class Application;
}

namespace zyn::test
{
// The test executable's one application object (GuiApp()) as the suite's own
// application class. Call it at the start of every GUI test.
Application& EnsureApplication();

// Runs the GUI thread's event loop for `ms` milliseconds of real time, with
// no event of its own but the one timer that ends it (idle processing sees
// nothing that starts it over). For letting things settle (before a
// screenshot, before showing that something did not happen); to wait for
// something to happen, RunEventLoopUntil.
void RunEventLoopFor(int ms);

// Delivers every event waiting now and every one those cause in turn, until
// none is left: windows taking their new sizes, layouts settling, deferred
// deletes. Unlike RunEventLoopFor it does not stop at a time, so a busy
// machine cannot cut a chain of events short; it waits for nothing that is
// still to come (a timer not yet due).
void DeliverPendingEvents();

// Runs the event loop until `done` answers true or `timeoutMs` passed;
// answers `done()` at the end. Never spins: it waits for events in between.
bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs = kEventWaitMs);

// Asks `window` to repaint itself whole and runs the event loop until it
// has: what was asked of it before (a pane selected, a dock resized, a
// layout to settle) is done by then. What a screenshot waits for.
bool RunEventLoopUntilPainted(QWidget& window, int timeoutMs = kEventWaitMs);

// Runs `onPaint` once, at the next paint of the widget it watches, while it
// lives: set it when the paint that counts is due (after a click is on its
// way, while a reply is waited for).
class NextPaint final : public QObject
{
public:
    explicit NextPaint(QWidget& widget);
    ~NextPaint() override;
    NextPaint(const NextPaint&) = delete;
    NextPaint& operator=(const NextPaint&) = delete;

    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_widget; // a widget deleted first is let go by Qt itself
};

// Runs `onShown` once, as soon as a box is up: a visible modal window, looked
// for every `everyMs` while this lives. What a test answers a box with that is
// raised in the middle of a wait, whose own event loop the test cannot reach.
class WhenABoxShows
{
public:
    explicit WhenABoxShows(std::function<void(QWidget& box)> onShown, int everyMs = 10);
    ~WhenABoxShows();
    WhenABoxShows(const WhenABoxShows&) = delete;
    WhenABoxShows& operator=(const WhenABoxShows&) = delete;

private:
    std::unique_ptr<QTimer> m_watch;
};

// Whether none of `object`'s own animations runs (a window's entrance, say):
// what a test waits for before it looks at where the window came to rest.
// Also true for no object at all.
bool AnimationsStopped(const QObject* object);

// Ends the application's main loop with `code` after `ms` in case the code
// under test never does. The timer dies with the guard: a guard timer left
// running fires QCoreApplication::exit() into a later test, where no main
// loop runs, and leaves a quit pending that makes every event loop of the
// process return at once.
class MainLoopGuard
{
public:
    MainLoopGuard(int ms, int code);
    ~MainLoopGuard();
    MainLoopGuard(const MainLoopGuard&) = delete;
    MainLoopGuard& operator=(const MainLoopGuard&) = delete;

    bool fired() const { return m_fired; }

private:
    std::unique_ptr<QTimer> m_timer;
    bool m_fired = false;
};

// True when a QCoreApplication::exit() arrived while no main loop ran: every
// QEventLoop::exec() then returns -1 at once. Clears it by running the main
// loop once, so one leaking test does not fail every test after it.
bool TakePendingQuit();
} // namespace zyn::test
