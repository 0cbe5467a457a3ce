#include "persist/streams/CompressionInserter.h"

CompressionInserter::CompressionInserter(int stagingSize, int level) : m_size(stagingSize > 0 ? stagingSize : 0)
{
    if (m_size == 0 || deflateInit(&m_stream, level) != Z_OK)
    {
        m_size = 0;
        return;
    }
    m_staging.resize(static_cast<std::size_t>(m_size));
    m_output.resize(static_cast<std::size_t>(m_size));
}

CompressionInserter::~CompressionInserter()
{
    if (m_size != 0)
        deflateEnd(&m_stream);
}

int CompressionInserter::put(std::streambuf& sink, int c)
{
    if (m_size == 0 || m_finished)
        return -1;
    m_staging[m_stream.avail_in++] = static_cast<unsigned char>(c);
    if (m_stream.avail_in < static_cast<unsigned>(m_size))
        return c & 0xFF;
    return Deflate(sink, Z_NO_FLUSH) ? (c & 0xFF) : -1;
}

bool CompressionInserter::finish(std::streambuf& sink)
{
    if (m_size == 0)
        return false;
    if (m_finished)
        return !m_failed;
    m_finished = true;
    return Deflate(sink, Z_FINISH) && !m_failed;
}

// Gives deflate the staged bytes; every output area it fills goes to the sink.
// Bytes deflate did not take are dropped on failure, so staging starts empty.
bool CompressionInserter::Deflate(std::streambuf& sink, int flush)
{
    m_stream.next_in = m_staging.data();
    bool ok = true;
    for (;;)
    {
        m_stream.next_out = m_output.data();
        m_stream.avail_out = static_cast<uInt>(m_size);
        const int result = deflate(&m_stream, flush);
        if (result == Z_STREAM_ERROR)
        {
            ok = false;
            break;
        }
        const auto produced = static_cast<std::streamsize>(m_size - static_cast<int>(m_stream.avail_out));
        if (produced > 0 && sink.sputn(reinterpret_cast<const char*>(m_output.data()), produced) != produced)
        {
            ok = false;
            break;
        }
        if (m_stream.avail_out != 0 || result == Z_STREAM_END)
            break;
    }
    m_stream.avail_in = 0;
    if (!ok)
        m_failed = true;
    return ok;
}
