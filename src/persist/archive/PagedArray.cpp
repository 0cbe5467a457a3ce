#include "persist/archive/PagedArray.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace zyn::archive
{
namespace
{
// Up to this size an array lives on the heap, where the memory of the last
// small document is still at hand for the next one.
constexpr std::size_t kHeapMost = 0x10000;
constexpr std::size_t kHeapLeast = 0x400;
constexpr std::size_t kMostAhead = 0x200000;

std::size_t PageSize()
{
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t WholePages(std::size_t bytes)
{
    return (bytes + PageSize() - 1) / PageSize() * PageSize();
}
} // namespace

PageBuffer::~PageBuffer()
{
    if (m_mapped)
        munmap(m_data, m_capacity);
    else
        std::free(m_data);
}

bool PageBuffer::Reserve(std::size_t bytes)
{
    if (bytes <= m_capacity)
        return true;
    if (bytes <= kHeapMost)
    {
        void* grown = std::realloc(m_data, std::max(bytes, kHeapLeast));
        if (!grown)
            return false;
        m_data = static_cast<char*>(grown);
        m_capacity = m_ready = std::max(bytes, kHeapLeast);
        return true;
    }
    bytes = WholePages(bytes);
    if (m_mapped)
    {
        void* moved = mremap(m_data, m_capacity, bytes, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            return false;
        m_data = static_cast<char*>(moved);
        m_capacity = bytes;
        return true;
    }
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    if (m_data)
        std::memcpy(mapped, m_data, m_ready);
    std::free(m_data);
    m_data = static_cast<char*>(mapped);
    m_mapped = true;
    m_capacity = bytes;
    return true;
}

bool PageBuffer::Make(std::size_t bytes)
{
    if (bytes <= m_ready)
        return true;
    if (bytes > m_capacity && !Reserve(std::max(bytes, m_capacity * 2)))
        return false;
    if (!m_mapped)
        return true;
    // A large array takes its next pages ahead, as many as it holds already
    // up to a limit, so that what it takes and never uses stays in
    // proportion. A kernel without the call leaves them to be taken as they
    // are written.
    const std::size_t ahead = std::clamp(m_ready, kHeapMost, kMostAhead);
    const std::size_t ready = std::min(m_capacity, WholePages(std::max(bytes, m_ready + ahead)));
    const std::size_t from = m_ready / PageSize() * PageSize();
    madvise(m_data + from, ready - from, MADV_POPULATE_WRITE);
    m_ready = ready;
    return true;
}
} // namespace zyn::archive
