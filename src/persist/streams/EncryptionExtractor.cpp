#include "persist/streams/EncryptionExtractor.h"

EncryptionExtractor::EncryptionExtractor(int blockSize) : m_block(static_cast<std::size_t>(blockSize > 0 ? blockSize : 1))
{
}

int EncryptionExtractor::get(std::streambuf& source)
{
    if (m_position == m_count)
    {
        const std::streamsize got =
            source.sgetn(reinterpret_cast<char*>(m_block.data()), static_cast<std::streamsize>(m_block.size()));
        if (got <= 0)
            return kEnd;
        try
        {
            CipherTransform(&m_context, false, false, m_block.data(), static_cast<std::size_t>(got));
        }
        catch (int)
        {
            return kDamaged;
        }
        m_count = static_cast<std::size_t>(got);
        m_position = 0;
    }
    return m_block[m_position++];
}
