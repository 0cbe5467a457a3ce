/*
 * Checks the reading and writing of numbers, which must give the same results whatever the locale
 * of the process. Tables hold a text, the values wanted and the number of characters used; the
 * integer table is run through both the unsigned and the signed reader. The checks on doubles sit
 * in one function that is run once as the process stands and once under a locale with a decimal
 * comma. The last test covers the conversion of a double to 32 bits.
 */
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace
{
// One row serves both readers: they must stop at the same character even where their values
// differ.
struct IntegerCase
{
    const char* text;
    int base;
    std::uint32_t asUnsigned;
    std::int32_t asSigned;
    int consumed; // characters used
};

// Results stay within 32 bits and digits are used up even past an overflow. Unsigned, a minus sign
// negates modulo 2^32 if the magnitude fits: "-4294967295" gives 1, while "-4294967296" is too
// large and gives the maximum. Signed, both stop at the lowest value. Where no digit is found,
// nothing counts as used, not even a sign.
const IntegerCase kIntegerCases[] = {
    {"0", 0, 0, 0, 1},
    {"42", 0, 42, 42, 2},
    {"  \t17xyz", 0, 17, 17, 5},
    {"0x10", 0, 16, 16, 4},
    {"0X1f", 0, 31, 31, 4},
    {"010", 0, 8, 8, 3},
    {"09", 0, 0, 0, 1},                      // a leading 0 means octal; 9 stops it
    {"12abc", 0, 12, 12, 2},
    {"abc", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
    {"-", 0, 0, 0, 0},
    {"0x", 0, 0, 0, 1},                      // "0" is read, the x stops it
    {"4294967295", 0, 4294967295u, 2147483647, 10},
    {"4294967296", 0, 4294967295u, 2147483647, 10},
    {"99999999999999999999999", 0, 4294967295u, 2147483647, 23},
    {"-1", 0, 4294967295u, -1, 2},
    {"-4294967295", 0, 1u, -2147483647 - 1, 11},
    {"-4294967296", 0, 4294967295u, -2147483647 - 1, 11},
    {"2147483648", 0, 2147483648u, 2147483647, 10},
    {"-2147483648", 0, 2147483648u, -2147483647 - 1, 11},
    {"-2147483649", 0, 2147483647u, -2147483647 - 1, 11},
    {"+7", 0, 7, 7, 2},
    {"ff", 16, 255, 255, 2},
    {"0xff", 16, 255, 255, 4},
    {"101", 2, 5, 5, 3},
    {"0x100000000", 0, 4294967295u, 2147483647, 11},
    {"\xC3\xA4" "1", 0, 0, 0, 0},            // bytes >= 0x80 are not white space
};

TEST(Numbers, IntegersHave32BitWindowsSemantics)
{
    for (const auto& c : kIntegerCases)
    {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" base " + std::to_string(c.base));
        const char* end = nullptr;
        EXPECT_EQ(zyn::StrToUL(c.text, &end, c.base), c.asUnsigned);
        EXPECT_EQ(end - c.text, c.consumed);
        EXPECT_EQ(zyn::StrToL(c.text, &end, c.base), c.asSigned);
        EXPECT_EQ(end - c.text, c.consumed);
    }
}

TEST(Numbers, OverflowIsReported)
{
    EXPECT_TRUE(zyn::ParseUnsigned("4294967296").overflow);
    EXPECT_FALSE(zyn::ParseUnsigned("4294967295").overflow);
    // The limits differ by reader: 2147483648 overflows as signed but is an ordinary value in the
    // unsigned table above.
    EXPECT_TRUE(zyn::ParseSigned("2147483648").overflow);
    EXPECT_FALSE(zyn::ParseSigned("-2147483648").overflow);
}

struct DoubleCase
{
    const char* text;
    double value;
    int consumed;
};

// An exponent counts only if digits follow, so "1e+" is read as 1 with one character used. Hex,
// inf and nan are not accepted, and "1,5" stops at the comma even where the locale uses one as its
// decimal point.
const DoubleCase kDoubleCases[] = {
    {"2.5", 2.5, 3},     {" 2.5", 2.5, 4},   {"-0.125x", -0.125, 6}, {"1e3", 1000.0, 3},
    {"1e", 1.0, 1},      {"1e+", 1.0, 1},    {".5", 0.5, 2},         {"5.", 5.0, 2},
    {".", 0.0, 0},       {"abc", 0.0, 0},    {"0x10", 0.0, 1},       {"inf", 0.0, 0},
    {"nan", 0.0, 0},     {"1,5", 1.0, 1},    {"+3", 3.0, 2},
};

void ExpectDoubles()
{
    for (const auto& c : kDoubleCases)
    {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        // Exact comparison is sound here because each value in the table has an exact binary form.
        EXPECT_EQ(zyn::StrToD(c.text, &end), c.value);
        EXPECT_EQ(end - c.text, c.consumed);
        EXPECT_EQ(zyn::AtoF(c.text), c.value);
    }
    EXPECT_TRUE(std::isinf(zyn::AtoF("1e999")));
    EXPECT_EQ(zyn::FormatFixed(1.5), "1.500000");
    EXPECT_EQ(zyn::FormatFixed(-2.0, 2), "-2.00");
    EXPECT_EQ(zyn::FormatGeneral(0.0001), "0.0001");
    EXPECT_EQ(zyn::FormatGeneral(1e20), "1e+20");
    EXPECT_EQ(zyn::FormatGeneral(2.5), "2.5");
    EXPECT_EQ(zyn::FormatInt(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(zyn::FormatUnsigned(4294967295u), "4294967295");
    EXPECT_EQ(zyn::FormatHex(0xAB, 4), "00AB");
    EXPECT_EQ(zyn::FormatHex(0xAB, 0, false), "ab");
    // 301 digits, the point and six decimals make 308 characters.
    EXPECT_EQ(zyn::FormatFixed(1e300).size(), 308u) << "long results are not cut";
}

TEST(Numbers, DoublesInTheCLocale)
{
    ExpectDoubles();
}

TEST(Numbers, SameResultsUnderACommaDecimalLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps generates de_DE.UTF-8";
    // The locale is still the German one here; it is put back only after the integer table has run
    // as well.
    ExpectDoubles();
    for (const auto& c : kIntegerCases)
        EXPECT_EQ(zyn::StrToUL(c.text, nullptr, c.base), c.asUnsigned) << c.text;
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Numbers, FloatToIntegerTruncatesThroughSixtyFourBits)
{
    struct Case
    {
        double value;
        std::uint32_t bits;
    };
    // The value is cut towards zero to 64 bits and the low 32 are kept: -1.9 becomes -1 and so
    // 4294967295, and 2^32 + 5 leaves 5. NaN, the infinities and values beyond 64 bits, such as
    // 1e30, give 0.
    const Case cases[] = {
        {-1.0, 4294967295u},
        {1.9, 1u},
        {-1.9, 4294967295u},
        {4294967296.0 + 5.0, 5u},
        {std::numeric_limits<double>::quiet_NaN(), 0u},
        {std::numeric_limits<double>::infinity(), 0u},
        {-std::numeric_limits<double>::infinity(), 0u},
        {1e30, 0u},
        {-9223372036854775808.0, 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zyn::TruncateToLow32(c.value), c.bits) << c.value;
}
} // namespace
