#pragma once

#include "persist/streams/SimpleExtractor.h"

#include <zlib.h>

#include <vector>

// zlib decompression. A stream that stops before its end marker, or corrupt
// data, answers kDamaged so the reader fails rather than taking what came out
// as the whole document. A source with no bytes at all is an empty stream.
class CompressionExtractor : public SimpleExtractor
{
public:
    explicit CompressionExtractor(int bufferSize = 0x4000);
    ~CompressionExtractor() override;
    CompressionExtractor(const CompressionExtractor&) = delete;
    CompressionExtractor& operator=(const CompressionExtractor&) = delete;

    int get(std::streambuf& source) override;

private:
    int m_size; // 0 once the stream has ended or failed
    int m_position = 0;
    int m_fill = 0;
    std::vector<unsigned char> m_input;
    std::vector<unsigned char> m_output;
    z_stream m_stream{};
    bool m_initialised = false;
    bool m_sawInput = false;
    int m_final = kEnd; // what get answers once disabled
};
