#pragma once

#include "persist/markup/MarkupInput.h"
#include "persist/markup/MarkupToken.h"

// Splits mark-up into tokens and keeps the 1-based line and column of the
// reading position (the position after the last character read). It holds
// no input of its own: every operation takes the input it reads.
class MarkupTokenizer
{
public:
    void Reset()
    {
        m_line = 1;
        m_column = 1;
        m_columnBeforeLineEnd = 1;
    }
    int GetLine() const { return m_line; }
    int GetColumn() const { return m_column; }

    // Reads the next token into `token`.
    void GetToken(MarkupInput& in, MarkupToken& token);
    // Reads character data in element content: the token's text begins it,
    // then everything up to (not including) the next '<'. The token becomes
    // character data, or the end of file when the text runs out first.
    void ReadCharacterData(MarkupInput& in, MarkupToken& token);

private:
    int GetChar(MarkupInput& in);
    void PutBack(MarkupInput& in, int ch);
    // Moves over `count` characters of the input at once, keeping line and
    // column as GetChar would.
    std::string_view Consume(MarkupInput& in, std::size_t count);
    void Count(unsigned char ch)
    {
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
    }

    int m_line = 1;
    int m_column = 1;
    int m_columnBeforeLineEnd = 1;
};
