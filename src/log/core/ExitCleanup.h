#pragma once

#include <functional>

namespace zyn
{
// Clean-ups that must run once when the process ends (process-wide objects
// such as the panel field list and the streams modules keep for the whole
// run). They run in reverse order of registration, so something registered
// later, which may use what was registered earlier, goes first.
//
// The shell calls RunExitCleanups at shut-down; should it not get there, the
// list is run from the C library's exit handlers. Each handler runs once.
void RegisterExitCleanup(std::function<void()> handler);
void RunExitCleanups();
} // namespace zyn
