#include "persist/streams/EclOutputImpl.h"

namespace ecl
{
output_impl::output_impl(unsigned options) : m_options(options) {}

void output_impl::install_filters()
{
    std::streambuf* plain = plain_buffer();
    if (m_options & (kCompress | kEncrypt))
    {
        const char header[4] = {'\xA5', '\xA5', '\xA5', static_cast<char>(m_options & 0xFF)};
        plain->sputn(header, sizeof header);
    }
    std::streambuf* last = plain;
    if (m_options & (kEncrypt | kEncryptNoHeader))
    {
        m_encrypt.set_sink(last);
        last = &m_encrypt;
    }
    if (m_options & kCompress)
    {
        m_compress.set_sink(last);
        last = &m_compress;
    }
    if (m_options & (kCarriageReturn | kCarriageReturnLog))
    {
        m_carriageReturn.set_sink(last);
        last = &m_carriageReturn;
    }
    if (last != plain)
        install_buffer(last);
}

bool output_impl::finish_filters()
{
    bool ok = true;
    if (m_carriageReturn.sink())
        ok = m_carriageReturn.finish() && ok;
    if (m_compress.sink())
        ok = m_compress.finish() && ok;
    if (m_encrypt.sink())
        ok = m_encrypt.finish() && ok;
    return ok;
}
} // namespace ecl
