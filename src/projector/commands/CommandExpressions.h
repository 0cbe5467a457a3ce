#pragma once

#include "platform/CString.h"
#include "values/Value.h"

// Expressions of the command elements, evaluated over the fields. Errors
// come out as the context's text, the expression, a line feed and the
// expression language's own error.
namespace CommandExpressions
{
// "Bad expression: "
Value EvaluateExpression(const CString& text);
// An empty condition is true. "Bad \"if\" expression: "
bool EvaluateCondition(const CString& text);
// An empty condition is true. "Bad \"while\" expression: "
bool EvaluateWhileCondition(const CString& text);
// The same with a context text of the caller's.
Value Evaluate(const CString& text, const char* context);
} // namespace CommandExpressions
