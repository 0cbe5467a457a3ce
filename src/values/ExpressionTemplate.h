#pragma once

#include "platform/CString.h"
#include "values/ISymbolTemplate.h"
#include "values/Value.h"

#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class T> class ExpressionTemplate;

// The formula language of panel files, command definitions and record
// filters. Stored files were written against its rules, so they are kept as
// they are, however unusual:
// - every operator token has its own binding strength (its number in Token),
//   and a stacked operator is applied only while its number is STRICTLY
//   greater than the incoming one's: 10-4-3 is 10-(4-3), 8/4*2 is 8/(4*2),
//   a?b:c?d:e is (a?b:c)?d:e;
// - both sides of ?:, && and || are always evaluated, function calls
//   included (a call in an untaken branch still runs);
// - function arguments are gathered like macro arguments: every identifier
//   is an argument of its own, the other tokens are joined without blanks and
//   evaluated separately, and an argument that fails to evaluate is passed as
//   its own text (so f(a + 1) passes a and 1);
// - a single '=' compares like '=='; "in" is an operator only when a blank or
//   tab follows it; numbers are decimal even with a leading zero.
// Errors are CString texts thrown by value.
template <> class ExpressionTemplate<Value>
{
public:
    // Function calls, parentheses and braces nest at most this deep; deeper
    // text is an error ("Expression nested too deeply") instead of a stack
    // overflow (calls are evaluated recursively).
    static constexpr int kMaxNesting = 256;

    enum Token
    {
        LPAREN = 0,
        RPAREN = 1,
        LBRACE = 2,
        RBRACE = 3,
        COMMA = 4,
        SEMICOLON = 5,
        QUESTION = 6,
        COLON = 7,
        LOGICAL_OR = 8,
        LOGICAL_AND = 9,
        BITWISE_OR = 10,
        BITWISE_AND = 11,
        NOT_EQUAL = 12,
        EQUAL = 13,
        GREATER_EQUAL = 14,
        GREATER = 15,
        LESS_EQUAL = 16,
        LESS = 17,
        IN = 18,
        MINUS = 19,
        PLUS = 20,
        SHIFT_LEFT = 21,
        SHIFT_RIGHT = 22,
        DIVIDE = 23,
        MULTIPLY = 24,
        MODULO = 25,
        UNARY = 26, // between the two-operand and the one-operand kinds; never scanned
        COMPLEMENT = 27,
        NOT = 28,
        UNARY_MINUS = 29,
        UNARY_PLUS = 30,
        VALUE = 31,
        STRINGVALUE = 32,
        SYMBOL = 33,
        ENDEXPR = 34,
    };
    using TokenPair = std::pair<Token, Value>;

    ExpressionTemplate();
    explicit ExpressionTemplate(std::istream& input);
    ExpressionTemplate(const char* text);
    ExpressionTemplate(const CString& text);
    ExpressionTemplate(const std::string& text);
    ExpressionTemplate(const ExpressionTemplate&) = delete;
    ExpressionTemplate& operator=(const ExpressionTemplate&) = delete;
    virtual ~ExpressionTemplate();

    void SetSymbolManager(ISymbolTemplate<Value>* symbols) { m_symbols = symbols; }

    // Each overload evaluates the held text against the held table after
    // replacing whichever of the two it is given.
    Value Evaluate();
    Value Evaluate(ISymbolTemplate<Value>* symbols);
    Value Evaluate(const char* text);
    Value Evaluate(const CString& text);
    Value Evaluate(const std::string& text);
    Value Evaluate(ISymbolTemplate<Value>* symbols, const char* text);
    Value Evaluate(ISymbolTemplate<Value>* symbols, const CString& text);
    Value Evaluate(ISymbolTemplate<Value>* symbols, const std::string& text);

    // Whether the text parses as one expression, with every check of
    // evaluation but without a table and without evaluating anything. The
    // text replaces the held text.
    bool IsWellFormed(const CString& text);

    // The identifiers of the text in order of appearance, repeats included;
    // without `includeFunctions`, names followed by '(' are left out. Nothing
    // is looked up. Scanning errors are thrown.
    std::vector<CString> GetIdentifiers(const CString& text, bool includeFunctions);

protected:
    // Scanning; removes the token's characters from the front of `rest`.
    TokenPair GetNextToken(CString& rest);
    // #RGB or #RRGGBB as 0xRRGGBB, red in the high byte.
    static unsigned int ConvertColor(const CString& text);
    static bool IsSymbol(char ch);
    static CString TokenString(Token token);

    void ApplyOperator(Token token, std::vector<Value>& values, bool checkOnly);
    static void CheckStack(std::size_t count, const std::vector<Value>& values);

    // Turns an identifier into a VALUE token: a function call when '(' follows.
    TokenPair ResolveSymbol(const TokenPair& symbol, CString& rest, bool checkOnly);
    TokenPair ParseFunctionCall(const CString& name, CString& rest);
    bool IsFunctionExprWellFormed(const CString& name, CString& rest);

    // True when the next character of `rest` after white space is '('.
    static bool FollowedByParenthesis(const CString& rest);

    ISymbolTemplate<Value>* GetSymbolManager() const { return m_symbols; }
    void SetOperandExpected(bool expected) { m_operandExpected = expected; }

private:
    // The tokens of a text as scanning gives them, kept so that evaluating
    // the same text again does not scan it again.
    struct Scanned;
    // Hands out the tokens of a run: from a Scanned, or by scanning a text
    // as it goes.
    class TokenCursor;

    Value Run(bool checkOnly);
    void SetText(std::string_view text);
    std::shared_ptr<const Scanned> Scan();
    // Scanning from `position` on; leaves it after the token's characters.
    TokenPair ScanToken(std::string_view text, std::size_t& position);
    TokenPair ResolveSymbolAt(const TokenPair& symbol, TokenCursor& cursor, bool checkOnly);
    TokenPair ParseFunctionCallAt(const CString& name, TokenCursor& cursor);
    bool IsFunctionExprWellFormedAt(TokenCursor& cursor);

    std::string m_text;
    std::shared_ptr<const Scanned> m_scanned; // of the text last run
    ISymbolTemplate<Value>* m_symbols = nullptr;
    bool m_operandExpected = true;
    int m_callDepth = 0; // function calls being evaluated, one inside the other
};
