/*
 * Checks the CString text class from outside: construction, extraction, searching, editing,
 * comparison, formatting, and conversion to and from QString. Each test builds its own strings, so
 * the tests depend on no shared object, but the locale test switches the locale of the process and
 * has to put it back before it ends. Positions and lengths are signed ints, and much of what is
 * pinned here is what happens at the edges: negative or too large positions, absent search texts,
 * and a source that is also the target.
 */
#include "platform/CString.h"

#include <gtest/gtest.h>

#include <QString>

#include <clocale>
#include <type_traits>

namespace
{
static_assert(!std::is_same_v<CString, std::string>, "CString must be a type of its own");
static_assert(!std::is_convertible_v<std::string, CString>, "no silent std::string to CString conversion");

TEST(CString, HoldsZeroBytesAndKnowsItsLength)
{
    // The zero in the middle is why the length is passed in: measured up to the first zero byte,
    // this text would count 1 instead of 3.
    const char raw[] = {'a', '\0', 'b'};
    CString s(raw, 3);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.str(), std::string(raw, 3));
    EXPECT_EQ(s.GetAt(2), 'b');
    EXPECT_EQ(s.GetAt(3), '\0') << "out of range reads give a zero byte, never UB";
    EXPECT_EQ(s.GetAt(-1), '\0');
}

TEST(CString, ExtractionClampsToTheText)
{
    const CString s("abcdef");
    struct Case
    {
        CString got;
        const char* want;
    };
    // Positions are clamped instead of refused. Mid(4, 10) stops at the end and gives "ef", and
    // Mid(-3, 2) starts at 0 but keeps its count of 2, giving "ab". SpanExcluding("dc") stops at
    // the first character from the set, the c at index 2, whatever the order of the set.
    const Case cases[] = {
        {s.Mid(2), "cdef"},     {s.Mid(2, 2), "cd"},   {s.Mid(4, 10), "ef"}, {s.Mid(10), ""},
        {s.Mid(-3, 2), "ab"},   {s.Left(3), "abc"},    {s.Left(99), "abcdef"}, {s.Left(-1), ""},
        {s.Right(2), "ef"},     {s.Right(99), "abcdef"}, {s.SpanIncluding("abx"), "ab"},
        {s.SpanExcluding("dc"), "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(CString, FindAndReverseFind)
{
    const CString s("a.b.c");
    EXPECT_EQ(s.Find('.'), 1);
    EXPECT_EQ(s.Find('.', 2), 3);
    EXPECT_EQ(s.Find('.', 99), -1);
    EXPECT_EQ(s.Find("b.c"), 2);
    EXPECT_EQ(s.Find("zz"), -1);
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.ReverseFind('.'), 3);
    EXPECT_EQ(s.ReverseFind('z'), -1);
    // The lowest position of a character from the set wins, not the order of the set: b stands at
    // 2, c at 4.
    EXPECT_EQ(s.FindOneOf("cb"), 2);
}

TEST(CString, CaseAndTrimOnlyTouchAscii)
{
    CString s(" \tMixed Case \xC3\x84 \r\n");
    s.Trim();
    EXPECT_EQ(s, "Mixed Case \xC3\x84");
    CString lower(s);
    lower.MakeLower();
    EXPECT_EQ(lower, "mixed case \xC3\x84") << "UTF-8 bytes are left as they are";
    s.MakeUpper();
    EXPECT_EQ(s, "MIXED CASE \xC3\x84");

    CString t("xxabcxx");
    t.Trim('x');
    EXPECT_EQ(t, "abc");
    CString u("--ab--");
    u.TrimLeft("-");
    EXPECT_EQ(u, "ab--");
    u.TrimRight("-");
    EXPECT_EQ(u, "ab");
}

TEST(CString, EditsInPlace)
{
    CString s("one two two");
    EXPECT_EQ(s.Replace("two", "2"), 2);
    EXPECT_EQ(s, "one 2 2");
    EXPECT_EQ(s.Replace(' ', '_'), 2);
    EXPECT_EQ(s.Remove('_'), 2);
    EXPECT_EQ(s, "one22");
    // "one22" becomes "one 22", and deleting two characters from position 0 leaves "e 22".
    s.Insert(3, " ");
    s.Delete(0, 2);
    EXPECT_EQ(s, "e 22");
    s.Truncate(1);
    EXPECT_EQ(s, "e");
}

TEST(CString, ComparisonIsBytewiseLikeStrcmp)
{
    EXPECT_LT(CString("a"), CString("b"));
    EXPECT_LT(CString("ab"), CString("abc"));
    EXPECT_GT(CString("\xC3"), CString("z")) << "bytes compare unsigned";
    EXPECT_EQ(CString("abc").Compare("abd"), -1);
    EXPECT_EQ(CString("Brightness").CompareNoCase("BRIGHTNESS"), 0);
    EXPECT_TRUE(CString("x") == "x");
    EXPECT_TRUE(CString("x") != "y");
}

TEST(CString, TokenizeWalksTheText)
{
    // Separators at the start and in runs are skipped, so ",a,,b c," gives a, b and c with no
    // empty tokens between. An empty result together with pos at -1 marks the end.
    const CString s(",a,,b c,");
    int pos = 0;
    EXPECT_EQ(s.Tokenize(", ", pos), "a");
    EXPECT_EQ(s.Tokenize(", ", pos), "b");
    EXPECT_EQ(s.Tokenize(", ", pos), "c");
    EXPECT_EQ(s.Tokenize(", ", pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(CString, FormatIgnoresTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied because a later setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps generates de_DE.UTF-8";
    CString s;
    s.Format("%f|%g|%d|%s", 1.5, 0.25, -3, "x");
    CString long_text;
    // The padding makes 300 digits ending in 7, and "2.5" adds three characters: 303 in all, too
    // long for a small fixed buffer.
    long_text.Format("%0300d%.1f", 7, 2.5);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(s, "1.500000|0.25|-3|x");
    EXPECT_EQ(long_text.GetLength(), 303);
    EXPECT_EQ(long_text.Right(4), "72.5");
}

TEST(CString, FormatMayReadItsOwnText)
{
    // A text formatted from itself (a prefix added, a line appended) must
    // read the old text, short or long enough to need a second pass.
    for (const int length : {3, 300})
    {
        SCOPED_TRACE(length);
        const CString old(CString('a', length));
        CString s(old);
        s.Format("<%s>", static_cast<const char*>(s));
        EXPECT_EQ(s, "<" + old + ">");
        CString t(old);
        t.AppendFormat("|%s", static_cast<const char*>(t));
        EXPECT_EQ(t, old + "|" + old);
    }
}

TEST(CString, RoundTripsThroughQString)
{
    // The literal is split before the e because a hex escape takes in as many hex digits as
    // follow, and e is one.
    const CString s("Gr\xC3\xBC\xC3\x9F" "e \xE2\x84\xA2");
    const QString q = s.ToQString();
    EXPECT_EQ(q, QString::fromUtf8("Grüße ™"));
    EXPECT_EQ(CString::FromQString(q), s);
}

TEST(CString, BufferAccess)
{
    CString s;
    char* p = s.GetBuffer(8);
    p[0] = 'h';
    p[1] = 'i';
    p[2] = '\0';
    // Called without a length, it takes the text up to the zero byte at p[2], so the length is 2
    // and not the 8 asked for.
    s.ReleaseBuffer();
    EXPECT_EQ(s, "hi");
    EXPECT_EQ(s.GetLength(), 2);
}
} // namespace
