/*
 * Serves time through one atomic pointer, which starts at the steady clock and which ClockOverride
 * swaps.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zyn
{
namespace
{
SteadyClock g_steadyClock;
std::atomic<Clock*> g_clock{&g_steadyClock};
} // namespace

std::uint32_t SteadyClock::GetTickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Keeps the low 32 bits, which makes the wrap: 2^32 + 5 ms reads as 5.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

void SteadyClock::Sleep(std::uint32_t ms)
{
    if (ms == 0)
        std::this_thread::yield(); // Sleep(0) gives up the rest of the time slice
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Clock& GetClock()
{
    return *g_clock.load(std::memory_order_acquire);
}

ClockOverride::ClockOverride(Clock& clock) : m_previous(g_clock.exchange(&clock, std::memory_order_acq_rel))
{
}

// Nested overrides must end in reverse order, and the replaced clock must outlive its override.
ClockOverride::~ClockOverride()
{
    g_clock.store(m_previous, std::memory_order_release);
}
} // namespace zyn
