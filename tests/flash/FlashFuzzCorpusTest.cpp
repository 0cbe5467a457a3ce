// The flash loader's fuzz targets replay their seeds and every input that
// once broke a reader, so the normal build catches a regression.
#include "../../fuzz/targets/FuzzTarget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
std::map<std::string, zyn::fuzz::Target>& Targets()
{
    static std::map<std::string, zyn::fuzz::Target> targets;
    return targets;
}
} // namespace

zyn::fuzz::Registration::Registration(std::string_view name, Target target)
{
    Targets()[std::string(name)] = target;
}

#include "../../fuzz/targets/FuzzFlashDefaults.cpp"
#include "../../fuzz/targets/FuzzFlashTable.cpp"
#include "../../fuzz/targets/FuzzFlashVeskDefaults.cpp"

TEST(FlashFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    std::vector<std::filesystem::path> candidates{std::filesystem::path(__FILE__).parent_path() / "../../fuzz",
                                                  "fuzz"};
    if (const char* source = std::getenv("ZYN_TEST_SOURCE_DIR"))
        candidates.insert(candidates.begin(), std::filesystem::path(source) / "fuzz");
    std::filesystem::path root = candidates.front();
    for (const auto& candidate : candidates)
        if (std::filesystem::is_directory(candidate / "corpus"))
        {
            root = candidate;
            break;
        }
    ASSERT_TRUE(std::filesystem::is_directory(root / "corpus")) << root;
    ASSERT_EQ(Targets().size(), 3u);
    for (const auto& [name, target] : Targets())
    {
        std::size_t inputs = 0;
        for (const char* kind : {"corpus", "crashes"})
        {
            const std::filesystem::path folder = root / kind / name;
            if (!std::filesystem::is_directory(folder))
                continue;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
            {
                if (!entry.is_regular_file())
                    continue;
                SCOPED_TRACE(entry.path().string());
                std::ifstream file(entry.path(), std::ios::binary);
                const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
                ++inputs;
            }
        }
        EXPECT_GT(inputs, 0u) << "no seeds for " << name;
    }
}
