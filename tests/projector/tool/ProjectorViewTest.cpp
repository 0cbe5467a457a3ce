// The projector-control view in the shell: its page commands, the hex and
// mode switches, settings files, recording, the status columns of its frame
// and the "-runbatch:" start.
#include "projector/DemoPanelSupport.h"
#include "projector/ProjectorShell.h"

#include "app/RecordingOpener.h"
#include "app/help/ContextHelpMode.h"
#include "app/help/HelpAssistDlg.h"
#include "app/shell/QVProjectBar.h"
#include "layout/pages/LayoutPage.h"
#include "layout/parser/TagWidgets.h"
#include "layout/parser/ValueFormat.h"
#include "layout/widgets/IWidget.h"
#include "platform/gui/CommandActions.h"
#include "projector/batch/BatchFilePage.h"
#include "projector/tool/ProjControl_I2CPage.h"
#include "projector/tool/StatusView.h"
#include "support/FileBytes.h"
#include "support/FullDisk.h"
#include "support/MenuLetters.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComplex>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{
using namespace zyn::test;
using Lines = std::vector<std::string>;

// What a folder holds, but the filler of a full disk.
std::vector<std::string> FileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != ".filler")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ProjectorViewTest : public ProjectorShell
{
protected:
    ProjectorViewTest() { UseFiles({SourceFile("samples/demo.projector")}); }

    LayoutPage* DemoPage() { return dynamic_cast<LayoutPage*>(View()->GetPages()[PageIndex("Demo")]); }
    template <class W> W* Control(LayoutPage& page, const char* id)
    {
        for (IWidget* widget : page.GetWidgets())
            if (widget->GetTag()->id == id)
                return dynamic_cast<W*>(widget->GetWnd());
        return nullptr;
    }
    Field* F(const char* name) { return FieldList::GetInstance().GetOrCreate(name); }
};

TEST_F(ProjectorViewTest, TheModeSwitchNeverLeavesUnsentChanges)
{
    Start();
    Show();
    ASSERT_TRUE(Select("Demo"));
    FieldProducer& pages = Document().GetPageProducer();
    EXPECT_EQ(pages.GetMode(), FieldProducer::kImmediate);
    EXPECT_EQ(Checked(ProjrCtrlView::kToggleMode), 1);
    EXPECT_FALSE(Enabled(ProjrCtrlView::kSendChanged));

    ASSERT_TRUE(Command(ProjrCtrlView::kToggleMode));
    EXPECT_EQ(pages.GetMode(), FieldProducer::kDeferred);
    EXPECT_EQ(profile.profile().GetProfileInt("ProjectorControl", "Mode", 1), 0u);
    EXPECT_EQ(static_cast<int>(FieldList::GetInstance().Find("_ImmediateMode")->GetValue()), 0);
    EXPECT_TRUE(Enabled(ProjrCtrlView::kSendChanged));

    // In manual mode a change waits for "Send changed".
    links[0]->calls.clear();
    pages.SetFieldAndNotify(F("pc_gamma"), Value(300u));
    EXPECT_TRUE(links[0]->calls.empty());
    ASSERT_TRUE(Command(ProjrCtrlView::kSendChanged));
    EXPECT_THAT(links[0]->calls, testing::Contains("SendData 36 22 [01 2c]"));

    // A switch drops what was not sent.
    links[0]->calls.clear();
    pages.SetFieldAndNotify(F("pc_gamma"), Value(310u));
    ASSERT_TRUE(Command(ProjrCtrlView::kToggleMode));
    EXPECT_TRUE(pages.GetChangedFields().empty());
    EXPECT_TRUE(links[0]->calls.empty());
    EXPECT_EQ(profile.profile().GetProfileInt("ProjectorControl", "Mode", 0), 1u);
}

TEST_F(ProjectorViewTest, HexFollowsTheSettingAlsoWhenAnotherToolChangedIt)
{
    Start();
    Show();
    EXPECT_EQ(Checked(ProjrCtrlView::kToggleHex), 0);
    ASSERT_TRUE(Command(ProjrCtrlView::kToggleHex));
    EXPECT_TRUE(ValueFormat::IsHexDisplay());
    EXPECT_EQ(Checked(ProjrCtrlView::kToggleHex), 1);
    EXPECT_EQ(profile.profile().GetProfileInt("Settings", "ShowHex", 0), 1u);
    EXPECT_TRUE(static_cast<bool>(FieldList::GetInstance().Find("_IsHex")->GetValue()));

    // Another tool switched back while this view was not active.
    profile.profile().WriteProfileInt("Settings", "ShowHex", 0);
    View()->OnActivateView(true, View(), nullptr);
    EXPECT_FALSE(ValueFormat::IsHexDisplay());
    EXPECT_FALSE(View()->IsHex());
    EXPECT_EQ(Checked(ProjrCtrlView::kToggleHex), 0);
}

TEST_F(ProjectorViewTest, PageCommandsNeedALayoutPage)
{
    Start();
    Show();
    ASSERT_TRUE(Select("Batch Files"));
    EXPECT_FALSE(Enabled(ProjrCtrlView::kRead));
    EXPECT_FALSE(Enabled(ProjrCtrlView::kToggleMode));
    // Nothing to send on a page without fields: the command is off there.
    EXPECT_FALSE(Enabled(ProjrCtrlView::kSendAll));
    ASSERT_TRUE(Select("I2C Command"));
    EXPECT_FALSE(Enabled(ProjrCtrlView::kSendAll));
    // Reached all the same (a stale route), it still says why it does nothing.
    boxes.Answer(zyn::IDOK);
    ASSERT_TRUE(Command(ProjrCtrlView::kSendAll));
    EXPECT_EQ(BoxTexts(), (Lines{"Unable to perform this action."}));
    // Nothing is shown in the silent build mode.
    app->SetBatch(true);
    ASSERT_TRUE(Command(ProjrCtrlView::kSendAll));
    EXPECT_EQ(boxes.shown().size(), 1u);
    app->SetBatch(false);

    ASSERT_TRUE(Select("Demo"));
    EXPECT_TRUE(Enabled(ProjrCtrlView::kRead));
    EXPECT_TRUE(Enabled(ProjrCtrlView::kSendAll));
    links[0]->calls.clear();
    ASSERT_TRUE(Command(ProjrCtrlView::kSendAll));
    EXPECT_THAT(links[0]->calls, testing::IsSupersetOf({"SendData 36 10 [00]", "SendData 36 22 [00 dc]"}));
}

TEST_F(ProjectorViewTest, SettingsFilesRestoreValuesWithoutTalkingToTheDevice)
{
    Start();
    Show();
    ASSERT_TRUE(Select("Demo"));
    links[0]->calls.clear();
    ASSERT_TRUE(View()->RestoreSettings(SourceFile("samples/demo.projectorsettings").c_str()));
    EXPECT_TRUE(links[0]->calls.empty()) << "restoring sends nothing";
    LayoutPage* page = DemoPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Control<QCheckBox>(*page, "pc_power")->isChecked());
    EXPECT_EQ(CString(F("pc_name")->GetValue()).str(), "LOBBY");
    EXPECT_EQ(static_cast<unsigned int>(F("pc_gamma")->GetValue()), 250u);
    // Fields the file does not hold keep their values.
    EXPECT_EQ(static_cast<int>(F("pc_powercount")->GetValue()), 0);

    // Saved and read back: the same values.
    const std::string saved = (dir / "round.projectorsettings").string();
    ASSERT_TRUE(View()->SaveSettings(saved.c_str()));
    F("pc_name")->SetValue(Value("OTHER"));
    ASSERT_TRUE(View()->RestoreSettings(saved.c_str()));
    EXPECT_EQ(CString(F("pc_name")->GetValue()).str(), "LOBBY");
    EXPECT_EQ(FileNames(dir.path()), Lines{"round.projectorsettings"}) << "no temporary stays";
}

TEST_F(ProjectorViewTest, ASaveOnAFullDiskKeepsTheOldFileAndSaysSoEachTime)
{
    Start();
    Show();
    ASSERT_TRUE(Select("Demo"));
    FullDisk disk;
    const std::filesystem::path target = disk / "keep.projectorsettings";
    const std::string old = zyn::test::FileBytes(SourceFile("samples/demo.projectorsettings"));
    ASSERT_FALSE(old.empty());
    std::ofstream(target, std::ios::binary) << old;
    F("pc_name")->SetValue(Value("A NAME THE OLD FILE DOES NOT HAVE"));
    disk.Fill();
    for (std::size_t attempt = 1; attempt <= 2; ++attempt)
    {
        boxes.Answer(zyn::IDOK);
        EXPECT_FALSE(View()->SaveSettings(target.string().c_str()));
        EXPECT_EQ(zyn::test::FileBytes(target), old) << "byte for byte";
        ASSERT_EQ(boxes.shown().size(), attempt) << "every failed save is told";
        EXPECT_THAT(boxes.shown().back().text.str(),
                    testing::StartsWith(target.string() + " could not be written.\n"));
        EXPECT_EQ(FileNames(disk.path()), Lines{"keep.projectorsettings"}) << "no temporary stays";
    }
    disk.Free();
    EXPECT_TRUE(View()->SaveSettings(target.string().c_str()));
    EXPECT_NE(zyn::test::FileBytes(target), old);

    boxes.Answer(zyn::IDOK);
    EXPECT_FALSE(View()->RestoreSettings((dir / "none.projectorsettings").string().c_str()));
}

// The settings file a user keeps elsewhere and links into the project, with
// the rights the user gave it.
TEST_F(ProjectorViewTest, SavingKeepsALinkedSettingsFileAndItsMode)
{
    Start();
    Show();
    ASSERT_TRUE(Select("Demo"));
    TempDir elsewhere;
    const std::filesystem::path real = elsewhere / "bench.projectorsettings";
    std::ofstream(real, std::ios::binary) << "old";
    std::filesystem::permissions(real, std::filesystem::perms(0600));
    const std::filesystem::path link = dir / "bench.projectorsettings";
    std::filesystem::create_symlink(real, link);

    F("pc_name")->SetValue(Value("LOBBY"));
    ASSERT_TRUE(View()->SaveSettings(link.string().c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms(0600));
    F("pc_name")->SetValue(Value("OTHER"));
    ASSERT_TRUE(View()->RestoreSettings(real.string().c_str()));
    EXPECT_EQ(CString(F("pc_name")->GetValue()).str(), "LOBBY") << "the linked file holds what was saved";
}

TEST_F(ProjectorViewTest, RecordingWritesTheCommandsAsBatchLines)
{
    Start();
    Show();
    EXPECT_TRUE(Enabled(ProjrCtrlView::kRecord));
    EXPECT_FALSE(Enabled(ProjrCtrlView::kStopRecording));
    const std::filesystem::path file = dir / "session.bf";
    ASSERT_TRUE(View()->StartRecording(file.string().c_str()));
    EXPECT_FALSE(Enabled(ProjrCtrlView::kRecord));
    EXPECT_TRUE(Enabled(ProjrCtrlView::kStopRecording));
    Document().GetPageProducer().SetFieldAndNotify(F("pc_gamma"), Value(250u));
    ASSERT_TRUE(Command(ProjrCtrlView::kStopRecording));
    EXPECT_EQ(zyn::test::FileBytes(file), "# Write: Gamma\r\nW 36 22 00 fa\r\n");
    auto* batch = dynamic_cast<BatchFilePage*>(Document().GetBatchPage());
    ASSERT_NE(batch, nullptr);
    ASSERT_FALSE(batch->GetRecentFiles().empty());
    EXPECT_EQ(batch->GetRecentFiles().front().str(), file.string());

    // A file that cannot be created: said, and no recording.
    boxes.Answer(zyn::IDOK);
    EXPECT_FALSE(View()->StartRecording((dir / "no/such/folder.bf").string().c_str()));
    EXPECT_FALSE(View()->IsRecording());
}

TEST_F(ProjectorViewTest, RecordingOntoAFullDiskKeepsTheWholeCommandsAndStopsWithOneBox)
{
    Start();
    Show();
    FullDisk disk;
    const std::filesystem::path file = disk / "session.bf";
    ASSERT_TRUE(View()->StartRecording(file.string().c_str()));
    FieldProducer& pages = Document().GetPageProducer();
    pages.SetFieldAndNotify(F("pc_gamma"), Value(250u));
    std::string expected = "# Write: Gamma\r\nW 36 22 00 fa\r\n";
    ASSERT_EQ(zyn::test::FileBytes(file), expected);

    disk.Fill();
    boxes.Answer(zyn::IDOK);
    // On a small disk the file's last page takes some more commands before
    // one is refused, maybe after part of it landed.
    unsigned int gamma = 250;
    for (int i = 0; i < 1000 && View()->IsRecording(); ++i)
    {
        gamma = gamma == 250 ? 251 : 250;
        links[0]->calls.clear();
        pages.SetFieldAndNotify(F("pc_gamma"), Value(gamma));
        if (View()->IsRecording())
            expected += format("# Write: Gamma\r\nW 36 22 00 %02x\r\n", gamma);
    }
    EXPECT_FALSE(View()->IsRecording());
    EXPECT_EQ(zyn::test::FileBytes(file), expected) << "every command before the refused one, whole; nothing of it";
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_THAT(boxes.shown()[0].text.str(),
                testing::AllOf(testing::StartsWith(file.string() + " could not be written."),
                               testing::HasSubstr("The recording has stopped")));
    // The command itself still went to the device, and so do the next ones,
    // without another box.
    EXPECT_THAT(links[0]->calls, testing::Contains(format("SendData 36 22 [00 %02x]", gamma)));
    pages.SetFieldAndNotify(F("pc_gamma"), Value(252u));
    EXPECT_THAT(links[0]->calls, testing::Contains("SendData 36 22 [00 fc]"));
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_FALSE(Enabled(ProjrCtrlView::kStopRecording));
    auto* batch = dynamic_cast<BatchFilePage*>(Document().GetBatchPage());
    ASSERT_NE(batch, nullptr);
    ASSERT_FALSE(batch->GetRecentFiles().empty());
    EXPECT_EQ(batch->GetRecentFiles().front().str(), file.string()) << "what it holds runs";
}

TEST_F(ProjectorViewTest, RecordingStoppedDuringAReadTakesNothingMoreFromIt)
{
    Start();
    Show();
    ASSERT_TRUE(Select("Demo"));
    const std::filesystem::path file = dir / "session.bf";
    ASSERT_TRUE(View()->StartRecording(file.string().c_str()));
    // The user stops the recording while the hold-off read waits (the
    // waits pump the window's events).
    waiter->during = [this](std::uint32_t)
    {
        if (View()->IsRecording())
        {
            ASSERT_TRUE(Command(ProjrCtrlView::kStopRecording));
        }
    };
    I2CConsumer::GetInstance()->ReadCommands(&Document().GetPageProducer(), "ReadTemp");
    waiter->during = nullptr;
    EXPECT_FALSE(View()->IsRecording());
    EXPECT_THAT(links[0]->calls, testing::Contains(testing::StartsWith("ReadStr 37")));
    EXPECT_EQ(zyn::test::FileBytes(file), "");
}

TEST_F(ProjectorViewTest, StatusColumnsTakeWhatTheyNeedAndThePagesKeepAHundredPixels)
{
    const std::string three = (dir / "three.projector").string();
    std::ofstream(three)
        << "<p><ui>"
           "<page id=\"Main\"><checkbox id=\"pc_a\" x=\"8\" y=\"8\" text=\"A\"/></page>"
           "<page id=\"statuspane\"><text id=\"pc_s1\" x=\"8\" y=\"8\" width=\"90\" value=\"1\"/></page>"
           "<page id=\"statuspane\"><text id=\"pc_s2\" x=\"8\" y=\"8\" width=\"90\" value=\"2\"/></page>"
           "<page id=\"statuspane\"><text id=\"pc_s3\" x=\"8\" y=\"8\" width=\"90\" value=\"3\"/></page>"
           "</ui></p>";
    UseFiles({three});
    Start();
    Show();
    ProjrCtrlFrame* frame = ToolFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetSplitter(), nullptr);
    ASSERT_EQ(frame->GetStatusViews().size(), 3u);
    const int status = frame->GetStatusViews()[0]->GetScrollWidth() + 11;
    EXPECT_EQ(status, 98 + 10 + 11);

    QSplitter* splitter = frame->GetSplitter();
    // The columns are laid out anew once the window has its new size.
    const auto laidOutFor = [&](int width)
    {
        const QList<int> sizes = splitter->sizes();
        return Frame().width() == width && sizes.size() == 4 &&
               sizes[0] == splitter->width() - 3 * status - 3 * splitter->handleWidth();
    };
    Frame().resize(1400, 700);
    EXPECT_TRUE(RunEventLoopUntil([&] { return laidOutFor(1400); }));
    const QList<int> sizes = splitter->sizes();
    ASSERT_EQ(sizes.size(), 4);
    EXPECT_EQ(sizes[1], status);
    EXPECT_EQ(sizes[3], status);
    EXPECT_EQ(sizes[0], splitter->width() - 3 * status - 3 * splitter->handleWidth());

    // Narrow: the status columns give way first.
    Frame().resize(400, 700);
    EXPECT_TRUE(RunEventLoopUntil([&] { return Frame().width() == 400 && splitter->sizes()[0] >= 100; }));
    EXPECT_GE(splitter->sizes()[0], 100);

    // The status views redraw with the pages.
    F("pc_s2")->SetValue(Value("22"));
    Document().RefreshAllPages();
}

TEST_F(ProjectorViewTest, WithoutStatusPanesThePageViewIsTheWholeClient)
{
    const std::string plain = (dir / "plain.projector").string();
    std::ofstream(plain)
        << "<p><ui autopages=\"false\"><page id=\"Main\"><checkbox id=\"pc_a\" x=\"8\" y=\"8\" "
           "text=\"A\"/></page></ui></p>";
    UseFiles({plain});
    Start();
    Show();
    ProjrCtrlFrame* frame = ToolFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetSplitter(), nullptr);
    EXPECT_EQ(frame->widget(), View());
    frame->LayoutColumns(300); // nothing to lay out
    // No batch page: nothing to run from the toolbar.
    EXPECT_EQ(Document().GetBatchPage(), nullptr);
    EXPECT_FALSE(Enabled(ProjrCtrlTool::kRunBatch));
}

TEST_F(ProjectorViewTest, TheToolbarIsShownWithTheFrameAndHiddenWithout)
{
    Start();
    ASSERT_NE(tool->GetToolBar(), nullptr);
    EXPECT_TRUE(tool->GetToolBar()->isHidden());
    Show();
    EXPECT_FALSE(tool->GetToolBar()->isHidden());
    ASSERT_NE(tool->GetRunButton(), nullptr);
    EXPECT_TRUE(Enabled(ProjrCtrlTool::kRunBatch));
    tool->CloseTool();
    EXPECT_TRUE(RunEventLoopUntil([&] { return tool->GetToolBar()->isHidden(); }));
}

QMenu* FindMenu(QMenuBar& bar, const QString& title)
{
    for (QAction* action : bar.actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

// While the tool's frame is active the menu bar has a "Projector" menu with
// the toolbar's commands, so each has a keyboard route (a letter of its own
// in the menus around it); the menu goes with the frame.
TEST_F(ProjectorViewTest, TheProjectorMenuCarriesTheToolbarCommandsWhileTheFrameIsActive)
{
    Start();
    QMenuBar* bar = Frame().menuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(FindMenu(*bar, "&Projector"), nullptr) << "not before the tool window opens";
    Show();
    EXPECT_TRUE(RunEventLoopUntil([&] { return FindMenu(*Frame().menuBar(), "&Projector") != nullptr; }));
    QMenu* menu = FindMenu(*Frame().menuBar(), "&Projector");
    ASSERT_NE(menu, nullptr);
    for (std::uint32_t id : {ProjrCtrlTool::kOpenFileList, ProjrCtrlView::kRead, ProjrCtrlView::kSendChanged,
                             ProjrCtrlView::kSendAll, ProjrCtrlView::kToggleMode, ProjrCtrlView::kToggleHex,
                             ProjrCtrlView::kRecord, ProjrCtrlView::kStopRecording, ProjrCtrlTool::kRunBatch,
                             ProjrCtrlView::kSaveSettings, ProjrCtrlView::kRestoreSettings})
        EXPECT_NE(zyn::FindCommandAction(*menu, id), nullptr) << id;
    // Merged into the main menu, every item keeps a letter of its own.
    EXPECT_EQ(MenuLetterFaults(*Frame().menuBar()), std::vector<std::string>{});

    // 42013 from the menu opens the file list.
    int edits = 0;
    ProjectorControlDocument::SetFileListEditor([&] { ++edits; return false; });
    QAction* open = zyn::FindCommandAction(*menu, ProjrCtrlTool::kOpenFileList);
    ASSERT_NE(open, nullptr);
    open->trigger();
    EXPECT_EQ(edits, 1);

    // The menu's items follow the page: Send all only where there are fields.
    QAction* sendAll = zyn::FindCommandAction(*menu, ProjrCtrlView::kSendAll);
    ASSERT_TRUE(Select("I2C Command"));
    emit menu->aboutToShow();
    EXPECT_FALSE(sendAll->isEnabled());
    ASSERT_TRUE(Select("Demo"));
    emit menu->aboutToShow();
    EXPECT_TRUE(sendAll->isEnabled());

    menu->popup(Frame().mapToGlobal(QPoint(60, 20)));
    QCoreApplication::processEvents();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("projector-menu.png"));
    EXPECT_TRUE(menu->grab().save(file));
    std::printf("screenshot: %s\n", file.toUtf8().constData());
    menu->hide();

    tool->CloseTool();
    EXPECT_TRUE(RunEventLoopUntil([&] { return FindMenu(*Frame().menuBar(), "&Projector") == nullptr; }))
        << "gone with the frame";
}

// The window opens filling the work area, and its first opening too carries
// its buttons (in the menu bar, as a filled window does) and its name in the
// main window's title: its own close button closes it.
TEST_F(ProjectorViewTest, TheFirstOpeningHasItsWindowButtonsAndItsTitle)
{
    Start();
    Frame().resize(1000, 700);
    Frame().show();
    Show();
    ProjrCtrlFrame* frame = ToolFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_EQ(Frame().windowTitle().toStdString(), "ZYN Quillane(TM) Plen - [Projector Control]");
    QWidget* buttons = Frame().menuBar()->cornerWidget(Qt::TopRightCorner);
    ASSERT_NE(buttons, nullptr) << "no window buttons in the menu bar";
    EXPECT_TRUE(buttons->isVisible());
    QWidget* systemMenu = Frame().menuBar()->cornerWidget(Qt::TopLeftCorner);
    ASSERT_NE(systemMenu, nullptr);
    EXPECT_TRUE(systemMenu->isVisible());
    RunEventLoopFor(20);
    SaveShot(Frame(), "projector-first-opening.png");

    QStyleOptionComplex option;
    option.initFrom(buttons);
    option.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
    const QRect close =
        buttons->style()->subControlRect(QStyle::CC_MdiControls, &option, QStyle::SC_MdiCloseButton, buttons);
    ASSERT_FALSE(close.isEmpty());
    const QPointer<ProjrCtrlFrame> closing = frame;
    QTest::mouseClick(buttons, Qt::LeftButton, Qt::NoModifier, close.center());
    EXPECT_TRUE(RunEventLoopUntil([&] { return closing.isNull(); })) << "its close button closes it";
    EXPECT_EQ(Frame().windowTitle().toStdString(), "ZYN Quillane(TM) Plen");
}

// Double-clicking the tool's item in the project bar opens the window, and
// each opening lists the pages in one order. Only a double-click on a tool
// whose pages are listed sorts them, and the next opening keeps that order.
TEST_F(ProjectorViewTest, OpeningByDoubleClickListsThePagesInOneOrder)
{
    Start();
    Frame().resize(1000, 700);
    Frame().show();
    QTreeWidget& tree = *Frame().GetToolTree();
    QTreeWidgetItem* toolItem = tree.topLevelItem(0)->child(0);
    ASSERT_NE(toolItem, nullptr);
    ASSERT_EQ(toolItem->text(0), QStringLiteral("Projector Control"));
    const auto pages = [&]
    {
        Lines names;
        for (int i = 0; i < toolItem->childCount(); ++i)
            names.push_back(toolItem->child(i)->text(0).toStdString());
        return names;
    };
    // As a person does it: the first click's activation runs before the
    // second click arrives as a double-click.
    const auto doubleClick = [&]
    {
        const QPoint at = tree.visualItemRect(toolItem).center();
        const bool open = tool->GetDocument() != nullptr;
        QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, at);
        if (!open)
        {
            ASSERT_TRUE(RunEventLoopUntil([&] { return toolItem->childCount() > 0; })) << "the first click opens it";
        }
        QMouseEvent second(QEvent::MouseButtonDblClick, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &second);
        QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, at);
        RunEventLoopFor(20); // the activation the double-click posted
    };
    const auto close = [&]
    {
        tool->CloseTool();
        ASSERT_TRUE(RunEventLoopUntil([&] { return toolItem->childCount() == 0; }));
    };

    const Lines registered{"I2C Command", "Batch Files", "Demo"};
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        doubleClick();
        EXPECT_EQ(pages(), registered);
        close();
    }
    doubleClick();
    doubleClick(); // on the listed pages
    const Lines sorted{"Batch Files", "Demo", "I2C Command"};
    EXPECT_EQ(pages(), sorted);
    close();
    doubleClick();
    EXPECT_EQ(pages(), sorted) << "the order chosen stays";
}

// The window opens on the first page of the first panel file, not on the
// automatic I2C Command page, and a second start lists the same pages in the
// same order (the files' order, the automatic pages first).
TEST_F(ProjectorViewTest, OpensOnTheFirstPanelPageAndListsThePagesTheSameWayEachTime)
{
    std::ofstream(dir / "second.projector")
        << "<p><ui><page id=\"Zeta\"><checkbox id=\"z1\" x=\"8\" y=\"8\" text=\"Z\"/></page>"
           "<page id=\"Alpha\"><checkbox id=\"a1\" x=\"8\" y=\"8\" text=\"A\"/></page></ui></p>";
    UseFiles({SourceFile("samples/demo.projector"), (dir / "second.projector").string()});
    const Lines expected{"I2C Command", "Batch Files", "Demo", "Zeta", "Alpha"};
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        Start();
        Show();
        Lines names;
        for (CSelectionPage* page : View()->GetPages())
            names.push_back(page->GetName().str());
        EXPECT_EQ(names, expected);
        ASSERT_NE(View()->GetCurrentPage(), nullptr);
        EXPECT_EQ(View()->GetCurrentPage()->GetName().str(), "Demo");
        Frame().RefreshToolTree(true, nullptr, nullptr);
        QTreeWidgetItem* toolItem = Frame().GetToolTree()->topLevelItem(0)->child(0);
        ASSERT_NE(toolItem, nullptr);
        Lines listed;
        for (int i = 0; i < toolItem->childCount(); ++i)
            listed.push_back(toolItem->child(i)->text(0).toStdString());
        EXPECT_EQ(listed, expected);
        waiter.reset();
        app.reset();
    }
}

// OK in the file list builds the document anew; the toolbar stays with the
// new window when the old one goes.
TEST_F(ProjectorViewTest, TheToolbarStaysAfterTheFileListIsConfirmed)
{
    Start();
    Show();
    ASSERT_FALSE(tool->GetToolBar()->isHidden());
    ProjectorControlDocument::SetFileListEditor([] { return true; });
    const QPointer<QWidget> oldFrame = ToolFrame();
    ASSERT_TRUE(Command(ProjrCtrlTool::kOpenFileList));
    EXPECT_TRUE(RunEventLoopUntil([&] { return oldFrame.isNull(); })) << "the old frame goes";
    ASSERT_NE(tool->GetDocument(), nullptr);
    EXPECT_NE(ToolFrame(), nullptr);
    EXPECT_FALSE(tool->GetToolBar()->isHidden());
    EXPECT_NE(tool->GetTransport(), nullptr);
}

TEST_F(ProjectorViewTest, RunBatchRunsTheFileOnceAndClosesTheApplication)
{
    const std::string batch = (dir / "auto.bf").string();
    std::ofstream(batch) << "w 36 10 01\nr 37 1 00\n";
    Start({CString(("-runbatch:" + batch).c_str())});
    tool->OnIdle(1); // the first idle time shows the tool, which starts the file
    ASSERT_TRUE(RunEventLoopUntil([&] { return !Frame().isVisible() && tool->IsRunBatchStarted(); }));
    EXPECT_TRUE(RunEventLoopUntil(
        [&] { return zyn::test::FileBytes(dir / "auto.log").find("Batchfile end") != std::string::npos; }));
    EXPECT_EQ(app->GetExitCode(), 0);
    const std::string log = zyn::test::FileBytes(dir / "auto.log");
    EXPECT_NE(log.find("w 36 10 01"), std::string::npos) << log;
    EXPECT_NE(log.find("Data validated"), std::string::npos) << log;
    EXPECT_NE(log.find("Batchfile end"), std::string::npos) << log;
}
} // namespace

namespace
{
TEST_F(ProjectorViewTest, RunBatchOfAFileThatCannotBeOpenedEndsWithCodeTwo)
{
    const std::string missing = (dir / "missing.bf").string();
    Start({CString(("-runbatch:" + missing).c_str())});
    boxes.Answer(zyn::IDOK);
    tool->OnIdle(1);
    ASSERT_TRUE(RunEventLoopUntil([&] { return !Frame().isVisible(); }));
    EXPECT_EQ(BoxTexts(),
              (Lines{"Error: Could not open batch file " + missing + ": No such file or directory"}));
    EXPECT_EQ(app->GetExitCode(), 2);
}

// A "-runbatch:" start that does not complete says why before the
// application closes with the error reason.
TEST_F(ProjectorViewTest, RunBatchThatFailsSaysWhyAndEndsWithCodeTwo)
{
    const std::string batch = (dir / "faulty.bf").string();
    std::ofstream(batch) << "frob\necho still runs\nfrob again\n";
    const struct
    {
        std::string argument;
        std::string box;
    } cases[] = {
        {"-runbatch:" + batch, "Batchfile had an error: 2 commands failed in " + batch +
                                   "\nRun log: " + (dir / "faulty.log").string()},
        {"-runbatch:", "Error: -runbatch: names no batch file to run."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argument);
        ScriptedMessageBox scripted({zyn::IDOK});
        Start({CString(c.argument.c_str())});
        tool->OnIdle(1);
        ASSERT_TRUE(RunEventLoopUntil([&] { return !Frame().isVisible(); }));
        ASSERT_EQ(scripted.shown().size(), 1u);
        EXPECT_EQ(scripted.shown()[0].text.str(), c.box);
        EXPECT_EQ(app->GetExitCode(), 2);
        app.reset();
    }
    EXPECT_NE(zyn::test::FileBytes(dir / "faulty.log").find(" still runs"), std::string::npos);
}
} // namespace

namespace
{
// The tool tree in the Project bar and help: F1 after a click on an item asks
// for the topic of what the item shows, not of the page left behind; F1 on the
// tree and Shift+F1 on an item name that item's topic.
class ProjectorTreeHelpTest : public ProjectorViewTest
{
protected:
    ProjectorTreeHelpTest()
    {
        // A help index of our own: one page per topic, named after the window.
        const std::filesystem::path help = dir / "program";
        std::filesystem::create_directories(help);
        const std::pair<std::uint32_t, const char*> topics[] = {
            {ProjControl_I2CPage::kTemplateId, "i2c"}, {BatchFilePage::kTemplateId, "batch"},
            {LayoutPage::kTemplateId, "panel"},        {ProjrCtrlTool::kResourceId, "tool"},
            {QVProjectBar::kBarId, "bar"},
        };
        std::ofstream index(help / "zynplen.hix");
        index << "<helpindex><toplevel><count>1</count><item><file>top.html</file></item></toplevel><link><count>"
              << std::size(topics) << "</count>";
        for (const auto& [resource, page] : topics)
        {
            index << "<item><index>" << 0x20000 + resource << "</index><file>top.html</file><url>/" << page
                  << ".html</url></item>";
            std::ofstream(help / (std::string(page) + ".html")) << "<html></html>\n";
        }
        index << "</link></helpindex>\n";
        std::ofstream(help / "top.html") << "<html></html>\n";
        HelpAssistDlg::DestroyInstance();
        HelpAssistDlg::SetProgramFolder(CString(help.string().c_str()));
    }
    ~ProjectorTreeHelpTest() override
    {
        HelpAssistDlg::DestroyInstance();
        HelpAssistDlg::SetProgramFolder(CString());
    }
    void StartWithTheTree()
    {
        Start();
        Frame().resize(1100, 700);
        Frame().show();
        QApplication::setActiveWindow(&Frame());
        Show();
        Frame().RefreshToolTree(true, nullptr, nullptr);
        tree = Frame().GetToolTree();
        toolItem = tree->topLevelItem(0)->child(0);
    }
    QTreeWidgetItem* Item(const char* text) const
    {
        for (int i = 0; i < toolItem->childCount(); ++i)
            if (toolItem->child(i)->text(0) == QString::fromUtf8(text))
                return toolItem->child(i);
        return nullptr;
    }
    void Click(QTreeWidgetItem* item)
    {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        RunEventLoopUntil([&] { return View()->GetCurrentPage()->GetName().ToQString() == item->text(0); });
    }
    // The topic the last help request opened ("" for none).
    std::string Topic() const
    {
        return opener.opened.empty() ? std::string()
                                     : std::filesystem::path(opener.opened.back()).stem().string();
    }
    void PressF1()
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &Frame(), Qt::Key_F1);
    }

    RecordingOpener opener;
    zyn::OpenerOverride useOpener{opener};
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* toolItem = nullptr;
};

TEST_F(ProjectorTreeHelpTest, F1AfterAClickOnAPageItemIsHelpOnThatPage)
{
    StartWithTheTree();
    ASSERT_EQ(View()->GetCurrentPage()->GetName().str(), "Demo");
    // Each click leaves a different page behind; the focus follows the page.
    for (const auto& [item, topic] : {std::pair{"I2C Command", "i2c"}, std::pair{"Demo", "panel"}})
    {
        SCOPED_TRACE(item);
        ASSERT_NE(Item(item), nullptr);
        Click(Item(item));
        QWidget* page = View()->GetCurrentPage()->GetWindow();
        ASSERT_TRUE(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()))
            << "the focus stayed on the page that was left";
        PressF1();
        EXPECT_EQ(Topic(), topic);
    }
}

// The tool's own item: a click or Enter shows its window and leaves the item
// the one F1 acts on, so F1 gives the tool's topic as Shift+F1 does, with the
// window open or closed.
TEST_F(ProjectorTreeHelpTest, F1OnTheToolItemGivesTheToolsTopicWithItsWindowOpenOrClosed)
{
    StartWithTheTree();
    ASSERT_NE(Item("Demo"), nullptr);
    ASSERT_NE(Item("I2C Command"), nullptr);
    Click(Item("I2C Command")); // the tool's last page, which F1 gave before
    const auto activate = [&](const char* how)
    {
        tree->setFocus();
        if (std::string(how) == "click")
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(toolItem).center());
        else
        {
            tree->setCurrentItem(toolItem);
            QTest::keyClick(tree, Qt::Key_Return);
        }
        ASSERT_TRUE(RunEventLoopUntil([&] { return ToolFrame() != nullptr && ToolFrame()->isVisible(); }));
        RunEventLoopFor(50); // whatever the window's activation does later
    };
    for (const bool open : {true, false})
        for (const char* how : {"click", "Enter"})
        {
            SCOPED_TRACE(std::string(how) + (open ? ", window open" : ", window closed"));
            if (!open)
            {
                tool->CloseTool();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                ASSERT_EQ(ToolFrame(), nullptr);
                // Before the window opens again, the item names its topic too.
                tree->setFocus();
                tree->setCurrentItem(toolItem);
                opener.opened.clear();
                QTest::keyClick(tree, Qt::Key_F1);
                EXPECT_EQ(Topic(), "tool");
                Frame().GetContextHelpMode().Start();
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(toolItem).center());
                EXPECT_EQ(Topic(), "tool");
            }
            activate(how);
            EXPECT_EQ(QApplication::focusWidget(), tree) << "the window took the focus into its page";
            EXPECT_EQ(tree->currentItem(), toolItem);
            opener.opened.clear();
            PressF1();
            EXPECT_EQ(Topic(), "tool");
        }
}

TEST_F(ProjectorTreeHelpTest, F1OnTheTreeAndShiftF1OnAnItemNameThatItemsTopic)
{
    StartWithTheTree();
    const struct
    {
        QTreeWidgetItem* item;
        const char* topic;
    } cases[] = {
        {Item("I2C Command"), "i2c"},
        {Item("Batch Files"), "batch"}, // the page is not shown, so its own F1 box does not come up
        {Item("Demo"), "panel"},
        {toolItem, "tool"},
        {tree->topLevelItem(0), "bar"}, // the root: the bar's own topic
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(c.item, nullptr);
        SCOPED_TRACE(c.item->text(0).toStdString());
        // Moved to with the keys, without showing it.
        tree->setFocus();
        tree->setCurrentItem(c.item);
        QTest::keyClick(tree, Qt::Key_F1);
        EXPECT_EQ(Topic(), c.topic);
        // Shift+F1, then a click on the item: the item under the click counts,
        // not the current one.
        tree->setCurrentItem(tree->topLevelItem(0));
        opener.opened.clear();
        Frame().GetContextHelpMode().Start();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(c.item).center());
        EXPECT_EQ(Topic(), c.topic);
        EXPECT_EQ(View()->GetCurrentPage()->GetName().str(), "Demo") << "the help click shows nothing else";
    }
}
} // namespace
