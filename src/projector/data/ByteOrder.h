#pragma once

#include <cstdint>

// Element words in a command's bytes: "little" puts the least significant
// byte first, any other order the most significant.
namespace ByteOrder
{
inline void Write(std::uint8_t* out, std::uint64_t word, int width, bool little)
{
    for (int i = 0; i < width; ++i)
    {
        const int shift = 8 * (little ? i : width - 1 - i);
        out[i] = static_cast<std::uint8_t>(word >> shift);
    }
}

inline std::uint64_t Read(const std::uint8_t* in, int width, bool little)
{
    std::uint64_t word = 0;
    for (int i = 0; i < width; ++i)
    {
        const int shift = 8 * (little ? i : width - 1 - i);
        word |= static_cast<std::uint64_t>(in[i]) << shift;
    }
    return word;
}

// The bits of an element `width` bytes wide (1, 2 or 4).
inline std::uint32_t WidthMask(int width)
{
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
}
} // namespace ByteOrder
