#include "projector/data/TagDouble.h"

#include "platform/Numbers.h"
#include "projector/data/ByteOrder.h"
#include "projector/data/DataTagSyntax.h"

#include <algorithm>
#include <bit>

void TagDouble::ApplyAttribute(const CString& name, const CString& value)
{
    if (SetCommonAttribute(name, value))
        return;
    if (name.CompareNoCase("value") == 0)
    {
        if (DataTagSyntax::IsRawBits(value))
            m_doubleValue = std::bit_cast<double>(DataTagSyntax::ParseUnsigned64(value));
        else
            m_doubleValue = zyn::AtoF(value);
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

int TagDouble::Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const int count = GetCount();
    if (count == 0)
        return 0;
    const std::int64_t total = static_cast<std::int64_t>(count) * 8;
    CheckBudget(total, budget);
    double number = m_doubleValue;
    if (!GetVar().IsEmpty())
        number = static_cast<double>(FetchValue(producer, FindField(GetVar())));
    const auto bits = std::bit_cast<std::uint64_t>(number);
    for (int i = 0; i < count; ++i)
        ByteOrder::Write(out + static_cast<std::ptrdiff_t>(i) * 8, bits, 8, IsLittleEndian());
    return static_cast<int>(total);
}

int TagDouble::GetSize(int usageFilter, int)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const std::int64_t total = static_cast<std::int64_t>(GetCount()) * 8;
    CheckCommandSize(total);
    return static_cast<int>(total);
}

int TagDouble::Decode(VariableMap& variables, std::uint8_t* data, int length)
{
    if (GetUsage() != kUsageValue)
        return 0;
    // As for float: nothing to read stores nothing.
    const int elements = std::min(GetCount(), std::max(length, 0) / 8);
    if (elements <= 0)
        return 0;
    Value& variable = variables.try_emplace(GetVar(), Value(0.0)).first->second;
    if (elements == 1)
        variable = Value(std::bit_cast<double>(ByteOrder::Read(data, 8, IsLittleEndian())));
    else
        variable = Value(data, static_cast<std::size_t>(elements) * 8);
    return elements * 8;
}
