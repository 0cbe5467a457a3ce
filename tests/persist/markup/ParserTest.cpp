#include "persist/markup/Parser.h"
#include "persist/markup/Tag.h"
#include "persist/markup/TagGroup.h"
#include "persist/streams/EclStreams.h"
#include "support/EventWait.h"
#include "support/FifoWait.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (char ch : text)
    {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

class MarkupFiles : public ::testing::Test
{
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const auto path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    zyn::test::TempDir m_dir;
};

// Each input fails; the text after "File: <path>, " must be exact, line and
// column included, whether the file has LF or CR LF line ends.
struct ErrorCase
{
    const char* what;
    const char* markup;
    const char* error;
};

const ErrorCase kErrorCases[] = {
    {"declaration before the root", "<?xml version=\"1.0\"?>\n<root/>\n",
     "Error at line: 1, column: 2\nExpecting a tag name, but found <nothing>"},
    {"comment before the root", "<!-- note -->\n<root/>\n",
     "Error at line: 1, column: 14\nExpecting start tag (\"<\"), but found  note "},
    {"name with a dash", "<root>\n  <my-tag/>\n</root>\n",
     "Error at line: 2, column: 10\nExpecting equals (\"=\"), but found tag"},
    {"mismatched end tag", "<root>\n<a>x</b>\n</root>\n",
     "Error at line: 3, column: 3\nEnding tag name (b) doesn't match starting tag name (a)"},
    {"missing end tag", "<root>\n<a>text</a>\n", "Error at line: 3, column: 1\nUnexpected end-of-file"},
    {"content starting with a slash", "<root>\n\t/abc</root>\n",
     "Error at line: 2, column: 4\nInvalid token in content area"},
    {"line end after a name counted once", "<root\nx=1\ny>\n</root>\n",
     "Error at line: 3, column: 3\nExpecting equals (\"=\"), but found >"},
    {"name with a colon", "<ns:root/>\n", "Error at line: 1, column: 4\nExpecting equals (\"=\"), but found <nothing>"},
    {"non-ASCII letter is no name", "<r\xC3\xA9sum\xC3\xA9/>\n",
     "Error at line: 1, column: 3\nExpecting equals (\"=\"), but found <nothing>"},
    {"line end read after '<' and put back counted once", "<\nroot x>\n</root>\n",
     "Error at line: 2, column: 8\nExpecting equals (\"=\"), but found >"},
    {"a lone carriage return ends a line", "<root>\r<a>x</b>\n</root>\n",
     "Error at line: 3, column: 3\nEnding tag name (b) doesn't match starting tag name (a)"},
};

TEST_F(MarkupFiles, ErrorsNameLineAndColumnTheSameForLfAndCrLf)
{
    for (const ErrorCase& c : kErrorCases)
    {
        for (const bool crlf : {false, true})
        {
            SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : " (LF)"));
            const std::string path = Write("case.projector", crlf ? WithCrLf(c.markup) : c.markup);
            std::ostringstream errors;
            Parser parser(&errors);
            EXPECT_FALSE(parser.ParseFile(path.c_str()));
            EXPECT_EQ(errors.str(), "File: " + path + ", " + c.error + "\n");
        }
    }
}

TEST_F(MarkupFiles, UnterminatedTextAtTheEndFailsInsteadOfHanging)
{
    const char* const inputs[] = {
        "<root a=\"abc",          // quote in an attribute
        "<root a='abc",           // single quote
        "<root>\"abc",            // quote in content
        "<root><!-- never ends",  // comment
        "<root a",                // attribute without value
        "<root",                  // start tag cut short
        "<root>text",             // character data
    };
    for (const char* input : inputs)
    {
        SCOPED_TRACE(input);
        const std::string path = Write("cut.projector", input);
        auto result = std::async(std::launch::async, [path] {
            std::ostringstream errors;
            Parser parser(&errors);
            const bool ok = parser.ParseFile(path.c_str());
            return std::make_pair(ok, errors.str());
        });
        if (result.wait_for(std::chrono::milliseconds(zyn::test::kEventWaitMs)) != std::future_status::ready)
        {
            std::fprintf(stderr, "the parser hangs on %s\n", input);
            std::_Exit(1);
        }
        const auto [ok, errors] = result.get();
        EXPECT_FALSE(ok);
        EXPECT_NE(errors.find("Error at line: 1, column: "), std::string::npos) << errors;
    }
}

TEST(Parser, EveryCutOfADocumentEndsWithALocatedError)
{
    // Cut at every byte, the reader stops in every state it has (inside a
    // name, a quoted or bare value, a comment, a keyword, character data, an
    // end tag) and must end each time with a located error, never hang.
    const std::string document = "<panel title=\"A & B\" size=12 ratio=-1.5 flag='on'>\n"
                                 "  <!-- note -- here -->\n"
                                 "  <item name=\"x\"/>\n"
                                 "  text \"q\" more\n"
                                 "  <!x>\n"
                                 "  <group><leaf a=b></leaf></group>\n"
                                 "</panel>";
    auto result = std::async(std::launch::async, [&document] {
        std::vector<std::string> failures;
        for (std::size_t cut = 0; cut <= document.size(); ++cut)
        {
            std::ostringstream errors;
            Parser parser(&errors);
            const bool ok = parser.ParseText(document.substr(0, cut), "cut");
            const bool whole = cut == document.size();
            if (ok != whole || (!whole && errors.str().rfind("File: cut, Error at line: ", 0) != 0))
                failures.push_back(std::to_string(cut) + ": " + errors.str());
        }
        return failures;
    });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        std::fprintf(stderr, "the parser hangs on a cut document\n");
        std::_Exit(1);
    }
    EXPECT_EQ(result.get(), std::vector<std::string>{});
}

TEST_F(MarkupFiles, BuildsTheTreeWithAttributesContentAndComments)
{
    const std::string path = Write("panel.projector",
                                   "<panel title=\"A & B <1>\" size=12 ratio=-1.5 flag='on'>\n"
                                   "  <!-- first -- note -->\n"
                                   "  <item name=\"x\"/>\n"
                                   "  Some &amp; text   \n"
                                   "  <item name=\"y\">\"quoted\" and \"more\"</item>\n"
                                   "</panel>\n"
                                   "<ignored>\n");
    Parser parser;
    ASSERT_TRUE(parser.ParseFile(path.c_str()));
    Tag* root = parser.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "panel");
    // Raw '&' and '<' inside quotes; entities are left as written.
    EXPECT_EQ(root->GetAttribute("title", ""), "A & B <1>");
    EXPECT_EQ(root->GetAttribute("size", ""), "12");
    EXPECT_EQ(root->GetAttribute("ratio", ""), "-1.5");
    EXPECT_EQ(root->GetAttribute("flag", ""), "on");
    EXPECT_EQ(root->GetComment(), " first == note");
    EXPECT_EQ(root->GetText(), "Some &amp; text");

    const std::vector<Tag*> items = root->GetChildren("panel");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->GetAttribute("name", ""), "x");
    EXPECT_EQ(items[0]->GetParent(), root);
    // Only the first quoted string of content loses its marks.
    EXPECT_EQ(items[1]->GetText(), "quoted and \"more\"");
}

TEST_F(MarkupFiles, MessageBoxShowsTheFileAndTheLocatedErrorWhenAsked)
{
    const std::string path = Write("box.projector", "<root>\n");
    std::ostringstream errors;
    Parser parser(&errors);
    {
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        EXPECT_FALSE(parser.ParseFile(path.c_str(), true));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text.str(),
                  "File: " + path + "\nError at line: 2, column: 1\nUnexpected end-of-file");
    }
    EXPECT_EQ(errors.str(), "File: " + path + ", Error at line: 2, column: 1\nUnexpected end-of-file\n");

    // Not asked: no box (the test main's script has no answer for one).
    EXPECT_FALSE(parser.ParseFile(path.c_str(), false));
}

TEST_F(MarkupFiles, BareValueKeepsOnlyItsFirstToken)
{
    // "a b" bare: the value is "a", then "b" is read as the next attribute
    // name, which lacks its "=".
    const std::string path = Write("bare.projector", "<root x=a b>\n</root>\n");
    std::ostringstream errors;
    Parser parser(&errors);
    EXPECT_FALSE(parser.ParseFile(path.c_str()));
    EXPECT_EQ(errors.str(), "File: " + path + ", Error at line: 1, column: 13\nExpecting equals (\"=\"), but found >\n");
    EXPECT_EQ(parser.GetRoot()->GetAttribute("x", ""), "a");
}

TEST_F(MarkupFiles, PartialTreeStaysUnderTheRootAfterAnError)
{
    const std::string path = Write("broken.projector", "<root>\n<done a=\"1\"/>\n<open>text\n");
    Parser parser;
    EXPECT_FALSE(parser.ParseFile(path.c_str()));
    Tag* root = parser.GetRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->FindTag("root.done"), nullptr);
    EXPECT_EQ(root->GetString("root.done|a", ""), "1");
    ASSERT_NE(root->FindTag("root.open"), nullptr);
    EXPECT_EQ(root->GetString("root.open", ""), "text");
}

TEST_F(MarkupFiles, EachParseReplacesTheRootAndACallerMayTakeItOver)
{
    const std::string first = Write("first.projector", "<first/>");
    const std::string second = Write("second.projector", "<second/>");
    Parser parser;
    ASSERT_TRUE(parser.ParseFile(first.c_str()));
    EXPECT_EQ(parser.GetRoot()->GetName(), "first");
    ASSERT_TRUE(parser.ParseFile(second.c_str()));
    EXPECT_EQ(parser.GetRoot()->GetName(), "second");

    std::unique_ptr<Tag> taken = parser.TakeRoot();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(parser.GetRoot(), nullptr);
    EXPECT_EQ(taken->GetName(), "second");
}

// A .projector file, a project class or a delta that cannot be read: false,
// nothing reported, and the reason kept for the caller. A FIFO under the name
// is refused at once, plain or enciphered, never waited on.
TEST_F(MarkupFiles, UnreadableFileAnswersFalseAndReportsNothing)
{
    const std::filesystem::path fifo = m_dir / "fifo.projector";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        std::filesystem::path path;
        const char* why;
    } cases[] = {
        {m_dir / "missing.projector", "No such file or directory"},
        {m_dir.path(), "Is a directory"},
        {fifo, "not a regular file (a FIFO)"},
    };
    for (const auto& c : cases)
    {
        for (const bool enciphered : {false, true})
        {
            SCOPED_TRACE(c.path.string() + (enciphered ? " enciphered" : ""));
            std::ostringstream errors;
            Parser parser(&errors);
            const bool parsed =
                zyn::test::WithinSecondsOf(fifo,
                                           [&] {
                                               return enciphered ? parser.ParseEncryptedFile(c.path.c_str())
                                                                 : parser.ParseFile(c.path.c_str());
                                           });
            EXPECT_FALSE(parsed);
            EXPECT_EQ(parser.GetOpenFailure(), c.why);
            EXPECT_EQ(errors.str(), "");
            EXPECT_EQ(parser.GetRoot(), nullptr);
        }
    }
    // A file that opens clears the reason.
    Parser parser;
    ASSERT_FALSE(parser.ParseFile(fifo.c_str()));
    EXPECT_TRUE(parser.ParseFile(Write("good.projector", "<root/>\n").c_str()));
    EXPECT_EQ(parser.GetOpenFailure(), "");
}

TEST_F(MarkupFiles, EncipheredFilesAreDecipheredThenParsed)
{
    zyn::test::TempProfile settings;
    settings.profile().WriteProfileString("Archive", "CipherPhrase", "phrase of this test only");
    const std::string path = (m_dir / "class.projectclass").string();
    {
        ecl::ofstream out(path, std::ios::out | std::ios::trunc, 0x10001); // enciphered CR LF text, no header
        out << "<projectclass>\n<item name=\"a\">text</item>\n</projectclass>\n";
        ASSERT_TRUE(out.close());
    }
    std::ostringstream errors;
    Parser parser(&errors);
    ASSERT_TRUE(parser.ParseEncryptedFile(path.c_str()));
    EXPECT_EQ(errors.str(), "");
    ASSERT_NE(parser.GetRoot(), nullptr);
    EXPECT_EQ(parser.GetRoot()->GetString("projectclass.item", ""), CString("text"));

    // A missing file: false, nothing reported.
    Parser missing(&errors);
    EXPECT_FALSE(missing.ParseEncryptedFile((m_dir / "missing.projectclass").string().c_str()));
    EXPECT_EQ(errors.str(), "");

    // A plain file deciphers into garbage: a parse error like any other.
    const std::string plain = Write("plain.projectclass", "<projectclass/>");
    Parser wrongKind(&errors);
    EXPECT_FALSE(wrongKind.ParseEncryptedFile(plain.c_str()));
    EXPECT_NE(errors.str().find("File: " + plain + ", "), std::string::npos);
}

TEST_F(MarkupFiles, CtrlZEndsTheFileAndLegacyBytesAreConverted)
{
    // 0x92 is the Windows-1252 right single quote: it arrives as U+2019 and
    // the content cleaning makes it an apostrophe; 0xE9 (é) is dropped there
    // but kept in attribute values.
    const std::string path = Write("legacy.projector", "<root v=\"caf\xE9\">it\x92s</root>\x1A garbage <");
    Parser parser;
    ASSERT_TRUE(parser.ParseFile(path.c_str()));
    EXPECT_EQ(parser.GetRoot()->GetText(), "it's");
    EXPECT_EQ(parser.GetRoot()->GetAttribute("v", ""), "caf\xC3\xA9");

    // Only what comes before the Ctrl-Z decides the encoding: stray bytes
    // after it must not turn a UTF-8 file into Windows-1252.
    const std::string utf8 = Write("utf8.projector", "<root v=\"caf\xC3\xA9\"/>\x1A\xFF\xFE");
    ASSERT_TRUE(parser.ParseFile(utf8.c_str()));
    EXPECT_EQ(parser.GetRoot()->GetAttribute("v", ""), "caf\xC3\xA9");
}

// A panel-language style parser: elements know their attributes and reject
// others; the element is linked to its parent before it gets its attributes.
class StrictTag : public TagGroup
{
public:
    using TagGroup::TagGroup;
    void SetAttribute(const CString& name, const CString& value) override
    {
        if (name == "bad")
            throw CString("Unrecognized attribute: ") + name;
        parentAtFirstAttribute = GetParent() ? GetParent()->GetName() : CString("<none>");
        TagGroup::SetAttribute(name, value);
    }
    CString parentAtFirstAttribute;
};

class StrictParser : public Parser
{
public:
    using Parser::Parser;

protected:
    std::unique_ptr<Tag> CreateTag(const CString& name) override { return std::make_unique<StrictTag>(name); }
};

TEST_F(MarkupFiles, SubclassFactoryAndAttributeErrorsEndTheParse)
{
    const std::string good = Write("good.projector", "<ui>\n<page name=\"p\"/>\n</ui>\n");
    const std::string bad = Write("bad.projector", "<ui>\n<page name=\"p\" bad=\"1\"/>\n</ui>\n");
    std::ostringstream errors;
    StrictParser parser(&errors);
    ASSERT_TRUE(parser.ParseFile(good.c_str()));
    auto* page = dynamic_cast<StrictTag*>(parser.GetRoot()->FindTag("ui.page"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentAtFirstAttribute, "ui");

    EXPECT_FALSE(parser.ParseFile(bad.c_str()));
    EXPECT_EQ(errors.str(), "File: " + bad + ", Unrecognized attribute: bad\n");
}

TEST(Parser, CopyIsAFreshParserOnTheSameErrorStream)
{
    std::ostringstream errors;
    Parser original(&errors);
    ASSERT_TRUE(original.ParseText("<root/>", "memory"));
    Parser copy(original);
    EXPECT_EQ(copy.GetRoot(), nullptr);
    EXPECT_NE(original.GetRoot(), nullptr);
    EXPECT_FALSE(copy.ParseText("<root>", "memory"));
    EXPECT_EQ(errors.str(), "File: memory, Error at line: 1, column: 7\nUnexpected end-of-file\n");
}
} // namespace

TEST(Parser, NestingIsBoundedWithALocatedError)
{
    const auto nested = [](std::size_t depth)
    {
        std::string text;
        text.reserve(depth * 7);
        for (std::size_t i = 0; i < depth; ++i)
            text += "<a>";
        for (std::size_t i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    {
        Parser parser;
        EXPECT_TRUE(parser.ParseText(nested(Parser::kMaxDepth), "deep"));
    }
    // One level more, and a million levels: the error names the place of
    // the first element too deep, and the partial tree is torn down.
    for (const std::size_t depth : {std::size_t(Parser::kMaxDepth) + 1, std::size_t(1000000)})
    {
        std::ostringstream errors;
        Parser parser(&errors);
        EXPECT_FALSE(parser.ParseText(nested(depth), "deep"));
        EXPECT_EQ(errors.str(), "File: deep, Error at line: 1, column: 3003\n"
                                "Elements are nested deeper than 1000 levels\n");
        ASSERT_NE(parser.GetRoot(), nullptr);
    }
}

TEST(Parser, ADeepTreeIsDestroyedWithoutRecursion)
{
    // Built by hand, deeper than any reader accepts: this many levels would
    // overflow the stack with one destructor call per level.
    auto root = std::make_unique<TagGroup>(CString("root"));
    Tag* last = root.get();
    for (int i = 0; i < 200000; ++i)
    {
        auto child = std::make_unique<TagGroup>(CString("a"));
        Tag* raw = child.get();
        last->AddChild(std::move(child));
        last = raw;
    }
    last->AddChild(std::make_unique<Tag>(CString("leaf")));
    int levels = 0;
    for (const Tag* tag = last; tag; tag = tag->GetParent())
        ++levels;
    EXPECT_EQ(levels, 200001);
    root.reset();
}
