#include "records/Table.h"

#include "persist/archive/xml_iarchive.h"
#include "platform/Numbers.h"
#include "records/Filter.h"
#include "records/Sorter.h"
#include "values/Expression.h"

#include <memory>

namespace XmlDB
{
namespace
{
bool IsTruthWord(const std::string& text)
{
    for (const char* word : {"yes", "t", "true", "on", "1"})
        if (EqualsNoCase(text, word))
            return true;
    return false;
}

// The text of a double field as the file holds it. The archive writes
// infinities and NaNs as words that atof does not read; they come back as
// what was saved instead of 0.
double DoubleFromText(const std::string& t)
{
    if (t == "+INF" || t == "-INF" || t == "QNaN" || t == "SNaN")
        return zyn::archive::xml_iarchive::ParseDouble(t);
    return zyn::AtoF(t.c_str());
}

// The value a field of `type` holds for the text a file gave it: integer,
// double and bool fields their typed values, every other type the text.
Value ValueFromText(FieldDescriptor::DBTableFieldType type, const std::string& text)
{
    switch (type)
    {
    case FieldDescriptor::FieldTypeInteger:
        return Value(static_cast<int>(zyn::StrToL(text.c_str(), nullptr, 10)));
    case FieldDescriptor::FieldTypeDouble:
        return Value(DoubleFromText(text));
    case FieldDescriptor::FieldTypeBool:
        return Value(IsTruthWord(text));
    default:
    {
        // The text goes into the value's own string instead of a copy.
        Value value{CString()};
        if (CString* stored = value.RawString())
            *stored = CString(text);
        return value;
    }
    }
}

// A record of `schema` added to a table of the same schema: unchanged when
// it has one value per stored field, else rebuilt field by field (which
// throws for a record too short to rebuild).
Record SameSchemaCopy(const Schema& schema, const Record& record)
{
    if (record.GetNumValues() == schema.GetNumEntries(false))
        return record;
    return schema.ConvertRecord(record, schema);
}
} // namespace

bool Table::GetRecord(int index, Record& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = m_records[static_cast<std::size_t>(index)];
    return true;
}

bool Table::SetRecord(int index, const Record& record)
{
    if (!IsIndexValid(index))
        return false;
    m_records[static_cast<std::size_t>(index)] = record;
    return true;
}

bool Table::RemoveRecord(int index)
{
    if (!IsIndexValid(index))
        return false;
    m_records.erase(m_records.begin() + index);
    return true;
}

bool Table::AddRecord(const Record& record)
{
    return AddRecordAtIndex(GetNumRecords(), record, m_schema);
}

bool Table::AddRecord(const Record& record, const Schema& schema)
{
    return AddRecordAtIndex(GetNumRecords(), record, schema);
}

bool Table::AddRecordAtIndex(int index, const Record& record)
{
    return AddRecordAtIndex(index, record, m_schema);
}

bool Table::AddRecordAtIndex(int index, const Record& record, const Schema& schema)
{
    if (index < 0 || index > GetNumRecords())
        return false;
    Schema merged = m_schema;
    if (!merged.Merge(schema))
        return false;
    // Records follow any change, a widened field included, so that its
    // values become lists instead of staying scalars in a list field.
    const bool changed = merged != m_schema;
    std::vector<Record> records;
    if (changed)
        records = ConvertedRecords(merged);
    Record converted = merged.ConvertRecord(record, schema);

    if (changed)
    {
        m_records = std::move(records);
        m_schema = merged;
    }
    m_records.insert(m_records.begin() + index, std::move(converted));
    return true;
}

bool Table::AddRecords(std::vector<Record> added, const Schema& schema)
{
    // The merge gives the same schema for every record after the first, so
    // it is done once; the records are converted before anything changes.
    if (added.empty())
        return true;
    Schema merged = m_schema;
    if (!merged.Merge(schema))
        return false;
    const bool changed = merged != m_schema;
    std::vector<Record> converted;
    if (changed)
        converted = ConvertedRecords(merged);
    // A record that matches is taken as it is, as ConvertRecord would.
    for (Record& record : added)
        if (!merged.DoesRecordMatchSchema(record, schema))
            record = merged.ConvertRecord(record, schema);

    if (changed)
    {
        m_records = std::move(converted);
        m_schema = merged;
    }
    if (m_records.empty())
        m_records = std::move(added);
    else
        m_records.insert(m_records.end(), std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
    return true;
}

std::vector<Record> Table::ConvertedRecords(const Schema& schema) const
{
    std::vector<Record> records;
    records.reserve(m_records.size());
    for (const Record& record : m_records)
        records.push_back(schema.ConvertRecord(record, m_schema));
    return records;
}

bool Table::SetSchema(const Schema& schema)
{
    std::vector<Record> records = ConvertedRecords(schema);
    m_records = std::move(records);
    m_schema = schema;
    return true;
}

bool Table::MergeSchema(const Schema& schema)
{
    Schema merged = m_schema;
    if (!merged.Merge(schema))
        return false;
    if (merged != m_schema)
        m_records = ConvertedRecords(merged);
    m_schema = merged;
    return true;
}

bool Table::InsertSchemaField(int, const FieldDescriptor& field)
{
    Schema changed = m_schema;
    if (!changed.AddEntry(field))
        return false;
    return SetSchema(changed);
}

bool Table::RemoveSchemaField(int index)
{
    Schema changed = m_schema;
    if (!changed.RemoveEntry(index))
        return false;
    return SetSchema(changed);
}

bool Table::RenameSchemaField(int index, const std::string& name)
{
    FieldDescriptor entry;
    if (!m_schema.GetEntry(index, entry))
        return false;
    entry.SetFieldName(name);
    return m_schema.SetEntry(index, entry);
}

bool Table::SetSchemaFieldType(int index, FieldDescriptor::DBTableFieldType type)
{
    FieldDescriptor entry;
    if (!m_schema.GetEntry(index, entry))
        return false;
    entry.SetFieldType(type);
    Schema changed = m_schema;
    changed.SetEntry(index, entry);
    return SetSchema(changed);
}

bool Table::MoveSchemaField(int from, int to)
{
    if (!m_schema.IsIndexValid(from) || !m_schema.IsIndexValid(to) || from == to)
        return false;
    Schema moved = m_schema;
    const FieldDescriptor entry = m_schema.Entry(from);
    // A schema edited into holding the name twice refuses the reinsertion.
    if (!moved.RemoveEntry(from) || !moved.InsertEntry(to, entry))
        return false;
    // Every record must have the value to move, and room for it where it goes.
    for (const Record& record : m_records)
        if (from >= record.GetNumValues() || to > record.GetNumValues() - 1)
            return false;

    for (Record& record : m_records)
    {
        Value value;
        record.GetValue(from, value);
        record.RemoveValue(from);
        record.InsertValue(to, value);
    }
    m_schema = moved;
    return true;
}

void Table::ConvertValues()
{
    const int entries = m_schema.GetNumEntries();
    CString text;
    for (Record& record : m_records)
    {
        const int count = std::min(entries, record.GetNumValues());
        for (int i = 0; i < count; ++i)
        {
            const FieldDescriptor::DBTableFieldType type = m_schema.Entry(i).GetFieldType();
            if (type != FieldDescriptor::FieldTypeInteger && type != FieldDescriptor::FieldTypeDouble &&
                type != FieldDescriptor::FieldTypeBool)
                continue;
            const CString* stored = record.At(i).RawString();
            if (!stored)
            {
                record.GetValue(i, text);
                stored = &text;
            }
            record.TakeValue(i, ValueFromText(type, stored->str()));
        }
    }
}

void Table::LoadRecords(zyn::archive::xml_iarchive& ar, const Schema& schema)
{
    const int stored = schema.GetNumEntries(false);
    std::vector<FieldDescriptor::DBTableFieldType> types;
    types.reserve(static_cast<std::size_t>(stored));
    for (int i = 0; i < stored; ++i)
        types.push_back(schema.Entry(i).GetFieldType());

    std::vector<Record> records(ar.count_elements("Record"));
    std::string text;
    for (Record& record : records)
    {
        ar.load_start("Record");
        if (ar.current_present())
        {
            const std::size_t fields = ar.count_elements("Field");
            if (fields == types.size())
            {
                record.SetNumValues(stored);
                for (int i = 0; i < stored; ++i)
                {
                    // The "Field" elements in document order, each with
                    // the text of its first "Value" (none: empty).
                    ar.load_start("Field");
                    ar.load_start("Value");
                    text.clear();
                    if (ar.current_present())
                        ar.load(text);
                    ar.load_end("Value");
                    ar.load_end("Field");
                    record.TakeValue(i, ValueFromText(types[static_cast<std::size_t>(i)], text));
                }
            }
            else
                // A record of another length becomes one of defaults,
                // whatever its values.
                record = schema.ConvertRecord(Record(static_cast<int>(fields)), Schema());
        }
        ar.load_end("Record");
    }
    m_records = std::move(records);
    m_schema = schema;
}

Table Table::Filter(const XmlDB::Filter& filter, const ExpressionLookup::SymbolValuePairs* pairs,
                    const ExpressionLookup::FunctionHandlerTable* handlers) const
{
    RejectionList rejected;
    return Filter(filter, pairs, handlers, rejected);
}

Table Table::Filter(const XmlDB::Filter& filter, const ExpressionLookup::SymbolValuePairs* pairs,
                    const ExpressionLookup::FunctionHandlerTable* handlers, RejectionList& rejected) const
{
    rejected.clear();
    Table result(m_schema);
    ExpressionLookup lookup(&m_schema);
    lookup.SetSymbolValuePairs(pairs);
    lookup.SetFunctionHandlerTable(handlers);
    XmlDB::Filter::PreparedTests tests = filter.PrepareTests();
    for (std::size_t i = 0; i < m_records.size(); ++i)
    {
        lookup.SetRecord(&m_records[i]);
        const int failed = XmlDB::Filter::GetFirstFailedTest(tests, lookup);
        if (failed == -1)
            result.m_records.push_back(SameSchemaCopy(m_schema, m_records[i]));
        else
            rejected.emplace_back(static_cast<int>(i), failed);
    }
    return result;
}

Table Table::Sort(const XmlDB::Sorter& sorter, ExpressionLookup* lookup) const
{
    const std::size_t n = m_records.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    struct Test
    {
        std::unique_ptr<Expression> expression;
        bool blank;
    };
    std::vector<Test> tests;
    for (const std::string& text : sorter.Tests())
        tests.push_back({std::make_unique<Expression>(text), Schema::IsBlankTest(text)});

    // Every pass runs: the tests may not describe a consistent order, and
    // files were sorted this way.
    if (!tests.empty())
        for (std::size_t pass = 0; pass < n; ++pass)
            for (std::size_t k = 0; k + 1 < n - pass; ++k)
                for (Test& test : tests)
                {
                    const int r = Schema::CompareRecords(m_records[order[k]], m_records[order[k + 1]],
                                                         test.blank, *test.expression, lookup);
                    if (r >= 1)
                    {
                        std::swap(order[k], order[k + 1]);
                        break;
                    }
                    if (r == -1)
                        break;
                }

    Table result(m_schema);
    result.m_records.reserve(n);
    for (std::size_t index : order)
        result.m_records.push_back(SameSchemaCopy(m_schema, m_records[index]));
    return result;
}
} // namespace XmlDB
