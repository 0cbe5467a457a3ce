#include "layout/fields/FieldLookup.h"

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
using zyn::test::Describe;

// A library of one function, "echo", that answers its single argument and
// notes each call in the caller's spelling.
class EchoLibrary final : public IFieldFunctions
{
public:
    std::optional<Value> Call(const CString& name, const std::vector<Value>& arguments) override
    {
        if (name.CompareNoCase("echo") != 0)
            return std::nullopt;
        calls.push_back(name.str());
        return arguments.at(0);
    }

    std::vector<std::string> calls;
};

// Installs a library for its lifetime and puts back the one before.
class InstalledLibrary
{
public:
    explicit InstalledLibrary(IFieldFunctions* functions) : m_previous(GetFieldFunctions())
    {
        SetFieldFunctions(functions);
    }
    ~InstalledLibrary() { SetFieldFunctions(m_previous); }
    InstalledLibrary(const InstalledLibrary&) = delete;
    InstalledLibrary& operator=(const InstalledLibrary&) = delete;

private:
    IFieldFunctions* m_previous;
};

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

    EchoLibrary library;
    FieldLookup lookup{&library};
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
    EXPECT_EQ(ErrorOf("echox(1)"), "Unknown function: echox");
    // A failed lookup changes no field.
    EXPECT_EQ(FieldList::GetInstance().Find("pc_missing"), nullptr);
}

TEST_F(FieldLookupTest, CallsGoToTheLibraryItWasMadeWith)
{
    // Each call is answered by the library the lookup was made with; the
    // installed one is the default, and with none every call is unknown.
    EchoLibrary echo;
    FieldLookup withEcho(&echo);
    FieldList::GetInstance().SetValue("pc_x", Value(7));
    Expression expression;
    EXPECT_EQ(Describe(expression.Evaluate(&withEcho, "echo(pc_x) + 1")), Describe(Value(8)));
    EXPECT_EQ(echo.calls, std::vector<std::string>({"echo"}));

    const InstalledLibrary installed(&echo);
    FieldLookup byDefault;
    EXPECT_EQ(Describe(byDefault.FunctionCall("ECHO", {Value("a")})), Describe(Value("a")));
    EXPECT_EQ(echo.calls, std::vector<std::string>({"echo", "ECHO"}));
}

TEST_F(FieldLookupTest, WithoutALibraryEveryCallIsUnknown)
{
    FieldLookup bare(nullptr);
    Expression expression;
    try
    {
        expression.Evaluate(&bare, "Unsigned(1)");
        ADD_FAILURE() << "no error";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error.str(), "Unknown function: Unsigned");
    }
}
} // namespace
