#include "projector/data/TagBinary.h"

#include "layout/fields/Field.h"
#include "projector/data/DataTagSyntax.h"

#include <algorithm>
#include <cstring>

void TagBinary::ApplyAttribute(const CString& name, const CString& value)
{
    if (SetCommonAttribute(name, value))
        return;
    if (name.CompareNoCase("value") == 0)
        m_bytes = DataTagSyntax::ParseHexBytes(value);
    else if (name.CompareNoCase("maxlen") == 0 || name.CompareNoCase("maxLength") == 0)
        SetMaxLength(static_cast<int>(DataTagSyntax::ParseUnsigned(value)));
    else if (name.CompareNoCase("length") == 0)
        m_length = value;
    else if (name.CompareNoCase("readlength") == 0)
        m_readLength = value;
    else if (name.CompareNoCase("offset") == 0)
        m_offset = value;
    else
        throw CString("Unrecognized <binary> attribute: ") + name;
}

int TagBinary::GetMaxLength() const
{
    const int length = TagData::GetMaxLength();
    return length == -1 ? kDefaultMaxLength : length;
}

std::string TagBinary::OutgoingData(int limit) const
{
    std::string data =
        GetVar().IsEmpty() ? m_bytes : static_cast<std::string>(FindField(GetVar())->GetValue());
    const int offset = ResolveLength(m_offset, 0);
    if (offset < 0 || static_cast<std::size_t>(offset) >= data.size())
        data.clear();
    else if (offset > 0)
        data.erase(0, static_cast<std::size_t>(offset));
    // -1 is "no cut"; a negative length from a field cuts everything.
    if (limit != -1 && static_cast<std::int64_t>(limit) < static_cast<std::int64_t>(data.size()))
        data.resize(static_cast<std::size_t>(std::max(limit, 0)));
    return data;
}

int TagBinary::Encode(FieldProducer*, std::uint8_t* out, int budget, int usageFilter)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const int count = GetCount();
    if (count == 0)
        return 0;
    const std::string data = OutgoingData(ResolveLength(m_length, -1));
    const std::int64_t room =
        Room(static_cast<std::int64_t>(count) * static_cast<std::int64_t>(data.size()), budget);
    std::int64_t written = 0;
    for (int i = 0; i < count && written < room; ++i)
    {
        const std::int64_t take =
            std::min<std::int64_t>(static_cast<std::int64_t>(data.size()), room - written);
        std::memcpy(out + written, data.data(), static_cast<std::size_t>(take));
        written += take;
    }
    return static_cast<int>(written);
}

int TagBinary::GetSize(int usageFilter, int mode)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const int count = GetCount();
    if (count == 0)
        return 0;
    const bool readLengthSet = mode == kModeRead && !m_readLength.IsEmpty();
    std::int64_t size = GetMaxLength();
    if (readLengthSet)
        size = ResolveLength(m_readLength, -1);
    if (usageFilter != kUsageValue)
    {
        const int limit = readLengthSet ? ResolveLength(m_readLength, -1) : ResolveLength(m_length, -1);
        size = static_cast<std::int64_t>(OutgoingData(limit).size());
    }
    const std::int64_t total = std::max<std::int64_t>(size, 0) * count;
    CheckCommandSize(total);
    return static_cast<int>(total);
}

int TagBinary::Decode(VariableMap& variables, std::uint8_t* data, int length)
{
    if (GetUsage() != kUsageValue)
        return 0;
    if (GetVar().IsEmpty())
        throw CString("Error: Reading with <binary> missing var= attribute");
    const int count = GetCount();
    if (count == 0)
        return 0;
    Value& variable = variables.try_emplace(GetVar(), Value(CString())).first->second;
    std::int64_t limit = static_cast<std::int64_t>(std::max(GetMaxLength(), 0)) * count;
    if (!m_readLength.IsEmpty())
        limit = std::min<std::int64_t>(limit, ResolveLength(m_readLength, -1));
    // A read length from a missing field (-1) or a negative one takes nothing.
    const std::int64_t taken = std::max<std::int64_t>(std::min<std::int64_t>(limit, length), 0);
    variable = Value(data, static_cast<std::size_t>(taken));
    return static_cast<int>(taken);
}
