#include "ArchiveTestSupport.h"

#include "persist/archive/ArchiveExports.h"
#include "persist/archive/TagSerialization.h"

#include <gtest/gtest.h>

using namespace zyn::archive;
using boost::serialization::make_nvp;

namespace
{
std::unique_ptr<TagGroup> MakeTree()
{
    auto root = std::make_unique<TagGroup>("root");
    auto a = std::make_unique<TagGroup>("a");
    a->SetAttribute("x", "1 < 2");
    a->AddComment("a note");
    auto b = std::make_unique<TagGroup>("b");
    b->AddContent("text of b");
    auto leaf = std::make_unique<TagGroup>("leaf");
    b->AddChild(std::move(leaf));
    root->AddChild(std::move(a));
    root->AddChild(std::move(b));
    return root;
}

std::string SaveTree(Tag* root, ArchiveFlags flags)
{
    return zyn::test::WriteXml(flags, [&](xml_oarchive& ar) {
        const TagWrapper wrapper(root);
        ar << make_nvp("tree", wrapper);
    });
}

std::unique_ptr<Tag> LoadTree(const std::string& doc, ArchiveFlags flags)
{
    xml_iarchive ar(std::string_view(doc), flags);
    TagWrapper wrapper;
    ar >> make_nvp("tree", wrapper);
    return std::unique_ptr<Tag>(wrapper.m_tag);
}
} // namespace

TEST(TagArchive, TreeRoundTripsWithParentsAndCommentsAsContent)
{
    RegisterArchiveExports();
    const auto original = MakeTree();
    for (ArchiveFlags flags : {0x0u, 0x80000000u})
    {
        const std::string doc = SaveTree(original.get(), flags);
        const std::unique_ptr<Tag> root = LoadTree(doc, flags);
        ASSERT_NE(nullptr, root) << doc;
        auto* group = dynamic_cast<TagGroup*>(root.get());
        ASSERT_NE(nullptr, group);
        EXPECT_EQ(CString("root"), group->GetName());
        EXPECT_EQ(nullptr, group->GetParent());
        ASSERT_EQ(2u, group->GetChildList().size());

        Tag* a = group->GetChildList().front().get();
        Tag* b = group->GetChildList().back().get();
        EXPECT_EQ(CString("a"), a->GetName());
        EXPECT_EQ(group, a->GetParent());
        EXPECT_EQ(group, b->GetParent());
        ASSERT_EQ(1u, a->GetAttributes().size());
        EXPECT_EQ(CString("x"), a->GetAttributes()[0].m_name);
        EXPECT_EQ(CString("1 < 2"), a->GetAttributes()[0].m_value);
        ASSERT_EQ(1u, a->GetContents().size());
        EXPECT_FALSE(a->GetContents()[0]->IsComment()) << "a comment comes back as character data";
        EXPECT_EQ(CString("a note"), a->GetText());
        EXPECT_EQ(CString("text of b"), b->GetText());
        Tag* leaf = b->FindChild("leaf");
        ASSERT_NE(nullptr, leaf);
        EXPECT_EQ(b, leaf->GetParent());
    }
}

TEST(TagArchive, ElementNamesAndOrder)
{
    TagGroup root("root");
    root.SetAttribute("k", "v");
    root.AddContent("c");
    const std::string doc = zyn::test::NormaliseXml(SaveTree(&root, 0x10000000));
    // Tag part: count, attribute, count, content, m_name, m_parent; then the
    // group's count and children.
    const char* order[] = {"<tag ",    "clsnm=\"TagGroup\"", "<Tag ",     "<count>1</count>",
                           "<attribute", "<m_name>k</m_name>", "<m_value>v</m_value>", "<count>1</count>",
                           "<content", "<m_value>c</m_value>", "<m_name>root</m_name>", "<m_parent clsid=\"-1\"",
                           "</Tag><count>0</count>"};
    std::size_t at = 0;
    for (const char* fragment : order)
    {
        const std::size_t found = doc.find(fragment, at);
        ASSERT_NE(std::string::npos, found) << fragment << " after " << at << " in " << doc;
        at = found;
    }
}

TEST(TagArchive, TagWithoutCountsLoadsEmptyWhenAbsentElementsAreSkipped)
{
    TagGroup root("bare");
    std::string doc = SaveTree(&root, 0);
    for (std::size_t p; (p = doc.find("<count>0</count>")) != std::string::npos;)
        doc.erase(p, std::strlen("<count>0</count>"));

    const std::unique_ptr<Tag> loaded = LoadTree(doc, 0x08000000);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(CString("bare"), loaded->GetName());
    EXPECT_TRUE(loaded->GetAttributes().empty());
    EXPECT_TRUE(loaded->GetContents().empty());

    try
    {
        LoadTree(doc, 0);
        FAIL() << "missing count accepted without bit 27";
    }
    catch (const xml_archive_exception& e)
    {
        EXPECT_EQ(5, e.xml_code());
    }
}

TEST(TagArchive, FailedLoadDeeperInTheTreeLeavesNothingBehind)
{
    const auto original = MakeTree();
    std::string doc = SaveTree(original.get(), 0);
    const std::size_t p = doc.find("<m_name>leaf</m_name>");
    ASSERT_NE(std::string::npos, p);
    doc.erase(p, std::strlen("<m_name>leaf</m_name>"));
    try
    {
        LoadTree(doc, 0);
        FAIL() << "a tag without its name loaded";
    }
    catch (const xml_archive_exception& e)
    {
        EXPECT_EQ(5, e.xml_code()); // and under the leak checker nothing stays allocated
    }
}

TEST(TagArchive, HostileDocumentsEndWithAnErrorAndLeaveNothingBehind)
{
    RegisterArchiveExports();
    const auto original = MakeTree();
    const std::string doc = SaveTree(original.get(), 0);
    struct Case
    {
        const char* what;
        const char* from;
        const char* to;
    } cases[] = {
        {"a group owning itself", "<tag clsref=\"2\" objid=\"3\">", "<tag clsref=\"2\" objref=\"1\">"},
        {"a child with two owners", "<tag clsref=\"2\" objid=\"10\">", "<tag clsref=\"2\" objref=\"3\">"},
        {"an attribute loaded as a child", "<tag clsref=\"2\" objid=\"10\">", "<tag clsref=\"2\" objref=\"5\">"},
        {"an attribute as a parent", "<m_parent clsref=\"2\" objref=\"7\"/>", "<m_parent clsref=\"2\" objref=\"6\"/>"},
        {"a class id past the table", "<tag clsref=\"2\" objid=\"10\">", "<tag clsref=\"9\" objid=\"10\">"},
        {"a negative class id", "<tag clsref=\"2\" objid=\"10\">", "<tag clsref=\"-7\" objid=\"10\">"},
        {"a known class as a new id", "<tag clsref=\"2\" objid=\"10\">",
         "<tag clsid=\"5\" clsnm=\"TagGroup\" trklvl=\"1\" version=\"0\" objid=\"10\">"},
        {"a class id beyond 16 bits", "<tag clsref=\"2\" objid=\"10\">", "<tag clsref=\"65538\" objid=\"10\">"},
        {"an unrelated class for a tag", "<tag clsref=\"2\" objid=\"10\">",
         "<tag clsid=\"5\" clsnm=\"Attribute\" trklvl=\"1\" version=\"0\" objid=\"10\"><m_name>n</m_name>"
         "<m_value>v</m_value>"},
        {"a count beyond the children", "<count>2</count>", "<count>2000000000</count>"},
        {"a library version beyond 16 bits", "version=\"2\">", "version=\"70000\">"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string hostile = doc;
        const std::size_t at = hostile.find(c.from);
        ASSERT_NE(std::string::npos, at);
        hostile.replace(at, std::strlen(c.from), c.to);
        // Under the sanitizers: no crash, nothing freed twice, nothing left.
        bool refused = false;
        try
        {
            LoadTree(hostile, 0);
        }
        catch (const xml_archive_exception&)
        {
            refused = true;
        }
        catch (const boost::archive::archive_exception&)
        {
            refused = true;
        }
        EXPECT_TRUE(refused) << hostile;
    }
}
