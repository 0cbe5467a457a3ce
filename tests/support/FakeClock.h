#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace zyn::test
{
// Virtual time for tests: the tick count moves only when the test advances it
// or when code under test sleeps, and a sleep returns at once. While alive it
// is the process-wide clock. Start it near 0xFFFFFFFF to exercise the wrap.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(std::uint32_t startTick = 0);

    std::uint32_t GetTickCount() override { return m_tick.load(); }
    void Sleep(std::uint32_t ms) override;

    void Advance(std::uint32_t ms) { m_tick.fetch_add(ms); } // wraps as the real count does
    void Set(std::uint32_t tick) { m_tick.store(tick); }
    // Total time spent in Sleep, and the number of Sleep calls.
    std::uint64_t SleptMs() const { return m_slept.load(); }
    int SleepCalls() const { return m_sleepCalls.load(); }

private:
    std::atomic<std::uint32_t> m_tick;
    std::atomic<std::uint64_t> m_slept{0};
    std::atomic<int> m_sleepCalls{0};
    ClockOverride m_override;
};

// Virtual time whose sleeps run what the test asks, in the sleeping thread:
// the n-th sleep calls `onSleep(n)`. So a moment of the test's (another
// program letting go, the sleeper stopped) is the sleeper's, however loaded
// the machine.
class SleepHookClock final : public Clock
{
public:
    explicit SleepHookClock(std::function<void(int)> onSleep) : m_onSleep(std::move(onSleep)) {}
    std::uint32_t GetTickCount() override { return m_tick.load(); }
    void Sleep(std::uint32_t ms) override
    {
        m_tick.fetch_add(ms + std::exchange(m_stop, 0));
        m_onSleep(++m_sleeps);
    }
    // The next sleep lasts `ms` longer, as when the sleeper is stopped in it.
    void StopInTheNextSleep(std::uint32_t ms) { m_stop = ms; }

private:
    std::function<void(int)> m_onSleep;
    std::atomic<std::uint32_t> m_tick{0};
    std::uint32_t m_stop = 0;
    int m_sleeps = 0;
    ClockOverride m_override{*this};
};
} // namespace zyn::test
