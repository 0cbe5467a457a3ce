#include "persist/streams/CompressionExtractor.h"

CompressionExtractor::CompressionExtractor(int bufferSize) : m_size(bufferSize > 0 ? bufferSize : 0)
{
    if (m_size == 0 || inflateInit(&m_stream) != Z_OK)
    {
        m_size = 0;
        m_final = kDamaged;
        return;
    }
    m_initialised = true;
    m_input.resize(static_cast<std::size_t>(m_size));
    m_output.resize(static_cast<std::size_t>(m_size));
}

CompressionExtractor::~CompressionExtractor()
{
    if (m_initialised)
        inflateEnd(&m_stream);
}

int CompressionExtractor::get(std::streambuf& source)
{
    if (m_position < m_fill)
        return m_output[static_cast<std::size_t>(m_position++)];
    if (m_size == 0)
        return m_final;
    for (;;)
    {
        if (m_stream.avail_in == 0)
        {
            const std::streamsize got = source.sgetn(reinterpret_cast<char*>(m_input.data()), m_size);
            if (got <= 0)
            {
                // Input exhausted before the end marker.
                m_size = 0;
                m_final = m_sawInput ? kDamaged : kEnd;
                return m_final;
            }
            m_sawInput = true;
            m_stream.next_in = m_input.data();
            m_stream.avail_in = static_cast<uInt>(got);
        }
        m_stream.next_out = m_output.data();
        m_stream.avail_out = static_cast<uInt>(m_size);
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        const int produced = m_size - static_cast<int>(m_stream.avail_out);
        if (result == Z_STREAM_END)
        {
            m_size = 0;
            m_final = kEnd;
            if (produced == 0)
                return kEnd;
        }
        else if (result != Z_OK && result != Z_BUF_ERROR)
        {
            m_size = 0;
            m_final = kDamaged;
            return kDamaged;
        }
        if (produced > 0)
        {
            m_position = 0;
            m_fill = produced;
            return m_output[static_cast<std::size_t>(m_position++)];
        }
    }
}
