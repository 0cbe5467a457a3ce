/*
 * Builds the two environment entries for a preloaded start, adding to the values this process
 * already has.
 */
#include "support/Preloaded.h"

#include <cstdlib>

namespace zyn::test
{
std::vector<std::string> Preloaded(const std::vector<std::string>& libraries)
{
    std::string preload;
    if (const char* outer = std::getenv("LD_PRELOAD"); outer != nullptr && *outer != '\0')
        preload = outer;
    // An outer "a.so" and the library "b.so" give "a.so:b.so".
    for (const std::string& library : libraries)
        preload += (preload.empty() ? "" : ":") + library;
    // The sanitizers' runtime is no longer the first library then.
    std::string sanitizer = "verify_asan_link_order=0";
    // Ours goes last, as a later option overrides an earlier one.
    if (const char* outer = std::getenv("ASAN_OPTIONS"); outer != nullptr && *outer != '\0')
        sanitizer = std::string(outer) + ":" + sanitizer;
    return {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=" + sanitizer};
}
} // namespace zyn::test
