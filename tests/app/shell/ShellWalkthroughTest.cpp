// The shell as a new user meets it, menu by menu: files that open what they
// are, Save and Save All that follow what can be saved, bars that come back,
// windows that stay on the screen, edit commands that reach the field with the
// focus.
#include "app/ShellFixture.h"

#include "app/help/CCreditsDlg.h"
#include "app/shell/MainFrameResources.h"
#include "app/shell/QVOutputBar.h"
#include "app/shell/QVProjectBar.h"
#include "app/tools/QVDocTemplate.h"
#include "persist/markup/Tag.h"
#include "persist/streams/EclStreams.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/MdiChildFrame.h"
#include "project/CProjectclassDoc.h"
#include "project/CProjectclassList.h"
#include "project/CProjectclassView.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <set>

using namespace shelltest;
using zyn::test::ScriptedMessageBox;

namespace
{
// The part value sits at the path projectclass.asic.part. The delta test changes it from RZT7538
// to RZT9938 and reads it back by that path.
const char* const kWalkthroughClass = "<projectclass>\n"
                           "    <asic>\n"
                           "        <part>RZT7538</part>\n"
                           "    </asic>\n"
                           "</projectclass>\n";

// The shell with one fake tool; File > Open answers with `m_pick`.
class Walkthrough : public ShellTest
{
protected:
    // The class file has to be on disk before a test opens it, so it is written before the shell
    // starts. The frame is shown and made active last, because Qt reports a focus widget only for
    // the active window and the edit tests wait for one.
    void SetUp() override
    {
        WriteProjectclassFile(m_profile, ClassPath(), kWalkthroughClass);
        // The hook captures the fixture and reads m_pick when File > Open is dispatched, not here.
        // A test can therefore set the path after the shell has started.
        StartShell({"Alpha"}, {},
                   [this](CProjMgrApp::Hooks& hooks) { hooks.chooseProjectFile = [this](CProjMgrApp&) { return m_pick; }; });
        Frame().show();
        QApplication::setActiveWindow(&Frame());
    }

    std::filesystem::path ClassPath() const { return m_dir.path() / "edit.projectclass"; }

    // The project class of the active window, if that is what it shows.
    CProjectclassDoc* ActiveClass()
    {
        // Both casts give null instead of failing: the first when there is no active sub-window or
        // it is of another type, the second when its document is not a project class. Callers
        // check for null before they use the result.
        auto* child = qobject_cast<zyn::MdiChildFrame*>(Frame().GetMdiArea()->activeSubWindow());
        return child ? dynamic_cast<CProjectclassDoc*>(child->GetActiveDocument()) : nullptr;
    }

    // Finds an item of the View menu by command id, or gives null when the menu or the item is
    // missing. The menu is rebuilt on each call, so the item's check mark is that of the moment.
    // After a change, fetch the item again instead of reading an earlier pointer.
    QAction* ViewMenuAction(std::uint32_t id)
    {
        for (QAction* top : Frame().menuBar()->actions())
            if (QMenu* menu = top->menu(); menu && top->text() == QStringLiteral("&View"))
            {
                Frame().RebuildViewMenu(*menu);
                for (QAction* action : menu->actions())
                    if (zyn::CommandIdOf(*action) == id)
                        return action;
            }
        return nullptr;
    }

    zyn::test::TempDir m_dir;
    CString m_pick;
};

TEST_F(Walkthrough, FileOpenOfAProjectclassShowsTheEditorOnce)
{
    // This is the answer the chooseProjectFile hook gives to both File > Open commands below, so
    // the second one names the same path again.
    m_pick = CString(ClassPath().string());
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_FILE_OPEN));
    CProjectclassDoc* shown = ActiveClass();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetPathName(), m_pick);

    // Opening it again brings the same editor forward.
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_FILE_OPEN));
    EXPECT_EQ(ActiveClass(), shown);
    // The same active document alone would not rule out a second one behind it. The template's
    // count does: one document after two openings.
    EXPECT_EQ(App().GetDocTemplates().at(2)->GetDocuments().size(), 1u);
}

TEST_F(Walkthrough, ADroppedProjectclassOpensTheEditorNotAProject)
{
    // It stands before the file is opened, so a box shown on the way would be recorded here and
    // fail the last check.
    ScriptedMessageBox boxes; // no "not a project file" box
    // The handler is a stored callable, so it is checked before it is called.
    ASSERT_TRUE(QVProjectBar::GetOpenFileHandler());
    QVProjectBar::GetOpenFileHandler()(CString(ClassPath().string()));
    ASSERT_NE(ActiveClass(), nullptr);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Walkthrough, ADeltaFileMergesIntoTheOpenProjectclassOrSaysWhatIsNeeded)
{
    // Nothing has been written to this path yet when the handler first gets it. The box is
    // therefore about the project class that is not open, not about what the delta contains.
    const std::string delta = (m_dir.path() / "changes.pcdelta").string();
    {
        ScriptedMessageBox boxes{zyn::IDOK};
        QVProjectBar::GetOpenFileHandler()(CString(delta));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_NE(boxes.shown()[0].text.Find("open the project class"), -1);
    }
    // A delta written from one editor merges into another.
    QVProjectBar::GetOpenFileHandler()(CString(ClassPath().string()));
    CProjectclassDoc* doc = ActiveClass();
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CProjectclassView*>(doc->GetViews().at(0));
    ASSERT_NE(view, nullptr);
    // This edit is what the delta carries: the part goes from RZT7538 to RZT9938 in the first
    // editor.
    ASSERT_TRUE(view->List().CommitCell(0, 1, "RZT9938"));
    ASSERT_TRUE(doc->WriteDelta(CString(delta)));
    // The copy is taken from the file, not from the edited document, so the new part value has to
    // reach the second editor through the delta.
    std::filesystem::copy_file(ClassPath(), m_dir.path() / "other.projectclass");
    QVProjectBar::GetOpenFileHandler()(CString((m_dir.path() / "other.projectclass").string()));
    CProjectclassDoc* other = ActiveClass();
    ASSERT_NE(other, nullptr);
    // The second editor must be a document of its own and the active one. Otherwise the merge
    // could land in the editor that wrote the delta, which holds the new value already.
    ASSERT_NE(other, doc);
    ScriptedMessageBox none;
    QVProjectBar::GetOpenFileHandler()(CString(delta));
    EXPECT_EQ(other->GetDB().GetRootTag()->GetString("projectclass.asic.part", ""), CString("RZT9938"));
}

TEST_F(Walkthrough, SaveAndSaveAllAreOnExactlyWhenSomethingCanBeSaved)
{
    const std::uint32_t save = mainframe::ID_TOOL_SAVE;
    const std::uint32_t saveAll = mainframe::ID_TOOL_SAVE_ALL;
    // Nothing is modified in a fresh shell. This is the baseline that shows the commands are
    // switched on by the changes below.
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), save));
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), saveAll));

    // A tool with unsaved data: both save it.
    FakeTool* tool = Tool("Alpha");
    ASSERT_NE(tool, nullptr);
    App().SetToolModified(tool, 1);
    EXPECT_TRUE(zyn::IsCommandEnabled(Frame(), saveAll));
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), saveAll));
    EXPECT_EQ(tool->saveCalls, 1);

    // The project-class editor's changed document: Save writes it.
    App().SetToolModified(tool, 0);
    // The tool's flag was cleared just before, so from here on the document alone can switch Save
    // on. Opening it must not count as a change, which the next check on Save confirms.
    QVProjectBar::GetOpenFileHandler()(CString(ClassPath().string()));
    CProjectclassDoc* doc = ActiveClass();
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), save));
    doc->SetModifiedFlag(true);
    EXPECT_TRUE(zyn::IsCommandEnabled(Frame(), save));
    EXPECT_TRUE(zyn::IsCommandEnabled(Frame(), saveAll));
    const auto before = std::filesystem::last_write_time(ClassPath());
    // The file's time is put back an hour so that a quick save is still seen. With a file written
    // at 12:00 and set to 11:00, a save at 12:00 gives a time later than 11:00, while comparing
    // with 12:00 could find no difference.
    std::filesystem::last_write_time(ClassPath(), before - std::chrono::hours(1));
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), save));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_GT(std::filesystem::last_write_time(ClassPath()), before - std::chrono::hours(1));
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), save));
    // Still one call, the one from Save All: saving the document must not save the tool a second
    // time.
    EXPECT_EQ(tool->saveCalls, 1);
}

// Checks both sides of a command nobody handles: File > New is not among the items of the File
// menu, and the command itself is disabled if it is asked for by id.
TEST_F(Walkthrough, FileOffersNoCommandWithoutAHandler)
{
    for (QAction* top : Frame().menuBar()->actions())
    {
        if (top->text() != QStringLiteral("&File"))
            continue;
        for (QAction* action : top->menu()->actions())
            EXPECT_NE(zyn::CommandIdOf(*action), std::uint32_t(mainframe::ID_FILE_NEW));
    }
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), mainframe::ID_FILE_NEW));
}

TEST_F(Walkthrough, TheProjectBarClosedComesBackThroughView)
{
    // The bar is looked up by its object name, so a change of that name has to be made here too.
    auto* bar = qobject_cast<QDockWidget*>(Frame().findChild<QDockWidget*>(QStringLiteral("Bar225")));
    ASSERT_NE(bar, nullptr);
    bar->close(); // its close box
    EXPECT_TRUE(bar->isHidden());
    // The rebuilt menu has to show the bar as hidden, so the item is unchecked. Triggering it then
    // shows the same dock widget again, and a second rebuild has the check mark back.
    QAction* item = ViewMenuAction(mainframe::kProjectBarId);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("&Project"));
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(ViewMenuAction(mainframe::kProjectBarId)->isChecked());
}

// Large windows arranged in the work area never push the main window past a
// 1600x1000 screen.
TEST_F(Walkthrough, TileAndCascadeKeepTheMainWindowInsideTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    // A fixed rectangle stands in for the real work area, so the result does not depend on the
    // screen of the machine that runs the test.
    Frame().SetWorkAreaProvider([screen](const QRect&) { return screen; });
    for (const std::uint32_t command : {mainframe::ID_WINDOW_TILE_HORZ, mainframe::ID_WINDOW_CASCADE})
    {
        // The frame starts well inside the screen, from 100 to 1400 across and from 60 to 920
        // down. If it leaves the screen, the arranging has pushed it out.
        Frame().setGeometry(100, 60, 1300, 860);
        for (int i = 0; i < 5; ++i)
        {
            auto* body = new QWidget;
            // Five windows of at least 900x700 cannot be tiled in this space: side by side they
            // need 4500 pixels, stacked 3500. If the work area passed those minimums on, the frame
            // would have to grow with them.
            body->setMinimumSize(900, 700);
            QMdiSubWindow* child = Frame().GetMdiArea()->addSubWindow(body);
            child->show();
        }
        // One window is maximized first, so that the command also has to cope with that state.
        Frame().GetMdiArea()->subWindowList().front()->showMaximized();
        ASSERT_TRUE(zyn::DispatchCommand(Frame(), command));
        // Qt posts its layout requests as events, so the frame's size is only worth checking after
        // the loop has run.
        zyn::test::RunEventLoopFor(30);
        EXPECT_TRUE(screen.contains(Frame().frameGeometry())) << command;
        EXPECT_LE(Frame().minimumSizeHint().width(), screen.width()) << command;
        EXPECT_LE(Frame().minimumSizeHint().height(), screen.height()) << command;
        // The second command starts with five windows of its own, not on top of those left by the
        // first.
        Frame().GetMdiArea()->closeAllSubWindows();
    }
}

TEST_F(Walkthrough, TheOutputBarResizesAndKeepsItsSize)
{
    auto* output = Frame().findChild<QDockWidget*>(QStringLiteral("Bar227"));
    ASSERT_NE(output, nullptr);
    output->show();
    // A maximized window with a large minimum size in the work area must not
    // hold the bar at its height.
    auto* body = new QWidget;
    body->setMinimumSize(600, 600);
    Frame().GetMdiArea()->addSubWindow(body)->showMaximized();
    Frame().resize(1000, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
    // Asks the dock layout for a height and runs the event loop until the bar has it. Two pixels
    // either way are accepted, so 328 to 332 counts as 330. It returns false if the height is not
    // reached, for instance when the maximized window's minimum size holds the bar.
    const auto heightBecomes = [&](int height)
    {
        Frame().resizeDocks({output}, {height}, Qt::Vertical);
        return zyn::test::RunEventLoopUntil([&] { return std::abs(output->height() - height) <= 2; });
    };
    EXPECT_TRUE(heightBecomes(330)) << output->height();

    // The layout is saved at 330 and the bar then moved to 150, so that restoring has something to
    // undo. Without the step to 150 the last check would hold even if the restore did nothing.
    Frame().SaveBarLayout();
    ASSERT_TRUE(heightBecomes(150)) << output->height();
    Frame().RestoreBarLayout();
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return std::abs(output->height() - 330) <= 2; }))
        << output->height();
}

// The Edit menu reaches the text field of an editable combo box: the output
// bar's find box.
TEST_F(Walkthrough, EditCommandsReachTheFindBox)
{
    auto* bar = Frame().findChild<QVOutputBar*>();
    ASSERT_NE(bar, nullptr);
    bar->show();
    QComboBox* find = bar->GetFindBox();
    ASSERT_TRUE(find && find->lineEdit());
    find->setFocus();
    // The focus rests on the combo box and not on its line edit, because an editable QComboBox is
    // the focus proxy of its edit field. The edit commands have to go from the combo box to the
    // field inside it.
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return QApplication::focusWidget() == find; }));
    QLineEdit* edit = find->lineEdit();

    edit->setText(QStringLiteral("lamp hours"));
    // Five characters from index 5 on, which is "hours" in "lamp hours".
    edit->setSelection(5, 5);
    // A different text is put on the clipboard first, so that "hours" can only have come from the
    // copy.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(zyn::IsCommandEnabled(Frame(), mainframe::ID_EDIT_COPY));
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_EDIT_COPY));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hours"));

    ASSERT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_EDIT_CUT));
    EXPECT_EQ(edit->text(), QStringLiteral("lamp "));
    // Cut leaves the cursor after "lamp ", so pasting at once puts "hours" back where it was.
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_EDIT_PASTE));
    EXPECT_EQ(edit->text(), QStringLiteral("lamp hours"));
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_EDIT_SELECT_ALL));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("lamp hours"));
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_EDIT_CLEAR));
    EXPECT_EQ(edit->text(), QString());
}

// The toolbar's Copy with nothing selected in the output, and the focus in no
// text field, leaves the clipboard alone.
TEST_F(Walkthrough, CopyWithoutASelectionKeepsTheClipboard)
{
    auto* bar = Frame().findChild<QVOutputBar*>();
    ASSERT_NE(bar, nullptr);
    bar->show();
    Frame().setFocus();
    QApplication::clipboard()->setText(QStringLiteral("keep me"));
    // The result is not checked, since it does not matter here whether the command counts as
    // handled. Only the clipboard has to stay as it was.
    zyn::DispatchCommand(Frame(), mainframe::ID_EDIT_COPY);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("keep me"));
}

// Every item of the Edit menu has a key of its own: Alt+E, then E opens
// Preferences, R is Redo's.
TEST(MainMenu, EditItemsHaveDistinctMnemonicsAndPreferencesIsE)
{
    const zyn::MenuModel menu = mainframe::MainMenu();
    const zyn::MenuItem* edit = nullptr;
    for (const zyn::MenuItem& item : menu.Items())
        if (item.text == "&Edit")
            edit = &item;
    ASSERT_NE(edit, nullptr);
    std::set<char> keys;
    char preferences = 0;
    for (const zyn::MenuItem& item : edit->items)
    {
        const int amp = item.text.Find('&');
        // Entries without a command id or without an ampersand have no key to compare.
        if (item.id == 0 || amp < 0)
            continue;
        // The key is the character after the first ampersand, in lower case, because Alt+E and
        // Alt+e are the same to a user. The cast to unsigned char is needed because std::tolower
        // is undefined for negative values.
        const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(item.text.GetAt(amp + 1))));
        // Inserting a key that is already in the set gives false, so the failure names the second
        // item that claims the key.
        EXPECT_TRUE(keys.insert(key).second) << item.text.str();
        if (item.id == mainframe::ID_PREFERENCES)
            preferences = key;
    }
    // If no item has the Preferences id, the value is still 0 and this check fails as well.
    EXPECT_EQ(preferences, 'e');
}

// The help page says what the main window's menus and the Credits dialog
// show: every item of the menus, as they are when opened, and both states of
// the Credits button.
TEST_F(Walkthrough, TheHelpPageNamesWhatTheMenusAndCreditsShow)
{
    // Menus that are filled when they open get their items from this signal. It has to come before
    // the terms are collected from the menu bar.
    for (QAction* top : Frame().menuBar()->actions())
        if (QMenu* menu = top->menu())
            emit menu->aboutToShow();
    zyn::test::ShownTerms shown{Frame().menuBar()};
    CCreditsDlg credits(&Frame(), CString(), CString(), {"Alpha"});
    shown.Add(credits);
    // The toggle switches the dialog to its other state. Adding the dialog before and after it
    // collects the button's text in both.
    credits.OnToggle();
    shown.Add(credits);
    zyn::test::ExpectPageDescribes("main-window.html", shown, {});
}

TEST(CreditsTools, TheToolsBuiltIntoTheProgramAreListedWithTheirVersions)
{
    zyn::test::EnsureApplication();
    zyn::test::TempDir dir;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    std::ofstream(dir.path() / program.toStdString()) << "x";
    QFile file(QString::fromStdString((dir.path() / program.toStdString()).string()));
    // QFile can only set a file time while the file is open.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 4, 2), QTime(10, 0)), QFileDevice::FileModificationTime));
    file.close();
    CCreditsDlg dialog(nullptr, CString(dir.path().string() + "/"), CString(),
                       {"Projector Control", "Flash Loader", "Vesk Loader", "NoSuchTool"});
    const auto& modules = dialog.Modules();
    ASSERT_EQ(modules.size(), 4u); // the program, then the three tools; the unknown tool's library is not there
    EXPECT_EQ(modules[1].name, "Projector Control");
    EXPECT_EQ(modules[2].name, "Flash Loader");
    EXPECT_EQ(modules[3].name, "Vesk Loader");
    // The file holds one byte, so the version cannot come from it, but the date is its
    // modification time with the month first: 2 April gives 04/02. The built-in tools carry the
    // same version and date as the program.
    for (const auto& module : modules)
    {
        EXPECT_EQ(module.version, "0.1.0.0") << module.name.str();
        EXPECT_EQ(module.date, "04/02/2026") << module.name.str();
    }
}
} // namespace
