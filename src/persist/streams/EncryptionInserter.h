#pragma once

#include "persist/streams/CipherContext.h"
#include "persist/streams/SimpleInserter.h"

#include <vector>

// Encrypts in blocks; the last partial block is written by finish().
class EncryptionInserter : public SimpleInserter
{
public:
    explicit EncryptionInserter(int blockSize = 0x4000);

    int put(std::streambuf& sink, int c) override;
    bool finish(std::streambuf& sink) override;
    void close(std::streambuf& sink) override { finish(sink); }

private:
    bool Flush(std::streambuf& sink, bool final);

    std::vector<std::uint8_t> m_block;
    std::size_t m_fill = 0;
    CipherContext m_context;
    bool m_failed = false;
};
