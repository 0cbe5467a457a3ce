#pragma once

#include "values/ISymbolTemplate.h"
#include "values/Value.h"

#include <map>
#include <string>
#include <vector>

namespace zyn::test
{
// A symbol table that answers from a map of values, records every function
// call with its arguments, and can be told to throw from LookupSymbol.
class RecordingSymbolTable : public ISymbolTemplate<Value>
{
public:
    struct Call
    {
        std::string name;
        std::vector<Value> arguments;
    };

    std::map<std::string, Value> symbols;
    // What a function returns; Unsigned 0 for functions not listed.
    std::map<std::string, Value> results;
    // LookupSymbol of these names throws the mapped CString.
    std::map<std::string, CString> lookupErrors;
    // LookupSymbol of these names throws the mapped std::string.
    std::map<std::string, std::string> lookupStdErrors;

    mutable std::vector<std::string> lookups;
    std::vector<Call> calls;

    Value LookupSymbol(const CString& name) const override
    {
        lookups.push_back(name.str());
        if (auto e = lookupErrors.find(name.str()); e != lookupErrors.end())
            throw e->second;
        if (auto e = lookupStdErrors.find(name.str()); e != lookupStdErrors.end())
            throw e->second;
        if (auto s = symbols.find(name.str()); s != symbols.end())
            return s->second;
        throw CString("Can't find: ") + name;
    }

    Value FunctionCall(const CString& name, const std::vector<Value>& arguments) override
    {
        calls.push_back(Call{name.str(), arguments});
        if (auto r = results.find(name.str()); r != results.end())
            return r->second;
        return Value(0u);
    }
};

// A table that only knows names: function calls fall to the base class.
class PlainSymbolTable : public ISymbolTemplate<Value>
{
public:
    Value LookupSymbol(const CString&) const override { return Value(1u); }
};
} // namespace zyn::test
