#include "support/FakeClock.h"

#include <thread>

namespace zyn::test
{
FakeClock::FakeClock(std::uint32_t startTick) : m_tick(startTick), m_override(*this) {}

void FakeClock::Sleep(std::uint32_t ms)
{
    m_sleepCalls.fetch_add(1);
    m_slept.fetch_add(ms);
    m_tick.fetch_add(ms);
    // Let other threads run, so a polling loop on the fake clock cannot starve them.
    std::this_thread::yield();
}
} // namespace zyn::test
