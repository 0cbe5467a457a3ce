#include "persist/markup/MarkupInput.h"
#include "persist/markup/MarkupTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Read
{
    MarkupTokenKind kind;
    std::string text;
    std::string name;
    int line;
    int column;
};

std::vector<Read> Tokens(const std::string& text)
{
    MarkupInput in(MarkupInput::FromFileBytes(text));
    MarkupTokenizer tokenizer;
    std::vector<Read> out;
    MarkupToken token;
    do
    {
        tokenizer.GetToken(in, token);
        out.push_back({token.kind, token.text.str(), token.GetName().str(), tokenizer.GetLine(), tokenizer.GetColumn()});
        if (token.kind == MarkupTokenKind::Nothing)
            break; // the character stays in the input
    } while (token.kind != MarkupTokenKind::EndOfFile && out.size() < 50);
    return out;
}

using K = MarkupTokenKind;

TEST(MarkupTokenizer, EveryKindWithItsTextNameAndPosition)
{
    const std::vector<Read> got = Tokens("<a b='x y' c=+1.5e>\r\n\t</a><!DOC><!-- c --><x/>_9 \"q\" /z");
    const std::vector<Read> expected = {
        {K::StartTag, "<", "<", 1, 2},
        {K::Name, "a", "a", 1, 3},
        {K::Name, "b", "b", 1, 5},
        {K::Equals, "=", "=", 1, 6},
        {K::QuotedString, "x y", "x y", 1, 11},
        {K::Name, "c", "c", 1, 13},
        {K::Equals, "=", "=", 1, 14},
        {K::Number, "+1.5", "+1.5", 1, 18},
        {K::Name, "e", "e", 1, 19},
        {K::EndTag, ">", ">", 1, 20},
        {K::CloseTag, "</", "</", 2, 4},
        {K::Name, "a", "a", 2, 5},
        {K::EndTag, ">", ">", 2, 6},
        {K::Keyword, "", "keyword", 2, 9},
        {K::Name, "OC", "OC", 2, 11},
        {K::EndTag, ">", ">", 2, 12},
        {K::Comment, " c ", " c ", 2, 22},
        {K::StartTag, "<", "<", 2, 23},
        {K::Name, "x", "x", 2, 24},
        {K::ShortcutClose, "/>", "/>", 2, 26},
        {K::Name, "_9", "_9", 2, 28},
        {K::QuotedString, "q", "q", 2, 32},
        {K::Error, "/", "/", 2, 35},
        {K::EndOfFile, "", "<end-of-file>", 2, 35},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, expected[i].kind);
        EXPECT_EQ(got[i].text, expected[i].text);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].line, expected[i].line);
        EXPECT_EQ(got[i].column, expected[i].column);
    }
}

TEST(MarkupTokenizer, TokensThatStartNothingOrFail)
{
    const struct
    {
        const char* input;
        MarkupTokenKind kind;
        const char* name;
    } cases[] = {
        {"<!-x", K::Nothing, "<nothing>"},
        {"?", K::Nothing, "<nothing>"},
        {"\xC3\xA9", K::Nothing, "<nothing>"},
        {"'open", K::Error, "<error>"},
        {"<!-- open", K::Error, "<error>"},
        {"", K::EndOfFile, "<end-of-file>"},
        {"abc\x1A<x>", K::Name, "abc"},
    };
    for (const auto& c : cases)
    {
        const std::vector<Read> got = Tokens(c.input);
        EXPECT_EQ(got.front().kind, c.kind) << c.input;
        EXPECT_EQ(got.front().name, c.name) << c.input;
    }
    // A Ctrl-Z ends the text: nothing after it is a token.
    const std::vector<Read> cut = Tokens("abc\x1A<x>");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].kind, K::EndOfFile);
    EXPECT_EQ(MarkupToken::KindName(K::Number), std::string("<unknown>"));
    EXPECT_EQ(MarkupToken::KindName(K::CharacterData), std::string("character data"));
}
} // namespace
