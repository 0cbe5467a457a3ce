/*
 * Checks how a tool's menu, accelerators and child frames become part of the main window through
 * QVDocTemplate. The first tests look only at menu and accelerator tables. ToolFrameTest runs a
 * whole shell and watches status panes, output tab, menu bar and shortcuts while child frames are
 * opened, switched and closed. The remaining tests drive a template on a bare QMdiArea: a document
 * comes from CreateNewDocument and goes to OpenDocumentFrame, which returns that same document on
 * success and null on failure.
 */
#include "app/ShellFixture.h"

#include "app/shell/FrameStatusBar.h"
#include "app/shell/MainFrameResources.h"
#include "app/shell/QVOutputBar.h"
#include "app/tools/MenuMerge.h"

#include <QTabBar>
#include "app/tools/QVDocTemplate.h"
#include "app/tools/QVDocument.h"
#include "app/tools/QVToolFrame.h"
#include "platform/gui/View.h"
#include "support/GuiApplication.h"

#include <QMdiArea>
#include <QMenuBar>
#include <QShortcut>
#include <QTabWidget>

#include <string>
#include <vector>

using namespace shelltest;
using zyn::MenuItem;

namespace
{
// Reads one menu level only: a popup gives its own caption and its children are left out. A
// separator becomes "-", so its position can be compared like any text.
std::vector<std::string> Texts(const std::vector<MenuItem>& items)
{
    std::vector<std::string> texts;
    for (const MenuItem& item : items)
        texts.push_back(item.kind == MenuItem::Kind::Separator ? "-" : item.text.str());
    return texts;
}

// Matches the caption with its ampersand, so "&Edit" does not find "Ed&it". The result points into
// the given vector and is valid only while that vector lives unchanged; null means no popup has
// this text.
const MenuItem* Popup(const std::vector<MenuItem>& items, const char* text)
{
    for (const MenuItem& item : items)
        if (item.kind == MenuItem::Kind::Popup && item.text == CString(text))
            return &item;
    return nullptr;
}

// The ampersand in "Ed&it" stands elsewhere than in the main "&Edit", so the two can only join if
// the merge ignores it. "&More" is nested to show what happens below the top level.
zyn::MenuModel ToolMenu()
{
    return zyn::MenuModel({
        MenuItem::Popup("Ed&it", {MenuItem::Command(50001, "Copy &Register")}),
        MenuItem::Popup("&Registers", {MenuItem::Command(50002, "&Read"),
                                       MenuItem::Popup("&More", {MenuItem::Command(50005, "&Write")})}),
    });
}

// Ctrl+C clashes with the main frame's copy command, so 50003 must lose; F9 has no rival and must
// reach 50004.
zyn::AccelTable ToolAccelerators()
{
    return zyn::AccelTable{{QKeySequence(Qt::CTRL | Qt::Key_C), 50003}, {QKeySequence(Qt::Key_F9), 50004}};
}

// A frame that asks for a status pane of its own.
class PanedFrame : public QVToolFrame
{
public:
    // The zero record after the real pane ends the list, since GetStatusBarPanes hands out a bare
    // pointer without a count.
    explicit PanedFrame(std::uint32_t paneId) : m_panes{{paneId, 0, 60}, {0, 0, 0}} {}
    // The array is a member of the frame, so the pointer must not be used after the frame is gone.
    const StatusPaneRecord* GetStatusBarPanes() override { return m_panes; }

private:
    StatusPaneRecord m_panes[2];
};

// Owner and area may be null when a test reads only the merged tables. ToolAccelerators() is
// passed whatever the menu is, which matters for a template with an empty menu.
std::unique_ptr<QVDocTemplate> ToolTemplate(QVTool* owner, QMdiArea* area, zyn::MenuModel menu = ToolMenu())
{
    return std::make_unique<QVDocTemplate>(
        owner, 200, [] { return std::make_unique<QVDocument>(); },
        [] { return std::make_unique<PanedFrame>(0x9001); }, [] { return std::make_unique<zyn::View>(); },
        std::move(menu), ToolAccelerators(), area);
}
} // namespace

TEST(MainMenuResources, PreferencesStandAtTheEndOfTheEditMenuAndNotInFile)
{
    const zyn::MenuModel menu = mainframe::MainMenu();
    const std::vector<std::string> edit = Texts(Popup(menu.Items(), "&Edit")->items);
    // Guards the index below: size() is unsigned, so size() - 2 would wrap around for a shorter
    // menu.
    ASSERT_GE(edit.size(), 2u);
    EXPECT_EQ(edit[edit.size() - 2], "-");
    EXPECT_EQ(edit.back(), "Pr&eferences...");
    const MenuItem& last = Popup(menu.Items(), "&Edit")->items.back();
    EXPECT_EQ(last.id, static_cast<std::uint32_t>(mainframe::ID_PREFERENCES));
    for (const MenuItem& item : Popup(menu.Items(), "&File")->items)
        EXPECT_NE(item.id, static_cast<std::uint32_t>(mainframe::ID_PREFERENCES)) << item.text.str();
}

TEST(ToolMenuMerge, PopupsMeetByTextWithoutAmpersandsAndNewOnesGoBeforeWindow)
{
    auto docTemplate = ToolTemplate(nullptr, nullptr);
    ASSERT_TRUE(docTemplate->HasMenu());
    const std::vector<MenuItem>& items = docTemplate->GetSharedMenu().Items();
    // Five captions, not six: "Ed&it" is absorbed by "&Edit", and only "&Registers" is new and
    // goes in front of "&Window".
    EXPECT_EQ(Texts(items), (std::vector<std::string>{"&File", "&Edit", "&View", "&Registers", "&Window"}));

    // "Ed&it" joins "&Edit" after a separator; no second Edit popup.
    const std::vector<std::string> edit = Texts(Popup(items, "&Edit")->items);
    ASSERT_GE(edit.size(), 2u);
    EXPECT_EQ(edit[edit.size() - 2], "-");
    EXPECT_EQ(edit.back(), "Copy &Register");

    // Below the top level a popup is appended as it is.
    EXPECT_EQ(Texts(Popup(items, "&Registers")->items), (std::vector<std::string>{"&Read", "&More"}));
    EXPECT_EQ(docTemplate->GetContainerResourceId(), 131u);

    // "?" and "Help" mark the insertion point as "Window" does.
    std::vector<MenuItem> question{MenuItem::Popup("&File", {}), MenuItem::Popup("&?", {})};
    // MergeMenu changes its first argument in place. "&?" counts as "?" once the ampersand is
    // ignored, so "&Tools" lands between the two popups.
    ASSERT_TRUE(MergeMenu(question, {MenuItem::Popup("&Tools", {MenuItem::Command(1, "x")})}, true));
    EXPECT_EQ(Texts(question), (std::vector<std::string>{"&File", "&Tools", "&?"}));
    std::vector<MenuItem> none{MenuItem::Popup("&File", {})};
    // With no popup that marks the insertion point, the new one goes to the end. It is added even
    // though it has no entries.
    ASSERT_TRUE(MergeMenu(none, {MenuItem::Popup("&Tools", {})}, true));
    EXPECT_EQ(Texts(none), (std::vector<std::string>{"&File", "&Tools"}));

    // A template without a menu of its own keeps the main one.
    auto plain = ToolTemplate(nullptr, nullptr, zyn::MenuModel());
    EXPECT_FALSE(plain->HasMenu());
    // The tool accelerators were passed in here as well, yet the table stays empty: without a menu
    // of its own a template merges no accelerators.
    EXPECT_TRUE(plain->GetAccelTable().IsEmpty());
}

TEST(ToolMenuMerge, MainAcceleratorsComeFirstAndWinOnTheSameKey)
{
    auto docTemplate = ToolTemplate(nullptr, nullptr);
    const zyn::AccelTable& table = docTemplate->GetAccelTable();
    // Entries() keeps both Ctrl+C records, so the size is the plain sum: the main entries plus the
    // tool's two. The clash is settled by order, in Lookup and Effective.
    EXPECT_EQ(table.Entries().size(), mainframe::MainAccelerators().Entries().size() + 2);
    EXPECT_EQ(table.Lookup(QKeySequence(Qt::CTRL | Qt::Key_C)), mainframe::ID_EDIT_COPY);
    EXPECT_EQ(table.Lookup(QKeySequence(Qt::Key_F9)), 50004u);
    int ctrlC = 0;
    // Effective() is the list with one entry per key, so the tool's Ctrl+C must not show up a
    // second time.
    for (const zyn::AccelEntry& entry : table.Effective())
        if (entry.key == QKeySequence(Qt::CTRL | Qt::Key_C))
            ++ctrlC;
    EXPECT_EQ(ctrlC, 1);
}

using ToolFrameTest = ShellTest;

TEST_F(ToolFrameTest, ActivationSetsPanesOutputPaneAndMenuDeactivationFirst)
{
    StartShell({"Alpha", "Beta"});
    QMdiArea* area = Frame().GetMdiArea();
    auto toolTemplate = ToolTemplate(Tool("Alpha"), area);
    // Another kind of document: not a tool document, a frame with panes.
    zyn::DocTemplate plainTemplate(
        area, "Plain", [] { return std::make_unique<zyn::Document>(); },
        [] { return std::make_unique<zyn::View>(); }, [] { return std::make_unique<PanedFrame>(0x9002); });
    FrameStatusBar& status = *Frame().GetFrameStatusBar();
    QTabBar& panes = *Frame().GetQVOutputBar()->GetTabBar();
    // The lambdas read the widgets anew at each call, so the same check can be repeated after
    // every activation.
    auto selectedPane = [&] { return panes.tabText(panes.currentIndex()).toStdString(); };
    auto menuTexts = [&]
    {
        std::vector<std::string> texts;
        for (QAction* action : Frame().menuBar()->actions())
            texts.push_back(action->text().toStdString());
        return texts;
    };
    const std::vector<std::uint32_t> standard{0, 0xE701, 0xE702, 0xE703};

    zyn::Document* toolDocument = toolTemplate->CreateNewDocument();
    // With a null path the document is a new one, and it takes its title from the owning tool,
    // "Alpha".
    ASSERT_EQ(toolTemplate->OpenDocumentFrame(toolDocument, nullptr, true), toolDocument);
    EXPECT_EQ(toolDocument->GetTitle(), CString("Alpha"));
    // The frame's pane goes after the leading 0 and before the three other standard ids.
    EXPECT_EQ(status.GetIds(), (std::vector<std::uint32_t>{0, 0x9001, 0xE701, 0xE702, 0xE703}));
    EXPECT_EQ(selectedPane(), "Alpha");
    // The tool's menu replaces the main one instead of adding to it: "&Registers" is there and
    // "&Help" is not. With the plain document below it is the other way round.
    EXPECT_EQ(menuTexts(), (std::vector<std::string>{"&File", "&Edit", "&View", "&Registers", "&Window"}));
    EXPECT_EQ(Frame().GetActiveChild().kind, zyn::IMainFrame::ActiveChild::ToolView);
    EXPECT_EQ(Frame().GetActiveChild().tool, Tool("Alpha"));

    // The merged accelerators are live on the main window: one shortcut per
    // key, the main frame's Ctrl+C, and the tool's own F9. Those of a table
    // replaced a moment ago are dead and wait for their deferred delete.
    auto shortcutsFor = [&](const QKeySequence& key)
    {
        std::vector<QShortcut*> found;
        for (QShortcut* shortcut : Frame().findChildren<QShortcut*>())
            if (shortcut->isEnabled() && shortcut->key() == key)
                found.push_back(shortcut);
        return found;
    };
    // Exactly one matters: when two enabled shortcuts share a key, Qt reports the key as ambiguous
    // and does not emit activated.
    EXPECT_EQ(shortcutsFor(QKeySequence(Qt::CTRL | Qt::Key_C)).size(), 1u);
    const std::vector<QShortcut*> f9 = shortcutsFor(QKeySequence(Qt::Key_F9));
    ASSERT_EQ(f9.size(), 1u);
    int toolCommand = 0;
    App().OnCommand(50004, [&] { ++toolCommand; });
    // Emits the signal by name, so the path from shortcut to command is run without a key event or
    // keyboard focus.
    QMetaObject::invokeMethod(f9.front(), "activated");
    EXPECT_EQ(toolCommand, 1);

    // The tool frame's deactivation comes before the new frame's activation,
    // so the new frame's panes stay.
    ASSERT_NE(plainTemplate.OpenDocumentFile(CString(), true), nullptr);
    EXPECT_EQ(status.GetIds(), (std::vector<std::uint32_t>{0, 0x9002, 0xE701, 0xE702, 0xE703}));
    EXPECT_EQ(menuTexts(), (std::vector<std::string>{"&File", "&Edit", "&View", "&Window", "&Help"}));
    EXPECT_EQ(Frame().GetActiveChild().kind, zyn::IMainFrame::ActiveChild::NoToolView);

    // Moves the tab away from Alpha first. Otherwise the check after the switch would pass even if
    // activation did not select the tool's pane.
    Frame().GetQVOutputBar()->SelectPane("Beta");
    ASSERT_EQ(selectedPane(), "Beta");
    area->setActiveSubWindow(toolDocument->GetFrames().front());
    EXPECT_EQ(selectedPane(), "Alpha");
    EXPECT_EQ(status.GetIds(), (std::vector<std::uint32_t>{0, 0x9001, 0xE701, 0xE702, 0xE703}));

    // Closing every child puts the standard panes back.
    for (QMdiSubWindow* child : area->subWindowList())
        child->close();
    // The panes may come back only after queued events have run, so the condition is polled. The
    // comparison that follows prints the actual ids should the wait run out.
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return status.GetIds() == standard; }));
    EXPECT_EQ(status.GetIds(), standard);
}

TEST_F(ToolFrameTest, AFileOpenedInAFrameIsNamedAfterItAndAProjectFileIsRemembered)
{
    StartShell({"Alpha"});
    auto toolTemplate = ToolTemplate(Tool("Alpha"), Frame().GetMdiArea());
    // The title is the last part of the path, not the tool's name, and only the ".project" path is
    // expected in the recent list.
    struct Case
    {
        const char* path;
        const char* title;
        bool remembered;
    } cases[] = {
        {"/tmp/panels/demo.project", "demo.project", true},
        {"/tmp/panels/image.bin", "image.bin", false},
    };
    for (const Case& c : cases)
    {
        zyn::Document* document = toolTemplate->CreateNewDocument();
        ASSERT_EQ(toolTemplate->OpenDocumentFrame(document, c.path, true), document) << c.path;
        EXPECT_EQ(document->GetTitle(), CString(c.title));
        const std::vector<CString>& recent = App().GetRecentFileList().Files();
        // The empty() test must come first, as front() is undefined on an empty vector. For
        // image.bin the front entry is still demo.project, so the comparison gives false as
        // expected.
        EXPECT_EQ(!recent.empty() && recent.front() == CString(c.path), c.remembered) << c.path;
    }
    EXPECT_EQ(App().GetRecentFileList().Files().size(), 1u);
}

TEST(ToolFrameOpen, AFrameThatCannotBeMadeShowsTheBoxAndDropsTheDocument)
{
    zyn::test::EnsureApplication();
    QMdiArea area;
    // The frame factory returns null, which stands for a frame that cannot be made.
    QVDocTemplate docTemplate(
        nullptr, 200, [] { return std::make_unique<QVDocument>(); },
        [] { return std::unique_ptr<zyn::MdiChildFrame>(); }, [] { return std::make_unique<zyn::View>(); },
        zyn::MenuModel(), zyn::AccelTable(), &area);
    // Has to exist before the frame is opened: it answers the box with IDOK, so no modal dialog
    // holds up the run, and records the text.
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    zyn::Document* document = docTemplate.CreateNewDocument();
    EXPECT_EQ(docTemplate.OpenDocumentFrame(document, nullptr, true), nullptr);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Failed to create empty document."));
    // The template has let go of the document by now, so the local pointer must not be used any
    // more.
    EXPECT_TRUE(docTemplate.GetDocuments().empty());
}

TEST(ToolFrameOpen, AFailedNewDocumentTakesTheFrameDownWithoutABox)
{
    // Makes opening fail after the frame was made: with no path given, OpenDocumentFrame asks the
    // document through OnNewDocument.
    class Refusing : public QVDocument
    {
    public:
        bool OnNewDocument() override { return false; }
    };
    zyn::test::EnsureApplication();
    QMdiArea area;
    QVDocTemplate docTemplate(
        nullptr, 200, [] { return std::make_unique<Refusing>(); },
        [] { return std::make_unique<QVToolFrame>(); }, [] { return std::make_unique<zyn::View>(); },
        zyn::MenuModel(), zyn::AccelTable(), &area);
    zyn::Document* document = docTemplate.CreateNewDocument();
    EXPECT_EQ(docTemplate.OpenDocumentFrame(document, nullptr, true), nullptr);
    // The frame is not necessarily gone when the call returns, so the event loop runs until the
    // area is empty.
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return area.subWindowList().isEmpty(); }));
    // A refused document must not use up a number for untitled documents.
    EXPECT_EQ(docTemplate.GetToolUntitledCount(), 0);
}

TEST(ToolFrameOpen, ActivateViewFindsTheFirstViewOfTheKind)
{
    // Adds nothing to View; only its type counts, as ActivateView<Special> picks a view by type.
    class Special : public zyn::View
    {
    };
    zyn::test::EnsureApplication();
    QMdiArea area;
    int made = 0;
    QVDocTemplate docTemplate(
        nullptr, 200, [] { return std::make_unique<QVDocument>(); },
        [] { return std::make_unique<QVToolFrame>(); },
        [&made]() -> std::unique_ptr<zyn::View>
        {
            // The first view is a plain View and later ones are Special, so the first frame holds
            // the plain view and the second frame the Special one.
            if (made++ == 0)
                return std::make_unique<zyn::View>();
            return std::make_unique<Special>();
        },
        zyn::MenuModel(), zyn::AccelTable(), &area);
    area.show();
    // The cast holds because this template's factory makes nothing but QVDocument.
    auto* document = static_cast<QVDocument*>(docTemplate.CreateNewDocument());
    ASSERT_NE(docTemplate.OpenDocumentFrame(document, nullptr, true), nullptr);
    // OpenDocumentFrame made the first frame. A further frame on the same document takes two
    // steps, creation and then the initial update.
    zyn::MdiChildFrame* second = docTemplate.CreateNewFrame(*document);
    docTemplate.InitialUpdateFrame(*second, *document, true);
    // Brings the first frame to the front, so that only ActivateView can be the cause when the
    // second becomes active.
    area.setActiveSubWindow(document->GetFrames().front());
    EXPECT_TRUE(document->ActivateView<Special>());
    EXPECT_EQ(area.activeSubWindow(), second);
    EXPECT_TRUE(document->ActivateFirstView());
    EXPECT_EQ(area.activeSubWindow(), document->GetFrames().front());
    // A predicate that accepts no view gives false.
    EXPECT_FALSE(document->ActivateView([](zyn::View&) { return false; }));
    EXPECT_EQ(document->GetTool(), nullptr);
}

TEST(QVDocTemplateTest, NewDocumentOpenedHiddenIsEmbedded)
{
    zyn::test::EnsureApplication();
    QMdiArea area;
    QVDocTemplate docTemplate(
        nullptr, 200, [] { return std::make_unique<QVDocument>(); }, [] { return std::make_unique<QVToolFrame>(); },
        [] { return std::make_unique<zyn::View>(); }, zyn::MenuModel(), zyn::AccelTable(), &area);
    // Opened visibly the document is not embedded, opened hidden it is. Both documents come from
    // one template, so the flag belongs to the document.
    for (const bool visible : {true, false})
    {
        zyn::Document* document = docTemplate.CreateNewDocument();
        ASSERT_EQ(docTemplate.OpenDocumentFrame(document, nullptr, visible), document);
        EXPECT_EQ(document->IsEmbedded(), !visible);
    }
}
