#include "log/core/ExitCleanup.h"
#include "log/core/ProcessObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace zyn::test
{
namespace
{
TEST(ExitCleanupTest, RunsOnceInReverseOrderOfRegistration)
{
    std::string order;
    RegisterExitCleanup([&] { order += "first "; });
    RegisterExitCleanup(
        [&]
        {
            order += "second ";
            // Registered while the list runs: still runs, once.
            RegisterExitCleanup([&] { order += "late "; });
        });
    RunExitCleanups();
    EXPECT_EQ(order, "second late first ");
    RunExitCleanups();
    EXPECT_EQ(order, "second late first ");
}

TEST(ExitCleanupDeathTest, RunFromTheExitHandlersWhenTheShellDoesNot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RegisterExitCleanup([] { std::fputs("first ran\n", stderr); });
            RegisterExitCleanup([] { std::fputs("second ran\n", stderr); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "second ran\nfirst ran");
}

// A process-wide object reports its deletion on the error stream.
struct Probe
{
    ~Probe() { std::fputs("probe deleted\n", stderr); }
};

// Made after the clean-up list was hooked (as any object made after the
// first clean-up was registered): it is still deleted once, at its own place
// in the list, not by the runtime ahead of the clean-ups registered after it.
TEST(ExitCleanupDeathTest, AProcessObjectIsDeletedOnceInItsTurn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RegisterExitCleanup([] { std::fputs("earlier ran\n", stderr); });
            ProcessObject<Probe>::GetOrMake();
            RegisterExitCleanup([] { std::fputs("later ran\n", stderr); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "later ran\nprobe deleted\nearlier ran");
}

TEST(ExitCleanupTest, AProcessObjectMadeAgainAfterTheCleanUpsRanIsCleanedUpAgain)
{
    int deleted = 0;
    struct Counted
    {
        explicit Counted(int& count) : count(count) {}
        ~Counted() { ++count; }
        int& count;
    };
    ProcessObject<Counted>::GetOrMake([&] { return std::make_unique<Counted>(deleted); });
    ProcessObject<Counted>::Reset();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(ProcessObject<Counted>::Get(), nullptr);
    ProcessObject<Counted>::GetOrMake([&] { return std::make_unique<Counted>(deleted); });
    RunExitCleanups();
    EXPECT_EQ(deleted, 2);
    ProcessObject<Counted>::GetOrMake([&] { return std::make_unique<Counted>(deleted); });
    RunExitCleanups();
    EXPECT_EQ(deleted, 3) << "registered again after the list ran";
    RunExitCleanups();
    EXPECT_EQ(deleted, 3);
}
} // namespace
} // namespace zyn::test
