// A search skips start positions that cannot begin a match and reads the text
// case-folded in place. Both must be invisible: over a generated corpus of
// patterns and texts (case-insensitive and multi-byte UTF-8 included), a
// search gives exactly what the plain procedure gives: one anchored attempt
// at every start position in turn, on a lower-cased copy when case is
// ignored.
#include "values/RegExp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
std::string LowerAscii(std::string text)
{
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// Offsets into the searched text; -1 where a position is unset.
struct SearchOutcome
{
    bool found = false;
    std::int64_t start = -1;
    std::int64_t end = -1;
    std::int64_t stop = -1; // the out position of the search
    bool stackLimit = false;
    std::vector<std::int64_t> groups; // start, end per group

    bool operator==(const SearchOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SearchOutcome& o)
{
    os << (o.found ? "match " : "no match ") << o.start << ".." << o.end << " stop " << o.stop
       << (o.stackLimit ? " stack limit" : "") << " groups";
    for (std::int64_t g : o.groups)
        os << ' ' << g;
    return os;
}

std::int64_t Offset(const char* p, const char* base)
{
    return p ? p - base : -1;
}

void RecordGroups(SearchOutcome& o, const RegExpMatchContext& context, const char* base)
{
    for (int g = 0; g < context.GetGroupCount(); ++g)
    {
        o.groups.push_back(Offset(context.GetGroupStart(g), base));
        o.groups.push_back(Offset(context.GetGroupEnd(g), base));
    }
}

SearchOutcome Search(const RegExp& re, const std::string& text, std::size_t stackBound)
{
    RegExpMatchContext context(4, stackBound);
    const char* end = nullptr;
    SearchOutcome o;
    o.found = re.Match(text.c_str(), &context, &end);
    o.stop = Offset(end, text.c_str());
    o.stackLimit = context.StackLimitReached();
    if (o.found)
    {
        o.start = Offset(context.GetMatchStart(), text.c_str());
        o.end = Offset(context.GetMatchEnd(), text.c_str());
        RecordGroups(o, context, text.c_str());
    }
    return o;
}

// The plain procedure, built from the public interface alone: the pattern
// anchored and compiled case-sensitively, tried on each suffix of the text.
// An attempt never looks before its start, so an attempt on a suffix is the
// attempt at that position.
SearchOutcome PlainSearch(const std::string& pattern, bool caseSensitive, const std::string& text,
                    std::size_t stackBound)
{
    const std::string subject = caseSensitive ? text : LowerAscii(text);
    const std::string source = caseSensitive ? pattern : LowerAscii(pattern);
    const bool anchored = !source.empty() && source[0] == '^';
    RegExp attempt;
    if (attempt.Parse((anchored ? source : "^" + source).c_str(), true) != 0)
        return {};
    SearchOutcome o;
    std::int64_t start = 0;
    for (;;)
    {
        RegExpMatchContext context(4, stackBound);
        const char* suffix = subject.c_str() + start;
        if (attempt.Match(suffix, &context))
        {
            o.found = true;
            o.start = start;
            o.end = start + (context.GetMatchEnd() - suffix);
            o.stop = o.end;
            RecordGroups(o, context, subject.c_str());
            // Group offsets are offsets in the copy, which are the text's.
            return o;
        }
        if (context.StackLimitReached())
        {
            o.stackLimit = true;
            break;
        }
        if (anchored || subject[static_cast<std::size_t>(start)] == '\0')
            break;
        ++start;
        if (subject[static_cast<std::size_t>(start)] == '\0')
            break;
    }
    o.stop = start;
    return o;
}

// Random patterns in the engine's own dialect over a small alphabet, so that
// matches, near misses and backtracking are all frequent.
class PatternMaker
{
public:
    explicit PatternMaker(std::uint32_t seed) : m_random(seed) {}

    std::string Pattern()
    {
        m_groups = 0;
        std::string p;
        if (Pick(6) == 0)
            p += '^';
        p += Sequence(0);
        if (Pick(6) == 0)
            p += '$';
        return p;
    }

    std::string Text()
    {
        static const char* const pieces[] = {"a", "b", "c",  "A",  "B",  "C",  "1",        "9",
                                             " ", "x", "\"", "'",  ".",  "\t", "\r\n",     "\n",
                                             "\xc3\xa9" /* e acute */, "\xc3\x89" /* E acute */,
                                             "\xc3\xbc" /* u umlaut */, "\xe2\x82\xac" /* euro */};
        std::string t;
        const unsigned length = Pick(12);
        for (unsigned i = 0; i < length; ++i)
            t += pieces[Pick(std::size(pieces))];
        return t;
    }

private:
    unsigned Pick(std::size_t n) { return static_cast<unsigned>(m_random() % n); }

    std::string Sequence(int depth)
    {
        std::string s;
        const unsigned elements = 1 + Pick(3);
        for (unsigned i = 0; i < elements; ++i)
        {
            s += Element(depth);
            while (Pick(4) == 0)
                s += "|" + Element(depth);
        }
        return s;
    }

    std::string Element(int depth)
    {
        static const char* const quantifiers[] = {"", "", "", "?", "*", "+", "??", "*?", "+?"};
        return Atom(depth) + quantifiers[Pick(std::size(quantifiers))];
    }

    std::string Atom(int depth)
    {
        static const char* const literals[] = {"a", "b", "c", "A", "B", "x", "1", " ", "\\.", "\"",
                                               "\xc3\xa9", "\xc3\x89", "\xe2\x82\xac"};
        static const char* const classes[] = {"[a-c]", "[^b]", "[A-Z]", "[0-9x]", "[\xc3\xa9\xc3\xbc]",
                                               "[^a-z]", "[\\t ]", "[^\\\"]"};
        static const char* const abbreviations[] = {"\\a", "\\b", "\\c", "\\d", "\\h",
                                                    "\\n", "\\q", "\\w", "\\z"};
        const unsigned kind = Pick(depth < 3 ? 10 : 5);
        switch (kind)
        {
        case 0:
        case 1:
            return literals[Pick(std::size(literals))];
        case 2:
            return ".";
        case 3:
            return classes[Pick(std::size(classes))];
        case 4:
            return abbreviations[Pick(std::size(abbreviations))];
        case 5:
        case 6:
        {
            ++m_groups;
            return "{" + Sequence(depth + 1) + "}";
        }
        case 7:
            return "(" + Sequence(depth + 1) + ")";
        case 8:
            return "!" + Atom(depth + 1);
        default:
            if (m_groups == 0)
                return "b";
            return "\\" + std::to_string(Pick(static_cast<std::size_t>(m_groups)));
        }
    }

    std::mt19937 m_random;
    int m_groups = 0;
};

TEST(RegExpCorpus, SearchGivesWhatPlainAttemptsGive)
{
    std::vector<std::string> patterns = {
        // The log window's kinds of search, and the stored patterns.
        "(warning)|(error)|(fatal)",
        "[0-9]+ms",
        "nack",
        "error: {\\w} at sub={\\z}",
        "^\\b*({p*} *{[tlbrwh]} *{[-+]}?)? *{\\z(.\\z)?}?\\b*$",
        "^{group}{\\d+}$",
        // Starts that consume nothing: look-aheads, optional atoms, back
        // references to empty groups, the end of the text.
        "!a.",
        "!ab",
        "{a?}\\0b",
        "a?b",
        "$",
        "a$",
        "\xc3\xa9t\xc3\xa9",
        "{[^a-z]+}",
        // Plain characters every match contains, first or further on.
        "ab{c}",
        "a*bc",
        "{\\z} ms",
        "x(a|b)ab",
    };
    PatternMaker maker(20261214);
    for (int i = 0; i < 400; ++i)
        patterns.push_back(maker.Pattern());
    std::vector<std::string> texts = {"", "a", "warning: x", "Error: NACK at sub=17", "12 34ms", "pp l + 5.5",
                                      "group12", "ab", "\xc3\x89T\xc3\x89 \xc3\xa9t\xc3\xa9", "aaaaBC", "12 MS 7 ms", "xbAB xaab"};
    for (int i = 0; i < 60; ++i)
        texts.push_back(maker.Text());

    // The default bound, and one so small that attempts reach it.
    const std::size_t stackBounds[] = {RegExpMatchContext::kDefaultMaxStackSize, 6};
    int compiled = 0;
    int matched = 0;
    for (const std::string& pattern : patterns)
    {
        for (const bool caseSensitive : {true, false})
        {
            RegExp re;
            if (re.Parse(pattern.c_str(), caseSensitive) != 0)
                continue;
            ++compiled;
            for (const std::string& text : texts)
                for (const std::size_t bound : stackBounds)
                {
                    const SearchOutcome expected = PlainSearch(pattern, caseSensitive, text, bound);
                    const SearchOutcome got = Search(re, text, bound);
                    ASSERT_EQ(got, expected) << "pattern '" << pattern << "' "
                                             << (caseSensitive ? "case-sensitive" : "ignoring case") << " on '"
                                             << text << "' with stack bound " << bound;
                    matched += got.found ? 1 : 0;
                }
        }
    }
    // The corpus is only worth something if it exercises both outcomes.
    EXPECT_GT(compiled, 400);
    EXPECT_GT(matched, 1000);
}
} // namespace
