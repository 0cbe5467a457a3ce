#include "projector/executor/CancelableWaitLoop.h"

#include "platform/gui/GuiWait.h"
#include "projector/executor/IProjectorHost.h"

#include <QCoreApplication>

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
    return m_rule.Lets(receiver, event);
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
