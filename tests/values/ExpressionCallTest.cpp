/*
 * Checks how expression text reaches a symbol table: which names are looked up, which functions
 * are called with which arguments, in what order, and which errors come back to the caller. Most
 * tests share a fixture whose recording table holds preset values and results, and they compare
 * its log or the displayed result with expected text. The remaining ones check a text without a
 * table, list its identifiers, or use a table that interferes with the evaluation. An Expression
 * keeps the last text and table it was given, so the order of statements inside a test matters.
 */
#include "values/Expression.h"
#include "values/ExpressionLookup.h"

#include "values/RecordingSymbolTable.h"
#include "values/ValueText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace
{
using zyn::test::KindAndDisplay;
using zyn::test::PlainSymbolTable;
using zyn::test::RecordingSymbolTable;

// "name(kind:display, ...)" of every recorded call, in call order.
std::vector<std::string> CallsOf(const RecordingSymbolTable& table)
{
    std::vector<std::string> out;
    for (const auto& call : table.calls)
    {
        std::string text = call.name + "(";
        // The separator goes before an argument unless it is the first, so arguments 5u and 1 give
        // "f(U:5, I:1)" and an empty list gives "f()".
        for (std::size_t i = 0; i < call.arguments.size(); ++i)
            text += (i ? ", " : "") + KindAndDisplay(call.arguments[i]);
        out.push_back(text + ")");
    }
    return out;
}

// GoogleTest builds a new fixture object for each test, so a test may change symbols, results or
// errors in the table without affecting the others.
class ExpressionCalls : public testing::Test
{
protected:
    ExpressionCalls()
    {
        table.symbols["a"] = Value(5u);
        table.symbols["b"] = Value(CString("bee"));
        table.symbols["x"] = Value(10u);
        table.symbols["y"] = Value(4u);
        // A function's result depends on its name alone here: f yields 10 for f(1) as well as for
        // f(g(1) - 1), which keeps the expected sums easy to work out.
        table.results["g"] = Value(7u);
        table.results["f"] = Value(10u);
    }

    // Expressions hold on to a pointer to this table between evaluations. As a fixture member it
    // outlives the expressions that the test bodies create locally.
    RecordingSymbolTable table;
};

TEST_F(ExpressionCalls, ArgumentsAreGatheredLikeMacroArguments)
{
    struct Row
    {
        const char* text;
        std::vector<std::string> calls;
    };
    // In "f(x - y)" both names are taken out and looked up first, giving 10 and 4; the leftover
    // "-" can't be evaluated and follows as text. In "f(a + 1)" the leftover is "+1", a signed
    // number, hence the Int kind. In "f(1 2)" the leftover pieces join to "12". In "f((1,2))" the
    // comma splits the text into "(1" and "2)", neither of which evaluates.
    const Row rows[] = {
        {"f()", {"f()"}},
        {"f(a)", {"f(U:5)"}},
        // Identifiers are arguments of their own; the rest is joined and
        // evaluated by itself.
        {"f(a + 1)", {"f(U:5, I:1)"}},
        {"f(x - y)", {"f(U:10, U:4, S:-)"}},
        {"f((1+2)*3)", {"f(U:9)"}},
        {"f(g(1,2))", {"g(U:1, U:2)", "f(U:7)"}},
        {"f(1 2)", {"f(U:12)"}},
        // An argument that fails to evaluate is passed as its own text.
        {"f(1 +)", {"f(S:1+)"}},
        {"f('x')", {"f(S:x)"}},
        {"f(a, 'b c', 2*3)", {"f(U:5, S:b c, U:6)"}},
        {"f(a b)", {"f(U:5, S:bee)"}},
        {"f(-1)", {"f(I:-1)"}},
        {"f(0x10, #F00)", {"f(U:16, U:16711680)"}},
        {"f(1.5)", {"f(X:1.500000)"}},
        // A comma ends an argument at any depth.
        {"f((1,2))", {"f(S:(1, S:2))"}},
        // sizeof receives names, not values.
        {"sizeof(a)", {"sizeof(S:a)"}},
        {"sizeof(a + b)", {"sizeof(S:a, S:b, S:+)"}},
        {"sizeof(nosuch)", {"sizeof(S:nosuch)"}},
        // A string is passed on between double quotation marks, so one inside
        // it leaves the rest of the argument text to be read as an identifier
        // by the argument's own evaluation. What the table throws there, a
        // CString or a std::string, makes the argument its own text.
        {"f('x\"inner')", {"f(S:\"x\"inner\")"}},
        {"f('x\"raw')", {"f(S:\"x\"raw\")"}},
    };
    // The last two rows depend on these entries, one for each type the table can throw during a
    // lookup.
    table.lookupErrors["inner"] = CString("no such field: inner");
    table.lookupStdErrors["raw"] = "bytes error";
    for (const Row& row : rows)
    {
        // The table is shared by all rows and appends to its log, so without this a row would also
        // see the calls of the rows before it.
        table.calls.clear();
        Expression e(row.text);
        e.Evaluate(&table);
        // The order counts as well: for "f(g(1,2))" the inner call must be logged first, because
        // its result 7 is the argument of f.
        EXPECT_EQ(CallsOf(table), row.calls) << row.text;
    }
}

// After a closing parenthesis the scanner must expect an operator, not an operand. If it took "-1"
// as a signed number, "g() -1" would leave two values, 7 and -1, with no operator to join them,
// instead of 7 - 1 = 6.
TEST_F(ExpressionCalls, SignAfterACallIsTheTwoOperandMinus)
{
    Expression e;
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table, "f(1) - 1")), "U:9");
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table, "g() -1")), "U:6");
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table, "f(g(1) - 1) - 1")), "U:9");
}

TEST_F(ExpressionCalls, BothSidesOfConditionalsAndLogicAreAlwaysEvaluated)
{
    Expression e;
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table, "0 ? f(1) : g(2)")), "U:7");
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table, "0 && f(3)")), "B:false");
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table, "1 || f(4)")), "B:true");
    // The log is not cleared between the three evaluations, so it shows four calls, including f(1)
    // from the branch not taken and f(3) and f(4), whose results could not change the outcome. A
    // function with side effects therefore runs even where its value is dropped.
    EXPECT_EQ(CallsOf(table), (std::vector<std::string>{"f(U:1)", "g(U:2)", "f(U:3)", "f(U:4)"}));
}

TEST_F(ExpressionCalls, ErrorsOfTheTablePassThroughUnchanged)
{
    table.lookupErrors["bad"] = CString("no such field: bad");
    table.lookupStdErrors["worse"] = "bytes error";
    // The name is placed at top level, in an argument and in a nested call's argument. In an
    // argument it is looked up as an identifier of its own, so its error escapes and does not turn
    // the argument into text.
    const char* const texts[] = {"bad + 1", "f(bad)", "f(1, g(bad))"};
    for (const char* text : texts)
    {
        Expression e(text);
        try
        {
            e.Evaluate(&table);
            ADD_FAILURE() << text << " did not throw";
        }
        catch (const CString& error)
        {
            EXPECT_EQ(error, CString("no such field: bad")) << text;
        }
    }
    Expression e("f(worse)");
    EXPECT_THROW(e.Evaluate(&table), std::string);

    // The exception here is neither a CString nor a std::string, which shows that a foreign type
    // thrown from inside a call also reaches the caller of Evaluate.
    class ThrowingCall : public RecordingSymbolTable
    {
    public:
        Value FunctionCall(const CString&, const std::vector<Value>&) override
        {
            throw std::runtime_error("dev");
        }
    } throwing;
    Expression call("1 + f(2)");
    EXPECT_THROW(call.Evaluate(&throwing), std::runtime_error);
}

TEST_F(ExpressionCalls, CallErrors)
{
    struct Row
    {
        const char* text;
        const char* error;
    };
    // An argument that merely fails to evaluate, such as "1 +", is passed on as text, but a
    // character the scanner doesn't know stops the whole expression. "f((1)" opens two parentheses
    // and closes one, so the call itself is never closed.
    const Row rows[] = {
        {"f(1", "Unmatched parenthesis in macro usage"},
        {"f((1)", "Unmatched parenthesis in macro usage"},
        {"f(1 @)", "Unexpected character in expression: @"},
    };
    for (const Row& row : rows)
    {
        Expression e(row.text);
        try
        {
            e.Evaluate(&table);
            ADD_FAILURE() << row.text << " did not throw";
        }
        catch (const CString& error)
        {
            EXPECT_EQ(error, CString(row.error)) << row.text;
        }
    }

    PlainSymbolTable plain;
    Expression e("1 + f(2)");
    try
    {
        e.Evaluate(&plain);
        ADD_FAILURE() << "a table without functions accepted a call";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error, CString("Can't call function: f"));
    }
}

// Reaches the call parser and the check-only resolution directly for the two
// error texts that evaluation and IsWellFormed never show.
class CallProbe : public Expression
{
public:
    using Expression::ParseFunctionCall;
    using Expression::ResolveSymbol;
};

TEST_F(ExpressionCalls, ErrorTextsOnlyTheCallParserShows)
{
    CallProbe probe;
    // The table is set so that the empty call log checked at the end means something: a function
    // table was within reach and still wasn't called.
    probe.SetSymbolManager(&table);
    CString rest("1)");
    try
    {
        probe.ParseFunctionCall("f", rest);
        ADD_FAILURE() << "no error";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error, CString("Expected '('"));
    }

    // The check-only pass refuses a call whose parentheses never close.
    CString unclosed("(1, 2");
    try
    {
        // The final true selects the check-only pass. The text handed over starts at the
        // parenthesis, since the name f has already been taken as the symbol token.
        probe.ResolveSymbol({CallProbe::SYMBOL, Value(CString("f"))}, unclosed, true);
        ADD_FAILURE() << "no error";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error, CString("Invalid expression"));
    }
    EXPECT_TRUE(table.calls.empty()) << "the check-only pass calls nothing";
}

TEST_F(ExpressionCalls, TextAndTableOverloadsReplaceWhatTheyAreGiven)
{
    // Each step relies on the state left by the one before. The first Evaluate fails because a
    // needs a lookup; passing the table gives 5 + 1 = 6 and stores it, so the later calls that
    // pass only a text can still find x and y.
    Expression e("a + 1");
    EXPECT_THROW(e.Evaluate(), CString) << "no table set by any constructor";
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table)), "U:6");
    EXPECT_EQ(KindAndDisplay(e.Evaluate()), "U:6") << "the table is kept";
    EXPECT_EQ(KindAndDisplay(e.Evaluate(std::string("x * 2"))), "U:20");
    EXPECT_EQ(KindAndDisplay(e.Evaluate(CString("y"))), "U:4");
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table, std::string("1 + 1"))), "U:2");
    EXPECT_EQ(KindAndDisplay(e.Evaluate()), "U:2") << "the text is kept";

    std::istringstream input("ignored");
    Expression fromStream(input);
    EXPECT_THROW(fromStream.Evaluate(&table), CString) << "a stream is never read: the text is empty";
}

// An expression evaluated again reuses what it scanned of its text; the
// table still sees every lookup and call, in the same order, each time, and
// a fault in the text still surfaces only after what comes before it ran.
TEST_F(ExpressionCalls, EvaluatingAgainRepeatsEveryLookupAndCall)
{
    // The call f yields 10 and y * g() is 4 * 7 = 28, so the result is 10 + 28 - 5 = 33. With y
    // changed to 1 further down it becomes 10 + 7 - 5 = 12. Function names go to the call log and
    // not to the lookup log.
    Expression e("f(a, x + 1) + y * g() - a");
    for (int round = 0; round < 3; ++round)
    {
        table.lookups.clear();
        table.calls.clear();
        EXPECT_EQ(KindAndDisplay(e.Evaluate(&table)), "U:33") << "round " << round;
        EXPECT_EQ(table.lookups, (std::vector<std::string>{"a", "x", "y", "a"})) << "round " << round;
        EXPECT_EQ(CallsOf(table), (std::vector<std::string>{"f(U:5, U:10, I:1)", "g()"})) << "round " << round;
    }
    table.symbols["y"] = Value(1u);
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table)), "U:12") << "values are looked up, never kept";
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&table, "y + 1")), "U:2") << "another text is scanned anew";

    // The bad character comes after x, so a, g() and x are processed before the error appears. The
    // second round must show the same, although the text has been scanned before.
    Expression faulty("a + g() + x @ y");
    for (int round = 0; round < 2; ++round)
    {
        table.lookups.clear();
        table.calls.clear();
        try
        {
            faulty.Evaluate(&table);
            ADD_FAILURE() << "no error in round " << round;
        }
        catch (const CString& error)
        {
            EXPECT_EQ(error.str(), "Unexpected character in expression: @");
        }
        EXPECT_EQ(table.lookups, (std::vector<std::string>{"a", "x"})) << "round " << round;
        EXPECT_EQ(CallsOf(table), (std::vector<std::string>{"g()"})) << "round " << round;
    }
}

// A table that uses the evaluating expression object itself while it is
// asked for a value. Asking it for identifiers leaves its scanner expecting
// an operand, so the '-' after the name is read as a sign: "a -1" becomes two
// values without an operator between them, on every evaluation.
TEST(ExpressionReentry, TableThatUsesTheExpressionItselfSeesTheSameResultEachTime)
{
    class Reentrant : public ISymbolTemplate<Value>
    {
    public:
        Expression* expression = nullptr;
        Value LookupSymbol(const CString&) const override
        {
            // The text ends right after an opening parenthesis, which is what leaves the scanner
            // waiting for an operand.
            expression->GetIdentifiers(CString("("), true);
            return Value(5u);
        }
    };
    Reentrant table;
    Expression e("a -1");
    // LookupSymbol uses this pointer without testing it, so it has to be set before the first
    // Evaluate.
    table.expression = &e;
    for (int round = 0; round < 2; ++round)
    {
        try
        {
            e.Evaluate(&table);
            ADD_FAILURE() << "no error in round " << round;
        }
        catch (const CString& error)
        {
            EXPECT_EQ(error.str(), "Incomplete expression: 2") << "round " << round;
        }
    }
    PlainSymbolTable plain;
    // The same object is used after two failed runs, so neither the errors nor the interference
    // may leave a trace in it.
    EXPECT_EQ(KindAndDisplay(e.Evaluate(&plain)), "U:0") << "1 - 1 without the interference";
}

TEST(ExpressionCheck, IsWellFormedWithoutATable)
{
    struct Row
    {
        const char* text;
        bool wellFormed;
    };
    // "f(1 +)" counts as well formed because a call accepts an argument that can't be evaluated,
    // while "{300}" is refused since a list element must fit in a byte.
    const Row rows[] = {
        {"a+1", true},  {"f(g(1, 2))", true}, {"f(1 +)", true}, {"{a;b}", true},  {"a ? b : c", true},
        {"f(1", false}, {"1 2", false},       {"{300}", false}, {"a ? b", false}, {"(a", false},
        {"a)", false},  {"", false},          {"1 $", false},
    };
    for (const Row& row : rows)
    {
        Expression e;
        EXPECT_EQ(e.IsWellFormed(row.text), row.wellFormed) << row.text;
    }

    Expression e("1 + 2");
    EXPECT_TRUE(e.IsWellFormed("2 * 3"));
    EXPECT_EQ(KindAndDisplay(e.Evaluate()), "U:6") << "the checked text replaces the held one";
}

// The check-only pass must accept exactly what evaluation accepts: the same
// stack effect for every operator, placeholders for the values.
TEST_F(ExpressionCalls, CheckOnlyPassAgreesWithEvaluation)
{
    // The outcome must not hinge on looked-up values, because the check has only placeholders for
    // them. "{a;300}" is refused by both sides on account of the literal 300, whatever a is.
    const char* const texts[] = {
        "a+1",
        "1 2",
        "{a}",
        "{a;300}",
        "-a",
        "a ? b : c",
        "a ? b",
        "(a",
        "a)",
        "f(a)",
        "f(a",
        "!a == b",
        "{1,2}",
        "a,b",
        "",
        "~",
        "1 +",
        "x in 'y'",
        "a : b",
        "1;2",
        "{}",
        "f(a) g",
        "(a, b)",
        "a ? b : c ? x : y",
        "a ? x ? b : c : y",
    };
    // The fixture defines no c, yet some of these texts use it as an operand.
    table.symbols["c"] = Value(0u);
    for (const char* text : texts)
    {
        bool evaluates = true;
        try
        {
            Expression e(text);
            e.Evaluate(&table);
        }
        catch (const CString&)
        {
            // Only a CString counts as a refusal; another exception type would escape and fail the
            // test.
            evaluates = false;
        }
        Expression check;
        EXPECT_EQ(check.IsWellFormed(text), evaluates) << text;
    }
}

TEST(ExpressionIdentifiers, ListedInOrderWithAndWithoutFunctionNames)
{
    Expression e;
    using Names = std::vector<CString>;
    // Repeated names are kept, as in "a + a", and a blank before the parenthesis doesn't stop f
    // from being treated as a function name. Quoted text, numbers and the operator "in" are not
    // listed.
    EXPECT_EQ(e.GetIdentifiers("f(a, b) + c", false), (Names{"a", "b", "c"}));
    EXPECT_EQ(e.GetIdentifiers("f(a, b) + c", true), (Names{"f", "a", "b", "c"}));
    EXPECT_EQ(e.GetIdentifiers("f(a)+b", false), (Names{"a", "b"}));
    EXPECT_EQ(e.GetIdentifiers("a + a", false), (Names{"a", "a"}));
    EXPECT_EQ(e.GetIdentifiers("f (a)", false), (Names{"a"}));
    EXPECT_EQ(e.GetIdentifiers("'a' + b + 0x1F", true), (Names{"b"}));
    EXPECT_EQ(e.GetIdentifiers("x in y", true), (Names{"x", "y"}));
    EXPECT_EQ(e.GetIdentifiers("", true), Names{});
    EXPECT_THROW(e.GetIdentifiers("a $ b", true), CString);
    EXPECT_THROW(e.GetIdentifiers("#12", true), CString);
}

TEST_F(ExpressionCalls, ResolveSymbolsSubstitutesValuesAndEndsInABlank)
{
    table.symbols["a"] = Value(3u);
    table.symbols["v"] = Value(CString("invalid"));
    table.symbols["d"] = Value(1.5);
    Expression e;
    e.SetSymbolManager(&table);
    // Tokens are written back one by one with a blank after each, so quotation marks disappear and
    // 0x10 comes out as 16. The symbol v, whose value is the text "invalid", keeps its name in the
    // output.
    EXPECT_EQ(e.ResolveSymbols("a == 'x'"), CString("3 == x "));
    EXPECT_EQ(e.ResolveSymbols("f(a)+0x10"), CString("f ( 3 ) + 16 "));
    EXPECT_EQ(e.ResolveSymbols("v + d"), CString("v + 1.500000 "));
    EXPECT_EQ(e.ResolveSymbols("-b"), CString("- bee "));
    EXPECT_EQ(e.ResolveSymbols(""), CString(""));
    EXPECT_TRUE(table.calls.empty()) << "functions are not called";

    table.lookupErrors["bad"] = CString("no such field: bad");
    try
    {
        e.ResolveSymbols("1 + bad");
        ADD_FAILURE() << "no error";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error, CString("no such field: bad"));
    }

    // Without a table a name can't be resolved, and the error names the identifier.
    Expression bare;
    try
    {
        bare.ResolveSymbols("1 + a");
        ADD_FAILURE() << "no error";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error, CString("Can't find: a"));
    }
}

// The record database's lookup is built on these inline members; its lookup
// rules live with the database itself.
static_assert(std::is_copy_constructible_v<XmlDB::ExpressionLookup>);
static_assert(std::is_copy_assignable_v<XmlDB::ExpressionLookup>);
static_assert(std::is_base_of_v<ISymbolTemplate<Value>, XmlDB::ExpressionLookup>);
static_assert(std::is_abstract_v<XmlDB::FunctionHandler>);
static_assert(std::is_base_of_v<ExpressionTemplate<Value>, Expression>);
// Only the implicit conversion from std::string to CString is ruled out; the assertion says
// nothing about explicit construction.
static_assert(!std::is_convertible_v<std::string, CString>, "CString and std::string stay distinct");
} // namespace
