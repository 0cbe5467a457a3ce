#include "persist/archive/XmlElementTree.h"

#include "persist/archive/xml_archive_exception.h"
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
            tree->m_nodes.size() < limit && tree->m_attributes.size() < limit && tree->m_names.size() < kNameMask)
            return true;
        tree->m_tooLarge = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
        return false;
    }

    // Room for more; the parser stops when there is no memory for it.
    template <class Array>
    static bool Room(void* context, XmlElementTree* tree, Array& array, std::size_t more)
    {
        if (array.Make(more))
            return true;
        tree->m_outOfMemory = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
        return false;
    }

    static void StartElement(void* context, const xmlChar* localname, const xmlChar*, const xmlChar*, int,
                             const xmlChar**, int attributeCount, int, const xmlChar** attributes)
    {
        XmlElementTree* tree = Tree(context);
        if (!tree || !Fits(context, tree, 0x10000))
            return;
        const auto index = static_cast<Index>(tree->m_nodes.size());
        Node node;
        node.name = tree->NameId(reinterpret_cast<const char*>(localname)) | (attributeCount > 0 ? kHasAttributes : 0);
        for (int i = 0; i < attributeCount; ++i)
        {
            const xmlChar* const* a = attributes + 5 * i;
            const auto length = static_cast<std::size_t>(a[4] - a[3]);
            if (!Fits(context, tree, length + 1) || !Room(context, tree, tree->m_attributeText, length + 1) ||
                !Room(context, tree, tree->m_attributes, 1))
                return;
            tree->m_attributes.Append({reinterpret_cast<const char*>(a[0]),
                                          static_cast<std::uint32_t>(tree->m_attributeText.size()), index});
            // Without entity replacement the parser hands '&' over as "&#38;".
            const std::string_view value(reinterpret_cast<const char*>(a[3]), length);
            for (std::size_t p = 0; p < value.size();)
            {
                if (value.compare(p, 5, "&#38;") == 0)
                {
                    tree->m_attributeText.Append('&');
                    p += 5;
                }
                else
                    tree->m_attributeText.Append(value[p++]);
            }
            tree->m_attributeText.Append('\0');
        }
        node.textBegin = static_cast<std::uint32_t>(tree->m_text.size());
        if (!Room(context, tree, tree->m_nodes, 1))
            return;
        tree->Append(tree->m_open.back(), node);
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
            tree->CloseElement();
    }

    static void Characters(void* context, const xmlChar* text, int length)
    {
        XmlElementTree* tree = Tree(context);
        if (!tree || length <= 0 || !Fits(context, tree, static_cast<std::size_t>(length)) ||
            !Room(context, tree, tree->m_text, static_cast<std::size_t>(length)))
            return;
        tree->m_text.Append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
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
    m_nodes.Append(node);
    if (parent.lastChild == npos)
        At(parent.node).name |= kHasChildren;
    else
        At(parent.lastChild).nextSibling = index;
    parent.lastChild = index;
    return index;
}

std::uint32_t XmlElementTree::NameId(const char* name)
{
    CachedName& cached = m_nameCache[(reinterpret_cast<std::uintptr_t>(name) >> 3) % m_nameCache.size()];
    if (cached.name == name)
        return cached.id;
    const auto [at, added] = m_nameIds.try_emplace(name, static_cast<std::uint32_t>(m_names.size()));
    if (added)
        m_names.push_back(name);
    cached = {name, at->second};
    return at->second;
}

void XmlElementTree::CloseElement()
{
    At(m_open.back().node).textEnd = static_cast<std::uint32_t>(m_text.size());
    m_open.pop_back();
}

void XmlElementTree::Reserve(std::size_t documentBytes)
{
    // The character data and the attribute values are each at most about the
    // document's size; reserving them up front costs address space only and
    // spares remapping them as they grow. Documents converted from other
    // encodings may still grow past it.
    if (!m_text.Reserve(documentBytes) || !m_attributeText.Reserve(documentBytes))
        throw xml_archive_exception(-1, "out of memory");
}

XmlElementTree::Footprint XmlElementTree::Usage() const
{
    Footprint usage;
    usage.nodes = m_nodes.size();
    usage.structureBytes = m_nodes.bytes() + m_attributes.bytes();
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
    if (!m_nodes.push_back(Node{}))
        throw xml_archive_exception(-1, "out of memory");
    m_open.assign(1, Open{0, npos});
    m_attributes.clear();
    m_attributeText.clear();
    m_text.clear();
    m_names.assign(1, nullptr);
    m_nameIds.clear();
    m_nameCache = {};
    m_tooLarge = false;
    m_outOfMemory = false;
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
    // A document cut short leaves elements open; they end where the text does.
    while (m_open.size() > 1)
        CloseElement();
    m_open.clear();
    if (m_tooLarge)
        throw xml_archive_exception(-1, "document too large");
    if (m_outOfMemory)
        throw xml_archive_exception(-1, "out of memory");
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
    for (Index n = FirstChild(0); n != npos; n = NextSibling(n))
        if (Name(n))
            return n;
    return npos;
}

const char* XmlElementTree::Attribute(Index node, const char* name) const
{
    if (!(At(node).name & kHasAttributes))
        return nullptr;
    // The first attribute of the element: they are stored in node order.
    std::size_t low = 0, high = m_attributes.size();
    while (low < high)
    {
        const std::size_t middle = low + (high - low) / 2;
        if (m_attributes[middle].owner < node)
            low = middle + 1;
        else
            high = middle;
    }
    for (std::size_t i = low; i < m_attributes.size() && m_attributes[i].owner == node; ++i)
        if (std::strcmp(m_attributes[i].name, name) == 0)
            return m_attributeText.data() + m_attributes[i].offset;
    return nullptr;
}

} // namespace zyn::archive
