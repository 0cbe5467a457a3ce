#include "support/FreshProcess.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace zyn::test
{
void InAFreshProcess(const std::function<void()>& body)
{
    // The "threadsafe" style starts the program again instead of forking
    // this process, so nothing made before the call is there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::TestPartResultArray results;
            {
                testing::ScopedFakeTestPartResultReporter reporter(
                    testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            int failures = 0;
            for (int i = 0; i < results.size(); ++i)
            {
                const testing::TestPartResult& result = results.GetTestPartResult(i);
                if (!result.failed())
                    continue;
                ++failures;
                std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                             result.line_number(), result.message());
            }
            // Ends here: the clean-ups at exit belong to the test's parent.
            std::fflush(stderr);
            std::_Exit(failures == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "the checks in the fresh process failed: their messages are under \"Actual msg\"";
}
} // namespace zyn::test
