#pragma once

#include <cstddef>
#include <string>

namespace zyn::test
{
// Runs every fuzz target registered in this test program (the target files
// it includes) over its seed corpus and the inputs that once broke a reader,
// so the normal build catches a regression without timed fuzzing. The
// sanitizers fail the test on any fault; a target without a single input
// fails it too. `expectedTargets` guards against a target left out.
void ReplayFuzzInputs(std::size_t expectedTargets);

// The bytes of one kept input, fuzz/crashes/<target>/<name>, so a test can
// show what the input once broke. A missing file fails the calling test.
std::string ReadFuzzCrashInput(const char* target, const char* name);
} // namespace zyn::test
