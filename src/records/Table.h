#pragma once

#include "records/Record.h"
#include "records/Schema.h"
#include "values/ExpressionLookup.h"

#include <utility>
#include <vector>

namespace boost::serialization
{
class access;
}

namespace zyn::archive
{
class xml_iarchive;
}

namespace XmlDB
{
class File;
class Filter;
class Sorter;

// A schema with its records. Reached through File, which forwards to these
// operations one to one.
//
// Every operation that changes the schema or converts records builds its
// result first and commits at the end: when a conversion throws, the table
// is as it was.
class Table
{
public:
    Table(const Table&) = default;
    Table(Table&&) noexcept = default;
    Table& operator=(const Table&) = default;
    Table& operator=(Table&&) noexcept = default;
    ~Table() = default;

    using RejectionList = std::vector<std::pair<int, int>>;

protected:
    friend class File;

    Table() = default;
    explicit Table(const Schema& schema) : m_schema(schema) {}

    const Schema& GetSchema() const { return m_schema; }
    int GetNumRecords() const { return static_cast<int>(m_records.size()); }
    bool GetRecord(int index, Record& out) const;
    bool SetRecord(int index, const Record& record);
    bool RemoveRecord(int index);
    void ClearRecords() { m_records.clear(); }

    bool AddRecord(const Record& record);
    // Merges `schema` into the table's, then appends the record converted
    // from `schema`. False, nothing changed, when the schemas conflict.
    bool AddRecord(const Record& record, const Schema& schema);
    // AddRecord of each record in turn, with the schemas merged once.
    bool AddRecords(std::vector<Record> records, const Schema& schema);
    bool AddRecordAtIndex(int index, const Record& record);
    bool AddRecordAtIndex(int index, const Record& record, const Schema& schema);

    // Removes the schema's entries; the records stay as they are.
    void ClearSchema() { m_schema.ClearEntries(); }
    // Converts every record to `schema`, then takes it.
    bool SetSchema(const Schema& schema);
    // False, nothing changed, when `schema` conflicts with the table's.
    bool MergeSchema(const Schema& schema);
    // Appends the field (the position is not used); false for a name in use.
    bool InsertSchemaField(int position, const FieldDescriptor& field);
    bool RemoveSchemaField(int index);
    // Renames without any check; records are untouched.
    bool RenameSchemaField(int index, const std::string& name);
    // Records keep their values as they are until the next save and load.
    bool SetSchemaFieldType(int index, FieldDescriptor::DBTableFieldType type);
    // Moves the field and every record's value with it; false, nothing
    // changed, when a record has no value at `from`.
    bool MoveSchemaField(int from, int to);
    // After loading every value is text: integer, double and bool fields get
    // their typed values.
    void ConvertValues();
    // Takes the records of the "Table" element open in `ar` and `schema`,
    // as reading the records' texts, taking the schema by SetSchema from an
    // empty one and ConvertValues would leave them, without the copies: a
    // record with one "Field" per stored field gets its texts converted, any
    // other becomes a record of defaults.
    void LoadRecords(zyn::archive::xml_iarchive& ar, const Schema& schema);

    // The records for which every test of `filter` is true, in order.
    Table Filter(const XmlDB::Filter& filter, const ExpressionLookup::SymbolValuePairs* pairs,
                 const ExpressionLookup::FunctionHandlerTable* handlers) const;
    // The same; `rejected` is emptied, then lists (record index, index of
    // the first failed test) for every record left out.
    Table Filter(const XmlDB::Filter& filter, const ExpressionLookup::SymbolValuePairs* pairs,
                 const ExpressionLookup::FunctionHandlerTable* handlers, RejectionList& rejected) const;
    // The records in the order of `sorter` (a bubble sort that asks the
    // tests in turn; see the file's notes).
    Table Sort(const XmlDB::Sorter& sorter, ExpressionLookup* lookup) const;

    std::vector<Record>& Records() { return m_records; }
    const std::vector<Record>& Records() const { return m_records; }

private:
    friend class boost::serialization::access;
    // The archive form (records/RecordSerialization.h).
    template <class Archive> void serialize(Archive& ar, unsigned version);

    bool IsIndexValid(int index) const { return index >= 0 && index < GetNumRecords(); }
    // The records converted from the current schema to `schema`.
    std::vector<Record> ConvertedRecords(const Schema& schema) const;

    Schema m_schema;
    std::vector<Record> m_records;
};
} // namespace XmlDB
