#include "persist/MarkupTokenizer.h"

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
} // namespace

int MarkupTokenizer::GetChar(MarkupInput& in)
{
    const int ch = in.Get();
    if (ch == MarkupInput::kEof)
        return ch;
    if (ch == '\n' || ch == '\r')
    {
        m_columnBeforeLineEnd = m_column;
        ++m_line;
        m_column = 1;
    }
    else if ((ch & 0xC0) != 0x80)
    {
        // A column is a character: the continuation bytes of a UTF-8
        // sequence do not count, so a converted legacy file reports the
        // columns it always did.
        ++m_column;
    }
    return ch;
}

void MarkupTokenizer::PutBack(MarkupInput& in, int ch)
{
    in.Unget();
    if (ch == MarkupInput::kEof)
        return;
    if (ch == '\n' || ch == '\r')
    {
        // Undo the line end completely, or it would be counted again when
        // the character is read the second time.
        --m_line;
        m_column = m_columnBeforeLineEnd;
    }
    else
    {
        --m_column;
    }
}

void MarkupTokenizer::GetToken(MarkupInput& in, MarkupToken& token)
{
    for (;;)
    {
        token.kind = MarkupTokenKind::Nothing;
        token.text.Empty();
        int ch = GetChar(in);

        if (IsBlank(ch))
        {
            do
                ch = GetChar(in);
            while (IsBlank(ch));
            PutBack(in, ch);
            continue;
        }

        if (ch == '"' || ch == '\'')
        {
            const int mark = ch;
            std::string text;
            for (ch = GetChar(in); ch != mark && ch != MarkupInput::kEof; ch = GetChar(in))
                text += static_cast<char>(ch);
            if (ch == MarkupInput::kEof)
            {
                token.kind = MarkupTokenKind::Error;
                return;
            }
            token.kind = MarkupTokenKind::QuotedString;
            token.text = CString(std::move(text));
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
            for (ch = GetChar(in); name ? IsNameChar(ch) : IsNumberChar(ch); ch = GetChar(in))
                text += static_cast<char>(ch);
            PutBack(in, ch);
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
            std::string text;
            for (;;)
            {
                ch = GetChar(in);
                if (ch == MarkupInput::kEof)
                {
                    token.kind = MarkupTokenKind::Error;
                    return;
                }
                text += static_cast<char>(ch);
                if (ch == '>' && text.size() >= 3 && text.compare(text.size() - 3, 3, "-->") == 0)
                {
                    text.resize(text.size() - 3);
                    token.kind = MarkupTokenKind::Comment;
                    token.text = CString(std::move(text));
                    return;
                }
            }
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
}

void MarkupTokenizer::ReadCharacterData(MarkupInput& in, MarkupToken& token)
{
    std::string text = token.text.str();
    for (;;)
    {
        const int ch = GetChar(in);
        if (ch == MarkupInput::kEof)
        {
            token.kind = MarkupTokenKind::EndOfFile;
            token.text = CString(std::move(text));
            return;
        }
        if (ch == '<')
        {
            PutBack(in, ch);
            token.kind = MarkupTokenKind::CharacterData;
            token.text = CString(std::move(text));
            return;
        }
        text += static_cast<char>(ch);
    }
}
