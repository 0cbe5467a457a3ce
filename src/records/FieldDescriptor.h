#pragma once

#include <string>

namespace boost::serialization
{
class access;
}

namespace XmlDB
{
// One field of a record schema: its name, its type, whether it is required,
// and for a computed field the expression that yields its value.
class FieldDescriptor
{
public:
    // Stored in files as the type texts below; the numbers are part of the
    // interface tool modules are built against.
    enum DBTableFieldType : int
    {
        FieldTypeInvalid = 0,
        FieldTypeInteger = 1,
        FieldTypeDouble = 2,
        FieldTypeString = 3,
        FieldTypeBool = 4,
        FieldTypeListInteger = 5,
        FieldTypeListDouble = 6,
        FieldTypeListString = 7,
    };

    FieldDescriptor() = default;
    // `unused` is accepted for the callers written against the old argument
    // list and means nothing.
    FieldDescriptor(const std::string& name, DBTableFieldType type, int unused, bool required,
                    const std::string& computeExpression = std::string());
    FieldDescriptor(const FieldDescriptor&) = default;
    FieldDescriptor& operator=(const FieldDescriptor&) = default;
    virtual ~FieldDescriptor() = default;

    // All four members equal; texts compared exactly.
    virtual bool operator==(const FieldDescriptor& other) const;
    bool operator!=(const FieldDescriptor& other) const { return !(*this == other); }

    const std::string& GetFieldName() const { return m_name; }
    void SetFieldName(const std::string& name) { m_name = name; }
    DBTableFieldType GetFieldType() const { return m_type; }
    void SetFieldType(DBTableFieldType type) { m_type = type; }
    bool GetIsFieldRequired() const { return m_required; }
    void SetIsFieldRequired(bool required) { m_required = required; }
    const std::string& GetComputeExpression() const { return m_computeExpression; }
    void SetComputeExpression(const std::string& expression) { m_computeExpression = expression; }
    bool GetIsFieldComputed() const { return !m_computeExpression.empty(); }

    // Type text to type: "" and "string" are string fields, the other texts
    // are matched exactly (case-sensitively); anything else is invalid.
    static DBTableFieldType GetFieldType(const std::string& text);
    // Type to its text; a number outside the enumeration gives "invalid".
    static std::string GetFieldTypeDescriptiveName(DBTableFieldType type);
    // "t", "true", "yes", "on" in any letter case, or a number other than 0.
    static bool GetBooleanValue(const std::string& text);

    static bool IsListType(DBTableFieldType type)
    {
        return type == FieldTypeListInteger || type == FieldTypeListDouble || type == FieldTypeListString;
    }
    // integer, double and string widen to their list types; other types have
    // no list form (FieldTypeInvalid).
    static DBTableFieldType ListTypeOf(DBTableFieldType type);

private:
    friend class boost::serialization::access;
    // The archive form (records/RecordSerialization.h).
    template <class Archive> void serialize(Archive& ar, unsigned version);

    std::string m_name;
    DBTableFieldType m_type = FieldTypeInvalid;
    bool m_required = true;
    std::string m_computeExpression;
};

// ASCII case-insensitive equality, the comparison of truth words.
bool EqualsNoCase(const std::string& a, const char* b);
} // namespace XmlDB
