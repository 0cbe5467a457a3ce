#include "persist/markup/MarkupInput.h"

std::string MarkupInput::FromFileBytes(std::string bytes)
{
    const std::size_t eof = bytes.find('\x1A');
    if (eof != std::string::npos)
        bytes.resize(eof);
    std::size_t out = 0;
    for (std::size_t in = 0; in < bytes.size(); ++in)
    {
        if (bytes[in] == '\r' && in + 1 < bytes.size() && bytes[in + 1] == '\n')
            continue;
        bytes[out++] = bytes[in];
    }
    bytes.resize(out);
    return bytes;
}
