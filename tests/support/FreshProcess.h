#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zyn::test
{
// Runs `body` in a process of its own, this test program started afresh and
// running only the calling test up to this point: no application object and
// no process-wide state of the tests before it, however the program is run
// (whole, in shards or one test at a time). The body's failures fail the
// calling test, each with its place and message. For tests of what happens
// before anything is set up.
void InAFreshProcess(const std::function<void()>& body);
// The same with `environment` ("NAME=value") added to the fresh process's,
// which has it from its start (a library to preload, see Preloaded.h).
void InAFreshProcess(const std::vector<std::string>& environment, const std::function<void()>& body);
} // namespace zyn::test
