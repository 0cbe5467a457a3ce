#include "support/FreshProcess.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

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

void InAFreshProcess(const std::vector<std::string>& environment, const std::function<void()>& body)
{
    // The fresh process is started with this one's environment, which is
    // set for it and put back after.
    std::vector<std::pair<std::string, std::optional<std::string>>> previous;
    for (const std::string& entry : environment)
    {
        const std::string name = entry.substr(0, entry.find('='));
        const char* value = std::getenv(name.c_str());
        previous.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::setenv(name.c_str(), entry.substr(name.size() + 1).c_str(), 1);
    }
    InAFreshProcess(body);
    for (const auto& [name, value] : previous)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}
} // namespace zyn::test
