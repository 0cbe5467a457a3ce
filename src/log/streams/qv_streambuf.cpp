#include "log/streams/qv_streambuf.h"

qv_streambuf::qv_streambuf(int putAreaSize) : m_putAreaSize(putAreaSize > 0 ? putAreaSize : 0)
{
    if (m_putAreaSize > 0)
    {
        m_putArea = std::make_unique<char[]>(static_cast<std::size_t>(m_putAreaSize));
        setp(m_putArea.get(), m_putArea.get() + m_putAreaSize);
    }
}

// A subclass's FlushBuffer cannot run from here (that part of the object is
// already gone): a subclass with a put area flushes in its own destructor.
qv_streambuf::~qv_streambuf() = default;

void qv_streambuf::FlushBuffer() {}

qv_streambuf::int_type qv_streambuf::overflow(int_type ch)
{
    if (!m_putArea)
        return traits_type::eof();
    if (pptr() == epptr())
    {
        FlushBuffer();
        // A hook that did not take the characters has dropped them.
        if (pptr() == epptr())
            setp(m_putArea.get(), m_putArea.get() + m_putAreaSize);
    }
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
    {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

int qv_streambuf::sync()
{
    FlushBuffer();
    return 0;
}
