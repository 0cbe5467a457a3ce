/*
 * Target functions register themselves by name in one map, and the replay walks that map, handing
 * each function the raw bytes of the files kept for it under corpus and crashes. The replay and
 * the single-input reader find those folders through the same search. Registrations must be made
 * before the replay runs, because it first compares the map's size with the count its caller
 * expects.
 */
#include "support/FuzzReplay.h"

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
    // Built on the first call, so a Registration made during static initialisation finds a ready
    // map whatever order the source files are initialised in.
    static std::map<std::string, zyn::fuzz::Target> targets;
    return targets;
}

// ctest names the source folder; run by hand, the path the compiler saw is
// relative to the build folder, or the program runs from the source.
std::filesystem::path FuzzFolder()
{
    std::vector<std::filesystem::path> candidates{std::filesystem::path(__FILE__).parent_path() / "../../fuzz",
                                                  "fuzz"};
    if (const char* source = std::getenv("ZYN_TEST_SOURCE_DIR"))
        candidates.insert(candidates.begin(), std::filesystem::path(source) / "fuzz");
    for (const auto& candidate : candidates)
        if (std::filesystem::is_directory(candidate / "corpus"))
            return candidate;
    // With no corpus found, the first candidate still goes back, so the caller's failure message
    // has a path to name.
    return candidates.front();
}
} // namespace

zyn::fuzz::Registration::Registration(std::string_view name, Target target)
{
    // A second registration under the same name replaces the first, which leaves the map one short
    // of the expected count.
    Targets()[std::string(name)] = target;
}

std::string zyn::test::ReadFuzzCrashInput(const char* target, const char* name)
{
    const std::filesystem::path path = FuzzFolder() / "crashes" / target / name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.is_open()) << "missing " << path;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void zyn::test::ReplayFuzzInputs(std::size_t expectedTargets)
{
    const std::filesystem::path root = FuzzFolder();
    ASSERT_TRUE(std::filesystem::is_directory(root / "corpus")) << root;
    ASSERT_EQ(Targets().size(), expectedTargets);
    for (const auto& [name, target] : Targets())
    {
        std::size_t inputs = 0;
        for (const char* kind : {"corpus", "crashes"})
        {
            // Either folder may be absent; only the two together must yield at least one input.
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
                // An empty file arrives as size 0, possibly with a null pointer, so a target must
                // not read before checking the size.
                target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
                ++inputs;
            }
        }
        EXPECT_GT(inputs, 0u) << "no seeds for " << name;
    }
}
