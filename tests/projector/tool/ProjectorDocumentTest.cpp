// Loading the enabled projector files of the tool's list into pages,
// status panes and registered commands.
#include "projector/ExecutorTestSupport.h"

#include "app/tools/CSelectionPage.h"
#include "layout/parser/TagWidgets.h"
#include "platform/settings/Profile.h"
#include "project/ProjectTestSupport.h"
#include "projector/tool/I2CPage.h"
#include "projector/tool/ProjectorControlDocument.h"
#include "projector/tool/ProjectorFileList.h"
#include "support/GuiApplication.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gmock/gmock.h>

#include <fstream>

#include <sys/stat.h>

namespace
{
using namespace zyn::test;
using zyn::IDNO;
using zyn::IDOK;
using zyn::IDYES;

// A power command on a page named `page`; `extra` goes into the ui element.
std::string PanelFile(const std::string& page, const std::string& uiAttributes = "",
                      const std::string& pageAttributes = "", const std::string& command = "Power")
{
    // The attribute strings are pasted straight after the tag name, so each must begin with a
    // space: " merge=\"down\"" turns into <page id="Input" merge="down">. The check box and the
    // command's byte share the variable pc_power, which is what ties a click on the page to a
    // write of 0x10 at address 0x36. Tests that load several panels pass their own command ids, so
    // that the commands stay apart.
    return "<panel><ui" + uiAttributes + "><page id=\"" + page + "\"" + pageAttributes +
           "><checkbox id=\"pc_power\" x=\"8\" y=\"8\" text=\"Power\"/></page></ui>"
           "<i2c addr=\"0x36\" delay=\"0\"><command id=\"" +
           command + "\" write=\"0x10\"><byte var=\"pc_power\"/></command></i2c></panel>";
}

// Each test writes projector files into a temporary folder, stores their paths with SetList and
// then calls Load, which reads that stored list and not the files in the folder. A file that was
// written but not listed is therefore not loaded.
class ProjectorDocumentTest : public ExecutorFixture
{
protected:
    ProjectorDocumentTest()
    {
        EnsureApplication();
        // Commands run by the document end up in the fake device, whose call strings the tests
        // compare.
        host.transport = &device;
    }
    ~ProjectorDocumentTest() override
    {
        // The document goes first, while the hooks it may use are still in place.
        document.reset();
        // Both hooks are static and would outlive the test. The editors set below capture locals
        // of their test by reference, so one left behind would point at dead variables in the next
        // test.
        ProjectorControlDocument::SetAutoPageFactory(nullptr);
        ProjectorControlDocument::SetFileListEditor(nullptr);
    }

    CString Write(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is handed out.
        std::ofstream(dir / name) << text;
        return CString((dir / name).string().c_str());
    }
    void SetList(const std::vector<ProjectorFileEntry>& entries)
    {
        // ASSERT_TRUE leaves only this function when it fails. The calling test runs on, with
        // whatever list was stored before.
        ASSERT_TRUE(ProjectorFileList::Save(profile.profile(), entries));
    }
    // The automatic pages as plain named pages.
    void WithAutoPages()
    {
        // The factory has to be set before Load for the pages to appear. Its names, "I2C" and
        // "Batch File", are the ones the tests expect in PageNames.
        ProjectorControlDocument::SetAutoPageFactory(
            [](ProjectorControlDocument::AutoPage kind)
            {
                return std::make_unique<CSelectionPage>(
                    kind == ProjectorControlDocument::AutoPage::Manual ? "I2C" : "Batch File");
            });
    }
    std::vector<std::string> PageNames() const
    {
        std::vector<std::string> names;
        for (CSelectionPage* page : document->GetPages())
            names.push_back(page->GetName().str());
        return names;
    }
    CString Load()
    {
        // The new document is constructed before the assignment deletes the old one, so for a
        // moment both exist. A test that needs the old one gone first has to reset it itself.
        document = std::make_unique<ProjectorControlDocument>();
        // The result is the question to put to the user. It is empty when every enabled file was
        // found, even if one of them did not parse.
        return document->LoadEnabledFiles();
    }

    TempProfile profile;
    TempDir dir;
    FakeI2C device;
    std::unique_ptr<ProjectorControlDocument> document;
};

TEST(ProjectorFileListTest, StoredListsReadAsEntries)
{
    struct Case
    {
        // A null pointer means the value is not written at all, which differs from writing an
        // empty string.
        const char* lastFile;
        const char* lastFile2;
        std::vector<ProjectorFileEntry> expected;
    };
    // LastFile counts only where LastFile2 is not written, and then gives one enabled entry. In
    // LastFile2 empty parts are skipped, so "|||/p/a.projector||TRUE|||/p/b.projector|" reads as a
    // path, its state and a second path without a state, which is off. Only "true", in any case,
    // switches a file on: "yes" reads as off. A path listed twice stays as two entries with their
    // own states.
    const std::vector<Case> cases = {
        {"/p/old.projector", nullptr, {{"/p/old.projector", true}}},
        {"/p/old.projector", "|/p/a.projector|true|/p/b.projector|FALSE", {{"/p/a.projector", true}, {"/p/b.projector", false}}},
        {nullptr, "|||/p/a.projector||TRUE|||/p/b.projector|", {{"/p/a.projector", true}, {"/p/b.projector", false}}},
        {nullptr, "|/p/a.projector|yes|/p/a.projector|true", {{"/p/a.projector", false}, {"/p/a.projector", true}}},
        {nullptr, "", {}},
        {nullptr, nullptr, {}},
    };
    for (const Case& c : cases)
    {
        // A fresh profile for each case keeps a value written by one case from being read by the
        // next.
        TempProfile profile;
        if (c.lastFile)
            profile.profile().WriteProfileString("ProjectorControl", "LastFile", c.lastFile);
        if (c.lastFile2)
            profile.profile().WriteProfileString("ProjectorControl", "LastFile2", c.lastFile2);
        EXPECT_EQ(ProjectorFileList::Load(profile.profile()), c.expected)
            << (c.lastFile2 ? c.lastFile2 : "(none)");
    }
}

TEST(ProjectorFileListTest, SavedListReadsBackAndAPathWithABarIsRefused)
{
    TempProfile profile;
    const std::vector<ProjectorFileEntry> entries = {{"/p/a.projector", true}, {"/p/b c.projector", false}};
    ASSERT_TRUE(ProjectorFileList::Save(profile.profile(), entries));
    // The stored form is a bar before every part, path and state in turn, with no bar at the end.
    // Spaces in a path are kept as they are.
    EXPECT_EQ(profile.profile().GetProfileString("ProjectorControl", "LastFile2").str(),
              "|/p/a.projector|true|/p/b c.projector|false");
    EXPECT_EQ(ProjectorFileList::Load(profile.profile()), entries);

    // The bar separates the parts, so this path would read back as two. Save refuses the whole
    // list and leaves the stored one as it was.
    EXPECT_FALSE(ProjectorFileList::Save(profile.profile(), {{"/p/x|y.projector", true}}));
    EXPECT_EQ(ProjectorFileList::Load(profile.profile()), entries);
}

// The list names the files the tool loads, whatever "ShowOnlyDefault" (the
// hidden check box of the file list dialog, always set) holds.
TEST(ProjectorFileListTest, LogNumbersTheEnabledFiles)
{
    TempProfile profile;
    ASSERT_TRUE(ProjectorFileList::Save(profile.profile(),
                                        {{"/p/a.projector", false}, {"/p/b.projector", true}, {"/p/c.projector", true}}));
    // The cast is needed because a braced list in a range for must have elements of one type, and
    // a bare nullptr has a type of its own.
    for (const char* onlyDefault : {static_cast<const char*>(nullptr), "1", "0"})
    {
        SCOPED_TRACE(onlyDefault ? onlyDefault : "(none)");
        profile.profile().WriteProfileString(ProjectorFileList::kSection, "ShowOnlyDefault", onlyDefault);
        RecordedLog log;
        ProjectorFileList::Log(log.stream, profile.profile());
        // The number counts enabled files, not places in the list: b is second in the list but
        // gets 1, because a is switched off.
        EXPECT_EQ(log.buffer.Lines(), (std::vector<std::string>{"Current Projector files: ", "1./p/b.projector",
                                                                "2./p/c.projector"}));
    }
    // The heading is logged even when no file follows it.
    ASSERT_TRUE(ProjectorFileList::Save(profile.profile(), {}));
    RecordedLog none;
    ProjectorFileList::Log(none.stream, profile.profile());
    EXPECT_EQ(none.buffer.Lines(), (std::vector<std::string>{"Current Projector files: "}));
}

TEST_F(ProjectorDocumentTest, PagesOfTheSameNameAreRenamedUnlessBothMerge)
{
    // The first three pages carry no merge attribute, so the later two are numbered from 2. The
    // pages of d and e both have one and become a single "Input", although one says across and the
    // other down. The page of f has none, so it cannot join them and becomes "Input 2".
    SetList({{Write("a.projector", PanelFile("Power")), true},
             {Write("b.projector", PanelFile("Power", "", "", "Power2")), true},
             {Write("c.projector", PanelFile("Power", "", "", "Power3")), true},
             {Write("d.projector", PanelFile("Input", "", " merge=\"across\"", "In1")), true},
             {Write("e.projector", PanelFile("Input", "", " merge=\"down\"", "In2")), true},
             {Write("f.projector", PanelFile("Input", "", "", "In3")), true}});
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"Power", "Power 2", "Power 3", "Input", "Input 2"}));
    I2CPage* input = document->FindI2CPage("Input");
    ASSERT_NE(input, nullptr);
    // The merged page keeps both source tags, the one from d and the one from e.
    EXPECT_EQ(input->GetPageTags().size(), 2u);
    EXPECT_EQ(document->FindI2CPage("power"), nullptr); // the look-up is exact
}

TEST_F(ProjectorDocumentTest, ReservedPageIdsAndStatusPanes)
{
    WithAutoPages();
    // The reserved ids are matched in any case: "BATCHPAGE" and "i2cpage" here, "statuspane" and
    // "I2CPage" in the second file. "Demo" stands between them to show that a reserved page keeps
    // its place in the file's order.
    const std::string first = "<p><ui><page id=\"StatusPane\"/><page id=\"BATCHPAGE\"/><page id=\"Demo\"/>"
                              "<page id=\"i2cpage\"/></ui></p>";
    const std::string second = "<p><ui><page id=\"statuspane\"/><page id=\"I2CPage\"/></ui></p>";
    SetList({{Write("a.projector", first), true}, {Write("b.projector", second), true}});
    EXPECT_EQ(Load(), "");
    // The file's own batch and manual pages take their places; the second
    // manual page tag is ignored; the automatic ones went.
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"Batch File", "Demo", "I2C"}));
    // The special pages are the very objects in the page list, not further ones beside it.
    EXPECT_EQ(document->GetBatchPage(), document->GetPages()[0]);
    EXPECT_EQ(document->GetManualPage(), document->GetPages()[2]);
    EXPECT_EQ(document->GetStatusPanes().size(), 2u);
    // Stops the test here if the count is wrong, since the next line indexes both elements.
    ASSERT_EQ(document->GetStatusPaneParsers().size(), 2u);
    // Every file has its own parser, so a pane can be traced to the file it came from.
    EXPECT_NE(document->GetStatusPaneParsers()[0], document->GetStatusPaneParsers()[1]);
}

TEST_F(ProjectorDocumentTest, AutomaticPagesStayWhenAnyFileKeepsThem)
{
    WithAutoPages();
    struct Case
    {
        std::vector<std::string> files;
        std::vector<std::string> pages;
        bool batchPage;
    };
    // The automatic pages go only when every file switches them off. In the first case A says
    // "false" but B says nothing, so both stay and stand in front of A and B. In the second "no"
    // and "0" both count as off, and only the files' own pages are left.
    const std::vector<Case> cases = {
        {{PanelFile("A", " autopages=\"false\""), PanelFile("B", "", "", "B")}, {"I2C", "Batch File", "A", "B"}, true},
        {{PanelFile("A", " autopages=\"no\""), PanelFile("B", " autopages=\"0\"", "", "B")}, {"A", "B"}, false},
        // A file without ui (and a file that does not parse) keeps them too.
        {{PanelFile("A", " autopages=\"off\""), "<p><i2c addr=\"1\"/></p>"}, {"I2C", "Batch File", "A"}, true},
        {{PanelFile("A", " autopages=\"off\""), "<p><ui>"}, {"I2C", "Batch File", "A"}, true},
    };
    for (const Case& c : cases)
    {
        std::vector<ProjectorFileEntry> entries;
        // The names f0 and f1 come back in each case, so a later case overwrites the files of the
        // one before.
        for (std::size_t i = 0; i < c.files.size(); ++i)
            entries.push_back({Write("f" + std::to_string(i) + ".projector", c.files[i]), true});
        SetList(entries);
        // Only the last case has this text. Its answer must be queued before Load, which shows the
        // box while it runs.
        if (c.files.back() == "<p><ui>")
            boxes.Answer(IDOK); // the parse error's box
        // Deletes the last case's document first, so that its pages and commands are gone before
        // Load builds new ones.
        document.reset();
        EXPECT_EQ(Load(), "");
        EXPECT_EQ(PageNames(), c.pages) << c.files.back();
        EXPECT_EQ(document->GetBatchPage() != nullptr, c.batchPage) << c.files.back();
    }
}
} // namespace

namespace
{
TEST_F(ProjectorDocumentTest, AParseErrorNamesThePanelFile)
{
    const CString good = Write("a.projector", PanelFile("A"));
    const CString broken = Write("broken.projector", "<p><ui>");
    SetList({{good, true}, {broken, true}});
    boxes.Answer(IDOK);
    // A file that exists but does not parse is not a missing file, so there is no question to ask.
    EXPECT_EQ(Load(), "");
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The text "<p><ui>" has seven characters, so column 8 is the place just behind it, where the
    // input ended.
    EXPECT_EQ(boxes.shown()[0].text.str(),
              "File: " + broken.str() + "\nError at line: 1, column: 8\nUnexpected end-of-file");
}

TEST_F(ProjectorDocumentTest, MissingFilesAskToShowTheList)
{
    const CString good = Write("a.projector", PanelFile("A"));
    const CString gone((dir / "gone.projector").string().c_str());
    SetList({{gone, true}, {good, true}});
    // One enabled file of two was found, which is a warning.
    EXPECT_EQ(Load(), ProjectorControlDocument::kWarningText);
    SetList({{gone, true}, {good, false}});
    // The good file is switched off and does not count, so no enabled file is left, which is an
    // error. An empty list below gives the same.
    EXPECT_EQ(Load(), ProjectorControlDocument::kErrorText);
    SetList({});
    EXPECT_EQ(Load(), ProjectorControlDocument::kErrorText);
    // The user says No: loading stops with what was built.
    SetList({{gone, true}, {good, true}});
    // LoadEnabledFiles only returns the question. LoadProjectorFiles also shows it and acts on the
    // answer, so it is called directly here.
    document = std::make_unique<ProjectorControlDocument>();
    boxes.Answer(IDNO);
    int edits = 0;
    // The comma expression counts the call and then returns false. After No the editor must not be
    // called, so the count stays 0.
    ProjectorControlDocument::SetFileListEditor([&] { return ++edits, false; });
    document->LoadProjectorFiles();
    EXPECT_EQ(edits, 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.str(), ProjectorControlDocument::kWarningText);
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"A"}));
}

// A FIFO or a folder in the list is no file: it is not loaded, never
// opened, and named with what it is in the question; loading goes on. One
// put under the name after the list was checked is refused when it is read,
// with its name and reason in the "Error Log".
TEST_F(ProjectorDocumentTest, AFifoInTheListIsNamedAndAFifoReadIsToldNotWaitedOn)
{
    const CString good = Write("a.projector", PanelFile("A"));
    const CString gone((dir / "gone.projector").string().c_str());
    const std::filesystem::path fifo = dir / "fifo.projector";
    // Nobody ever writes to this FIFO, so opening it for reading in the usual blocking way would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path folder = dir / "folder.projector";
    std::filesystem::create_directory(folder);
    SetList({{CString(fifo.string()), true}, {gone, true}, {good, true}});
    // The missing file gets no line of its own. Only an entry that exists but is no regular file
    // is named with its kind.
    EXPECT_EQ(Load().str(), "ProjectorControl Warning: One or more projector files could not be found.\n\n" +
                                fifo.string() + ": not a regular file (a FIFO)\n\nShow projector file list?");
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"A"}));
    // With no loadable file left the text changes from warning to error, and the two entries are
    // named in list order.
    SetList({{CString(folder.string()), true}, {CString(fifo.string()), true}});
    EXPECT_EQ(Load().str(), "ProjectorControl Error: No projector files could be found.\n\n" +
                                folder.string() + ": Is a directory\n" + fifo.string() +
                                ": not a regular file (a FIFO)\n\nShow projector file list?");

    // Set up before the read so that it receives the log line.
    FakeProjectHost projectHost;
    // Calling this directly passes by the check of the list, as if the FIFO had taken the file's
    // place after that check.
    document->LoadProjectorFile(CString(fifo.string()));
    EXPECT_EQ(projectHost.Log(),
              "File: " + fifo.string() + ", cannot be read: not a regular file (a FIFO)\n");
    // The text behind << is evaluated only on failure, when there is a box, so front() is not
    // called on an empty list.
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.str();
}

TEST_F(ProjectorDocumentTest, ACommandThatFailsToRegisterIsReportedAndTheOthersStillRegister)
{
    // The broken command stands between two good ones, to show that neither the one before it nor
    // the one after it is lost. The file has no ui element, so registering commands does not
    // depend on a page.
    const std::string file = "<p><i2c addr=\"0x36\" delay=\"0\">"
                             "<command id=\"First\" write=\"0x10\"><byte var=\"pc_a\"/></command>"
                             "<command id=\"Broken\" write=\"0x11\"><byte><oops/></byte></command>"
                             "<command id=\"Last\" write=\"0x12\"><byte var=\"pc_c\"/></command>"
                             "</i2c></p>";
    SetList({{Write("a.projector", file), true}});
    boxes.Answer(IDOK);
    EXPECT_EQ(Load(), "");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_THAT(boxes.shown()[0].text.str(), testing::HasSubstr("Broken"));
    // The mask cuts the icon out of the box type, so the check does not depend on which buttons
    // are shown.
    EXPECT_EQ(boxes.shown()[0].type & zyn::MB_ICONMASK, zyn::MB_ICONERROR);
    EXPECT_NE(I2CConsumer::GetInstance()->Find("First"), nullptr);
    EXPECT_NE(I2CConsumer::GetInstance()->Find("Last"), nullptr);
}

TEST_F(ProjectorDocumentTest, APageChangeWritesOnceAndAReadValueIsNotWrittenBack)
{
    SetList({{Write("a.projector", PanelFile("A")), true}});
    EXPECT_EQ(Load(), "");
    document->GetPageProducer().SetFieldAndNotify(F("pc_power"), Value(1));
    // Address 0x36, write 0x10 and the value 1 as a single byte. The whole list is compared, so a
    // second write would fail the test.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"SendData 36 10 [01]"}));
    // Without this the write above would still be in the list when the next check expects none.
    device.calls.clear();
    // The command producer is the side through which read values arrive. Its change reaches the
    // field without starting the command that writes it.
    document->GetCommandProducer().SetFieldAndNotify(F("pc_power"), Value(0));
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(ProjectorDocumentTest, ClosingDeletesTheFilesFieldsAndTheExecutor)
{
    SetList({{Write("a.projector", PanelFile("A")), true}});
    EXPECT_EQ(Load(), "");
    // Creates a field that belongs to no file, to show that closing removes the file's own fields
    // and not the whole list.
    F("other");
    ASSERT_NE(FieldList::GetInstance().Find("pc_power"), nullptr);
    document.reset();
    EXPECT_EQ(FieldList::GetInstance().Find("pc_power"), nullptr);
    EXPECT_NE(FieldList::GetInstance().Find("other"), nullptr);
    // The consumer is shared and still answers after the document has gone, but it no longer knows
    // the command.
    EXPECT_EQ(I2CConsumer::GetInstance()->Find("Power"), nullptr);
}

// A retry after a missing file builds everything anew: the first load's
// commands are gone with their trees and never run again.
TEST_F(ProjectorDocumentTest, ARetryAfterAMissingFileRunsOnlyTheNewCommands)
{
    const CString good = Write("a.projector", PanelFile("A"));
    const CString gone((dir / "gone.projector").string().c_str());
    SetList({{good, true}, {gone, true}});
    document = std::make_unique<ProjectorControlDocument>();
    boxes.Answer(IDYES);
    int edits = 0;
    // Returning true asks for another load, which reads the list just stored. Without SetList the
    // missing file would still be in it and the question would come again.
    ProjectorControlDocument::SetFileListEditor(
        [&]
        {
            ++edits;
            SetList({{good, true}});
            return true;
        });
    document->LoadProjectorFiles();
    // The second pass finds every file, so the editor is not called again.
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"A"}));
    document->GetPageProducer().SetFieldAndNotify(F("pc_power"), Value(1));
    // A command left over from the first load would show up as a second SendData here.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"SendData 36 10 [01]"}));
}
} // namespace
