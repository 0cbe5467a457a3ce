#pragma once

#include "values/Value.h"

#include <initializer_list>
#include <ostream>
#include <string>

namespace zyn::test
{
// A byte block from a list of byte values (a std::string, so a Value built
// from it is Data).
inline std::string Bytes(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Kind, exact payload bytes and display text in one line: two values with
// the same description have the same tag and the same bits, and a failing
// comparison shows both readably.
inline std::string Describe(const Value& value)
{
    static const char* const kNames[] = {"?", "Unsigned", "Int", "String", "Data", "Float", "Double", "Bool"};
    const std::uint32_t tag = value.GetTag();
    std::string out = tag <= 7 ? kNames[tag] : "tag " + std::to_string(tag);
    out += " [";
    static const char kHex[] = "0123456789ABCDEF";
    const std::string bytes = value.operator std::string();
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (i)
            out += ' ';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    out += "] \"";
    out += value.operator CString().str();
    out += '"';
    return out;
}
} // namespace zyn::test

// gtest prints values through this when an assertion on them fails.
inline void PrintTo(const Value& value, std::ostream* os)
{
    *os << zyn::test::Describe(value);
}
