#pragma once

#include <cstddef>

namespace zyn
{
// Asks the kernel to back the memory at `start` with large pages (2 MB on
// x86-64) wherever whole ones fit, before anything is written there. A
// buffer of tens of megabytes otherwise costs a page fault for each 4 KB it
// is filled with, which on a virtual machine comes to more than filling it.
// Only a hint: where the system gives large pages on request only when
// asked, or not at all, nothing else changes.
void AdviseLargePages(const void* start, std::size_t bytes);
} // namespace zyn
