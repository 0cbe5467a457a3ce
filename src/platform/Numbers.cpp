/*
 * Parses and prints numbers so that results depend neither on the width of long nor on the process
 * locale. Both integer parsers share one scanner that collects sign and magnitude in 64 bits, then
 * apply their own 32-bit limits. Floating text is first checked by hand and only the accepted part
 * goes to the C library. Printing of floating and hexadecimal values runs under a scoped C locale.
 */
#include "platform/Numbers.h"

#include "platform/CLocale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zyn
{
namespace
{
int DigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A' + 10;
    // Larger than any base allowed, so the digit loop in ScanMagnitude stops here, also at the
    // terminating zero.
    return 99;
}

struct Magnitude
{
    std::uint64_t value = 0; // capped just above 2^32 so it cannot wrap
    bool negative = false;
    bool any = false;
    const char* end = nullptr;
};

// Splits text into sign and capped magnitude without judging overflow, which the callers do. On
// null text, a bad base or no digits, `any` stays false and `end` is the text itself.
Magnitude ScanMagnitude(const char* text, int base)
{
    Magnitude m;
    m.end = text;
    if (!text || base < 0 || base == 1 || base > 36)
        return m;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
    {
        m.negative = *p == '-';
        ++p;
    }
    // The prefix counts only with a hexadecimal digit behind it: "0xg" is read as 0 and parsing
    // ends at the 'x'.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsXDigit(p[2]))
    {
        p += 2;
        base = 16;
    }
    else if (base == 0)
    {
        base = (p[0] == '0') ? 8 : 10;
    }
    // At most 2^33 goes into each multiplication, so even base 36 stays far below 64 bits, and a
    // capped value remains above every 32-bit limit however many digits follow.
    constexpr std::uint64_t cap = (std::uint64_t{1} << 33);
    for (; DigitValue(*p) < base; ++p)
    {
        m.any = true;
        m.value = m.value * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*p));
        if (m.value > cap)
            m.value = cap;
    }
    // Moved only when a digit was read, so blanks or a lone sign count as unused.
    if (m.any)
        m.end = p;
    return m;
}
} // namespace

ParsedInteger ParseUnsigned(const char* text, int base)
{
    const Magnitude m = ScanMagnitude(text, base);
    ParsedInteger r;
    r.end = m.end;
    if (!m.any)
        return r;
    // Checked before the sign is applied: "-4294967296" also saturates to 0xFFFFFFFF.
    if (m.value > 0xFFFFFFFFull)
    {
        r.overflow = true;
        r.bits = 0xFFFFFFFFu;
        return r;
    }
    const auto magnitude = static_cast<std::uint32_t>(m.value);
    r.bits = m.negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
    return r;
}

ParsedInteger ParseSigned(const char* text, int base)
{
    const Magnitude m = ScanMagnitude(text, base);
    ParsedInteger r;
    r.end = m.end;
    if (!m.any)
        return r;
    if (m.negative)
    {
        // The negative side reaches one further than the positive: "-2147483648" fits, while
        // "2147483648" overflows to 0x7FFFFFFF.
        if (m.value > 0x80000000ull)
        {
            r.overflow = true;
            r.bits = 0x80000000u;
        }
        else
        {
            r.bits = static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(m.value));
        }
    }
    else if (m.value > 0x7FFFFFFFull)
    {
        r.overflow = true;
        r.bits = 0x7FFFFFFFu;
    }
    else
    {
        r.bits = static_cast<std::uint32_t>(m.value);
    }
    return r;
}

double StrToD(const char* text, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return 0.0;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false;
    while (IsDigit(*p))
    {
        ++p;
        digits = true;
    }
    if (*p == '.')
    {
        ++p;
        while (IsDigit(*p))
        {
            ++p;
            digits = true;
        }
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." does not.
    if (!digits)
        return 0.0;
    if (*p == 'e' || *p == 'E')
    {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        // An exponent without digits is left unread: "2e+" gives 2 with `end` at the 'e'.
        if (IsDigit(*e))
        {
            while (IsDigit(*e))
                ++e;
            p = e;
        }
    }
    // Only the decimal form scanned above reaches strtod, so it cannot read
    // hexadecimal or "inf"; the C locale makes '.' the decimal point.
    const std::string number(start, p);
    const double value = strtod_l(number.c_str(), nullptr, CLocale());
    if (end)
        *end = p;
    return value;
}

namespace
{
std::string FormatC(const char* format, auto... args)
{
    ScopedCLocale cLocale;
    char small[64];
    // snprintf returns the full length without the terminator, even when it cut the text.
    // FormatFixed(1e100) needs 108 characters, so it is printed again into a buffer of 109.
    const int needed = std::snprintf(small, sizeof small, format, args...);
    if (needed < 0)
        return {};
    if (static_cast<std::size_t>(needed) < sizeof small)
        return std::string(small, static_cast<std::size_t>(needed));
    std::string big(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(big.data(), big.size(), format, args...);
    big.resize(static_cast<std::size_t>(needed));
    return big;
}
} // namespace

std::string FormatFixed(double value, int precision)
{
    return FormatC("%.*f", precision, value);
}

std::string FormatGeneral(double value, int precision)
{
    return FormatC("%.*g", precision, value);
}

std::string FormatInt(std::int32_t value)
{
    return std::to_string(value);
}

std::string FormatUnsigned(std::uint32_t value)
{
    return std::to_string(value);
}

std::string FormatHex(std::uint32_t value, int width, bool upper)
{
    // The width is a minimum filled with zeros: 255 with width 4 gives "00FF", and longer values
    // are not cut.
    return upper ? FormatC("%0*X", width, value) : FormatC("%0*x", width, value);
}

std::uint32_t TruncateToLow32(double value)
{
    // 2^63: anything at or beyond it does not fit the 64-bit conversion.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound itself is accepted because -2^63 fits in 64 bits, while +2^63 does not.
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return 0;
    const auto wide = static_cast<std::int64_t>(value);
    // Going through the unsigned type keeps the low bits modulo 2^32: -1.5 becomes -1 and then
    // 0xFFFFFFFF, and 4294967297.0 becomes 1.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide));
}
} // namespace zyn
