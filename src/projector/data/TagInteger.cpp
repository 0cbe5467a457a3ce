#include "projector/data/TagInteger.h"

#include "projector/data/ByteOrder.h"
#include "projector/data/DataTagSyntax.h"
#include "projector/data/TagVar.h"

#include <algorithm>

TagInteger::TagInteger(const CString& name, int width, const char* kind)
    : TagData(name), m_width(width), m_kind(kind)
{
}

std::uint32_t TagInteger::WidthMask() const
{
    return ByteOrder::WidthMask(m_width);
}

void TagInteger::ApplyAttribute(const CString& name, const CString& value)
{
    if (SetCommonAttribute(name, value))
        return;
    if (name.CompareNoCase("value") == 0)
        SetValueBits(DataTagSyntax::ParseUnsigned(value));
    else if (name.CompareNoCase("signed") == 0)
        SetSignedAttribute(value);
    else if (m_width > 1 && name.CompareNoCase("endian") == 0)
    {
        DataTagSyntax::CheckEndian(value);
        m_endian = value;
    }
    else
        throw CString("Unrecognized ") + m_kind + " attribute: " + name;
}

std::unique_ptr<Tag> TagInteger::AddChild(std::unique_ptr<Tag> child)
{
    Tag* tag = child.get();
    const auto* var = dynamic_cast<const TagVar*>(tag);
    auto refused = TagData::AddChild(std::move(child));
    if (!refused)
        m_children.push_back({tag, var});
    return refused;
}

std::unique_ptr<Tag> TagInteger::RemoveChild(Tag* child)
{
    auto removed = TagData::RemoveChild(child);
    if (removed)
        std::erase_if(m_children, [&](const Child& c) { return c.tag == removed.get(); });
    return removed;
}

const TagVar& TagInteger::VarOf(const Child& child) const
{
    if (!child.var)
        throw CString("Unexpected tag (") + child.tag->GetName() + ") under " + m_kind + " tag";
    return *child.var;
}

std::uint32_t TagInteger::BuildWord(FieldProducer* producer) const
{
    std::uint32_t word = GetValue();
    if (!GetVar().IsEmpty())
        word |= static_cast<unsigned int>(FetchValue(producer, FindField(GetVar())));
    else
        for (const Child& child : m_children)
            word |= VarOf(child).EncodeBits(producer, m_kind, WidthMask());
    return word & WidthMask();
}

int TagInteger::Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const int count = GetCount();
    if (count == 0)
        return 0;
    const std::int64_t total = static_cast<std::int64_t>(count) * m_width;
    CheckBudget(total, budget);
    const std::uint32_t word = BuildWord(producer);
    for (int i = 0; i < count; ++i)
        ByteOrder::Write(out + static_cast<std::ptrdiff_t>(i) * m_width, word, m_width, IsLittleEndian());
    return static_cast<int>(total);
}

int TagInteger::GetSize(int usageFilter, int)
{
    if (!MatchesUsage(usageFilter))
        return 0;
    const std::int64_t total = static_cast<std::int64_t>(GetCount()) * m_width;
    CheckCommandSize(total);
    return static_cast<int>(total);
}

void TagInteger::DecodeChildren(VariableMap& variables, std::uint32_t word, bool signedWords) const
{
    for (const Child& child : m_children)
    {
        Value& variable = VarOf(child).DecodeBits(variables, word, m_kind, WidthMask());
        if (!signedWords)
            continue;
        if (m_width == 2)
            variable = Value(
                static_cast<int>(static_cast<std::int16_t>(static_cast<unsigned int>(variable) & 0xFFFFu)));
        else
            variable = Value(static_cast<int>(variable));
    }
}

int TagInteger::Decode(VariableMap& variables, std::uint8_t* data, int length)
{
    if (GetUsage() != kUsageValue)
        return 0;
    const int elements = std::min(GetCount(), std::max(length, 0) / m_width);
    if (elements <= 0)
        return 0;
    const auto word =
        (static_cast<std::uint32_t>(ByteOrder::Read(data, m_width, IsLittleEndian())) | GetValue()) &
        WidthMask();
    if (GetVar().IsEmpty())
    {
        DecodeChildren(variables, word, IsSigned());
        return elements * m_width;
    }
    Value& variable = variables.try_emplace(GetVar(), Value(0u)).first->second;
    if (elements > 1)
        variable = Value(data, static_cast<std::size_t>(elements) * static_cast<std::size_t>(m_width));
    else if (m_width == 2)
        variable = IsSigned() ? Value(static_cast<int>(static_cast<std::int16_t>(word)))
                              : Value(static_cast<int>(word));
    else
        variable = IsSigned() ? Value(static_cast<int>(word)) : Value(word);
    return elements * m_width;
}
