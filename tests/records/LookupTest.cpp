/*
 * Checks how ExpressionLookup resolves names and function calls inside an expression, using up to
 * two records, extra symbol pairs and a table of function handlers. The fixture builds a schema,
 * records and logging handlers afresh for a test, and the test sets on its own lookup just the
 * sources it wants. Expressions run through Evaluate, which turns a thrown CString into text, so
 * results and errors can be compared alike. Computed fields are also read straight from the
 * schema, and the last test lends a lookup to CompareRecords and checks the state it comes back
 * in.
 */
#include "RecordsTestSupport.h"

#include "values/Expression.h"
#include "values/ExpressionLookup.h"

#include <gtest/gtest.h>

using namespace XmlDB;
using zyn::test::MakeRecord;
using zyn::test::MakeSchema;
using FD = FieldDescriptor;

namespace
{
// Holds either a value or an error text. Tests must look at the error first, because a failed
// evaluation leaves a default Value here that could pass for a result.
struct Outcome
{
    Value value;
    std::string error; // empty when the evaluation succeeded
};

// Parses and evaluates in one step, so a syntax error and an unresolved name both arrive as the
// error text. Only CString is caught; another exception type would escape and fail the test.
Outcome Evaluate(ExpressionLookup& lookup, const std::string& text)
{
    try
    {
        Expression e(text);
        return {e.Evaluate(&lookup), {}};
    }
    catch (const CString& error)
    {
        // An exception with an empty message must not look like success, so it is given a visible
        // text.
        return {Value(), error.str().empty() ? "(empty error)" : error.str()};
    }
}

// A function library that records who was asked and who was called.
class FakeHandler : public FunctionHandler
{
public:
    FakeHandler(std::string label, std::vector<std::string> names, std::vector<std::string>& log)
        : m_label(std::move(label)), m_names(std::move(names)), m_log(log)
    {
    }
    // Logs the question before answering it, so that refusals show in the log too. Matching is
    // exact and case-sensitive.
    bool HandlesFunction(const CString& name) const override
    {
        m_log.push_back(m_label + "?" + name.str());
        return std::find(m_names.begin(), m_names.end(), name.str()) != m_names.end();
    }
    Value CallFunction(const CString& name, const std::vector<Value>& arguments) const override
    {
        m_log.push_back(m_label + ":" + name.str());
        // Doubles the first argument and ignores the rest, so twice(4) gives 8; a call without
        // arguments gives 0 instead of reading past the empty vector.
        return Value(static_cast<int>(arguments.empty() ? 0 : static_cast<int>(arguments[0]) * 2));
    }

private:
    std::string m_label;
    std::vector<std::string> m_names;
    // A reference, so several handlers write to one log and their relative order is kept. The
    // vector must outlive the handlers.
    std::vector<std::string>& m_log;
};

class LookupTest : public ::testing::Test
{
protected:
    // The seven stored fields come first, so a field's index is also the position of its value in
    // the records below. The computed fields follow and have no value in a record. The expression
    // of "viaPair" needs the symbol "extra", which is not a field and comes from the symbol pairs.
    Schema schema = MakeSchema({
        {"n"},
        {"d", FD::FieldTypeDouble},
        {"s", FD::FieldTypeString},
        {"t", FD::FieldTypeBool},
        {"li", FD::FieldTypeListInteger},
        {"ld", FD::FieldTypeListDouble},
        {"ls", FD::FieldTypeListString},
        {"c", FD::FieldTypeInteger, "n * 2"},
        {"cd", FD::FieldTypeDouble, "n + 1"},
        {"cl", FD::FieldTypeListString, "s"},
        {"viaPair", FD::FieldTypeInteger, "extra + 1"},
    });
    // Seven values for the seven stored fields, with n = 5. The second record differs in each
    // field, so a result tells which record it was read from.
    Record one = MakeRecord({Value(5), Value(2.5), Value("five"), Value(true), Value("\"1\", \"2\""),
                             Value("\"0.5\""), Value("\"x\", \"y\"")});
    Record two = MakeRecord(
        {Value(7), Value(-1.0), Value("seven"), Value(false), Value("\"3\""), Value(""), Value("\"z\"")});
    ExpressionLookup::SymbolValuePairs pairs{{"extra", Value(3)}};
    // Must stay above the handlers: members are initialised in declaration order, and both
    // handlers bind a reference to this vector.
    std::vector<std::string> log;
    FakeHandler first{"first", {"twice"}, log};
    FakeHandler second{"second", {"twice", "other"}, log};
    // The leading null entry checks that the table may have gaps. Both handlers know "twice", so
    // their order here decides which one answers.
    ExpressionLookup::FunctionHandlerTable handlers{nullptr, &first, &second};
};
} // namespace

TEST_F(LookupTest, SymbolsFunctionsAndTheirErrors)
{
    ExpressionLookup lookup(&schema);
    lookup.SetRecord(&one);
    lookup.SetRecord2(&two);
    lookup.SetSymbolValuePairs(&pairs);
    lookup.SetFunctionHandlerTable(&handlers);

    // A bare name reads the first record, while a() and b() pick the first or second one. The two
    // routes differ for computed fields: "cd" gives the Int 6 as evaluated (5 + 1), but b("cd")
    // gives the Double 8.000000 (7 + 1), converted to the field's type. They differ for lists and
    // unknown names as well: "li" reads as the text "invalid", a("li") as an Unsigned 0.
    const struct
    {
        const char* text;
        Value::Type type;
        const char* result; // or the error text
        bool error = false;
    } cases[] = {
        {"n", Value::Type::Int, "5"},
        {"d", Value::Type::Double, "2.500000"},
        {"s", Value::Type::String, "five"},
        {"t", Value::Type::Bool, "true"},
        {"li", Value::Type::String, "invalid"},
        {"ld", Value::Type::String, "invalid"},
        {"ls", Value::Type::String, "\"x\", \"y\""},
        {"c", Value::Type::Int, "10"},
        {"cd", Value::Type::Int, "6"}, // as evaluated, not converted to the field type
        {"viaPair", Value::Type::Int, "4"},
        {"extra", Value::Type::Int, "3"},
        {"a(\"n\")", Value::Type::Int, "5"},
        {"b(\"n\")", Value::Type::Int, "7"},
        {"Record1Value(\"s\")", Value::Type::String, "five"},
        {"Record2Value(\"s\")", Value::Type::String, "seven"},
        {"b(\"t\")", Value::Type::Bool, "false"},
        {"a(\"li\")", Value::Type::Unsigned, "0"},
        {"a(\"ld\")", Value::Type::Unsigned, "0"},
        {"a(\"ls\")", Value::Type::String, "\"x\", \"y\""},
        {"a(\"nope\")", Value::Type::Unsigned, "0"},
        {"a(\"c\")", Value::Type::Int, "10"},
        {"b(\"c\")", Value::Type::Int, "14"},
        {"b(\"cd\")", Value::Type::Double, "8.000000"},
        {"a(\"cl\")", Value::Type::String, "0"},
        {"twice(4)", Value::Type::Int, "8"},
        {"other(5)", Value::Type::Int, "10"},
        {"unknown", Value::Type::Unsigned, "Expression uses undefined symbol 'unknown'.", true},
        {"Record1Value()", Value::Type::Unsigned, "Record1Value must take 1 parameter", true},
        {"b()", Value::Type::Unsigned, "b must take 1 parameter", true},
        {"a(\"\")", Value::Type::Unsigned, "a must take 1 parameter", true},
        {"nofunc(1)", Value::Type::Unsigned, "Function nofunc not found.", true},
        {"A(\"n\")", Value::Type::Unsigned, "Function A not found.", true},
        // Inside a computed field reached through "a", caller symbols are not seen.
        {"a(\"viaPair\")", Value::Type::Unsigned, "Expression uses undefined symbol 'extra'.", true},
    };
    // One lookup serves the whole table, so this also shows that a failed evaluation does not
    // spoil the next one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const Outcome o = Evaluate(lookup, c.text);
        if (c.error)
        {
            EXPECT_EQ(c.result, o.error);
            continue;
        }
        // Stops here on an unexpected error, since the value would then be a mere default.
        ASSERT_EQ("", o.error);
        // The text alone cannot tell an Int 0 from an Unsigned 0, so the type is compared as well.
        EXPECT_EQ(c.type, o.value.GetType());
        EXPECT_EQ(CString(c.result), static_cast<CString>(o.value));
    }
}

TEST_F(LookupTest, HandlersAreAskedInOrderAndNullEntriesSkipped)
{
    ExpressionLookup lookup(&schema);
    lookup.SetFunctionHandlerTable(&handlers);
    EXPECT_EQ(CString("8"), static_cast<CString>(Evaluate(lookup, "twice(4)").value));
    EXPECT_EQ(CString("2"), static_cast<CString>(Evaluate(lookup, "other(1)").value));
    EXPECT_EQ("Function none not found.", Evaluate(lookup, "none()").error);
    // The search ends at the first handler that accepts: "second" is never asked about "twice".
    // For "other" the first declines, then the second is asked and called. For "none" both are
    // asked and neither is called.
    EXPECT_EQ((std::vector<std::string>{"first?twice", "first:twice", "first?other", "second?other",
                                        "second:other", "first?none", "second?none"}),
              log);
    // Without a handler table the same call fails with the ordinary not-found error.
    ExpressionLookup bare(&schema);
    EXPECT_EQ("Function twice not found.", Evaluate(bare, "twice(4)").error);
}

TEST_F(LookupTest, MissingRecordsReadAsInvalidOrZero)
{
    ExpressionLookup lookup(&schema);
    lookup.SetRecord(&one);
    // With no second record set, b() yields zero and does not throw.
    EXPECT_EQ(CString("0"), static_cast<CString>(Evaluate(lookup, "b(\"n\")").value));
    // Without a first record the bare name reads "invalid", while a() gives an Unsigned value.
    lookup.SetRecord(nullptr);
    EXPECT_EQ(CString("invalid"), static_cast<CString>(Evaluate(lookup, "n").value));
    EXPECT_EQ(Value::Type::Unsigned, Evaluate(lookup, "a(\"n\")").value.GetType());
    // One value only, so "s" at index 2 lies past the end; it must read just as if the record were
    // missing.
    const Record shortRecord = MakeRecord({Value(1)});
    lookup.SetRecord(&shortRecord);
    EXPECT_EQ(CString("invalid"), static_cast<CString>(Evaluate(lookup, "s").value));
    EXPECT_EQ(Value::Type::Unsigned, Evaluate(lookup, "a(\"s\")").value.GetType());
    // With no schema there are no fields at all, so the name becomes an undefined symbol and not
    // an invalid value.
    ExpressionLookup noSchema(nullptr);
    EXPECT_EQ("Expression uses undefined symbol 'n'.", Evaluate(noSchema, "n").error);
}

TEST_F(LookupTest, ComputedValues)
{
    // The marker 99 shows that a stored field and an unknown name both return false and leave the
    // output alone.
    Value out(99u);
    EXPECT_FALSE(schema.GetComputedValue(one, "n", out));
    EXPECT_FALSE(schema.GetComputedValue(one, "nope", out));
    EXPECT_EQ(99u, out.RawUnsigned());
    EXPECT_TRUE(schema.GetComputedValue(one, "cd", out));
    EXPECT_EQ(Value::Type::Double, out.GetType());
    // 5 + 1, converted from the evaluated Int to the field's Double type.
    EXPECT_EQ(6.0, out.RawDouble());
    Value untouched(5u);
    // For this list-typed field the call reports true yet leaves the output as it was, so a caller
    // must give it a start value.
    EXPECT_TRUE(schema.GetComputedValue(one, "cl", untouched));
    EXPECT_EQ(5u, untouched.RawUnsigned());
    // No caller's symbol pairs take part in this route, so "extra" is undefined and the error is
    // thrown to the caller.
    EXPECT_THROW(schema.GetComputedValue(one, "viaPair", out), CString);
}

TEST(Lookup, ComputedFieldsThatReachThemselvesStopAtADepthLimit)
{
    // Neither cycle can pass a database file's check; both can be built in
    // memory, and neither may exhaust the stack.
    Schema schema = MakeSchema({{"x"},
                                {"p", FD::FieldTypeInteger, "q + 1"},
                                {"q", FD::FieldTypeInteger, "p + 1"},
                                {"r", FD::FieldTypeInteger, "a(\"r\") + 1"}});
    const Record record = MakeRecord({Value(1)});
    ExpressionLookup lookup(&schema);
    lookup.SetRecord(&record);
    // Starting from p, the odd levels are p and the even ones q, so level 65, the first beyond the
    // limit, names p.
    EXPECT_EQ("Computed field 'p' nests more than 64 deep.", Evaluate(lookup, "p").error);
    // Here the cycle runs through a function call instead of a bare name, and the same limit has
    // to catch it.
    EXPECT_EQ("Computed field 'r' nests more than 64 deep.", Evaluate(lookup, "a(\"r\")").error);
    Value out;
    EXPECT_THROW(schema.GetComputedValue(record, "r", out), CString);
    // The lookup is usable again afterwards.
    EXPECT_EQ(CString("1"), static_cast<CString>(Evaluate(lookup, "x").value));
}

TEST_F(LookupTest, CompareRecords)
{
    ExpressionLookup lookup(&schema);
    const Record shorter = MakeRecord({Value(1)});
    // The result is the expression's value as an int: 5 - 7 gives -2, and a comparison gives 1 or
    // 0. A blank test gives -1, and one that cannot be parsed or resolved gives 0 without
    // throwing.
    const struct
    {
        const char* test;
        int result;
    } cases[] = {
        {"a(\"n\") - b(\"n\")", -2},
        {"b(\"n\") - a(\"n\")", 2},
        {"a(\"n\") < b(\"n\")", 1},
        {"a(\"n\") > b(\"n\")", 0},
        {"n", 5},
        {"d * 10", 25},
        {" \t\n", -1},
        {"", -1},
        {"undefinedName", 0},
        {"1 +", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, schema.CompareRecords(one, two, c.test, &lookup)) << c.test;
    // The records hold seven values and one, and that mismatch gives -1 although the test is the
    // constant 1. A null lookup gives -1 too.
    EXPECT_EQ(-1, schema.CompareRecords(one, shorter, "1", &lookup));
    EXPECT_EQ(-1, schema.CompareRecords(one, two, "1", nullptr));

    // Both record pointers are reset, after an error as after a result.
    schema.CompareRecords(one, two, "undefinedName", &lookup);
    EXPECT_EQ(CString("invalid"), static_cast<CString>(Evaluate(lookup, "n").value));
    EXPECT_EQ(Value::Type::Unsigned, Evaluate(lookup, "b(\"n\")").value.GetType());
}
