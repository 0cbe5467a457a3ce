#pragma once

#include "platform/CString.h"

#include <vector>

// The symbol table an expression calls while it evaluates: the value of a
// name, and the result of a function call. Tables are never owned by the
// expressions that use them.
template <class T> class ISymbolTemplate
{
public:
    ISymbolTemplate() = default;
    ISymbolTemplate(const ISymbolTemplate&) = default;
    ISymbolTemplate& operator=(const ISymbolTemplate&) = default;
    virtual ~ISymbolTemplate() = default;

    virtual T LookupSymbol(const CString& name) const = 0;

    // A table without functions refuses every call.
    virtual T FunctionCall(const CString& name, const std::vector<T>& arguments)
    {
        (void)arguments;
        throw CString("Can't call function: ") + name;
    }
};
