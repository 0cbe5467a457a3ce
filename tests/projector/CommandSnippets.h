#pragma once

#include "layout/fields/FieldList.h"
#include "persist/markup/Tag.h"
#include "projector/commands/I2CParser.h"
#include "projector/data/TagData.h"
#include "values/ValueTestSupport.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zyn::test
{
// Reads a snippet of command mark-up with the panel-file reader.
class SnippetParser
{
public:
    // The root, or null with the error text in Errors().
    std::unique_ptr<Tag> Read(const std::string& text)
    {
        m_errors.str("");
        I2CParser parser(&m_errors);
        if (!parser.ParseText(text, "snippet"))
            return nullptr;
        return parser.TakeRoot();
    }
    std::string Errors() const { return m_errors.str(); }

private:
    std::ostringstream m_errors;
};

// Bytes as "01 A2 FF".
inline std::string Hex(const std::uint8_t* data, std::size_t count)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i)
            out += ' ';
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
    return out;
}

inline std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    return Hex(bytes.data(), bytes.size());
}

inline std::vector<std::uint8_t> FromHex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

// Every variable as "name=<Describe>", joined by "; ".
inline std::string DescribeAll(const VariableMap& variables)
{
    std::string out;
    for (const auto& [name, value] : variables)
    {
        if (!out.empty())
            out += "; ";
        out += name.str() + "=" + Describe(value);
    }
    return out;
}
} // namespace zyn::test
