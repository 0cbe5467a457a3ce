#include "persist/markup/Tag.h"
#include "persist/markup/TagGroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> NamesOf(const std::vector<Tag*>& tags)
{
    std::vector<std::string> names;
    for (const Tag* tag : tags)
        names.push_back(tag->GetName().str());
    return names;
}

TagGroup* AddChildGroup(Tag& parent, const char* name)
{
    auto child = std::make_unique<TagGroup>(name);
    TagGroup* raw = child.get();
    EXPECT_EQ(parent.AddChild(std::move(child)), nullptr);
    return raw;
}

TEST(Tag, SetNameNormalises)
{
    const struct
    {
        const char* given;
        const char* stored;
    } cases[] = {
        {"my tag-1", "my_tag1"}, {"Item_2", "Item_2"}, {"a:b.c", "abc"},      {"", ""},
        {"caf\xC3\xA9 x", "caf_x"}, {"\tx", "x"},         {"  ", "__"},
    };
    for (const auto& c : cases)
    {
        Tag tag(c.given);
        EXPECT_EQ(tag.GetName(), c.stored) << c.given;
    }
}

TEST(Tag, ContentAndCommentCleaning)
{
    const struct
    {
        const char* given;
        bool comment;
        const char* stored;
    } cases[] = {
        {"value  \r\n\t ", false, "value"},
        {"it\xE2\x80\x99s \xE2\x80\x98x\xE2\x80\x98", false, "it's 'x'"},
        {"\xE2\x80\x9Cquoted\xE2\x80\x9D", false, "\"quoted\""},
        {"caf\xC3\xA9 \xE2\x84\xA2 end", false, "caf  end"}, // other non-ASCII goes, even the trade mark
        {"a\rb", false, "ab"},
        {"a\x01\x7F" "b", false, "ab"},
        {"a\tb\nc", false, "a\tb\nc"},
        {"a--b", false, "a--b"},
        {"a--b", true, "a==b"},
        {"a---b -- ", true, "a==-b =="},
        // Dropping comes before trimming and "--": what is stored must clean
        // to itself, or a saved file would change each time it is read.
        {"x \xC3\xA9", false, "x"},
        {"broken \xE2\x80", false, "broken"},
        {"-\xC3\xA9- \x01", true, "=="},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Tag::CleanText(c.stored, c.comment), c.stored) << "cleaning again changes " << c.stored;
        Tag tag("t");
        if (c.comment)
        {
            tag.AddComment(c.given);
            EXPECT_EQ(tag.GetComment(), c.stored) << c.given;
            EXPECT_EQ(tag.GetText(), "");
        }
        else
        {
            tag.AddContent(c.given);
            EXPECT_EQ(tag.GetText(), c.stored) << c.given;
            EXPECT_EQ(tag.GetComment(), "");
        }
    }
}

TEST(Tag, TextAndCommentsKeepTheirOwnItems)
{
    Tag tag("t");
    tag.AddContent("one");
    tag.AddComment("c1");
    tag.AddContent("two");
    tag.AddComment("c2");
    EXPECT_EQ(tag.GetText(), "onetwo");
    EXPECT_EQ(tag.GetComment(), "c1c2");
    tag.SetText("new");
    EXPECT_EQ(tag.GetText(), "new");
    EXPECT_EQ(tag.GetComment(), "c1c2");
    tag.SetComment("only");
    EXPECT_EQ(tag.GetComment(), "only");
    EXPECT_EQ(tag.GetText(), "new");
    ASSERT_EQ(tag.GetContents().size(), 2u);
}

TEST(Tag, TruthRule)
{
    const struct
    {
        const char* text;
        bool value;
    } cases[] = {
        {"On", true},  {"t", true},    {"2", true},   {"-1", true},   {"TRUE", true}, {"yes", true},
        {"7 dwarves", true}, {"off", false}, {"no", false}, {"0", false}, {"", false}, {"false", false},
        {"f", false},  {"x1", false}, {"tr", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Tag::IsTrue(c.text), c.value) << '"' << c.text << '"';
        TagGroup root("cfg");
        AddChildGroup(root, "flag")->SetText(c.text);
        root.SetAttribute("flag", c.text);
        EXPECT_EQ(root.GetBool("cfg.flag", !c.value), c.value) << c.text;
        EXPECT_EQ(root.GetAttributeBool("flag", !c.value), c.value) << c.text;
    }
}

class PathLookups : public ::testing::Test
{
protected:
    PathLookups()
    {
        TagGroup* item = AddChildGroup(m_root, "Item");
        item->SetText("5");
        item->SetAttribute("x", "7");
        item->SetAttribute("x", "8"); // a second one of the same name is not found
        item->SetAttribute("hex", "0x10");
        item->SetAttribute("oct", "010");
        item->SetAttribute("odd", Tag::kNotFound);
        item->SetAttribute("ratio", "2.5e1");
        AddChildGroup(*item, "deep")->SetText("1.25");
        AddChildGroup(m_root, "empty");
    }

    TagGroup m_root{"cfg"};
};

TEST_F(PathLookups, TypedReadsByPath)
{
    EXPECT_EQ(m_root.GetInt("cfg.item", -1), 5);
    EXPECT_EQ(m_root.GetInt("cfg.item|x", -1), 7);
    EXPECT_EQ(m_root.GetInt("cfg.item|y", -1), -1);
    EXPECT_EQ(m_root.GetInt("cfg.item|X", -1), -1) << "attribute names are case-sensitive";
    EXPECT_EQ(m_root.GetInt("cfg.other", -1), -1);
    EXPECT_EQ(m_root.GetInt("cfg.empty", -1), 0) << "present but empty reads 0, not the default";
    EXPECT_EQ(m_root.GetDouble("cfg.empty", -1.0), 0.0);
    EXPECT_FALSE(m_root.GetBool("cfg.empty", true));
    EXPECT_EQ(m_root.GetString("cfg.empty", "dflt"), "");
    EXPECT_EQ(m_root.GetString("cfg.other", "dflt"), "dflt");
    EXPECT_EQ(m_root.GetInt("cfg.item|hex", -1), 16);
    EXPECT_EQ(m_root.GetInt("cfg.item|oct", -1), 8);
    EXPECT_EQ(m_root.GetDouble("cfg.item.deep", 0.0), 1.25);
    EXPECT_EQ(m_root.GetDouble("cfg.item|ratio", 0.0), 25.0);
    EXPECT_EQ(m_root.GetString("CFG.ITEM.DEEP", ""), "1.25");
}

TEST_F(PathLookups, AttributeReadsAndTheMissingMarker)
{
    Tag* item = m_root.FindTag("cfg.item");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetAttributeInt("hex", -1), 16);
    EXPECT_EQ(item->GetAttributeInt("odd", -1), -1) << "the marker text itself reads as missing";
    EXPECT_EQ(item->GetAttributeDouble("odd", -2.0), -2.0);
    EXPECT_EQ(item->GetAttribute("missing", "d"), "d");
    item->SetAttribute("big", "4294967295");
    EXPECT_EQ(item->GetAttributeInt("big", 0), -1) << "32-bit strtoul, then int";
    item->SetAttribute("huge", "99999999999");
    EXPECT_EQ(item->GetAttributeInt("huge", 0), -1) << "saturates at 32 bits";
}

TEST_F(PathLookups, FindTagNeedsTheWholePath)
{
    const Tag* item = m_root.FindChild("ITEM");
    ASSERT_NE(item, nullptr);
    const struct
    {
        const char* path;
        const Tag* found;
    } cases[] = {
        {"cfg", &m_root},
        {"CFG", &m_root},
        {"cfg.item", item},
        {"cfg.ITEM", item},
        {"Cfg.Item.deep", item->FindChild("deep")},
        {"other", nullptr},
        {"other.item", nullptr},
        {"cfg.missing", nullptr},
        {"cfg.item.missing", nullptr},
        {"cfg.missing.deep", nullptr},
        {"", nullptr},
        {"cfg.", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_root.FindTag(c.path), c.found) << c.path;
}

TEST(Tag, SplitPathCutsAtTheFirstBar)
{
    Tag tag;
    CString path("a.b|c|d");
    EXPECT_EQ(tag.SplitPath(path), "c|d");
    EXPECT_EQ(path, "a.b");
    CString plain("a.b");
    EXPECT_EQ(tag.SplitPath(plain), "");
    EXPECT_EQ(plain, "a.b");
}

class ChildLists : public ::testing::Test
{
protected:
    ChildLists()
    {
        for (const char* name : {"item", "item0", "item1", "item01", "item1a", "item10", "Item2", "xitem3", "other"})
            AddChildGroup(m_root, name);
    }
    TagGroup m_root{"list"};
};

TEST_F(ChildLists, NumberedChildren)
{
    EXPECT_EQ(NamesOf(m_root.GetNumberedChildren("list", "item")), (std::vector<std::string>{"item1", "item10"}));
    EXPECT_EQ(NamesOf(m_root.GetNumberedChildren("list", "ITEM")), (std::vector<std::string>{"item1", "item10"}))
        << "the prefix is lowered, the child names are not";
    EXPECT_TRUE(m_root.GetNumberedChildren("list", "").empty());
    EXPECT_TRUE(m_root.GetNumberedChildren("nothere", "item").empty());
}

TEST_F(ChildLists, NamedAndContaining)
{
    EXPECT_EQ(NamesOf(m_root.GetChildrenNamed("list", "ITEM")), (std::vector<std::string>{"item"}));
    EXPECT_TRUE(m_root.GetChildrenNamed("list", "Item2").empty()) << "Item2 is compared with item2";
    EXPECT_EQ(m_root.GetChildren("list").size(), 9u);
    EXPECT_EQ(m_root.GetChildrenContaining("list", "", 3).size(), 9u);
    EXPECT_EQ(NamesOf(m_root.GetChildrenContaining("list", "EM1", -1)),
              (std::vector<std::string>{"item1", "item1a", "item10"}));
    EXPECT_EQ(NamesOf(m_root.GetChildrenContaining("list", "item", 1)), (std::vector<std::string>{"xitem3"}));
    EXPECT_EQ(NamesOf(m_root.GetChildrenContaining("list", "er", 3)), (std::vector<std::string>{"other"}));
    EXPECT_TRUE(m_root.GetChildrenContaining("list", "er", 9).empty());
    EXPECT_TRUE(m_root.GetChildren("list.item").empty());
}

TEST(Tag, CollectByPrefixOnThreeLevels)
{
    // top
    //   seqA          collected; its children are still searched
    //     seqB        collected two levels down: its branch ends
    //       seqC      not reached from top
    //     plain
    //       seqD      collected
    //   other
    //     x           a start of its own (a grandchild of top)
    //       seqE      collected as x's child; still searched below
    //         seqF    collected as a start (two levels below x)
    //   Seqlower      letter case counts
    TagGroup top("top");
    TagGroup* a = AddChildGroup(top, "seqA");
    AddChildGroup(*AddChildGroup(*a, "seqB"), "seqC");
    AddChildGroup(*AddChildGroup(*a, "plain"), "seqD");
    TagGroup* e = AddChildGroup(*AddChildGroup(*AddChildGroup(top, "other"), "x"), "seqE");
    AddChildGroup(*e, "seqF");
    AddChildGroup(top, "Seqlower");

    std::vector<Tag*> found;
    top.CollectByPrefix("top", "seq", found);
    EXPECT_EQ(NamesOf(found), (std::vector<std::string>{"seqA", "seqB", "seqD", "seqE", "seqF"}));

    found.clear();
    top.CollectByPrefix("top", "seq", found, a);
    EXPECT_EQ(NamesOf(found), (std::vector<std::string>{"seqA"})) << "an explicit start that matches stands alone";

    found.clear();
    top.CollectByPrefix("top.seqA", "seq", found);
    EXPECT_EQ(NamesOf(found), (std::vector<std::string>{"seqB", "seqC", "seqD"}))
        << "a start found by path is not examined; seqC is two levels below it";

    found.clear();
    top.CollectByPrefix("top", "", found);
    top.CollectByPrefix("top.none", "seq", found);
    EXPECT_TRUE(found.empty());
}

TEST(Tag, RemoveChildOnlyFromItsParent)
{
    TagGroup first("first");
    TagGroup second("second");
    TagGroup* child = AddChildGroup(first, "child");
    AddChildGroup(second, "child");

    EXPECT_EQ(second.RemoveChild(child), nullptr);
    EXPECT_EQ(second.GetChildren("second").size(), 1u);
    EXPECT_EQ(child->GetParent(), &first);

    std::unique_ptr<Tag> detached = first.RemoveChild(child);
    ASSERT_EQ(detached.get(), child);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_TRUE(first.GetChildren("first").empty());

    // A plain tag holds no children: it hands the child back.
    Tag plain("plain");
    std::unique_ptr<Tag> back = plain.AddChild(std::move(detached));
    EXPECT_EQ(back.get(), child);
    EXPECT_EQ(plain.GetFirstChildPosition(), TagPosition());
}

TEST(Tag, ChildPositionsWalkInOrder)
{
    TagGroup root("r");
    Tag* a = AddChildGroup(root, "a");
    Tag* b = AddChildGroup(root, "b");
    TagPosition position = root.GetFirstChildPosition();
    EXPECT_EQ(root.GetNextChild(position), a);
    EXPECT_EQ(position, root.FindChildPosition(b));
    EXPECT_EQ(root.GetNextChild(position), b);
    EXPECT_TRUE(position.IsNull());
    EXPECT_EQ(root.GetNextChild(position), nullptr);
    EXPECT_TRUE(root.FindChildPosition(&root).IsNull());
}
} // namespace
