/*
 * Checks the text forms of a Value: SaveText for storage, LoadText for reading back, and the
 * CString conversion for display. The first test pins the exact saved text for each kind, the
 * second sends saved numbers back through LoadText and compares them without tolerance. The last
 * repeats key conversions under a comma-decimal locale; as setlocale acts on the whole process, a
 * guard object puts the earlier locale back.
 */
#include "values/Value.h"

#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <limits>
#include <string>
#include <vector>

namespace
{
using zyn::test::Bytes;

TEST(ValueText, SaveWritesThePayloadInItsKindsForm)
{
    Value cleared("gone");
    cleared.Clear();
    Value unknown;
    unknown.SetTag(42);
    // Exponent bits all set, top fraction bit clear and fraction not zero make a signalling NaN.
    // It is built from its bits because arithmetic could turn it into a quiet one.
    const double snan = std::bit_cast<double>(0x7FF0000000000001ull);
    struct Case
    {
        const char* what;
        Value value;
        // A std::string with its own length, so the Data row can expect the zero byte inside its
        // four bytes; a C string would end after "ab".
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Unsigned", Value(4294967295u), "4294967295"},
        {"Int", Value(-5), "-5"},
        {"String", Value("a<b & c"), "a<b & c"}, // escaping belongs to the archive writer
        {"cleared String", cleared, ""},
        {"Data bytes", Value(std::string("ab\0c", 4)), std::string("ab\0c", 4)},
        {"Bool true", Value(true), "1"},
        {"Bool false", Value(false), "0"},
        {"Float 1.5", Value(1.5f), "1.5"},
        {"Float 0.1 shortest", Value(0.1f), "0.1"},
        {"Float large", Value(-3e38f), "-3e+38"},
        {"Float zero", Value(0.0f), "0"},
        {"Float negative zero", Value(-0.0f), "0"},
        {"Float NaN", Value(std::numeric_limits<float>::quiet_NaN()), "QNaN"},
        {"Float +inf", Value(std::numeric_limits<float>::infinity()), "+INF"},
        {"Float -inf", Value(-std::numeric_limits<float>::infinity()), "-INF"},
        {"Double 1.5", Value(1.5), "1.5"},
        {"Double 0.1 17 digits", Value(0.1), "0.10000000000000001"},
        {"Double large", Value(1e300), "1.0000000000000001e+300"},
        {"Double zero", Value(0.0), "0"},
        {"Double negative zero", Value(-0.0), "0"},
        {"Double denormal", Value(5e-324), "0"},
        {"Double +inf", Value(std::numeric_limits<double>::infinity()), "+INF"},
        {"Double -inf", Value(-std::numeric_limits<double>::infinity()), "-INF"},
        {"Double quiet NaN", Value(std::numeric_limits<double>::quiet_NaN()), "QNaN"},
        {"Double signalling NaN", Value(snan), "SNaN"},
        {"unknown tag", unknown, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.SaveText().str(), c.text);
    }
}

TEST(ValueText, LoadGivesAStringThatReadsBackTheNumber)
{
    // Loading does not bring back the kind: the result is a String, and the number appears only on
    // conversion.
    const Value loaded = Value::LoadText(CString("12"));
    EXPECT_TRUE(loaded.IsType(Value::Type::String));
    EXPECT_TRUE(loaded == "12");
    EXPECT_EQ(static_cast<int>(loaded), 12);

    // A saved number, loaded as text, converts back to the same number.
    for (const float f : {0.1f, 1.5f, -2.75f, 3.4028235e38f, 1e-45f, 123456.79f, 16777217.0f})
    {
        SCOPED_TRACE(f);
        EXPECT_EQ(static_cast<float>(Value::LoadText(Value(f).SaveText())), f);
    }
    // The last literal, 2^53 + 1, has no double of its own and is already rounded to
    // 9007199254740992 here. Denormals are left out because they save as "0".
    for (const double d : {0.1, 1.0 / 3.0, -1e300, 2.5e-300, 9007199254740993.0})
    {
        SCOPED_TRACE(d);
        EXPECT_EQ(static_cast<double>(Value::LoadText(Value(d).SaveText())), d);
    }
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, so
    // negating it would give a wider type.
    for (const Value& v : {Value(4294967295u), Value(-2147483647 - 1)})
        EXPECT_TRUE(v == Value::LoadText(v.SaveText())) << zyn::test::Describe(v);
    EXPECT_TRUE(Value::LoadText(Value(true).SaveText()) == true);
}

// Restores the process locale however the test leaves.
class ProcessLocale
{
public:
    ProcessLocale()
    {
        // A null locale only asks for the current one. The answer is copied because a later
        // setlocale may overwrite it.
        const char* current = std::setlocale(LC_ALL, nullptr);
        m_saved = current ? current : "C";
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
    // A copy would restore the locale a second time when destroyed.
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

private:
    std::string m_saved;
};

TEST(ValueText, NumbersIgnoreACommaDecimalLocale)
{
    // The GUI switches the process to the user's locale; a German desktop
    // must still read "2.5" as two and a half and show 1.500000.
    ProcessLocale restore;
    // Stops the test if the locale is missing, since the checks below would pass without proving
    // anything under a decimal point.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps generates de_DE.UTF-8";
    EXPECT_EQ(static_cast<double>(Value("2.5")), 2.5);
    EXPECT_EQ(static_cast<float>(Value("2.5")), 2.5f);
    EXPECT_EQ(static_cast<double>(Value("1,5")), 1.0); // the comma ends the number
    EXPECT_EQ(Value(1.5f).operator CString(), CString("1.500000"));
    EXPECT_EQ(Value(2.5).operator CString(), CString("2.500000"));
    EXPECT_EQ(Value("x").operator CString() + Value(0.25).operator CString(), CString("x0.250000"));
    EXPECT_TRUE(Value(2.5) == Value("2.5"));
    EXPECT_EQ(Value(1.5f).SaveText(), CString("1.5"));
    EXPECT_EQ(Value(0.1).SaveText(), CString("0.10000000000000001"));
}
} // namespace
