#include "values/Expression.h"

#include "values/RecordingSymbolTable.h"
#include "values/ValueText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using zyn::test::KindAndDisplay;
using zyn::test::RecordingSymbolTable;

// "kind:display" of the result, or "!" and the error text.
std::string Outcome(const std::string& text, ISymbolTemplate<Value>* table = nullptr)
{
    Expression e(text);
    try
    {
        return KindAndDisplay(e.Evaluate(table));
    }
    catch (const CString& error)
    {
        return "!" + error.str();
    }
}

struct Row
{
    std::string text;
    std::string expected;
};

void RunTable(const std::vector<Row>& rows, ISymbolTemplate<Value>* table = nullptr)
{
    for (const Row& row : rows)
        EXPECT_EQ(Outcome(row.text, table), row.expected) << "text: " << row.text;
}

TEST(ExpressionGrammar, StrictlyGreaterPrecedenceAndRightGrouping)
{
    RunTable({
        // Equal tokens group to the right; of two different tokens the
        // higher number binds tighter.
        {"10-4-3", "U:9"},
        {"10 - 4 + 3", "U:3"},
        {"2-1-1", "U:2"},
        {"8/4*2", "U:1"},
        {"16/4/2", "U:8"},
        {"8*4/2", "U:16"},
        {"1<<2+1", "U:5"},
        {"2*3-1", "U:5"},
        {"1+2*3", "U:7"},
        {"(1+2)*3", "U:9"},
        {"(10-4)-3", "U:3"},
        // One-operand operators bind tightest.
        {"-2*3", "I:-6"},
        {"2--1", "U:3"},
        {"--2", "I:2"},
        {"!0", "B:true"},
        {"~0", "U:4294967295"},
        {"~0+1", "U:0"},
        // A conditional after another one is applied first.
        {"1 ? 2 : 3", "U:2"},
        {"0 ? 2 : 3", "U:3"},
        {"0 ? 0 : 1 ? 5 : 6", "U:5"},
        {"1 ? 7 : 0 ? 5 : 6", "U:5"},
        {"1 ? 2 ? 3 : 4 : 5", "!COLON without QUESTION"},
        // Comparisons, logic, bit operators.
        {"1 = 1", "B:true"},
        {"2 == 3", "B:false"},
        {"1 != 2", "B:true"},
        {"3 >= 3", "B:true"},
        {"3 > 3", "B:false"},
        {"2 <= 1", "B:false"},
        {"1 < 2", "B:true"},
        {"1 || 0", "B:true"},
        {"1 && 0", "B:false"},
        {"6 | 1", "U:7"},
        {"6 & 3", "U:2"},
        {"1 << 4 >> 2", "U:2"},
        {"7 % 4", "U:3"},
        // Division by zero gives Int 0; a floating divisor only when it is 0.0.
        {"7 / 0", "I:0"},
        {"7 % 0", "I:0"},
        {"7 / 0.0", "I:0"},
        {"1.0 / 0.5", "X:2.000000"},
        {"7 / ''", "I:0"},
        // "in" needs a blank or tab after it; the sign binds before it.
        {"'abc' in 'b'", "B:true"},
        {"'abc' in\t'd'", "B:false"},
        {"4294967295 in -1", "B:true"},
        {"in(1)", "!Can't find: in"},
        // Texts compute in the left operand's kind.
        {"'ab' + 'cd'", "S:abcd"},
        {"'ab' + 1", "S:ab1"},
    });
}

TEST(ExpressionGrammar, NumbersAndColourConstants)
{
    RunTable({
        {"012", "U:12"},
        {"0x1F", "U:31"},
        {"0X1f", "U:31"},
        {"0x10U", "U:16"},
        {"0xffL", "U:255"},
        {"1.5", "X:1.500000"},
        {"1.", "X:1.000000"},
        {"4294967296", "U:4294967295"},
        {"0x100000000", "U:4294967295"},
        // "1e5" is the number 1 followed by the identifier e5.
        {"1e5", "!Can't find: e5"},
        {".5", "!Unexpected character in expression: ."},
        // Colours: red in the high byte; #RGB doubles each digit.
        {"#F00", "U:16711680"},
        {"#0000FF", "U:255"},
        {"#abc", "U:11189196"},
        {"#12345", "!Color constant unrecognized: #12345"},
        {"#1234567", "!Color constant unrecognized: #1234567"},
        {"1#", "!Color constant unrecognized: 1#"},
    });
    // The identifier after the number is a separate operand.
    RecordingSymbolTable table;
    table.symbols["e5"] = Value(2u);
    EXPECT_EQ(Outcome("1e5", &table), "!Incomplete expression: 2");
}

TEST(ExpressionGrammar, StringsAndEscapes)
{
    RunTable({
        {"'a\\x41b'", "S:aAb"},
        {"'\\101'", "S:A"},
        {"\"x\\\"y\"", "S:x\"y"},
        {"'a\\'b'", "S:a'b"},
        {"'\\a\\b\\f\\n\\r\\t\\v'", "S:\a\b\f\n\r\t\v"},
        {"'\\\\'", "S:\\"},
        {"'\\q'", "S:q"},
        {"'\\x4g'", "S:\x04"},
        {"'\\089'", std::string("S:") + '\0'},
        // An unterminated string runs to the end of the text.
        {"'abc", "S:abc"},
        {"'ab' == 'ab", "B:true"},
        // A backslash at the very end stays a backslash.
        {"'ab\\", "S:ab\\"},
        // Escapes cut off by the end take only the characters that exist.
        {"'a\\x4", "S:a\x04"},
        {"'a\\x", std::string("S:a") + '\0'},
        {"'a\\12", "S:a\n"},
        {"'a\\7", "S:a\a"},
        // The two characters after \x may include the closing quotation mark.
        {"'\\x4'", "S:\x04"},
    });
    // Text after a NUL escape is kept.
    Expression e("'a\\x00b'");
    const Value v = e.Evaluate();
    ASSERT_TRUE(v.RawString());
    EXPECT_EQ(v.RawString()->GetLength(), 3);
}

TEST(ExpressionGrammar, ByteLists)
{
    RunTable({
        {"{1;2;0x10}", "D:01 02 10"},
        {"{1+1;3}", "D:02 03"},
        {"{255}", "D:ff"},
        {"{0;0}", "D:00 00"},
        {"{'a'}", "D:00"},
        {"{(1);2*2}", "D:01 04"},
        {"{256}", "!Data element > 255: 256"},
        {"{1;-1}", "!Data element > 255: 4294967295"},
        {"{}", "!Missing closing brace"},
        {"{1,2}", "!Incomplete expression: 2"},
        {"{1;2", "!Unexpected token on stack: ;"},
    });
}

TEST(ExpressionGrammar, EveryErrorTextFromOneInput)
{
    RunTable({
        {"1 @ 2", "!Unexpected character in expression: @"},
        {"#12", "!Color constant unrecognized: #12"},
        {"1)", "!Too many right parenthesis"},
        {"1}", "!Too many right braces"},
        {"{300}", "!Data element > 255: 300"},
        {"1 : 2", "!COLON without QUESTION"},
        {"1 2", "!Incomplete expression: 2"},
        {"", "!Incomplete expression: 0"},
        {"   ", "!Incomplete expression: 0"},
        {"(1", "!Missing close parenthesis"},
        {"{1", "!Missing closing brace"},
        {"1 ? 2", "!Can't apply ? operator"},
        {"1 +", "!Stack underflow"},
        {"1;2", "!Unexpected token on stack: ;"},
        {"a", "!Can't find: a"},
        {"f(1)", "!Can't find: f"},
    });
}

TEST(ExpressionGrammar, IdentifierDirectlyFollowedByQuote)
{
    RecordingSymbolTable table;
    table.symbols["a"] = Value(1u);
    EXPECT_EQ(Outcome("a'x'", &table), "!Incomplete expression: 2");
    Expression e;
    EXPECT_EQ(e.GetIdentifiers("a'x'", true), std::vector<CString>{CString("a")});
}

// Exposes the protected scanner for the cases only it can show.
class ScannerProbe : public Expression
{
public:
    using Expression::ConvertColor;
    using Expression::GetNextToken;
    using Expression::ParseFunctionCall;
    using Expression::SetOperandExpected;
    using Expression::SetSymbolManager;
    using Expression::TokenString;
};

TEST(ExpressionGrammar, ScannerTokensAndOperandExpectedFlag)
{
    ScannerProbe probe;
    CString rest("a-1 in x - -(b)==c=d!e!=f>>g>=h<<i<=j&&k&l||m|n");
    probe.SetOperandExpected(true);
    std::vector<std::string> seen;
    for (auto t = probe.GetNextToken(rest); t.first != ScannerProbe::ENDEXPR; t = probe.GetNextToken(rest))
        seen.push_back(ScannerProbe::TokenString(t.first).str() + "'" + static_cast<CString>(t.second).str() +
                       "'");
    const std::vector<std::string> expected = {
        "SYMBOL'a'", "-'-'",      "VALUE'1'",  "in'in'",    "SYMBOL'x'", "-'-'",      "UN-'-'",
        "('('",      "SYMBOL'b'", ")')'",      "=='=='",    "SYMBOL'c'", "=='='",     "SYMBOL'd'",
        "!'!'",      "SYMBOL'e'", "!='!='",    "SYMBOL'f'", ">>'>>'",    "SYMBOL'g'", ">='>='",
        "SYMBOL'h'", "<<'<<'",    "SYMBOL'i'", "<='<='",    "SYMBOL'j'", "&&'&&'",    "SYMBOL'k'",
        "&'&'",      "SYMBOL'l'", "||'||'",    "SYMBOL'm'", "|'|'",      "SYMBOL'n'"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(rest, CString(""));

    EXPECT_EQ(ScannerProbe::TokenString(ScannerProbe::UNARY), CString("UNARY"));
    EXPECT_EQ(ScannerProbe::TokenString(ScannerProbe::UNARY_PLUS), CString("UN+"));
    EXPECT_EQ(ScannerProbe::TokenString(ScannerProbe::ENDEXPR), CString("ENDEXPR"));
    EXPECT_EQ(ScannerProbe::TokenString(static_cast<ScannerProbe::Token>(35)), CString("UNKNOWN"));
    EXPECT_EQ(ScannerProbe::ConvertColor("#00FF00"), 0x00FF00u);
}

TEST(ExpressionGrammar, NonAsciiByteIsAnUnexpectedCharacter)
{
    // Bytes of a UTF-8 letter are not identifier characters.
    EXPECT_EQ(Outcome("\xc3\xa4"), "!Unexpected character in expression: \xc3");
}
} // namespace

TEST(ExpressionGrammar, NestingIsBoundedWithAnErrorText)
{
    const auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int depth)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += inner;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    RecordingSymbolTable table;
    table.results["a"] = Value(7);
    const int most = Expression::kMaxNesting;
    const std::string tooDeep = "!Expression nested too deeply";
    struct Case
    {
        std::string open, inner, close;
    };
    // Calls whose argument is a call, parentheses inside one call's
    // argument, plain parentheses and byte lists.
    for (const Case& c : {Case{"a(", "1", ")"}, Case{"(", "1", ")"}, Case{"{", "1", "}"}})
    {
        SCOPED_TRACE(c.open);
        EXPECT_NE(Outcome(nested(c.open, c.inner, c.close, most), &table).substr(0, 1), "!");
        EXPECT_EQ(Outcome(nested(c.open, c.inner, c.close, most + 1), &table), tooDeep);
        EXPECT_EQ(Outcome(nested(c.open, c.inner, c.close, 1000000), &table), tooDeep);
    }
    EXPECT_EQ(Outcome("a(" + nested("(", "1", ")", 1000000) + ")", &table), tooDeep);

    Expression e;
    EXPECT_TRUE(e.IsWellFormed(CString(nested("a(", "1", ")", most).c_str())));
    EXPECT_FALSE(e.IsWellFormed(CString(nested("a(", "1", ")", 1000000).c_str())));
}
