#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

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
            return kEof;
        return static_cast<unsigned char>(m_text[m_pos++]);
    }
    // Steps back over the last character read (never call it after kEof).
    void Unget()
    {
        if (m_pos > 0)
            --m_pos;
    }
    // What is left to read, for scanning runs of characters at once.
    std::string_view Rest() const { return std::string_view(m_text).substr(m_pos); }
    void Skip(std::size_t count) { m_pos = std::min(m_pos + count, m_text.size()); }

private:
    std::string m_text;
    std::size_t m_pos = 0;
};
