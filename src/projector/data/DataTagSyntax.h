#pragma once

#include "platform/CString.h"

#include <cstdint>
#include <string>

// The small text syntaxes of the command elements: numbers in attributes,
// escapes in texts, hexadecimal byte strings, truth words.
namespace DataTagSyntax
{
// The end text that stands for a zero byte: a backslash and the digit 0.
inline constexpr const char* kZeroMarker = "\\0";
inline bool IsZeroMarker(const CString& text)
{
    return text == kZeroMarker;
}

// Backslash-r, backslash-n and backslash-t become CR, LF and tab; nothing
// else is an escape (so "\0" stays two characters).
CString ReplaceEscapes(const CString& text);

// Automatic base (0x hexadecimal, leading 0 octal, else decimal), reading
// stops at the first character that does not fit.
std::uint32_t ParseUnsigned(const CString& text);
std::int32_t ParseSigned(const CString& text);
// The same over 64 bits, saturating at the largest value.
std::uint64_t ParseUnsigned64(const CString& text);

// True for a non-empty text made only of the digits 0-9.
bool IsAllDigits(const CString& text);

// Hexadecimal pairs: blanks between bytes are skipped, every other
// character starts a pair with the one after it, a single character left at
// the end is ignored. A pair reads as the value of its hexadecimal prefix
// ("0x" is 0, "a " is 0x0A, "x1" is 0).
std::string ParseHexBytes(const CString& text);

// The endian attribute of int16, int32, float and double: "little" or
// "big" in any case; any other word throws the endian error text.
void CheckEndian(const CString& value);

// A float or double value attribute that gives raw bits: "0x" with a
// lower-case x.
inline bool IsRawBits(const CString& value)
{
    return value.GetLength() >= 2 && value[0] == '0' && value[1] == 'x';
}

// "true", "yes", "on" in any case, or exactly "1".
bool IsTrueWord(const CString& text);
} // namespace DataTagSyntax
