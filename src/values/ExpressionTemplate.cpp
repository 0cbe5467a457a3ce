/*
 * Scans an expression text into tokens and computes its value with two stacks, one of values and
 * one of operators. Run takes the tokens from a cursor over a kept scan of the text, resolves
 * identifiers and calls through the symbol table as it meets them, and applies an operator once a
 * looser one, a closing bracket or the end arrives. The same run in check mode puts zeros in place
 * of results to test the form alone. Scanner, cursor and calls share the flag m_operandExpected,
 * which decides whether a plus or minus sign is unary. Errors are thrown as CString.
 */
#include "values/ExpressionTemplate.h"

#include "platform/Numbers.h"

namespace
{
using Expr = ExpressionTemplate<Value>;

CString Error(const char* text)
{
    return CString(text);
}

constexpr const char* kTooDeep = "Expression nested too deeply";

Value Pop(std::vector<Value>& values)
{
    Value v = std::move(values.back());
    values.pop_back();
    return v;
}

// The operand of a one-operand operator, or the right operand.
bool IsZeroDivisor(const Value& divisor)
{
    // A floating divisor is compared with 0.0 directly, so 0.5 does not count as zero whatever its
    // conversion to bool would give; other types rely on that conversion.
    if (divisor.IsType(Value::Type::Float) || divisor.IsType(Value::Type::Double))
        return static_cast<double>(divisor) == 0.0;
    return !static_cast<bool>(divisor);
}
} // namespace

// Scanning depends only on the text and on whether an operand is expected,
// and a run reads its text's tokens front to back (function calls included),
// setting that flag only through the scanner. So the tokens of one scan, each
// with the flag as the scanner left it, are what every later run of the same
// text would scan again. A text that cannot be scanned to its end keeps the
// tokens before the fault and the scanner's error, thrown when a run reaches
// it, after the symbols and functions before it were called as always.
struct ExpressionTemplate<Value>::Scanned
{
    struct Entry
    {
        TokenPair token;
        bool operandExpected; // as the scanner left it
        std::size_t end;      // offset of the rest of the text
    };
    std::string text;
    std::vector<Entry> tokens; // ends with ENDEXPR unless `failed`
    bool failed = false;
    CString error;
};

// Hands a run its tokens in one of two ways: from a finished scan by index, or by scanning a text
// piece by piece. m_scanned tells which: while it is set, m_rest is unused, and ScanFromHere
// switches from the first way to the second without the caller noticing.
class ExpressionTemplate<Value>::TokenCursor
{
public:
    TokenCursor(ExpressionTemplate& owner, const Scanned& scanned) : m_owner(owner), m_scanned(&scanned) {}
    // Scans `rest` as it goes, leaving it after the last token read.
    TokenCursor(ExpressionTemplate& owner, CString& rest) : m_owner(owner), m_rest(&rest) {}
    // After ScanFromHere m_rest points at this object's own m_ownRest, so a copy would point into
    // the object it was copied from.
    TokenCursor(const TokenCursor&) = delete;
    TokenCursor& operator=(const TokenCursor&) = delete;

    // The next token; valid until the next call.
    const TokenPair& Next()
    {
        // Has to come before the token is taken: with a flag other than the one the scan had here,
        // the same minus sign could be UNARY_MINUS instead of MINUS, and the stored token would
        // not fit.
        if (m_scanned && m_owner.m_operandExpected != ExpectedBeforeNext())
            ScanFromHere();
        if (!m_scanned)
        {
            m_last = m_owner.GetNextToken(*m_rest);
            return m_last;
        }
        if (m_index >= m_scanned->tokens.size())
        {
            if (m_scanned->failed)
                throw m_scanned->error;
            return m_scanned->tokens.back().token; // ENDEXPR again
        }
        // The reference handed out points into the scan, which must outlive the cursor; Run holds
        // a shared pointer to it for that time.
        const Scanned::Entry& entry = m_scanned->tokens[m_index++];
        m_owner.m_operandExpected = entry.operandExpected;
        return entry.token;
    }

    // Whether the next character after white space is '(' (then, and only
    // then, the next token is LPAREN).
    bool FollowedByParenthesis() const
    {
        if (!m_scanned)
            return ExpressionTemplate::FollowedByParenthesis(*m_rest);
        if (m_index >= m_scanned->tokens.size() && m_scanned->failed)
        {
            // At the fault: the text decides, as it does while scanning.
            const std::size_t offset = m_index == 0 ? 0 : m_scanned->tokens[m_index - 1].end;
            return ExpressionTemplate::FollowedByParenthesis(CString(m_scanned->text.substr(offset)));
        }
        return m_index < m_scanned->tokens.size() && m_scanned->tokens[m_index].token.first == LPAREN;
    }

private:
    // Before the first token an operand is expected, as Run sets the flag just before it creates
    // the cursor; later it is what the last token left behind.
    bool ExpectedBeforeNext() const
    {
        return m_index == 0 ? true : m_scanned->tokens[m_index - 1].operandExpected;
    }

    // A symbol table that evaluates with this same expression object (or
    // asks it for identifiers) changes the flag under the run; from then on
    // the run scans the rest of its text itself, as it always did.
    void ScanFromHere()
    {
        // For 2*-3 with two tokens read, the offset is 2 and the rest is -3. At the end of the
        // text the offset equals its length, and substr gives an empty text, which scans as
        // ENDEXPR.
        const std::size_t offset = m_index == 0 ? 0 : m_scanned->tokens[m_index - 1].end;
        m_ownRest = CString(m_scanned->text.substr(offset));
        m_rest = &m_ownRest;
        m_scanned = nullptr;
    }

    ExpressionTemplate& m_owner;
    const Scanned* m_scanned = nullptr;
    std::size_t m_index = 0;
    CString* m_rest = nullptr;
    CString m_ownRest;
    TokenPair m_last{ENDEXPR, Value(0)};
};

ExpressionTemplate<Value>::ExpressionTemplate() = default;

// The stream form exists for callers that hand over a source; evaluation reads
// only the text given by the other constructors, so the stream is not kept.
ExpressionTemplate<Value>::ExpressionTemplate(std::istream&) {}

ExpressionTemplate<Value>::ExpressionTemplate(const char* text)
{
    SetText(text ? text : "");
}

ExpressionTemplate<Value>::ExpressionTemplate(const CString& text)
{
    SetText(text.str());
}

ExpressionTemplate<Value>::ExpressionTemplate(const std::string& text)
{
    SetText(text);
}

ExpressionTemplate<Value>::~ExpressionTemplate() = default;

// Replaces the text but leaves the kept scan alone; Run compares the scan's text with this one and
// scans again when they differ.
void ExpressionTemplate<Value>::SetText(std::string_view text)
{
    // A panel hands over the same rule again and again.
    if (m_text != text)
        m_text.assign(text);
}

Value ExpressionTemplate<Value>::Evaluate()
{
    return Run(false);
}

// The table stays set after the call, so it must live as long as later evaluations without a table
// of their own may use it.
Value ExpressionTemplate<Value>::Evaluate(ISymbolTemplate<Value>* symbols)
{
    m_symbols = symbols;
    return Run(false);
}

Value ExpressionTemplate<Value>::Evaluate(const char* text)
{
    SetText(text ? text : "");
    return Run(false);
}

Value ExpressionTemplate<Value>::Evaluate(const CString& text)
{
    SetText(text.str());
    return Run(false);
}

Value ExpressionTemplate<Value>::Evaluate(const std::string& text)
{
    SetText(text);
    return Run(false);
}

Value ExpressionTemplate<Value>::Evaluate(ISymbolTemplate<Value>* symbols, const char* text)
{
    m_symbols = symbols;
    return Evaluate(text);
}

Value ExpressionTemplate<Value>::Evaluate(ISymbolTemplate<Value>* symbols, const CString& text)
{
    m_symbols = symbols;
    return Evaluate(text);
}

Value ExpressionTemplate<Value>::Evaluate(ISymbolTemplate<Value>* symbols, const std::string& text)
{
    m_symbols = symbols;
    return Evaluate(text);
}

// Runs the text in check mode: brackets outside calls, operand counts and literals are tested, the
// symbol table is not asked and may be unset. The text stays stored with its scan, so evaluating
// it next needs no second scan. Exceptions other than CString pass through.
bool ExpressionTemplate<Value>::IsWellFormed(const CString& text)
{
    SetText(text.str());
    try
    {
        Run(true);
        return true;
    }
    catch (const CString&)
    {
        return false;
    }
}

// Lists names in the order of the text, repeats included, and leaves the stored text alone.
// Without functions, f(a, b) gives a and b; with them f comes first. A text that cannot be scanned
// throws. The flag is changed here, which is one way a running cursor can find it different.
std::vector<CString> ExpressionTemplate<Value>::GetIdentifiers(const CString& text, bool includeFunctions)
{
    std::vector<CString> names;
    CString rest(text);
    m_operandExpected = true;
    for (TokenPair token = GetNextToken(rest); token.first != ENDEXPR; token = GetNextToken(rest))
    {
        if (token.first != SYMBOL)
            continue;
        if (!includeFunctions && FollowedByParenthesis(rest))
            continue;
        names.push_back(static_cast<CString>(token.second));
    }
    return names;
}

bool ExpressionTemplate<Value>::IsSymbol(char ch)
{
    return zyn::IsAlnum(ch) || ch == '_';
}

bool ExpressionTemplate<Value>::FollowedByParenthesis(const CString& rest)
{
    int i = 0;
    while (i < rest.GetLength() && zyn::IsSpace(rest.GetAt(i)))
        ++i;
    return i < rest.GetLength() && rest.GetAt(i) == '(';
}

// #F80 has each digit doubled to FF8800, which read as hexadecimal is 16746496; a text of seven
// characters such as #FF8800 is used as it is. Any other length throws.
unsigned int ExpressionTemplate<Value>::ConvertColor(const CString& text)
{
    std::string digits;
    if (text.GetLength() == 4 && text.GetAt(0) == '#')
    {
        for (int i = 1; i < 4; ++i)
            digits.append(2, text.GetAt(i));
    }
    else if (text.GetLength() == 7 && text.GetAt(0) == '#')
    {
        digits = text.str().substr(1);
    }
    else
    {
        throw CString("Color constant unrecognized: ") + text;
    }
    return zyn::StrToUL(digits.c_str(), nullptr, 16);
}

// The table is indexed by the number of the token, so its entries must stay in the order of the
// enumeration; a number outside it gives UNKNOWN.
CString ExpressionTemplate<Value>::TokenString(Token token)
{
    static const char* const kTexts[] = {
        "(",  ")",  "{",     "}", ",",  ";",   "?",   ":",     "||",          "&&",     "|",       "&",
        "!=", "==", ">=",    ">", "<=", "<",   "in",  "-",     "+",           "<<",     ">>",      "/",
        "*",  "%",  "UNARY", "~", "!",  "UN-", "UN+", "VALUE", "STRINGVALUE", "SYMBOL", "ENDEXPR",
    };
    const int index = static_cast<int>(token);
    if (index < 0 || index >= static_cast<int>(std::size(kTexts)))
        return CString("UNKNOWN");
    return CString(kTexts[index]);
}

ExpressionTemplate<Value>::TokenPair ExpressionTemplate<Value>::GetNextToken(CString& rest)
{
    std::size_t used = 0;
    TokenPair token = ScanToken(rest.str(), used);
    if (used >= static_cast<std::size_t>(rest.GetLength()))
        rest.Empty();
    else
        rest = CString(rest.str().substr(used));
    return token;
}

// Reads one token from `position` on and moves `position` behind it; on a throw both it and the
// flag stay as they were. The flag is read for plus and minus signs and set by every token except
// ENDEXPR.
ExpressionTemplate<Value>::TokenPair ExpressionTemplate<Value>::ScanToken(std::string_view s, std::size_t& position)
{
    const std::size_t n = s.size();
    std::size_t i = position;
    while (i < n && zyn::IsSpace(s[i]))
        ++i;
    if (i >= n)
    {
        position = n;
        return {ENDEXPR, Value(0)};
    }

    // Every branch sets `used` to the end of the token's characters and the
    // flag as the token leaves it.
    std::size_t used = i;
    TokenPair token{ENDEXPR, Value(0)};
    const char ch = s[i];

    if (zyn::IsDigit(ch) || ch == '#')
    {
        std::string text;
        bool hex = false;
        bool colour = false;
        bool floating = false;
        // Collects the literal first and decides its type afterwards. In 0x1F the x is accepted
        // because the text so far is 0, and it lets the F through; without `hex`, 12ab stops
        // before the a and the rest becomes a name of its own.
        for (; used < n; ++used)
        {
            const char c = s[used];
            if (zyn::IsDigit(c) || c == '.' || c == '#')
            {
                floating = floating || c == '.';
                if (c == '#')
                    colour = hex = true;
            }
            else if ((c == 'x' || c == 'X') && text == "0")
            {
                hex = true;
            }
            else if (hex && (zyn::IsXDigit(c) || c == 'U' || c == 'L'))
            {
            }
            else
            {
                break;
            }
            text += c;
        }
        Value v;
        if (floating)
            v = zyn::AtoF(text.c_str());
        else if (colour)
            v = ConvertColor(CString(text));
        else if (hex)
            v = static_cast<unsigned int>(zyn::StrToUL(text.c_str(), nullptr, 16));
        else
            v = static_cast<unsigned int>(zyn::StrToUL(text.c_str(), nullptr, 10));
        token = {VALUE, std::move(v)};
        m_operandExpected = false;
    }
    else if (ch == '\'' || ch == '"')
    {
        std::string text;
        ++used;
        while (used < n && s[used] != ch)
        {
            char c = s[used++];
            if (c != '\\' || used >= n)
            {
                text += c; // a backslash at the very end stays a backslash
                continue;
            }
            const char e = s[used++];
            switch (e)
            {
            case 'a':
                c = 7;
                break;
            case 'b':
                c = 8;
                break;
            case 'f':
                c = 12;
                break;
            case 'n':
                c = 10;
                break;
            case 'r':
                c = 13;
                break;
            case 't':
                c = 9;
                break;
            case 'v':
                c = 11;
                break;
            case 'x':
            {
                // The next two characters, as far as the text has them, read
                // as hexadecimal up to the first that is not a digit.
                unsigned code = 0;
                const std::size_t stop = std::min(n, used + 2);
                bool digits = true;
                // Both characters are consumed even when one is no digit: \x41 gives 4, then 65,
                // while \x4G gives 4 and drops the G.
                for (; used < stop; ++used)
                {
                    const int d = zyn::HexDigitValue(s[used]);
                    if (d < 0)
                        digits = false;
                    if (digits)
                        code = code * 16 + static_cast<unsigned>(d);
                }
                c = static_cast<char>(code & 0xFF);
                break;
            }
            default:
                if (zyn::IsDigit(e))
                {
                    // The digit and the next two characters, read as octal up
                    // to the first that is not an octal digit.
                    unsigned code = 0;
                    bool digits = true;
                    const std::size_t stop = std::min(n, used + 2);
                    // Starts one back, at the digit already read into `e`: \101 gives 1, 8 and 65.
                    // The mask below keeps the low eight bits, so \777, which is 511, becomes 255.
                    for (std::size_t k = used - 1; k < stop; ++k)
                    {
                        const char o = s[k];
                        if (o < '0' || o > '7')
                            digits = false;
                        if (digits)
                            code = code * 8 + static_cast<unsigned>(o - '0');
                    }
                    used = stop;
                    c = static_cast<char>(code & 0xFF);
                }
                else
                {
                    c = e; // quotation marks, the backslash and anything else
                }
                break;
            }
            text += c;
        }
        if (used < n)
            ++used; // the closing quotation mark
        token = {STRINGVALUE, Value(CString(text))};
        m_operandExpected = false;
    }
    else if (ch == 'i' && i + 2 < n && s[i + 1] == 'n' && (s[i + 2] == ' ' || s[i + 2] == '\t'))
    {
        // The operator needs a blank or tab behind it, which is consumed too; `index`, or `in` at
        // the end of the text, goes on to the name branch. The test stands before that branch
        // because it would take `in` as a name.
        used = i + 3;
        token = {IN, Value(CString("in"))};
        m_operandExpected = true;
    }
    else if (zyn::IsAlpha(ch) || ch == '_')
    {
        while (used < n && IsSymbol(s[used]))
            ++used;
        token = {SYMBOL, Value(CString(s.substr(i, used - i)))};
        m_operandExpected = false;
    }
    else
    {
        const char next = i + 1 < n ? s[i + 1] : '\0';
        used = i + 1;
        Token kind = ENDEXPR;
        switch (ch)
        {
        case '(':
            kind = LPAREN;
            break;
        case ')':
            kind = RPAREN;
            break;
        case '{':
            kind = LBRACE;
            break;
        case '}':
            kind = RBRACE;
            break;
        case ',':
            kind = COMMA;
            break;
        case ';':
            kind = SEMICOLON;
            break;
        case '?':
            kind = QUESTION;
            break;
        case ':':
            kind = COLON;
            break;
        case '~':
            kind = COMPLEMENT;
            break;
        case '%':
            kind = MODULO;
            break;
        case '*':
            kind = MULTIPLY;
            break;
        case '/':
            kind = DIVIDE;
            break;
        case '+':
            kind = m_operandExpected ? UNARY_PLUS : PLUS;
            break;
        case '-':
            // In 3-5 the flag is off after the 3 and the sign subtracts; in 3*-5 the star has set
            // it and the sign negates.
            kind = m_operandExpected ? UNARY_MINUS : MINUS;
            break;
        case '!':
            kind = next == '=' ? NOT_EQUAL : NOT;
            break;
        case '&':
            kind = next == '&' ? LOGICAL_AND : BITWISE_AND;
            break;
        case '|':
            kind = next == '|' ? LOGICAL_OR : BITWISE_OR;
            break;
        case '<':
            kind = next == '=' ? LESS_EQUAL : next == '<' ? SHIFT_LEFT : LESS;
            break;
        case '>':
            kind = next == '=' ? GREATER_EQUAL : next == '>' ? SHIFT_RIGHT : GREATER;
            break;
        case '=':
            kind = EQUAL; // a single '=' compares too
            break;
        default:
            throw CString("Unexpected character in expression: ") + ch;
        }
        if (kind == NOT_EQUAL || kind == LOGICAL_AND || kind == LOGICAL_OR || kind == LESS_EQUAL ||
            kind == SHIFT_LEFT || kind == GREATER_EQUAL || kind == SHIFT_RIGHT ||
            (kind == EQUAL && next == '='))
            used = i + 2;
        // The characters are kept as the token's value because ParseFunctionCallAt puts argument
        // texts together from them again.
        token = {kind, Value(CString(s.substr(i, used - i)))};
        m_operandExpected = kind != RPAREN && kind != RBRACE;
    }
    position = used;
    return token;
}

void ExpressionTemplate<Value>::CheckStack(std::size_t count, const std::vector<Value>& values)
{
    if (values.size() < count)
        throw Error("Stack underflow");
}

// Takes the operands of one operator off the stack and puts its result back; COMMA takes nothing.
// In check mode the result is 0 and nothing is computed, so the stack has the same depth as in a
// real run and missing operands show in both.
void ExpressionTemplate<Value>::ApplyOperator(Token token, std::vector<Value>& values, bool checkOnly)
{
    switch (token)
    {
    case LPAREN:
        throw Error("Missing close parenthesis");
    case LBRACE:
        throw Error("Missing closing brace");
    case QUESTION:
        throw Error("Can't apply ? operator");
    case COMMA:
        CheckStack(1, values);
        return;
    case COLON:
    {
        // Both branches have been evaluated by now, with their lookups and calls; just the choice
        // is made here. For 1 ? 5 : 7 the stack holds 1, 5, 7, so 7 is popped first and 5 goes
        // back.
        CheckStack(3, values);
        Value second = Pop(values);
        Value first = Pop(values);
        const Value condition = Pop(values);
        if (checkOnly)
            values.emplace_back(0u);
        else
            values.push_back(static_cast<bool>(condition) ? std::move(first) : std::move(second));
        return;
    }
    case COMPLEMENT:
    case NOT:
    case UNARY_MINUS:
    case UNARY_PLUS:
    {
        CheckStack(1, values);
        const Value operand = Pop(values);
        if (checkOnly)
            values.emplace_back(0u);
        else if (token == COMPLEMENT)
            values.push_back(~operand);
        else if (token == NOT)
            values.push_back(!operand);
        else if (token == UNARY_MINUS)
            values.push_back(-operand);
        else
            values.push_back(+operand);
        return;
    }
    case LOGICAL_OR:
    case LOGICAL_AND:
    case BITWISE_OR:
    case BITWISE_AND:
    case NOT_EQUAL:
    case EQUAL:
    case GREATER_EQUAL:
    case GREATER:
    case LESS_EQUAL:
    case LESS:
    case IN:
    case MINUS:
    case PLUS:
    case SHIFT_LEFT:
    case SHIFT_RIGHT:
    case DIVIDE:
    case MULTIPLY:
    case MODULO:
        break;
    default:
        throw CString("Unexpected token on stack: ") + TokenString(token);
    }

    CheckStack(2, values);
    const Value right = Pop(values);
    const Value left = Pop(values);
    if (checkOnly)
    {
        values.emplace_back(0u);
        return;
    }
    Value result;
    switch (token)
    {
    case LOGICAL_OR:
        // Both sides are values already, so the right side's lookups and calls have run even where
        // the left side decides.
        result = static_cast<bool>(left) || static_cast<bool>(right);
        break;
    case LOGICAL_AND:
        result = static_cast<bool>(left) && static_cast<bool>(right);
        break;
    case BITWISE_OR:
        result = static_cast<unsigned int>(left) | static_cast<unsigned int>(right);
        break;
    case BITWISE_AND:
        result = static_cast<unsigned int>(left) & static_cast<unsigned int>(right);
        break;
    case NOT_EQUAL:
        result = left != right;
        break;
    case EQUAL:
        result = left == right;
        break;
    case GREATER_EQUAL:
        result = !(left < right);
        break;
    case GREATER:
        result = left > right;
        break;
    case LESS_EQUAL:
        result = !(left > right);
        break;
    case LESS:
        result = left < right;
        break;
    case IN:
        result = left.find(right);
        break;
    case MINUS:
        result = left - right;
        break;
    case PLUS:
        result = left + right;
        break;
    case SHIFT_LEFT:
        result = left << right;
        break;
    case SHIFT_RIGHT:
        result = left >> right;
        break;
    case MULTIPLY:
        result = left * right;
        break;
    case DIVIDE:
        // A zero divisor gives 0 instead of an error: 7 / 0 is 0, and so is 7 % 0 below.
        result = IsZeroDivisor(right) ? Value(0) : left / right;
        break;
    case MODULO:
        result = IsZeroDivisor(right) ? Value(0) : left % right;
        break;
    default:
        break;
    }
    values.push_back(std::move(result));
}

// Serves callers that hold a text, such as Expression::ResolveSymbols: the cursor scans `rest`
// directly, so after a function call `rest` begins behind its closing parenthesis.
ExpressionTemplate<Value>::TokenPair ExpressionTemplate<Value>::ResolveSymbol(const TokenPair& symbol,
                                                                              CString& rest, bool checkOnly)
{
    TokenCursor cursor(*this, rest);
    return ResolveSymbolAt(symbol, cursor, checkOnly);
}

ExpressionTemplate<Value>::TokenPair ExpressionTemplate<Value>::ParseFunctionCall(const CString& name,
                                                                                  CString& rest)
{
    TokenCursor cursor(*this, rest);
    return ParseFunctionCallAt(name, cursor);
}

bool ExpressionTemplate<Value>::IsFunctionExprWellFormed(const CString& name, CString& rest)
{
    (void)name;
    TokenCursor cursor(*this, rest);
    return IsFunctionExprWellFormedAt(cursor);
}

// Turns an identifier into a value: a function call when a parenthesis follows, else a lookup. In
// check mode both give 0, a call after its parentheses are matched, and no symbol table is needed.
ExpressionTemplate<Value>::TokenPair
ExpressionTemplate<Value>::ResolveSymbolAt(const TokenPair& symbol, TokenCursor& cursor, bool checkOnly)
{
    // Copied first: reading on may replace the token `symbol` refers to.
    const CString name = static_cast<CString>(symbol.second);
    if (!checkOnly && !m_symbols)
        throw CString("Can't find: ") + name;
    if (cursor.FollowedByParenthesis())
    {
        if (!checkOnly)
            return {VALUE, ParseFunctionCallAt(name, cursor).second};
        if (!IsFunctionExprWellFormedAt(cursor))
            throw Error("Invalid expression");
        return {VALUE, Value(0u)};
    }
    if (checkOnly)
        return {VALUE, Value(0u)};
    return {VALUE, m_symbols->LookupSymbol(name)};
}

// Reads a call's arguments up to its closing parenthesis and passes them to the symbol table.
// Identifiers and inner calls are resolved at once on this cursor; the other tokens are gathered
// as text, which an expression object of its own evaluates. So f(1+2, a) passes 3 and the value of
// a.
ExpressionTemplate<Value>::TokenPair ExpressionTemplate<Value>::ParseFunctionCallAt(const CString& name,
                                                                                    TokenCursor& cursor)
{
    const bool operandExpected = m_operandExpected;
    if (cursor.Next().first != LPAREN)
        throw Error("Expected '('");
    // An argument that calls a function is evaluated by calling this again.
    if (m_callDepth >= kMaxNesting)
        throw Error(kTooDeep);
    // Counts down in its destructor, so the depth is right again after an exception too and the
    // object can run further texts.
    struct DepthGuard
    {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
    } guard(m_callDepth);

    int depth = 1;
    CString argumentText;
    std::vector<Value> arguments;
    auto finishArgument = [&]()
    {
        // An identifier is in `arguments` already and leaves no text, so for f(a) nothing may be
        // added here; f() passes no arguments for the same reason.
        if (argumentText.IsEmpty())
            return;
        try
        {
            // A separate object, so that this one's text, scan and flag, still in use by the run,
            // stay as they are.
            ExpressionTemplate<Value> argument(argumentText);
            argument.SetSymbolManager(m_symbols);
            arguments.push_back(argument.Evaluate());
        }
        catch (const CString&)
        {
            // A text that cannot be evaluated is passed as it is: f(1+) hands over the text 1+.
            arguments.emplace_back(argumentText);
        }
        catch (const std::string&)
        {
            arguments.emplace_back(argumentText);
        }
    };

    while (depth > 0)
    {
        // The reference holds until the cursor is read again. ResolveSymbolAt below reads on, so
        // `token` must not be used after it.
        const TokenPair& token = cursor.Next();
        switch (token.first)
        {
        case ENDEXPR:
            throw Error("Unmatched parenthesis in macro usage");
        case LPAREN:
            if (++depth > kMaxNesting)
                throw Error(kTooDeep);
            argumentText += "(";
            break;
        case RPAREN:
            if (--depth > 0)
                argumentText += ")";
            else
                finishArgument();
            break;
        case COMMA:
            finishArgument();
            argumentText.Empty();
            break;
        case STRINGVALUE:
            argumentText += '"';
            argumentText += static_cast<CString>(token.second);
            argumentText += '"';
            break;
        case SYMBOL:
            // sizeof receives the name itself, as text, and not the value behind it.
            if (name == "sizeof")
                arguments.push_back(token.second);
            else
                arguments.push_back(ResolveSymbolAt(token, cursor, false).second);
            break;
        default:
            argumentText += static_cast<CString>(token.second);
            break;
        }
    }

    // The call is a complete operand now. The name had left the same flag as the closing
    // parenthesis does, so this does not make the cursor give up its stored tokens.
    m_operandExpected = operandExpected;
    // ResolveSymbolAt has tested this before; ParseFunctionCall comes here without that test.
    if (!m_symbols)
        throw CString("Can't find: ") + name;
    return {VALUE, m_symbols->FunctionCall(name, arguments)};
}

// Matches parentheses and does not check the arguments, in keeping with evaluation, where an
// argument that cannot be evaluated becomes text: f(1+) is well formed. A missing closing
// parenthesis gives false; a text the scanner refuses throws from Next.
bool ExpressionTemplate<Value>::IsFunctionExprWellFormedAt(TokenCursor& cursor)
{
    const bool operandExpected = m_operandExpected;
    if (cursor.Next().first != LPAREN)
        return false;
    int depth = 1;
    while (depth > 0)
    {
        const Token token = cursor.Next().first;
        if (token == ENDEXPR)
            return false;
        if (token == LPAREN && ++depth > kMaxNesting)
            return false;
        else if (token == RPAREN)
            --depth;
    }
    m_operandExpected = operandExpected;
    return true;
}

// Evaluates or checks m_text. Operands go to `values`; an operator waits in `operators` until one
// of lower rank, a closing bracket or the end applies it. For 1+2*3 the star outranks the waiting
// plus, so 2*3 is done first and 7 remains.
Value ExpressionTemplate<Value>::Run(bool checkOnly)
{
    // Room for the formulas panels and filters hold, without growing.
    std::vector<Value> values;
    std::vector<Token> operators;
    values.reserve(16);
    operators.reserve(16);
    auto applyTop = [&]()
    {
        const Token top = operators.back();
        operators.pop_back();
        ApplyOperator(top, values, checkOnly);
    };

    if (!m_scanned || m_scanned->text != m_text)
        m_scanned = Scan();
    // Held here: a symbol table that evaluates another text with this object
    // replaces the member.
    const std::shared_ptr<const Scanned> scanned = m_scanned;
    // Must follow Scan, which leaves the flag as the last token did; the cursor could otherwise
    // find it changed at once and scan the whole text a second time.
    m_operandExpected = true;
    TokenCursor cursor(*this, *scanned);
    TokenPair resolved{VALUE, Value()}; // the value of the last identifier
    int open = 0; // parentheses and braces opened and not yet closed
    for (;;)
    {
        const TokenPair* token = &cursor.Next();
        if (token->first == SYMBOL)
        {
            resolved = ResolveSymbolAt(*token, cursor, checkOnly);
            token = &resolved;
        }

        switch (token->first)
        {
        case VALUE:
        case STRINGVALUE:
            // The stored tokens belong to the scan, which later runs use again, so they are
            // copied; `resolved` is replaced at the next identifier and can be moved from.
            if (token == &resolved)
                values.push_back(std::move(resolved.second));
            else
                values.push_back(token->second);
            break;
        case LPAREN:
        case LBRACE:
            if (++open > kMaxNesting)
                throw Error(kTooDeep);
            operators.push_back(token->first);
            break;
        case RPAREN:
            --open;
            for (;;)
            {
                if (operators.empty())
                    throw Error("Too many right parenthesis");
                if (operators.back() == LPAREN)
                    break;
                applyTop();
            }
            operators.pop_back();
            break;
        case RBRACE:
        {
            --open;
            for (;;)
            {
                if (operators.empty())
                    throw Error("Too many right braces");
                if (operators.back() == SEMICOLON || operators.back() == LBRACE)
                    break;
                applyTop();
            }
            std::string bytes;
            // Collects backwards, from the last element to the opening brace, so each byte goes in
            // at the front. For {1;2;3} it pops 3, 2 and 1, and the value is made of the bytes 1,
            // 2, 3 in that order.
            while (!operators.empty() && (operators.back() == SEMICOLON || operators.back() == LBRACE) &&
                   !values.empty())
            {
                const Value element = Pop(values);
                const Token separator = operators.back();
                operators.pop_back();
                const unsigned int byte = static_cast<unsigned int>(element);
                // Literals keep their value in check mode, so {300} is refused there as well;
                // identifiers and results of operators count as 0 and pass.
                if (byte > 255)
                    throw CString::Formatted("Data element > 255: %u", byte);
                bytes.insert(bytes.begin(), static_cast<char>(byte));
                if (separator == LBRACE)
                    break;
            }
            values.emplace_back(bytes);
            break;
        }
        case COMPLEMENT:
        case NOT:
        case UNARY_MINUS:
        case UNARY_PLUS:
            operators.push_back(token->first);
            break;
        case ENDEXPR:
            while (!operators.empty())
                applyTop();
            // An empty text leaves no value and the text 1 2 leaves two; both are refused here.
            if (values.size() != 1)
                throw CString::Formatted("Incomplete expression: %d", static_cast<int>(values.size()));
            return std::move(values.back());
        default:
            // A two-operand operator: apply what binds strictly tighter.
            while (!operators.empty() && operators.back() > token->first)
                applyTop();
            if (token->first == COLON)
            {
                // The colon takes the place of its question mark, so one operator with three
                // operands remains to be applied.
                if (operators.empty() || operators.back() != QUESTION)
                    throw Error("COLON without QUESTION");
                operators.pop_back();
            }
            operators.push_back(token->first);
            break;
        }
    }
}

std::shared_ptr<const ExpressionTemplate<Value>::Scanned> ExpressionTemplate<Value>::Scan()
{
    auto scanned = std::make_shared<Scanned>();
    scanned->text = m_text;
    // Formulas average about one token per three characters.
    scanned->tokens.reserve(scanned->text.size() / 3 + 2);
    m_operandExpected = true;
    std::size_t position = 0;
    int open = 0; // parentheses and braces, of calls or not, still open
    try
    {
        for (;;)
        {
            TokenPair token = ScanToken(scanned->text, position);
            if (token.first == LPAREN || token.first == LBRACE)
            {
                // Refused here already, so that a hostile text is not
                // scanned to its end first; a run stops at this token.
                if (++open > kMaxNesting)
                    throw Error(kTooDeep);
            }
            else if (token.first == RPAREN || token.first == RBRACE)
                --open;
            const bool end = token.first == ENDEXPR;
            // `position` is already behind the token, which makes it the entry's end. ENDEXPR is
            // stored as well, because Next goes on returning it after the last token.
            scanned->tokens.push_back({std::move(token), m_operandExpected, position});
            if (end)
                break;
        }
    }
    catch (const CString& error)
    {
        scanned->failed = true;
        scanned->error = error;
    }
    return scanned;
}
