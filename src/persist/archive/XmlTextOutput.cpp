#include "persist/archive/XmlTextOutput.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace zyn::archive
{
namespace
{
std::string_view UpToZero(std::string_view text)
{
    const auto* zero = static_cast<const char*>(std::memchr(text.data(), '\0', text.size()));
    return zero ? text.substr(0, static_cast<std::size_t>(zero - text.data())) : text;
}

const char* ContentEntity(char ch)
{
    switch (ch)
    {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '"':
        return "&quot;";
    case '\r':
        return "&#13;";
    default:
        return nullptr;
    }
}

// Printable ASCII other than the mark-up characters: an attribute value made
// of these alone is written as it stands.
bool PlainInAttribute(char ch)
{
    const auto byte = static_cast<unsigned char>(ch);
    return byte >= 0x20 && byte < 0x7f && ch != '"' && ch != '<' && ch != '>' && ch != '&';
}

struct BufferDeleter
{
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
} // namespace

XmlTextOutput::XmlTextOutput(std::ostream& target) : m_target(target)
{
    m_buffer.reserve(kFlushSize + 4096);
}

XmlTextOutput::~XmlTextOutput()
{
    try
    {
        Flush();
    }
    catch (...)
    {
        // A stream set to throw: its state tells the holder.
    }
}

void XmlTextOutput::Flush()
{
    if (m_buffer.empty())
        return;
    m_target.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    m_buffer.clear();
}

void XmlTextOutput::CloseStartTag()
{
    if (!m_open.empty() && !m_open.back().hasContent)
    {
        m_buffer.push_back('>');
        m_open.back().hasContent = true;
    }
}

void XmlTextOutput::Raw(std::string_view text)
{
    CloseStartTag();
    m_indentEnd = false;
    Put(text);
    FlushWhenFull();
}

void XmlTextOutput::Text(std::string_view text)
{
    text = UpToZero(text);
    if (m_open.empty())
    {
        Raw(text);
        return;
    }
    CloseStartTag();
    m_indentEnd = false;
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (const char* entity = ContentEntity(text[i]))
        {
            Put(text.substr(plain, i - plain));
            Put(entity);
            plain = i + 1;
        }
    }
    Put(text.substr(plain));
    FlushWhenFull();
}

bool XmlTextOutput::StartElement(std::string_view name)
{
    if (name.empty())
        return false;
    if (!m_open.empty() && !m_open.back().hasContent)
    {
        m_buffer.append(">\n");
        m_open.back().hasContent = true;
    }
    m_open.push_back({m_names.size(), name.size(), false});
    m_names.append(name);
    Indent(m_open.size() - 1);
    m_buffer.push_back('<');
    Put(name);
    FlushWhenFull();
    return true;
}

bool XmlTextOutput::Attribute(std::string_view name, std::string_view value)
{
    if (name.empty() || m_open.empty() || m_open.back().hasContent)
        return false;
    value = UpToZero(value);
    m_buffer.push_back(' ');
    Put(name);
    m_buffer.append("=\"");
    if (std::all_of(value.begin(), value.end(), PlainInAttribute))
    {
        Put(value);
    }
    else
    {
        // Character references for everything else, exactly as libxml2
        // spells them (it also decides what is and is not UTF-8 here).
        const std::unique_ptr<xmlBuffer, BufferDeleter> escaped(xmlBufferCreate());
        const std::string terminated(value);
        if (!escaped)
            throw std::bad_alloc();
        xmlAttrSerializeTxtContent(escaped.get(), nullptr, nullptr,
                                   reinterpret_cast<const xmlChar*>(terminated.c_str()));
        Put(std::string_view(reinterpret_cast<const char*>(xmlBufferContent(escaped.get())),
                             static_cast<std::size_t>(xmlBufferLength(escaped.get()))));
    }
    m_buffer.push_back('"');
    FlushWhenFull();
    return true;
}

bool XmlTextOutput::EndElement()
{
    if (m_open.empty())
        return false;
    const Open element = m_open.back();
    if (!element.hasContent)
    {
        m_buffer.append("/>\n");
    }
    else
    {
        if (m_indentEnd)
            Indent(m_open.size() - 1);
        m_buffer.append("</");
        m_buffer.append(m_names, element.nameStart, element.nameLength);
        m_buffer.append(">\n");
    }
    m_indentEnd = true;
    m_names.resize(element.nameStart);
    m_open.pop_back();
    FlushWhenFull();
    return true;
}

bool XmlTextOutput::Doctype(std::string_view name)
{
    if (name.empty() || !m_open.empty())
        return false;
    m_buffer.append("<!DOCTYPE ");
    Put(name);
    m_buffer.append(">\n");
    return true;
}

void XmlTextOutput::EndDocument()
{
    while (EndElement())
    {
    }
    Flush();
}
} // namespace zyn::archive
