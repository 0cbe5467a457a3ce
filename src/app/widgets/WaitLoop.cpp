#include "app/widgets/WaitLoop.h"

#include "platform/Clock.h"

bool WaitLoop::ContinueModal()
{
    // now - start, modulo 2^32: right across the wrap of the tick count. (The
    // sum start + time-out compared with now would end the wait at once
    // whenever the sum wraps.)
    return zyn::GetTickCount() - m_startTick <= m_timeout;
}

int WaitLoop::Wait(std::uint32_t timeoutMs)
{
    SetTimeout(timeoutMs);
    SetStartTick(zyn::GetTickCount());
    return RunWithTimer();
}
