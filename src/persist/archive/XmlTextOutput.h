#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zyn::archive
{
// The text writer under the XML archive: elements, attributes and text with
// the archive's layout (one tab per level, a line per element), collected in
// its own buffer and handed to the target stream in large pieces. The bytes
// are those libxml2's text writer gives for the same calls with indenting on
// and a tab as the indent string, which is what stored documents were
// written with.
//
// A call that would give a malformed document (an empty name, an attribute
// after the element's content, an end without an open element) writes
// nothing and returns false. Stream errors are left to the stream's state.
class XmlTextOutput
{
public:
    explicit XmlTextOutput(std::ostream& target);
    // Hands over what is still buffered; errors are left in the stream.
    ~XmlTextOutput();
    XmlTextOutput(const XmlTextOutput&) = delete;
    XmlTextOutput& operator=(const XmlTextOutput&) = delete;

    // Text as it stands. Closes the open start tag first.
    void Raw(std::string_view text);
    // Text with < > & " and carriage return escaped (as it stands outside
    // any element). It ends at a zero byte.
    void Text(std::string_view text);
    bool StartElement(std::string_view name);
    // An attribute of the element just started. The value ends at a zero
    // byte; line breaks, tabs, the mark-up characters and (in UTF-8 text)
    // every non-ASCII character become character references.
    bool Attribute(std::string_view name, std::string_view value);
    // "<name/>" when the element has no content, else its end tag.
    bool EndElement();
    // <!DOCTYPE name>: only before the first element.
    bool Doctype(std::string_view name);
    // The name of the innermost open element ("" when none is open).
    std::string_view CurrentElement() const
    {
        return m_open.empty() ? std::string_view()
                              : std::string_view(m_names).substr(m_open.back().nameStart, m_open.back().nameLength);
    }
    // Ends every open element and hands everything to the stream.
    void EndDocument();
    void Flush();

private:
    struct Open
    {
        std::size_t nameStart;
        std::size_t nameLength;
        bool hasContent;
    };

    void Put(std::string_view text) { m_buffer.append(text); }
    void Indent(std::size_t levels) { m_buffer.append(levels, '\t'); }
    void CloseStartTag();
    void FlushWhenFull()
    {
        if (m_buffer.size() >= kFlushSize) [[unlikely]]
            Flush();
    }

    static constexpr std::size_t kFlushSize = 64 * 1024;

    std::ostream& m_target;
    std::string m_buffer;
    std::string m_names; // the open elements' names, one after the other
    std::vector<Open> m_open;
    // An end tag after content goes on a line of its own unless text came
    // last.
    bool m_indentEnd = true;
};
} // namespace zyn::archive
