#pragma once

#include "platform/CString.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The two Umbrix lookup tables computed from a curve file: the wanted output
// level against a 0-255 input index, as pairs "index value" (a decimal index,
// white space, a decimal value) up to the end of the file.
namespace UmbrixTables
{
struct CurveEntry
{
    std::int32_t index;
    float value;
};

struct Tables
{
    // T[v]: the first input index at which the curve reaches level v
    // (0xFFFF where none does, from the top down).
    std::array<std::uint16_t, 32> inverse{};
    // The gain 31 / level of every input index in the chip's encoding.
    std::array<std::uint16_t, 256> gain{};
};

// The gain encodings: chip modes 3 and 5 have fixed-point gains; every other
// mode (also a call without a chip) the exponent/mantissa code.
inline constexpr int kFixedGain2048Mode = 3;
inline constexpr int kFixedGain128Mode = 5;
inline constexpr int kDefaultMode = 7;

// Reads the entries of a curve file. Throws "CalcUmbrixLUT: ..." texts: the
// file cannot be opened, it holds fewer than 2 or more than 256 entries, an
// index outside 0..255, or a value that is negative or beyond single
// precision (none of which the tables could hold).
std::vector<CurveEntry> ReadCurveFile(const CString& name);
// The same for the text of a curve file; `name` goes into the messages.
std::vector<CurveEntry> ParseCurve(const std::string& text, const CString& name);

// Both tables. Throws "CalcUmbrixLUT: Entries must be in ascending order"
// when the indices do not rise or the values turn, and a text of its own for
// a curve whose top level is 0 (every gain would be infinite).
Tables Compute(const std::vector<CurveEntry>& curve, int mode);

// The exponent/mantissa code E * 128 + M of a gain, standing for
// 2^(E-20) * (1 + M/128); 0 for a gain that is not positive and finite.
std::uint16_t EncodeGain(double gain);
} // namespace UmbrixTables
