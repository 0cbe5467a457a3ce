#include "flash/loader/FlashLoaderOption.h"

#include <string>

namespace
{
// "-flashloader:" and "/flashloader:" have the same length.
constexpr std::size_t kOptionLength = std::char_traits<char>::length("-flashloader:");
} // namespace

FlashLoaderOption FlashLoaderOption::Parse(std::string_view argument)
{
    FlashLoaderOption option;
    const std::string whole(argument);
    const std::string rest = whole.size() > kOptionLength ? whole.substr(kOptionLength) : std::string();
    const std::size_t comma = rest.find(',');
    option.imagePath = CString(rest.substr(0, comma));
    if (comma == std::string::npos)
        return option;

    // The choice is everything after the image's comma: a second comma is
    // part of it, and so refused with it.
    const std::string choice = rest.substr(comma + 1);
    // No choice at all is a missing one, as without the comma.
    if (choice.empty())
        return option;
    if (CString(choice).CompareNoCase("skip") == 0)
    {
        option.choice = Choice::Skip;
        return option;
    }
    if (CString(choice).CompareNoCase("noskip") == 0)
    {
        option.choice = Choice::NoSkip;
        return option;
    }
    constexpr std::string_view kRange = "range(";
    if (choice.size() >= kRange.size() &&
        CString(choice.substr(0, kRange.size())).CompareNoCase("range(") == 0)
    {
        const FlashRangeOption::Parsed parsed = FlashRangeOption::Parse(choice);
        if (!parsed.range)
        {
            option.refusal = CString::Formatted(
                "Error: The range of %s is refused: %s.\nWrite range(<start>-<end>) with two numbers of "
                "up to 32 bits (0x hexadecimal, a leading 0 octal, else decimal).",
                whole.c_str(), parsed.problem.GetString());
            return option;
        }
        option.choice = Choice::Range;
        option.range = *parsed.range;
        return option;
    }
    option.refusal = CString::Formatted("Error: The choice of %s is refused: \"%s\" is not skip, noskip or a "
                                        "range.\nWrite skip, noskip or range(<start>-<end>) after the image's "
                                        "comma, or no choice for the loader's stored mode.",
                                        whole.c_str(), choice.c_str());
    return option;
}
