#pragma once

#include "persist/archive/PagedArray.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct _xmlParserCtxt;

namespace zyn::archive
{
// The parsed document as the input archive walks it: elements with their
// attributes and character data, held in a few flat arrays instead of one
// heap object per node. Built from libxml2's streaming parser, which never loads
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
    // Elements in the document (with the document itself).
    std::size_t NodeCount() const { return m_nodes.size(); }
    Index FirstChild(Index node) const { return (At(node).name & kHasChildren) ? node + 1 : npos; }
    Index NextSibling(Index node) const { return At(node).nextSibling; }
    // Element name (the local name); null for the document.
    const char* Name(Index node) const { return m_names[At(node).name & kNameMask]; }
    // The attribute's value, or null when the element has none of that name.
    const char* Attribute(Index node, const char* name) const;
    // The element's character data and that of its descendants, in order.
    std::string_view Text(Index node) const
    {
        const Node& n = At(node);
        return std::string_view(m_text.data() + n.textBegin, n.textEnd - n.textBegin);
    }

    // What the last parse cost in memory: the nodes it holds and the bytes
    // the nodes and attributes take, in proportion to the nodes.
    struct Footprint
    {
        std::size_t nodes = 0;
        std::size_t structureBytes = 0;
    };
    Footprint Usage() const;

private:
    // Elements only, 16 bytes each, in document order. An element's first
    // child is the node after it, so a flag says whether it has one. The
    // character data is kept in document order in one text, so what an
    // element and its descendants hold is the one range of it that was added
    // between its start and its end tag. Attributes are kept apart, in the
    // order of their elements.
    static constexpr std::uint32_t kHasChildren = 0x80000000u;
    static constexpr std::uint32_t kHasAttributes = 0x40000000u;
    static constexpr std::uint32_t kNameMask = 0x3FFFFFFFu;
    struct Node
    {
        std::uint32_t name = 0; // index in m_names, with the flags above
        Index nextSibling = npos;
        std::uint32_t textBegin = 0; // in m_text
        std::uint32_t textEnd = 0;
    };
    // An element still open while parsing, with its last child so far.
    struct Open
    {
        Index node;
        Index lastChild;
    };
    struct Attr
    {
        const char* name;
        std::uint32_t offset; // in m_attributeText, zero-terminated
        Index owner;
    };
    struct ContextDeleter
    {
        void operator()(_xmlParserCtxt* context) const;
    };
    class Builder;

    void Prepare();
    void Finish(void* doc);
    Index Append(Open& parent, const Node& node);
    std::uint32_t NameId(const char* name);
    void CloseElement();
    Node& At(Index node) { return m_nodes[node]; }
    const Node& At(Index node) const { return m_nodes[node]; }
    void Reserve(std::size_t documentBytes);

    // The parser context owns the dictionary the names point into.
    std::unique_ptr<_xmlParserCtxt, ContextDeleter> m_context;
    PagedArray<Node> m_nodes; // [0] is the document
    PagedArray<Attr> m_attributes;
    PagedArray<char> m_attributeText;
    PagedArray<char> m_text;
    // Element names, each once ([0] for the document), and a small cache
    // from the parser's name pointers to them: the dictionary hands out one
    // pointer per distinct name.
    std::vector<const char*> m_names;
    std::unordered_map<const char*, std::uint32_t> m_nameIds;
    struct CachedName
    {
        const char* name = nullptr;
        std::uint32_t id = 0;
    };
    std::array<CachedName, 64> m_nameCache{};
    std::vector<Open> m_open; // while parsing
    bool m_tooLarge = false;
    bool m_outOfMemory = false;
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
