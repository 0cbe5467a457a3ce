#include "persist/archive/XmlElementTree.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

using zyn::archive::XmlElementTree;

namespace
{
// A document of known shape: `items` elements, each with an attribute and
// two children holding text, indented so that runs of white space lie
// between all of them. The tree holds elements only: three per item, the
// document and the root.
std::string Document(int items)
{
    std::string text = "<?xml version=\"1.0\"?>\n<root>";
    for (int i = 0; i < items; ++i)
    {
        const std::string n = std::to_string(i);
        text += "\n\t<item n=\"" + n + "\">\n\t\t<id>" + n + "</id>\n\t\t<name>item " + n + "</name>\n\t</item>";
    }
    text += "\n</root>\n";
    return text;
}

std::size_t NodesOf(int items)
{
    return 2 + 3 * static_cast<std::size_t>(items);
}

// A source that can only be read forward, as a decompressing filter is.
class ForwardOnly : public std::streambuf
{
public:
    explicit ForwardOnly(const std::string& text) : m_text(text) {}

private:
    int_type underflow() override
    {
        if (m_at >= m_text.size())
            return traits_type::eof();
        const std::size_t n = std::min<std::size_t>(1000, m_text.size() - m_at);
        char* p = const_cast<char*>(m_text.data()) + m_at;
        setg(p, p, p + n);
        m_at += n;
        return traits_type::to_int_type(*p);
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

// Walks to the first and the last item and checks what the tree says about
// them, so that nodes and text at both ends of the document are where their
// indexes say, also after the arrays moved as they grew.
void ExpectItem(const XmlElementTree& tree, XmlElementTree::Index item, int number)
{
    const std::string n = std::to_string(number);
    EXPECT_EQ(tree.Attribute(item, "n"), n);
    XmlElementTree::Index child = tree.FirstChild(item);
    while (child != XmlElementTree::npos && (!tree.Name(child) || std::string(tree.Name(child)) != "name"))
        child = tree.NextSibling(child);
    ASSERT_NE(child, XmlElementTree::npos);
    EXPECT_EQ(tree.Text(child), "item " + n);
    EXPECT_EQ(tree.Text(item), "\n\t\t" + n + "\n\t\titem " + n + "\n\t");
}

void ExpectFirstAndLastItem(const XmlElementTree& tree, int items)
{
    const XmlElementTree::Index root = tree.DocumentElement();
    ASSERT_NE(root, XmlElementTree::npos);
    XmlElementTree::Index first = XmlElementTree::npos, last = XmlElementTree::npos;
    for (XmlElementTree::Index n = tree.FirstChild(root); n != XmlElementTree::npos; n = tree.NextSibling(n))
        if (tree.Name(n))
        {
            if (first == XmlElementTree::npos)
                first = n;
            last = n;
        }
    ASSERT_NE(last, XmlElementTree::npos);
    ExpectItem(tree, first, 0);
    ExpectItem(tree, last, items - 1);
}
} // namespace

// Loading a large document must hold it once, in proportion to its size: a
// tree built more than once, a node per text run or an array that doubles
// shows here as extra nodes or storage far beyond the nodes. The text of a
// source of unknown size grows many times over and must come out whole.
TEST(XmlElementTree, LargeDocumentIsHeldOnceInProportionToItsSize)
{
    constexpr int kItems = 40000;
    const std::string text = Document(kItems);
    // Node indexes in fixed-size storage: 20000 items cover many blocks.
    ASSERT_GT(NodesOf(kItems), 100000u);

    const auto check = [&](const XmlElementTree& tree, const char* how) {
        SCOPED_TRACE(how);
        const XmlElementTree::Footprint usage = tree.Usage();
        EXPECT_EQ(usage.nodes, NodesOf(kItems));
        // 16 bytes a node, one 16-byte attribute in three nodes, and an
        // eighth taken ahead: a doubling array, a fatter node or a node per
        // text run breaks it.
        EXPECT_LT(usage.structureBytes, usage.nodes * 28);
        ExpectFirstAndLastItem(tree, kItems);
    };

    XmlElementTree tree;
    tree.Parse(std::string_view(text));
    check(tree, "memory");

    std::istringstream seekable(text);
    tree.Parse(seekable);
    check(tree, "seekable stream");

    ForwardOnly buffer(text);
    std::istream forward(&buffer);
    tree.Parse(forward);
    check(tree, "forward-only stream");

    // A second document in the same tree replaces the first.
    tree.Parse(std::string_view(Document(3)));
    EXPECT_EQ(tree.Usage().nodes, NodesOf(3));
    ExpectFirstAndLastItem(tree, 3);
}

// Finding the size of a seekable source must not move where it is read from.
TEST(XmlElementTree, SeekableStreamIsReadFromWhereItStands)
{
    const std::string text = "junk" + Document(2);
    std::istringstream in(text);
    in.seekg(4);
    XmlElementTree tree;
    tree.Parse(in);
    EXPECT_EQ(tree.Usage().nodes, NodesOf(2));
    ExpectFirstAndLastItem(tree, 2);
}
