/*
 * Exercises the help feature from index file to opened page: XML text is written to a temporary
 * folder, loaded as an index, searched by context id, and the file found is handed to a viewer
 * whose opener merely records paths. The request tests go through static functions of one shared
 * dialog object, which keeps its index and program folder between requests, so the fixture
 * destroys that object before and after each test. Within a test the order of requests matters,
 * because an open help window or an already loaded index changes what the next request does. The
 * assistant tests additionally read and click the controls of the dialog's window, which must
 * exist before a helper looks one up.
 */
#include "app/ShellFixture.h"
#include "app/shell/CMainFrame.h"
#include "app/help/ContextHelpMode.h"
#include "app/help/HelpAssistDlg.h"
#include "app/shell/MainFrameResources.h"
#include "app/help/HelpIndex.h"
#include "app/help/HelpViewer.h"
#include "app/widgets/WindowPlacement.h"
#include "platform/MessageBoxService.h"
#include "platform/QVException.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/ControlIds.h"
#include "app/RecordingOpener.h"
#include "support/FifoWait.h"
#include "support/FullDisk.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace
{
using testing::ElementsAre;
using testing::IsEmpty;

// Replaces the file if it exists, since an output stream opened this way truncates. Binary mode
// keeps the bytes exactly as given on every platform.
void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that is missing or empty gives an empty string, because nothing reaches the string stream
// and no error is raised.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A ".hix" file as a help author writes it: top-level choices, then links.
std::string Hix(const std::string& toplevels, int toplevelCount, const std::string& links, int linkCount)
{
    // The counts are written as the caller states them and are not derived from the items, so a
    // test that adds an item must raise the matching count too.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<helpindex>\n"
           "<toplevel><count>" +
           std::to_string(toplevelCount) + "</count>" + toplevels + "</toplevel>\n<link><count>" +
           std::to_string(linkCount) + "</count>" + links + "</link>\n</helpindex>\n";
}

std::string Top(const std::string& fields)
{
    return "<item>" + fields + "</item>";
}

// The variant is a run of whole elements placed between index and file, or empty for a link
// without app, mode and asic. The other arguments are bare values and are not escaped, so they
// must not contain XML markup.
std::string Link(const std::string& index, const std::string& variant, const std::string& file,
                 const std::string& url)
{
    return "<item><index>" + index + "</index>" + variant + "<file>" + file + "</file><url>" + url +
           "</url></item>";
}

// Gives each test its own folder, removed from the reach of the other tests, in which an index
// file can be written and read.
class HelpIndexFile : public testing::Test
{
protected:
    // Every call overwrites the same file, so a loop may load one variant after another without
    // leftovers. An exception from loading passes through to the test.
    HelpIndex Load(const std::string& text)
    {
        WriteText(dir / "zynplen.hix", text);
        HelpIndex index;
        index.Load(CString((dir / "zynplen.hix").string()));
        return index;
    }
    zyn::test::TempDir dir;
};

// Two top-level items fit the app "plen", and the later one, second.chm, is taken; the item after
// it names another app and is passed over although it is last. The two links for 0x10057 follow
// the same rule, giving b.chm, while 0x10059 has no link and the search reports false.
TEST_F(HelpIndexFile, TheLastMatchingRecordInFileOrderWins)
{
    HelpIndex index = Load(Hix(Top("<file>first.chm</file>") + Top("<file>second.chm</file>") +
                                   Top("<app>other</app><file>foreign.chm</file>"),
                               3,
                               Link("0x10057", "", "a.chm", "/one.htm") + Link("0x10057", "", "b.chm", "/two.htm") +
                                   Link("0x10058", "", "c.chm", "/three.htm"),
                               3));
    EXPECT_EQ(index.GetTopLevelFile(false, "plen", ""), "second.chm");
    HelpIndexEntry entry;
    ASSERT_TRUE(index.FindLink(0x10057, entry));
    EXPECT_EQ(entry.file, "b.chm");
    EXPECT_EQ(entry.url, "/two.htm");
    EXPECT_FALSE(index.FindLink(0x10059, entry));
}

// A record with an empty variant fits everybody; a variant that is given must fit the asker. The
// audience is accepted as "oem" or "OEM" but not as "Oem", and the app only in its exact spelling.
// An asic of ZX4 does not fit here because the asker names none.
TEST_F(HelpIndexFile, VariantsOfOtherAudiencesAppsAndAsicsAreNeverUsed)
{
    struct Case
    {
        const char* variant;
        bool used;
    } cases[] = {
        {"", true},
        {"<mode>oem</mode>", true},
        {"<mode>OEM</mode>", true},
        {"<mode>inhouse</mode>", false},
        {"<mode>Oem</mode>", false},
        {"<app>plen</app>", true},
        {"<app>Plen</app>", false},
        {"<app>other</app>", false},
        {"<asic>ZX4</asic>", false},
        {"<app>plen</app><mode>OEM</mode>", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.variant);
        HelpIndex index = Load(Hix(Top(std::string(c.variant) + "<file>top.chm</file>"), 1,
                                   Link("100", c.variant, "t.chm", "/t.htm"), 1));
        // The same variant is put on the top-level item and on the link, so one case checks both
        // searches. FindLink gets no app or asic of its own, so keep it after GetTopLevelFile, the
        // one call here that names them.
        EXPECT_EQ(index.GetTopLevelFile(false, "plen", ""), c.used ? "top.chm" : "");
        HelpIndexEntry entry;
        EXPECT_EQ(index.FindLink(100, entry), c.used);
    }
}

// The link's index is compared as a number, not as text. All four spellings mean 0x10057: 65536 +
// 87 = 65623 in decimal, and 0200000 + 0127 in octal, where the leading zero chooses the base.
TEST_F(HelpIndexFile, AnIndexMatchesInEveryBase)
{
    for (const char* text : {"0x10057", "0X10057", "65623", "0200127"})
    {
        SCOPED_TRACE(text);
        HelpIndex index = Load(Hix("", 0, Link(text, "", "a.chm", "/a.htm"), 1));
        // Called for its effect on the index and not for its result, which is unused; there is no
        // top-level item to find. It names the app before the link is searched.
        index.GetTopLevelFile(false, "plen", "");
        HelpIndexEntry entry;
        EXPECT_TRUE(index.FindLink(0x10057, entry));
    }
}

// A link's identity is its numeric index together with app, mode and asic; file and topic are just
// its content. The return value is the position of the link that was written, so 0 means the first
// one was replaced and 1 to 3 mean new ones were appended.
TEST(HelpIndex, AddOrUpdateOverwritesAnEqualIndexValueOfTheSameVariant)
{
    HelpIndex index;
    index.AddOrUpdate({"16", "plen", "oem", "", "a.chm", "/a.htm"});
    // Same value, written in hexadecimal, same variant: overwritten.
    EXPECT_EQ(index.AddOrUpdate({"0x10", "plen", "oem", "", "b.chm", "/b.htm"}), 0u);
    ASSERT_EQ(index.Links().size(), 1u);
    // The replacement takes over the new spelling as well: the stored index now reads "0x10" and
    // no longer "16".
    EXPECT_EQ(index.Links()[0], (HelpIndexEntry{"0x10", "plen", "oem", "", "b.chm", "/b.htm"}));
    // Another audience, app or asic: a link of its own.
    EXPECT_EQ(index.AddOrUpdate({"0x10", "plen", "", "", "c.chm", "/c.htm"}), 1u);
    EXPECT_EQ(index.AddOrUpdate({"0x10", "", "oem", "", "d.chm", "/d.htm"}), 2u);
    EXPECT_EQ(index.AddOrUpdate({"0x10", "plen", "oem", "ZX4", "e.chm", "/e.htm"}), 3u);
    EXPECT_EQ(index.Links().size(), 4u);
    // Removing position 1 takes out c.chm and moves the later links up, which is why d.chm is
    // found at position 1 afterwards.
    index.Remove(1);
    index.Remove(7); // out of range: nothing
    ASSERT_EQ(index.Links().size(), 3u);
    EXPECT_EQ(index.Links()[1].file, "d.chm");
}

// Checks the written text as well as the round trip, since a reader and writer that share a
// mistake would still agree with each other. The entries cover both extremes, with no variant
// field set and with all of them set.
TEST_F(HelpIndexFile, ASavedIndexLeavesEmptyVariantsOutAndReadsBackEqual)
{
    HelpIndex index;
    index.TopLevels().push_back({"", "", "", "top.chm"});
    index.TopLevels().push_back({"plen", "oem", "ZX4", "oem.chm"});
    index.AddOrUpdate({"0x20080", "", "", "", "main.chm", "/main window.htm"});
    index.AddOrUpdate({"65623", "plen", "OEM", "ZX4", "cmd.chm", "/cut.htm"});
    const std::filesystem::path path = dir / "saved.hix";
    index.Save(CString(path.string()));

    std::string text = ReadText(path);
    // Makes the comparison independent of line breaks and indentation. Blanks inside values go
    // too, so "/main window.htm" has to be looked for as "/mainwindow.htm".
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
    EXPECT_NE(text.find("<helpindex><toplevel><count>2</count><item><file>top.chm</file></item>"
                        "<item><app>plen</app><mode>oem</mode><asic>ZX4</asic><file>oem.chm</file></item>"
                        "</toplevel><link><count>2</count><item><index>0x20080</index><file>main.chm</file>"
                        "<url>/mainwindow.htm</url></item>"),
              std::string::npos)
        << text;

    // A separate object does the reading, so equality can come only from the file. Case and number
    // spelling must survive: "OEM" stays upper case and "65623" stays decimal.
    HelpIndex back;
    back.Load(CString(path.string()));
    EXPECT_EQ(back.TopLevels(), index.TopLevels());
    EXPECT_EQ(back.Links(), index.Links());
}

// The first save provides the good file, then the disk is filled and a second save with one more
// link must fail. Afterwards the first file must still be there byte for byte.
TEST(HelpIndex, ASaveOnAFullDiskKeepsTheIndexThatWasThereAndNamesIt)
{
    zyn::test::FullDisk disk;
    const std::filesystem::path path = disk / "zynplen.hix";
    HelpIndex index;
    index.AddOrUpdate({"0x20080", "", "", "", "main.chm", "/main.htm"});
    index.Save(CString(path.string()));
    const std::string old = ReadText(path);
    index.AddOrUpdate({"0x30000", "", "", "", "more.chm", "/more.htm"});
    disk.Fill();
    try
    {
        index.Save(CString(path.string()));
        ADD_FAILURE() << "the save reported success";
    }
    catch (const std::exception& e)
    {
        // The message must carry the path of the index itself, not of some temporary file,
        // followed by a reason in parentheses.
        EXPECT_THAT(e.what(), testing::HasSubstr("Cannot write archive file: " + path.string() + " ("));
    }
    EXPECT_EQ(ReadText(path), old);
    // Counts the folder's entries, since a default-constructed directory iterator marks the end. A
    // temporary file left by the failed save would raise the count by one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.path()), std::filesystem::directory_iterator()),
              disk.mounted() ? 2 : 1)
        << "the index (and the disk's filler), no temporary";
}

// The part from ">" on is dropped, and the first "::" separates file from topic. Later ones belong
// to the topic, so "a.chm::/x::y.htm" gives "a.chm" and "/x::y.htm". Without "::" the topic is
// empty.
TEST(HelpViewer, SplitsAHelpPathIntoFileAndTopic)
{
    struct Case
    {
        const char* path;
        const char* file;
        const char* url;
    } cases[] = {
        {"/opt/zyn/a.chm::/b.htm>$Global_win", "/opt/zyn/a.chm", "/b.htm"},
        {"/opt/zyn/a.chm>$Global_win", "/opt/zyn/a.chm", ""},
        {"/opt/zyn/a.chm", "/opt/zyn/a.chm", ""},
        {"a.chm::/x::y.htm", "a.chm", "/x::y.htm"},
    };
    for (const Case& c : cases)
    {
        CString file;
        CString url;
        HelpViewer::Split(c.path, file, url);
        EXPECT_EQ(file, c.file) << c.path;
        EXPECT_EQ(url, c.url) << c.path;
    }
}

// Checks the place and the type of a file before it is opened. The place is judged after ".." and
// symbolic links are resolved, so a name that merely begins with the program folder is not enough.
TEST(HelpViewer, OpensOnlyHelpFilesInsideTheHelpFolder)
{
    zyn::test::TempDir dir;
    std::filesystem::create_directories(dir / "program" / "help");
    std::filesystem::create_directories(dir / "elsewhere");
    WriteText(dir / "program" / "top.chm", "x");
    WriteText(dir / "program" / "help" / "page.html", "x");
    WriteText(dir / "program" / "notes.txt", "x");
    WriteText(dir / "elsewhere" / "evil.chm", "x");
    std::filesystem::create_symlink(dir / "elsewhere" / "evil.chm", dir / "program" / "link.chm");
    const std::string program = (dir / "program").string() + "/";
    HelpViewer viewer{CString(program)};
    // The opener is declared before the override that refers to it, so it is destroyed after it.
    RecordingOpener opener;
    zyn::OpenerOverride useOpener(opener);

    struct Case
    {
        std::string path;
        bool opened;
    } cases[] = {
        {program + "top.chm>$Global_win", true},
        {program + "help/page.html::/#part>$Global_win", true},
        {"help/page.html", true}, // a bare name is taken from the program's folder
        {program + "../elsewhere/evil.chm::/x.htm>$Global_win", false},
        {(dir / "elsewhere" / "evil.chm").string(), false},
        {program + "link.chm", false}, // inside by name, outside in fact
        {program + "notes.txt", false},
        {program + ">$Global_win", false}, // the folder itself (no top-level file)
        {"", false},
    };
    for (const Case& c : cases)
    {
        // The recorder accumulates, so it is emptied for each case. Return value and record are
        // both checked: a refused path must report false and also reach no opener.
        opener.opened.clear();
        EXPECT_EQ(viewer.Display(CString(c.path)), c.opened) << c.path;
        EXPECT_EQ(opener.opened.size(), c.opened ? 1u : 0u) << c.path;
    }
}

// An HTML help file is the contents page of a folder of pages: its topics are
// those pages, and only pages of the help folder open.
TEST(HelpViewer, TheTopicOfAnHtmlHelpFileIsAPageBesideIt)
{
    // The tree has pages beside the contents page, one page a level deeper, one above the help
    // folder and two files of other types. Each topic is taken relative to "help", the folder of
    // index.html.
    zyn::test::TempDir dir;
    std::filesystem::create_directories(dir / "program" / "help" / "more");
    for (const char* name : {"help/index.html", "help/output.html", "help/b c.html", "help/more/x.htm",
                             "help/notes.txt", "help/inner.chm", "outside.html"})
        WriteText(dir / "program" / name, "x");
    const std::string program = (dir / "program").string() + "/";
    HelpViewer viewer{CString(program)};
    RecordingOpener opener;
    zyn::OpenerOverride useOpener(opener);
    std::vector<std::string> reached;
    // Stores what the viewer reports as its new location, to compare it with what was actually
    // opened.
    viewer.SetNavigationListener([&](const CString& url) { reached.push_back(url.str()); });

    struct Case
    {
        const char* topic;
        const char* opens; // below the program folder; null: nothing opens
    } cases[] = {
        {"/output.html", "help/output.html"},
        {"output.html", "help/output.html"},
        {"/b%20c.html#part", "help/b c.html"},
        {"/output.html?x=1", "help/output.html"},
        {"/more/x.htm", "help/more/x.htm"},
        {"\\more\\x.htm", "help/more/x.htm"},
        {"/#part", "help/index.html"},
        {"/../outside.html", "outside.html"}, // still inside the program's folder
        {"/../../elsewhere.html", nullptr},
        {"/notes.txt", nullptr},
        {"/inner.chm", nullptr},
        {"/missing.html", "help/missing.html"}, // the desktop says what it cannot open
    };
    for (const Case& c : cases)
    {
        opener.opened.clear();
        reached.clear();
        // For "/b%20c.html#part" the opener must get "help/b c.html", with the escape decoded and
        // the fragment dropped. A topic that is just a fragment leads to the contents page itself.
        const std::string path = program + "help/index.html::" + c.topic + ">$Global_win";
        EXPECT_EQ(viewer.Display(CString(path)), c.opens != nullptr) << c.topic;
        if (c.opens)
        {
            EXPECT_THAT(opener.opened, ElementsAre(program + c.opens)) << c.topic;
            // The report keeps the topic as it was requested, escapes and fragment included, and
            // loses just the window name after ">".
            EXPECT_THAT(reached, ElementsAre(program + "help/index.html::" + c.topic)) << c.topic;
        }
        else
            EXPECT_THAT(opener.opened, IsEmpty()) << c.topic;
    }
}

// The help requests of the application with a program folder of our own.
class HelpRequests : public testing::Test
{
protected:
    // The old instance goes first, so that the next request builds a new one that reads this
    // test's index from this test's folder. The Qt application has to exist before any window is
    // made.
    void SetUp() override
    {
        zyn::test::EnsureApplication();
        std::filesystem::create_directories(dir / "help");
        program = dir.path().string() + "/";
        for (const char* name : {"top.chm", "topics.chm", "help/more.chm"})
            WriteText(dir / name, "x");
        HelpAssistDlg::DestroyInstance();
        HelpAssistDlg::SetProgramFolder(CString(program));
    }
    // Runs before the fixture's members are destroyed, so the dialog goes while its folder,
    // profile and opener still exist. The empty program folder undoes the static setting for later
    // tests.
    void TearDown() override
    {
        HelpAssistDlg::DestroyInstance();
        HelpAssistDlg::SetProgramFolder(CString());
    }
    // The three links lead to a file in the program folder, a file in its "help" folder and a file
    // outside both. None has a variant. Row numbers in the assistant tests rely on this order:
    // 0x10057, 0x20080, 0x10058.
    void WriteIndex(const std::string& name = "zynplen.hix")
    {
        WriteText(dir / name, Hix(Top("<file>top.chm</file>"), 1,
                                  Link("0x10057", "", "topics.chm", "/cut.htm") +
                                      Link("0x20080", "", "help/more.chm", "/main%20window.htm") +
                                      Link("0x10058", "", "../outside.chm", "/x.htm"),
                                  3));
    }
    // Leaves the other fields at their defaults, so such a request uses the default index name and
    // does not ask for the assistant.
    static HelpRequest Context(std::uint32_t id)
    {
        HelpRequest request;
        request.command = HelpAssistDlg::HH_HELP_CONTEXT;
        request.data = id;
        return request;
    }

    zyn::test::TempDir dir;
    zyn::test::TempProfile profile;
    std::string program;
    RecordingOpener opener;
    // Refers to the member above it and must stay below it: members are built in declaration order
    // and destroyed in reverse.
    zyn::OpenerOverride useOpener{opener};
};

// Whether the help window counts as open is remembered between requests. The first request
// therefore opens two files and the second just one, and an id without a link opens nothing until
// that memory is cleared.
TEST_F(HelpRequests, AContextRequestOpensTheTopLevelFileOnceThenItsTopic)
{
    WriteIndex();
    HelpAssistDlg::HandleRequest(Context(0x10057), nullptr);
    EXPECT_THAT(opener.opened, ElementsAre(program + "top.chm", program + "topics.chm"));

    // The help window is open now: only the topic.
    opener.opened.clear();
    HelpAssistDlg::HandleRequest(Context(0x20080), nullptr);
    EXPECT_THAT(opener.opened, ElementsAre(program + "help/more.chm"));

    // Without a link nothing more than the (already open) help window.
    opener.opened.clear();
    HelpAssistDlg::HandleRequest(Context(0x10099), nullptr);
    EXPECT_THAT(opener.opened, IsEmpty());
    // Makes the viewer take the help window for closed, so the same request that opened nothing a
    // moment ago now shows the top-level file.
    HelpAssistDlg::Get()->Viewer().ForgetHelpWindow();
    HelpAssistDlg::HandleRequest(Context(0x10099), nullptr);
    EXPECT_THAT(opener.opened, ElementsAre(program + "top.chm"));

    // The contents: the top-level file every time.
    opener.opened.clear();
    // An untouched request asks for the contents, as its default command.
    HelpRequest contents;
    HelpAssistDlg::HandleRequest(contents, nullptr);
    HelpAssistDlg::HandleRequest(contents, nullptr);
    EXPECT_THAT(opener.opened, ElementsAre(program + "top.chm", program + "top.chm"));
}

// The link for 0x10058 starts with "../" and leaves the program folder. The top-level file still
// opens; only the topic is refused.
TEST_F(HelpRequests, ATopicOutsideTheHelpFolderIsNotOpened)
{
    WriteIndex();
    HelpAssistDlg::HandleRequest(Context(0x10058), nullptr);
    EXPECT_THAT(opener.opened, ElementsAre(program + "top.chm"));
}

// Just other.hix exists in the folder, so falling back to the usual name would show as a load
// error and not as three links.
TEST_F(HelpRequests, TheCommandLinesIndexNameIsReadFromTheProgramFolder)
{
    WriteIndex("other.hix");
    HelpRequest request = Context(0x10057);
    request.indexFile = "other.hix";
    HelpAssistDlg::HandleRequest(request, nullptr);
    EXPECT_EQ(HelpAssistDlg::Get()->IndexFileName(), "other.hix");
    EXPECT_EQ(HelpAssistDlg::Get()->Index().Links().size(), 3u);
    EXPECT_THAT(opener.opened, ElementsAre(program + "top.chm", program + "topics.chm"));
}

TEST_F(HelpRequests, AnIndexThatCannotBeReadGivesOneBoxAndAnEmptyIndex)
{
    // The XML breaks off inside the first item, after a file name that looks usable. Nothing of it
    // may be kept, which the checks for an empty index and an empty top-level file confirm.
    WriteText(dir / "zynplen.hix", "<helpindex><toplevel><count>1</count><item><file>top.chm");
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    HelpAssistDlg::HandleRequest(Context(0x10057), nullptr);
    // A failed load counts as a load: the second request neither reads the file again nor shows
    // another box.
    HelpAssistDlg::HandleRequest(Context(0x10057), nullptr); // read once only
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.Left(7), "Error: ");
    // Seven is the length of "Error: ", so a longer text means that a reason follows the prefix.
    EXPECT_GT(boxes.shown()[0].text.GetLength(), 7);
    EXPECT_THAT(HelpAssistDlg::Get()->Index().Links(), IsEmpty());
    EXPECT_THAT(HelpAssistDlg::Get()->Index().TopLevels(), IsEmpty());
    EXPECT_EQ(HelpAssistDlg::Get()->TopLevelFile(), "");
    EXPECT_THAT(opener.opened, IsEmpty());
}

// No index was written by this test, so the request meets a missing file. It ends in an error box
// and opens nothing, the same as for a damaged one.
TEST_F(HelpRequests, AMissingIndexIsALoadError)
{
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    HelpAssistDlg::HandleRequest(Context(0x10057), nullptr);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.Left(7), "Error: ");
    EXPECT_THAT(opener.opened, IsEmpty());
}

// A FIFO named as the help index ("helpindex:" or beside the program) is
// refused as an index that cannot be read, at once.
TEST_F(HelpIndexFile, AFifoIsRefusedWithoutWaiting)
{
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // load must therefore recognise the file type instead of waiting.
    const std::filesystem::path fifo = dir / "zynplen.hix";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    HelpIndex index;
    // Puts one item into the index beforehand, so that the final check shows that a refused load
    // also empties what was there.
    index.TopLevels().emplace_back();
    const std::string thrown = zyn::test::WithinSecondsOf(fifo,
                                                          [&]
                                                          {
                                                              try
                                                              {
                                                                  index.Load(CString(fifo.string()));
                                                              }
                                                              catch (const QVException& e)
                                                              {
                                                                  return std::string(e.what());
                                                              }
                                                              // Reached when loading does not throw; the
                                                              // comparison below then fails with a readable word.
                                                              return std::string("loaded");
                                                          });
    EXPECT_EQ(thrown, "Cannot open archive for input: " + fifo.string());
    EXPECT_THAT(index.TopLevels(), IsEmpty());
}

// A dialog's context id is 0x20000 plus its control id, so 9070, which is 0x236e, gives 0x2236e.
// The dialog is found from a child with the focus as well as from itself. Everything else, a null
// focus widget included, gives the main window's 0x20080.
TEST(HelpContextIds, CommandsDialogsAndTheMainWindow)
{
    zyn::test::EnsureApplication();
    QDialog dialog;
    zyn::SetControlId(dialog, 9070);
    QLineEdit edit(&dialog);
    QDialog plain; // a dialog without an id counts as the main window
    QLineEdit inPlain(&plain);
    QWidget loose;
    EXPECT_EQ(helpid::ContextIdOfFocus(&edit), 0x20000u + 9070u);
    EXPECT_EQ(helpid::ContextIdOfFocus(&dialog), 0x20000u + 9070u);
    EXPECT_EQ(helpid::ContextIdOfFocus(&inPlain), 0x20080u);
    EXPECT_EQ(helpid::ContextIdOfFocus(&loose), 0x20080u);
    EXPECT_EQ(helpid::ContextIdOfFocus(nullptr), 0x20080u);
}

// Shift+F1 on the main window: the next click names the help wanted.
TEST_F(HelpRequests, ContextHelpModeTakesTheNextClickAsTheRequest)
{
    // Command topics are the command id plus 0x10000, in contrast to the 0x20000 used for dialogs
    // and the main window.
    const std::uint32_t aboutTopic = 0x10000 + mainframe::ID_APP_ABOUT;
    WriteText(dir / "zynplen.hix",
              Hix(Top("<file>top.chm</file>"), 1,
                  Link(CString::Formatted("%#x", aboutTopic).str(), "", "topics.chm", "/about.htm") +
                      Link("0x20080", "", "help/more.chm", "/main.htm"),
                  2));
    auto frame = shelltest::MakeFrame();
    frame->show();
    bool aboutRan = false;
    // Replaces the command's action by a flag, which shows whether the click got through to the
    // button.
    frame->OnCommand(mainframe::ID_APP_ABOUT, [&aboutRan] { aboutRan = true; });

    // Sends just the press, directly and synchronously, so its effect can be checked on the next
    // line. No release follows, as the press alone must end the mode.
    auto press = [](QWidget& widget, const QPoint& at)
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    };
    QToolBar* bar = frame->GetToolBar();
    QAction* about = nullptr;
    // Finds the button by command id and not by position, so the test does not depend on the
    // toolbar's layout.
    for (QAction* action : bar->actions())
        if (zyn::CommandIdOf(*action) == mainframe::ID_APP_ABOUT)
            about = action;
    ASSERT_NE(about, nullptr);
    QWidget* button = bar->widgetForAction(about);
    ASSERT_NE(button, nullptr);

    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::ID_CONTEXT_HELP));
    EXPECT_TRUE(frame->GetContextHelpMode().IsActive());
    press(*button, QPoint(4, 4));
    EXPECT_FALSE(frame->GetContextHelpMode().IsActive());
    EXPECT_FALSE(aboutRan) << "the click only asked for help";
    EXPECT_THAT(opener.opened, ElementsAre(program + "top.chm", program + "topics.chm"));

    // A click elsewhere in the main window: the main window's topic.
    opener.opened.clear();
    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::ID_CONTEXT_HELP));
    // Only the topic is expected, because the click before already opened the help window.
    press(*frame->GetMdiArea(), QPoint(10, 10));
    EXPECT_THAT(opener.opened, ElementsAre(program + "help/more.chm"));

    // Escape ends the mode without help.
    opener.opened.clear();
    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::ID_CONTEXT_HELP));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &escape);
    EXPECT_FALSE(frame->GetContextHelpMode().IsActive());
    EXPECT_THAT(opener.opened, IsEmpty());

    // F1 and the help contents.
    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::ID_HELP));
    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::ID_HELP_FINDER));
    EXPECT_THAT(opener.opened, ElementsAre(program + "help/more.chm", program + "top.chm"));
}

// The assistant of "helpassist" runs.
class HelpAssistant : public HelpRequests
{
protected:
    // The base part has to run first, since it creates the folder the index is written to and
    // drops the old dialog.
    void SetUp() override
    {
        HelpRequests::SetUp();
        WriteIndex();
    }
    // Null while the assistant is closed. The helpers below dereference it, so call them only
    // after a request has opened the window.
    QDialog* Window() { return HelpAssistDlg::Get()->Window(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(zyn::FindControl(*Window(), id)); }
    QTreeWidget* List() { return qobject_cast<QTreeWidget*>(zyn::FindControl(*Window(), HelpAssistDlg::kLinkList)); }
    QString RequestText()
    {
        return qobject_cast<QLabel*>(zyn::FindControl(*Window(), HelpAssistDlg::kRequestText))->text();
    }
    // Returns the row numbers in ascending order, so tests can compare the whole selection and
    // notice an extra selected row.
    std::vector<int> SelectedRows()
    {
        std::vector<int> rows;
        for (int row = 0; row < List()->topLevelItemCount(); ++row)
            if (List()->topLevelItem(row)->isSelected())
                rows.push_back(row);
        return rows;
    }
    // The order is index, app, mode, asic, file, topic, the same as the fields of an index entry.
    QStringList EditTexts()
    {
        QStringList texts;
        for (int id : {HelpAssistDlg::kIndexText, HelpAssistDlg::kAppText, HelpAssistDlg::kModeText,
                       HelpAssistDlg::kAsicText, HelpAssistDlg::kFileText, HelpAssistDlg::kUrlText})
            texts << Edit(id)->text();
        return texts;
    }
    void Click(int id)
    {
        qobject_cast<QPushButton*>(zyn::FindControl(*Window(), id))->click();
    }
    // Builds a request that asks for the assistant window. The index name is given explicitly and
    // shows up again after "hix:" in the request text.
    static HelpRequest Assisted(unsigned command, std::uint32_t id)
    {
        HelpRequest request;
        request.command = command;
        request.data = id;
        request.assistant = true;
        request.indexFile = "zynplen.hix";
        return request;
    }
};

// One assistant window serves four requests in turn. Each one must refresh the request text, and
// the first two also check the selection and the opened files.
TEST_F(HelpAssistant, ShowsTheRequestSelectsItsLinkAndGoesToTheTopic)
{
    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x20080), nullptr);
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(RequestText(), QStringLiteral("cmd:context, idx:0x20080, corvant:no, app:plen, asic: hix:zynplen.hix"));
    EXPECT_EQ(List()->topLevelItemCount(), 3);
    EXPECT_EQ(List()->topLevelItem(1)->text(5), QStringLiteral("/main%20window.htm"));
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});
    // The help window reported where it went: the file's name and the topic
    // with its blanks back.
    EXPECT_EQ(EditTexts(), (QStringList{"0x20080", "", "", "", "help/more.chm", "/main window.htm"}));
    EXPECT_THAT(opener.opened, ElementsAre(program + "top.chm", program + "help/more.chm"));

    // An id without a link: the id as expected index, the top-level file shown.
    opener.opened.clear();
    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x10099), nullptr);
    EXPECT_EQ(RequestText(), QStringLiteral("cmd:context, idx:0x10099, corvant:no, app:plen, asic: hix:zynplen.hix"));
    EXPECT_TRUE(SelectedRows().empty());
    EXPECT_EQ(Edit(HelpAssistDlg::kIndexText)->text(), QStringLiteral("0x10099"));
    // Differs from a plain request: without a link the assistant shows the top-level file even if
    // the help window is already open.
    EXPECT_THAT(opener.opened, ElementsAre(program + "top.chm"));

    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_DISPLAY_TOPIC, 0), nullptr);
    // Zero is shown as plain "0" without the 0x prefix that other ids get.
    EXPECT_EQ(RequestText(), QStringLiteral("cmd:contents, idx:0, corvant:no, app:plen, asic: hix:zynplen.hix"));
    // Command 7 is not one the dialog knows. It is named "unknown" and its data is still shown.
    HelpAssistDlg::HandleRequest(Assisted(7, 5), nullptr);
    EXPECT_EQ(RequestText(), QStringLiteral("cmd:unknown, idx:0x5, corvant:no, app:plen, asic: hix:zynplen.hix"));
}

// A reported file outside the program folder is cut to its last name, with either slash as
// separator, and "%20" in the topic becomes a blank. The cases build on each other: the last two
// carry no file, so they expect the d.chm left by the second.
TEST_F(HelpAssistant, NavigationReportsFillTheFileAndTopic)
{
    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x10099), nullptr);
    // A file of the help folder keeps its place below the program's folder.
    HelpAssistDlg::Get()->OnNavigated(CString(program + "help/more.chm::/a%20b.htm"));
    EXPECT_EQ(Edit(HelpAssistDlg::kFileText)->text(), QStringLiteral("help/more.chm"));
    EXPECT_EQ(Edit(HelpAssistDlg::kUrlText)->text(), QStringLiteral("/a b.htm"));
    struct Case
    {
        const char* url;
        const char* file;
        const char* topic;
    } cases[] = {
        {"C:\\x\\a.chm::/b%20c.htm", "a.chm", "/b c.htm"},
        {"/opt/zyn/help/d.chm::/e%20f%20g.htm", "d.chm", "/e f g.htm"},
        {"plain.htm", "d.chm", "plain.htm"}, // no "::": the file stays
        {"", "d.chm", ""},
    };
    for (const Case& c : cases)
    {
        HelpAssistDlg::Get()->OnNavigated(CString(c.url));
        EXPECT_EQ(Edit(HelpAssistDlg::kFileText)->text(), QString::fromUtf8(c.file)) << c.url;
        EXPECT_EQ(Edit(HelpAssistDlg::kUrlText)->text(), QString::fromUtf8(c.topic)) << c.url;
    }
}

// Walks one link through its life: added, overwritten, shown, moved by a deletion, saved. Each
// step starts from the rows the step before left behind.
TEST_F(HelpAssistant, EditsLinksAndSavesThemToTheIndexFile)
{
    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x10099), nullptr);
    // A new link for the id.
    Edit(HelpAssistDlg::kFileText)->setText("topics.chm");
    // The index field needs no typing, as the request without a link already put 0x10099 there.
    // The new link is appended as row 3 and becomes the selected one.
    Edit(HelpAssistDlg::kUrlText)->setText("/new.htm");
    Click(HelpAssistDlg::kAddUpdateButton);
    ASSERT_EQ(List()->topLevelItemCount(), 4);
    EXPECT_EQ(SelectedRows(), std::vector<int>{3});
    // The same value written in decimal overwrites it.
    Edit(HelpAssistDlg::kIndexText)->setText("65689");
    Edit(HelpAssistDlg::kUrlText)->setText("/newer.htm");
    Click(HelpAssistDlg::kAddUpdateButton);
    ASSERT_EQ(List()->topLevelItemCount(), 4);
    EXPECT_EQ(List()->topLevelItem(3)->text(0), QStringLiteral("65689"));
    EXPECT_EQ(List()->topLevelItem(3)->text(5), QStringLiteral("/newer.htm"));

    // Selecting a row shows its link.
    List()->clearSelection();
    List()->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(EditTexts(), (QStringList{"0x10057", "", "", "", "topics.chm", "/cut.htm"}));
    // Show Help Page goes there.
    opener.opened.clear();
    Click(HelpAssistDlg::kShowPageButton);
    EXPECT_THAT(opener.opened, ElementsAre(program + "topics.chm"));

    // Delete removes the first selected row's link.
    List()->clearSelection();
    List()->topLevelItem(2)->setSelected(true);
    Click(HelpAssistDlg::kDeleteButton);
    ASSERT_EQ(List()->topLevelItemCount(), 3);
    ASSERT_EQ(HelpAssistDlg::Get()->Index().Links().size(), 3u);
    // Row 2 held 0x10058. With it gone the edited link moves from position 3 to 2, in the index as
    // well as in the list.
    EXPECT_EQ(HelpAssistDlg::Get()->Index().Links()[2].url, "/newer.htm");

    Click(HelpAssistDlg::kSaveButton);
    EXPECT_NE(Window(), nullptr) << "saving keeps the assistant open";
    HelpIndex saved;
    saved.Load(CString((dir / "zynplen.hix").string()));
    EXPECT_EQ(saved.Links(), HelpAssistDlg::Get()->Index().Links());
    // The assistant edits links only, so the top-level item must come through the save unchanged.
    EXPECT_EQ(saved.TopLevels().size(), 1u);
}

// The request comes first so that the index is loaded while its file still exists; the save is
// then the one step that can fail, and its error must end up in a box.
TEST_F(HelpAssistant, ASaveThatFailsShowsTheError)
{
    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x10099), nullptr);
    // The index file's place is taken by a folder: it cannot be written.
    std::filesystem::remove(dir / "zynplen.hix");
    std::filesystem::create_directory(dir / "zynplen.hix");
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    Click(HelpAssistDlg::kSaveButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.Left(7), "Error: ");
}

TEST_F(HelpAssistant, CloseKeepsThePlacementAndALaterRequestOpensItAgain)
{
    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x10057), nullptr);
    Window()->setGeometry(120, 90, 760, 480);
    Click(HelpAssistDlg::kCloseButton);
    // Closing destroys the window but not the dialog object, which still answers and keeps its
    // index.
    EXPECT_EQ(Window(), nullptr);
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(profile.profile().GetProfileBinary("HelpAssist", "WindowPos", data));
    // The data's size is asserted before it is decoded, since the decoded placement is
    // dereferenced right away.
    ASSERT_EQ(data.size(), 44u);
    const QRect stored = WindowPlacement::FromBytes(data)->NormalRect();

    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x10057), nullptr);
    ASSERT_NE(Window(), nullptr);
    // Compares with the stored rectangle and not with the numbers set above, so a platform that
    // adjusts the geometry does not break the test.
    EXPECT_EQ(Window()->geometry(), stored);
    EXPECT_EQ(HelpAssistDlg::Get()->Index().Links().size(), 3u) << "the index stays loaded";
}

// The window is a child of the widget passed with the request, and Qt deletes children with their
// parent. The dialog object must notice this and return null, not a dangling pointer, and build a
// new window for the next request.
TEST_F(HelpAssistant, TheAssistantGoesWithItsMainWindowAndComesBackOnTheNextRequest)
{
    auto owner = std::make_unique<QWidget>();
    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x10057), owner.get());
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->parentWidget(), owner.get());
    owner.reset();
    EXPECT_EQ(Window(), nullptr);
    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x10057), nullptr);
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(List()->topLevelItemCount(), 3);
    // The new window is filled from the index still in memory, and the link for 0x10057 is
    // selected in row 0 again.
    EXPECT_EQ(SelectedRows(), std::vector<int>{0});
}

// Saves a picture for a person to look at and compares it with nothing. It fails only if no
// picture can be taken or written.
TEST_F(HelpAssistant, Screenshot)
{
    HelpAssistDlg::HandleRequest(Assisted(HelpAssistDlg::HH_HELP_CONTEXT, 0x20080), nullptr);
    Window()->resize(900, 520);
    // Lets pending layout and paint events run, so the picture shows the new size.
    zyn::test::RunEventLoopFor(50);
    const QPixmap shot = Window()->grab();
    ASSERT_FALSE(shot.isNull());
    // The folder is relative to the working directory and is kept after the test, unlike the
    // temporary folders.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("help-assistant.png"));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
} // namespace
