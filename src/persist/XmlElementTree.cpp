#include "persist/XmlElementTree.h"

#include "persist/xml_archive_exception.h"
#include "platform/CString.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>

namespace zyn::archive
{
namespace
{
// No external entities, no DTD loading, no network; errors are collected from
// the context instead of printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

int ReadFromStream(void* context, char* buffer, int length)
{
    auto* stream = static_cast<std::istream*>(context);
    try
    {
        if (!stream->good())
            return stream->bad() ? -1 : 0;
        stream->read(buffer, length);
        const auto count = static_cast<int>(stream->gcount());
        if (count == 0 && stream->bad())
            return -1;
        return count;
    }
    catch (...)
    {
        // Nothing may unwind through the C parser.
        return -1;
    }
}

int CloseStream(void*)
{
    return 0;
}

std::string TrimMessage(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}
} // namespace

// SAX callbacks filling the arrays. The builder is reached through the
// context's private pointer; the parser also calls these with contexts of its
// own (entity content), which carry none and are ignored, so entity
// references add nothing.
class XmlElementTree::Builder
{
public:
    // Counts what growing an array is about to copy.
    template <class Array>
    static void Grow(const Array& array, std::size_t more, std::size_t& copied)
    {
        if (array.size() + more > array.capacity())
            copied += array.size() * sizeof(array[0]);
    }

    static XmlElementTree* Tree(void* context)
    {
        return static_cast<XmlElementTree*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    }

    // The arrays are indexed with 32 bits; a document beyond that stops the
    // parser instead of wrapping an offset.
    static bool Fits(void* context, XmlElementTree* tree, std::size_t more)
    {
        constexpr std::size_t limit = 0xFFFFFF00u;
        if (tree->m_text.size() + more < limit && tree->m_attributeText.size() + more < limit &&
            tree->m_nodes.size() < limit && tree->m_attributes.size() < limit)
            return true;
        tree->m_tooLarge = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
        return false;
    }

    static void StartElement(void* context, const xmlChar* localname, const xmlChar*, const xmlChar*, int,
                             const xmlChar**, int attributeCount, int, const xmlChar** attributes)
    {
        XmlElementTree* tree = Tree(context);
        if (!tree || !Fits(context, tree, 0x10000))
            return;
        Node node;
        node.name = reinterpret_cast<const char*>(localname);
        node.begin = static_cast<std::uint32_t>(tree->m_attributes.size());
        node.count = static_cast<std::uint32_t>(attributeCount);
        for (int i = 0; i < attributeCount; ++i)
        {
            const xmlChar* const* a = attributes + 5 * i;
            if (!Fits(context, tree, static_cast<std::size_t>(a[4] - a[3]) + 1))
                return;
            Grow(tree->m_attributeText, static_cast<std::size_t>(a[4] - a[3]) + 1, tree->m_copied);
            tree->m_attributes.push_back(
                {reinterpret_cast<const char*>(a[0]), static_cast<std::uint32_t>(tree->m_attributeText.size())});
            // Without entity replacement the parser hands '&' over as "&#38;".
            const std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
            for (std::size_t p = 0; p < value.size();)
            {
                if (value.compare(p, 5, "&#38;") == 0)
                {
                    tree->m_attributeText += '&';
                    p += 5;
                }
                else
                    tree->m_attributeText += value[p++];
            }
            tree->m_attributeText += '\0';
        }
        const Index index = tree->Append(tree->m_open.back(), node);
        tree->m_open.push_back({index, npos});
    }

    static void Error(void* context, xmlErrorPtr error)
    {
        XmlElementTree* tree = context ? Tree(context) : nullptr;
        if (!tree || !error || error->level < XML_ERR_ERROR || tree->m_firstError.set)
            return;
        tree->m_firstError = {true,        error->code, TrimMessage(error->message), error->line, error->int2,
                              xmlByteConsumed(static_cast<xmlParserCtxtPtr>(context))};
    }

    static void EndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        XmlElementTree* tree = Tree(context);
        if (tree && tree->m_open.size() > 1)
            tree->m_open.pop_back();
    }

    static void Characters(void* context, const xmlChar* text, int length)
    {
        XmlElementTree* tree = Tree(context);
        if (!tree || length <= 0 || !Fits(context, tree, static_cast<std::size_t>(length)))
            return;
        Open& parent = tree->m_open.back();
        const auto offset = static_cast<std::uint32_t>(tree->m_text.size());
        Grow(tree->m_text, static_cast<std::size_t>(length), tree->m_copied);
        tree->m_text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
        if (parent.lastChild != npos)
        {
            Node& last = tree->At(parent.lastChild);
            if (!last.name && last.begin + last.count == offset)
            {
                last.count += static_cast<std::uint32_t>(length); // the same run, delivered in parts
                return;
            }
        }
        Node node;
        node.begin = offset;
        node.count = static_cast<std::uint32_t>(length);
        tree->Append(parent, node);
    }
};

void XmlElementTree::ContextDeleter::operator()(_xmlParserCtxt* context) const
{
    xmlFreeParserCtxt(context);
}

XmlElementTree::XmlElementTree() = default;
XmlElementTree::~XmlElementTree() = default;

XmlElementTree::Index XmlElementTree::Append(Open& parent, const Node& node)
{
    const auto index = static_cast<Index>(m_nodes.size());
    m_nodes.push_back(node);
    if (parent.lastChild == npos)
        At(parent.node).firstChild = index;
    else
        At(parent.lastChild).nextSibling = index;
    parent.lastChild = index;
    return index;
}

void XmlElementTree::Reserve(std::size_t documentBytes)
{
    // The character data and the attribute values are each at most about the
    // document's size; reserving them up front costs address space only,
    // where growing them would copy them. Documents converted from other
    // encodings may still grow past it.
    m_text.reserve(documentBytes);
    m_attributeText.reserve(documentBytes);
}

XmlElementTree::Footprint XmlElementTree::Usage() const
{
    Footprint usage;
    usage.nodes = m_nodes.size();
    usage.structureBytes = m_nodes.bytes() + m_attributes.bytes();
    usage.copied = m_copied;
    return usage;
}

void XmlElementTree::Prepare()
{
    m_context.reset(xmlNewParserCtxt());
    if (!m_context)
        throw xml_archive_exception(-1, "out of memory");
    xmlSAXHandler* sax = m_context->sax;
    sax->startElementNs = Builder::StartElement;
    sax->endElementNs = Builder::EndElement;
    sax->characters = Builder::Characters;
    sax->ignorableWhitespace = Builder::Characters;
    sax->cdataBlock = Builder::Characters;
    sax->reference = nullptr;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    sax->serror = Builder::Error;
    m_context->_private = this;
    m_nodes.clear();
    m_nodes.push_back(Node{});
    m_open.assign(1, Open{0, npos});
    m_attributes.clear();
    m_attributeText.clear();
    m_text.clear();
    m_copied = 0;
    m_tooLarge = false;
    m_firstError = {};
}

void XmlElementTree::Finish(void* result)
{
    // The default handlers still build a document node (and the internal
    // subset); the tree above replaces it.
    auto* doc = static_cast<xmlDocPtr>(result);
    const bool ok = m_context->wellFormed && doc;
    xmlFreeDoc(doc);
    m_context->myDoc = nullptr;
    m_context->_private = nullptr;
    m_open.clear();
    if (m_tooLarge)
        throw xml_archive_exception(-1, "document too large");
    if (ok)
        return;
    FirstError first = m_firstError;
    if (!first.set)
    {
        const xmlError* error = xmlCtxtGetLastError(m_context.get());
        first = {true,
                 error ? error->code : 0,
                 TrimMessage(error ? error->message : "document could not be read"),
                 error ? error->line : 0,
                 error ? error->int2 : 0,
                 xmlByteConsumed(m_context.get())};
    }
    CString message;
    message.Format("%s (line: %d, pos: %d, filepos: %ld)", first.message.c_str(), first.line, first.column,
                   first.filepos < 0 ? 0L : first.filepos);
    throw xml_archive_exception(first.code ? first.code : -1, message.str());
}

void XmlElementTree::Parse(std::istream& source)
{
    Prepare();
    // A seekable source says how much is left to read; the stream's own state
    // is left as it was.
    if (std::streambuf* buffer = source.rdbuf())
    {
        const auto here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
        if (here != std::streampos(-1))
        {
            const auto end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
            if (end != std::streampos(-1))
            {
                if (buffer->pubseekpos(here, std::ios::in) != here)
                    throw xml_archive_exception(-1, "document could not be read");
                if (end > here)
                    Reserve(static_cast<std::size_t>(end - here));
            }
        }
    }
    Finish(xmlCtxtReadIO(m_context.get(), ReadFromStream, CloseStream, &source, nullptr, nullptr, kParseOptions));
}

void XmlElementTree::Parse(std::string_view text)
{
    if (text.size() > INT_MAX)
        throw xml_archive_exception(-1, "document too large");
    Prepare();
    Reserve(text.size());
    Finish(xmlCtxtReadMemory(m_context.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                             kParseOptions));
}

XmlElementTree::Index XmlElementTree::DocumentElement() const
{
    if (m_nodes.size() == 0)
        return npos;
    for (Index n = At(0).firstChild; n != npos; n = At(n).nextSibling)
        if (At(n).name)
            return n;
    return npos;
}

const char* XmlElementTree::Attribute(Index node, const char* name) const
{
    const Node& n = At(node);
    for (std::uint32_t i = n.begin; i < n.begin + n.count; ++i)
        if (std::strcmp(m_attributes[i].name, name) == 0)
            return m_attributeText.c_str() + m_attributes[i].offset;
    return nullptr;
}

std::string_view XmlElementTree::Text(Index node, std::string& storage) const
{
    const Index first = At(node).firstChild;
    if (first == npos)
        return {};
    const Node& f = At(first);
    if (!f.name && f.nextSibling == npos)
        return std::string_view(m_text).substr(f.begin, f.count);
    // Mixed content: every text run below the element, in document order.
    storage.clear();
    std::vector<Index> pending{first};
    while (!pending.empty())
    {
        const Index n = pending.back();
        pending.pop_back();
        const Node& current = At(n);
        if (current.nextSibling != npos)
            pending.push_back(current.nextSibling);
        if (!current.name)
            storage.append(m_text, current.begin, current.count);
        else if (current.firstChild != npos)
            pending.push_back(current.firstChild);
    }
    return storage;
}
} // namespace zyn::archive
