#pragma once

#include <streambuf>

// One stage of an output filter chain: takes characters one at a time and
// writes what it makes of them into the sink buffer.
class SimpleInserter
{
public:
    virtual ~SimpleInserter() = default;
    // Answers c (0 to 255), or -1 when the character could not be passed on.
    virtual int put(std::streambuf& sink, int c) = 0;
    // Writes out whatever the stage still holds; false when a write failed.
    // A second call does nothing more.
    virtual bool finish(std::streambuf&) { return true; }
    // Called when a sink is given at construction.
    virtual void attach(std::streambuf&) {}
    // Called by the owning buffer's destructor while the sink still exists.
    virtual void close(std::streambuf&) {}
};
