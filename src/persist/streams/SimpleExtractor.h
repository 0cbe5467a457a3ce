#pragma once

#include <streambuf>

// One stage of an input filter chain: answers the next character it makes of
// what it reads from the source buffer.
class SimpleExtractor
{
public:
    // get() answers this at the end of the data.
    static constexpr int kEnd = -1;
    // get() answers this when the data is damaged (a truncated or corrupt
    // compressed stream): the reading stream then fails instead of ending.
    static constexpr int kDamaged = -2;

    virtual ~SimpleExtractor() = default;
    // The next character (0 to 255), kEnd, or kDamaged.
    virtual int get(std::streambuf& source) = 0;
    // Called by the owning buffer's destructor while the source still exists.
    virtual void close(std::streambuf&) {}
};
