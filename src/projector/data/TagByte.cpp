#include "projector/data/TagByte.h"

#include <algorithm>

int TagByte::Decode(VariableMap& variables, std::uint8_t* data, int length)
{
    if (GetUsage() != kUsageValue)
        return 0;
    const int elements = std::min(GetCount(), std::max(length, 0));
    if (elements <= 0)
        return 0;
    data[0] |= static_cast<std::uint8_t>(GetValue());
    if (GetVar().IsEmpty())
    {
        DecodeChildren(variables, data[0], false);
        return elements;
    }
    Value& variable = variables.try_emplace(GetVar(), Value(0u)).first->second;
    if (elements > 1)
        variable = Value(data, static_cast<std::size_t>(elements));
    else
        variable = IsSigned() ? Value(static_cast<int>(static_cast<std::int8_t>(data[0])))
                              : Value(static_cast<int>(data[0]));
    return elements;
}
