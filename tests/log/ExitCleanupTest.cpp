#include "log/ExitCleanup.h"

#include <gtest/gtest.h>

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
} // namespace
} // namespace zyn::test
