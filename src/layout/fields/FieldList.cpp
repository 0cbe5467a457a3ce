#include "layout/fields/FieldList.h"

#include "layout/fields/FieldArchive.h"
#include "log/core/ProcessObject.h"
#include "persist/archive/CArchive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
char FoldCase(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}
} // namespace

std::size_t FieldList::CiHash::operator()(std::string_view name) const noexcept
{
    // FNV-1a over the folded characters: names that differ only in case
    // must land in the same bucket.
    std::size_t hash = 14695981039346656037ull;
    for (const char ch : name)
    {
        hash ^= static_cast<unsigned char>(FoldCase(ch));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool FieldList::CiEqual::operator()(std::string_view a, std::string_view b) const noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

FieldList& FieldList::GetInstance()
{
    return zyn::ProcessObject<FieldList>::GetOrMake();
}

void FieldList::DeleteInstance()
{
    zyn::ProcessObject<FieldList>::Reset();
}

FieldList::~FieldList()
{
    // The index views the fields' names: drop it before the fields go.
    m_index.clear();
    m_fields.clear();
}

Field* FieldList::Find(const CString& name) const
{
    const auto found = m_index.find(std::string_view(name.str()));
    return found == m_index.end() ? nullptr : found->second;
}

Field* FieldList::Add(std::unique_ptr<Field> field)
{
    Field* added = field.get();
    m_fields.push_back(std::move(field));
    m_index.emplace(std::string_view(added->GetName().str()), added);
    return added;
}

Field* FieldList::GetOrCreate(const CString& name)
{
    if (Field* field = Find(name))
        return field;
    return Add(std::make_unique<Field>(Field::CreateKey(), name));
}

Field* FieldList::SetValue(const CString& name, const Value& value)
{
    if (Field* field = Find(name))
    {
        field->SetValue(value);
        return field;
    }
    return Add(std::make_unique<Field>(Field::CreateKey(), name, value));
}

bool FieldList::HasPrefix(const CString& name, const char* prefix)
{
    if (!prefix)
        return true;
    const std::size_t length = std::strlen(prefix);
    const std::string& text = name.str();
    return text.size() >= length &&
           CiEqual()(std::string_view(text).substr(0, length), std::string_view(prefix, length));
}

void FieldList::DeleteByPrefix(const char* prefix)
{
    const auto doomed = std::stable_partition(m_fields.begin(), m_fields.end(),
                                              [&](const std::unique_ptr<Field>& field)
                                              { return !HasPrefix(field->GetName(), prefix); });
    for (auto it = doomed; it != m_fields.end(); ++it)
        m_index.erase(std::string_view((*it)->GetName().str()));
    m_fields.erase(doomed, m_fields.end());
}

void FieldList::Serialize(CArchive& archive, const char* prefix)
{
    if (archive.IsStoring())
    {
        std::int32_t count = 0;
        for (const auto& field : m_fields)
            count += HasPrefix(field->GetName(), prefix) ? 1 : 0;
        archive << std::int32_t(1) << count;
        for (const auto& field : m_fields)
        {
            Field* const stored = field.get();
            if (HasPrefix(stored->GetName(), prefix))
                archive << stored;
        }
        return;
    }

    std::int32_t version = 0; // only one version was ever written
    std::int32_t count = 0;
    archive >> version >> count;
    try
    {
        for (std::int32_t i = 0; i < count; ++i)
            ReadFieldRecord(archive, *this);
    }
    catch (const CArchiveException& error)
    {
        // Files whose count promises more records than they hold exist; what
        // is there is kept.
        if (error.m_cause != CArchiveException::endOfFile)
            throw;
    }
}
