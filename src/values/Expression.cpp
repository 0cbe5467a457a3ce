/*
 * Rewrites an expression text with its values filled in, using the scanner and the symbol lookup
 * of the base class.
 */
#include "values/Expression.h"

Expression::~Expression() = default;

CString Expression::ResolveSymbols(const CString& text)
{
    CString result;
    CString rest(text);
    SetOperandExpected(true);
    for (TokenPair token = GetNextToken(rest); token.first != ENDEXPR; token = GetNextToken(rest))
    {
        if (token.first == SYMBOL && !FollowedByParenthesis(rest))
        {
            // Throws when no symbol table is set, because the name is really looked up here.
            const CString shown = static_cast<CString>(ResolveSymbol(token, rest, false).second);
            if (shown != CString("invalid"))
                token.second = shown;
        }
        result += static_cast<CString>(token.second);
        result += ' ';
    }
    return result;
}
