// The lookup rules of record expressions. The class is declared with the
// values because the symbol-table interface lives there; its rules need the
// schema and records, so they are defined here.
#include "values/ExpressionLookup.h"

#include "records/Record.h"
#include "records/Schema.h"
#include "values/Expression.h"

namespace XmlDB
{
namespace
{
using Type = FieldDescriptor::DBTableFieldType;

// A field's value as expressions see it: integer, double and bool fields
// typed, string and list_string fields as their text.
Value ReadAsType(Type type, const Value& stored, bool& readable)
{
    readable = true;
    switch (type)
    {
    case FieldDescriptor::FieldTypeInteger:
        return Value(static_cast<int>(stored));
    case FieldDescriptor::FieldTypeDouble:
        return Value(static_cast<double>(stored));
    case FieldDescriptor::FieldTypeString:
    case FieldDescriptor::FieldTypeListString:
        return Value(static_cast<CString>(stored));
    case FieldDescriptor::FieldTypeBool:
        return Value(static_cast<bool>(stored));
    default:
        readable = false;
        return Value();
    }
}

// The four functions that read a field of one of the two records.
bool IsRecordFunction(const CString& name, bool& second)
{
    const std::string& n = name.str();
    second = n == "Record2Value" || n == "b";
    return second || n == "Record1Value" || n == "a";
}

// Counts one level of computed-field nesting for the life of the object.
class DepthGuard
{
public:
    DepthGuard(int& depth, const std::string& field) : m_depth(depth)
    {
        if (m_depth >= Schema::kMaxComputeDepth)
            throw CString::Formatted("Computed field '%s' nests more than %d deep.", field.c_str(),
                                     Schema::kMaxComputeDepth);
        ++m_depth;
    }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};
} // namespace

Value ExpressionLookup::LookupSymbol(const CString& name) const
{
    const int index = m_schema ? m_schema->GetIndexForField(name.str()) : -1;
    if (index >= 0)
    {
        const FieldDescriptor& field = m_schema->Entry(index);
        if (field.GetIsFieldComputed())
        {
            // The same lookup, so the computed field sees the same records,
            // symbols and functions as the expression that named it.
            DepthGuard guard(m_depth, field.GetFieldName());
            Expression e(field.GetComputeExpression());
            return e.Evaluate(const_cast<ExpressionLookup*>(this));
        }
        if (m_record && index < m_record->GetNumValues())
        {
            bool readable = false;
            Value v = ReadAsType(field.GetFieldType(), m_record->At(index), readable);
            if (readable)
                return v;
        }
        return Value("invalid");
    }
    if (m_symbolValuePairs)
        if (auto found = m_symbolValuePairs->find(name.str()); found != m_symbolValuePairs->end())
            return found->second;
    throw CString::Formatted("Expression uses undefined symbol '%s'.", name.GetString());
}

Value ExpressionLookup::FunctionCall(const CString& name, const std::vector<Value>& arguments)
{
    bool second = false;
    if (!IsRecordFunction(name, second))
    {
        if (m_functionHandlers)
            for (const FunctionHandler* handler : *m_functionHandlers)
                if (handler && handler->HandlesFunction(name))
                    return handler->CallFunction(name, arguments);
        throw CString::Formatted("Function %s not found.", name.GetString());
    }

    if (arguments.empty() || static_cast<std::string>(arguments.front()).empty())
        throw CString::Formatted("%s must take 1 parameter", name.GetString());

    const CString fieldName = static_cast<CString>(arguments.front());
    const int index = m_schema ? m_schema->GetIndexForField(fieldName.str()) : -1;
    const Record* record = second ? m_record2 : m_record;
    if (index < 0 || !record)
        return Value(0u);
    const FieldDescriptor& field = m_schema->Entry(index);

    Value stored;
    if (field.GetIsFieldComputed())
        m_schema->GetComputedValueAtDepth(*record, index, stored, m_depth);
    else if (index < record->GetNumValues())
        stored = record->At(index);
    else
        return Value(0u);

    bool readable = false;
    Value v = ReadAsType(field.GetFieldType(), stored, readable);
    return readable ? v : Value(0u);
}
} // namespace XmlDB
