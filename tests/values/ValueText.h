#pragma once

#include "values/Value.h"

#include <string>

namespace zyn::test
{
// A value as "kind:display", with byte blocks in hexadecimal, so that a table
// row states the kind and the content of an expected result in one text:
// "U:9", "I:-6", "S:abc", "D:01 02 10", "F:1.500000", "X:2.000000", "B:true".
// Not named Describe: ValueTestSupport.h's Describe (exact bits) is linked
// into the same test programs, and two inline bodies under one name would
// leave the linker free to keep either for every caller.
inline std::string KindAndDisplay(const Value& v)
{
    static const char* const kHex = "0123456789abcdef";
    switch (v.GetType())
    {
    case Value::Type::Unsigned:
        return "U:" + static_cast<CString>(v).str();
    case Value::Type::Int:
        return "I:" + static_cast<CString>(v).str();
    case Value::Type::String:
        return "S:" + static_cast<std::string>(v);
    case Value::Type::Float:
        return "F:" + static_cast<CString>(v).str();
    case Value::Type::Double:
        return "X:" + static_cast<CString>(v).str();
    case Value::Type::Bool:
        return "B:" + static_cast<CString>(v).str();
    case Value::Type::Data:
    {
        std::string out = "D:";
        const std::string bytes = static_cast<std::string>(v);
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (i)
                out += ' ';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
        return out;
    }
    }
    return "?";
}
} // namespace zyn::test
