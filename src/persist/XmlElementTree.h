#pragma once

#include <cstddef>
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
    Index FirstChild(Index node) const { return At(node).firstChild; }
    Index NextSibling(Index node) const { return At(node).nextSibling; }
    // Element name (the local name); null for a text run.
    const char* Name(Index node) const { return At(node).name; }
    // The attribute's value, or null when the element has none of that name.
    const char* Attribute(Index node, const char* name) const;
    // The element's character data and that of its descendants, in order.
    std::string_view Text(Index node, std::string& storage) const;

    // What the last parse cost in memory: the nodes it holds, the bytes the
    // nodes and attributes take, and the bytes copied while the texts grew.
    // A document is loaded in one pass, so the copies stay at zero where its
    // size is known and the bytes in proportion to the nodes.
    struct Footprint
    {
        std::size_t nodes = 0;
        std::size_t structureBytes = 0;
        std::size_t copied = 0;
    };
    Footprint Usage() const;

private:
    struct Node
    {
        const char* name = nullptr; // parser dictionary; null for text
        Index firstChild = npos;
        Index nextSibling = npos;
        std::uint32_t begin = 0; // text: offset in m_text; element: first attribute
        std::uint32_t count = 0; // text: length; element: attribute count
    };
    // An element still open while parsing, with its last child so far.
    struct Open
    {
        Index node;
        Index lastChild;
    };
    // Nodes and attributes live in fixed blocks that never move: a growing
    // array would copy every entry at each doubling and touch twice the memory
    // it keeps, and fresh memory is what loading a large document spends its
    // time on.
    template <class T>
    class Blocks
    {
    public:
        T& operator[](std::size_t i) { return m_blocks[i >> kShift][i & kMask]; }
        const T& operator[](std::size_t i) const { return m_blocks[i >> kShift][i & kMask]; }
        std::size_t size() const { return m_size; }
        void push_back(const T& value)
        {
            if ((m_size & kMask) == 0)
                m_blocks.push_back(std::make_unique<T[]>(kMask + 1));
            (*this)[m_size++] = value;
        }
        void clear()
        {
            m_blocks.clear();
            m_size = 0;
        }
        std::size_t bytes() const
        {
            return m_blocks.size() * (kMask + 1) * sizeof(T) + m_blocks.capacity() * sizeof(m_blocks[0]);
        }

    private:
        static constexpr unsigned kShift = 12;
        static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
        std::vector<std::unique_ptr<T[]>> m_blocks;
        std::size_t m_size = 0;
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
    Index Append(Open& parent, const Node& node);
    Node& At(Index node) { return m_nodes[node]; }
    const Node& At(Index node) const { return m_nodes[node]; }
    void Reserve(std::size_t documentBytes);

    // The parser context owns the dictionary the names point into.
    std::unique_ptr<_xmlParserCtxt, ContextDeleter> m_context;
    Blocks<Node> m_nodes; // [0] is the document
    Blocks<Attr> m_attributes;
    std::string m_attributeText;
    std::string m_text;
    std::size_t m_copied = 0; // bytes moved by growing the texts
    std::vector<Open> m_open; // while parsing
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
