#include "projector/data/TagFloat.h"

#include "platform/Numbers.h"
#include "projector/data/ByteOrder.h"
#include "projector/data/DataTagSyntax.h"

#include <algorithm>
#include <bit>

void TagFloat::ApplyAttribute(const CString& name, const CString& value)
{
    if (SetCommonAttribute(name, value))
        return;
    if (name.CompareNoCase("value") == 0)
    {
        if (DataTagSyntax::IsRawBits(value))
            SetValueBits(DataTagSyntax::ParseUnsigned(value));
        else
            SetValueBits(std::bit_cast<std::uint32_t>(static_cast<float>(zyn::AtoF(value))));
    }
    else if (name.CompareNoCase("signed") == 0)
        SetSignedAttribute(value);
    else if (name.CompareNoCase("endian") == 0)
    {
        DataTagSyntax::CheckEndian(value);
        m_endian = value;
    }
    else
        throw CString("Unrecognized int32 attribute: ") + name;
}

int TagFloat::Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const int count = GetCount();
    if (count == 0)
        return 0;
    const std::int64_t total = static_cast<std::int64_t>(count) * 4;
    CheckBudget(total, budget);
    std::uint32_t bits = GetValue();
    if (!GetVar().IsEmpty())
        bits = std::bit_cast<std::uint32_t>(static_cast<float>(FetchValue(producer, FindField(GetVar()))));
    for (int i = 0; i < count; ++i)
        ByteOrder::Write(out + static_cast<std::ptrdiff_t>(i) * 4, bits, 4, IsLittleEndian());
    return static_cast<int>(total);
}

int TagFloat::GetSize(int usageFilter, int)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const std::int64_t total = static_cast<std::int64_t>(GetCount()) * 4;
    CheckCommandSize(total);
    return static_cast<int>(total);
}

int TagFloat::Decode(VariableMap& variables, std::uint8_t* data, int length)
{
    if (GetUsage() != kUsageValue)
        return 0;
    if (GetVar().IsEmpty())
        throw CString("Float tag must use var= attribute");
    // Nothing to read leaves the variable out of the map, so the field keeps
    // its value (a Float 0 put in first would be stored over it).
    const int elements = std::min(GetCount(), std::max(length, 0) / 4);
    if (elements <= 0)
        return 0;
    Value& variable = variables.try_emplace(GetVar(), Value(0.0f)).first->second;
    if (elements == 1)
        variable = Value(
            std::bit_cast<float>(static_cast<std::uint32_t>(ByteOrder::Read(data, 4, IsLittleEndian()))));
    else
        variable = Value(data, static_cast<std::size_t>(elements) * 4);
    return elements * 4;
}
