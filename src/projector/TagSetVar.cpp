/*
 * Stores the attributes of a set-variable step as text.
 */
#include "projector/TagSetVar.h"

#include "layout/FieldList.h"

void TagSetVar::ApplyAttribute(const CString& name, const CString& value)
{
    if (name.CompareNoCase("var") == 0)
    {
        // Creates the field as soon as the attribute is applied, so it exists even if the step
        // never runs.
        FieldList::GetInstance().GetOrCreate(value);
        m_var = value;
    }
    else if (name.CompareNoCase("value") == 0)
        m_value = value;
    else if (name.CompareNoCase("if") == 0)
        m_if = value;
    else if (name.CompareNoCase("run") == 0)
        m_runAfter = value.CompareNoCase("after") == 0;
    else
        throw CString("Unrecognized SetVar attribute: ") + name;
}
