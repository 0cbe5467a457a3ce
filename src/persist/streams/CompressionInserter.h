#pragma once

#include "persist/streams/SimpleInserter.h"

#include <zlib.h>

#include <vector>

// zlib compression: stages characters and deflates each full staging buffer.
class CompressionInserter : public SimpleInserter
{
public:
    explicit CompressionInserter(int stagingSize = 0x8000, int level = Z_DEFAULT_COMPRESSION);
    ~CompressionInserter() override;
    CompressionInserter(const CompressionInserter&) = delete;
    CompressionInserter& operator=(const CompressionInserter&) = delete;

    int put(std::streambuf& sink, int c) override;
    // Deflates what is staged with the finish flag: a complete zlib stream.
    bool finish(std::streambuf& sink) override;
    void close(std::streambuf& sink) override { finish(sink); }

private:
    bool Deflate(std::streambuf& sink, int flush);

    int m_size; // 0: the compressor could not be set up, every put fails
    std::vector<unsigned char> m_staging;
    std::vector<unsigned char> m_output;
    z_stream m_stream{};
    bool m_failed = false;
    bool m_finished = false;
};
