#include "projector/functions/FieldLookup.h"

#include "layout/fields/FieldList.h"
#include "projector/functions/FieldFunctions.h"

Value FieldLookup::LookupSymbol(const CString& name) const
{
    const Field* field = FieldList::GetInstance().Find(name);
    if (!field)
        throw CString("Can't find: ") + name;
    return field->GetValue();
}

Value FieldLookup::FunctionCall(const CString& name, const std::vector<Value>& arguments)
{
    for (const FieldFunctions::Entry& entry : FieldFunctions::Table())
    {
        if (name.CompareNoCase(entry.name) == 0)
            return entry.function(name, arguments);
    }
    throw CString("Unknown function: ") + name;
}
