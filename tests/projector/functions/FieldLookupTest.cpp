#include "projector/functions/FieldLookup.h"

#include "layout/RecordingConsumer.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldProducerGroup.h"
#include "values/Expression.h"
#include "values/ValueTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
using zyn::test::Bytes;
using zyn::test::Describe;

// Every test starts and ends with an empty process-wide field list.
class FieldLookupTest : public testing::Test
{
protected:
    FieldLookupTest() { FieldList::DeleteInstance(); }
    ~FieldLookupTest() override { FieldList::DeleteInstance(); }

    Value Evaluate(const char* text)
    {
        Expression expression;
        return expression.Evaluate(&lookup, text);
    }

    // The thrown text, or "(no error)".
    std::string ErrorOf(const char* text)
    {
        try
        {
            Evaluate(text);
        }
        catch (const CString& error)
        {
            return error.str();
        }
        return "(no error)";
    }

    FieldLookup lookup;
};

TEST_F(FieldLookupTest, FieldNamesInExpressions)
{
    FieldList& fields = FieldList::GetInstance();
    fields.SetValue("pc_Brightness", Value(200));
    fields.SetValue("pc_name", Value("LOBBY"));
    fields.SetValue("pc_power", Value(1));

    EXPECT_EQ(Describe(Evaluate("PC_BRIGHTNESS + 5")), Describe(Value(205)));
    EXPECT_EQ(Describe(Evaluate("pc_power == 1 && pc_brightness > 100")), Describe(Value(true)));
    EXPECT_EQ(Describe(Evaluate("'LOBBY' == pc_name")), Describe(Value(true)));
    EXPECT_EQ(Describe(Evaluate("pc_name")), Describe(Value("LOBBY")));
}

TEST_F(FieldLookupTest, AFieldWithoutValueIsUnsignedZeroAndNothingIsRead)
{
    // The command side would read the field from the device if anyone asked
    // it to refresh; an expression must never ask.
    FieldProducer windows(FieldProducer::kImmediate);
    FieldProducer commands(FieldProducer::kImmediate);
    FieldProducerGroup group;
    group.Add(&windows);
    group.Add(&commands);
    zyn::test::RecordingConsumer device;
    Field* status = FieldList::GetInstance().GetOrCreate("pc_status");
    commands.AddConsumer(&device, status);

    EXPECT_EQ(Describe(Evaluate("pc_status")), Describe(Value()));
    EXPECT_EQ(Describe(lookup.LookupSymbol("PC_STATUS")), Describe(Value()));
    EXPECT_THAT(device.Texts(), testing::IsEmpty());
    EXPECT_FALSE(status->HasValue());
}

TEST_F(FieldLookupTest, UnknownNamesAndFunctions)
{
    FieldList::GetInstance().SetValue("pc_x", Value(1));
    EXPECT_EQ(ErrorOf("pc_x + pc_missing"), "Can't find: pc_missing");
    EXPECT_EQ(ErrorOf("foo(pc_x)"), "Unknown function: foo");
    EXPECT_EQ(ErrorOf("Foo(pc_x)"), "Unknown function: Foo");
    EXPECT_EQ(ErrorOf("Unsignedx(1)"), "Unknown function: Unsignedx");
    EXPECT_EQ(ErrorOf("Unsig(1)"), "Unknown function: Unsig");
    // A failed lookup changes no field.
    EXPECT_EQ(FieldList::GetInstance().Find("pc_missing"), nullptr);
}

TEST_F(FieldLookupTest, ConversionFunctions)
{
    struct Case
    {
        const char* name;
        Value argument;
        Value result;
    };
    const std::vector<Case> cases = {
        {"Unsigned", Value("0x10"), Value(16u)},
        {"unsigned", Value(-1), Value(4294967295u)},
        {"UNSIGNED", Value(2.9), Value(2u)},
        {"Int", Value(4294967295u), Value(-1)},
        {"int", Value("-12"), Value(-12)},
        {"String", Value(-5), Value("-5")},
        {"string", Value(7u), Value("7")},
        {"Data", Value(0x04030201u), Value(Bytes({1, 2, 3, 4}))},
        {"DATA", Value("AB"), Value(Bytes({'A', 'B'}))},
        {"Float", Value("2.5"), Value(2.5f)},
        {"Double", Value(3), Value(3.0)},
        {"dOuBlE", Value(1.5f), Value(1.5)},
        {"Bool", Value(false), Value(false)},
        {"Bool", Value(true), Value(true)},
        {"bool", Value(2), Value(true)},
        {"Bool", Value(0u), Value(false)},
        {"Bool", Value("abc"), Value(false)},
        {"Bool", Value("0x1"), Value(true)},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Describe(lookup.FunctionCall(c.name, {c.argument})), Describe(c.result))
            << c.name << "(" << Describe(c.argument) << ")";
    }

    // Through the language, over a field.
    FieldList::GetInstance().SetValue("pc_gamma", Value("250"));
    EXPECT_EQ(Describe(Evaluate("uNsIgNeD(pc_gamma) + 5")), Describe(Value(255u)));
}

TEST_F(FieldLookupTest, ConversionArgumentCounts)
{
    struct Case
    {
        const char* calledAs;
        std::size_t count;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"Unsigned", 0, "Unsigned: missing parameter"}, {"unsigned", 2, "Unsigned: too many parameters"},
        {"INT", 0, "Int: missing parameter"},           {"Int", 3, "Int: too many parameters"},
        {"string", 0, "String: missing parameter"},     {"Data", 2, "Data: too many parameters"},
        {"float", 0, "Float: missing parameter"},       {"Double", 2, "Double: too many parameters"},
        {"bool", 0, "Bool: missing parameter"},         {"Bool", 2, "Bool: too many parameters"},
    };
    for (const auto& c : cases)
    {
        const std::vector<Value> arguments(c.count, Value(1));
        std::optional<std::string> error;
        try
        {
            lookup.FunctionCall(c.calledAs, arguments);
        }
        catch (const CString& text)
        {
            error = text.str();
        }
        EXPECT_EQ(error.value_or("(no error)"), c.error) << c.calledAs << " with " << c.count;
    }
}
} // namespace
