#pragma once

#include "platform/CString.h"
#include "records/Filters.h"
#include "records/Sorters.h"
#include "records/Table.h"

namespace boost::serialization
{
class access;
}

namespace XmlDB
{
// A record database: filters, sorters and the table. It is saved as an
// enciphered, compressed XML archive file whose top element is "XmlDBFile",
// and holds no path of its own.
//
// Loading reads into a new database and takes it only when the whole file
// was read; saving writes a temporary file next to the target and renames it
// over the target, so a failed load or save leaves what was there.
class File
{
public:
    // The flags word of every database file: no declaration, no root, no
    // class information, absent elements skipped, compressed and enciphered.
    static constexpr unsigned kArchiveFlags = 0x78000007u;

    File() = default;
    // Loads the path; whether that worked is not reported.
    explicit File(const CString& path);
    File(const File&) = default;
    File(File&&) noexcept = default;
    File& operator=(const File&) = default;
    File& operator=(File&&) noexcept = default;
    ~File() = default;

    // False, the database unchanged, when the file is missing, not
    // enciphered, not well formed or holds an invalid schema. An error
    // opening the file a second time passes through (QVException).
    bool Load(const CString& path);
    // Throws SchemaLoadException, before touching the target, when the
    // schema breaks its rules; false when the file cannot be written or a
    // text holds what an XML document cannot carry (a zero byte, a control
    // character other than tab, line feed and carriage return, U+FFFE or
    // U+FFFF). For such a text `refused`, when given, names it ("An XML
    // document cannot carry field "id" of record 3.").
    bool Save(const CString& path) const { return Save(path, nullptr); }
    bool Save(const CString& path, std::string* refused) const;
    // Where the database holds a text Save refuses ("field "id" of record
    // 3"); "" when every text can be written.
    std::string FindUnwritableText() const;

    // Filters and sorters merged by ID (tests appended), then the other's
    // records added through its schema. False, nothing changed, when the
    // schemas conflict. Record conversion errors pass through
    // (std::runtime_error), nothing changed.
    bool MergeFile(const File& other);
    // The same, moving the other's records instead of copying them.
    bool MergeFile(File&& other);
    // A file that cannot be loaded merges nothing (true).
    bool MergeFile(const CString& path);

    void Clear();
    void ClearSchema() { m_table.ClearSchema(); }
    void ClearRecords() { m_table.ClearRecords(); }
    void ClearFilters() { m_filters.Items().clear(); }
    void ClearSorters() { m_sorters.Items().clear(); }

    // A copy of this database holding only the records that pass.
    File Filter(const XmlDB::Filter& filter, const ExpressionLookup::SymbolValuePairs* pairs,
                const ExpressionLookup::FunctionHandlerTable* handlers) const;
    File Filter(const XmlDB::Filter& filter, const ExpressionLookup::SymbolValuePairs* pairs,
                const ExpressionLookup::FunctionHandlerTable* handlers, Table::RejectionList& rejected) const;
    // A copy of this database with the records in the sorter's order.
    File Sort(const XmlDB::Sorter& sorter, const ExpressionLookup::SymbolValuePairs* pairs,
              const ExpressionLookup::FunctionHandlerTable* handlers) const;

    int GetNumFilters() const { return static_cast<int>(m_filters.Items().size()); }
    int GetNumSorters() const { return static_cast<int>(m_sorters.Items().size()); }
    int GetNumRecords() const { return m_table.GetNumRecords(); }

    bool AddFilter(const XmlDB::Filter& filter);
    bool AddSorter(const Sorter& sorter);
    bool AddFilterByIndex(int index, const XmlDB::Filter& filter);
    bool AddSorterByIndex(int index, const Sorter& sorter);
    bool ReplaceFilter(const XmlDB::Filter& filter);
    bool ReplaceSorter(const Sorter& sorter);
    bool ReplaceFilterByIndex(int index, const XmlDB::Filter& filter);
    bool ReplaceSorterByIndex(int index, const Sorter& sorter);
    bool RemoveFilter(int index);
    bool RemoveSorter(int index);
    bool GetFilter(const std::string& id, XmlDB::Filter& out) const { return m_filters.GetFilter(id, out); }
    bool GetSorter(const std::string& id, Sorter& out) const { return m_sorters.GetSorter(id, out); }
    bool GetFilterByIndex(int index, XmlDB::Filter& out) const;
    bool GetSorterByIndex(int index, Sorter& out) const;
    bool IsDuplicateFilter(std::string id) const;
    bool IsDuplicateSorter(std::string id) const;

    const Schema& GetSchema() const { return m_table.GetSchema(); }
    void SetSchema(const Schema& schema) { m_table.SetSchema(schema); }
    bool InsertSchemaField(int position, const FieldDescriptor& field)
    {
        return m_table.InsertSchemaField(position, field);
    }
    bool RemoveSchemaField(int index) { return m_table.RemoveSchemaField(index); }
    bool RenameSchemaField(int index, const std::string& name)
    {
        return m_table.RenameSchemaField(index, name);
    }
    bool SetSchemaFieldType(int index, FieldDescriptor::DBTableFieldType type)
    {
        return m_table.SetSchemaFieldType(index, type);
    }
    bool MoveSchemaField(int from, int to) { return m_table.MoveSchemaField(from, to); }

    bool AddRecord(const Record& record) { return m_table.AddRecord(record); }
    bool AddRecord(const Record& record, const Schema& schema) { return m_table.AddRecord(record, schema); }
    // AddRecord(record, schema) of each record in turn.
    bool AddRecords(std::vector<Record> records, const Schema& schema)
    {
        return m_table.AddRecords(std::move(records), schema);
    }
    bool AddRecordAtIndex(int index, const Record& record) { return m_table.AddRecordAtIndex(index, record); }
    bool AddRecordAtIndex(int index, const Record& record, const Schema& schema)
    {
        return m_table.AddRecordAtIndex(index, record, schema);
    }
    bool SetRecord(int index, const Record& record) { return m_table.SetRecord(index, record); }
    bool SetRecord2(int index, Record& record) { return m_table.SetRecord(index, record); }
    bool GetRecord(int index, Record& out) const { return m_table.GetRecord(index, out); }
    bool GetRecord2(int index, Record& out) const { return m_table.GetRecord(index, out); }
    bool RemoveRecord(int index) { return m_table.RemoveRecord(index); }
    // The record itself, without a copy; null for an invalid index.
    const Record* RecordAt(int index) const
    {
        return index >= 0 && index < GetNumRecords() ? &m_table.Records()[static_cast<std::size_t>(index)] : nullptr;
    }
    Record* RecordAt(int index)
    {
        return index >= 0 && index < GetNumRecords() ? &m_table.Records()[static_cast<std::size_t>(index)] : nullptr;
    }

    // The parts as the archive form reads and writes them.
    Filters& GetFilters() { return m_filters; }
    const Filters& GetFilters() const { return m_filters; }
    Sorters& GetSorters() { return m_sorters; }
    const Sorters& GetSorters() const { return m_sorters; }
    Table& GetTable() { return m_table; }
    const Table& GetTable() const { return m_table; }

private:
    // MergeFile with the other's records given apart (copied or moved).
    bool MergeLists(const File& other, std::vector<Record> records);

    friend class boost::serialization::access;
    // The archive form (records/RecordSerialization.h).
    template <class Archive> void serialize(Archive& ar, unsigned version);

    XmlDB::Filters m_filters;
    XmlDB::Sorters m_sorters;
    Table m_table;
};
} // namespace XmlDB
