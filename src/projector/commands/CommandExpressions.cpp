#include "projector/commands/CommandExpressions.h"

#include "layout/fields/FieldLookup.h"
#include "projector/functions/FieldFunctions.h"
#include "values/Expression.h"

namespace CommandExpressions
{
Value Evaluate(const CString& text, const char* context)
{
    try
    {
        FieldLookup lookup{&FieldFunctions::Library()};
        Expression expression;
        return expression.Evaluate(&lookup, text);
    }
    catch (const CString& error)
    {
        throw CString(context) + text + "\n" + error;
    }
}

Value EvaluateExpression(const CString& text)
{
    return Evaluate(text, "Bad expression: ");
}

bool EvaluateCondition(const CString& text)
{
    return text.IsEmpty() || static_cast<bool>(Evaluate(text, "Bad \"if\" expression: "));
}

bool EvaluateWhileCondition(const CString& text)
{
    return text.IsEmpty() || static_cast<bool>(Evaluate(text, "Bad \"while\" expression: "));
}
} // namespace CommandExpressions
