#include "support/RunFolders.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zyn::test
{
namespace
{
constexpr const char* kFolderForStartedAgain = "ZYN_TEST_STARTED_AGAIN_TMPDIR";
}

RunFolders::RunFolders(bool startedAgain)
{
    if (startedAgain)
    {
        // The runtime and configuration folders come with the environment of
        // the program that started this one.
        std::error_code error;
        if (const char* folder = std::getenv(kFolderForStartedAgain);
            folder && std::filesystem::is_directory(folder, error))
            ::setenv("TMPDIR", folder, 1);
        return;
    }
    m_forStartedAgain.emplace();
    ::setenv(kFolderForStartedAgain, m_forStartedAgain->path().c_str(), 1);
    m_runtime.emplace(); // made 0700, as a session's runtime folder is
    ::setenv("XDG_RUNTIME_DIR", m_runtime->path().c_str(), 1);
    m_config.emplace();
    ::setenv("XDG_CONFIG_HOME", m_config->path().c_str(), 1);
}

bool RunFolders::StartedAgain(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test"))
            return true;
    return false;
}
} // namespace zyn::test
