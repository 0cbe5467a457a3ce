#pragma once

#include <QPointF>

#include <cstdint>
#include <memory>

class QEvent;
class QObject;

// A modal message loop for waiting on the GUI thread: it keeps the windows
// responsive by dispatching events, flushes the log windows while idle, and
// ends when its continue test fails. Every step is overridable.
//
// Events the loop is offered (input, timers, posted messages and queued
// calls, the application's quit) go through ShouldDispatch first; a refused
// event is dropped for good, never kept for later. Input is offered with the
// widget it is meant for as receiver, not the window it passes through.
// Painting and Qt's own housekeeping events always go through.
//
// A quit requested during the wait ends it with -1 and is posted again, so the
// loop around it (in the end the application's) quits as well.
class ModalLoop
{
public:
    ModalLoop();
    virtual ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    virtual bool ContinueModal();
    // Flushes the log listeners and answers false.
    virtual bool OnIdle(long count);
    // Whether an event starts idle processing over (input, timers, posted
    // messages; not a paint, not a mouse move to the same place).
    virtual bool IsIdleMessage(QObject* receiver, QEvent* event);
    // Dispatches what is waiting, or waits for the next events and dispatches
    // them. -1 when a quit arrived (it is posted again when Run ends), else 0.
    virtual int PumpMessage();
    virtual bool ShouldDispatch(QObject* receiver, QEvent* event);
    // Whether an event the loop is offered after its continue test has
    // failed, but before it has returned, goes to its receiver. The loop
    // notices its end only when it wakes, so this is what arrives between the
    // time-out and the next wake-up. By default everything goes, as the loop
    // around it would deliver it.
    virtual bool ShouldDispatchAfterEnd(QObject* receiver, QEvent* event);
    // The loop; answers the result (0, or -1 after a quit).
    virtual int Run();

    // Run() with a 50 ms timer around it, so the continue test is looked at
    // again at least every 50 ms even when nothing else happens.
    int RunWithTimer();

    int GetResult() const { return m_result; }

    // Whether the loop offers this kind of event to ShouldDispatch.
    static bool IsOfferedEvent(const QEvent& event);

protected:
    int m_result = 0;

private:
    class EventGate;
    class RunScope;
    friend class EventGate;
    friend class RunScope;

    bool FilterEvent(QObject* receiver, QEvent* event);
    void OnAboutToBlock();

    bool m_running = false;
    bool m_idle = true;
    long m_idleCount = 0;
    bool m_quit = false;
    // The thread's event loops (QEventLoop::exec) running when this run began:
    // more are a box's, raised above it.
    int m_loopLevel = 0;
    QPointF m_lastMousePos;
    std::unique_ptr<EventGate> m_gate;
};
