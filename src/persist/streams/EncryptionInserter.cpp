#include "persist/streams/EncryptionInserter.h"

EncryptionInserter::EncryptionInserter(int blockSize) : m_block(static_cast<std::size_t>(blockSize > 0 ? blockSize : 1))
{
}

bool EncryptionInserter::Flush(std::streambuf& sink, bool final)
{
    try
    {
        CipherTransform(&m_context, true, final, m_block.data(), m_fill);
    }
    catch (int)
    {
        m_fill = 0;
        m_failed = true;
        return false;
    }
    const auto length = static_cast<std::streamsize>(m_fill);
    m_fill = 0;
    if (sink.sputn(reinterpret_cast<const char*>(m_block.data()), length) != length)
    {
        m_failed = true;
        return false;
    }
    return true;
}

int EncryptionInserter::put(std::streambuf& sink, int c)
{
    m_block[m_fill++] = static_cast<std::uint8_t>(c);
    if (m_fill < m_block.size())
        return c & 0xFF;
    return Flush(sink, false) ? (c & 0xFF) : -1;
}

bool EncryptionInserter::finish(std::streambuf& sink)
{
    if (m_fill > 0)
        Flush(sink, true);
    return !m_failed;
}
