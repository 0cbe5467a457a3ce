#include "platform/gui/IdleDriver.h"

#include "platform/gui/Application.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QThread>

namespace zyn
{
namespace
{
// The event the driver posts to itself to get one more pass of the loop.
QEvent::Type KickEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Modal wait loops in progress on the GUI thread.
int& ModalDepth()
{
    static int depth = 0;
    return depth;
}
} // namespace

IdleDriver::ModalScope::ModalScope()
{
    ++ModalDepth();
}

IdleDriver::ModalScope::~ModalScope()
{
    --ModalDepth();
}

IdleDriver::IdleDriver(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler))
{
}

IdleDriver::~IdleDriver()
{
    Stop();
}

void IdleDriver::Start()
{
    if (m_running)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app ? app->thread() : nullptr);
    if (!app || !dispatcher)
        return;
    app->installEventFilter(this);
    m_blockConnection =
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IdleDriver::OnAboutToBlock);
    m_running = true;
    Rearm();
}

void IdleDriver::Stop()
{
    if (!m_running)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    disconnect(m_blockConnection);
    m_running = false;
}

void IdleDriver::Rearm()
{
    m_armed = true;
    m_count = 0;
}

void IdleDriver::Kick()
{
    if (m_kickPending)
        return;
    m_kickPending = true;
    QCoreApplication::postEvent(this, new QEvent(KickEventType()), Qt::LowEventPriority);
}

bool IdleDriver::IsIdleResetEvent(const QEvent& event, QPointF& lastMousePos)
{
    switch (event.type())
    {
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove: {
        // A repeated move to the same place (sent by some systems on every
        // timer tick) is not a reason to idle again.
        const QPointF pos = static_cast<const QMouseEvent&>(event).globalPosition();
        if (pos == lastMousePos)
            return false;
        lastMousePos = pos;
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
    case QEvent::Timer:
    case QEvent::Close:
    case QEvent::Quit:
    case QEvent::MetaCall:
    case QEvent::SockAct:
        return true;
    default:
        // Posted and registered messages.
        return event.type() >= QEvent::User && event.type() != KickEventType();
    }
}

bool IdleDriver::eventFilter(QObject* watched, QEvent* event)
{
    // Events the idle handler causes itself do not start idle over; what it
    // posts (a queued call, a message) does, once it has been delivered.
    if (IsIdleResetEvent(*event, m_lastMousePos) && !m_inHandler)
        Rearm();
    return QObject::eventFilter(watched, event);
}

bool IdleDriver::event(QEvent* event)
{
    if (event->type() == KickEventType())
    {
        m_kickPending = false;
        return true;
    }
    return QObject::event(event);
}

void IdleDriver::OnAboutToBlock()
{
    if (!m_armed || m_inHandler || ModalDepth() > 0)
        return;
    // Nested loops (modal dialogs, QEventLoop::exec inside a handler) do not
    // run the application's idle processing.
    if (thread()->loopLevel() > 1)
        return;
    m_inHandler = true;
    bool more = false;
    try
    {
        more = m_handler && m_handler(m_count++);
    }
    catch (...)
    {
        Application::ReportCurrentException("idle processing");
        more = false;
    }
    m_inHandler = false;
    if (more)
        Kick(); // one more pass: pending events first, then the next count
    else
        m_armed = false;
}
} // namespace zyn
