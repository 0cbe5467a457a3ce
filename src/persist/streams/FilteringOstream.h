#pragma once

#include "persist/streams/FilteringOutputStreambuf.h"

#include <ostream>

// An output stream whose characters pass an inserter on their way into the
// buffer of another stream (which it does not own).
template <class Inserter>
class FilteringOstream : public std::ostream
{
public:
    template <class... Args>
    explicit FilteringOstream(std::ostream& target, Args&&... args)
        : std::ostream(nullptr), m_buffer(target.rdbuf(), std::forward<Args>(args)...)
    {
        rdbuf(&m_buffer);
    }

    // Finishes the inserter into the target; false when a write failed.
    bool finish() { return m_buffer.finish() && !fail(); }
    FilteringOutputStreambuf<Inserter>& buffer() noexcept { return m_buffer; }

private:
    FilteringOutputStreambuf<Inserter> m_buffer;
};
