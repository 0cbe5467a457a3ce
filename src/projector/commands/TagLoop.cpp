#include "projector/commands/TagLoop.h"

#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldLookup.h"
#include "layout/fields/FieldProducer.h"
#include "projector/commands/CommandExpressions.h"
#include "projector/commands/TagCommand.h"
#include "projector/executor/I2CConsumer.h"
#include "projector/executor/IProjectorHost.h"
#include "projector/functions/FieldFunctions.h"
#include "values/Expression.h"

void TagLoop::ApplyAttribute(const CString& name, const CString& value)
{
    if (name.CompareNoCase("var") == 0)
        m_var = value;
    else if (name.CompareNoCase("from") == 0)
        m_from = value;
    else if (name.CompareNoCase("to") == 0)
        m_to = value;
    else if (name.CompareNoCase("step") == 0)
        m_step = value;
    else if (name.CompareNoCase("while") == 0)
        m_while = value;
    else if (name.CompareNoCase("run") == 0)
        m_runAfter = value.CompareNoCase("after") == 0;
    else
        throw CString("Unrecognized Loop attribute: ") + name;
}

namespace
{
void Store(FieldProducer* producer, Field* field, const Value& value)
{
    if (producer)
        producer->SetFieldAndNotify(field, value, false);
    else
        field->SetValue(value);
}
} // namespace

void TagLoop::Execute(FieldProducer* producer)
{
    I2CConsumer* consumer = I2CConsumer::GetInstance();
    if (!m_while.IsEmpty())
    {
        while (CommandExpressions::EvaluateWhileCondition(m_while) && !IProjectorHost::IsCancelRequested())
        {
            TagCommand::RunStepsOf(*this, producer, 0);
            consumer->Poll();
        }
        return;
    }
    if (m_var.IsEmpty() || m_from.IsEmpty())
        throw CString("Loop var= or from= is not specified");
    Field* field = FieldList::GetInstance().GetOrCreate(m_var);
    FieldLookup lookup{&FieldFunctions::Library()};
    Expression expression;
    Value v = expression.Evaluate(&lookup, m_from);
    Store(producer, field, v);
    if (m_to.IsEmpty())
        throw CString("Loop to= is not specified");
    Value limit = CommandExpressions::EvaluateExpression(m_to);
    const CString step = m_step.IsEmpty() ? CString("1") : m_step;
    if (v > limit)
        return;
    while (!IProjectorHost::IsCancelRequested())
    {
        TagCommand::RunStepsOf(*this, producer, 0);
        v = v + CommandExpressions::EvaluateExpression(step);
        Store(producer, field, v);
        limit = CommandExpressions::EvaluateExpression(m_to);
        if (v > limit)
            break;
        consumer->Poll();
    }
}
