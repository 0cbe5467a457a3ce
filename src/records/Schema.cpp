/*
 * Keeps an ordered list of field descriptors and applies it to records: validation, merging,
 * conversion from another schema, computed values and comparison by a test. A stored field's
 * position is also the index of its value in a record, while a computed field is evaluated on
 * demand. Adding an entry refuses duplicate names, but types, name syntax and expressions are left
 * to Validate, which the archive code calls. Merge may widen a scalar field to a list, and
 * ConvertRecord knows this widening when it carries values over.
 */
#include "records/Schema.h"

#include "records/Record.h"
#include "records/SchemaLoadException.h"
#include "values/Expression.h"
#include "values/ExpressionLookup.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <stdexcept>

namespace XmlDB
{
namespace
{
const char* const kNoSourceEntry = "Could not get entry from source schema while converting XML DB record.";
const char* const kNoSourceValue = "Could not get value while converting XML DB record.";
const char* const kInvalidTarget = "Could not convert XML DB record due to an invalid target schema.";

// The names a compute expression reads (function names are not among them).
// An expression that does not even scan reads nothing.
std::vector<CString> IdentifiersOf(const std::string& expression)
{
    try
    {
        Expression e;
        return e.GetIdentifiers(CString(expression), false);
    }
    catch (const CString&)
    {
        return {};
    }
}

// Copies one field's value from a record of another schema, by the field's
// type, the way every reader of that type sees it.
void CopyTyped(FieldDescriptor::DBTableFieldType type, const Record& from, int fromIndex, Record& to,
               int toIndex)
{
    switch (type)
    {
    case FieldDescriptor::FieldTypeInteger:
    {
        int v = 0;
        from.GetValue(fromIndex, v);
        to.SetValue(toIndex, v);
        break;
    }
    case FieldDescriptor::FieldTypeDouble:
    {
        double v = 0;
        from.GetValue(fromIndex, v);
        to.SetValue(toIndex, v);
        break;
    }
    case FieldDescriptor::FieldTypeBool:
    {
        bool v = false;
        from.GetValue(fromIndex, v);
        to.SetValue(toIndex, v);
        break;
    }
    case FieldDescriptor::FieldTypeListInteger:
    case FieldDescriptor::FieldTypeListDouble:
    case FieldDescriptor::FieldTypeListString:
    {
        bool stored = false;
        // Lists are read and written again, not copied, which puts them in the standard form: the
        // bare text abc of a string list arrives as one quoted element.
        if (type == FieldDescriptor::FieldTypeListInteger)
        {
            std::vector<int> v;
            from.GetValue(fromIndex, v);
            stored = to.SetValue(toIndex, v);
        }
        else if (type == FieldDescriptor::FieldTypeListDouble)
        {
            std::vector<double> v;
            from.GetValue(fromIndex, v);
            stored = to.SetValue(toIndex, v);
        }
        else
        {
            std::vector<CString> v;
            from.GetValue(fromIndex, v);
            stored = to.SetValue(toIndex, v);
        }
        // A hand-made list text whose elements cannot be written back in the
        // list form is kept as it stands rather than lost.
        if (!stored)
        {
            CString text;
            from.GetValue(fromIndex, text);
            to.SetValue(toIndex, text);
        }
        break;
    }
    default:
    {
        CString v;
        from.GetValue(fromIndex, v);
        to.SetValue(toIndex, v);
        break;
    }
    }
}

// Whether `target` is `source` widened from a scalar to its list type, as a
// schema merge does it.
bool IsWidenedFrom(const FieldDescriptor& target, const FieldDescriptor& source)
{
    // Only the type is changed on the copy, so everything else that the descriptors' comparison
    // covers has to agree already. The test for the invalid type keeps two fields of invalid type
    // from passing as widened.
    FieldDescriptor widened = source;
    widened.SetFieldType(FieldDescriptor::ListTypeOf(source.GetFieldType()));
    return widened.GetFieldType() != FieldDescriptor::FieldTypeInvalid && widened == target;
}

// A scalar value kept as the one element of the list its field became.
void WidenToList(FieldDescriptor::DBTableFieldType listType, const Record& from, int fromIndex, Record& to,
                 int toIndex)
{
    if (listType == FieldDescriptor::FieldTypeListInteger)
    {
        int v = 0;
        from.GetValue(fromIndex, v);
        to.SetValue(toIndex, std::vector<int>{v});
    }
    else if (listType == FieldDescriptor::FieldTypeListDouble)
    {
        double v = 0;
        from.GetValue(fromIndex, v);
        to.SetValue(toIndex, std::vector<double>{v});
    }
    else
    {
        CString v;
        from.GetValue(fromIndex, v);
        to.SetValue(toIndex, std::vector<CString>{v});
    }
}

// A computed field's result in the form of its type; list types have none.
bool StoreAsType(FieldDescriptor::DBTableFieldType type, const Value& result, Value& out)
{
    switch (type)
    {
    case FieldDescriptor::FieldTypeInteger:
        out = Value(static_cast<int>(result));
        return true;
    case FieldDescriptor::FieldTypeDouble:
        out = Value(static_cast<double>(result));
        return true;
    case FieldDescriptor::FieldTypeString:
        out = Value(static_cast<CString>(result));
        return true;
    case FieldDescriptor::FieldTypeBool:
        out = Value(static_cast<bool>(result));
        return true;
    default:
        return false;
    }
}
} // namespace

Schema::Schema() : m_lookup(std::make_unique<ExpressionLookup>(this)) {}

// The lookup is tied to the schema it was made with, so the copy makes its own; taking over the
// other's would bind this schema's expressions to another object.
Schema::Schema(const Schema& other)
    : m_entries(other.m_entries), m_lookup(std::make_unique<ExpressionLookup>(this))
{
}

Schema& Schema::operator=(const Schema& other)
{
    // The lookup stays as it is: it was made with this object's address, which assignment does not
    // change.
    if (this != &other)
        m_entries = other.m_entries;
    return *this;
}

Schema::~Schema() = default;

bool Schema::operator==(const Schema& other) const
{
    return m_entries == other.m_entries;
}

bool Schema::AddEntry(const FieldDescriptor& entry)
{
    if (DoesFieldExist(entry.GetFieldName()))
        return false;
    m_entries.push_back(entry);
    return true;
}

bool Schema::InsertEntry(int index, const FieldDescriptor& entry)
{
    if (index == GetNumEntries())
        return AddEntry(entry);
    if (!IsIndexValid(index) || DoesFieldExist(entry.GetFieldName()))
        return false;
    m_entries.insert(m_entries.begin() + index, entry);
    return true;
}

bool Schema::RemoveEntry(int index)
{
    if (!IsIndexValid(index))
        return false;
    m_entries.erase(m_entries.begin() + index);
    return true;
}

bool Schema::SetEntry(int index, const FieldDescriptor& entry)
{
    if (!IsIndexValid(index))
        return false;
    m_entries[static_cast<std::size_t>(index)] = entry;
    return true;
}

bool Schema::SetEntry(const std::string& name, const FieldDescriptor& entry)
{
    return SetEntry(GetIndexForField(name), entry);
}

bool Schema::GetEntry(int index, FieldDescriptor& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = Entry(index);
    return true;
}

bool Schema::GetEntry(const std::string& name, FieldDescriptor& out) const
{
    return GetEntry(GetIndexForField(name), out);
}

void Schema::ClearEntries()
{
    m_entries.clear();
}

int Schema::GetNumEntries(bool includeComputed) const
{
    const int all = static_cast<int>(m_entries.size());
    // With five fields of which two are computed, false gives 3, the number of values that a
    // matching record holds.
    return includeComputed ? all : all - GetNumComputedFieldEntries();
}

int Schema::GetNumComputedFieldEntries() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [](const FieldDescriptor& e) { return e.GetIsFieldComputed(); }));
}

int Schema::GetIndexForField(const std::string& name) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].GetFieldName() == name)
            return static_cast<int>(i);
    return -1;
}

bool Schema::DoesFieldExist(const std::string& name) const
{
    return GetIndexForField(name) >= 0;
}

bool Schema::IsNameValid(const std::string& name)
{
    // Compiled on first use and kept: names are checked for every entry of
    // every schema that is saved or loaded.
    static const boost::regex pattern("^([[:lower:][:upper:]]{1})(.*)");
    // One letter and then anything: "Field 1" passes, while "1Field", "_Field" and the empty name
    // do not.
    return boost::regex_match(name, pattern);
}

bool Schema::IsComputeExpressionValid(const std::string& expression) const
{
    return IsComputeExpressionValid(expression, {});
}

bool Schema::IsComputeExpressionValid(const std::string& expression, std::vector<std::string> excluded) const
{
    Expression e;
    try
    {
        for (const CString& name : e.GetIdentifiers(CString(expression), false))
        {
            // Validate excludes the field's own name, so an expression that reads its own field is
            // refused before any cycle search.
            if (std::find(excluded.begin(), excluded.end(), name.str()) != excluded.end())
                return false;
            if (!DoesFieldExist(name.str()))
                return false;
        }
    }
    catch (const CString&)
    {
        return false;
    }
    return e.IsWellFormed(CString(expression));
}

// Tells whether following the named fields leads back to this one. With A reading B, B reading C
// and C reading A, the walk from A passes B and C and returns true on meeting A. A field that
// merely leads into a cycle, such as D reading A, gives false; the fields on the cycle are the
// ones that report it.
bool Schema::IsOnComputeCycle(int index) const
{
    // Depth-first walk over the fields each compute expression names.
    std::vector<char> seen(m_entries.size(), 0);
    std::vector<int> pending{index};
    while (!pending.empty())
    {
        const int at = pending.back();
        pending.pop_back();
        for (const CString& name : IdentifiersOf(Entry(at).GetComputeExpression()))
        {
            const int next = GetIndexForField(name.str());
            // Tested before the seen marks, as the starting field is not marked. A name that is no
            // field gives -1 and is passed over below.
            if (next == index)
                return true;
            if (next >= 0 && !seen[static_cast<std::size_t>(next)])
            {
                seen[static_cast<std::size_t>(next)] = 1;
                pending.push_back(next);
            }
        }
    }
    return false;
}

// Throws at the first problem, entry by entry, so the reason reported depends on the order of the
// checks. With fields A, B, A that are otherwise valid, the duplicate is reported for the first A,
// before B is looked at.
void Schema::Validate() const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        const FieldDescriptor& entry = m_entries[i];
        if (!IsTypeValid(entry.GetFieldType()))
            throw SchemaLoadException(SchemaLoadException::InvalidFieldType);
        if (!IsNameValid(entry.GetFieldName()))
            throw SchemaLoadException(SchemaLoadException::InvalidFieldName);
        if (entry.GetIsFieldComputed() &&
            (!IsComputeExpressionValid(entry.GetComputeExpression(), {entry.GetFieldName()}) ||
             IsOnComputeCycle(static_cast<int>(i))))
            throw SchemaLoadException(SchemaLoadException::InvalidComputeExpression);
        for (std::size_t j = 0; j < m_entries.size(); ++j)
            if (j != i && m_entries[j].GetFieldName() == entry.GetFieldName())
                throw SchemaLoadException(SchemaLoadException::DuplicateFieldName);
    }
}

bool Schema::Merge(const Schema& other)
{
    // Changes go to a copy, so a refusal halfway leaves this schema as it was.
    std::vector<FieldDescriptor> merged = m_entries;
    const auto find = [&merged](const std::string& name)
    {
        return std::find_if(merged.begin(), merged.end(),
                            [&name](const FieldDescriptor& e) { return e.GetFieldName() == name; });
    };
    for (const FieldDescriptor& theirs : other.m_entries)
    {
        const auto found = find(theirs.GetFieldName());
        if (found == merged.end())
        {
            merged.push_back(theirs);
            continue;
        }
        if (*found == theirs)
            continue;
        FieldDescriptor mine = *found;
        FieldDescriptor compared = theirs;
        // The same name and type but still unequal means that another property differs, and
        // widening cannot settle that.
        if (mine.GetFieldType() == theirs.GetFieldType())
            return false;
        // Scalar against list resolves to the list. Mine Integer, theirs ListInteger: mine is
        // widened and replaces the entry. Mine ListInteger, theirs Integer: only the compared copy
        // is widened and mine stays. Integer against Double has no list on either side and is
        // refused.
        if (FieldDescriptor::IsListType(theirs.GetFieldType()))
            mine.SetFieldType(FieldDescriptor::ListTypeOf(mine.GetFieldType()));
        else if (FieldDescriptor::IsListType(mine.GetFieldType()))
            compared.SetFieldType(FieldDescriptor::ListTypeOf(theirs.GetFieldType()));
        else
            return false;
        if (mine != compared)
            return false;
        *found = mine;
    }
    m_entries = std::move(merged);
    return true;
}

bool Schema::DoesRecordMatchSchema(const Record& record, const Schema& source) const
{
    if (record.GetNumValues() != GetNumEntries(false))
        return false;
    if (source.GetNumEntries(false) == 0)
        return true;
    for (int i = 0; i < GetNumEntries(); ++i)
    {
        // With target fields A, B, C and source fields A, B, a record of two values has already
        // failed the count above; one of three values gets here and throws at C.
        if (!source.IsIndexValid(i))
            throw std::runtime_error(kNoSourceEntry);
        if (source.Entry(i).GetFieldName() != Entry(i).GetFieldName())
            return false;
    }
    return true;
}

// Builds the record field by field, matching by name. Take a source of Id Integer and Tag String,
// a target of Tag ListString, Id Integer and Note String, and the record 7, x. Two values against
// three fields is no match, so Tag is widened to a list holding x, Id is copied as 7, and Note,
// absent from the source, stays empty.
Record Schema::ConvertRecord(const Record& record, const Schema& source) const
{
    if (DoesRecordMatchSchema(record, source))
        return record;
    // Entries below this count are taken as the stored fields, so computed fields have to come
    // after them.
    const int stored = GetNumEntries(false);
    Record converted;
    for (int i = 0; i < stored; ++i)
    {
        const FieldDescriptor& field = Entry(i);
        if (!IsTypeValid(field.GetFieldType()))
            throw std::runtime_error(kInvalidTarget);
        // Inserted first, so the record grows by one value per field and a field without a usable
        // source keeps its default.
        converted.InsertValue(i, DefaultValue(field.GetFieldType()));
        const int from = source.GetIndexForField(field.GetFieldName());
        if (from < 0)
            continue;
        const bool same = source.Entry(from) == field;
        const bool widened = !same && IsWidenedFrom(field, source.Entry(from));
        // Checked only where a value is to be read. A field of the same name but an unrelated
        // type, say String to Integer, does not read its source and keeps the default.
        if ((same || widened) && from >= record.GetNumValues())
            throw std::runtime_error(kNoSourceValue);
        if (same)
            CopyTyped(field.GetFieldType(), record, from, converted, i);
        else if (widened)
            WidenToList(field.GetFieldType(), record, from, converted, i);
    }
    return converted;
}

Value Schema::DefaultValue(FieldDescriptor::DBTableFieldType type)
{
    switch (type)
    {
    case FieldDescriptor::FieldTypeInteger:
        return Value(0);
    case FieldDescriptor::FieldTypeDouble:
        return Value(0.0);
    case FieldDescriptor::FieldTypeBool:
        return Value(false);
    default:
        // For the list types this is the empty list text, which reads back as no elements.
        return Value("");
    }
}

bool Schema::GetComputedValue(const Record& record, const std::string& name, Value& out) const
{
    const int index = GetIndexForField(name);
    if (index < 0 || !Entry(index).GetIsFieldComputed())
        return false;
    return GetComputedValueAtDepth(record, index, out, 0);
}

bool Schema::GetComputedValueAtDepth(const Record& record, int index, Value& out, int depth) const
{
    const FieldDescriptor& field = Entry(index);
    // Depths 0 to kMaxComputeDepth - 1 are evaluated. The limit guards against endless recursion
    // in a schema that holds a cycle and has not been through Validate. The thrown object is a
    // CString.
    if (depth >= kMaxComputeDepth)
        throw CString::Formatted("Computed field '%s' nests more than %d deep.", field.GetFieldName().c_str(),
                                 kMaxComputeDepth);
    // Each level has a lookup of its own, so a nested computed field cannot disturb the record and
    // depth of the evaluation that asked for it.
    ExpressionLookup lookup(this);
    lookup.SetRecord(&record);
    lookup.SetDepth(depth + 1);
    Expression e(field.GetComputeExpression());
    const Value result = e.Evaluate(&lookup);
    StoreAsType(field.GetFieldType(), result, out);
    return true;
}

int Schema::CompareRecords(const Record& record1, const Record& record2, const std::string& test,
                           ExpressionLookup* lookup) const
{
    Expression e(test);
    return CompareRecords(record1, record2, IsBlankTest(test), e, lookup);
}

int Schema::CompareRecords(const Record& record1, const Record& record2, bool blankTest, Expression& test,
                           ExpressionLookup* lookup)
{
    // A blank test, records of different lengths or a null lookup give -1 without evaluating
    // anything or touching the lookup.
    if (blankTest || record1.GetNumValues() != record2.GetNumValues() || !lookup)
        return -1;
    lookup->SetRecord(&record1);
    lookup->SetRecord2(&record2);
    int result = 0;
    try
    {
        result = static_cast<int>(test.Evaluate(lookup));
    }
    catch (...)
    {
        // A test that throws gives 0, and execution goes on so that the lookup is still cleared.
        result = 0;
    }
    // The records belong to the caller and may be gone before the lookup is used again.
    lookup->SetRecord(nullptr);
    lookup->SetRecord2(nullptr);
    return result;
}
} // namespace XmlDB
