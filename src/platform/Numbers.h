#pragma once

#include <cstdint>
#include <string>

// Number parsing and printing with the semantics the stored files and the
// expression language were written against: 32-bit Windows `long`, and the C
// locale whatever the user's desktop uses. Never call strtoul, strtol, atof or
// printf("%f") on data directly: on this platform `long` is 64 bits (so
// "4294967296" would not saturate) and Qt sets the process locale.
namespace zyn
{
// ASCII-only character classes: safe on any char, including bytes >= 0x80.
inline bool IsSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}
inline bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}
inline bool IsAlpha(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
inline bool IsAlnum(char ch)
{
    return IsAlpha(ch) || IsDigit(ch);
}
inline bool IsXDigit(char ch)
{
    return IsDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
// The value of a hexadecimal digit, -1 for any other character.
inline int HexDigitValue(char ch)
{
    if (IsDigit(ch))
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

struct ParsedInteger
{
    std::uint32_t bits = 0; // the result as the 32-bit call returns it
    const char* end = nullptr; // first character not used (the text itself when no digits)
    bool overflow = false; // the call would have set ERANGE
};

// As 32-bit strtoul: leading white space, an optional sign, then digits in
// `base` (0: "0x" hexadecimal, a leading "0" octal, else decimal). Parsing stops
// at the first character that does not fit. Overflow saturates at 4294967295;
// a leading '-' negates modulo 2^32 ("-1" gives 4294967295).
ParsedInteger ParseUnsigned(const char* text, int base = 0);

// As 32-bit strtol: saturates at INT32_MIN / INT32_MAX.
ParsedInteger ParseSigned(const char* text, int base = 0);

inline std::uint32_t StrToUL(const char* text, const char** end = nullptr, int base = 0)
{
    const ParsedInteger r = ParseUnsigned(text, base);
    if (end)
        *end = r.end;
    return r.bits;
}

inline std::int32_t StrToL(const char* text, const char** end = nullptr, int base = 0)
{
    const ParsedInteger r = ParseSigned(text, base);
    if (end)
        *end = r.end;
    return static_cast<std::int32_t>(r.bits);
}

// As strtod in the C locale over the decimal forms only: white space, a sign,
// digits with an optional '.' fraction and an optional exponent. Hexadecimal
// floats, "inf" and "nan" are not numbers in these files. `end` is the text
// itself when no number was found.
double StrToD(const char* text, const char** end = nullptr);

// As atof: StrToD without the end pointer; unusable text gives 0.
inline double AtoF(const char* text)
{
    return StrToD(text, nullptr);
}

// printf conversions in the C locale.
std::string FormatFixed(double value, int precision = 6); // "%.*f"
std::string FormatGeneral(double value, int precision = 6); // "%.*g"
std::string FormatInt(std::int32_t value); // "%d"
std::string FormatUnsigned(std::uint32_t value); // "%u"
std::string FormatHex(std::uint32_t value, int width = 0, bool upper = true); // "%0*X"

// Integer conversion of a floating value as the x86 code did it: truncate
// toward zero to 64 bits, keep the low 32 bits. NaN, infinities and values
// beyond the 64-bit range give 0 instead of undefined behaviour.
std::uint32_t TruncateToLow32(double value);
} // namespace zyn
