#include "projector/FunctionTestSupport.h"

#include "layout/RecordingConsumer.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldProducerGroup.h"
#include "platform/MessageBoxService.h"
#include "project/QVProject.h"
#include "projector/functions/FieldFunctions.h"
#include "support/FreshProcess.h"
#include "support/ScriptedMessageBox.h"
#include "values/Expression.h"
#include "values/ValueTestSupport.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
using zyn::test::Bytes;
using zyn::test::Describe;

class FieldFunctionsTest : public zyn::test::FunctionTest
{
};

TEST_F(FieldFunctionsTest, ArgumentCountMessages)
{
    struct Case
    {
        const char* calledAs;
        std::size_t count;
        const char* error;
    };
    // The byte and take families name the function as the caller wrote it;
    // the others use their own spelling, misspelt "paramters" included.
    const std::vector<Case> cases = {
        {"askyesno", 0, "AskYesNo: missing parameter"},
        {"ItemOf", 1, "ItemOf: missing parameter(s)"},
        {"IndexOf", 0, "IndexOf: missing parameter(s)"},
        {"indexof", 4, "IndexOf: too many parameter(s)"},
        {"hiword", 0, "hiword: incorrect parameters"},
        {"LOWORD", 2, "LOWORD: incorrect parameters"},
        {"HiByte", 2, "HiByte: incorrect parameters"},
        {"LOBYTE", 0, "LOBYTE: incorrect parameters"},
        {"makeword", 1, "makeword: incorrect parameters"},
        {"MAKELONG", 3, "MAKELONG: incorrect parameters"},
        {"take1", 0, "take1: incorrect parameters"},
        {"Take2", 2, "Take2: incorrect parameters"},
        {"TAKE4", 2, "TAKE4: incorrect parameters"},
        {"TakeN", 1, "TakeN: incorrect parameters"},
        {"takeN", 3, "takeN: incorrect parameters"},
        {"GetTime", 1, "GetTime: does not take any parameters"},
        {"FormatDateTime", 1, "FormatDateTime: too few paramters"},
        {"formatdatetime", 3, "FormatDateTime: too many parameters"},
        {"FormatTimeSpan", 0, "FormatTimeSpan: too few paramters"},
        {"FORMATTIMESPAN", 3, "FormatTimeSpan: too many parameters"},
        {"GetCount", 0, "GetCount: missing parameter(s)"},
        {"getcount", 2, "GetCount: too many parameter(s)"},
        {"LibraryFile", 0, "LibraryFile: must have exactly 1 parameter"},
        {"libraryfile", 2, "LibraryFile: must have exactly 1 parameter"},
        {"ProjectFile", 2, "ProjectFile: must have exactly 1 parameter"},
        {"DisplayImage", 2, "DisplayImage: missing parameter(s)"},
        {"displayimage", 4, "DisplayImage: too many parameter(s)"},
        {"CloseImage", 2, "CloseImage: too many parameter(s)"},
        {"CalcUmbrixLUT", 1, "CalcUmbrixLUT: missing parameter(s)"},
        {"calcumbrixlut", 4, "CalcUmbrixLUT: too many parameter(s)"},
        {"ConvertBatchFileToBinaryData", 1, "ConvertBatchFileToBinaryData: missing parameter(s)"},
        {"ConvertBatchFileToBinaryData", 3, "ConvertBatchFileToBinaryData: too many parameter(s)"},
        {"KQZ797xTempFromPWM", 0, "KQZ797xTempFromPWM: missing parameter"},
        {"kqz797xtempfrompwm", 2, "KQZ797xTempFromPWM: too many parameters"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.calledAs, std::vector<Value>(c.count, Value(1))), c.error)
            << c.calledAs << " with " << c.count;
}

TEST_F(FieldFunctionsTest, AskYesNoShowsTheFirstArgumentAsAQuestion)
{
    zyn::test::ScriptedMessageBox boxes{zyn::IDYES, zyn::IDNO};
    EXPECT_EQ(Describe(Call("AskYesNo", {Value("Erase the flash?"), Value(1)})), Describe(Value(true)));
    EXPECT_EQ(Describe(Call("askyesno", {Value(42)})), Describe(Value(false)));
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text.str(), "Erase the flash?");
    EXPECT_EQ(shown[0].caption.str(), zyn::kApplicationTitle);
    EXPECT_EQ(shown[0].type, zyn::MB_YESNO | zyn::MB_ICONQUESTION);
    EXPECT_EQ(shown[1].text.str(), "42");
}

TEST_F(FieldFunctionsTest, ItemOfPicksTheSeparatorFromTheText)
{
    ExpectResults({
        {"ItemOf", {Value("a|b,c"), Value(1)}, Value("b,c")}, // the bar wins over the comma
        {"ItemOf", {Value("a+b,c"), Value(1)}, Value("b,c")},
        {"ItemOf", {Value("a,b c"), Value(1)}, Value("b c")},
        {"ItemOf", {Value("a b"), Value(1)}, Value("b")},
        {"ItemOf", {Value("a||c"), Value(1)}, Value("")},
        {"ItemOf", {Value("single"), Value("0"), Value("ignored")}, Value("single")},
        {"ItemOf", {Value(123u), Value(0)}, Value("123")},
    });
    EXPECT_EQ(ErrorOf("ItemOf", {Value("single"), Value(1)}), "ItemOf: index out-of-range");
    EXPECT_EQ(ErrorOf("ItemOf", {Value("a|b"), Value(-1)}), "ItemOf: index out-of-range");
    EXPECT_EQ(ErrorOf("ItemOf", {Value("a|b"), Value(2)}), "ItemOf: index out-of-range");
}

TEST_F(FieldFunctionsTest, IndexOfSlices)
{
    ExpectResults({
        {"IndexOf", {Value("abcdef"), Value(-3)}, Value("def")},
        {"IndexOf", {Value("abcdef"), Value(4), Value(1)}, Value("bcd")}, // ends swapped
        {"IndexOf", {Value("abcdef"), Value(0), Value(-1)}, Value("abcde")},
        {"IndexOf", {Value("abcdef")}, Value("abcdef")},
        {"IndexOf", {Value("abcdef"), Value(6)}, Value("")},
        // A number's text is sliced and comes back as a byte block.
        {"IndexOf", {Value(1234u), Value(1), Value(3)}, Value(Bytes({'2', '3'}))},
        {"IndexOf", {Value(-42), Value(0), Value(1)}, Value(Bytes({'-'}))},
        {"IndexOf", {Value(Bytes({1, 0, 2, 3})), Value(1), Value(3)}, Value(Bytes({0, 2}))},
    });
    EXPECT_EQ(ErrorOf("IndexOf", {Value("abc"), Value(4)}), "IndexOf: from index out-of-range");
    EXPECT_EQ(ErrorOf("IndexOf", {Value("abc"), Value(-4)}), "IndexOf: from index out-of-range");
    EXPECT_EQ(ErrorOf("IndexOf", {Value("abc"), Value(0), Value(4)}), "IndexOf: to index out-of-range");
    EXPECT_EQ(ErrorOf("IndexOf", {Value("abc"), Value(0), Value(-4)}), "IndexOf: to index out-of-range");
}

TEST_F(FieldFunctionsTest, WordAndByteHelpers)
{
    ExpectResults({
        {"HIWORD", {Value(0x12345678u)}, Value(0x1234u)},
        {"LOWORD", {Value(0x12345678u)}, Value(0x5678u)},
        {"HIBYTE", {Value(0x1234u)}, Value(0x12u)},
        {"LOBYTE", {Value(0x1234u)}, Value(0x34u)},
        {"hibyte", {Value(-1)}, Value(0xFFu)},
        {"HIWORD", {Value("0x89ABCDEF")}, Value(0x89ABu)},
        // The first argument is the high part.
        {"MAKEWORD", {Value(0x12), Value(0x34)}, Value(0x1234u)},
        {"MAKEWORD", {Value(0x1FF), Value(0x2AB)}, Value(0xFFABu)},
        {"MAKELONG", {Value(0x1234), Value(0x5678)}, Value(0x12345678u)},
        {"MAKELONG", {Value(0x11234), Value(0x15678)}, Value(0x12345678u)},
    });
}

TEST_F(FieldFunctionsTest, TakesWalkThroughAFieldWithoutNotifying)
{
    FieldProducer producer(FieldProducer::kImmediate);
    zyn::test::RecordingConsumer consumer;
    Field* block = FieldList::GetInstance().SetValue("pc_block", Value(Bytes({1, 2, 3})));
    producer.AddConsumer(&consumer, block);

    EXPECT_EQ(Describe(Call("Take1", {Value("pc_block")})), Describe(Value(1u)));
    EXPECT_EQ(Describe(block->GetValue()), Describe(Value(Bytes({2, 3}))));
    EXPECT_EQ(Describe(Call("take2", {Value("PC_BLOCK")})), Describe(Value(0x0302u)));
    EXPECT_EQ(Describe(block->GetValue()), Describe(Value(Bytes({}))));
    EXPECT_EQ(Describe(Call("Take4", {Value("pc_block")})), Describe(Value(0u)));
    EXPECT_EQ(Describe(block->GetValue()), Describe(Value(Bytes({}))));
    EXPECT_THAT(consumer.Texts(), testing::IsEmpty());

    // A number in a field becomes the block of its remaining bytes.
    Field* number = FieldList::GetInstance().SetValue("pc_number", Value(0x0201));
    EXPECT_EQ(Describe(Call("Take1", {Value("pc_number")})), Describe(Value(1u)));
    EXPECT_EQ(Describe(number->GetValue()), Describe(Value(Bytes({2, 0, 0}))));

    // TakeN gives a number up to 4 bytes and a block beyond.
    Field* reply = FieldList::GetInstance().SetValue("pc_reply", Value(Bytes({1, 2, 3, 4, 5, 6, 7, 8})));
    EXPECT_EQ(Describe(Call("TakeN", {Value(6), Value("pc_reply")})),
              Describe(Value(Bytes({1, 2, 3, 4, 5, 6}))));
    EXPECT_EQ(Describe(reply->GetValue()), Describe(Value(Bytes({7, 8}))));
    EXPECT_EQ(Describe(Call("TakeN", {Value(6), Value("pc_reply")})), Describe(Value(0x0807u)));
}

TEST_F(FieldFunctionsTest, TakesFromValues)
{
    ExpectResults({
        {"Take1", {Value(Bytes({0xFF, 1}))}, Value(255u)},
        {"TakeN", {Value(6), Value(Bytes({1, 2, 3, 4}))}, Value(0x04030201u)},
        {"TakeN", {Value(6), Value(Bytes({1, 2, 3, 4, 5, 6, 7}))}, Value(Bytes({1, 2, 3, 4, 5, 6}))},
        {"TakeN", {Value(3), Value(Bytes({1, 2, 3, 4}))}, Value(0x030201u)},
        {"TakeN", {Value(0), Value(Bytes({1}))}, Value(0u)},
        // A String that names no field gives its own characters.
        {"Take2", {Value("AB")}, Value(0x4241u)},
        {"Take4", {Value(0x11223344u)}, Value(0x11223344u)},
        {"Take2", {Value(2.0)}, Value(0u)}, // the low bytes of the double's bits
    });
}

TEST_F(FieldFunctionsTest, GetTimeIsThirtyTwoBitsOfTheCalendar)
{
    zyn::test::FixedCalendarClock clock(1700000000);
    EXPECT_EQ(Describe(Call("GetTime")), Describe(Value(1700000000)));
    clock.now = 4102444800; // 2100-01-01: past 2038 the Int wraps, as it always did
    EXPECT_EQ(Describe(Call("gettime")), Describe(Value(static_cast<int>(4102444800u))));
    EXPECT_LT(static_cast<int>(Call("GetTime")), 0);
}

TEST_F(FieldFunctionsTest, FormatDateTimeInLocalTimeAndTheCLocale)
{
    {
        zyn::test::ScopedTimeZone utc("UTC0");
        ExpectResults({
            {"FormatDateTime", {Value(0), Value("%Y-%m-%d %H:%M:%S")}, Value("1970-01-01 00:00:00")},
            {"FormatDateTime", {Value(31536000), Value("%a %B %d")}, Value("Fri January 01")},
            {"FormatDateTime", {Value(-1), Value("%Y-%m-%d %H:%M:%S")}, Value("2106-02-07 06:28:15")},
            {"FormatDateTime", {Value("3600"), Value("%H:%M")}, Value("01:00")},
            {"FormatDateTime",
             {Value(0), Value(std::string(127, 'x').c_str())},
             Value(std::string(127, 'x').c_str())},
            // 128 characters do not fit: empty.
            {"FormatDateTime", {Value(0), Value(std::string(128, 'x').c_str())}, Value("")},
        });
    }
    zyn::test::ScopedTimeZone newYork("EST5");
    EXPECT_EQ(Describe(Call("FormatDateTime", {Value(0), Value("%Y-%m-%d %H")})),
              Describe(Value("1969-12-31 19")));
}

TEST_F(FieldFunctionsTest, FormatTimeSpanCodes)
{
    ExpectResults({
        {"FormatTimeSpan", {Value(90061), Value("%D %H:%M:%S")}, Value("1 01:01:01")},
        {"FormatTimeSpan", {Value(90061), Value("%#D %#H:%#M:%#S")}, Value("1 1:1:1")},
        {"FormatTimeSpan", {Value(59), Value("%D days %M min %S%%")}, Value("0 days 00 min 59%")},
        {"FormatTimeSpan", {Value(3599), Value("%#%%M:%S")}, Value("%59:59")},
        {"FormatTimeSpan", {Value(86400 * 400 + 7200), Value("%D/%H")}, Value("400/02")},
        {"FormatTimeSpan", {Value(-1), Value("%D")}, Value("49710")},
        {"FormatTimeSpan", {Value(61), Value("Zeit \xC2\xB0 %S")}, Value("Zeit \xC2\xB0 01")},
        {"FormatTimeSpan", {Value(5), Value("")}, Value("")},
    });
    EXPECT_EQ(ErrorOf("FormatTimeSpan", {Value(1), Value("%X")}), "FormatTimeSpan: unknown code %X");
    EXPECT_EQ(ErrorOf("FormatTimeSpan", {Value(1), Value("%#d")}), "FormatTimeSpan: unknown code %#d");
    EXPECT_EQ(ErrorOf("FormatTimeSpan", {Value(1), Value("100%")}),
              "FormatTimeSpan: incomplete code at the end of the format");
    EXPECT_EQ(ErrorOf("FormatTimeSpan", {Value(1), Value("%S %#")}),
              "FormatTimeSpan: incomplete code at the end of the format");
}

TEST_F(FieldFunctionsTest, GetCountOfBytesAndNumbers)
{
    ExpectResults({
        {"GetCount", {Value(0)}, Value(0u)},
        {"GetCount", {Value(255)}, Value(1u)},
        {"GetCount", {Value(256)}, Value(2u)},
        {"GetCount", {Value(0xFFFFu)}, Value(2u)},
        {"GetCount", {Value(0x10000u)}, Value(3u)},
        {"GetCount", {Value(0xFFFFFFu)}, Value(3u)},
        {"GetCount", {Value(0x1000000u)}, Value(4u)},
        {"GetCount", {Value(-1)}, Value(4u)},
        {"GetCount", {Value("abc")}, Value(3u)},
        {"GetCount", {Value("")}, Value(0u)},
        {"GetCount", {Value(Bytes({0, 0, 0, 0, 0}))}, Value(5u)},
        {"GetCount", {Value(true)}, Value(1u)},
    });
}

TEST_F(FieldFunctionsTest, LibraryAndProjectFilesFollowTheProject)
{
    {
        FieldFunctions::ProjectOverride none(nullptr);
        EXPECT_EQ(Describe(Call("LibraryFile", {Value("gamma.txt")})), Describe(Value("gamma.txt")));
        EXPECT_EQ(Describe(Call("ProjectFile", {Value(7)})), Describe(Value("7")));
    }
    QVProject project;
    FieldFunctions::ProjectOverride open(&project);
    // An empty folder adds nothing.
    EXPECT_EQ(Describe(Call("LibraryFile", {Value("gamma.txt")})), Describe(Value("gamma.txt")));
    EXPECT_EQ(Describe(Call("ProjectFile", {Value("gamma.txt")})), Describe(Value("gamma.txt")));
    project.SetDirectory("/work/proj");
    project.SetLastLibraryPath("/lib/chips/");
    EXPECT_EQ(Describe(Call("LibraryFile", {Value("gamma.txt")})), Describe(Value("/lib/chips/gamma.txt")));
    EXPECT_EQ(Describe(Call("projectfile", {Value("out/a.bin")})), Describe(Value("/work/proj/out/a.bin")));
    // The library text is used as stored: no separator is put in.
    project.SetLastLibraryPath("/lib");
    EXPECT_EQ(Describe(Call("LibraryFile", {Value("x")})), Describe(Value("/libx")));
}

TEST_F(FieldFunctionsTest, DisplayImageWithoutWindowsReportsAndAnswersZero)
{
    // The tests before this one made the application: a process of its own.
    zyn::test::InAFreshProcess(
        [this]
        {
            ASSERT_EQ(QCoreApplication::instance(), nullptr);
            zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
            EXPECT_EQ(Describe(Call("DisplayImage", {Value("any.png"), Value(0), Value(0)})), Describe(Value(0u)));
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text.str(), "Failed to create empty document.");
            EXPECT_EQ(Describe(Call("CloseImage", {Value(0u)})), Describe(Value(1)));
        });
}

TEST_F(FieldFunctionsTest, FunctionsInsideExpressions)
{
    FieldList::GetInstance().SetValue("pc_reply", Value(Bytes({0x34, 0x12, 0x78, 0x56})));
    FieldList::GetInstance().SetValue("pc_list", Value("Off|Low|High"));
    Expression expression;
    EXPECT_EQ(Describe(expression.Evaluate(&lookup, "Take2('pc_reply') + HIBYTE(Take2('pc_reply'))")),
              Describe(Value(0x1234u + 0x56u)));
    EXPECT_EQ(Describe(expression.Evaluate(&lookup, "ItemOf(pc_list, 2)")), Describe(Value("High")));
    EXPECT_EQ(Describe(expression.Evaluate(&lookup, "FormatTimeSpan(3661, '%H:%M:%S')")),
              Describe(Value("01:01:01")));
}
TEST_F(FieldFunctionsTest, ConversionFunctions)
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
    EXPECT_EQ(Describe(Expression().Evaluate(&lookup, "uNsIgNeD(pc_gamma) + 5")), Describe(Value(255u)));
}

TEST_F(FieldFunctionsTest, ConversionArgumentCounts)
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

TEST_F(FieldFunctionsTest, NamesMatchWholeWithoutRegardToCase)
{
    EXPECT_EQ(ErrorOf("Unsignedx", {Value(1)}), "Unknown function: Unsignedx");
    EXPECT_EQ(ErrorOf("Unsig", {Value(1)}), "Unknown function: Unsig");
    EXPECT_EQ(Describe(Call("hiword", {Value(0x12345678u)})), Describe(Call("HIWORD", {Value(0x12345678u)})));
}
} // namespace
