#include "app/widgets/ModalLoop.h"

#include "app/widgets/WaitInputRule.h"
#include "log/core/LogListeners.h"
#include "platform/gui/Application.h"
#include "platform/gui/IdleDriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace
{
// The event the loop posts to itself to get out of a blocking wait.
QEvent::Type WakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Input from the window system reaches a widget's window first, which hands it
// on to the widget under the pointer or with the focus. The loop offers it
// once, on the way to that widget, so that ShouldDispatch sees where the
// input is aimed (a Cancel button) rather than the window around it.
bool IsInputForwardedToAWidget(const QObject* receiver, const QEvent& event)
{
    switch (event.type())
    {
    case QEvent::Timer:
    case QEvent::MetaCall:
    case QEvent::SockAct:
    case QEvent::Quit:
        return false;
    default:
        return event.type() < QEvent::User && receiver->isWindowType() && receiver->inherits("QWidgetWindow");
    }
}

// The innermost running loop of the GUI thread: only it filters and idles;
// the loops around it wait until it has ended, as nested message loops do.
ModalLoop*& InnermostLoop()
{
    static ModalLoop* loop = nullptr;
    return loop;
}
} // namespace

// Sees every event of the GUI thread while the loop runs, before its receiver.
class ModalLoop::EventGate : public QObject
{
public:
    explicit EventGate(ModalLoop& loop) : m_loop(loop) {}

    bool eventFilter(QObject* receiver, QEvent* event) override { return m_loop.FilterEvent(receiver, event); }

    bool event(QEvent* event) override
    {
        if (event->type() == WakeEventType())
        {
            m_wakePending = false;
            return true;
        }
        return QObject::event(event);
    }

    void Wake()
    {
        if (m_wakePending)
            return;
        m_wakePending = true;
        QCoreApplication::postEvent(this, new QEvent(WakeEventType()), Qt::LowEventPriority);
    }

private:
    ModalLoop& m_loop;
    bool m_wakePending = false;
};

ModalLoop::ModalLoop() = default;

ModalLoop::~ModalLoop() = default;

bool ModalLoop::ContinueModal()
{
    return true;
}

bool ModalLoop::OnIdle(long)
{
    FlushLogListeners();
    return false;
}

bool ModalLoop::IsIdleMessage(QObject*, QEvent* event)
{
    return zyn::IdleDriver::IsIdleResetEvent(*event, m_lastMousePos);
}

bool ModalLoop::ShouldDispatch(QObject*, QEvent*)
{
    return true;
}

bool ModalLoop::ShouldDispatchAfterEnd(QObject*, QEvent*)
{
    return true;
}

bool ModalLoop::IsOfferedEvent(const QEvent& event)
{
    // Input by the one list the wait's rule goes by, so that nothing the
    // rule would hold back passes the loop without being asked.
    if (zyn::WaitInputRule::IsInput(event.type()))
        return true;
    switch (event.type())
    {
    case QEvent::Timer:
    case QEvent::MetaCall:
    case QEvent::SockAct:
    case QEvent::Quit:
        return true;
    default:
        return event.type() >= QEvent::User && event.type() != WakeEventType();
    }
}

bool ModalLoop::FilterEvent(QObject* receiver, QEvent* event)
{
    if (!m_running || InnermostLoop() != this || !IsOfferedEvent(*event) ||
        IsInputForwardedToAWidget(receiver, *event))
        return false;
    // Once the wait is over, what is still in this batch goes to its receiver
    // as the outer loop would have delivered it, unless the loop holds it back.
    if (m_quit || !ContinueModal())
        return !ShouldDispatchAfterEnd(receiver, event);
    if (!ShouldDispatch(receiver, event))
        return true; // dropped, not deferred
    if (event->type() == QEvent::Quit && receiver == QCoreApplication::instance())
    {
        // Held back until the wait has ended, then posted again (Run).
        m_quit = true;
        m_gate->Wake();
        return true;
    }
    if (IsIdleMessage(receiver, event))
    {
        m_idle = true;
        m_idleCount = 0;
    }
    return false;
}

void ModalLoop::OnAboutToBlock()
{
    if (!m_running || !m_gate || InnermostLoop() != this)
        return;
    // Called by the event dispatcher, outside any event handler: nothing may
    // escape from here.
    try
    {
        if (m_quit || !ContinueModal())
        {
            // A box raised during the wait runs an event loop of its own
            // above it: the wait can end only once that loop has returned,
            // and a wake now would only wake it again and again, spinning
            // while the box waits for its answer. Its return comes back
            // here, and the wake is made then.
            if (QThread::currentThread()->loopLevel() <= m_loopLevel)
                m_gate->Wake(); // back to Run, which ends the wait
            return;
        }
        if (!m_idle)
            return;
        if (OnIdle(m_idleCount++))
            m_gate->Wake(); // events first, then the next idle count
        else
            m_idle = false;
    }
    catch (...)
    {
        m_idle = false;
        zyn::Application::ReportCurrentException("wait loop idle");
    }
}

int ModalLoop::PumpMessage()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return m_quit ? -1 : 0;
}

// Everything one run of a loop changes in the thread, put back however the run
// ends (a continue test may throw).
class ModalLoop::RunScope
{
public:
    RunScope(ModalLoop& loop, QCoreApplication& app)
        : m_loop(loop), m_app(app), m_gate(std::make_unique<EventGate>(loop)), m_wasRunning(loop.m_running),
          m_outer(InnermostLoop()), m_outerLoopLevel(loop.m_loopLevel)
    {
        m_loop.m_loopLevel = QThread::currentThread()->loopLevel();
        // The same loop object may be run again inside itself: each run has
        // its own gate.
        std::swap(m_loop.m_gate, m_gate);
        InnermostLoop() = &m_loop;
        m_loop.m_running = true;
        m_loop.m_quit = false;
        m_loop.m_idle = true;
        m_loop.m_idleCount = 0;
        m_app.installEventFilter(m_loop.m_gate.get());
        m_idleConnection =
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                             m_loop.m_gate.get(), [&loop] { loop.OnAboutToBlock(); });
    }

    ~RunScope()
    {
        QObject::disconnect(m_idleConnection);
        m_app.removeEventFilter(m_loop.m_gate.get());
        m_loop.m_running = m_wasRunning;
        m_loop.m_loopLevel = m_outerLoopLevel;
        InnermostLoop() = m_outer;
        std::swap(m_loop.m_gate, m_gate);
        // A quit held back during the wait goes on to the loop around it.
        if (m_loop.m_quit)
        {
            m_loop.m_quit = false;
            QCoreApplication::postEvent(&m_app, new QEvent(QEvent::Quit));
        }
    }

    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    ModalLoop& m_loop;
    QCoreApplication& m_app;
    std::unique_ptr<EventGate> m_gate;
    bool m_wasRunning;
    ModalLoop* m_outer;
    int m_outerLoopLevel;
    zyn::IdleDriver::ModalScope m_noApplicationIdle;
    QMetaObject::Connection m_idleConnection;
};

int ModalLoop::Run()
{
    if (!ContinueModal())
        return m_result;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return m_result;

    const RunScope scope(*this, *app);
    while (ContinueModal())
    {
        if (PumpMessage() == -1)
        {
            m_result = -1;
            break;
        }
    }
    return m_result;
}

int ModalLoop::RunWithTimer()
{
    QTimer tick;
    tick.start(50);
    return Run();
}
