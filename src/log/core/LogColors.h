#pragma once

#include <cstdint>

// Colour words: the low 24 bits are a colour value with red in the LOW byte
// (then green, then blue), so pure red is 0x0000ff. Two special words stand
// for the window's own colours, and a top byte of 3 marks a colour picked in
// the colour dialog.
namespace LogColor
{
inline constexpr std::uint32_t kDefaultText = 0x2000000u;
inline constexpr std::uint32_t kDefaultBack = 0x2ffffffu;
inline constexpr std::uint32_t kCustomMarker = 0x3000000u;

inline constexpr std::uint32_t Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return red | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16);
}
} // namespace LogColor
