#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace zyn::archive
{
// Memory for an array that grows while a document is read. A small array
// lives on the heap. A large one gets a private mapping of its own that
// grows by remapping, so nothing stored is copied, and takes its pages ahead
// of use in batches: fresh pages taken one fault at a time cost far more
// than the writes that fill them, on virtual machines most of all, and the
// heap is no cheaper for large blocks, as it hands them back to the system
// when they are freed and takes them fresh again for the next document.
class PageBuffer
{
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    char* data() const { return m_data; }
    // Bytes that may be written now.
    std::size_t ready() const { return m_ready; }
    // Makes the first `bytes` writable; false when the memory cannot be had.
    bool Make(std::size_t bytes);
    // Room for `bytes`; for a large array address space, taken only as it
    // is written.
    bool Reserve(std::size_t bytes);

private:
    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_ready = 0; // writable now: the capacity on the heap, the pages taken when mapped
    bool m_mapped = false;
};

// An array of plain values in a PageBuffer.
template <class T>
class PagedArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    T* data() { return reinterpret_cast<T*>(m_pages.data()); }
    const T* data() const { return reinterpret_cast<const T*>(m_pages.data()); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    std::size_t size() const { return m_size; }
    void clear() { m_size = 0; }
    // What the array holds in memory.
    std::size_t bytes() const { return m_pages.ready(); }
    bool Reserve(std::size_t count) { return m_pages.Reserve(count * sizeof(T)); }

    // Room for `count` more values; false when the memory cannot be had.
    bool Make(std::size_t count)
    {
        const std::size_t needed = (m_size + count) * sizeof(T);
        return needed <= m_pages.ready() || m_pages.Make(needed);
    }
    // After Make.
    void Append(const T* values, std::size_t count)
    {
        std::memcpy(static_cast<void*>(data() + m_size), values, count * sizeof(T));
        m_size += count;
    }
    void Append(const T& value) { Append(&value, 1); }
    bool push_back(const T& value)
    {
        if (!Make(1))
            return false;
        Append(value);
        return true;
    }

private:
    PageBuffer m_pages;
    std::size_t m_size = 0;
};
} // namespace zyn::archive
