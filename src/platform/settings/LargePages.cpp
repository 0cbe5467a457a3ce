/*
 * Shrinks a memory range inward to whole 2 MB pages and advises the kernel on those alone.
 */
#include "platform/settings/LargePages.h"

#include <cstdint>

#include <sys/mman.h>

namespace zyn
{
namespace
{
constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
} // namespace

void AdviseLargePages(const void* start, std::size_t bytes)
{
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (from + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (from + bytes) & ~(kLargePage - 1);
    // For 1 MB at address 2.5 MB, first is 4 MB and last 2 MB, so the unsigned length would wrap.
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
} // namespace zyn
