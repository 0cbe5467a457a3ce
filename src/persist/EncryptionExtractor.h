#pragma once

#include "persist/CipherContext.h"
#include "persist/SimpleExtractor.h"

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
