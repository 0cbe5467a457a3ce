#pragma once

#include "platform/CString.h"

#include <cstdint>
#include <functional>
#include <vector>

// The data tokens of the batch commands write, read and sendrcv.
//
// A token is a hexadecimal number of up to 8 digits with an optional "0x"
// ("1234L" is one value, the whole number; otherwise one value per byte, most
// significant first, or least significant first with byte swap on), a text in
// double quotes (a 16-bit big-endian length, then one value per character)
// or a text in single quotes (one value per character). Tokens are separated
// by blanks, so a quoted text holds none.
namespace BatchTokens
{
struct Result
{
    std::vector<std::uint32_t> values;
    // The text after the last token taken: empty when the tokens ran out or
    // one did not read as a number.
    CString rest;
    // A number token of more than 8 digits: it holds more than one 32-bit
    // number can.
    bool tooLong = false;
};

// Reads tokens from `text` while fewer than `capacity` values are held; a
// token's values beyond the capacity are dropped. An empty quoted text adds
// nothing and is reported through `emptyText` (the token is still taken).
Result Read(const CString& text, std::size_t capacity, bool byteSwap,
            const std::function<void()>& emptyText = {});

// Blanks as the batch language knows them: space and tab.
inline bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}
CString TrimBlanks(const CString& text);
// The text up to the first '#' (all of it when there is none).
CString BeforeComment(const CString& text);
} // namespace BatchTokens
