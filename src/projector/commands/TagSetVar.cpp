#include "projector/commands/TagSetVar.h"

#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldLookup.h"
#include "layout/fields/FieldProducer.h"
#include "projector/commands/CommandExpressions.h"
#include "projector/functions/FieldFunctions.h"
#include "values/Expression.h"

void TagSetVar::ApplyAttribute(const CString& name, const CString& value)
{
    if (name.CompareNoCase("var") == 0)
    {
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

void TagSetVar::Execute(FieldProducer* producer)
{
    if (!CommandExpressions::EvaluateCondition(m_if))
        return;
    if (m_var.IsEmpty() || m_value.IsEmpty())
        throw CString("SetVar missing var= or value= attribute.");
    FieldLookup lookup{&FieldFunctions::Library()};
    Expression expression;
    const Value value = expression.Evaluate(&lookup, m_value);
    Field* field = FieldList::GetInstance().GetOrCreate(m_var);
    if (producer)
        producer->SetFieldAndNotify(field, value, false);
    else
        field->SetValue(value);
}
