#include "projector/batch/BatchTokens.h"

#include "platform/Numbers.h"

#include <string>

namespace BatchTokens
{
namespace
{
constexpr std::size_t kMaxDigits = 8;

// The digits of a number token (after an optional "0x", before an optional
// "L"); false when the token is not one.
bool SplitNumber(const std::string& token, std::string& digits, bool& whole)
{
    std::size_t begin = 0;
    std::size_t end = token.size();
    whole = false;
    if (end - begin > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
        begin = 2;
    if (end > begin && (token[end - 1] == 'L' || token[end - 1] == 'l'))
    {
        whole = true;
        --end;
    }
    if (end == begin)
        return false;
    for (std::size_t i = begin; i < end; ++i)
        if (!zyn::IsXDigit(token[i]))
            return false;
    digits = token.substr(begin, end - begin);
    return true;
}
} // namespace

CString TrimBlanks(const CString& text)
{
    CString out = text;
    out.Trim(" \t");
    return out;
}

CString BeforeComment(const CString& text)
{
    const int hash = text.Find('#');
    return hash < 0 ? text : text.Left(hash);
}

Result Read(const CString& text, std::size_t capacity, bool byteSwap, const std::function<void()>& emptyText)
{
    Result result;
    const std::string& line = text.str();
    std::size_t pos = 0;
    auto add = [&](std::uint32_t value)
    {
        if (result.values.size() < capacity)
            result.values.push_back(value);
    };
    while (result.values.size() < capacity)
    {
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        if (pos >= line.size())
            return result; // the tokens ran out: no rest
        std::size_t end = pos;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        const std::string token = line.substr(pos, end - pos);
        pos = end;

        const std::size_t dq = token.find('"');
        const std::size_t sq = token.find('\'');
        if (dq != std::string::npos || sq != std::string::npos)
        {
            const bool counted = dq != std::string::npos;
            const char quote = counted ? '"' : '\'';
            const std::size_t open = counted ? dq : sq;
            const std::size_t close = token.find(quote, open + 1);
            const std::string inner =
                token.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            if (inner.empty())
            {
                if (emptyText)
                    emptyText();
                continue;
            }
            if (counted)
            {
                add(static_cast<std::uint32_t>((inner.size() >> 8) & 0xFF));
                add(static_cast<std::uint32_t>(inner.size() & 0xFF));
            }
            for (char ch : inner)
                add(static_cast<unsigned char>(ch));
            continue;
        }

        std::string digits;
        bool whole = false;
        if (!SplitNumber(token, digits, whole))
        {
            result.rest.Empty(); // not a number: the list ends, nothing remains
            return result;
        }
        if (digits.size() > kMaxDigits)
        {
            result.tooLong = true;
            result.rest.Empty();
            return result;
        }
        const std::uint32_t number = zyn::StrToUL(digits.c_str(), nullptr, 16);
        if (whole)
        {
            add(number);
            continue;
        }
        const std::size_t bytes = (digits.size() + 1) / 2;
        for (std::size_t i = 0; i < bytes; ++i)
        {
            const std::size_t shift = byteSwap ? i : bytes - 1 - i;
            add((number >> (8 * shift)) & 0xFF);
        }
    }
    result.rest = CString(line.substr(pos));
    return result;
}
} // namespace BatchTokens
