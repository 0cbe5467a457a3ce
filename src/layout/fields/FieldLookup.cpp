#include "layout/fields/FieldLookup.h"

#include "layout/fields/FieldList.h"

#include <utility>

Value FieldLookup::LookupSymbol(const CString& name) const
{
    const Field* field = FieldList::GetInstance().Find(name);
    if (!field)
        throw CString("Can't find: ") + name;
    return field->GetValue();
}

Value FieldLookup::FunctionCall(const CString& name, const std::vector<Value>& arguments)
{
    if (m_functions)
    {
        if (std::optional<Value> result = m_functions->Call(name, arguments))
            return std::move(*result);
    }
    throw CString("Unknown function: ") + name;
}
