/*
 * Collects output in a fixed buffer and passes it to write() when it fills up, on a flush and on
 * destruction.
 */
#include "platform/DescriptorStream.h"

#include <cerrno>

#include <unistd.h>

namespace zyn
{
DescriptorStreambuf::DescriptorStreambuf(int descriptor) : m_descriptor(descriptor)
{
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

bool DescriptorStreambuf::Drain()
{
    // After a failure nothing more is written, so the first error number stays.
    if (m_error != 0)
        return false;
    const char* next = pbase();
    while (next < pptr())
    {
        const ssize_t written = ::write(m_descriptor, next, static_cast<std::size_t>(pptr() - next));
        if (written > 0)
        {
            // write() may take only part of the bytes; the loop goes on with the rest.
            next += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A write of nothing at all says nothing; it still took nothing.
        m_error = written < 0 ? errno : EIO;
        return false;
    }
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return true;
}

DescriptorStreambuf::int_type DescriptorStreambuf::overflow(int_type c)
{
    if (!Drain())
        return traits_type::eof();
    // An eof argument asks for a drain only; not_eof turns it into a value that means success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int DescriptorStreambuf::sync()
{
    return Drain() ? 0 : -1;
}

DescriptorOstream::DescriptorOstream(int descriptor) : std::ostream(nullptr), m_buffer(descriptor)
{
    // The base is built before m_buffer, so it starts with no buffer; rdbuf also clears the bad
    // state that left.
    rdbuf(&m_buffer);
}

DescriptorOstream::~DescriptorOstream()
{
    m_buffer.pubsync();
}
} // namespace zyn
