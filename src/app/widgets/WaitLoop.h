#pragma once

#include "app/widgets/ModalLoop.h"

#include <cstdint>

// A modal loop with a time-out: it continues while no more than the time-out
// has passed since the start tick. Callers set both before running it.
class WaitLoop : public ModalLoop
{
public:
    // Time-out in milliseconds and the tick (GetTickCount) the wait started at.
    void SetTimeout(std::uint32_t ms) { m_timeout = ms; }
    void SetStartTick(std::uint32_t tick) { m_startTick = tick; }
    std::uint32_t GetTimeout() const { return m_timeout; }
    std::uint32_t GetStartTick() const { return m_startTick; }

    // Elapsed time is the unsigned 32-bit difference of the tick counts, so a
    // wait that spans the wrap of the tick count (every 49.7 days) still lasts
    // its time-out.
    bool ContinueModal() override;

    // The timed wait: time-out, start tick now, a 50 ms timer around Run().
    int Wait(std::uint32_t timeoutMs);

protected:
    std::uint32_t m_timeout = 0;
    std::uint32_t m_startTick = 0;
};
