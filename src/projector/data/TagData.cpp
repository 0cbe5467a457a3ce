#include "projector/data/TagData.h"

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "projector/data/DataTagSyntax.h"

#include <algorithm>
#include <limits>

namespace
{
// A number from an attribute fits an int; larger ones (up to 2^32 - 1) are
// kept at the largest int so that no size turns negative by accident.
int ToInt(std::uint32_t number)
{
    return number > static_cast<std::uint32_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(number);
}
} // namespace

int TagData::ResolveLength(const CString& text, int fallback)
{
    if (text.IsEmpty())
        return fallback;
    if (DataTagSyntax::IsAllDigits(text))
        return ToInt(DataTagSyntax::ParseUnsigned(text));
    const Field* field = FieldList::GetInstance().Find(text);
    if (!field)
        return fallback;
    return static_cast<int>(field->GetValue());
}

int TagData::GetCount() const
{
    if (m_count.IsEmpty())
        return 1;
    return std::max(ResolveLength(m_count, 0), 0);
}

Field* TagData::FindField(const CString& name)
{
    Field* field = FieldList::GetInstance().Find(name);
    if (!field)
        throw CString("Field not defined: ") + name;
    return field;
}

Value& TagData::FetchValue(FieldProducer* producer, Field* field)
{
    return producer ? producer->GetFieldValue(field) : field->GetValue();
}

void TagData::CheckCommandSize(std::int64_t bytes)
{
    if (bytes > kMaxCommandBytes)
        throw CString::Formatted("Command data too large: %lld bytes (at most %d)",
                                 static_cast<long long>(bytes), kMaxCommandBytes);
}

void TagData::CheckBudget(std::int64_t bytes, int budget) const
{
    CheckCommandSize(bytes);
    if (budget != kNoBudget && bytes > std::max(budget, 0))
        throw CString::Formatted("Command buffer too small for <%s> data: %lld bytes needed, %d left",
                                 GetName().GetString(), static_cast<long long>(bytes), std::max(budget, 0));
}

std::int64_t TagData::Room(std::int64_t wanted, int budget)
{
    if (budget == kNoBudget)
    {
        CheckCommandSize(wanted);
        return wanted;
    }
    return std::min<std::int64_t>(wanted, std::max(budget, 0));
}

bool TagData::SetCommonAttribute(const CString& name, const CString& value)
{
    if (name.CompareNoCase("usage") == 0)
    {
        if (value.CompareNoCase("value") == 0)
            m_usage = kUsageValue;
        else if (value.CompareNoCase("parameter") == 0)
            m_usage = kUsageParameter;
        else
            throw CString("Unrecognized usage value: ") + value;
        return true;
    }
    if (name.CompareNoCase("count") == 0)
    {
        m_count = value;
        return true;
    }
    if (name.CompareNoCase("var") == 0)
    {
        m_var = value;
        return true;
    }
    return false;
}

void TagData::SetSignedAttribute(const CString& value)
{
    m_signed = DataTagSyntax::IsTrueWord(value);
}
