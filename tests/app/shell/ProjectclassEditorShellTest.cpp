// The project-class editor inside the shell: its template, its frame in the
// main window, its keys before the main window's, and the main menu's edit
// and document commands reaching it along the shell's route.
#include "app/ShellFixture.h"

#include "app/shell/FrameStatusBar.h"
#include "app/shell/MainFrameResources.h"
#include "app/tools/QVDocTemplate.h"
#include "persist/markup/Tag.h"
#include "persist/streams/EclStreams.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/MdiChildFrame.h"
#include "project/CProjectclassDoc.h"
#include "project/CProjectclassList.h"
#include "project/CProjectclassView.h"
#include "support/FileBytes.h"
#include "support/GuiApplication.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace shelltest;
using zyn::test::ScriptedMessageBox;

namespace
{
const char* const kClass = "<projectclass>\n"
                           "    <asic>\n"
                           "        <part>RZT7538</part>\n"
                           "        <number>2</number>\n"
                           "    </asic>\n"
                           "    <zeta>alpha</zeta>\n"
                           "</projectclass>\n";

class ProjectclassInShell : public ShellTest
{
protected:
    void SetUp() override
    {
        WriteProjectclassFile(m_profile, ClassPath(), kClass);
        StartShell({"Alpha"});
    }

    std::filesystem::path ClassPath() const { return m_dir.path() / "edit.projectclass"; }

    QVDocTemplate& Template() { return *App().GetDocTemplates().at(2); }

    CProjectclassDoc* Open(const CString& path)
    {
        auto* doc = dynamic_cast<CProjectclassDoc*>(Template().OpenDocumentFile(path));
        if (doc)
            doc->SetFileChooser([this](CProjectclassDoc::FileDialog, const CString&) { return m_pick; });
        return doc;
    }

    CProjectclassView& ViewOf(CProjectclassDoc& doc) { return *dynamic_cast<CProjectclassView*>(doc.GetViews().at(0)); }

    // The main window shown and active, the focus in the editor's list.
    void FocusList(CProjectclassView& view)
    {
        Frame().show();
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
        view.List().setFocus();
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return view.List().hasFocus(); }));
    }

    void SelectRow(CProjectclassList& list, int row)
    {
        list.selectionModel()->select(list.model()->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    zyn::test::TempDir m_dir;
    CString m_pick;
};
} // namespace

TEST_F(ProjectclassInShell, TemplateOpensTheEditorMaximizedInsideTheMainWindow)
{
    EXPECT_EQ(Template().GetResourceId(), CProjectclassDoc::kTemplateId);
    CProjectclassDoc* doc = Open(CString(ClassPath().string()));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetFrames().size(), 1u);
    zyn::MdiChildFrame* child = doc->GetFrames()[0];
    EXPECT_EQ(child->mdiArea(), Frame().GetMdiArea()); // not a window of its own
    EXPECT_FALSE(child->isWindow());
    EXPECT_TRUE(child->isMaximized());
    EXPECT_EQ(doc->GetTitle(), CString("edit.projectclass"));
    EXPECT_EQ(ViewOf(*doc).List().RowCount(), 3);
    EXPECT_EQ(Frame().GetFrameStatusBar()->GetMessage(), QStringLiteral("3 items"));

    // A new one is numbered after the template's document name.
    CProjectclassDoc* untitled = Open(CString());
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->GetTitle(), CString("projectclass1"));
    EXPECT_EQ(ViewOf(*untitled).List().RowCount(), 0);
    EXPECT_EQ(Template().GetDocuments().size(), 2u);
}

TEST_F(ProjectclassInShell, FrameKeysComeBeforeTheMainWindowKeys)
{
    CProjectclassDoc* doc = Open(CString(ClassPath().string()));
    ASSERT_NE(doc, nullptr);
    CProjectclassView& view = ViewOf(*doc);
    FocusList(view);

    // Ctrl+S saves the project class, where the main window's Ctrl+S is the
    // tool's save; Ctrl+2 picks the filter kind.
    ASSERT_TRUE(view.List().CommitCell(0, 1, "RZT9938"));
    const std::string before = zyn::test::FileBytes(ClassPath());
    QTest::keyClick(&view.List(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_NE(zyn::test::FileBytes(ClassPath()), before);
    QTest::keyClick(&view.List(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(view.GetFilterKind(), 1);

    // F2 on a selected row edits its name, though the main window has a key F2.
    view.ClearFilter();
    SelectRow(view.List(), 0);
    QTest::keyClick(&view.List(), Qt::Key_F2);
    EXPECT_TRUE(view.List().IsEditing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(view.List().IsEditing());

    // Another kind of window active again: the main window's keys alone.
    Frame().GetMdiArea()->setActiveSubWindow(nullptr);
    zyn::test::RunEventLoopFor(10);
    QTest::keyClick(&Frame(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(view.GetFilterKind(), 1);
}

TEST_F(ProjectclassInShell, MainMenuEditCommandsReachTheListAndItsCellEditors)
{
    CProjectclassDoc* doc = Open(CString(ClassPath().string()));
    ASSERT_NE(doc, nullptr);
    CProjectclassView& view = ViewOf(*doc);
    CProjectclassList& list = view.List();
    FocusList(view);
    using mainframe::ID_EDIT_CLEAR;
    using mainframe::ID_EDIT_COPY;
    using mainframe::ID_EDIT_CUT;
    using mainframe::ID_EDIT_PASTE;

    // Rows: nothing selected, nothing to copy.
    list.clearSelection();
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), ID_EDIT_COPY));
    SelectRow(list, 2);
    ASSERT_TRUE(zyn::IsCommandEnabled(Frame(), ID_EDIT_COPY));
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), ID_EDIT_COPY));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("zeta\talpha\t\r\n"));
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), ID_EDIT_PASTE));
    EXPECT_EQ(list.RowCount(), 4);

    // While a value is edited they work on the editor's text.
    list.EditCell(0, 1);
    auto* editor = list.findChild<QPlainTextEdit*>(QStringLiteral("textEditor"));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), ID_EDIT_COPY));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("RZT7538"));
    QApplication::clipboard()->setText(QStringLiteral("RZT9938"));
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), ID_EDIT_PASTE));
    EXPECT_EQ(list.RowCount(), 4); // no row pasted
    EXPECT_TRUE(list.IsEditing());
    editor->selectAll();
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), ID_EDIT_CUT));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("RZT9938"));
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), ID_EDIT_CLEAR)); // no text selected
    QApplication::clipboard()->setText(QStringLiteral("RZT1234"));
    zyn::DispatchCommand(Frame(), ID_EDIT_PASTE);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(list.IsEditing());
    EXPECT_EQ(doc->GetItems().front().value, CString("RZT1234"));

    // Delete asks, then takes the selected rows.
    SelectRow(list, 3);
    list.setFocus();
    ScriptedMessageBox boxes{zyn::IDYES};
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), ID_EDIT_CLEAR));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(list.RowCount(), 3);

    // In the filter box, Paste is the box's, not the list's.
    view.FilterBox().setFocus();
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return view.FilterBox().hasFocus(); }));
    QApplication::clipboard()->setText(QStringLiteral("zeta\tbeta\t\r\n"));
    zyn::DispatchCommand(Frame(), ID_EDIT_PASTE);
    EXPECT_EQ(list.RowCount(), 3);
    EXPECT_TRUE(view.FilterBox().text().startsWith(QStringLiteral("zeta")));
}

TEST_F(ProjectclassInShell, DocumentCommandsRunThroughTheRouteAndFollowTheirStates)
{
    CProjectclassDoc* doc = Open(CString(ClassPath().string()));
    ASSERT_NE(doc, nullptr);
    CProjectclassView& view = ViewOf(*doc);
    FocusList(view);
    QAction* saveDelta = zyn::FindCommandAction(view.ToolBar(), CProjectclassDoc::ID_PROJECTCLASS_SAVE_DELTA);
    QAction* noFilter = zyn::FindCommandAction(view.ToolBar(), CProjectclassView::ID_FILTER_NONE);
    ASSERT_NE(saveDelta, nullptr);
    ASSERT_NE(noFilter, nullptr);

    // Nothing changed yet: no delta to write, no filter to clear. The
    // application's idle pass updates the editor's toolbar.
    App().UpdateCommandUI();
    EXPECT_FALSE(saveDelta->isEnabled());
    EXPECT_FALSE(noFilter->isEnabled());
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), CProjectclassDoc::ID_PROJECTCLASS_SAVE_DELTA));

    ASSERT_TRUE(view.List().CommitCell(2, 1, "beta"));
    view.FilterBox().setText(QStringLiteral("zeta"));
    App().UpdateCommandUI();
    EXPECT_TRUE(saveDelta->isEnabled());
    EXPECT_TRUE(noFilter->isEnabled());

    // The delta goes where the user says; the main window's route finds the
    // document's handler.
    m_pick = CString((m_dir.path() / "changes.pcdelta").string());
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), CProjectclassDoc::ID_PROJECTCLASS_SAVE_DELTA));
    EXPECT_TRUE(std::filesystem::exists(m_dir.path() / "changes.pcdelta"));
    m_pick = CString((m_dir.path() / "copy.projectclass").string());
    ASSERT_TRUE(zyn::DispatchCommand(Frame(), CProjectclassDoc::ID_PROJECTCLASS_SAVE_AS));
    EXPECT_EQ(zyn::test::FileBytes(m_dir.path() / "copy.projectclass"),
              CProjectclassDoc::StoredBytes(*doc->GetDB().GetRootTag()));
    EXPECT_EQ(doc->GetPathName(), m_pick);

    // The toolbar button runs the same command.
    m_pick = CString((m_dir.path() / "merged-from.pcdelta").string());
    std::filesystem::copy_file(m_dir.path() / "changes.pcdelta", m_dir.path() / "merged-from.pcdelta");
    QAction* merge = zyn::FindCommandAction(view.ToolBar(), CProjectclassDoc::ID_PROJECTCLASS_MERGE_DELTA);
    ASSERT_NE(merge, nullptr);
    ScriptedMessageBox boxes; // a failed merge would show its error
    merge->trigger();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(doc->GetDB().GetRootTag()->GetString("projectclass.zeta", ""), CString("beta"));
}

TEST_F(ProjectclassInShell, Screenshot)
{
    CProjectclassDoc* doc = Open(CString(ClassPath().string()));
    ASSERT_NE(doc, nullptr);
    CProjectclassView& view = ViewOf(*doc);
    Frame().resize(1280, 760);
    Frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
    view.FilterBox().setText(QStringLiteral("re:^asic\\."));
    view.SetFilterKind(0);
    App().UpdateCommandUI();
    EXPECT_TRUE(zyn::test::RunEventLoopUntil(
        [&]
        {
            return view.List().RowCount() == 2 &&
                   Frame().GetFrameStatusBar()->GetMessage() == QStringLiteral("2 items");
        }));
    EXPECT_EQ(view.List().RowCount(), 2);
    EXPECT_EQ(Frame().GetFrameStatusBar()->GetMessage(), QStringLiteral("2 items"));
    QDir().mkpath(QStringLiteral("screenshots"));
    const QString file =
        QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("projectclass-editor-shell.png"));
    ASSERT_TRUE(Frame().grab().save(file, "PNG"));
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
