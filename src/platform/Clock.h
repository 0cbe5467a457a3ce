#pragma once

#include <cstdint>

namespace zyn
{
// Millisecond time as the Windows tick count: a 32-bit counter that wraps to 0
// after 2^32 ms (about 49.7 days). Code measuring intervals subtracts two
// ticks in unsigned 32-bit arithmetic, which stays right across the wrap.
// Sleep blocks the calling thread; a fake clock advances its time instead.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::uint32_t GetTickCount() = 0;
    virtual void Sleep(std::uint32_t ms) = 0;
};

// The real clock, over the monotonic steady clock (never jumps with the wall
// clock).
class SteadyClock final : public Clock
{
public:
    std::uint32_t GetTickCount() override;
    void Sleep(std::uint32_t ms) override;
};

// The process-wide clock every part of the suite reads; the real clock unless
// a ClockOverride is alive. Safe to call from any thread.
Clock& GetClock();

inline std::uint32_t GetTickCount()
{
    return GetClock().GetTickCount();
}

inline void Sleep(std::uint32_t ms)
{
    GetClock().Sleep(ms);
}

// Makes `clock` the process-wide clock for the lifetime of this object and
// puts the previous one back afterwards. Overrides nest.
class ClockOverride
{
public:
    explicit ClockOverride(Clock& clock);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    Clock* m_previous;
};
} // namespace zyn
