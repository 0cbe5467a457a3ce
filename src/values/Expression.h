#pragma once

#include "values/ExpressionTemplate.h"

// The expression object the rest of the suite creates: the language of
// ExpressionTemplate<Value> plus substitution of identifiers by their values.
class Expression : public ExpressionTemplate<Value>
{
public:
    using ExpressionTemplate<Value>::ExpressionTemplate;
    ~Expression() override;

    // The text with every identifier not followed by '(' replaced by the
    // display text of its value (unless that text is "invalid": then the name
    // stays). Every token is followed by one blank, so the result ends in a
    // blank; strings lose their quotation marks.
    CString ResolveSymbols(const CString& text);
};
