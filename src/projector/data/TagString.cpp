#include "projector/data/TagString.h"

#include "layout/fields/Field.h"
#include "projector/data/DataTagSyntax.h"

#include <algorithm>
#include <cstring>
#include <string>

void TagString::ApplyAttribute(const CString& name, const CString& value)
{
    if (SetCommonAttribute(name, value))
        return;
    if (name.CompareNoCase("value") == 0)
        m_text = DataTagSyntax::ReplaceEscapes(value);
    else if (name.CompareNoCase("end") == 0)
        m_end = DataTagSyntax::ReplaceEscapes(value);
    else if (name.CompareNoCase("replaceend") == 0)
        m_replaceEnd = DataTagSyntax::ReplaceEscapes(value);
    else if (name.CompareNoCase("maxlen") == 0 || name.CompareNoCase("maxLength") == 0)
        SetMaxLength(static_cast<int>(DataTagSyntax::ParseUnsigned(value)));
    else if (name.CompareNoCase("readlength") == 0)
        m_readLength = value;
    else
        throw CString("Unrecognized <string> attribute: ") + name;
}

int TagString::GetMaxLength() const
{
    const int length = TagData::GetMaxLength();
    return length == -1 ? kDefaultMaxLength : length;
}

CString TagString::SourceText() const
{
    if (GetVar().IsEmpty())
        return m_text;
    return static_cast<CString>(FindField(GetVar())->GetValue());
}

std::string TagString::CopyBytes() const
{
    CString text = SourceText();
    const bool zeroMarker = DataTagSyntax::IsZeroMarker(m_end);
    if (!zeroMarker)
        text += m_end;
    // The field's text may hold escapes of its own, and an escape can also
    // form across the joint with the end text: this pass decides the bytes.
    text = DataTagSyntax::ReplaceEscapes(text);
    std::string bytes = text.str();
    // A copy ends at its first zero byte.
    if (const std::size_t zero = bytes.find('\0'); zero != std::string::npos)
        bytes.resize(zero);
    // The marker's two characters go out as two zero bytes, so the device
    // gets the terminator wherever the string stands among other tags.
    if (zeroMarker)
        bytes.append(2, '\0');
    return bytes;
}

int TagString::Encode(FieldProducer*, std::uint8_t* out, int budget, int usageFilter)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const int count = GetCount();
    if (count == 0)
        return 0;
    const std::string copy = CopyBytes();
    const auto copyLength = static_cast<std::int64_t>(copy.size());
    const std::int64_t room = Room(static_cast<std::int64_t>(count) * copyLength, budget);
    std::int64_t written = 0;
    for (int i = 0; i < count && written < room; ++i)
    {
        const std::int64_t take = std::min(copyLength, room - written);
        std::memcpy(out + written, copy.data(), static_cast<std::size_t>(take));
        written += take;
    }
    return static_cast<int>(written);
}

int TagString::GetSize(int usageFilter, int mode)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const int count = GetCount();
    if (count == 0)
        return 0;
    std::int64_t size = GetMaxLength();
    if (mode == kModeRead && !m_readLength.IsEmpty())
        size = ResolveLength(m_readLength, -1);
    if (usageFilter == 0 && mode != kModeRead)
        size = static_cast<std::int64_t>(CopyBytes().size());
    const std::int64_t total = std::max<std::int64_t>(size, 0) * count;
    CheckCommandSize(total);
    return static_cast<int>(total);
}

int TagString::Decode(VariableMap& variables, std::uint8_t* data, int length)
{
    if (GetUsage() != kUsageValue)
        return 0;
    if (GetVar().IsEmpty())
        throw CString("Error: Reading command with <string> missing var= attribute");
    const int count = GetCount();
    if (count == 0)
        return 0;
    Value& variable = variables.try_emplace(GetVar(), Value(CString())).first->second;
    const std::int64_t maxLength = std::max(GetMaxLength(), 0);
    const std::int64_t available = std::max(length, 0);
    const auto k = static_cast<std::size_t>(std::min(available, maxLength * count));
    const std::string received(reinterpret_cast<const char*>(data), k);

    if (m_end.IsEmpty())
    {
        variable = Value(CString(received));
        return static_cast<int>(k);
    }
    if (DataTagSyntax::IsZeroMarker(m_end))
    {
        const auto limit = static_cast<std::size_t>(std::min(maxLength, available));
        std::size_t position = 0;
        while (position < limit && data[position] != 0)
            ++position;
        variable = Value(CString(reinterpret_cast<const char*>(data), static_cast<int>(position)));
        while (position < limit && data[position] == 0)
            ++position;
        return static_cast<int>(position);
    }

    // The count-th occurrence; each search starts one byte after the
    // previous match began.
    const std::string& end = m_end.str();
    std::size_t found = std::string::npos;
    std::size_t from = 0;
    for (int i = 0; i < count; ++i)
    {
        found = from <= received.size() ? received.find(end, from) : std::string::npos;
        if (found == std::string::npos)
            break;
        from = found + 1;
    }
    std::string result = found == std::string::npos ? received : received.substr(0, found + end.size());
    const auto consumed = static_cast<int>(result.size());
    if (!m_replaceEnd.IsEmpty())
    {
        const std::string replacement =
            DataTagSyntax::IsZeroMarker(m_replaceEnd) ? std::string() : m_replaceEnd.str();
        std::string replaced;
        std::size_t start = 0;
        for (std::size_t at = result.find(end); at != std::string::npos; at = result.find(end, start))
        {
            replaced.append(result, start, at - start);
            replaced += replacement;
            start = at + end.size();
        }
        replaced.append(result, start, std::string::npos);
        result.swap(replaced);
    }
    variable = Value(CString(result));
    return consumed;
}
