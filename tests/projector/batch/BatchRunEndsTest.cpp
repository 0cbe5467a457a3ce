// A batch run whose page goes from under it (its window closed, the
// .projector files opened again, the main window closed during its pause)
// ends interrupted and says why: in the output pane and in its run log, and a
// "-runbatch:" start ends with the code of an interrupted run.
#include "projector/ProjectorShell.h"

#include "LinkTestSupport.h"
#include "app/shell/MainFrameResources.h"
#include "app/shell/QVOutputBar.h"
#include "log/view/LogViewCtrl.h"
#include "platform/gui/GuiWait.h"
#include "projector/DemoPanelSupport.h"
#include "projector/batch/BatchFilePage.h"
#include "projector/batch/CPause.h"
#include "support/FileBytes.h"
#include "support/ScriptedMessageBox.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <utility>

namespace
{
using namespace zyn::test;
using testing::Contains;
using testing::HasSubstr;

// A fake link that tells each write as it is made: the moment a test acts
// on is a transaction the run made, not a time.
class WatchedLink : public FakeI2C
{
public:
    explicit WatchedLink(std::function<void(const std::string&)> onWrite) : m_onWrite(std::move(onWrite)) {}
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override
    {
        const int status = FakeI2C::SendData(data, addr, subaddr, len);
        m_onWrite(calls.back());
        return status;
    }

private:
    std::function<void(const std::string&)> m_onWrite;
};

// The last line of a run log that holds more than its time stamp and blanks.
std::string LastWordsOf(const std::string& log)
{
    std::istringstream in(log);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(' ') != std::string::npos)
            last = line;
    return last;
}

class BatchRunEnds : public ProjectorShell
{
protected:
    BatchRunEnds()
    {
        UseFiles({SourceFile("samples/demo.projector")});
        makeLink = [this]
        {
            return std::make_unique<WatchedLink>(
                [this](const std::string& call)
                {
                    writes.push_back(call);
                    if (onWrite)
                        onWrite(call);
                });
        };
        // The test's clock stands still: a delay ends when its time is
        // passed here, after `onPause`, once the delay is seen running (or
        // the run waits for Resume). A run that should have ended before
        // then does not pause for ever.
        QObject::connect(&pauseWatch, &QTimer::timeout, [this]
                         {
                             if (!zyn::GuiWaits::IsWaiting() && !WaitsForResume())
                                 return;
                             if (onPause)
                                 onPause();
                             clock.Advance(0x5dc);
                         });
        pauseWatch.start(5);
    }
    ~BatchRunEnds() override { ProjectorControlDocument::SetFileListEditor({}); }

    // A file that writes, pauses (`pause`: 1.5 s unless told) and writes
    // again.
    std::string PausingFile(const char* name, const char* pause = "d 5dc")
    {
        const std::string path = (dir / name).string();
        std::ofstream(path) << "w 36 20 40\n" << pause << "\nw 36 20 41\n";
        return path;
    }
    bool WaitsForResume()
    {
        ProjrCtrlView* view = View();
        CSelectionPage* page = view ? view->GetCurrentPage() : nullptr;
        auto* batch = dynamic_cast<BatchFilePage*>(page);
        return batch && batch->GetInterpreter().GetState() == BatchInterpreter::kPaused;
    }
    std::size_t Writes(const std::string& call) const
    {
        return static_cast<std::size_t>(std::count(writes.begin(), writes.end(), call));
    }

    std::vector<std::string> writes; // every write of every link, in order
    std::function<void(const std::string&)> onWrite;
    std::function<void()> onPause;
    QTimer pauseWatch;
    ChannelLines output{"Projector Control"};
};

constexpr const char* kFirstWrite = "SendData 36 20 [40]";
constexpr const char* kWriteAfterThePause = "SendData 36 20 [41]";

TEST_F(BatchRunEnds, ARunBatchStartWhosePageGoesSaysWhyAndEndsInterrupted)
{
    enum class Ending
    {
        ToolWindowClosed,
        ToolWindowClosedDuringThePause,
        FilesOpenedAgain,
        MainWindowClosedDuringThePause,
    };
    const struct
    {
        const char* file;
        const char* pause;
        Ending ending;
        std::string why;
        bool box; // the run's end told in a box, as an interrupted run is
    } cases[] = {
        {"window.bf", "d 5dc", Ending::ToolWindowClosed, "the Projector Control window was closed", true},
        // File > Close during the delay: the close waits for its end, and the
        // run ends there.
        {"windowpause.bf", "d 5dc", Ending::ToolWindowClosedDuringThePause, "the Projector Control window was closed",
         true},
        {"reopen.bf", "d 5dc", Ending::FilesOpenedAgain, "the .projector files were opened again", true},
        // The user closed the program: the log and the exit code say it, and
        // no box holds up its end. A delay holds the close until its end; a
        // run waiting for Resume stands on nothing the close deletes.
        {"main.bf", "d 5dc", Ending::MainWindowClosedDuringThePause, "the main window was closed", false},
        {"resume.bf", "p", Ending::MainWindowClosedDuringThePause, "the main window was closed", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string batch = PausingFile(c.file, c.pause);
        ScriptedMessageBox scripted;
        if (c.box)
            scripted.Answer(zyn::IDOK);
        writes.clear();
        output.lines.clear();
        Start({CString(("-runbatch:" + batch).c_str())});
        ProjectorControlDocument::SetFileListEditor([] { return true; }); // OK, the list as it was

        // The tool's window and the file list go as soon as the run has
        // written; the main window's close is asked for once the pause runs.
        onWrite = [&](const std::string& call)
        {
            if (call != kFirstWrite)
                return;
            if (c.ending == Ending::ToolWindowClosed)
                QMetaObject::invokeMethod(ToolFrame(), &QWidget::close, Qt::QueuedConnection);
            else if (c.ending == Ending::FilesOpenedAgain)
                QMetaObject::invokeMethod(
                    &Frame(), [this] { Command(ProjrCtrlTool::kOpenFileList); }, Qt::QueuedConnection);
        };
        bool closeAsked = false;
        bool upDuringTheDelay = false;
        onPause = [&]
        {
            if (closeAsked)
                return;
            if (c.ending == Ending::ToolWindowClosedDuringThePause)
            {
                closeAsked = true;
                Command(mainframe::ID_CLOSE);
                upDuringTheDelay = View() != nullptr;
            }
            if (c.ending != Ending::MainWindowClosedDuringThePause)
                return;
            closeAsked = true;
            Frame().close();
            upDuringTheDelay = Frame().isVisible();
        };
        tool->OnIdle(1); // the first idle time shows the tool, which starts the file
        ASSERT_TRUE(RunEventLoopUntil([&] { return !Frame().isVisible() && app->GetCommandLineRuns().AllEnded(); }))
            << testing::PrintToString(output.lines);
        onWrite = nullptr;
        onPause = nullptr;

        const std::string endLine = "Batchfile Interrupted: " + c.why;
        EXPECT_THAT(output.lines, Contains(endLine));
        const std::string log = FileBytes(dir / (std::filesystem::path(c.file).stem().string() + ".log"));
        EXPECT_THAT(LastWordsOf(log), testing::EndsWith(" " + endLine)) << log;
        EXPECT_EQ(app->GetExitCode(), BatchInterpreter::kInterrupted);
        // The run ended where its page went, and never started again.
        EXPECT_EQ(Writes(kFirstWrite), 1u) << testing::PrintToString(writes);
        EXPECT_EQ(Writes(kWriteAfterThePause), 0u) << testing::PrintToString(writes);
        if (c.ending == Ending::ToolWindowClosedDuringThePause)
        {
            EXPECT_TRUE(closeAsked) << "the pause never ran";
            EXPECT_TRUE(upDuringTheDelay) << "closed under the delay";
        }
        if (c.ending == Ending::MainWindowClosedDuringThePause)
        {
            EXPECT_TRUE(closeAsked) << "the pause never ran";
            EXPECT_EQ(upDuringTheDelay, std::string(c.pause) == "d 5dc") << "closed under the delay";
        }
        std::vector<std::string> shown;
        for (const auto& box : scripted.shown())
            shown.push_back(box.text.str());
        EXPECT_EQ(shown, c.box ? std::vector<std::string>{"Batchfile interrupted: " + batch}
                               : std::vector<std::string>{});
        waiter.reset();
        app.reset();
    }
}

// A signal that asks the program to end (a logout) during a "-runbatch:"
// run: the run is interrupted, and neither its end nor, once the last run
// the start asked for has ended, the summary of them all is told in a box,
// which would hold the end where nobody answers it. Both go to the "Error
// Log".
TEST_F(BatchRunEnds, AfterAnEndSignalTheRunsEndsGoToTheErrorLogNotToABox)
{
    const std::string batch = PausingFile("signal.bf");
    const CString download = "-flashloader:other.img";
    ChannelLines errors{"Error Log"};
    Start({CString(("-runbatch:" + batch).c_str())});
    // A download the same start asked for, still going when the run ends.
    app->GetCommandLineRuns().Expect(download);
    bool signalled = false;
    onPause = [&]
    {
        if (std::exchange(signalled, true))
            return;
        // As the program's signal handling does: its close, and the Cancel
        // of what runs.
        app->CloseOnSignal(SIGTERM);
        IProjectorHost::Get()->SetCancel(true);
    };
    tool->OnIdle(1); // the first idle time shows the tool, which starts the file
    const std::string interrupted = "Batchfile interrupted: " + batch;
    const auto told = [&](const std::string& text)
    {
        return std::any_of(errors.lines.begin(), errors.lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    ASSERT_TRUE(RunEventLoopUntil(
        [&]
        {
            app->OnIdle(0); // hands the "Error Log" lines to its listeners
            return told(interrupted);
        }))
        << testing::PrintToString(errors.lines) << testing::PrintToString(BoxTexts());
    onPause = nullptr;
    EXPECT_EQ(Writes(kWriteAfterThePause), 0u) << testing::PrintToString(writes);

    EXPECT_TRUE(app->CommandLineRunEnded(download, 4, CommandLineRuns::Outcome::Failure, "failed"));
    app->OnIdle(0);
    EXPECT_TRUE(told("Exit code 4, the worse of the runs this start asked for:"))
        << testing::PrintToString(errors.lines);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

// A signal while a "-runbatch:" run's pause shows its box with a window
// (nobody there at a logout): the box is closed as its Escape closes it,
// with no response taken; the run is interrupted, naming the signal, before
// its next line reaches the board; the window closes. The box used to hold
// the end until someone answered it.
TEST_F(BatchRunEnds, AnEndSignalDuringAPauseBoxClosesItAndEndsTheRunNamingTheSignal)
{
    const std::string batch = PausingFile("box.bf", "p Look at the pattern");
    ChannelLines errors{"Error Log"};
    Start({CString(("-runbatch:" + batch).c_str())});
    bool signalled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         auto* pause = dynamic_cast<CPause*>(QApplication::activeModalWidget());
                         if (!pause || std::exchange(signalled, true))
                             return;
                         pause->GetResponseEdit()->setText(QStringLiteral("typed, never sent"));
                         // As the program's signal handling does: its close,
                         // and the Cancel of what runs, saying why.
                         app->CloseOnSignal(SIGINT);
                         IProjectorHost::Get()->CancelFor(app->EndSignalReason());
                     });
    watch.start(5);
    // A box that stays up fails the test rather than hanging it.
    bool stayed = false;
    QTimer net;
    net.setSingleShot(true);
    QObject::connect(&net, &QTimer::timeout,
                     [&stayed]
                     {
                         if (QWidget* modal = QApplication::activeModalWidget())
                         {
                             stayed = true;
                             modal->close();
                         }
                     });
    net.start(kEventWaitMs);
    tool->OnIdle(1); // the first idle time shows the tool, which starts the file
    ASSERT_TRUE(
        RunEventLoopUntil([&] { return !Frame().isVisible() && app->GetCommandLineRuns().AllEnded(); }))
        << "the pause box holds the end? " << signalled;
    watch.stop();
    net.stop();
    EXPECT_TRUE(signalled) << "the pause box never showed";
    EXPECT_FALSE(stayed) << "the pause box stayed up";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Writes(kFirstWrite), 1u) << testing::PrintToString(writes);
    EXPECT_EQ(Writes(kWriteAfterThePause), 0u) << testing::PrintToString(writes);
    const std::string log = FileBytes(dir / "box.log");
    EXPECT_THAT(LastWordsOf(log), testing::EndsWith(" Batchfile Interrupted: the suite was ended by SIGINT"))
        << log;
    EXPECT_THAT(log, testing::Not(HasSubstr("RESPONSE"))) << log;
    EXPECT_THAT(errors.lines,
                Contains(HasSubstr("Batchfile interrupted: " + batch + " (the suite was ended by SIGINT)")));
    EXPECT_EQ(app->GetExitCode(), BatchInterpreter::kInterrupted);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

// A run told that it ended sends nothing more, and its run log lists every
// write that reached the board, before the line that ends it: the tool's
// window closed during the run's pause (File > Close, Close All: the close
// waits for the pause's end, and the run ends there instead of sending its
// next line), or Stop pressed while a write is on the link (the write is
// logged first, then the end).
TEST_F(BatchRunEnds, ARunToldEndedSendsNothingMoreAndLogsEveryWriteBeforeItsEnd)
{
    const struct
    {
        const char* file;
        std::uint32_t closeCommand; // during the pause; 0: Stop during the first write
        std::string endLine;
    } cases[] = {
        {"close.bf", mainframe::ID_CLOSE, "Batchfile Interrupted: the Projector Control window was closed"},
        {"closeall.bf", mainframe::ID_CLOSE_ALL,
         "Batchfile Interrupted: the Projector Control window was closed"},
        {"stop.bf", 0, "Batchfile Interrupted"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        Start();
        Show();
        ASSERT_TRUE(Select("Batch Files"));
        auto* page = dynamic_cast<BatchFilePage*>(View()->GetCurrentPage());
        ASSERT_NE(page, nullptr);
        const std::string batch = PausingFile(c.file);
        writes.clear();
        output.lines.clear();
        bool closeAsked = false;
        onPause = [&]
        {
            if (c.closeCommand == 0 || std::exchange(closeAsked, true))
                return;
            Command(c.closeCommand);
            EXPECT_NE(View(), nullptr) << "closed under the pause";
        };
        onWrite = [&](const std::string& call)
        {
            if (c.closeCommand == 0 && call == kFirstWrite)
                page->OnStop();
        };
        page->RequestRun(batch.c_str());
        const auto ended = [&]
        { return std::find(output.lines.begin(), output.lines.end(), c.endLine) != output.lines.end(); };
        ASSERT_TRUE(RunEventLoopUntil(ended))
            << testing::PrintToString(output.lines);
        RunEventLoopFor(20); // what the run would do after its end
        onWrite = nullptr;
        onPause = nullptr;

        EXPECT_EQ(closeAsked, c.closeCommand != 0);
        EXPECT_EQ(writes, std::vector<std::string>{kFirstWrite});
        const std::string log = FileBytes(dir / (std::filesystem::path(c.file).stem().string() + ".log"));
        EXPECT_THAT(LastWordsOf(log), testing::EndsWith(" " + c.endLine)) << log;
        const std::size_t written = log.find(" w 36 20 40");
        EXPECT_NE(written, std::string::npos) << log;
        EXPECT_LT(written, log.find(c.endLine)) << log;
        EXPECT_EQ(log.find("w 36 20 41"), std::string::npos) << log;
        EXPECT_TRUE(boxes.shown().empty());
        waiter.reset();
        app.reset();
    }
}

// A run started on the page ends the same way when the tool's window is
// closed under it; the output pane keeps the line after the window went.
TEST_F(BatchRunEnds, ARunFromThePageSaysWhyInTheOutputPane)
{
    Start();
    Show();
    ASSERT_TRUE(Select("Batch Files"));
    auto* page = dynamic_cast<BatchFilePage*>(View()->GetCurrentPage());
    ASSERT_NE(page, nullptr);
    const std::string batch = PausingFile("page.bf");
    onWrite = [&](const std::string& call)
    {
        if (call == kFirstWrite)
            QMetaObject::invokeMethod(ToolFrame(), &QWidget::close, Qt::QueuedConnection);
    };
    page->RequestRun(batch.c_str());
    ASSERT_TRUE(RunEventLoopUntil([&] { return View() == nullptr; }));
    onWrite = nullptr;

    const std::string endLine = "Batchfile Interrupted: the Projector Control window was closed";
    EXPECT_THAT(LastWordsOf(FileBytes(dir / "page.log")), testing::EndsWith(" " + endLine));
    EXPECT_EQ(Writes(kWriteAfterThePause), 0u);
    // The program stays: only a "-runbatch:" start ends with its run.
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_TRUE(boxes.shown().empty());

    Frame().GetQVOutputBar()->SelectPane("Projector Control");
    for (long count = 0; app->OnIdle(count) && count < 100; ++count)
    {
    }
    std::string shown;
    Frame().GetQVOutputBar()->FindPane("Projector Control")->GetText(false, shown);
    EXPECT_THAT(shown, HasSubstr("w 36 20 40\r\n"));
    EXPECT_THAT(shown, testing::EndsWith("\r\n" + endLine + "\r\n \r\n")); // and the blank record of a run's end
    ASSERT_TRUE(RunEventLoopUntilPainted(Frame()));
    SaveShot(Frame(), "batch-interrupted.png");
}
} // namespace
