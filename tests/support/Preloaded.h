#pragma once

#include <string>
#include <vector>

namespace zyn::test
{
// The environment entries ("NAME=value") that have a program started with
// them load `libraries` first (tests/wallclock): LD_PRELOAD, after whatever
// this process was given, and the sanitizers told not to insist on coming
// first.
std::vector<std::string> Preloaded(const std::vector<std::string>& libraries);
} // namespace zyn::test
