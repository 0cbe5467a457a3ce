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
bool IsTruthWord(const CString& text)
{
    for (const char* word : {"yes", "t", "true", "on", "1"})
        if (EqualsNoCase(text.str(), word))
            return true;
    return false;
}

// The text of a double field as the file holds it. The archive writes
// infinities and NaNs as words that atof does not read; they come back as
// what was saved instead of 0.
double DoubleFromText(const CString& text)
{
    const std::string& t = text.str();
    if (t == "+INF" || t == "-INF" || t == "QNaN" || t == "SNaN")
        return zyn::archive::xml_iarchive::ParseDouble(t);
    return zyn::AtoF(t.c_str());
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
    for (Record& record : m_records)
    {
        const int count = std::min(entries, record.GetNumValues());
        for (int i = 0; i < count; ++i)
        {
            CString text;
            record.GetValue(i, text);
            switch (m_schema.Entry(i).GetFieldType())
            {
            case FieldDescriptor::FieldTypeInteger:
                record.SetValue(i, static_cast<int>(zyn::StrToL(text.GetString(), nullptr, 10)));
                break;
            case FieldDescriptor::FieldTypeDouble:
                record.SetValue(i, DoubleFromText(text));
                break;
            case FieldDescriptor::FieldTypeBool:
                record.SetValue(i, IsTruthWord(text));
                break;
            default:
                break;
            }
        }
    }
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
