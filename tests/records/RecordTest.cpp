/*
 * Checks how a Record stores, converts and hands back its values, with most weight on lists, which
 * are kept as quoted text inside a single String value. The list tests cover the written form, the
 * rules for reading it back, and the elements that are refused because the text could not carry
 * them. The last test covers single values: conversions between types, index limits, inserting,
 * removing, clearing and copying. Failed calls are checked for leaving the record or the output
 * variable unchanged.
 */
#include "RecordsTestSupport.h"

#include "records/Record.h"

#include <gtest/gtest.h>

using namespace XmlDB;

TEST(ListText, WrittenForm)
{
    // SetValue only replaces existing slots, so the record is created with one.
    Record r(1);
    ASSERT_TRUE(r.SetValue(0, std::vector<int>{1, 2, 30}));
    EXPECT_EQ(CString("\"1\", \"2\", \"30\""), static_cast<CString>(r.At(0)));
    ASSERT_TRUE(r.SetValue(0, std::vector<int>{-5}));
    EXPECT_EQ(CString("\"-5\""), static_cast<CString>(r.At(0)));
    ASSERT_TRUE(r.SetValue(0, std::vector<double>{0.5, -2}));
    EXPECT_EQ(CString("\"0.500000\", \"-2.000000\""), static_cast<CString>(r.At(0)));
    ASSERT_TRUE(r.SetValue(0, std::vector<CString>{"a", "b c", ""}));
    EXPECT_EQ(CString("\"a\", \"b c\", \"\""), static_cast<CString>(r.At(0)));
    // An empty list is still stored as a String with empty text, unlike a fresh slot, which is
    // Unsigned.
    ASSERT_TRUE(r.SetValue(0, std::vector<int>{}));
    EXPECT_EQ(Value::Type::String, r.At(0).GetType());
    EXPECT_EQ(CString(""), static_cast<CString>(r.At(0)));
}

TEST(ListText, ReadingRules)
{
    // The separator is exact: with three blanks after the comma, "5" and "6" stay one element,
    // which reads as the integer 5. An unquoted text is one element, but a quote on just one side
    // gives no elements. Lines are read separately, and the bare b between two quoted lines is
    // dropped. Integers follow the C prefixes, so 0x10 is 16 and 010 is 8; text that is no number
    // gives 0.
    const struct
    {
        const char* text;
        std::vector<CString> strings;
        std::vector<int> ints;
    } cases[] = {
        {"\"a\", \"b c\"", {"a", "b c"}, {0, 0}},
        {"  \t\"1\", \"2\", \"30\" \t", {"1", "2", "30"}, {1, 2, 30}},
        {"5", {"5"}, {5}},
        {"\"5", {}, {}},
        {"5\"", {}, {}},
        {"\"5\",   \"6\"", {"5\",   \"6"}, {5}},
        {"\"0x10\", \"010\", \"-3\"", {"0x10", "010", "-3"}, {16, 8, -3}},
        {"\"a\", \"b\", \"c\"", {"a", "b", "c"}, {0, 0, 0}},
        {"\"\"\"q\"\"\"", {"q"}, {0}},
        {"", {}, {}},
        {" \t ", {}, {}},
        {"\"\"", {""}, {0}},
        {"\"a\"\n\n\"b\"", {"a", "b"}, {0, 0}},
        {"\"a\"\nb\n\"c\"", {"a", "c"}, {0, 0}},
        {"1, 2", {"1, 2"}, {1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        Record r = zyn::test::MakeRecord({Value(c.text)});
        // Both vectors start with old content, to show that reading replaces it and does not
        // append, even when the list is empty.
        std::vector<CString> strings{"stale"};
        std::vector<int> ints{42};
        ASSERT_TRUE(r.GetValue(0, strings));
        ASSERT_TRUE(r.GetValue(0, ints));
        EXPECT_EQ(c.strings, strings);
        EXPECT_EQ(c.ints, ints);
    }

    // Only a String holds a list.
    Record typed = zyn::test::MakeRecord({Value(5), Value(std::string("\"1\""))});
    // Starts non-empty so that the first read is seen to clear it, although the value is no list
    // and the call still returns true.
    std::vector<int> ints{1};
    EXPECT_TRUE(typed.GetValue(0, ints));
    EXPECT_TRUE(ints.empty());
    EXPECT_TRUE(typed.GetValue(1, ints));
    EXPECT_TRUE(ints.empty());

    std::vector<double> doubles;
    // An element that is not a number becomes 0.0 and keeps its place, so later elements do not
    // shift.
    Record d = zyn::test::MakeRecord({Value("\"1.5\", \"-0.25\", \"x\"")});
    EXPECT_TRUE(d.GetValue(0, doubles));
    EXPECT_EQ((std::vector<double>{1.5, -0.25, 0.0}), doubles);
}

TEST(ListText, ElementsTheFormCannotCarryAreRefused)
{
    Record r = zyn::test::MakeRecord({Value("keep")});
    // Without escaping these would read back as other elements or none.
    EXPECT_FALSE(r.SetValue(0, std::vector<CString>{"a", "say \"hi\""}));
    // Written out, this single element would be "x", "y" and read back as two.
    EXPECT_FALSE(r.SetValue(0, std::vector<CString>{"x\", \"y"}));
    EXPECT_FALSE(r.SetValue(0, std::vector<CString>{"two\nlines"}));
    // The three refused writes left the earlier value in place.
    EXPECT_EQ(CString("keep"), static_cast<CString>(r.At(0)));
    // Blanks, commas and tabs are carried.
    const std::vector<CString> odd{" lead", "trail\t", "a, b", ","};
    ASSERT_TRUE(r.SetValue(0, odd));
    std::vector<CString> back;
    r.GetValue(0, back);
    EXPECT_EQ(odd, back);
}

TEST(Record, TypedAccess)
{
    Record r(3);
    EXPECT_EQ(3, r.GetNumValues());
    EXPECT_EQ(Value::Type::Unsigned, r.At(2).GetType());

    // Conversions depend on the stored type. The text "true" is false as a bool, while Value(true)
    // is true. The text "0x1F" is 31 as an int but 0.0 as a double, and 2.75 is cut to 2.
    const struct
    {
        Value value;
        bool asBool;
        int asInt;
        double asDouble;
        const char* text;
    } cases[] = {
        {Value("true"), false, 0, 0.0, "true"}, {Value("1"), true, 1, 1.0, "1"},
        {Value(5), true, 5, 5.0, "5"},          {Value(2.75), true, 2, 2.75, "2.750000"},
        {Value(true), true, 1, 1.0, "true"},    {Value("0x1F"), true, 31, 0.0, "0x1F"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        Record one = zyn::test::MakeRecord({c.value});
        // The start values differ from what is expected, so an output that was never written fails
        // the checks below.
        bool b = !c.asBool;
        int i = -1;
        double d = -1;
        CString t;
        ASSERT_TRUE(one.GetValue(0, b) && one.GetValue(0, i) && one.GetValue(0, d) && one.GetValue(0, t));
        EXPECT_EQ(c.asBool, b);
        EXPECT_EQ(c.asInt, i);
        EXPECT_DOUBLE_EQ(c.asDouble, d);
        EXPECT_EQ(CString(c.text), t);
    }

    EXPECT_TRUE(r.SetValue(0, true));
    EXPECT_TRUE(r.SetValue(1, 2.5));
    EXPECT_TRUE(r.SetValue(2, "text"));
    EXPECT_EQ((std::vector<Value::Type>{Value::Type::Bool, Value::Type::Double, Value::Type::String}),
              zyn::test::Types(r));
    // Setting a slot replaces its type along with its value: this one was a String a moment ago.
    EXPECT_TRUE(r.SetValue(2, 7));
    EXPECT_EQ(Value::Type::Int, r.At(2).GetType());

    int untouched = 9;
    // Valid indexes are 0 to 2 here. Reads outside them return false and leave the output alone.
    EXPECT_FALSE(r.GetValue(3, untouched));
    EXPECT_FALSE(r.GetValue(-1, untouched));
    EXPECT_EQ(9, untouched);
    EXPECT_FALSE(r.SetValue(3, 1));
    EXPECT_FALSE(r.SetValue(3, std::vector<int>{1}));

    // Inserting at an index equal to the count appends, taking it from 3 to 4. Index 5 would then
    // leave a gap and is refused, and index 0 shifts the others up.
    EXPECT_TRUE(r.InsertValue(3, Value("end")));
    EXPECT_FALSE(r.InsertValue(5, Value("far")));
    EXPECT_TRUE(r.InsertValue(0, Value("front")));
    EXPECT_EQ((std::vector<std::string>{"front", "true", "2.500000", "7", "end"}), zyn::test::Texts(r));
    EXPECT_TRUE(r.RemoveValue(4));
    // Index 4 was the last of five; after its removal it equals the count and is refused.
    EXPECT_FALSE(r.RemoveValue(4));

    // Clearing empties the values but keeps the four slots; SetNumValues is what changes their
    // number.
    r.ClearValues();
    EXPECT_EQ(4, r.GetNumValues());
    EXPECT_EQ(CString(""), static_cast<CString>(r.At(0)));
    r.SetNumValues(0);
    EXPECT_EQ(0, r.GetNumValues());
    r.SetNumValues(3);
    EXPECT_EQ((std::vector<Value::Type>(3, Value::Type::Unsigned)), zyn::test::Types(r));

    Record copy = r;
    const Record& self = copy; // assigning a record to itself changes nothing
    copy = self;
    EXPECT_EQ(3, copy.GetNumValues());
}
