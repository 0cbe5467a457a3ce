/*
 * Gives the record tests short ways to build schemas and records and to turn them into plain
 * vectors of strings or types, which compare in one assertion and print readably on failure. The
 * functions are inline because several test sources include this header. TestTable makes the
 * table's protected operations callable from a test.
 */
#pragma once

#include "records/File.h"
#include "records/Schema.h"
#include "records/Table.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace zyn::test
{
using FieldType = XmlDB::FieldDescriptor::DBTableFieldType;

// Defaults describe a required, stored integer field, so {"n"} is enough for one. A non-empty
// compute text makes the field a computed one.
struct FieldSpec
{
    std::string name;
    FieldType type = XmlDB::FieldDescriptor::FieldTypeInteger;
    std::string compute = {};
    bool required = true;
};

inline XmlDB::Schema MakeSchema(std::initializer_list<FieldSpec> fields)
{
    XmlDB::Schema schema;
    // The result of AddEntry is dropped: a repeated name is refused silently and leaves the schema
    // one entry short. Tests that need duplicates have to use SetEntry.
    for (const FieldSpec& f : fields)
        schema.AddEntry(XmlDB::FieldDescriptor(f.name, f.type, 0, f.required, f.compute));
    return schema;
}

inline XmlDB::Record MakeRecord(std::initializer_list<Value> values)
{
    XmlDB::Record record;
    // Inserting at the current count appends, so the values keep the order of the list.
    for (const Value& v : values)
        record.InsertValue(record.GetNumValues(), v);
    return record;
}

// The texts of a record's values, which is how the tests compare records.
inline std::vector<std::string> Texts(const XmlDB::Record& record)
{
    std::vector<std::string> texts;
    for (int i = 0; i < record.GetNumValues(); ++i)
    {
        CString text;
        record.GetValue(i, text);
        texts.push_back(text.str());
    }
    return texts;
}

// Complements Texts, since values of different types can have the same text.
inline std::vector<Value::Type> Types(const XmlDB::Record& record)
{
    std::vector<Value::Type> types;
    for (int i = 0; i < record.GetNumValues(); ++i)
        types.push_back(record.At(i).GetType());
    return types;
}

inline std::vector<std::string> FieldNames(const XmlDB::Schema& schema)
{
    std::vector<std::string> names;
    for (int i = 0; i < schema.GetNumEntries(); ++i)
        names.push_back(schema.Entry(i).GetFieldName());
    return names;
}

// Rows come in the order of the file's record indexes, so this also compares the order of records.
inline std::vector<std::vector<std::string>> AllTexts(const XmlDB::File& file)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < file.GetNumRecords(); ++i)
    {
        XmlDB::Record r;
        file.GetRecord(i, r);
        rows.push_back(Texts(r));
    }
    return rows;
}

// The table with its protected operations opened for the tests, which reach
// them here as the database file does.
class TestTable : public XmlDB::Table
{
public:
    TestTable() = default;
    explicit TestTable(const XmlDB::Schema& schema) : XmlDB::Table(schema) {}
    // Not explicit, so a plain Table converts to a TestTable; the test then works on a copy and
    // not on the original.
    TestTable(const XmlDB::Table& table) : XmlDB::Table(table) {}
    using Table::AddRecord;
    using Table::AddRecordAtIndex;
    using Table::ConvertValues;
    using Table::Filter;
    using Table::GetNumRecords;
    using Table::GetRecord;
    using Table::GetSchema;
    using Table::MergeSchema;
    using Table::MoveSchemaField;
    using Table::Records;
    using Table::SetSchema;
    using Table::SetSchemaFieldType;
    using Table::Sort;
};
} // namespace zyn::test
