#include "FuzzTarget.h"

#include "values/Expression.h"

#include <string>

namespace
{
// Answers every name and call, so that evaluation goes past the symbols.
class AnySymbols : public ISymbolTemplate<Value>
{
public:
    Value LookupSymbol(const CString&) const override { return Value(1); }
    Value FunctionCall(const CString&, const std::vector<Value>& arguments) override
    {
        return arguments.empty() ? Value(0) : arguments.front();
    }
};
} // namespace

ZYN_FUZZ_TARGET(expression)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    AnySymbols symbols;
    Expression e(text);
    try
    {
        e.Evaluate(&symbols);
    }
    catch (const CString&)
    {
    }
    catch (const std::string&)
    {
    }
    Expression check;
    check.IsWellFormed(CString(text.c_str()));
}
