#pragma once

#include "platform/CString.h"

#include <cstdint>
#include <optional>
#include <string>

// The download range of the command-line option
// "-flashloader:<image>,range(<start><separator><end>)": two whole numbers in
// the automatic base (0x hexadecimal, a leading 0 octal, else decimal), each
// within 32 bits, one separator character between them (anything but a
// letter, a digit, ')' or a comma, which once cut the end off) and ")"
// last. A range written any other way would erase what nobody meant to, so
// it is refused as a whole.
struct FlashRangeOption
{
    std::uint32_t start = 0;
    std::uint32_t end = 0; // the last byte, included

    struct Parsed;
    // `text` is the option's part after the image's comma, "range(" in any case first.
    static Parsed Parse(const std::string& text);
};

struct FlashRangeOption::Parsed
{
    std::optional<FlashRangeOption> range;
    // Why the text is no range, when it is not: "the start is not a number".
    CString problem;
};
