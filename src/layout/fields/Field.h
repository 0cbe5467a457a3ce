#pragma once

#include "platform/CString.h"
#include "values/Value.h"

#include <optional>

class FieldList;

// One named value shared by panels, command definitions and expressions. A
// field is identified by its name alone; the FieldList creates, registers and
// owns every field, so two fields never share a name.
//
// Setting a value here changes it silently: telling the consumers is the
// field producer's job.
class Field
{
public:
    // Only the list can make fields; the key keeps the constructors usable
    // with std::make_unique without opening them to everyone.
    class CreateKey
    {
        friend class FieldList;
        CreateKey() = default;
    };

    Field(CreateKey, const CString& name) : m_name(name) {}
    Field(CreateKey, const CString& name, const Value& value) : m_name(name), m_hasValue(true), m_value(value)
    {
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    virtual ~Field() = default;

    // Takes the has-value flag and the value of another field, not its name.
    virtual void Assign(const Field& other);
    virtual Value& GetValue() { return m_value; }
    const Value& GetValue() const { return m_value; }
    // Stores a copy of `value` and answers true, unless the field already has
    // a value equal to it. Equality is judged in the kind of the NEW value:
    // Int 1 onto a field holding the String "1" counts as no change, and the
    // field keeps its String.
    virtual bool SetValue(const Value& value);

    const CString& GetName() const { return m_name; }
    // False until a value is set; never false again afterwards.
    bool HasValue() const { return m_hasValue; }

    // The value the field had before the changes a producer has recorded and
    // not yet sent through (what the device was last told or read, as far as
    // the panels know); none while no change waits, or when the field had no
    // value before. The producers keep it: a write that fails puts it back.
    const std::optional<Value>& GetValueBeforeChange() const { return m_beforeChange; }
    // Keeps the value before the first of the changes waiting; later ones
    // leave it.
    void KeepValueBeforeChange(const Value& value)
    {
        if (!m_beforeChange)
            m_beforeChange = value;
    }
    void ForgetValueBeforeChange() { m_beforeChange.reset(); }

private:
    const CString m_name;
    bool m_hasValue = false;
    Value m_value; // Unsigned 0 until set
    std::optional<Value> m_beforeChange;
};
