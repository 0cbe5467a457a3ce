#pragma once

#include "persist/streams/CipherContext.h"
#include "persist/streams/SimpleExtractor.h"

#include <vector>

// Decrypts block by block as the reader asks for characters.
class EncryptionExtractor : public SimpleExtractor
{
public:
    explicit EncryptionExtractor(int blockSize = 4096);

    int get(std::streambuf& source) override;

private:
    std::vector<std::uint8_t> m_block;
    std::size_t m_count = 0;
    std::size_t m_position = 0;
    CipherContext m_context;
};
