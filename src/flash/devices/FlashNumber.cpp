#include "flash/devices/FlashNumber.h"

#include "platform/Numbers.h"

namespace zyn::flash
{
std::uint64_t ParseUnsigned64(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && zyn::IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '0')
    {
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && zyn::IsXDigit(text[i + 2]))
        {
            base = 16;
            i += 2;
        }
        else
            base = 8;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (digit >= base)
            break;
        if (value > (UINT64_MAX - digit) / base)
            overflow = true;
        else
            value = value * base + digit;
    }
    if (overflow)
        return UINT64_MAX;
    return negative ? 0 - value : value;
}
} // namespace zyn::flash
