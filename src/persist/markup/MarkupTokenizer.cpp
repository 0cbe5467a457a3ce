#include "persist/markup/MarkupTokenizer.h"

#include <string>

namespace
{
// ASCII classes only: bytes of UTF-8 sequences are never letters here.
bool IsNameChar(int ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

bool IsNumberChar(int ch)
{
    return (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.';
}

bool IsBlank(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

template <typename Predicate>
std::size_t RunLength(std::string_view text, Predicate belongs)
{
    std::size_t n = 0;
    while (n < text.size() && belongs(static_cast<unsigned char>(text[n])))
        ++n;
    return n;
}
} // namespace

int MarkupTokenizer::GetChar(MarkupInput& in)
{
    const int ch = in.Get();
    if (ch != MarkupInput::kEof)
        Count(static_cast<unsigned char>(ch));
    return ch;
}

void MarkupTokenizer::PutBack(MarkupInput& in, int ch)
{
    if (ch == MarkupInput::kEof)
        return;
    in.Unget();
    if (ch == '\n' || ch == '\r')
    {
        // Undo the line end completely, or it would be counted again when
        // the character is read the second time.
        --m_line;
        m_column = m_columnBeforeLineEnd;
    }
    else if ((ch & 0xC0) != 0x80)
    {
        --m_column;
    }
}

std::string_view MarkupTokenizer::Consume(MarkupInput& in, std::size_t count)
{
    const std::string_view run = in.Rest().substr(0, count);
    for (char ch : run)
        Count(static_cast<unsigned char>(ch));
    in.Skip(run.size());
    return run;
}

void MarkupTokenizer::GetToken(MarkupInput& in, MarkupToken& token)
{
    // Leading blanks are no token.
    Consume(in, RunLength(in.Rest(), IsBlank));

    token.kind = MarkupTokenKind::Nothing;
    token.text.Empty();
    const int ch = GetChar(in);

    if (ch == '"' || ch == '\'')
    {
        const std::size_t end = in.Rest().find(static_cast<char>(ch));
        if (end == std::string_view::npos)
        {
            Consume(in, in.Rest().size());
            token.kind = MarkupTokenKind::Error;
            return;
        }
        token.kind = MarkupTokenKind::QuotedString;
        token.text = CString(Consume(in, end));
        GetChar(in); // the closing mark
        return;
    }

    if (ch == MarkupInput::kEof)
    {
        token.kind = MarkupTokenKind::EndOfFile;
        return;
    }

    if (IsNameChar(ch) || ch == '+' || ch == '-' || ch == '.')
    {
        const bool name = IsNameChar(ch);
        std::string text(1, static_cast<char>(ch));
        text += name ? Consume(in, RunLength(in.Rest(), IsNameChar)) : Consume(in, RunLength(in.Rest(), IsNumberChar));
        token.kind = name ? MarkupTokenKind::Name : MarkupTokenKind::Number;
        token.text = CString(std::move(text));
        return;
    }

    switch (ch)
    {
    case '<': {
        const int next = GetChar(in);
        if (next == '/')
        {
            token.kind = MarkupTokenKind::CloseTag;
            token.text = "</";
            return;
        }
        if (next != '!')
        {
            PutBack(in, next);
            token.kind = MarkupTokenKind::StartTag;
            token.text = "<";
            return;
        }
        const int first = GetChar(in);
        if (first != '-')
        {
            token.kind = MarkupTokenKind::Keyword;
            return;
        }
        const int second = GetChar(in);
        if (second != '-')
        {
            PutBack(in, second);
            return; // "<!-" alone starts no token
        }
        // A comment runs to the first "-->".
        const std::size_t end = in.Rest().find("-->");
        if (end == std::string_view::npos)
        {
            Consume(in, in.Rest().size());
            token.kind = MarkupTokenKind::Error;
            return;
        }
        token.kind = MarkupTokenKind::Comment;
        token.text = CString(Consume(in, end));
        Consume(in, 3);
        return;
    }
    case '/':
        if (GetChar(in) == '>')
        {
            token.kind = MarkupTokenKind::ShortcutClose;
            token.text = "/>";
        }
        else
        {
            token.kind = MarkupTokenKind::Error;
            token.text = "/";
        }
        return;
    case '>':
        token.kind = MarkupTokenKind::EndTag;
        token.text = ">";
        return;
    case '=':
        token.kind = MarkupTokenKind::Equals;
        token.text = "=";
        return;
    default:
        PutBack(in, ch);
        return;
    }
}

void MarkupTokenizer::ReadCharacterData(MarkupInput& in, MarkupToken& token)
{
    const std::size_t end = in.Rest().find('<');
    std::string text = token.text.str();
    if (end == std::string_view::npos)
    {
        text += Consume(in, in.Rest().size());
        token.kind = MarkupTokenKind::EndOfFile;
        token.text = CString(std::move(text));
        return;
    }
    text += Consume(in, end);
    token.kind = MarkupTokenKind::CharacterData;
    token.text = CString(std::move(text));
}
