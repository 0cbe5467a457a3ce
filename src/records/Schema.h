#pragma once

#include "records/FieldDescriptor.h"

#include <memory>
#include <string>
#include <vector>

class Expression;
class Value;

namespace boost::serialization
{
class access;
}

namespace XmlDB
{
class ExpressionLookup;
class Record;

// The ordered fields of a record database. A field's position is its index in
// every record; computed fields are expected after the stored ones, since a
// record holds the stored fields only.
//
// Editing checks only that names stay unique; the other rules (valid types,
// names starting with a letter, compute expressions that name fields of this
// schema and do not depend on themselves) are checked by Validate whenever
// the schema passes through a database file.
class Schema
{
public:
    Schema();
    Schema(const Schema& other);
    virtual Schema& operator=(const Schema& other);
    virtual ~Schema();

    virtual bool operator==(const Schema& other) const;
    bool operator!=(const Schema& other) const { return !(*this == other); }

    bool AddEntry(const FieldDescriptor& entry);
    bool InsertEntry(int index, const FieldDescriptor& entry);
    bool RemoveEntry(int index);
    // Overwrites without any check: duplicates surface when the schema is
    // next saved or loaded.
    bool SetEntry(int index, const FieldDescriptor& entry);
    bool SetEntry(const std::string& name, const FieldDescriptor& entry);
    bool GetEntry(int index, FieldDescriptor& out) const;
    bool GetEntry(const std::string& name, FieldDescriptor& out) const;
    void ClearEntries();

    int GetNumEntries(bool includeComputed = true) const;
    int GetNumComputedFieldEntries() const;
    int GetIndexForField(const std::string& name) const;
    bool DoesFieldExist(const std::string& name) const;
    bool IsIndexValid(int index) const { return index >= 0 && index < static_cast<int>(m_entries.size()); }

    // The entry itself; the index must be valid.
    const FieldDescriptor& Entry(int index) const { return m_entries[static_cast<std::size_t>(index)]; }

    bool IsComputeExpressionValid(const std::string& expression) const;
    // Every identifier (function names aside) must be a field of this schema
    // and none of `excluded`, and the expression must be well formed.
    bool IsComputeExpressionValid(const std::string& expression, std::vector<std::string> excluded) const;

    // Adds the fields of `other` this schema lacks and widens a scalar field
    // to the list type of the same element type where the other has it as a
    // list. Fields that differ otherwise (type, required flag, expression)
    // make the merge fail; a failed merge leaves this schema as it was.
    bool Merge(const Schema& other);

    // Whether a record of `source` can be taken over unchanged: the same
    // number of values as this schema's stored fields and the same names.
    // Throws std::runtime_error when `source` has fewer entries than this.
    bool DoesRecordMatchSchema(const Record& record, const Schema& source) const;
    // A record of this schema made from a record of `source`: fields equal
    // in both keep their values, the others get their type's default.
    // Throws std::runtime_error on an invalid target type or a short record.
    Record ConvertRecord(const Record& record, const Schema& source) const;

    // The computed field `name` evaluated for `record` (other fields by name,
    // no caller symbols or functions) and converted to the field type.
    // False, `out` untouched, when there is no such computed field.
    // Evaluation errors (CString) pass through.
    bool GetComputedValue(const Record& record, const std::string& name, Value& out) const;

    // One sorter test evaluated for two records: -1 for a blank test,
    // records of different sizes or no lookup; 0 when the test fails;
    // otherwise the result as an int. The lookup's records are reset after.
    int CompareRecords(const Record& record1, const Record& record2, const std::string& test,
                       ExpressionLookup* lookup) const;

    // CompareRecords with the test made into an expression object once for
    // many comparisons; `blankTest` says the text holds only white space.
    static int CompareRecords(const Record& record1, const Record& record2, bool blankTest, Expression& test,
                              ExpressionLookup* lookup);
    static bool IsBlankTest(const std::string& test)
    {
        return test.find_first_not_of(" \t\n") == std::string::npos;
    }

    // Throws SchemaLoadException for the first entry that breaks a rule.
    void Validate() const;

    // The schema's own symbol table: this schema, no records.
    const ExpressionLookup* GetLookup() const { return m_lookup.get(); }

    // Nesting limit of computed fields evaluated inside one another.
    static constexpr int kMaxComputeDepth = 64;
    // GetComputedValue for a field reached from inside another computed
    // field's evaluation at `depth`.
    bool GetComputedValueAtDepth(const Record& record, int index, Value& out, int depth) const;

    // The value a record holds for a new field of `type`.
    static Value DefaultValue(FieldDescriptor::DBTableFieldType type);

private:
    friend class boost::serialization::access;
    // The archive form (records/RecordSerialization.h).
    template <class Archive> void serialize(Archive& ar, unsigned version);

    static bool IsFieldIndexValid(int index) { return index >= 0; }
    static bool IsTypeValid(FieldDescriptor::DBTableFieldType type)
    {
        return type != FieldDescriptor::FieldTypeInvalid;
    }
    static bool IsNameValid(const std::string& name);
    // Whether following the compute expressions from `index` leads back to it.
    bool IsOnComputeCycle(int index) const;

    std::vector<FieldDescriptor> m_entries;
    std::unique_ptr<ExpressionLookup> m_lookup;
};
} // namespace XmlDB
