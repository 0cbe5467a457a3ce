#pragma once

#include "values/FunctionHandler.h"
#include "values/ISymbolTemplate.h"
#include "values/Value.h"

#include <map>
#include <string>
#include <vector>

namespace XmlDB
{
class Schema;
class Record;

// The symbol table of record filters, sorters and computed fields: the fields
// of one record (or of two, when records are compared), extra named values and
// a table of function libraries. Nothing is owned. The members here only
// store pointers; the lookup rules themselves belong to the record database,
// which defines LookupSymbol and FunctionCall.
class ExpressionLookup : public ISymbolTemplate<Value>
{
public:
    using SymbolValuePairs = std::map<std::string, Value>;
    using FunctionHandlerTable = std::vector<const FunctionHandler*>;

    explicit ExpressionLookup(const Schema* schema) : m_schema(schema) {}
    ExpressionLookup(const ExpressionLookup&) = default;
    ExpressionLookup& operator=(const ExpressionLookup&) = default;

    void SetSchema(const Schema* schema) { m_schema = schema; }
    void SetRecord(const Record* record) { m_record = record; }
    void SetRecord2(const Record* record) { m_record2 = record; }
    void SetSymbolValuePairs(const SymbolValuePairs* pairs) { m_symbolValuePairs = pairs; }
    void SetFunctionHandlerTable(const FunctionHandlerTable* table) { m_functionHandlers = table; }
    // How many computed fields are being evaluated inside one another; a
    // chain of computed fields that names itself through functions stops at
    // a limit instead of exhausting the stack.
    void SetDepth(int depth) { m_depth = depth; }
    int GetDepth() const { return m_depth; }

    Value LookupSymbol(const CString& name) const override;
    Value FunctionCall(const CString& name, const std::vector<Value>& arguments) override;

protected:
    const Schema* m_schema = nullptr;
    const Record* m_record = nullptr;
    const Record* m_record2 = nullptr; // the other record of a comparison
    const SymbolValuePairs* m_symbolValuePairs = nullptr;
    const FunctionHandlerTable* m_functionHandlers = nullptr;
    mutable int m_depth = 0;
};
} // namespace XmlDB
