#pragma once

#include "layout/fields/Field.h"
#include "platform/CString.h"
#include "values/Value.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class CArchive;

// The process-wide table of fields. Names match without regard to ASCII case,
// in hashing and in comparison alike: Brightness and BRIGHTNESS are one field.
// The list owns its fields; deleting an entry deletes its field.
//
// Nothing here notifies anyone; the field producer does that.
class FieldList
{
public:
    // Created on first use. The first creation registers the list's deletion
    // among the exit clean-ups, so the fields outlive every consumer window
    // and are gone before the process ends.
    static FieldList& GetInstance();
    // Deletes the list with all its fields (the exit clean-up). Pointers to
    // fields are dangling afterwards; the next GetInstance starts empty.
    static void DeleteInstance();

    FieldList() = default;
    FieldList(const FieldList&) = delete;
    FieldList& operator=(const FieldList&) = delete;
    virtual ~FieldList();

    // Null when no field has that name.
    Field* Find(const CString& name) const;
    // The field of that name, created without a value when missing; never null.
    Field* GetOrCreate(const CString& name);
    // Sets an existing field (whether it changed is not reported) or creates
    // one holding the value. Returns the field; never null.
    Field* SetValue(const CString& name, const Value& value);
    // Deletes every field whose name begins with `prefix`, compared without
    // regard to case; a null or empty prefix deletes every field.
    void DeleteByPrefix(const char* prefix);

    // The stored list, which is all a ".projectorsettings" file holds: int32
    // version 1, int32 record count, the field records (FieldArchive.h) in
    // creation order. Storing writes the fields whose names begin with
    // `prefix` (any case; all of them when it is null or empty). Loading
    // ignores the prefix and sets every field of the file through SetValue;
    // when the data ends before the promised count of records, loading stops
    // quietly with what was read. Other errors pass to the caller.
    void Serialize(CArchive& archive, const char* prefix = nullptr);

    std::size_t GetCount() const { return m_fields.size(); }

private:
    struct CiHash
    {
        std::size_t operator()(std::string_view name) const noexcept;
    };
    struct CiEqual
    {
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };

    Field* Add(std::unique_ptr<Field> field);
    // True when `name` begins with `prefix`, compared without regard to ASCII
    // case; every name begins with a null or empty prefix.
    static bool HasPrefix(const CString& name, const char* prefix);

    // Fields in creation order (the order of records in a stored list) and
    // the index by name. The index keys view the field's own name.
    std::vector<std::unique_ptr<Field>> m_fields;
    std::unordered_map<std::string_view, Field*, CiHash, CiEqual> m_index;
};
