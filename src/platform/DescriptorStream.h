#pragma once

#include <array>
#include <ostream>
#include <streambuf>

namespace zyn
{
// A buffered output stream into a descriptor that someone else opened and
// closes: a save's temporary, which AtomicFile created and holds locked, is
// written through the descriptor it holds and never opened again by name.
// Error() keeps why the first write failed (the stream is bad from then on).
class DescriptorStreambuf : public std::streambuf
{
public:
    explicit DescriptorStreambuf(int descriptor);
    DescriptorStreambuf(const DescriptorStreambuf&) = delete;
    DescriptorStreambuf& operator=(const DescriptorStreambuf&) = delete;

    // The system's error number of the first failed write, 0 while none.
    int Error() const { return m_error; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    // Hands the buffered bytes to the system; false when it refuses them.
    bool Drain();

    int m_descriptor;
    int m_error = 0;
    std::array<char, 64 * 1024> m_buffer{};
};

class DescriptorOstream : public std::ostream
{
public:
    explicit DescriptorOstream(int descriptor);
    // What is still buffered is written; a caller who cares flushes first.
    ~DescriptorOstream() override;

    int Error() const { return m_buffer.Error(); }

private:
    DescriptorStreambuf m_buffer;
};
} // namespace zyn
