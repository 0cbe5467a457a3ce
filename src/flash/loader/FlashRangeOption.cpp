#include "flash/loader/FlashRangeOption.h"

#include "platform/Numbers.h"

#include <cstring>

namespace
{
constexpr const char* kRangePrefix = "range(";

// A whole number at `text` (no blank, no sign), moved past; a problem text
// naming `what` otherwise.
std::optional<std::uint32_t> ReadRangeNumber(const char*& text, const char* what, CString& problem)
{
    const zyn::ParsedInteger parsed = zyn::ParseUnsigned(text, 0);
    // A letter or digit right after the digits read ("12ab", "08", "0x")
    // means the number was written wrongly, not that it ended.
    if (!zyn::IsDigit(*text) || zyn::IsAlnum(*parsed.end))
    {
        problem = CString::Formatted("the %s is not a number", what);
        return std::nullopt;
    }
    if (parsed.overflow)
    {
        problem = CString::Formatted("the %s does not fit 32 bits", what);
        return std::nullopt;
    }
    text = parsed.end;
    return parsed.bits;
}
} // namespace

FlashRangeOption::Parsed FlashRangeOption::Parse(const std::string& text)
{
    Parsed result;
    const std::size_t prefix = std::strlen(kRangePrefix);
    if (text.size() < prefix || CString(text.substr(0, prefix)).CompareNoCase(kRangePrefix) != 0)
    {
        result.problem = "it does not begin with \"range(\"";
        return result;
    }
    const char* cursor = text.c_str() + prefix;
    const std::optional<std::uint32_t> start = ReadRangeNumber(cursor, "start", result.problem);
    if (!start)
        return result;
    // One separator, never a comma: the option was once split at every comma,
    // and a range written with one read as ending at 0.
    if (*cursor == '\0' || *cursor == ')' || *cursor == ',' || zyn::IsAlnum(*cursor))
    {
        result.problem = "the start must be followed by one separator (not a comma) and the end";
        return result;
    }
    ++cursor;
    const std::optional<std::uint32_t> end = ReadRangeNumber(cursor, "end", result.problem);
    if (!end)
        return result;
    if (*cursor != ')')
    {
        result.problem = "the end must be followed by \")\"";
        return result;
    }
    if (cursor[1] != '\0')
    {
        result.problem = "nothing may follow \")\"";
        return result;
    }
    result.range = FlashRangeOption{*start, *end};
    return result;
}
