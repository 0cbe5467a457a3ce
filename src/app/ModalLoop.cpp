#include "app/ModalLoop.h"

#include "log/LogListeners.h"
#include "platform/gui/Application.h"
#include "platform/gui/IdleDriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

namespace
{
// The event the loop posts to itself to get out of a blocking wait.
QEvent::Type WakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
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

bool ModalLoop::IsOfferedEvent(const QEvent& event)
{
    switch (event.type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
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
    if (!m_running || InnermostLoop() != this || !IsOfferedEvent(*event))
        return false;
    // Once the wait is over, what is still in this batch goes to its receiver
    // as the outer loop would have delivered it.
    if (m_quit || !ContinueModal())
        return false;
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
    if (m_quit || !ContinueModal())
    {
        m_gate->Wake(); // back to Run, which ends the wait
        return;
    }
    if (!m_idle)
        return;
    bool more = false;
    try
    {
        more = OnIdle(m_idleCount++);
    }
    catch (...)
    {
        zyn::Application::ReportCurrentException("wait loop idle");
    }
    if (more)
        m_gate->Wake(); // events first, then the next idle count
    else
        m_idle = false;
}

int ModalLoop::PumpMessage()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return m_quit ? -1 : 0;
}

int ModalLoop::Run()
{
    if (!ContinueModal())
        return m_result;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return m_result;

    // The loop may be run again, and loops nest: each run has its own gate.
    auto gate = std::make_unique<EventGate>(*this);
    std::swap(m_gate, gate);
    const bool wasRunning = m_running;
    ModalLoop* const outer = InnermostLoop();
    InnermostLoop() = this;
    m_running = true;
    m_quit = false;
    m_idle = true;
    m_idleCount = 0;
    zyn::IdleDriver::ModalScope noApplicationIdle;
    app->installEventFilter(m_gate.get());
    const QMetaObject::Connection idleConnection =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                         m_gate.get(), [this] { OnAboutToBlock(); });

    while (ContinueModal())
    {
        if (PumpMessage() == -1)
        {
            m_result = -1;
            break;
        }
    }

    QObject::disconnect(idleConnection);
    app->removeEventFilter(m_gate.get());
    m_running = wasRunning;
    InnermostLoop() = outer;
    std::swap(m_gate, gate);
    if (m_result == -1 && m_quit)
    {
        m_quit = false;
        QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
    }
    return m_result;
}

int ModalLoop::RunWithTimer()
{
    QTimer tick;
    tick.start(50);
    return Run();
}
