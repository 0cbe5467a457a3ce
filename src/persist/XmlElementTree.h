#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlParserCtxt;

namespace zyn::archive
{
// The parsed document as the input archive walks it: elements with their
// attributes and text runs, held in a few flat arrays instead of one heap
// object per node. Built from libxml2's streaming parser, which never loads
// external entities, DTDs or anything from the network here.
class XmlElementTree
{
public:
    using Index = std::uint32_t;
    static constexpr Index npos = ~Index{0};

    XmlElementTree();
    ~XmlElementTree();
    XmlElementTree(const XmlElementTree&) = delete;
    XmlElementTree& operator=(const XmlElementTree&) = delete;

    // Parse errors throw xml_archive_exception code 4 with
    // "<reason> (line: %d, pos: %d, filepos: %d)".
    void Parse(std::istream& source);
    void Parse(std::string_view text);

    Index DocumentElement() const;
    // Elements and text runs in the document (with the document itself).
    std::size_t NodeCount() const { return m_nodes.size(); }
    Index FirstChild(Index node) const { return m_nodes[node].firstChild; }
    Index NextSibling(Index node) const { return m_nodes[node].nextSibling; }
    // Element name (the local name); null for a text run.
    const char* Name(Index node) const { return m_nodes[node].name; }
    // The attribute's value, or null when the element has none of that name.
    const char* Attribute(Index node, const char* name) const;
    // The element's character data and that of its descendants, in order.
    std::string_view Text(Index node, std::string& storage) const;

private:
    struct Node
    {
        const char* name = nullptr; // parser dictionary; null for text
        Index firstChild = npos;
        Index lastChild = npos;
        Index nextSibling = npos;
        std::uint32_t begin = 0; // text: offset in m_text; element: first attribute
        std::uint32_t count = 0; // text: length; element: attribute count
    };
    struct Attr
    {
        const char* name;
        std::uint32_t offset; // in m_attributeText, zero-terminated
    };
    struct ContextDeleter
    {
        void operator()(_xmlParserCtxt* context) const;
    };
    class Builder;

    void Prepare();
    void Finish(void* doc);
    Index Append(Index parent, Node node);

    // The parser context owns the dictionary the names point into.
    std::unique_ptr<_xmlParserCtxt, ContextDeleter> m_context;
    std::vector<Node> m_nodes; // [0] is the document
    std::vector<Attr> m_attributes;
    std::string m_attributeText;
    std::string m_text;
    std::vector<Index> m_open; // while parsing
    bool m_tooLarge = false;
    // The first error, taken when the parser raises it: the parser goes on
    // reading after a fatal error, so its position at the end is not where
    // the document went wrong.
    struct FirstError
    {
        bool set = false;
        int code = 0;
        std::string message;
        int line = 0;
        int column = 0;
        long filepos = 0;
    } m_firstError;
};
} // namespace zyn::archive
