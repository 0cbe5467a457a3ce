#pragma once

#include "platform/CString.h"
#include "values/Value.h"

#include <vector>

namespace boost::serialization
{
class access;
}

namespace XmlDB
{
// One row of a record database: a value per stored field of its schema, in
// field-index order. A record knows nothing of its schema.
//
// The three list field types keep their elements in one String, the list
// text: each element in double quotes, elements joined by a comma and one
// blank ("1", "2", "30"). Elements are written without escaping, so a list
// element may not contain a double quote or a line break; SetValue refuses
// such a list instead of storing a text that reads back differently.
class Record
{
public:
    Record() = default;
    explicit Record(int count);
    Record(const Record&) = default;
    Record(Record&&) noexcept = default;
    virtual Record& operator=(const Record& other);
    Record& operator=(Record&&) noexcept = default;
    virtual ~Record() = default;

    int GetNumValues() const { return static_cast<int>(m_values.size()); }
    // Values past `count` are dropped; new ones are Unsigned 0.
    void SetNumValues(int count);
    // Clears every value's payload; the number of values stays.
    void ClearValues();
    bool RemoveValue(int index);

    // Typed reads: false, with the output untouched, for an invalid index.
    bool GetValue(int index, bool& out) const;
    bool GetValue(int index, double& out) const;
    bool GetValue(int index, int& out) const;
    bool GetValue(int index, CString& out) const;
    bool GetValue(int index, std::vector<int>& out) const;
    bool GetValue(int index, std::vector<double>& out) const;
    bool GetValue(int index, std::vector<CString>& out) const;
    bool GetValue(int index, Value& out) const;

    // Typed writes: false for an invalid index; a list with an element that
    // the list text cannot carry is refused too.
    bool SetValue(int index, bool value);
    bool SetValue(int index, double value);
    bool SetValue(int index, int value);
    bool SetValue(int index, const CString& value);
    bool SetValue(int index, const char* value);
    bool SetValue(int index, const std::vector<int>& values);
    bool SetValue(int index, const std::vector<double>& values);
    bool SetValue(int index, const std::vector<CString>& values);

    // Moves `value` in as it is; false for an invalid index.
    bool TakeValue(int index, Value&& value);

    // Inserts before `index`; index == GetNumValues() appends.
    bool InsertValue(int index, const Value& value);

    // The value itself without a copy, for the expression lookup that reads
    // a field per record; the index must be valid.
    const Value& At(int index) const { return m_values[static_cast<std::size_t>(index)]; }

    // The list text of a list and its elements back.
    static CString ListText(const std::vector<CString>& elements);
    static std::vector<CString> ListElements(const Value& value);
    // The elements of a list text held as a String value.
    static std::vector<CString> ListElements(const CString& text);
    // Whether an element can go into a list text and come back unchanged.
    static bool IsListElementStorable(const CString& element);

private:
    friend class boost::serialization::access;
    // The archive form (records/RecordSerialization.h).
    template <class Archive> void serialize(Archive& ar, unsigned version);

    bool IsIndexValid(int index) const { return index >= 0 && index < GetNumValues(); }

    std::vector<Value> m_values;
};
} // namespace XmlDB
