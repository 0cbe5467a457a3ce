#include "persist/PagedArray.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace zyn::archive
{
namespace
{
constexpr std::size_t kLeast = 0x10000;
constexpr std::size_t kStep = 0x200000;

// Asks the kernel for the pages of [begin, end) in one call; a kernel
// without the call leaves them to be taken as they are written.
void TakePages(char* begin, char* end)
{
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}
} // namespace

PageBuffer::~PageBuffer()
{
    std::free(m_data);
}

bool PageBuffer::Reserve(std::size_t bytes)
{
    if (bytes <= m_capacity)
        return true;
    bytes = std::max(bytes, kLeast);
    void* grown = std::realloc(m_data, bytes);
    if (!grown)
        return false;
    m_data = static_cast<char*>(grown);
    m_capacity = bytes;
    return true;
}

bool PageBuffer::Make(std::size_t bytes)
{
    if (bytes <= m_ready)
        return true;
    if (bytes > m_capacity && !Reserve(std::max(bytes, m_capacity * 2)))
        return false;
    // An array that has outgrown its first pages takes the next ones ahead,
    // as many as it holds already up to a limit, so that what it takes and
    // never uses stays in proportion.
    const std::size_t step = std::clamp(m_ready, kLeast, kStep);
    const std::size_t ready = std::min(m_capacity, std::max(bytes, m_ready + step));
    if (m_ready >= kLeast)
        TakePages(m_data + m_ready, m_data + ready);
    m_ready = ready;
    return true;
}
} // namespace zyn::archive
