/*
 * Pins the observable behaviour of the regular expression engine: what a pattern matches and
 * where, which error code a bad pattern gives, the exact wording shown to users, and how a search
 * ends when it grows too expensive. Most of the matching rules are rows of one table, run by a
 * single parameterized test that compiles the pattern, searches the text and compares offsets and
 * groups. The remaining tests take the steps by hand: Parse must return 0 before Match can
 * succeed, and Match leaves its positions, groups and limit flags in a context that can be reused.
 * Positions are pointers into the searched text, so that text has to outlive every read from the
 * context.
 */
#include "values/RegExp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace
{
// Real offsets start at 0, so -1 can't collide with a match at the beginning of the text.
constexpr int kNoMatch = -1;
// Marks a group that took no part in the match.
const char* const kUnset = "<unset>";

// One search and its expected result. Offsets count bytes from the start of the text, and end is
// one past the last matched byte: "{a+}{b*}" on "aaab" gives 0 and 4. When start is kNoMatch, end
// and groups are not looked at.
struct MatchRow
{
    const char* pattern;
    bool caseSensitive;
    std::string text;
    int start; // kNoMatch when the search must fail
    int end;
    // Expected text by group index, from group 0. An empty string means the group matched nothing
    // at that spot, while kUnset means it took no part. Only listed groups are checked, so a row
    // that leaves out trailing groups says nothing about them.
    std::vector<const char*> groups;
};

// GoogleTest uses this to print the row when a case fails; without it the output would be the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const MatchRow& row)
{
    return os << "pattern '" << row.pattern << "' on '" << row.text << "'";
}

// The coordinate syntax of panel files and the key pattern of project-class
// deltas; both are stored in user files and must keep matching the same way.
const char* const kCoordinate = "^\\b*({p*} *{[tlbrwh]} *{[-+]}?)? *{\\z(.\\z)?}?\\b*$";
const char* const kDeltaKey = "^{group}{\\d+}$";

// Rows read as pattern, case-sensitive, text, start, end, groups. "ab|cd" is a, then b or c, then
// d, which is why it matches "abd" but not "ab". The coordinate rows show the two kinds of missing
// group: on "10" the optional letter part fails and is undone, leaving groups 0 to 2 unset, while
// on " r-3 " that part matches with no p, so group 0 is set but empty.
const MatchRow kMatchRows[] = {
    // Alternation joins single elements.
    {"ab|cd", true, "abd", 0, 3, {}},
    {"ab|cd", true, "acd", 0, 3, {}},
    {"ab|cd", true, "ab", kNoMatch, 0, {}},
    {"ab|cd", true, "cd", kNoMatch, 0, {}},
    {"(ab)|(cd)", true, "ab", 0, 2, {}},
    {"(ab)|(cd)", true, "xcd", 1, 3, {}},
    {"a|b|c", true, "xc", 1, 2, {}},
    // Groups, numbered by their '{', and back references.
    {"{a+}{b*}", true, "aaab", 0, 4, {"aaa", "b"}},
    {"{a}{b}\\1", true, "abb", 0, 3, {"a", "b"}},
    {"{a}{b}\\1", true, "aba", kNoMatch, 0, {}},
    {"{{a}b}", true, "ab", 0, 2, {"ab", "a"}},
    {"{[a-z]+} \\0", true, "Hello HELLO", kNoMatch, 0, {}},
    {"{[a-z]+} \\0", false, "Hello HELLO", 0, 11, {"Hello"}},
    {"{x}?y", true, "y", 0, 1, {kUnset}},
    // Anchors only at the ends of the pattern; literal elsewhere.
    {"\\d+", true, "x42y", 1, 3, {}},
    {"^\\d+", true, "x42y", kNoMatch, 0, {}},
    {"a$", true, "ba", 1, 2, {}},
    {"a$", true, "ab", kNoMatch, 0, {}},
    {"$", true, "", 0, 0, {}},
    {"$", true, "a", kNoMatch, 0, {}},
    {"a^b", true, "a^b", 0, 3, {}},
    {"a$b", true, "xa$b", 1, 4, {}},
    {"a\\$", true, "a$", 0, 2, {}},
    // A quantifier with no atom before it is an ordinary character.
    {"a**", true, "aa*", 0, 3, {}},
    {"a**", true, "aa", kNoMatch, 0, {}},
    {"*a", true, "x*a", 1, 3, {}},
    {"^*", true, "*", 0, 1, {}},
    // A closer that closes nothing ends the pattern.
    {"a)b", true, "xa", 1, 2, {}},
    {"a]b", true, "a", 0, 1, {}},
    // Escapes outside classes stand for themselves, except the abbreviations.
    {"\\t", true, "a\tt", 2, 3, {}},
    {"\\.", true, "a.", 1, 2, {}},
    {"\\q", true, "say \"x\" now", 4, 7, {}},
    {"\\q", true, "say 'x' now", kNoMatch, 0, {}},
    {"\\b*{\\w}", true, " \tword1", 0, 6, {"word"}},
    {"{\\h+}", true, "zz0fA9", 2, 6, {"0fA9"}},
    {"{\\a+}", true, "_a1_", 1, 3, {"a1"}},
    {"{\\c+}", true, "1ab2", 1, 3, {"ab"}},
    // A line end is CR LF or LF; the alternation in its expansion binds
    // single elements, so a lone CR needs a following LF.
    {"a\\nb", true, "a\r\nb", 0, 4, {}},
    {"a\\nb", true, "a\nb", 0, 3, {}},
    {"a\\nb", true, "a\rb", kNoMatch, 0, {}},
    // Classes.
    {"[^a]", true, "a", kNoMatch, 0, {}},
    {"[^a]", true, "", kNoMatch, 0, {}},
    {"[^a]", true, "ab", 1, 2, {}},
    {"[\\]x]+", true, "a]x", 1, 3, {}},
    {"[-+]", true, "a+", 1, 2, {}},
    {"[\\t]", true, "a\t", 1, 2, {}},
    {"[\\d]", true, "1d", 1, 2, {}},
    {"[A-F]+", false, "xBeEF", 1, 5, {}},
    {"[a-f]+", false, "xBEEF", 1, 5, {}},
    {"[A-F]+", true, "beef", kNoMatch, 0, {}},
    {".", true, "", kNoMatch, 0, {}},
    // Greedy against lazy.
    {"{a*}{a*}", true, "aaa", 0, 3, {"aaa", ""}},
    {"{a*?}{a*}", true, "aaa", 0, 3, {"", "aaa"}},
    {"{a+}{a*}", true, "aaa", 0, 3, {"aaa", ""}},
    {"{a+?}{a*}", true, "aaa", 0, 3, {"a", "aa"}},
    {"{a?}{a*}", true, "aaa", 0, 3, {"a", "aa"}},
    {"{a??}{a*}", true, "aaa", 0, 3, {"", "aaa"}},
    {"<{.+}>", true, "<a><b>", 0, 6, {"a><b"}},
    {"<{.+?}>", true, "<a><b>", 0, 3, {"a"}},
    {"{(ab)+}", true, "ababa", 0, 4, {"abab"}},
    // Negative look-ahead of one atom; its groups are undone.
    {"a!b", true, "ab ac", 3, 4, {}},
    {"!{x}.", true, "ab", 0, 1, {kUnset}},
    {"!(ab)a.", true, "abac", 2, 4, {}},
    {"a!", true, "a!", 0, 2, {}},
    // Stored patterns.
    {kCoordinate, true, "10", 0, 2, {kUnset, kUnset, kUnset, "10"}},
    {kCoordinate, true, "pp l + 5.5", 0, 10, {"pp", "l", "+", "5.5"}},
    {kCoordinate, true, " r-3 ", 0, 5, {"", "r", "-", "3"}},
    {kCoordinate, true, "w", 0, 1, {"", "w", kUnset, kUnset}},
    {kCoordinate, true, "", 0, 0, {kUnset, kUnset, kUnset, kUnset}},
    {kCoordinate, true, "x", kNoMatch, 0, {}},
    {kCoordinate, true, "1.", kNoMatch, 0, {}},
    {kDeltaKey, true, "group12", 0, 7, {"group", "12"}},
    {kDeltaKey, true, "group", kNoMatch, 0, {}},
    {kDeltaKey, true, "xgroup1", kNoMatch, 0, {}},
    {kDeltaKey, true, "group1a", kNoMatch, 0, {}},
};

class RegExpMatchTest : public testing::TestWithParam<MatchRow>
{
};

// Compiles the row's pattern, searches a local copy of its text, and turns the resulting pointers
// back into offsets by subtracting the start of that copy.
TEST_P(RegExpMatchTest, MatchesAsExpected)
{
    const MatchRow& row = GetParam();
    RegExp re;
    ASSERT_EQ(re.Parse(row.pattern, row.caseSensitive), 0);
    RegExpMatchContext context;
    // The caller's own buffer: positions must point into it, not into a copy.
    const std::string text = row.text;
    const char* end = nullptr;
    const bool found = re.Match(text.c_str(), &context, &end);
    ASSERT_EQ(found, row.start != kNoMatch);
    if (!found)
        return;
    EXPECT_EQ(context.GetMatchStart() - text.c_str(), row.start);
    EXPECT_EQ(context.GetMatchEnd() - text.c_str(), row.end);
    // On success the out position equals the end of the match, so a caller can go on searching
    // from there.
    EXPECT_EQ(end, context.GetMatchEnd());
    // The context must report every group of the pattern, including those that took no part; this
    // is asserted before groups are read by index.
    ASSERT_EQ(context.GetGroupCount(), re.GetGroupCount());
    for (std::size_t g = 0; g < row.groups.size(); ++g)
    {
        const int group = static_cast<int>(g);
        // Building a std::string makes this a comparison of characters, not of pointers. It also
        // means a null entry in a row's groups is not allowed.
        if (std::string(row.groups[g]) == kUnset)
        {
            EXPECT_FALSE(context.GroupMatched(group)) << "group " << g;
            continue;
        }
        // Asserted, not just expected, so that the positions below are never read from a group
        // that has none.
        ASSERT_TRUE(context.GroupMatched(group)) << "group " << g;
        EXPECT_GE(context.GetGroupStart(group), text.c_str());
        EXPECT_LE(context.GetGroupEnd(group), text.c_str() + text.size());
        // The group text keeps the spelling of the searched text even when case is ignored:
        // "{[a-z]+} \\0" on "Hello HELLO" yields "Hello", not "hello".
        EXPECT_EQ(std::string(context.GetGroupText(group)), row.groups[g]) << "group " << g;
    }
}

// Each row becomes a test named by its index in the table, so inserting a row in the middle
// renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, RegExpMatchTest, testing::ValuesIn(kMatchRows));

struct ErrorRow
{
    const char* pattern;
    int code;
};

// The codes are the indexes of the messages checked in the ErrorTexts test. Code 9 covers whatever
// could repeat without consuming text: "{a?}+" has a group that may be empty, and "!a*" repeats a
// look-ahead, which consumes nothing. In "{a\\1}" the only group is number 0, so the reference to
// 1 gives code 7.
TEST(RegExpParse, ErrorCodesFromSmallestPatterns)
{
    const ErrorRow rows[] = {
        {"{a", 2},    {"{a)", 2},       {"(a", 3},       {"(a}", 3},   {"[a", 4},
        {"[a-]", 4},  {"[a-", 4},       {"[", 4},        {"[]", 6},    {"[^]", 6},
        {"\\0", 7},   {"{a}{b}\\5", 7}, {"{a\\1}", 7},   {"[z-a]", 8}, {"(a*)*", 9},
        {"{a?}+", 9}, {"!a*", 9},       {"{a?}\\0*", 9}, {"()+", 9},
    };
    for (const ErrorRow& row : rows)
    {
        RegExp re;
        EXPECT_EQ(re.Parse(row.pattern, true), row.code) << row.pattern;
        // The object keeps the code, so it can be asked for after Parse has returned.
        EXPECT_EQ(re.GetError(), row.code) << row.pattern;
        RegExpMatchContext context;
        EXPECT_FALSE(re.Match("aaaa", &context)) << "a failed pattern never matches: " << row.pattern;
    }
    RegExp re;
    EXPECT_EQ(re.Parse(nullptr, true), 10);
    // A repeated back reference is fine when its group cannot be empty.
    EXPECT_EQ(re.Parse("{a}\\0*", true), 0);
    // The same reference with * is refused with code 9 above; ? tries it at most once, so an empty
    // group can't cause an endless loop.
    EXPECT_EQ(re.Parse("{a?}\\0?", true), 0);
}

TEST(RegExpParse, ErrorTexts)
{
    // Users see these texts when a find or filter pattern does not compile.
    const char* const texts[] = {
        "RegExp Parse Error: Unknown Error!",
        "RegExp Parse Error: Out of memory",
        "RegExp Parse Error: A closing brace was expected",
        "RegExp Parse Error: A closing parenthesis was expected",
        "RegExp Parse Error: A closing bracket was expected",
        "RegExp Parse Error: An unexpected fatal error occurred",
        "RegExp Parse Error: A range expression was empty",
        "RegExp Parse Error: A back reference was made to a group that did not exist",
        "RegExp Parse Error: An invalid range was specified",
        "RegExp Parse Error: A repeat operator (* or +) was applied to an expression that could be empty",
        "RegExp Parse Error: The input string was invalid",
    };
    for (int code = 0; code <= 10; ++code)
        EXPECT_STREQ(GetRegExpErrorText(code), texts[code]) << "code " << code;
    // Codes just outside the table, on either side, fall back to the text for code 0.
    EXPECT_STREQ(GetRegExpErrorText(11), texts[0]);
    EXPECT_STREQ(GetRegExpErrorText(-1), texts[0]);
}

// Only braces count as groups; the parentheses and the \z abbreviations add none. The coordinate
// rows of the match table rely on this for indexes 0 to 3.
TEST(RegExpParse, CoordinatePatternHasFourGroups)
{
    RegExp re;
    ASSERT_EQ(re.Parse(kCoordinate, true), 0);
    EXPECT_EQ(re.GetGroupCount(), 4);
}

// The first search has to come before Parse, since it checks an object that holds no pattern yet.
TEST(RegExpMatch, NullArgumentsAndUncompiledPattern)
{
    RegExp re;
    RegExpMatchContext context;
    EXPECT_FALSE(re.Match("a", &context)) << "never compiled";
    ASSERT_EQ(re.Parse("a", true), 0);
    EXPECT_FALSE(re.Match(nullptr, &context));
    EXPECT_FALSE(re.Match("a", nullptr));
}

// A failed search still sets the out position. For "z" it is the terminator at offset 4; for
// "^\\d" it stays at offset 0, where the single attempt failed.
TEST(RegExpMatch, OutPositionOfFailedSearch)
{
    RegExp re;
    RegExpMatchContext context;
    const char* text = "x42y";
    const char* end = nullptr;
    ASSERT_EQ(re.Parse("z", true), 0);
    EXPECT_FALSE(re.Match(text, &context, &end));
    EXPECT_EQ(end, text + 4) << "an unanchored search runs to the end";
    ASSERT_EQ(re.Parse("^\\d", true), 0);
    EXPECT_FALSE(re.Match(text, &context, &end));
    EXPECT_EQ(end, text) << "an anchored search makes one attempt";
}

TEST(RegExpMatch, ContextIsReusedAcrossSearches)
{
    RegExp re;
    ASSERT_EQ(re.Parse("{a}|{b}", true), 0);
    RegExpMatchContext context;
    ASSERT_TRUE(re.Match("a", &context));
    EXPECT_TRUE(context.GroupMatched(0));
    ASSERT_TRUE(re.Match("b", &context));
    EXPECT_FALSE(context.GroupMatched(0)) << "groups of an earlier search are cleared";
    EXPECT_EQ(std::string(context.GetGroupText(1)), "b");
}

// Running into the stack bound is not an error: Match just returns false, and StackLimitReached
// tells that apart from a text that was searched in full.
TEST(RegExpMatch, StackBoundEndsThePathologicalSearchAsNoMatch)
{
    RegExp re;
    ASSERT_EQ(re.Parse("{.*}x", true), 0);
    const std::string text(5000, 'a');
    RegExpMatchContext small(4, 256);
    EXPECT_FALSE(re.Match(text.c_str(), &small));
    EXPECT_TRUE(small.StackLimitReached());

    // With the default bound the same pattern copes with 5001 characters: the greedy .* takes them
    // all, then gives back the final x.
    RegExpMatchContext roomy;
    const std::string withX = text + "x";
    EXPECT_TRUE(re.Match(withX.c_str(), &roomy));
    EXPECT_FALSE(roomy.StackLimitReached());

    // Exponential backtracking over a long run is bounded as well.
    ASSERT_EQ(re.Parse("(a|aa)+(a|aa)+(a|aa)+b", true), 0);
    // Only the result is checked here, not which limit or shortcut ended the search.
    RegExpMatchContext bounded(4, 4096);
    EXPECT_FALSE(re.Match(text.c_str(), &bounded));
}

TEST(EscapeRegExpText, EscapesEveryMetacharacter)
{
    CString text("a.b(1)");
    EscapeRegExpText(text);
    EXPECT_EQ(text, CString("a\\.b\\(1\\)"));

    // Holds each metacharacter once and a final x, which must stay without a backslash. The
    // backslash is a metacharacter too, so it comes out doubled.
    CString all("\\.[](){}^-?+*$!|x");
    EscapeRegExpText(all);
    EXPECT_EQ(all, CString("\\\\\\.\\[\\]\\(\\)\\{\\}\\^\\-\\?\\+\\*\\$\\!\\|x"));

    // Escaped text matches itself literally.
    const char* const samples[] = {"asic.", "a.b(1)", "[x]|{y}^$", "c:\\dir\\*.txt", "$"};
    for (const char* sample : samples)
    {
        CString pattern(sample);
        EscapeRegExpText(pattern);
        RegExp re;
        ASSERT_EQ(re.Parse(pattern, true), 0) << sample;
        RegExpMatchContext context;
        ASSERT_TRUE(re.Match(sample, &context)) << sample;
        // Comparing the whole match shows that no character kept a special meaning; an unescaped
        // "$", for instance, would match empty text at the end.
        EXPECT_EQ(std::string(context.GetMatchText()), sample);
    }
    // The counter-check: an unescaped dot would match the X in "asicX".
    CString asic("asic.");
    EscapeRegExpText(asic);
    RegExp re;
    ASSERT_EQ(re.Parse(asic, true), 0);
    RegExpMatchContext context;
    EXPECT_FALSE(re.Match("asicX", &context));
}

TEST(RegExpHelp, TextIsKeptLineForLine)
{
    const std::string help = GetRegExpHelpText();
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Collects only pieces that end in a line feed. Afterwards from is just past the last one, so
    // the next check fails if any text follows it.
    for (std::size_t lf; (lf = help.find('\n', from)) != std::string::npos; from = lf + 1)
        lines.push_back(help.substr(from, lf - from));
    EXPECT_EQ(from, help.size()) << "every line, the last included, ends with a line feed";
    // Kept word for word, including the lines that describe the engine
    // loosely ("? ... (0 or more)", the single-quote half of \q).
    const std::vector<std::string> expected = {
        "Metacharacter Meaning",
        ".   - Matches any single character",
        "[ ] - Matches any character inside the brackets",
        "^   - Negates the character class, or matches the start of a line",
        "-   - Range of characters inside brackets",
        "?   - Preceding expression is optional (0 or more)",
        "+   - Preceding expression matches one or more times",
        "*   - Preceding expression matches zero or more times",
        "??  - Non-greedy versions of ?, +, and *",
        "+?",
        "*?",
        "{ } - Match group",
        "( ) - Grouping operator",
        "\\   - Escape character",
        "\\n  - Match nth match group (zero relative)",
        "$   - Matches the end of line",
        "|   - Separates two expressions, exactly one of which matches",
        "!   - The expression following ! does not match",
        "",
        "Abbreviations",
        "\\a  - Any alphanumeric character: ([a-zA-Z0-9])",
        "\\b  - White space (blank): ([ \\t])",
        "\\c  - Any alphabetic character: ([a-zA-Z])",
        "\\d  - Any decimal digit: ([0-9])",
        "\\h  - Any hexadecimal digit: ([0-9a-fA-F])",
        "\\q  - A quoted string: (\\\"[^\\\"]*\\\")|(\\'[^\\']*\\')",
        "\\w  - A simple word: ([a-zA-Z]+)",
        "\\z  - An integer: ([0-9]+)",
    };
    EXPECT_EQ(lines, expected);
}
} // namespace

namespace
{
TEST(RegExpParse, DeepNestingIsRefusedAndLongAlternationsWork)
{
    RegExp re;
    // 400 levels must still compile, which keeps the refusal of deep nesting from being set too
    // low.
    const std::string nested = std::string(400, '(') + "{a}" + std::string(400, ')');
    ASSERT_EQ(re.Parse(nested.c_str(), true), 0);
    RegExpMatchContext context;
    EXPECT_TRUE(re.Match("xa", &context));

    // Far too deep for any real pattern: refused, never a stack overflow.
    const auto nest = [](std::size_t depth, char open, char close)
    { return std::string(depth, open) + "a" + std::string(depth, close); };
    // Parentheses, braces and a chain of ! all count as nesting. The pattern that is never closed
    // must also give code 1, not 2 or 3, so the depth has to be noticed before the missing closers
    // are.
    const std::string absurd[] = {
        nest(100000, '(', ')'),
        nest(1000000, '(', ')'),
        nest(1000000, '{', '}'),
        std::string(1000000, '(') + std::string(1000000, '{'), // never closed
        std::string(100000, '!'),
    };
    // Prints only three characters and the size, because these patterns run to as many as two
    // million characters.
    for (const std::string& pattern : absurd)
        EXPECT_EQ(re.Parse(pattern.c_str(), true), 1) << pattern.substr(0, 3) << "... of " << pattern.size();

    std::string words;
    for (int i = 0; i < 5000; ++i)
        words += "(w" + std::to_string(i) + ")|";
    words += "(end)";
    ASSERT_EQ(re.Parse(words.c_str(), true), 0);
    ASSERT_TRUE(re.Match("the end", &context));
    EXPECT_EQ(std::string(context.GetMatchText()), "end");
    // At the w, the alternatives w0 to w3 fail and w4 matches; w4999 comes later in the list and
    // is not tried, so the match is the shorter "w4".
    ASSERT_TRUE(re.Match("a w4999 b", &context));
    EXPECT_EQ(std::string(context.GetMatchText()), "w4") << "alternatives are tried in order";
}
} // namespace

TEST(RegExpMatch, NestedRepetitionsStopAtTheStepBudget)
{
    // Each extra letter doubled the work of these searches (the character
    // every match needs is there, just not where it could end one); they
    // now end, as no match, once the budget for their text is spent.
    struct Case
    {
        const char* pattern;
        std::string text;
    } cases[] = {
        {"{[a-z]+}*0", std::string(40, 'q') + " 0"},
        {"((a|b)+)+c", std::string(40, 'a') + " c"},
        {"{(x|x)+}+y", std::string(40, 'x') + " y"},
    };
    // Each text puts a space before the needed last character, so the long run can never be
    // followed by it and the engine would have to try every way of splitting the run.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        RegExp re;
        ASSERT_EQ(re.Parse(c.pattern, true), 0);
        // Runs on its own thread so that a hang can be timed. launch::async is needed: a deferred
        // task would make wait_for return at once with a status other than ready. The context
        // lives on that thread, so its flag is returned along with the result.
        auto result = std::async(std::launch::async, [&re, &c] {
            RegExpMatchContext context;
            const bool found = re.Match(c.text.c_str(), &context);
            return std::make_pair(found, context.StepLimitReached());
        });
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            std::fprintf(stderr, "the search hangs on %s\n", c.pattern);
            // A normal failure would not get out of here, since the destructor of a future from
            // std::async waits for its task. _Exit ends the process without running destructors.
            std::_Exit(1);
        }
        const auto [found, limited] = result.get();
        EXPECT_FALSE(found);
        // Tells a search cut off by the budget from one that tried everything and found nothing.
        EXPECT_TRUE(limited);

        // The same pattern still finds what is there, and a plain search
        // over a long text is far from the budget.
        const std::string matching = c.text.substr(0, 4) + c.text.back();
        RegExpMatchContext context;
        // The text is the first four letters and the last character, such as "qqqq0", with no
        // space between them.
        EXPECT_TRUE(re.Match(matching.c_str(), &context)) << matching;
        EXPECT_FALSE(context.StepLimitReached());
    }
    RegExp plain;
    ASSERT_EQ(plain.Parse("{[a-z]+}=[0-9]+;", true), 0);
    std::string log;
    for (int i = 0; i < 20000; ++i)
        log += "name value; ";
    log += "key=12;";
    RegExpMatchContext context;
    // The log is 20000 times 12 characters before "key=12;". No earlier word is followed by =, so
    // the search has to cross the whole text and still stay within its budget.
    EXPECT_TRUE(plain.Match(log.c_str(), &context));
    EXPECT_EQ(std::string(context.GetGroupText(0)), "key");
    EXPECT_FALSE(context.StepLimitReached());
}
