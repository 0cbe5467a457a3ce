// What the project-class editor saves opens again: files and deltas written
// by our writer are read back by the mark-up reader to the same tree, or the
// edit that would break that is refused.
#include "ProjectTestSupport.h"
#include "persist/markup/Tag.h"
#include "project/CProjectclassDoc.h"
#include "project/ProjectclassDB.h"
#include "project/ProjectclassMarkup.h"
#include "support/FuzzReplay.h"
#include "support/ScriptedMessageBox.h"

#include <gmock/gmock.h>

#include <random>

using zyn::test::ReadFile;
using zyn::test::ScriptedMessageBox;
using zyn::test::TempDir;
using zyn::test::TempProfile;
using zyn::test::WriteFile;

namespace
{
class ProjectclassRoundTripTest : public testing::Test
{
protected:
    ProjectclassRoundTripTest() { settings.profile().WriteProfileString("Archive", "CipherPhrase", "round trips"); }

    // Loads a kept fuzz input of the project-class target as a plain class
    // (its first byte only picks the target's reading).
    void LoadKept(CProjectclassDoc& doc, const char* name)
    {
        const std::string input = zyn::test::ReadFuzzCrashInput("projectclass", name);
        ASSERT_FALSE(input.empty());
        const std::string path = WriteFile(dir.path() / "kept.projectclass", input.substr(1));
        ASSERT_TRUE(doc.GetDB().Load(path.c_str(), false)) << doc.GetDB().GetErrorText().str();
        doc.RebuildItems();
    }

    static CString Value(const CProjectclassDoc& doc, const char* name)
    {
        for (const ProjectclassItem& item : doc.GetItems())
            if (item.name == name)
                return item.value;
        ADD_FAILURE() << "no item " << name;
        return {};
    }

    // The value of an item, or "<gone>" (an item with neither text nor
    // comment nor children is pruned when saved).
    static std::string Held(const CProjectclassDoc& doc, const char* name)
    {
        for (const ProjectclassItem& item : doc.GetItems())
            if (item.name == name)
                return item.value.str();
        return "<gone>";
    }

    static std::vector<std::pair<std::string, std::string>> Items(const CProjectclassDoc& doc)
    {
        std::vector<std::pair<std::string, std::string>> items;
        for (const ProjectclassItem& item : doc.GetItems())
            items.emplace_back(item.name.str(), item.value.str() + "|" + item.comment.str());
        return items;
    }

    TempProfile settings;
    TempDir dir;
};
} // namespace

// Texts the reader would not give back as they were written: a leading '/'
// failed the whole file ("Invalid token in content area"), a leading quote
// lost its marks, and a curly quote from a legacy file became a quote that
// ran on past its element into the next ones.
TEST_F(ProjectclassRoundTripTest, KeptInputsOpenAgainAsTheyWereSaved)
{
    const struct
    {
        const char* input;
        const char* item;
        const char* value;
        const char* written;
    } cases[] = {
        {"value_starting_with_slash", "tools.dir", "/opt/x", "<dir>\"/opt/x\"</dir>"},
        {"quoted_start_loses_its_marks", "a", "\"b\" c", "<a>'\"b\" c'</a>"},
        {"curly_quote_runs_past_its_element", "a", "'abc", "<a>\"'abc\"</a>"},
        {"curly_quote_runs_past_its_element", "b", "x'y", "<b>x'y</b>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.input) + " " + c.item);
        CProjectclassDoc doc;
        LoadKept(doc, c.input);
        EXPECT_EQ(Value(doc, c.item), CString(c.value));
        EXPECT_THAT(CProjectclassDoc::MarkupText(*doc.GetDB().GetRootTag()), testing::HasSubstr(c.written));

        const std::string path = (dir.path() / "saved.projectclass").string();
        ASSERT_TRUE(doc.SaveTo(CString(path)));
        CProjectclassDoc reopened;
        ASSERT_TRUE(reopened.OnOpenDocument(CString(path))) << reopened.GetDB().GetErrorText().str();
        EXPECT_EQ(Items(reopened), Items(doc));
    }
}

// The editor refused only '<': a value starting with '/' was taken, saved,
// and the file could not be opened again.
TEST_F(ProjectclassRoundTripTest, AnEditedPathSurvivesSaveAndDelta)
{
    CProjectclassDoc doc;
    LoadKept(doc, "value_starting_with_slash");
    const std::string original = (dir.path() / "original.projectclass").string();
    ASSERT_TRUE(doc.SaveTo(CString(original)));
    ASSERT_TRUE(doc.SetItemValue(doc.GetItems().front(), "/usr/lib/x"));
    const std::string delta = (dir.path() / "edit.pcdelta").string();
    ASSERT_TRUE(doc.WriteDelta(CString(delta)));

    CProjectclassDoc merged;
    ASSERT_TRUE(merged.OnOpenDocument(CString(original)));
    ASSERT_TRUE(merged.MergeDelta(CString(delta))) << merged.GetDB().GetErrorText().str();
    EXPECT_EQ(Value(merged, "tools.dir"), CString("/usr/lib/x"));
}

// A class whose top element is not "projectclass": the delta's tree carries
// the top element's own name, and only "projectclass" was merged, so the
// edited tag was removed and never put back.
TEST_F(ProjectclassRoundTripTest, DeltaOfAClassWithAnotherTopElementReplacesTheEditedTag)
{
    CProjectclassDoc doc;
    LoadKept(doc, "delta_under_another_top_element");
    const std::string original = (dir.path() / "cfg.projectclass").string();
    ASSERT_TRUE(doc.SaveTo(CString(original)));
    ASSERT_TRUE(doc.SetItemValue(doc.GetItems().front(), "10"));
    doc.AddItems({{"c.d", "new", "note", ""}});
    const std::string delta = (dir.path() / "cfg.pcdelta").string();
    ASSERT_TRUE(doc.WriteDelta(CString(delta)));
    EXPECT_THAT(ReadFile(delta), testing::Not(testing::HasSubstr("<projectclass>")));

    for (const bool renumber : {false, true})
    {
        SCOPED_TRACE(renumber);
        ProjectclassDB fresh;
        ASSERT_TRUE(fresh.Load(original.c_str(), true));
        ASSERT_TRUE(fresh.ApplyDelta(delta.c_str(), true, renumber)) << fresh.GetErrorText().str();
        EXPECT_EQ(fresh.GetRootTag()->GetString("cfg.a", "missing"), CString("10"));
        EXPECT_EQ(fresh.GetRootTag()->GetString("cfg.b", "missing"), CString("2"));
        EXPECT_EQ(fresh.GetRootTag()->GetString("cfg.c.d", "missing"), CString("new"));
    }
}

// An item name is the dotted path of element names, which keep letters,
// digits and '_' only. "a..b" and "-" were taken and saved as elements
// without a name, and the file did not open again; "a-b" reopened as "ab".
// A name is now taken only when it reopens as it was typed, whether it is
// typed over an item's name or pasted with a new item.
TEST_F(ProjectclassRoundTripTest, ItemNamesReopenAsTypedOrAreRefusedAtTheEdit)
{
    const struct
    {
        const char* name;
        bool taken;
    } cases[] = {
        {"asic.part2", true}, {"_x.y_1", true}, {"9lives", true},  {"Deep.New.Path", true},
        {"a..b", false},      {"-", false},     {"", false},       {".a", false},
        {"a.", false},        {"a b", false},   {"a-b", false},    {"caf\xC3\xA9", false},
        {"asic/part", false}, {"a.<b>", false},
    };
    for (const auto& c : cases)
    {
        for (const bool pasted : {false, true})
        {
            SCOPED_TRACE(testing::PrintToString(c.name) + (pasted ? " pasted" : " typed"));
            CProjectclassDoc doc;
            ASSERT_TRUE(doc.OnNewDocument());
            doc.AddItems({{"asic.part", "RZT7538", "", ""}, {"asic.number", "2", "", ""}});
            const std::string original = (dir.path() / "original.projectclass").string();
            ASSERT_TRUE(doc.SaveTo(CString(original)));
            const auto before = Items(doc);

            ScriptedMessageBox boxes;
            if (!c.taken)
                boxes.Answer(zyn::IDOK);
            const bool taken = pasted ? doc.AddItems({{c.name, "v", "", ""}}) != doc.GetItems().end()
                                      : doc.SetItemName(doc.GetItems().front(), CString(c.name));
            EXPECT_EQ(taken, c.taken);
            if (!c.taken)
            {
                ASSERT_EQ(boxes.shown().size(), 1u);
                EXPECT_EQ(boxes.shown()[0].text.str(),
                          "The name \"" + std::string(c.name) +
                              "\" cannot be stored: a name is one or more parts joined by single dots, each made "
                              "of the letters A-Z and a-z, the digits 0-9 and '_' only.");
                EXPECT_EQ(Items(doc), before) << "the refused name changed nothing";
            }

            const std::string saved = (dir.path() / "saved.projectclass").string();
            ASSERT_TRUE(doc.SaveTo(CString(saved)));
            CProjectclassDoc reopened;
            ASSERT_TRUE(reopened.OnOpenDocument(CString(saved))) << reopened.GetDB().GetErrorText().str();
            EXPECT_EQ(Items(reopened), Items(doc));
            if (c.taken)
            {
                EXPECT_THAT(Items(reopened), testing::Contains(testing::Key(c.name)));
            }

            // The same edits as a delta laid over the original (which may
            // put the tags it carries in another order).
            const std::string delta = (dir.path() / "names.pcdelta").string();
            ASSERT_TRUE(doc.WriteDelta(CString(delta)));
            CProjectclassDoc merged;
            ASSERT_TRUE(merged.OnOpenDocument(CString(original)));
            ASSERT_TRUE(merged.MergeDelta(CString(delta))) << merged.GetDB().GetErrorText().str();
            EXPECT_THAT(Items(merged), testing::UnorderedElementsAreArray(Items(doc)));
        }
    }
}

// The written form of texts that need it; the rest go out as they are.
TEST(ProjectclassMarkupText, QuotesOnlyWhatTheReaderWouldChange)
{
    const struct
    {
        const char* text;
        const char* written; // null: no form gives it back
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a'b\"c", "a'b\"c"},          // quotes after the start are plain data
        {"/>x", "/>x"},                // "/>" is a token of its own and reads back
        {"/opt/x", "\"/opt/x\""},
        {" lead", "\" lead\""},        // leading blanks are dropped otherwise
        {"\tx", "\"\tx\""},
        {"'abc", "\"'abc\""},
        {"\"b\" c", "'\"b\" c'"},
        {"'a\"b", "\"'a\"\"b"},       // the quoted part ends at the first '"'
        {"x<y", "\"x<y\""},            // '<' only inside the quoted part
        {"x<y\"z", "\"x<y\"\"z"},
        {"\"'<", nullptr},
        {"a\"b'c<", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::optional<std::string> written = MarkupElementText(c.text);
        if (!c.written)
            EXPECT_FALSE(written.has_value());
        else
            EXPECT_EQ(written.value_or("<none>"), c.written);
    }
}

// Random texts of printable ASCII, tabs, line ends and characters of legacy
// files (Windows-1252 bytes as they read in): each is either refused at the
// edit, or saved and read back, as a file and as a delta, as the tree holds
// it. The tree cleans texts on the way in (curly quotes made straight,
// carriage returns and trailing blanks dropped); nothing else may change.
TEST_F(ProjectclassRoundTripTest, RandomTextsComeBackOrAreRefusedAtTheEdit)
{
    zyn::BatchMessageBoxService boxes;
    zyn::MessageBoxServiceOverride noBoxes(boxes);
    const std::vector<std::string> pieces = {
        " ",  "\t", "\n", "\r\n", "/",  "'",  "\"", "<",  ">",  "&",  "=",  "!",  "-",  "--", "+1", "a", "Z", "_",
        "9",  "/>", "<!--", "-->", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x9D", // curly quotes
        "\xC3\xA9", "\xE2\x84\xA2", "\xE2\x82\xAC", "\x01", "\x7F", "x y", "path", "\xEF\xBF\xBE"};
    std::mt19937 random(49);
    const std::string original = (dir.path() / "original.projectclass").string();
    const std::string saved = (dir.path() / "saved.projectclass").string();
    const std::string delta = (dir.path() / "round.pcdelta").string();
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 400; ++round)
    {
        std::string text;
        const int length = static_cast<int>(random() % 7);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % pieces.size()];
        const std::string comment = round % 3 == 0 ? pieces[random() % pieces.size()] + "c" : "";
        SCOPED_TRACE(testing::PrintToString(text) + " / " + testing::PrintToString(comment));

        CProjectclassDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        doc.AddItems({{"asic.part", "RZT7538", "", ""}, {"asic.number", "2", "", ""}});
        ASSERT_TRUE(doc.SaveTo(CString(original)));
        ProjectclassItem& part = doc.GetItems().front();
        const bool valueTaken = doc.SetItemValue(part, CString(text));
        const bool commentTaken = doc.SetItemComment(part, CString(comment));
        // Refused exactly when the text holds '<' or a character the tree
        // would drop: anything outside ASCII but the curly quotes, or a
        // control character other than tab and line ends.
        auto storable = [](const std::string& t) {
            for (const char* p : {"<", "\xC3\xA9", "\xE2\x84\xA2", "\xE2\x82\xAC", "\x01", "\x7F", "\xEF\xBF\xBE"})
                if (t.find(p) != std::string::npos)
                    return false;
            return true;
        };
        EXPECT_EQ(valueTaken, storable(text));
        EXPECT_EQ(commentTaken, storable(comment));
        if (!valueTaken)
        {
            ++refused;
            continue;
        }
        ++accepted;

        ASSERT_TRUE(doc.SaveTo(CString(saved)));
        std::string held = Tag::CleanText(CString(text), false).str();
        if (held.empty() && Tag::CleanText(CString(commentTaken ? comment : ""), true).IsEmpty())
            held = "<gone>";
        EXPECT_EQ(Held(doc, "asic.part"), held);
        CProjectclassDoc reopened;
        ASSERT_TRUE(reopened.OnOpenDocument(CString(saved))) << reopened.GetDB().GetErrorText().str();
        EXPECT_EQ(Items(reopened), Items(doc));

        ASSERT_TRUE(doc.WriteDelta(CString(delta)));
        CProjectclassDoc merged;
        ASSERT_TRUE(merged.OnOpenDocument(CString(original)));
        ASSERT_TRUE(merged.MergeDelta(CString(delta))) << merged.GetDB().GetErrorText().str();
        EXPECT_EQ(Held(merged, "asic.part"), held);
        if (HasFailure())
            break;
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 50);
}
