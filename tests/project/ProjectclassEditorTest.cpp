#include "ProjectTestSupport.h"
#include "platform/settings/Profile.h"
#include "platform/gui/CommandActions.h"
#include "project/CProjectclassDoc.h"
#include "project/CProjectclassList.h"
#include "project/CProjectclassReplaceDlg.h"
#include "project/CProjectclassView.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

using zyn::test::ReadFile;
using zyn::test::ScriptedMessageBox;
using zyn::test::TempDir;
using zyn::test::TempProfile;
using zyn::test::WriteFile;

namespace
{
const char* const kClass = "<projectclass>\n"
                           "    <asic>\n"
                           "        <part>RZT7538<!--the chip--></part>\n"
                           "        <number>2</number>\n"
                           "    </asic>\n"
                           "    <basic>\n"
                           "        <asic>\n"
                           "            <x>abcdef</x>\n"
                           "        </asic>\n"
                           "    </basic>\n"
                           "    <asicZpart>7<!--abc here--></asicZpart>\n"
                           "    <zeta>alpha</zeta>\n"
                           "</projectclass>\n";

class ProjectclassEditor : public testing::Test
{
protected:
    ProjectclassEditor()
    {
        const std::string path = WriteFile(dir.path() / "e.projectclass", kClass);
        EXPECT_TRUE(doc.GetDB().Load(path.c_str(), false));
        doc.RebuildItems();
        doc.SetAutoDelete(false);
        view.resize(900, 360);
        doc.AddView(view);
        view.OnInitialUpdate();
    }
    ~ProjectclassEditor() override { doc.RemoveView(view); }

    CProjectclassList& list() { return view.List(); }

    std::vector<std::string> Column(int column)
    {
        std::vector<std::string> texts;
        for (int row = 0; row < list().RowCount(); ++row)
            texts.push_back(list().CellText(row, column).toStdString());
        return texts;
    }

    int RowOf(const char* name)
    {
        for (int row = 0; row < list().RowCount(); ++row)
            if (list().CellText(row, 0) == QString::fromUtf8(name))
                return row;
        return -1;
    }

    void SelectRow(int row)
    {
        list().clearSelection();
        list().selectionModel()->select(list().model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    struct App
    {
        App() { zyn::test::EnsureApplication(); }
    } app; // first: the widgets below need it
    TempProfile settings;
    TempDir dir;
    CProjectclassDoc doc;
    CProjectclassView view;
};
} // namespace

TEST_F(ProjectclassEditor, PlainFiltersMatchAsTypedAndPatternsAsPatterns)
{
    EXPECT_EQ(list().RowCount(), 5);
    EXPECT_EQ(view.GetStatusText(), CString("5 items"));
    struct Case
    {
        const char* filter;
        int kind;
        std::vector<std::string> names;
    } cases[] = {
        {"asic.", 0, {"asic.part", "asic.number", "basic.asic.x"}}, // the dot is a dot
        {"re:^asic\\.", 0, {"asic.part", "asic.number"}},
        {"RE:^ASIC.", 0, {"asic.part", "asic.number", "asicZpart"}}, // any case, '.' any character
        {"abc", 1, {"basic.asic.x"}},
        {"abc", 2, {"asicZpart"}},
        {"abc", 3, {"basic.asic.x", "asicZpart"}},
        {"re:{", 3, {}}, // does not compile: nothing matches
        {"", 0, {"asic.part", "asic.number", "basic.asic.x", "asicZpart", "zeta"}},
    };
    for (const Case& c : cases)
    {
        list().SetFilter(c.filter, c.kind, true);
        EXPECT_EQ(Column(0), c.names) << c.filter << " kind " << c.kind;
    }
}

TEST_F(ProjectclassEditor, TypingRefillsAfterTheDelayAndEnterAtOnce)
{
    QLineEdit& box = view.FilterBox();
    QTest::keyClicks(&box, "zet");
    EXPECT_EQ(list().RowCount(), 5); // still waiting
    EXPECT_TRUE(list().IsRefillPending());
    EXPECT_EQ(CProjectclassList::kRefillDelayMs, 500);
    list().OnFilterTimer(); // what the timer runs once 500 ms have passed
    EXPECT_EQ(Column(0), std::vector<std::string>{"zeta"});
    EXPECT_FALSE(list().IsRefillPending());

    box.selectAll();
    QTest::keyClicks(&box, "asic");
    EXPECT_TRUE(list().IsRefillPending());
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(list().IsRefillPending());
    EXPECT_EQ(list().RowCount(), 4);

    // The real timer runs the same refill.
    QTest::keyClicks(&box, "Z");
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return list().RowCount() == 1; }));
}

TEST_F(ProjectclassEditor, HelpShowsTheSyntaxAndKeepsTheFilter)
{
    list().SetFilter("zeta", 0, true);
    ScriptedMessageBox boxes{zyn::IDOK};
    view.FilterBox().setText("re:help");
    view.ApplyFilter(true);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, CString("RegEx Help"));
    EXPECT_THAT(boxes.shown()[0].text.str(), testing::StartsWith("Metacharacter Meaning\n"));
    EXPECT_EQ(list().GetFilterText(), CString("zeta"));
    EXPECT_EQ(list().RowCount(), 1);
}

TEST_F(ProjectclassEditor, ValueWithTabAndLineBreakCopiesEscapedAndPastesBack)
{
    const int row = RowOf("zeta");
    ASSERT_TRUE(list().CommitCell(row, 1, "one\ttwo\nthree"));
    ASSERT_TRUE(list().CommitCell(row, 2, "c\r\nd"));
    SelectRow(row);
    list().Copy();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "zeta\tone\\ttwo\\nthree\tc\\nd\r\n");

    list().Paste();
    ASSERT_EQ(list().RowCount(), 6);
    const ProjectclassItem* pasted = list().ItemOfRow(5);
    EXPECT_EQ(pasted->name, CString("zeta"));
    EXPECT_EQ(pasted->value, CString("one\ttwo\nthree"));
    EXPECT_EQ(pasted->comment, CString("c\nd"));
    EXPECT_EQ(pasted->status, CProjectclassDoc::kStatusNew);
    EXPECT_TRUE(list().selectionModel()->isRowSelected(5, QModelIndex()));
    EXPECT_FALSE(list().selectionModel()->isRowSelected(row, QModelIndex()));

    // Lines end at CR LF or a zero byte; the first empty line ends the text.
    const auto items = CProjectclassList::ParseClipboardText(std::string("a\tb\r\nc", 6) +
                                                             std::string(1, '\0') + "d\r\n\r\ne\tnot read");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].name, CString("c"));
    EXPECT_EQ(items[2].name, CString("d"));
    EXPECT_TRUE(items[2].value.IsEmpty());
}

TEST_F(ProjectclassEditor, CutTakesRowsWithoutAskingAndDeleteAsks)
{
    SelectRow(RowOf("zeta"));
    list().Cut();
    EXPECT_EQ(RowOf("zeta"), -1);
    EXPECT_EQ(doc.GetItems().back().status, CProjectclassDoc::kStatusDeleted);

    SelectRow(RowOf("asic.part"));
    ScriptedMessageBox boxes{zyn::IDNO, zyn::IDYES};
    EXPECT_FALSE(list().Delete());
    EXPECT_NE(RowOf("asic.part"), -1);
    EXPECT_TRUE(list().Delete());
    EXPECT_EQ(RowOf("asic.part"), -1);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Delete the selected item(s)?"));
}

TEST_F(ProjectclassEditor, HeaderClicksCycleAscendingDescendingNone)
{
    QHeaderView* header = list().horizontalHeader();
    const QPoint valueHeader(header->sectionViewportPosition(1) + 10, header->height() / 2);
    const std::vector<std::string> unsorted = Column(1);
    std::vector<std::string> ascending = unsorted;
    std::sort(ascending.begin(), ascending.end());
    const std::vector<std::string> descending(ascending.rbegin(), ascending.rend());

    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, valueHeader);
    EXPECT_EQ(Column(1), ascending);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, valueHeader);
    EXPECT_EQ(Column(1), descending);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, valueHeader);
    EXPECT_EQ(Column(1), unsorted);
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(ProjectclassEditor, ReplaceChangesFirstMatchOfChosenColumns)
{
    // Plain text, values only: the comment "abc here" stays.
    list().Replace("abc", "X", CProjectclassList::kReplaceValues);
    EXPECT_EQ(doc.GetItems().begin()->value, CString("RZT7538"));
    EXPECT_EQ(list().CellText(RowOf("basic.asic.x"), 1), QStringLiteral("Xdef"));
    EXPECT_EQ(list().CellText(RowOf("asicZpart"), 2), QStringLiteral("abc here"));
    EXPECT_TRUE(list().selectionModel()->isRowSelected(RowOf("basic.asic.x"), QModelIndex()));
    EXPECT_FALSE(list().selectionModel()->isRowSelected(RowOf("zeta"), QModelIndex()));

    // "\1" is the first group of the pattern.
    list().Replace("re:{a}{b}c", "[\\2\\1]", CProjectclassList::kReplaceComments);
    EXPECT_EQ(list().CellText(RowOf("asicZpart"), 2), QStringLiteral("[ba] here"));

    // Select marks and changes nothing.
    list().Replace("re:^r{z}t", "\\1",
                   CProjectclassList::kReplaceValues | CProjectclassList::kReplaceSelectOnly);
    EXPECT_EQ(list().CellText(RowOf("asic.part"), 1), QStringLiteral("RZT7538"));
    EXPECT_TRUE(list().selectionModel()->isRowSelected(RowOf("asic.part"), QModelIndex()));
    EXPECT_EQ(list().selectionModel()->selectedRows().size(), 1);

    // Selection only leaves other rows alone.
    SelectRow(RowOf("zeta"));
    list().Replace("a", "4", CProjectclassList::kReplaceValues | CProjectclassList::kReplaceSelectionOnly);
    EXPECT_EQ(list().CellText(RowOf("zeta"), 1), QStringLiteral("4lpha"));
    EXPECT_EQ(list().CellText(RowOf("basic.asic.x"), 1), QStringLiteral("Xdef"));

    // The document got the changes.
    for (const ProjectclassItem& item : doc.GetItems())
    {
        if (item.name == "zeta")
        {
            EXPECT_EQ(item.status, CProjectclassDoc::kStatusChanged);
        }
    }
}

TEST_F(ProjectclassEditor, ReplaceDialogKeepsItsFieldsInTheSettings)
{
    zyn::GetProfile().WriteProfileString(CProjectclassReplaceDlg::kSection, "FindText", "re:{a}");
    zyn::GetProfile().WriteProfileInt(CProjectclassReplaceDlg::kSection, "Comments", 1);
    {
        CProjectclassReplaceDlg dialog(false);
        EXPECT_EQ(dialog.FindEdit()->text(), QStringLiteral("re:{a}"));
        EXPECT_TRUE(dialog.CommentsBox()->isChecked());
        EXPECT_FALSE(dialog.NamesBox()->isChecked());
        EXPECT_FALSE(dialog.SelectionOnlyButton()->isEnabled());
        EXPECT_TRUE(dialog.AllButton()->isChecked());
        dialog.ReplacementEdit()->setText("<\\1>");
        dialog.ValuesBox()->setChecked(true);
        dialog.OnSelect();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetFlags(), CProjectclassList::kReplaceSelectOnly |
                                         CProjectclassList::kReplaceValues |
                                         CProjectclassList::kReplaceComments);
    }
    EXPECT_EQ(zyn::GetProfile().GetProfileString(CProjectclassReplaceDlg::kSection, "ReplacementText", ""),
              CString("<\\1>"));
    EXPECT_EQ(zyn::GetProfile().GetProfileInt(CProjectclassReplaceDlg::kSection, "Values", 0), 1u);
    CProjectclassReplaceDlg withSelection(true);
    EXPECT_TRUE(withSelection.SelectionOnlyButton()->isChecked());
    withSelection.OnReplace();
    EXPECT_EQ(withSelection.GetFlags() &
                  (CProjectclassList::kReplaceSelectionOnly | CProjectclassList::kReplaceSelectOnly),
              CProjectclassList::kReplaceSelectionOnly);
}

TEST_F(ProjectclassEditor, InPlaceEditingCommitsAndTabWraps)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int last = list().RowCount() - 1;

    // Enter commits a value; Ctrl+Enter breaks the line.
    list().EditCell(0, 1);
    auto* text = list().findChild<QPlainTextEdit*>(QStringLiteral("textEditor"));
    ASSERT_NE(text, nullptr);
    QTest::keyClicks(text, "A");
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(text, "B");
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(doc.GetItems().front().value, CString("A\nB"));
    EXPECT_FALSE(list().IsEditing());

    // Tab after the last comment goes to the first name, Shift+Tab back.
    list().EditCell(last, 2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(list().currentIndex().row(), 0);
    EXPECT_EQ(list().currentIndex().column(), 0);
    EXPECT_TRUE(list().IsEditing());
    editor = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(list().currentIndex().row(), last);
    EXPECT_EQ(list().currentIndex().column(), 2);

    // F2 with nothing selected goes to the filter box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    list().clearSelection();
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_F2);
    EXPECT_EQ(QApplication::focusWidget(), &view.FilterBox());
    list().EditCell(last, 2);

    // Esc drops the edit; a '<', and a name that is no element path, are
    // refused with a message and the cell keeps its text.
    editor = QApplication::focusWidget();
    QTest::keyClicks(editor, "dropped");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(doc.GetItems().back().comment.IsEmpty());
    ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
    EXPECT_FALSE(list().CommitCell(last, 1, "a<b"));
    EXPECT_EQ(list().CellText(last, 1), QStringLiteral("alpha"));
    const QString name = list().CellText(last, 0);
    EXPECT_FALSE(list().CommitCell(last, 0, "a..b"));
    EXPECT_EQ(list().CellText(last, 0), name);
    EXPECT_EQ(boxes.shown().size(), 2u);
}

TEST_F(ProjectclassEditor, DuplicateWarningSelectsTheNamesSortedByName)
{
    doc.AddItems({{"zeta", "again", "", ""}});
    list().Refill();
    ScriptedMessageBox boxes{zyn::IDNO};
    view.FilterBox().setText("asic");
    list().SetFilter("asic", 0, true);
    EXPECT_FALSE(doc.CheckDuplicateNames());
    EXPECT_TRUE(view.FilterBox().text().isEmpty());
    EXPECT_EQ(list().GetSortColumn(), 0);
    const QModelIndexList selected = list().selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 2);
    for (const QModelIndex& index : selected)
        EXPECT_EQ(list().CellText(index.row(), 0), QStringLiteral("zeta"));
}

TEST_F(ProjectclassEditor, Screenshot)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.FilterBox().setText("re:^asic");
    view.SetFilterKind(0);
    SelectRow(0);
    EXPECT_EQ(view.FilterKindButton().text(), QStringLiteral("Filter by Names"));
    EXPECT_EQ(list().RowCount(), 3);
    QDir().mkpath(QStringLiteral("screenshots"));
    const QString file =
        QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("projectclass-editor.png"));
    ASSERT_TRUE(view.grab().save(file, "PNG"));
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}

TEST_F(ProjectclassEditor, SaveStoresAnOpenEditAndKeepsTheSelection)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const std::string path = (dir.path() / "saved.projectclass").string();
    doc.SetPathName(CString(path));
    SelectRow(RowOf("zeta"));
    list().EditCell(RowOf("asic.number"), 1);
    auto* text = list().findChild<QPlainTextEdit*>(QStringLiteral("textEditor"));
    ASSERT_NE(text, nullptr);
    text->setPlainText(QStringLiteral("3"));
    const int zetaRow = RowOf("zeta");
    SelectRow(zetaRow); // the edited row stays current; zeta is what is selected

    // The toolbar's Save goes through the document's command table.
    ASSERT_TRUE(zyn::DispatchCommand(view, CProjectclassDoc::ID_PROJECTCLASS_SAVE));
    EXPECT_FALSE(list().IsEditing());
    EXPECT_FALSE(doc.IsModified());
    CProjectclassDoc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(CString(path)));
    EXPECT_EQ(std::next(reopened.GetItems().begin())->value, CString("3"));
    // The rows were rebuilt from new items; the selection followed the names.
    EXPECT_EQ(list().RowCount(), 5);
    ASSERT_EQ(list().selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list().CellText(list().selectionModel()->selectedRows()[0].row(), 0), QStringLiteral("zeta"));
}

TEST_F(ProjectclassEditor, DocumentCommandsAskForFilesWhereTheyNeedThem)
{
    std::vector<CProjectclassDoc::FileDialog> asked;
    CString pick;
    doc.SetFileChooser(
        [&](CProjectclassDoc::FileDialog kind, const CString&)
        {
            asked.push_back(kind);
            return pick;
        });
    using Kind = CProjectclassDoc::FileDialog;

    // Save without a path asks for one; cancelling saves nothing.
    EXPECT_TRUE(zyn::DispatchCommand(view, CProjectclassDoc::ID_PROJECTCLASS_SAVE));
    EXPECT_EQ(asked, std::vector<Kind>{Kind::SaveAs});
    EXPECT_TRUE(doc.GetPathName().IsEmpty());

    // A read-only file is not written over: the user is asked for another.
    // Root writes any file whatever its mode: for root the file's folder is
    // mounted read-only over itself (in the test program's own mount
    // namespace), which root too must respect.
    const std::filesystem::path lockedFolder = dir.path() / "locked";
    std::filesystem::create_directory(lockedFolder);
    const std::filesystem::path locked = lockedFolder / "locked.projectclass";
    WriteFile(locked, "x");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    struct ReadOnlyMount
    {
        std::filesystem::path folder;
        bool mounted = false;
        std::string whyNot; // why root's case was left out
        ~ReadOnlyMount()
        {
            if (mounted)
                ::umount2(folder.c_str(), MNT_DETACH);
        }
    } readOnly{lockedFolder, false, {}};
    if (::access(locked.c_str(), W_OK) == 0)
    {
        const char* folder = lockedFolder.c_str();
        readOnly.mounted = ::mount(folder, folder, nullptr, MS_BIND, nullptr) == 0;
        if (!readOnly.mounted ||
            ::mount(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            readOnly.whyNot = std::string("folder mounted read-only: ") + std::strerror(errno);
    }
    if (::access(locked.c_str(), W_OK) != 0)
    {
        doc.SetPathName(CString(locked.string()));
        asked.clear();
        pick = CString((dir.path() / "other.projectclass").string());
        zyn::DispatchCommand(view, CProjectclassDoc::ID_PROJECTCLASS_SAVE);
        EXPECT_EQ(asked, std::vector<Kind>{Kind::SaveAs});
        EXPECT_EQ(doc.GetPathName(), pick);
        EXPECT_EQ(ReadFile(locked.string()), "x");
    }

    // The delta commands: cancelled, nothing happens; chosen, the file is
    // written and merged.
    asked.clear();
    pick = "";
    zyn::DispatchCommand(view, CProjectclassDoc::ID_PROJECTCLASS_SAVE_DELTA);
    zyn::DispatchCommand(view, CProjectclassDoc::ID_PROJECTCLASS_MERGE_DELTA);
    EXPECT_EQ(asked, (std::vector<Kind>{Kind::WriteDelta, Kind::MergeDelta}));
    ASSERT_TRUE(list().CommitCell(RowOf("zeta"), 1, "beta"));
    pick = CString((dir.path() / "z.pcdelta").string());
    zyn::DispatchCommand(view, CProjectclassDoc::ID_PROJECTCLASS_SAVE_DELTA);
    EXPECT_TRUE(std::filesystem::exists(pick.str()));
    if (!readOnly.whyNot.empty())
        GTEST_SKIP() << "the read-only file was left out: root writes it anyway, and there is no "
                     << readOnly.whyNot;
}

TEST_F(ProjectclassEditor, ToolbarAndFilterMenuFollowTheirUpdateHandlers)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAction* saveDelta = zyn::FindCommandAction(view.ToolBar(), CProjectclassDoc::ID_PROJECTCLASS_SAVE_DELTA);
    QAction* noFilter = zyn::FindCommandAction(view.ToolBar(), CProjectclassView::ID_FILTER_NONE);
    ASSERT_NE(saveDelta, nullptr);
    ASSERT_NE(noFilter, nullptr);
    view.UpdateToolBar();
    EXPECT_FALSE(saveDelta->isEnabled());
    EXPECT_FALSE(noFilter->isEnabled());

    QTest::keyClicks(&view.FilterBox(), "z"); // the box updates "No Filter" at once
    EXPECT_TRUE(noFilter->isEnabled());
    ASSERT_TRUE(list().CommitCell(0, 2, "note"));
    view.UpdateToolBar();
    EXPECT_TRUE(saveDelta->isEnabled());
    noFilter->trigger();
    EXPECT_TRUE(view.FilterBox().text().isEmpty());
    EXPECT_EQ(list().RowCount(), 5);

    // The kind menu checks the current kind; picking one filters at once.
    QMenu* kinds = view.FilterKindButton().menu();
    ASSERT_NE(kinds, nullptr);
    view.FilterBox().setText("abc");
    zyn::FindCommandAction(*kinds, CProjectclassView::ID_FILTER_COMMENTS)->trigger();
    EXPECT_EQ(view.GetFilterKind(), 2);
    EXPECT_EQ(view.FilterKindButton().text(), QStringLiteral("Filter by Comments"));
    EXPECT_EQ(Column(0), std::vector<std::string>{"asicZpart"});
    zyn::UpdateActions(*kinds, view, true);
    for (std::uint32_t id = CProjectclassView::ID_FILTER_NAMES; id <= CProjectclassView::ID_FILTER_ALL; ++id)
        EXPECT_EQ(zyn::FindCommandAction(*kinds, id)->isChecked(), id == CProjectclassView::ID_FILTER_COMMENTS);
}
