#include "ProjectTestSupport.h"
#include "persist/markup/Tag.h"
#include "persist/markup/TagGroup.h"
#include "persist/markup/TagHandle.h"
#include "persist/streams/CipherContext.h"
#include "project/CProjectclassDoc.h"
#include "project/ProjectclassDB.h"
#include "support/FullDisk.h"
#include "support/ScriptedMessageBox.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

using zyn::test::ReadFile;
using zyn::test::ScriptedMessageBox;
using zyn::test::TempDir;
using zyn::test::TempProfile;
using zyn::test::WriteFile;

namespace
{
const char* const kPhrase = "phrase of the class tests";

const char* const kSmallClass = "<projectclass>\n"
                                "    <asic>\n"
                                "        <part>RZT7538</part>\n"
                                "        <number>2<!--how many--></number>\n"
                                "    </asic>\n"
                                "    <ssi>on\n"
                                "        <enable>T</enable>\n"
                                "    </ssi>\n"
                                "</projectclass>\n";

class ProjectclassDocTest : public testing::Test
{
protected:
    ProjectclassDocTest()
    {
        settings.profile().WriteProfileString("Archive", "CipherPhrase", kPhrase);
        Load(kSmallClass);
    }

    void Load(const char* text)
    {
        const std::string path = WriteFile(dir.path() / "small.projectclass", text);
        ASSERT_TRUE(doc.GetDB().Load(path.c_str(), false)) << doc.GetDB().GetErrorText().str();
        doc.RebuildItems();
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const ProjectclassItem& item : doc.GetItems())
            names.push_back(item.name.str());
        return names;
    }

    ProjectclassItem& Item(const char* name)
    {
        for (ProjectclassItem& item : doc.GetItems())
            if (item.name == name)
                return item;
        ADD_FAILURE() << "no item " << name;
        return doc.GetItems().front();
    }

    CProjectclassDoc::ItemPosition Position(const char* name)
    {
        for (auto it = doc.GetItems().begin(); it != doc.GetItems().end(); ++it)
            if (it->name == name)
                return it;
        return doc.GetItems().end();
    }

    std::string Markup() const
    {
        return CProjectclassDoc::MarkupText(*const_cast<CProjectclassDoc&>(doc).GetDB().GetRootTag());
    }

    TempProfile settings;
    TempDir dir;
    CProjectclassDoc doc;
};
} // namespace

TEST_F(ProjectclassDocTest, BranchesBecomeItemsOnlyWithTextOrComment)
{
    EXPECT_THAT(Names(), testing::ElementsAre("asic.part", "asic.number", "ssi", "ssi.enable"));
    EXPECT_EQ(Item("asic.number").value, CString("2"));
    EXPECT_EQ(Item("asic.number").comment, CString("how many"));
    EXPECT_EQ(Item("ssi").value, CString("on"));
    for (const ProjectclassItem& item : doc.GetItems())
        EXPECT_TRUE(item.status.IsEmpty());
}

TEST_F(ProjectclassDocTest, ItemsOfAFileWithAnotherTopElementAreNamedBelowIt)
{
    // Names were cut at a fixed length: a short top element threw out of
    // the rebuild, a long one gave names with part of its own in front.
    struct Case
    {
        const char* root;
    } cases[] = {{"a"}, {"configuration_root"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.root);
        const std::string open = std::string("<") + c.root + ">";
        const std::string close = std::string("</") + c.root + ">";
        Load((open + "<b>1</b><c><d>2</d></c>" + close).c_str());
        EXPECT_THAT(Names(), testing::ElementsAre("b", "c.d"));
        ASSERT_TRUE(doc.SetItemValue(Item("c.d"), "3"));
        doc.AddItems({{"e", "4", "", ""}});
        doc.ApplyItemsToTree();
        EXPECT_EQ(Markup(), open + "\n    <b>1</b>\n    <c>\n        <d>3</d>\n    </c>\n    <e>4</e>\n" + close + "\n");
    }
}

TEST_F(ProjectclassDocTest, StatusFollowsTheEdits)
{
    ProjectclassItem& part = Item("asic.part");
    ASSERT_TRUE(doc.SetItemValue(part, "RZT9938"));
    EXPECT_EQ(part.status, CProjectclassDoc::kStatusChanged);
    EXPECT_TRUE(doc.IsModified());
    doc.SetItemName(part, "asic.chip");
    EXPECT_EQ(part.status, CString("asic.part")); // renamed from the tree name
    doc.SetItemName(part, "asic.chip2");
    EXPECT_EQ(part.status, CString("asic.part")); // still the tree name
    ASSERT_TRUE(doc.SetItemComment(part, "later"));
    EXPECT_EQ(part.status, CString("asic.part"));

    auto added = doc.AddItems({{"extra.one", "1", "", ""}});
    ASSERT_NE(added, doc.GetItems().end());
    EXPECT_EQ(added->status, CProjectclassDoc::kStatusNew);
    doc.SetItemName(*added, "extra.two");
    EXPECT_EQ(added->status, CProjectclassDoc::kStatusNew); // a renamed new item stays new
    doc.DeleteItem(added);
    EXPECT_EQ(Position("extra.two"), doc.GetItems().end()); // gone at once

    doc.DeleteItem(Position("asic.chip2"));
    EXPECT_EQ(Item("asic.part").status, CProjectclassDoc::kStatusDeleted); // back to its tree name
    doc.DeleteItem(Position("ssi.enable"));
    EXPECT_EQ(Item("ssi.enable").status, CProjectclassDoc::kStatusDeleted); // kept until the rebuild
}

TEST_F(ProjectclassDocTest, ApplyCarriesEditsAndPrunesEmptyParents)
{
    doc.DeleteItem(Position("ssi.enable"));
    ASSERT_TRUE(doc.SetItemValue(Item("ssi"), ""));
    ASSERT_TRUE(doc.SetItemValue(Item("asic.number"), "3"));
    auto added = doc.AddItems({{"new.deep.leaf", "x", "note", ""}});
    doc.SetItemName(*added, "new.deeper.leaf");
    doc.ApplyItemsToTree();
    EXPECT_EQ(Markup(), "<projectclass>\n"
                        "    <asic>\n"
                        "        <part>RZT7538</part>\n"
                        "        <number>3<!--how many--></number>\n"
                        "    </asic>\n"
                        "    <new>\n"
                        "        <deeper>\n"
                        "            <leaf>x<!--note--></leaf>\n"
                        "        </deeper>\n"
                        "    </new>\n"
                        "</projectclass>\n");
    EXPECT_THAT(doc.GetDB().GetChangedPaths(), testing::Contains("projectclass.ssi.enable"));
    EXPECT_THAT(doc.GetDB().GetChangedPaths(), testing::Contains("projectclass.asic.number"));
}

TEST_F(ProjectclassDocTest, RenamedItemMovesToItsDottedPathAndKeepsLaterEdits)
{
    ProjectclassItem& part = Item("asic.part");
    doc.SetItemName(part, "chip.model.part");
    ASSERT_TRUE(doc.SetItemValue(part, "RZT9938"));
    ASSERT_TRUE(doc.SetItemComment(part, "moved"));
    doc.ApplyItemsToTree();
    Tag* root = doc.GetDB().GetRootTag();
    EXPECT_EQ(root->FindTag("projectclass.asic.part"), nullptr);
    Tag* moved = root->FindTag("projectclass.chip.model.part");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetText(), CString("RZT9938"));
    EXPECT_EQ(moved->GetComment(), CString("moved"));
    doc.RebuildItems();
    EXPECT_THAT(Names(), testing::ElementsAre("asic.number", "ssi", "ssi.enable", "chip.model.part"));
    EXPECT_THAT(doc.GetDB().GetChangedPaths(), testing::Contains("projectclass.asic.part"));
    EXPECT_THAT(doc.GetDB().GetChangedPaths(), testing::Contains("projectclass.chip.model.part"));
}

TEST_F(ProjectclassDocTest, TextsTheFormatCannotHoldAreRefused)
{
    ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
    ProjectclassItem& part = Item("asic.part");
    EXPECT_FALSE(doc.SetItemValue(part, "a<b"));
    EXPECT_FALSE(doc.SetItemComment(part, "<!-- x"));
    EXPECT_EQ(part.value, CString("RZT7538"));
    EXPECT_TRUE(part.status.IsEmpty());
    EXPECT_FALSE(doc.IsModified());
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_THAT(boxes.shown()[0].text.str(), testing::HasSubstr("'<'"));
    EXPECT_TRUE(doc.SetItemValue(part, "a>b & c")); // only '<' breaks the mark-up
}

TEST_F(ProjectclassDocTest, StoredFileIsTheCrLfMarkupEncipheredWithoutHeader)
{
    const std::string expectedText = "<projectclass>\n"
                                     "    <asic>\n"
                                     "        <part>RZT7538</part>\n"
                                     "        <number>2<!--how many--></number>\n"
                                     "    </asic>\n"
                                     "    <ssi>on\n"
                                     "        <enable>T</enable>\n"
                                     "    </ssi>\n"
                                     "</projectclass>\n";
    EXPECT_EQ(Markup(), expectedText);

    std::string crlf;
    for (char c : expectedText)
    {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    std::string expectedBytes = crlf; // one key stream over the whole text, no header
    CipherTransformAll(true, reinterpret_cast<std::uint8_t*>(expectedBytes.data()), expectedBytes.size());
    ASSERT_NE(expectedBytes, crlf);

    const std::string path = (dir.path() / "saved.projectclass").string();
    ASSERT_TRUE(doc.SaveTo(CString(path)));
    EXPECT_EQ(ReadFile(path), expectedBytes);
    EXPECT_FALSE(doc.IsModified());

    CProjectclassDoc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(CString(path)));
    ASSERT_EQ(reopened.GetItems().size(), doc.GetItems().size());
    EXPECT_EQ(reopened.GetItems().back().name, CString("ssi.enable"));
}

TEST_F(ProjectclassDocTest, SaveRebuildsItemsAndKeepsChangedPaths)
{
    doc.DeleteItem(Position("ssi.enable"));
    const std::string path = (dir.path() / "saved.projectclass").string();
    ASSERT_TRUE(doc.SaveTo(CString(path)));
    EXPECT_EQ(Position("ssi.enable"), doc.GetItems().end());
    EXPECT_THAT(doc.GetDB().GetChangedPaths(), testing::Contains("projectclass.ssi.enable"));
    EXPECT_TRUE(doc.CanWriteDelta());
}

TEST_F(ProjectclassDocTest, DuplicateNamesAreListedOncePerExtraCopy)
{
    doc.AddItems({{"asic.part", "a", "", ""}, {"asic.part", "b", "", ""}, {"ssi", "", "", ""}});
    doc.SetPathName(CString((dir.path() / "dup.projectclass").string()));
    ScriptedMessageBox boxes{zyn::IDNO};
    EXPECT_FALSE(doc.Save());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "dup.projectclass"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Warning: The following names have multiple entries:\n"
                                             "(duplicate items have been selected)\n\n"
                                             "asic.part\nasic.part\nssi\n\nContinue Saving?"));
    EXPECT_EQ(boxes.shown()[0].type, zyn::MB_YESNO | zyn::MB_ICONQUESTION);

    boxes.Answer(zyn::IDYES);
    EXPECT_TRUE(doc.Save());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "dup.projectclass"));
}

TEST_F(ProjectclassDocTest, DeltaCommandFailuresShowTheErrorText)
{
    ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
    EXPECT_FALSE(doc.MergeDelta(CString((dir.path() / "missing.pcdelta").string())));
    EXPECT_FALSE(doc.WriteDelta(CString((dir.path() / "no" / "such" / "x.pcdelta").string())));
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_THAT(boxes.shown()[0].text.str(), testing::HasSubstr("missing.pcdelta"));
    EXPECT_THAT(boxes.shown()[1].text.str(), testing::HasSubstr("x.pcdelta, cannot be written"));
}

TEST_F(ProjectclassDocTest, AFullDiskKeepsTheSavedClassAndDeltaAndSaysSo)
{
    zyn::test::FullDisk disk;
    const std::string classPath = (disk / "small.projectclass").string();
    const std::string deltaPath = (disk / "edit.pcdelta").string();
    ASSERT_TRUE(doc.SetItemValue(Item("asic.part"), "RZT9938"));
    ASSERT_TRUE(doc.SaveTo(CString(classPath)));
    ASSERT_TRUE(doc.WriteDelta(CString(deltaPath)));
    const std::string savedClass = ReadFile(classPath);
    const std::string savedDelta = ReadFile(deltaPath);

    ASSERT_TRUE(doc.SetItemValue(Item("asic.part"), std::string(8000, 'x').c_str()));
    disk.Fill();
    struct Case
    {
        const char* what;
        std::function<bool()> write;
        std::string path;
        const std::string& before;
    } cases[] = {
        {"class", [&] { return doc.SaveTo(CString(classPath)); }, classPath, savedClass},
        {"delta", [&] { return doc.WriteDelta(CString(deltaPath)); }, deltaPath, savedDelta},
    };
    for (const Case& c : cases)
    {
        ScriptedMessageBox boxes{zyn::IDOK};
        EXPECT_FALSE(c.write()) << c.what;
        EXPECT_EQ(ReadFile(c.path), c.before) << c.what;
        ASSERT_EQ(boxes.shown().size(), 1u) << c.what;
        EXPECT_EQ(boxes.shown()[0].text, CString("File: ") + c.path.c_str() + ", cannot be written") << c.what;
    }
    EXPECT_TRUE(doc.IsModified()) << "the edit is not taken as saved";
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(disk.path()))
        entries += entry.path().filename() != ".filler";
    EXPECT_EQ(entries, 2u) << "no temporary file stays beside them";
}

TEST_F(ProjectclassDocTest, WrittenDeltaMergesIntoTheOriginal)
{
    ASSERT_TRUE(doc.SetItemValue(Item("asic.part"), "RZT9938"));
    doc.AddItems({{"seqrange.group7.seq4", "s", "", ""}});
    const std::string delta = (dir.path() / "edit.pcdelta").string();
    ASSERT_TRUE(doc.WriteDelta(CString(delta)));

    CProjectclassDoc other;
    const std::string path = WriteFile(dir.path() / "other.projectclass", kSmallClass);
    ASSERT_TRUE(other.GetDB().Load(path.c_str(), false));
    ASSERT_TRUE(other.MergeDelta(CString(delta)));
    Tag* root = other.GetDB().GetRootTag();
    EXPECT_EQ(root->GetString("projectclass.asic.part", ""), CString("RZT9938"));
    EXPECT_NE(root->FindTag("projectclass.seqrange.group1.seq1"), nullptr); // renumbered after the merge
}

TEST_F(ProjectclassDocTest, DeltaOfAnEditedValueIsExact)
{
    const std::string empty = (dir.path() / "empty.pcdelta").string();
    ASSERT_TRUE(doc.GetDB().WriteDelta(empty.c_str(), false));
    EXPECT_EQ(ReadFile(empty), "<projectclass_delta>\n</projectclass_delta>");

    ASSERT_TRUE(doc.SetItemValue(Item("asic.number"), "3"));
    doc.DeleteItem(Position("ssi.enable"));
    doc.ApplyItemsToTree();
    const std::string plain = (dir.path() / "edit.pcdelta").string();
    ASSERT_TRUE(doc.GetDB().WriteDelta(plain.c_str(), false));
    EXPECT_EQ(ReadFile(plain), "<projectclass_delta>\n"
                               "    <path>projectclass.asic.number</path>\n"
                               "    <path>projectclass.ssi.enable</path>\n"
                               "    <projectclass>\n"
                               "        <asic>\n"
                               "            <number>3<!--how many--></number>\n"
                               "        </asic>\n"
                               "    </projectclass>\n"
                               "</projectclass_delta>");
}

// --- delta files -----------------------------------------------------------

namespace
{
// Every tag below the root as path -> text|comment, order aside: a merged
// delta appends the tags it brings back.
std::map<std::string, std::string> Flatten(const Tag& tag, const std::string& prefix = "")
{
    std::map<std::string, std::string> result;
    TagPosition position = tag.GetFirstChildPosition();
    while (Tag* child = tag.GetNextChild(position))
    {
        const std::string path = prefix + child->GetName().str();
        result[path] = child->GetText().str() + "|" + child->GetComment().str();
        result.merge(Flatten(*child, path + "."));
    }
    return result;
}

std::vector<std::string> AllPaths(const Tag& root)
{
    std::vector<std::string> paths;
    for (const auto& entry : Flatten(root, "projectclass."))
        paths.push_back(entry.first);
    return paths;
}
} // namespace

TEST(ProjectclassDelta, WriteThenApplyReproducesRandomEdits)
{
    TempProfile settings;
    TempDir dir;
    const std::string original = WriteFile(dir.path() / "base.projectclass", kSmallClass);
    std::mt19937 random(24);
    for (int round = 0; round < 60; ++round)
    {
        ProjectclassDB edited;
        ASSERT_TRUE(edited.Load(original.c_str(), false));
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e)
        {
            std::vector<std::string> paths = AllPaths(*edited.GetRootTag());
            const int kind = static_cast<int>(random() % 4);
            if (paths.empty() || kind == 0)
            {
                // A new leaf somewhere, parents created as needed.
                const std::string base = paths.empty() ? "projectclass" : paths[random() % paths.size()];
                const std::string path = base + ".n" + std::to_string(random() % 3);
                TagHandle root(edited.GetRootTag(), &edited);
                TagIterator created = root.FindOrCreate(path.c_str());
                if (!created.IsEnd())
                    created->SetTextTracked(CString("v" + std::to_string(random() % 100)));
                continue;
            }
            TagIterator tag = edited.FindTracked(paths[random() % paths.size()].c_str());
            ASSERT_FALSE(tag.IsEnd());
            if (kind == 1)
                tag->SetTextTracked(CString("t" + std::to_string(random() % 100)));
            else if (kind == 2)
                tag->SetCommentTracked(CString("c" + std::to_string(random() % 100)));
            else
                tag->Detach();
        }
        const std::string delta = (dir.path() / "round.pcdelta").string();
        ASSERT_TRUE(edited.WriteDelta(delta.c_str(), round % 2 == 0));

        ProjectclassDB fresh;
        ASSERT_TRUE(fresh.Load(original.c_str(), false));
        ASSERT_TRUE(fresh.ApplyDelta(delta.c_str(), round % 2 == 0, false)) << fresh.GetErrorText().str();
        EXPECT_EQ(Flatten(*fresh.GetRootTag()), Flatten(*edited.GetRootTag())) << "round " << round << "\n"
                                                                               << ReadFile(delta);
    }
}

// A delta's tree is taken only below its top element "projectclass_delta",
// under the class root's own name; the path lines are taken whatever the top
// element is called. A hand-made file with another top element used to add
// its tree as well.
TEST(ProjectclassDelta, OnlyTheTreeBelowTheDeltaTopElementIsMerged)
{
    TempProfile settings;
    TempDir dir;
    const char* const otherRoot = "<cfg><a>1</a><b>2</b></cfg>";
    const struct
    {
        const char* what;
        const char* base;
        const char* delta;
        std::vector<std::string> removed; // paths below the root, with what lies under them
        std::map<std::string, std::string> added;
    } cases[] = {
        {"the written form",
         kSmallClass,
         "<projectclass_delta><path>projectclass.ssi</path><path>projectclass.gone</path>"
         "<projectclass><asic><hybrid>on</hybrid></asic></projectclass></projectclass_delta>",
         {"ssi"},
         {{"asic.hybrid", "on|"}}},
        {"the top element matched as a path is",
         kSmallClass,
         "<Projectclass_Delta><path>projectclass.ssi</path>"
         "<projectclass><asic><hybrid>on</hybrid></asic></projectclass></Projectclass_Delta>",
         {"ssi"},
         {{"asic.hybrid", "on|"}}},
        {"another top element",
         kSmallClass,
         "<delta><path>projectclass.ssi</path>"
         "<projectclass><asic><hybrid>on</hybrid></asic></projectclass></delta>",
         {"ssi"},
         {}},
        {"the tree of the delta as the top element",
         kSmallClass,
         "<projectclass><path>projectclass.ssi</path><projectclass><hybrid>on</hybrid></projectclass></projectclass>",
         {"ssi"},
         {}},
        {"a class with another root",
         otherRoot,
         "<projectclass_delta><path>cfg.a</path><cfg><a>10</a><c>3</c></cfg></projectclass_delta>",
         {"a"},
         {{"a", "10|"}, {"c", "3|"}}},
        {"a class with another root, another top element",
         otherRoot,
         "<cfg_delta><path>cfg.a</path><cfg><a>10</a><c>3</c></cfg></cfg_delta>",
         {"a"},
         {}},
        {"a class with another root, a tree named projectclass",
         otherRoot,
         "<projectclass_delta><path>cfg.a</path><projectclass><c>3</c></projectclass></projectclass_delta>",
         {"a"},
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string base = WriteFile(dir.path() / "base.projectclass", c.base);
        const std::string delta = WriteFile(dir.path() / "hand.pcdelta", c.delta);
        ProjectclassDB db;
        ASSERT_TRUE(db.Load(base.c_str(), false));
        std::map<std::string, std::string> expected = Flatten(*db.GetRootTag());
        std::erase_if(expected, [&](const auto& entry) {
            return std::any_of(c.removed.begin(), c.removed.end(), [&](const std::string& removed) {
                return entry.first == removed || entry.first.starts_with(removed + ".");
            });
        });
        for (const auto& entry : c.added)
            expected[entry.first] = entry.second;

        ASSERT_TRUE(db.ApplyDelta(delta.c_str(), false, false)) << db.GetErrorText().str();
        EXPECT_EQ(Flatten(*db.GetRootTag()), expected);
    }
}

TEST(ProjectclassDelta, NormalizingKeepsOnlyTheTopmostPaths)
{
    ProjectclassDB db;
    for (const char* path : {"projectclass.a.b", "projectclass.a", "projectclass.a.b.c", "projectclass.a",
                             "projectclass.ab", "projectclass.b"})
        db.AddChangedPath(path);
    db.NormalizeChangedPaths();
    // "projectclass.ab" is no child of "projectclass.a".
    EXPECT_THAT(db.GetChangedPaths(),
                testing::ElementsAre("projectclass.a", "projectclass.ab", "projectclass.b"));
}

TEST(ProjectclassDelta, RenumberingCountsMatchingChildrenInOrder)
{
    TempProfile settings;
    TempDir dir;
    const std::string path = WriteFile(
        dir.path() / "seq.projectclass",
        "<projectclass><seqrange>"
        "<group7><seq9>a</seq9><x>b</x><seq3>c</seq3><supported_wheel5>d</supported_wheel5></group7>"
        "<extra>e</extra>"
        "<group3><seq1>f</seq1></group3>"
        "<GROUP3><Seq2>g</Seq2></GROUP3>"
        "</seqrange></projectclass>");
    ProjectclassDB db;
    ASSERT_TRUE(db.Load(path.c_str(), false));
    db.RenumberSequenceGroups();
    EXPECT_EQ(CProjectclassDoc::MarkupText(*db.GetRootTag()),
              "<projectclass>\n"
              "    <seqrange>\n"
              "        <group1>\n"
              "            <seq1>a</seq1>\n"
              "            <x>b</x>\n"
              "            <seq2>c</seq2>\n"
              "            <supported_wheel1>d</supported_wheel1>\n"
              "        </group1>\n"
              "        <extra>e</extra>\n"
              "        <group2>\n"
              "            <seq1>f</seq1>\n"
              "        </group2>\n"
              "        <GROUP3>\n"
              "            <Seq1>g</Seq1>\n"
              "        </GROUP3>\n"
              "    </seqrange>\n"
              "</projectclass>\n");
    EXPECT_TRUE(db.GetErrorText().IsEmpty());

    db.RenumberChildren("projectclass.seqrange", "^{group");
    EXPECT_THAT(db.GetErrorText().str(), testing::StartsWith("RegEx Parse Error: ^{group\n"));
}
