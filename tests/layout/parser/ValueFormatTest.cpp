#include "layout/parser/ValueFormat.h"

#include "layout/parser/LayoutSyntax.h"
#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

namespace
{
using namespace ValueFormat;
using zyn::test::Bytes;
using zyn::test::Describe;

constexpr int kInteger = LayoutSyntax::kFormatInteger;
constexpr int kUnsigned = LayoutSyntax::kFormatUnsigned;
constexpr int kText = LayoutSyntax::kFormatText;
constexpr int kData = LayoutSyntax::kFormatData;
constexpr int kIeeeFloat = LayoutSyntax::kFormatIeeeFloat;
constexpr int kIeeeDouble = LayoutSyntax::kFormatIeeeDouble;
constexpr int Float(int bits)
{
    return LayoutSyntax::kFormatFloatBase + bits;
}
constexpr int Decimal(int digits)
{
    return LayoutSyntax::kFormatDecimalBase + digits;
}

// The flag is process-wide; every test leaves it clear.
class Formats : public testing::Test
{
protected:
    ~Formats() override { SetHexDisplay(false); }
};

struct RoundTrip
{
    int format;
    const char* typed;
    Value multiplier;
    bool hex;
    Value parsed;
    const char* shown; // FormatValue of the parsed value with the same multiplier and flag
};

TEST_F(Formats, TypedTextToValueAndBack)
{
    const RoundTrip cases[] = {
        {kInteger, "0x10", Value(1), false, Value(16), "16"},
        {kInteger, "0x10", Value(4), false, Value(4), "16"},
        {kInteger, "-7", Value(2), false, Value(-3), "-6"},
        {kInteger, "010", Value(1), false, Value(8), "8"}, // base 0: leading zero is octal
        {kInteger, "-1", Value(1), true, Value(-1), "0xffffffff"},
        {kInteger, "0", Value(1), true, Value(0), "0"},
        {-1, "12", Value(1), false, Value(12), "12"}, // unset is integer
        {99, "12", Value(1), false, Value(12), "12"}, // so is any unknown number
        // x86 division: INT_MIN / -1 is INT_MIN.
        {kInteger, "-2147483648", Value(-1), false, Value(INT32_MIN), "-2147483648"},
        {kUnsigned, "31", Value(3u), false, Value(10u), "30"},
        {kUnsigned, "-1", Value(1u), false, Value(0xFFFFFFFFu), "4294967295"},
        {kUnsigned, "255", Value(1u), true, Value(255u), "0xff"},
        {Decimal(2), "1.25", Value(1), false, Value(125u), "1.25"},
        // Rounded to the nearest step: 0.29 x 100 is 28.999...
        {Decimal(2), "0.29", Value(1), false, Value(29u), "0.29"},
        {Decimal(2), "-1.25", Value(1), false, Value(0xFFFFFF83u), "-1.25"},
        {Decimal(1), "0x1F", Value(1), true, Value(31u), "0x1f"},
        {Decimal(1), "2.5", Value(1), true, Value(25u), "0x19"}, // only a leading 0x is raw
        {Decimal(1), "0X1F", Value(1), true, Value(0u), "0"},    // "0x" in lower case only
        {Decimal(1), "0x1F", Value(1), false, Value(0u), "0"},   // and only with the flag
        {Decimal(1), "12.5", Value(5), false, Value(25u), "12.5"},
        {Float(8), "1.5", Value(1), false, Value(384u), "1.5"},
        {Float(8), "-0.5", Value(1), false, Value(0xFFFFFF80u), "-0.5"},
        {Float(24), "0x800000", Value(1), true, Value(0x800000u), "0x800000"},
        {kText, "abc", Value(4), false, Value("abc"), "abc"},
        {kText, "", Value(4), false, Value(""), ""},
        {kIeeeFloat, "0x3f800000", Value(1), true, Value(1.0f), "0x3f800000"},
        {kIeeeFloat, "0x3f800000", Value(1), false, Value(0.0f), "0"},
        {kIeeeFloat, "1", Value(1), false, Value(1.0f), "1"},
        {kIeeeFloat, "3", Value(2.0f), false, Value(1.5f), "3"},
        {kIeeeDouble, "0x3ff0000000000000", Value(1), true, Value(1.0), "0x3ff0000000000000"},
        {kIeeeDouble, "0xbff0000000000000", Value(1), true, Value(-1.0), "0xbff0000000000000"},
        {kIeeeDouble, "0x0", Value(1), true, Value(0.0), "0x0"},
        {kIeeeDouble, "2.5", Value(1), false, Value(2.5), "2.5"},
        {kIeeeDouble, "1e20", Value(1), false, Value(1e20), "1e+20"},
        {kIeeeDouble, "9", Value(3.0), false, Value(3.0), "9"},
    };
    for (const RoundTrip& c : cases)
    {
        SetHexDisplay(c.hex);
        const Value parsed = ParseFormattedValue(c.format, c.typed, c.multiplier);
        EXPECT_EQ(Describe(parsed), Describe(c.parsed)) << c.format << " " << c.typed;
        EXPECT_EQ(FormatValue(c.format, parsed, c.multiplier), c.shown) << c.format << " " << c.typed;
    }
}

TEST_F(Formats, DataIsShownAsADumpAndNeverReadBack)
{
    EXPECT_EQ(Describe(ParseFormattedValue(kData, "  1  2", Value(1))), Describe(Value(CString())));
    EXPECT_EQ(FormatValue(kData, Value(Bytes({1, 255})), Value(7)), "00000000:   1 255\r\n");
}

struct Shown
{
    int format;
    Value value;
    Value multiplier;
    bool hex;
    const char* text;
};

TEST_F(Formats, ProductsWrapAt32Bits)
{
    const Shown cases[] = {
        {kInteger, Value(0x7FFFFFFF), Value(2), false, "-2"},
        {kInteger, Value(0x40000000), Value(4), false, "0"},
        {kUnsigned, Value(0x80000001u), Value(2u), false, "2"},
        {kUnsigned, Value(0x80000001u), Value(2u), true, "0x2"},
        {Decimal(1), Value(0xFFFFFFFFu), Value(3u), false, "-0.3"},
        {Float(1), Value(0x80000000u), Value(2u), false, "0"},
        // The value's kind converts first: a String is read as a number.
        {kInteger, Value("21"), Value(2), false, "42"},
        {kText, Value(7u), Value(100), false, "7"},
        {kIeeeFloat, Value(16777217), Value(1), false, "1.67772e+07"}, // rounded to a 32-bit float
        {kIeeeFloat, Value(1.5), Value(1), true, "0x3fc00000"},
        {Decimal(15), Value(1u), Value(1u), false, "1e-15"},
    };
    for (const Shown& c : cases)
    {
        SetHexDisplay(c.hex);
        EXPECT_EQ(FormatValue(c.format, c.value, c.multiplier), c.text) << c.format << " " << Describe(c.value);
    }
}

// Integer display takes value and multiplier with the signed conversions;
// the unsigned format keeps the unsigned ones.
TEST_F(Formats, IntegerFormatsConvertWithTheSignedRules)
{
    constexpr int kUnset = -1;
    const Shown cases[] = {
        {kInteger, Value(Bytes({0xFF})), Value(1), false, "-1"},
        {kInteger, Value(Bytes({0xFF})), Value(1), true, "0xffffffff"},
        {kInteger, Value(Bytes({0x00, 0x80})), Value(1), false, "-32768"},
        {kInteger, Value(Bytes({0x00, 0x80, 0x12})), Value(1), false, "-32768"}, // three bytes: the first two
        {kInteger, Value(Bytes({0x34, 0x12})), Value(1), false, "4660"},
        {kInteger, Value("3000000000"), Value(1), false, "2147483647"},
        {kInteger, Value("-3000000000"), Value(1), false, "-2147483648"},
        {kInteger, Value("3000000000"), Value(1), true, "0x7fffffff"},
        {kInteger, Value(7), Value(Bytes({0xFF})), false, "-7"},
        {kInteger, Value(0xFFFFFFFFu), Value(1), false, "-1"},
        // unset and out-of-range format numbers are integers
        {kUnset, Value(Bytes({0xFF})), Value(1), false, "-1"},
        {99, Value(Bytes({0x00, 0x80})), Value(1), false, "-32768"},
        // unsigned: the byte is 255, the text wraps as strtoul reads it
        {kUnsigned, Value(Bytes({0xFF})), Value(1u), false, "255"},
        {kUnsigned, Value("3000000000"), Value(1u), false, "3000000000"},
    };
    for (const Shown& c : cases)
    {
        SetHexDisplay(c.hex);
        EXPECT_EQ(FormatValue(c.format, c.value, c.multiplier), c.text) << c.format << " " << Describe(c.value);
    }
}

TEST_F(Formats, ZeroMultiplierDividesNothing)
{
    EXPECT_TRUE(IsZeroMultiplier(kInteger, Value(0)));
    EXPECT_TRUE(IsZeroMultiplier(Decimal(1), Value(0.4)));
    EXPECT_TRUE(IsZeroMultiplier(kIeeeFloat, Value(0.0f)));
    EXPECT_FALSE(IsZeroMultiplier(kIeeeFloat, Value(0.5f)));
    EXPECT_FALSE(IsZeroMultiplier(kText, Value(0)));
    EXPECT_EQ(Describe(ParseFormattedValue(kInteger, "9", Value(0))), Describe(Value(9)));
    EXPECT_EQ(Describe(ParseFormattedValue(kUnsigned, "9", Value(0u))), Describe(Value(9u)));
    EXPECT_EQ(Describe(ParseFormattedValue(kIeeeDouble, "9", Value(0.0))), Describe(Value(9.0)));
}

TEST_F(Formats, ByteDumps)
{
    std::string bytes;
    for (int i = 0; i < 17; ++i)
        bytes += static_cast<char>(i);
    const Value seventeen(bytes);
    EXPECT_EQ(FormatByteDump(0, seventeen), "00000000:   0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15\r\n"
                                            "00000016:  16\r\n");
    SetHexDisplay(true);
    EXPECT_EQ(FormatByteDump(0, seventeen), "00000000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\r\n"
                                            "00000010: 10\r\n");
    EXPECT_EQ(FormatByteDump(0x100, Value(Bytes({0xAB}))), "00000100: ab\r\n");
    EXPECT_EQ(FormatByteDump(0, Value(std::string())), "");
    // A String shows its text's bytes, a number its raw payload.
    EXPECT_EQ(FormatByteDump(0, Value("AB")), "00000000: 41 42\r\n");
    EXPECT_EQ(FormatByteDump(0, Value(0x01020304u)), "00000000: 04 03 02 01\r\n");
}

TEST_F(Formats, HalfWordAndWordDumpsLeaveOutIncompleteItems)
{
    const Value five(Bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(FormatHalfWordDump(0, five, false), "00000000:   513  1027\r\n");
    EXPECT_EQ(FormatHalfWordDump(0, five, true), "00000000:   258   772\r\n");
    EXPECT_EQ(FormatWordDump(0, five, false), "00000000:   67305985\r\n");
    EXPECT_EQ(FormatWordDump(0, five, true), "00000000:   16909060\r\n");
    SetHexDisplay(true);
    EXPECT_EQ(FormatHalfWordDump(0, five, false), "00000000: 0201 0403\r\n");
    EXPECT_EQ(FormatWordDump(32, five, true), "00000020: 01020304\r\n");
    EXPECT_EQ(FormatWordDump(0, Value(Bytes({1, 2, 3})), false), "00000000:\r\n");

    std::string eighteen(18, '\xFF');
    EXPECT_EQ(FormatHalfWordDump(0, Value(eighteen), false),
              "00000000: ffff ffff ffff ffff ffff ffff ffff ffff\r\n00000010: ffff\r\n");
}

TEST_F(Formats, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const Value parsed = ParseFormattedValue(Decimal(2), "1.25", Value(1));
    const CString shown = FormatValue(Decimal(2), parsed, Value(1));
    const CString dbl = FormatValue(kIeeeDouble, Value(2.5), Value(1));
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(Describe(parsed), Describe(Value(125u)));
    EXPECT_EQ(shown, "1.25");
    EXPECT_EQ(dbl, "2.5");
}
} // namespace
