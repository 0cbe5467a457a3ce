#include "projector/executor/CancelableWaitLoop.h"

#include "platform/gui/ControlIds.h"
#include "projector/executor/IProjectorHost.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace
{
constexpr int kCancelControlId = 2;

bool IsBlockedInput(QEvent::Type type)
{
    switch (type)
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
        return true;
    default:
        return false;
    }
}
} // namespace

bool CancelableWaitLoop::ContinueModal()
{
    if (IProjectorHost::IsCancelRequested())
        return false;
    if (m_pollOnce)
        return !m_polled;
    return WaitLoop::ContinueModal();
}

bool CancelableWaitLoop::ShouldDispatch(QObject* receiver, QEvent* event)
{
    if (!IsBlockedInput(event->type()))
        return true;
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    return widget && zyn::ControlIdOf(*widget) == kCancelControlId;
}

int CancelableWaitLoop::PumpMessage()
{
    if (!m_pollOnce)
        return WaitLoop::PumpMessage();
    m_polled = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return GetResult();
}

void CancelableWaitLoop::PollOnce()
{
    m_pollOnce = true;
    m_polled = false;
    Run();
}

void CancelableWaiter::Wait(std::uint32_t ms)
{
    if (ms == 0)
        return;
    CancelableWaitLoop loop;
    loop.Wait(ms);
}

void CancelableWaiter::Poll()
{
    CancelableWaitLoop loop;
    loop.PollOnce();
}
