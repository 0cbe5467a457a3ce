/*
 * Turns bytes of uncertain encoding into UTF-8 text and makes names fit to show. IsValidUtf8 is
 * the judge: LegacyBytesToUtf8 keeps input that passes and sends the rest through
 * Windows1252ToUtf8, which maps it byte by byte to code points and lets AppendUtf8 encode them.
 * Readable applies the same check to one character at a time, so a bad byte there costs only
 * itself. Apart from a constant table the functions share no state.
 */
#include "platform/TextEncoding.h"

#include <array>

namespace zyn
{
namespace
{
// 0x80..0x9F, the only block where Windows-1252 differs from Latin-1.
constexpr std::array<char16_t, 32> kHighBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// The length of the UTF-8 character at the start of `bytes`; 0 when they
// begin with no UTF-8.
std::size_t Utf8CharacterLength(std::string_view bytes)
{
    // The shortest prefix that validates is exactly one character, because a cut sequence fails.
    // For E2 82 AC lengths 1 and 2 fail and 3 is returned.
    for (std::size_t length = 1; length <= 4 && length <= bytes.size(); ++length)
        if (IsValidUtf8(bytes.substr(0, length)))
            return length;
    return 0;
}
} // namespace

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        // Six bits go into each trailing byte, the rest into the lead: U+20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end)
    {
        const unsigned char lead = *p;
        if (lead < 0x80)
        {
            ++p;
            continue;
        }
        int extra = 0;
        // The bounds of the second byte exclude overlong forms (E0, F0),
        // surrogates (ED) and code points above U+10FFFF (F4).
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        else
            return false; // continuation byte, C0/C1 overlong lead, or F5..FF
        // The distance to the end counts the lead byte too, so E2 82 at the end has 2 <= 2 and is
        // refused before p[2] could be read past the view.
        if (end - p <= extra)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= extra; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += extra + 1;
    }
    return true;
}

char32_t Windows1252ToCodePoint(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighBlock[byte - 0x80];
    return byte;
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char ch : bytes)
        AppendUtf8(out, Windows1252ToCodePoint(static_cast<unsigned char>(ch)));
    return out;
}

std::string LegacyBytesToUtf8(std::string_view bytes)
{
    // One bad byte sends the whole input through Windows-1252, valid sequences included: C3 A9 E9
    // comes out as the three characters U+00C3, U+00A9, U+00E9.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

CString LegacyBytesToText(std::string_view bytes)
{
    return CString(LegacyBytesToUtf8(bytes));
}

CString Readable(const CString& name)
{
    const std::string_view bytes(name.str());
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();)
    {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = Utf8CharacterLength(bytes.substr(at));
        // A control byte is valid UTF-8 of length 1, so it needs its own test; a line feed becomes
        // \x0a. Only one byte is consumed here, so a character starting right after a bad byte is
        // still recognised.
        if (length == 0 || byte < 0x20 || byte == 0x7f)
        {
            static constexpr char kHex[] = "0123456789abcdef";
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xf];
            ++at;
            continue;
        }
        text.append(bytes.substr(at, length));
        at += length;
    }
    return CString(std::move(text));
}
} // namespace zyn
