// The range of "-flashloader:<image>,range(...)": well-formed ranges read as
// they always did; anything else is refused with the reason, never read as
// some other range.
#include "flash/loader/FlashRangeOption.h"

#include <gtest/gtest.h>

namespace
{
// Gives FlashRangeOption::Parse the range text alone, without the option or image in front. The
// outcome is either a range with an empty problem or a problem with no range, and the two tests
// check one side each from a table.
struct GoodRange
{
    const char* text;
    // Unsigned 32-bit values: 4294967295 is the largest that fits, and 4294967296 is refused in
    // the second table.
    std::uint32_t start, end;
};

TEST(FlashRangeOption, ReadsTwoNumbersInTheAutomaticBaseWithOneSeparator)
{
    // The base is picked for each number from its own prefix, so "010-020" gives 8 and 16. The
    // separator may be a hyphen, blank, colon, underscore or tilde.
    const GoodRange cases[] = {
        {"range(0x10000-0x1FFFF)", 0x10000, 0x1FFFF},
        {"RANGE(65536 131071)", 65536, 131071},
        {"Range(0X10:0x1f)", 0x10, 0x1F},
        {"range(010-020)", 8, 16}, // a leading 0 is octal
        {"range(0-0)", 0, 0},
        {"range(0-4294967295)", 0, 0xFFFFFFFF},
        {"range(0xffffffff_0xFFFFFFFF)", 0xFFFFFFFF, 0xFFFFFFFF},
        {"range(2~1)", 2, 1}, // the order is the download's business
    };
    for (const GoodRange& c : cases)
    {
        SCOPED_TRACE(c.text);
        const FlashRangeOption::Parsed parsed = FlashRangeOption::Parse(c.text);
        // Must be an ASSERT: the lines below dereference the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(parsed.range.has_value()) << parsed.problem.str();
        EXPECT_EQ(parsed.range->start, c.start);
        EXPECT_EQ(parsed.range->end, c.end);
        EXPECT_TRUE(parsed.problem.IsEmpty());
    }
}

struct BadRange
{
    const char* text;
    const char* problem;
};

TEST(FlashRangeOption, RefusesEverythingElseWithTheReason)
{
    // Each reason names the first thing wrong from the left. A number is taken together with the
    // letters and digits that touch it, so "12ab" is a bad start, not 12 and a separator. In
    // "1--2" the first hyphen separates and the second spoils the end, since signs are not
    // accepted.
    const BadRange cases[] = {
        {"range(zz-1)", "the start is not a number"},
        {"range(-1)", "the start is not a number"},
        {"range(+1-2)", "the start is not a number"},
        {"range( 1-2)", "the start is not a number"},
        {"range(08-9)", "the start is not a number"}, // 8 is no octal digit
        {"range(0x-1)", "the start is not a number"},
        {"range(12ab-20)", "the start is not a number"},
        {"range(4294967296-5)", "the start does not fit 32 bits"},
        {"range(0x100000000-5)", "the start does not fit 32 bits"},
        {"range(0-99999999999999999999)", "the end does not fit 32 bits"},
        {"range(1-zz)", "the end is not a number"},
        {"range(1--2)", "the end is not a number"},
        {"range(1-)", "the end is not a number"},
        {"range(1-0xg)", "the end is not a number"},
        {"range(1)", "the start must be followed by one separator (not a comma) and the end"},
        {"range(1", "the start must be followed by one separator (not a comma) and the end"},
        {"range(0x10000", "the start must be followed by one separator (not a comma) and the end"},
        {"range(1x2)", "the start is not a number"},
        {"range(1-2-)", "the end must be followed by \")\""},
        {"range(1-2", "the end must be followed by \")\""},
        {"range(1-2 )", "the end must be followed by \")\""},
        {"range(1-2)x", "nothing may follow \")\""},
        {"range()", "the start is not a number"},
        {"rang(1-2)", "it does not begin with \"range(\""},
    };
    for (const BadRange& c : cases)
    {
        SCOPED_TRACE(c.text);
        const FlashRangeOption::Parsed parsed = FlashRangeOption::Parse(c.text);
        // Holds even where the start was read well, as in "range(1-zz)": half a range is not
        // handed out.
        EXPECT_FALSE(parsed.range.has_value());
        EXPECT_EQ(parsed.problem.str(), c.problem);
    }
}
} // namespace
