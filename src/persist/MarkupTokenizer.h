#pragma once

#include "persist/MarkupInput.h"
#include "persist/MarkupToken.h"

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

    int m_line = 1;
    int m_column = 1;
    int m_columnBeforeLineEnd = 1;
};
