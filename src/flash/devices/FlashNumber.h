#pragma once

#include <cstdint>
#include <string_view>

namespace zyn::flash
{
// As 64-bit strtoull with base 0: leading white space, an optional sign, then
// "0x" hexadecimal, a leading "0" octal, else decimal, stopping at the first
// character that does not fit. Overflow saturates; a '-' negates modulo 2^64.
std::uint64_t ParseUnsigned64(std::string_view text);
} // namespace zyn::flash
