#include "projector/data/DataTagSyntax.h"

#include "platform/Numbers.h"

#include <limits>

namespace DataTagSyntax
{
CString ReplaceEscapes(const CString& text)
{
    // A replacement never creates a backslash, so the order of the three
    // passes cannot matter.
    CString result = text;
    result.Replace("\\r", "\r");
    result.Replace("\\n", "\n");
    result.Replace("\\t", "\t");
    return result;
}

std::uint32_t ParseUnsigned(const CString& text)
{
    return zyn::StrToUL(text.GetString(), nullptr, 0);
}

std::int32_t ParseSigned(const CString& text)
{
    return zyn::StrToL(text.GetString(), nullptr, 0);
}

std::uint64_t ParseUnsigned64(const CString& text)
{
    const std::string& s = text.str();
    std::size_t i = 0;
    while (i < s.size() && zyn::IsSpace(s[i]))
        ++i;
    int base = 10;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X'))
    {
        base = 16;
        i += 2;
    }
    else if (i < s.size() && s[i] == '0')
        base = 8;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (; i < s.size(); ++i)
    {
        const char ch = s[i];
        int digit = -1;
        if (zyn::IsDigit(ch))
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        if (digit < 0 || digit >= base)
            break;
        if (value > (kMax - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
            return kMax;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

bool IsAllDigits(const CString& text)
{
    if (text.IsEmpty())
        return false;
    for (const char ch : text.str())
        if (!zyn::IsDigit(ch))
            return false;
    return true;
}

std::string ParseHexBytes(const CString& text)
{
    const std::string& s = text.str();
    std::string bytes;
    std::size_t i = 0;
    while (i < s.size())
    {
        if (zyn::IsSpace(s[i]))
        {
            ++i;
            continue;
        }
        if (i + 1 >= s.size())
            break; // a lone character at the end is no byte
        const int high = zyn::HexDigitValue(s[i]);
        const int low = zyn::HexDigitValue(s[i + 1]);
        int value = 0;
        if (high >= 0)
            value = low >= 0 ? high * 16 + low : high;
        bytes += static_cast<char>(value);
        i += 2;
    }
    return bytes;
}

void CheckEndian(const CString& value)
{
    if (value.CompareNoCase("little") != 0 && value.CompareNoCase("big") != 0)
        throw CString("Unexpected value of endian tag (") + value + ") should be \"little\" or \"big\"";
}

bool IsTrueWord(const CString& text)
{
    return text.CompareNoCase("true") == 0 || text.CompareNoCase("yes") == 0 ||
           text.CompareNoCase("on") == 0 || text == "1";
}
} // namespace DataTagSyntax
