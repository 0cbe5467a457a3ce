#pragma once

#include "persist/streams/FilteringInputStreambuf.h"

#include <istream>

// An input stream answering what an extractor makes of another stream's
// buffer (which it does not own).
template <class Extractor>
class FilteringIstream : public std::istream
{
public:
    template <class... Args>
    explicit FilteringIstream(std::istream& source, Args&&... args)
        : std::istream(nullptr), m_buffer(source.rdbuf(), std::forward<Args>(args)...)
    {
        rdbuf(&m_buffer);
    }

private:
    FilteringInputStreambuf<Extractor> m_buffer;
};
