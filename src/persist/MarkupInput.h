#pragma once

#include <cstddef>
#include <string>

// The characters of one mark-up document, read one at a time with one
// character of push-back. The text is held whole: panel files are small and
// the reader is faster for it.
class MarkupInput
{
public:
    static constexpr int kEof = -1;

    MarkupInput() = default;
    explicit MarkupInput(std::string text) : m_text(std::move(text)) {}

    // Text as a text-mode read on the original platform delivers it: every
    // CR LF pair becomes one LF and a Ctrl-Z (0x1A) ends the text.
    static std::string FromFileBytes(std::string bytes);

    int Get()
    {
        if (m_pos >= m_text.size())
        {
            m_pos = m_text.size() + 1; // so that a put-back of the end is harmless
            return kEof;
        }
        return static_cast<unsigned char>(m_text[m_pos++]);
    }
    void Unget()
    {
        if (m_pos > 0)
            --m_pos;
    }

private:
    std::string m_text;
    std::size_t m_pos = 0;
};
