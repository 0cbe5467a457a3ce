// "-flashloader:<image>[,<choice>]": the image and a choice the loader knows,
// or a refusal that names the argument. Only a missing choice (no comma, or
// nothing after it) leaves the loader's stored mode.
#include "flash/loader/FlashLoaderOption.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Choice = FlashLoaderOption::Choice;

// Feeds complete arguments to FlashLoaderOption::Parse and checks the image path, the choice and
// the refusal text that come back. The first test runs a table of choices, the second looks at
// ranges, whose numbers and refusal wording are their own. Each row is parsed afresh from its own
// argument, so the order of the rows does not matter.
TEST(FlashLoaderOption, KnownChoicesAreTakenAndEverythingElseIsRefused)
{
    const struct
    {
        // Reappears letter for letter in the expected refusal, so its case and blanks count.
        const char* argument;
        // Expected in refused rows too: the path ends at the first comma, and all that follows is
        // one choice. In "/x/a.img,skip," the path is "/x/a.img" and the choice is "skip,", which
        // matches no known word.
        const char* image;
        // Stored stands both for a missing choice and for a refused one, so this value alone
        // cannot tell them apart; Refused() does.
        Choice choice;
        const char* problem; // null: taken
    } cases[] = {
        {"-flashloader:/x/a.img", "/x/a.img", Choice::Stored, nullptr},
        {"-FLASHLOADER:/x/a.img,SKIP", "/x/a.img", Choice::Skip, nullptr},
        {"/flashloader:/x/a.img,skip", "/x/a.img", Choice::Skip, nullptr},
        {"-flashloader:/x/a.img,NoSkip", "/x/a.img", Choice::NoSkip, nullptr},
        {"-flashloader:/x/a.img,range(0x10000-0x1FFFF)", "/x/a.img", Choice::Range, nullptr},
        {"-flashloader:/x/a.img,Range(1 2)", "/x/a.img", Choice::Range, nullptr},
        {"-flashloader:/x/a.img,0-1", "/x/a.img", Choice::Stored, "\"0-1\" is not skip, noskip or a range"},
        {"-flashloader:/x/a.img,range (0-1)", "/x/a.img", Choice::Stored,
         "\"range (0-1)\" is not skip, noskip or a range"},
        {"-flashloader:/x/a.img,rnage(0-1)", "/x/a.img", Choice::Stored,
         "\"rnage(0-1)\" is not skip, noskip or a range"},
        {"-flashloader:/x/a.img,skip ", "/x/a.img", Choice::Stored,
         "\"skip \" is not skip, noskip or a range"},
        {"-flashloader:/x/a.img, skip", "/x/a.img", Choice::Stored,
         "\" skip\" is not skip, noskip or a range"},
        {"-flashloader:/x/a.img,skip,", "/x/a.img", Choice::Stored,
         "\"skip,\" is not skip, noskip or a range"},
        {"-flashloader:/x/a.img,noskip,extra", "/x/a.img", Choice::Stored,
         "\"noskip,extra\" is not skip, noskip or a range"},
        {"-flashloader:/x/a.img,", "/x/a.img", Choice::Stored, nullptr},
        {"-flashloader:/x/a.img,,", "/x/a.img", Choice::Stored, "\",\" is not skip, noskip or a range"},
        {"-flashloader:/x/a.img,skipper", "/x/a.img", Choice::Stored,
         "\"skipper\" is not skip, noskip or a range"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argument);
        const FlashLoaderOption option = FlashLoaderOption::Parse(c.argument);
        EXPECT_EQ(option.imagePath.str(), c.image);
        EXPECT_EQ(option.choice, c.choice);
        // A taken row must carry no refusal. Its text is printed on failure, and the row ends here
        // because there is no problem to compare.
        if (!c.problem)
        {
            EXPECT_FALSE(option.Refused()) << option.refusal.str();
            continue;
        }
        EXPECT_TRUE(option.Refused());
        // The whole message is compared, so a change to its wording in the loader has to be made
        // here as well.
        EXPECT_EQ(option.refusal.str(), std::string("Error: The choice of ") + c.argument +
                                            " is refused: " + c.problem +
                                            ".\nWrite skip, noskip or range(<start>-<end>) after the image's "
                                            "comma, or no choice for the loader's stored mode.");
    }
}

// Text that opens with "range(", in either case, is judged as a range and gets the range's own
// message. With a blank before the bracket, as in "range (0-1)", it counts as an unknown choice in
// the test above.
TEST(FlashLoaderOption, ARangeIsReadWholeAndARangeWrittenWronglyIsRefusedWithItsReason)
{
    const FlashLoaderOption taken = FlashLoaderOption::Parse("-flashloader:a.img,range(0x10-0x1f)");
    // Stops here on a refusal, as the numbers below mean something only for a range that was
    // taken.
    ASSERT_FALSE(taken.Refused()) << taken.refusal.str();
    EXPECT_EQ(taken.choice, Choice::Range);
    EXPECT_EQ(taken.range.start, 0x10u);
    EXPECT_EQ(taken.range.end, 0x1Fu);

    const struct
    {
        const char* argument;
        const char* problem;
    } refused[] = {
        // The comma between the numbers cut the end off when the option was
        // split at every comma.
        {"-flashloader:a.img,range(0x10000,0x1FFFF)",
         "the start must be followed by one separator (not a comma) and the end"},
        {"-flashloader:a.img,range(1-2),", "nothing may follow \")\""},
        {"-flashloader:a.img,RANGE(zz-1)", "the start is not a number"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.argument);
        const FlashLoaderOption option = FlashLoaderOption::Parse(c.argument);
        EXPECT_TRUE(option.Refused());
        // Begins with "The range of", not "The choice of", and ends with the rule for writing
        // numbers, which shows that the range's reason was passed on.
        EXPECT_EQ(option.refusal.str(),
                  std::string("Error: The range of ") + c.argument + " is refused: " + c.problem +
                      ".\nWrite range(<start>-<end>) with two numbers of up to 32 bits (0x hexadecimal, a "
                      "leading 0 octal, else decimal).");
    }
}
} // namespace
