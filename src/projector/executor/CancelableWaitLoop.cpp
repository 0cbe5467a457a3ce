#include "projector/executor/CancelableWaitLoop.h"

#include "platform/gui/ControlIds.h"
#include "platform/gui/GuiWait.h"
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
    // A key combination bound to a menu command or a shortcut reaches its
    // action as events of its own, never as a key press: without these a
    // Ctrl+S or an F12 would still run a command in the middle of a wait.
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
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

bool CancelableWaitLoop::ShouldDispatchAfterEnd(QObject* receiver, QEvent* event)
{
    return ShouldDispatch(receiver, event);
}

int CancelableWaitLoop::PumpMessage()
{
    if (!m_pollOnce)
        return WaitLoop::PumpMessage();
    // Marked done only after the pass: while it dispatches, the wait is still
    // on, so the input rule holds for what the pass delivers (marked before,
    // every click and shortcut of the pass went through unfiltered).
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_polled = true;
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
    const zyn::GuiWaitScope wait(QStringLiteral("the command's pause"));
    CancelableWaitLoop loop;
    loop.Wait(ms);
}

void CancelableWaiter::Poll()
{
    const zyn::GuiWaitScope wait(QStringLiteral("the command"));
    CancelableWaitLoop loop;
    loop.PollOnce();
}
