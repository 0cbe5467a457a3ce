#include "layout/parser/ValueFormat.h"

#include "layout/parser/LayoutSyntax.h"
#include "platform/Numbers.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace ValueFormat
{
namespace
{
using namespace LayoutSyntax;

bool g_hexDisplay = false;

enum class Kind
{
    Integer,
    Unsigned,
    Float,
    Text,
    Decimal,
    Data,
    IeeeFloat,
    IeeeDouble,
};

// Unset and out-of-range format numbers are integers.
Kind KindOf(int format, int& fraction)
{
    fraction = 0;
    if (format == kFormatUnsigned)
        return Kind::Unsigned;
    if (format > kFormatFloatBase && format < kFormatText)
    {
        fraction = format - kFormatFloatBase;
        return Kind::Float;
    }
    if (format == kFormatText)
        return Kind::Text;
    if (format > kFormatDecimalBase && format < kFormatData)
    {
        fraction = format - kFormatDecimalBase;
        return Kind::Decimal;
    }
    if (format == kFormatData)
        return Kind::Data;
    if (format == kFormatIeeeFloat)
        return Kind::IeeeFloat;
    if (format == kFormatIeeeDouble)
        return Kind::IeeeDouble;
    return Kind::Integer;
}

bool HexRaw(const CString& text)
{
    return g_hexDisplay && text.GetLength() >= 2 && text[0] == '0' && text[1] == 'x';
}

// A fixed-point entry: the typed number in steps of the format, rounded to
// the nearest step (0.29 in hundredths is 29 steps, not the 28 a truncation
// of 28.999... would give), kept as the 32-bit pattern of the signed result.
std::uint32_t FixedPoint(const CString& text, double scale)
{
    return zyn::TruncateToLow32(std::round(zyn::StrToD(text) * scale));
}

// x86 division: INT_MIN / -1 is INT_MIN instead of a trap.
std::int32_t DivideSigned(std::int32_t value, std::int32_t divisor)
{
    if (divisor == 0)
        return value;
    if (divisor == -1)
        return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
    return value / divisor;
}

std::uint32_t DivideUnsigned(std::uint32_t value, std::uint32_t divisor)
{
    return divisor == 0 ? value : value / divisor;
}

// A 64-bit number with automatic base, as strtoull reads it: the raw bits of
// an ieee-double typed in hexadecimal, sign bit included. Saturates.
std::uint64_t ParseUnsigned64(const char* text)
{
    while (zyn::IsSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && zyn::IsXDigit(text[2]))
    {
        base = 16;
        text += 2;
    }
    else if (text[0] == '0')
        base = 8;
    std::uint64_t result = 0;
    bool overflow = false;
    for (;; ++text)
    {
        unsigned digit = 0;
        const char ch = *text;
        if (zyn::IsDigit(ch))
            digit = static_cast<unsigned>(ch - '0');
        else if (ch >= 'a' && ch <= 'f')
            digit = static_cast<unsigned>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F')
            digit = static_cast<unsigned>(ch - 'A' + 10);
        else
            break;
        if (digit >= base)
            break;
        if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
            overflow = true;
        result = result * base + digit;
    }
    if (overflow)
        return std::numeric_limits<std::uint64_t>::max();
    return negative ? 0 - result : result;
}

CString Hex(std::uint32_t value)
{
    return CString::Formatted("%#x", value);
}

CString General(double value, const char* format)
{
    return CString::Formatted(format, value);
}

std::uint32_t Product(const Value& value, const Value& multiplier)
{
    // Wraps like the 32-bit integers the values are.
    return static_cast<unsigned int>(value) * static_cast<unsigned int>(multiplier);
}

// The integer formats take both factors with the signed conversions: a
// one-byte Data FF is -1 (the unsigned one gives 255), two- and three-byte
// Data are sign-extended, and text beyond the int range saturates.
std::int32_t SignedProduct(const Value& value, const Value& multiplier)
{
    const auto bits = static_cast<std::uint32_t>(static_cast<int>(value)) *
                      static_cast<std::uint32_t>(static_cast<int>(multiplier));
    return static_cast<std::int32_t>(bits);
}

std::uint32_t Bits(std::uint32_t index, const std::string& bytes, int width, bool bigEndian)
{
    std::uint32_t result = 0;
    for (int i = 0; i < width; ++i)
    {
        const int from = bigEndian ? i : width - 1 - i;
        result = (result << 8) | static_cast<unsigned char>(bytes[index + static_cast<std::uint32_t>(from)]);
    }
    return result;
}

// One row per 16 bytes; `width` bytes per item, incomplete items left out.
CString Dump(std::uint32_t baseOffset, const Value& value, int width, bool bigEndian)
{
    const std::string bytes = static_cast<std::string>(value);
    CString text;
    for (std::size_t row = 0; row < bytes.size(); row += 16)
    {
        const auto offset = baseOffset + static_cast<std::uint32_t>(row);
        // Eight digits, zero-padded (the precision pads; a 0 flag would add nothing).
        text.AppendFormat(g_hexDisplay ? "%.8x:" : "%.8u:", offset);
        const std::size_t end = std::min(bytes.size(), row + 16);
        for (std::size_t at = row; at + static_cast<std::size_t>(width) <= end; at += static_cast<std::size_t>(width))
        {
            const std::uint32_t item = Bits(static_cast<std::uint32_t>(at), bytes, width, bigEndian);
            switch (width)
            {
            case 1:
                text.AppendFormat(g_hexDisplay ? " %02x" : " %3u", item);
                break;
            case 2:
                text.AppendFormat(g_hexDisplay ? " %04hx" : " %5hu", static_cast<unsigned short>(item));
                break;
            default:
                text.AppendFormat(g_hexDisplay ? " %08x" : " %10u", item);
                break;
            }
        }
        text += "\r\n";
    }
    return text;
}
} // namespace

bool IsHexDisplay()
{
    return g_hexDisplay;
}

void SetHexDisplay(bool hex)
{
    g_hexDisplay = hex;
}

bool IsZeroMultiplier(int format, const Value& multiplier)
{
    int fraction = 0;
    switch (KindOf(format, fraction))
    {
    case Kind::Integer:
        return static_cast<int>(multiplier) == 0;
    case Kind::Unsigned:
    case Kind::Float:
    case Kind::Decimal:
        return static_cast<unsigned int>(multiplier) == 0;
    case Kind::IeeeFloat:
        return static_cast<float>(multiplier) == 0.0f;
    case Kind::IeeeDouble:
        return static_cast<double>(multiplier) == 0.0;
    default:
        return false;
    }
}

Value ParseFormattedValue(int format, const CString& text, const Value& multiplier)
{
    int fraction = 0;
    switch (KindOf(format, fraction))
    {
    case Kind::Integer:
        return Value(DivideSigned(zyn::StrToL(text), static_cast<int>(multiplier)));
    case Kind::Unsigned:
        return Value(DivideUnsigned(zyn::StrToUL(text), static_cast<unsigned int>(multiplier)));
    case Kind::Float:
    case Kind::Decimal:
    {
        const double scale = KindOf(format, fraction) == Kind::Float ? std::ldexp(1.0, fraction)
                                                                     : std::pow(10.0, fraction);
        const std::uint32_t raw = HexRaw(text) ? zyn::StrToUL(text) : FixedPoint(text, scale);
        return Value(DivideUnsigned(raw, static_cast<unsigned int>(multiplier)));
    }
    case Kind::Text:
        return Value(text);
    case Kind::Data:
        return Value(CString());
    case Kind::IeeeFloat:
    {
        const float typed = HexRaw(text) ? std::bit_cast<float>(zyn::StrToUL(text))
                                         : static_cast<float>(zyn::StrToD(text));
        const float divisor = static_cast<float>(multiplier);
        return Value(divisor == 0.0f ? typed : typed / divisor);
    }
    case Kind::IeeeDouble:
    {
        const double typed = HexRaw(text) ? std::bit_cast<double>(ParseUnsigned64(text)) : zyn::StrToD(text);
        const double divisor = static_cast<double>(multiplier);
        return Value(divisor == 0.0 ? typed : typed / divisor);
    }
    }
    return Value();
}

CString FormatValue(int format, const Value& value, const Value& multiplier)
{
    int fraction = 0;
    switch (KindOf(format, fraction))
    {
    case Kind::Integer:
    {
        const std::int32_t p = SignedProduct(value, multiplier);
        return g_hexDisplay ? Hex(static_cast<std::uint32_t>(p)) : CString(zyn::FormatInt(p));
    }
    case Kind::Unsigned:
    {
        const std::uint32_t p = Product(value, multiplier);
        return g_hexDisplay ? Hex(p) : CString(zyn::FormatUnsigned(p));
    }
    case Kind::Float:
    case Kind::Decimal:
    {
        const std::uint32_t p = Product(value, multiplier);
        if (g_hexDisplay)
            return Hex(p);
        const double scale = KindOf(format, fraction) == Kind::Float ? std::ldexp(1.0, fraction)
                                                                     : std::pow(10.0, fraction);
        return General(static_cast<std::int32_t>(p) / scale, "%.15g");
    }
    case Kind::Text:
        return static_cast<CString>(value);
    case Kind::Data:
        return FormatByteDump(0, value);
    case Kind::IeeeFloat:
    {
        const float f = static_cast<float>(value) * static_cast<float>(multiplier);
        return g_hexDisplay ? Hex(std::bit_cast<std::uint32_t>(f)) : General(f, "%g");
    }
    case Kind::IeeeDouble:
    {
        const double d = static_cast<double>(value) * static_cast<double>(multiplier);
        if (g_hexDisplay)
            return CString::Formatted("0x%llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
        return General(d, "%g");
    }
    }
    return CString();
}

CString FormatByteDump(std::uint32_t baseOffset, const Value& value)
{
    return Dump(baseOffset, value, 1, false);
}

CString FormatHalfWordDump(std::uint32_t baseOffset, const Value& value, bool bigEndian)
{
    return Dump(baseOffset, value, 2, bigEndian);
}

CString FormatWordDump(std::uint32_t baseOffset, const Value& value, bool bigEndian)
{
    return Dump(baseOffset, value, 4, bigEndian);
}
} // namespace ValueFormat
