#include "log/core/ExitCleanup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
} // namespace
} // namespace zyn::test
