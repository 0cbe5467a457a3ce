// The batch page: its recent files, its run with the status it shows, the
// recent-file menu, and Esc and F1.
#include "projector/BatchTestSupport.h"
#include "projector/ScriptedFileDialogs.h"

#include "platform/QtMessageBoxService.h"
#include "projector/DemoPanelSupport.h"
#include "projector/batch/BatchFilePage.h"
#include "projector/batch/CPause.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <fstream>

namespace
{
using namespace zyn::test;
using Lines = std::vector<std::string>;

class BatchFilePageTest : public testing::Test
{
protected:
    BatchFilePageTest()
    {
        host.transport = &link;
        auto fake = std::make_unique<FakeBatchEvents>();
        events = fake.get();
        page = std::make_unique<BatchFilePage>(std::move(fake));
        events->interpreter = &page->GetInterpreter();
        EXPECT_TRUE(page->CreatePage(&window));
    }

    std::string File(const std::string& name, const std::string& body = "echo hi\n")
    {
        const std::filesystem::path path = dir / name;
        std::ofstream(path) << body;
        return path.string();
    }
    Lines ListNames() const
    {
        Lines names;
        for (int i = 0; i < page->GetList()->topLevelItemCount(); ++i)
            names.push_back(page->GetList()->topLevelItem(i)->text(0).toStdString());
        return names;
    }
    Lines Recent() const
    {
        Lines paths;
        for (const CString& path : page->GetRecentFiles())
            paths.push_back(path.str());
        return paths;
    }
    void Select(int row) { page->GetList()->setCurrentItem(page->GetList()->topLevelItem(row)); }
    // Runs the event loop until the queued run is over.
    void Settle()
    {
        RunEventLoopUntil([&] { return page->GetInterpreter().GetState() == BatchInterpreter::kIdle; });
        RunEventLoopFor(5);
    }

    struct Application
    {
        Application() { EnsureApplication(); }
    } application;
    TempProfile profile;
    TempDir dir;
    FakeClock clock;
    TestHost host;
    BatchLink link;
    ScriptedMessageBox boxes;
    ScriptedFileDialogs dialogs;
    QWidget window;
    FakeBatchEvents* events = nullptr;
    std::unique_ptr<BatchFilePage> page;
};

TEST_F(BatchFilePageTest, RunningARecentFileMovesItToTheTopAndSelectsIt)
{
    const std::string first = File("first.bf");
    const std::string second = File("second.bf");
    page->AddRecentFile(first.c_str());
    page->AddRecentFile(second.c_str());
    EXPECT_EQ(ListNames(), (Lines{"Select batch file...", "second.bf", "first.bf"}));

    Select(2);
    page->OnRun();
    Settle();
    EXPECT_EQ(Recent(), (Lines{first, second}));
    EXPECT_EQ(ListNames(), (Lines{"Select batch file...", "first.bf", "second.bf"}));
    EXPECT_EQ(page->GetList()->indexOfTopLevelItem(page->GetList()->currentItem()), 1);
    EXPECT_EQ(page->GetStatus().str(), "Batchfile completed");
    EXPECT_THAT(host.log.buffer.Lines(), testing::Contains("Batchfile Start: " + first));
    EXPECT_TRUE(dialogs.requests.empty());
    // Stored for the next start.
    EXPECT_EQ(profile.profile().GetProfileString("ProjectorControl", "RecentBatchFile1", "").str(), first);
    EXPECT_EQ(profile.profile().GetProfileString("ProjectorControl", "RecentBatchFile2", "").str(), second);
    EXPECT_EQ(profile.profile().GetProfileString("ProjectorControl", "RecentBatchFile3", "x").str(), "");
}

TEST_F(BatchFilePageTest, TheListKeepsThirtyTwoFilesAndDropsThoseThatAreGone)
{
    Lines added;
    for (int i = 0; i < 33; ++i)
    {
        added.push_back(File(CString::Formatted("f%d.bf", i).str()));
        page->AddRecentFile(added.back().c_str());
    }
    ASSERT_EQ(Recent().size(), 32u);
    EXPECT_EQ(Recent().front(), added.back());
    EXPECT_EQ(Recent().back(), added[1]) << "the oldest went";

    std::filesystem::remove(added[5]);
    page->LoadRecentFiles();
    EXPECT_EQ(Recent().size(), 31u);
    EXPECT_THAT(Recent(), testing::Not(testing::Contains(added[5])));
    // A file that does not exist is not added.
    page->AddRecentFile((dir / "nowhere.bf").string().c_str());
    EXPECT_EQ(Recent().size(), 31u);
}

TEST_F(BatchFilePageTest, TheFirstLineAsksForAFileAndTheStatusTellsHowTheRunEnded)
{
    const std::string good = File("good.bf", "echo fine\n");
    const std::string bad = File("bad.bf", "w 36\necho after the error\n");
    page->GetInterpreter().Options().stopOnFirstError = true;
    dialogs.answers = {good, bad, ""};
    Select(0);
    page->OnRun();
    Settle();
    EXPECT_EQ(page->GetStatus().str(), "Batchfile completed");
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].filter.str(), "Batch Files (*.bf)|*.bf|All Files (*.*)|*.*||");
    EXPECT_EQ(dialogs.requests[0].defaultExtension.str(), "bf");
    EXPECT_TRUE(dialogs.requests[0].mustExist);
    EXPECT_FALSE(dialogs.requests[0].save);

    // The check boxes are read when a run starts.
    Select(0);
    page->OnRun();
    Settle();
    // The box was off: the run went on past the failed line, and ended with the error.
    EXPECT_EQ(page->GetStatus().str(), "Batchfile had an error");
    EXPECT_THAT(host.log.buffer.Lines(), testing::Contains(" after the error"));

    page->OnRecentCommand(BatchFilePage::kChooseFileCommand); // cancelled
    Settle();
    EXPECT_EQ(Recent(), (Lines{bad, good}));

    events->onDispatch = [&](int) { page->OnStop(); };
    page->RunWithStatus(good.c_str());
    EXPECT_EQ(page->GetStatus().str(), "Batchfile interrupted");
    EXPECT_TRUE(host.GetCancel()) << "Stop is projector control's stop request";
    host.SetCancel(false);
    events->onDispatch = nullptr;

    boxes.Answer(zyn::IDOK);
    page->RunWithStatus((dir / "missing.bf").string().c_str());
    EXPECT_EQ(page->GetStatus().str(), "Batchfile had an error");
}

TEST_F(BatchFilePageTest, TheMenuListsTheFirstNineRecentFilesByName)
{
    QMenu menu;
    page->FillRecentMenu(menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "Choose a batch file...");

    Lines files;
    for (int i = 0; i < 11; ++i)
    {
        files.push_back(File(CString::Formatted("m%d.bf", i).str()));
        page->AddRecentFile(files.back().c_str());
    }
    QMenu full;
    page->FillRecentMenu(full);
    const QList<QAction*> actions = full.actions();
    ASSERT_EQ(actions.size(), 11); // choose, separator, nine files
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text().toStdString(), "m10.bf");
    EXPECT_EQ(actions[2]->data().toUInt(), BatchFilePage::kFirstRecentCommand);
    EXPECT_EQ(actions[2]->statusTip().toStdString(), "Run: " + files[10]);
    EXPECT_EQ(actions[10]->data().toUInt(), BatchFilePage::kLastRecentCommand);
    EXPECT_EQ(actions[0]->statusTip().toStdString(), "Choose a batch file to run");

    page->OnRecentCommand(BatchFilePage::kFirstRecentCommand + 2);
    Settle();
    EXPECT_EQ(Recent().front(), files[8]);
}

TEST_F(BatchFilePageTest, EscapeStopsARunAndF1ExplainsTheCommands)
{
    const std::string path = File("long.bf", "echo 1\necho 2\necho 3\n");
    events->onDispatch = [&](int)
    {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        EXPECT_TRUE(page->PreTranslateMessage(escape));
    };
    EXPECT_EQ(page->RunWithStatus(path.c_str()), BatchInterpreter::kInterrupted);
    host.SetCancel(false);

    boxes.Answer(zyn::IDOK);
    QKeyEvent help(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(page->PreTranslateMessage(help));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.str().find("<tt>sendrcv</tt>"), std::string::npos);
}

// The box F1 shows lines its columns up in a table (blanks could not, in the
// box's proportional font), as the window shows it.
TEST_F(BatchFilePageTest, F1ShowsTheCommandsInATable)
{
    zyn::QtMessageBoxService windowBoxes;
    zyn::MessageBoxServiceOverride useWindowBoxes(windowBoxes);
    QString title;
    QString text;
    QString shown; // what the box's label holds
    auto* poll = new QTimer(&window); // goes with the window
    QObject::connect(poll, &QTimer::timeout, poll,
                     [&, poll]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box)
                             return;
                         poll->stop();
                         title = box->windowTitle();
                         text = box->text();
                         if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                             shown = label->text();
                         SaveShot(*box, "batch-f1-commands.png");
                         box->accept();
                     });
    poll->start(10);
    QKeyEvent help(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(page->PreTranslateMessage(help));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(title.toStdString(), "Batch file commands");
    EXPECT_TRUE(Qt::mightBeRichText(text)) << "shown as rich text";
    // One row per command: a table, not lines padded with blanks.
    QTextDocument document;
    document.setHtml(shown);
    const QTextTable* table = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable*>(frame)) != nullptr)
            break;
    ASSERT_NE(table, nullptr) << shown.toStdString();
    EXPECT_EQ(table->columns(), 3);
    EXPECT_EQ(table->rows(), 14); // the heading and 13 commands
    EXPECT_FALSE(shown.contains(QStringLiteral("  "))) << "no columns of blanks";
}

// The help page says what the page and its pause box show.
TEST_F(BatchFilePageTest, TheHelpPageNamesWhatThePageShows)
{
    ASSERT_NE(page->GetWindow(), nullptr);
    CPause pause;
    zyn::test::ExpectPageDescribes("batch-files.html", {page->GetWindow(), &pause}, {"Run..."});
}

TEST_F(BatchFilePageTest, ThePageGoingDuringItsRunEndsTheRun)
{
    const std::string path = File("gone.bf", "echo 1\necho 2\n");
    // The events outlive the page: the run owns them.
    events->onDispatch = [&](int) { page.reset(); };
    auto* raw = page.get();
    EXPECT_EQ(raw->RunWithStatus(path.c_str()), BatchInterpreter::kInterrupted);
    EXPECT_EQ(page, nullptr);
}
} // namespace
