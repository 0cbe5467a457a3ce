#pragma once

#include "layout/fields/IFieldFunctions.h"
#include "platform/CString.h"
#include "values/ISymbolTemplate.h"
#include "values/Value.h"

#include <vector>

// The symbol table of every panel and command expression: a symbol is the
// field of that name (case-insensitive), a call is a function of the library
// it was made with. Holds no state of its own; users make one next to the
// expression they evaluate.
class FieldLookup : public ISymbolTemplate<Value>
{
public:
    // `functions` null: every call is unknown.
    explicit FieldLookup(IFieldFunctions* functions = GetFieldFunctions()) : m_functions(functions) {}

    // A copy of the field's value as stored: nothing is refreshed or read
    // from the device, so a field without value gives Unsigned 0. Throws
    // "Can't find: " + name when no field has that name.
    Value LookupSymbol(const CString& name) const override;
    // The library's function of that name. Throws "Unknown function: " + name,
    // in the caller's spelling, when it has none; the function's own errors
    // pass through.
    Value FunctionCall(const CString& name, const std::vector<Value>& arguments) override;

private:
    IFieldFunctions* m_functions;
};
