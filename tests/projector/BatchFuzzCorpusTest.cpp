// The batch-file fuzz target's seeds and every input that once broke the
// reader run here as ordinary cases.
#include "../../fuzz/targets/FuzzTarget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
zyn::fuzz::Target g_batch = nullptr;
} // namespace

zyn::fuzz::Registration::Registration(std::string_view, Target target)
{
    g_batch = target;
}

#include "../../fuzz/targets/FuzzBatchFile.cpp"

TEST(BatchFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    std::vector<std::filesystem::path> candidates{
        std::filesystem::path(__FILE__).parent_path() / "../../fuzz", "fuzz"};
    if (const char* source = std::getenv("ZYN_TEST_SOURCE_DIR"))
        candidates.insert(candidates.begin(), std::filesystem::path(source) / "fuzz");
    std::filesystem::path root = candidates.front();
    for (const auto& candidate : candidates)
        if (std::filesystem::is_directory(candidate / "corpus" / "batch"))
        {
            root = candidate;
            break;
        }
    ASSERT_NE(g_batch, nullptr);
    std::size_t inputs = 0;
    for (const char* kind : {"corpus", "crashes"})
    {
        const std::filesystem::path folder = root / kind / "batch";
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            if (!entry.is_regular_file())
                continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream file(entry.path(), std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
            g_batch(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++inputs;
        }
    }
    EXPECT_GE(inputs, 5u);
}
