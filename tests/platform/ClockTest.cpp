/*
 * Checks the millisecond clock behind the free functions GetTickCount and Sleep. A FakeClock takes
 * the place of the process-wide clock for as long as it lives, so fakes nest and the previous
 * clock returns at the end of each scope. Ticks are 32-bit unsigned and wrap, so intervals are
 * taken by unsigned subtraction.
 */
#include "platform/Clock.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
TEST(Clock, RealClockMovesWithSleep)
{
    zyn::SteadyClock clock;
    const std::uint32_t start = clock.GetTickCount();
    clock.Sleep(20);
    EXPECT_GE(static_cast<std::uint32_t>(clock.GetTickCount() - start), 20u);
}

TEST(Clock, FakeClockReplacesTheProcessClockAndIsRestored)
{
    zyn::Clock& real = zyn::GetClock();
    {
        zyn::test::FakeClock fake(1000);
        EXPECT_EQ(&zyn::GetClock(), &fake);
        {
            zyn::test::FakeClock nested(5);
            EXPECT_EQ(zyn::GetTickCount(), 5u);
        }
        EXPECT_EQ(&zyn::GetClock(), &fake);

        zyn::Sleep(250);
        fake.Advance(50);
        // 1000 at the start, 250 slept and 50 advanced give 1300; the slept total counts the 250
        // alone.
        EXPECT_EQ(zyn::GetTickCount(), 1300u);
        EXPECT_EQ(fake.SleptMs(), 250u);
        EXPECT_EQ(fake.SleepCalls(), 1);

        // Worker threads read the same clock.
        std::uint32_t seen = 0;
        std::thread([&] { seen = zyn::GetTickCount(); }).join();
        EXPECT_EQ(seen, 1300u);
    }
    EXPECT_EQ(&zyn::GetClock(), &real);
}

TEST(Clock, TickCountWrapsAt32Bits)
{
    zyn::test::FakeClock fake(0xFFFFFFF0u);
    const std::uint32_t start = zyn::GetTickCount();
    zyn::Sleep(0x20);
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the low 32 bits, 0x10, remain.
    EXPECT_EQ(zyn::GetTickCount(), 0x10u);
    EXPECT_EQ(static_cast<std::uint32_t>(zyn::GetTickCount() - start), 0x20u) << "intervals survive the wrap";
    fake.Set(0xFFFFFFFFu);
    fake.Advance(1);
    EXPECT_EQ(zyn::GetTickCount(), 0u);
}
} // namespace
