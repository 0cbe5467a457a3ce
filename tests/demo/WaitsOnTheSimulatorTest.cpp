// What is asked during the GUI thread's waits on the demo (a batch run's
// pause, a link's reply wait, a download), checked against the zynsim
// program's bus traffic: closes are put off to the wait's end and carried out
// once, and a run told that it ended sends nothing more.
#include "DemoOnTheSimulator.h"

#include "app/shell/FrameStatusBar.h"
#include "app/shell/MainFrameResources.h"
#include "app/shell/QVOutputBar.h"
#include "app/shell/end/EndSignals.h"
#include "platform/Clock.h"
#include "platform/QtMessageBoxService.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MdiChildFrame.h"
#include "projector/batch/BatchFilePage.h"
#include "support/CloseWatch.h"
#include "support/FileBytes.h"
#include "support/PostedClick.h"

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <optional>

namespace
{
using namespace zyn::test;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The real clock, which the test can make leap ahead: a batch run's pause
// then ends at once, as if its time had passed, at the moment the test has
// done what it does during the pause.
class LeapingClock final : public zyn::Clock
{
public:
    std::uint32_t GetTickCount() override { return m_real.GetTickCount() + m_ahead.load(); }
    void Sleep(std::uint32_t ms) override { m_real.Sleep(ms); }
    void Leap(std::uint32_t ms) { m_ahead.fetch_add(ms); }

private:
    zyn::SteadyClock m_real;
    std::atomic<std::uint32_t> m_ahead{0};
    zyn::ClockOverride m_override{*this};
};

// The lines of a run log, each without its time stamp.
Lines RunLogLines(const fs::path& log)
{
    Lines lines;
    std::istringstream in(FileBytes(log));
    for (std::string line; std::getline(in, line);)
        if (line.size() > 18 && line[2] == '/' && line[17] == ' ')
            lines.push_back(line.substr(18));
    return lines;
}

class WaitsOnTheSimulator : public FlashDownloadOnTheSimulator
{
protected:
    BatchFilePage* BatchPage()
    {
        for (CSelectionPage* each : ProjrCtrlView::Get()->GetPages())
            if (auto* batch = dynamic_cast<BatchFilePage*>(each))
                return batch;
        return nullptr;
    }
    fs::path WriteBatch(const char* name, const char* text)
    {
        const fs::path file = dir / name;
        std::ofstream(file) << text;
        return file;
    }
    // Every write the board saw since `from` is a line of the run log.
    void ExpectEveryWriteLogged(std::size_t from, const fs::path& log)
    {
        const Lines logged = RunLogLines(log);
        const Lines traffic = simulator->Traffic();
        for (std::size_t i = from; i < traffic.size(); ++i)
        {
            if (traffic[i].rfind("W 36 ", 0) != 0)
                continue;
            const std::string line = "w 36 " + traffic[i].substr(5);
            EXPECT_THAT(logged, Contains(line)) << testing::PrintToString(logged);
        }
    }

    zyn::test::ChannelLines serialErrors{"Serial Errors"};
};

// The user closes the Projector Control window (File > Close, Close All)
// during a batch run's pause; the close waits for the pause's end. Then the
// run ends there, saying why, and its next line never reaches the board; or
// the user presses Stop while a write waits for the stopped board's reply:
// the write reaches the board once it answers, and the run log lists it
// before the line that ends the run. Either way nothing more is sent, and
// the link reports nothing refused.
TEST_F(WaitsOnTheSimulator, ARunToldEndedSendsNothingMoreAndLogsEveryWriteThatReachedTheBoard)
{
    const struct
    {
        const char* name;
        std::uint32_t closeCommand; // during the pause; 0: Stop during the write's reply wait
        std::string endLine;
    } cases[] = {
        {"close", mainframe::ID_CLOSE, "Batchfile Interrupted: the Projector Control window was closed"},
        {"closeall", mainframe::ID_CLOSE_ALL,
         "Batchfile Interrupted: the Projector Control window was closed"},
        {"stop", 0, "Batchfile Interrupted"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartDemo();
        OpenPanel();
        LeapingClock clock;
        serialErrors.lines.clear();
        const fs::path file = WriteBatch((std::string(c.name) + ".bf").c_str(), "w 36 20 40\n"
                                                                                "d 7fff\n" // 33 s
                                                                                "w 36 20 41\n");
        const fs::path log = dir / (std::string(c.name) + ".log");
        BatchFilePage* batch = BatchPage();
        ASSERT_NE(batch, nullptr);
        I2C* link = ProjrCtrlTool::Get()->GetTransport();
        ASSERT_NE(link, nullptr);
        const std::size_t trafficBefore = simulator->Traffic().size();
        std::optional<ContinueAtTheEnd> continueAtTheEnd;
        if (c.closeCommand == 0)
        {
            ASSERT_TRUE(simulator->Signal(SIGSTOP));
            continueAtTheEnd.emplace(ContinueAtTheEnd{*simulator});
        }

        bool acted = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout,
                         [&]
                         {
                             if (acted)
                                 return;
                             if (c.closeCommand != 0 &&
                                 zyn::GuiWaits::What() == QStringLiteral("the batch run's pause"))
                             {
                                 acted = true;
                                 Frame().OnCmdMsg(c.closeCommand, zyn::CmdMsg::Command, nullptr);
                                 EXPECT_NE(ProjrCtrlView::Get(), nullptr) << "closed under the pause";
                                 clock.Leap(0x8000); // the pause's time has passed
                             }
                             else if (c.closeCommand == 0 && link->IsInTransaction())
                             {
                                 acted = true;
                                 batch->OnStop();
                                 simulator->Signal(SIGCONT);
                             }
                         });
        timer.start(20);
        batch->RequestRun(file.string().c_str());
        const std::string endLine = c.endLine;
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                const Lines logged = RunLogLines(log);
                return !logged.empty() && logged.back() == endLine;
            }))
            << FileBytes(log);
        timer.stop();
        ASSERT_TRUE(acted);
        // Whatever the run would do after its end, the board would have seen
        // by the time its window has gone and the link with it.
        if (c.closeCommand != 0)
            ASSERT_TRUE(RunEventLoopUntil([] { return ProjrCtrlView::Get() == nullptr; }));
        else
            RunEventLoopFor(200);

        const Lines traffic = simulator->Traffic();
        EXPECT_EQ(Lines(traffic.begin() + static_cast<std::ptrdiff_t>(trafficBefore), traffic.end()),
                  Lines{"W 36 20 40"});
        ExpectEveryWriteLogged(trafficBefore, log);
        EXPECT_THAT(serialErrors.lines, Not(Contains(HasSubstr("refused"))))
            << testing::PrintToString(serialErrors.lines);
        EXPECT_TRUE(boxes.shown().empty());
        if (c.closeCommand == 0)
        {
            // The pane as the user sees it: the write, then the end.
            Frame().GetQVOutputBar()->SelectPane("Projector Control");
            for (long count = 0; app->OnIdle(count) && count < 100; ++count)
            {
            }
            ASSERT_TRUE(RunEventLoopUntilPainted(Frame()));
            SaveShot(Frame(), "demo-sim-run-stopped-during-a-write.png");
        }
        continueAtTheEnd.reset();
        app.reset();
        simulator.reset();
    }
}

// SIGTERM (a logout, a shutdown, kill) while a download started by hand
// writes the flash: the end signal, read by the program's own signal bridge,
// closes the main window as its close box does, and that close waits for the
// download's end. The download runs to its end, every byte of it, and then
// the window closes, once; the program would then end by the signal.
TEST_F(WaitsOnTheSimulator, AnEndSignalDuringADownloadByHandClosesTheWindowOnceTheDownloadHasEnded)
{
    const fs::path images = dir / "images";
    fs::create_directories(images);
    const std::string whole = FileBytes(SourceFile("samples/demo-flash.img"));
    const fs::path image = images / "small.img";
    std::ofstream(image, std::ios::binary) << whole.substr(0, 0x10000);
    StartDemo();
    const zyn::EndSignals bridge([this](int signal) { app->CloseOnSignal(signal); });
    CDefaults::Values& values = ProjMgrIF::Get()->Defaults().current;
    values.imagePath = image.string().c_str();
    values.mode = 1;
    values.skipBootLoader = 0;
    ASSERT_TRUE(ProjMgrIF::Get()->ShowTool());
    ProjMgrIF::Get()->GetDocument()->UpdateAllViews(nullptr, ProjMgrIF::kHintReloaded);
    ASSERT_NE(FlashView(), nullptr);
    CloseWatch closes(Frame());

    // Once the data goes out: the signal, then a look at the window while the
    // download still runs after the close the signal asked for.
    bool signalled = false;
    bool upAfterTheClose = false;
    std::string told;
    QTimer timer;
    QObject::connect(
        &timer, &QTimer::timeout,
        [&]
        {
            if (!FlashView()->IsDownloading())
                return;
            if (!signalled)
            {
                const Lines traffic = simulator->Traffic();
                if (std::any_of(traffic.begin() + static_cast<std::ptrdiff_t>(trafficBefore), traffic.end(),
                                [](const std::string& line) { return line.rfind("W 34 25", 0) == 0; }))
                {
                    signalled = true;
                    ASSERT_EQ(std::raise(SIGTERM), 0);
                }
            }
            else if (closes.closes > 0 && told.empty())
            {
                upAfterTheClose = Frame().isVisible();
                told = Frame().GetFrameStatusBar()->GetMessage().toStdString();
                SaveShot(Frame(), "demo-sim-signal-during-download.png");
            }
        });
    timer.start(20);
    boxes.Answer(zyn::IDYES); // the warning that the flash will be overwritten
    trafficBefore = simulator->Traffic().size();
    dynamic_cast<QPushButton*>(zyn::FindControl(*FlashView(), CFlashLdrView::kStartDownload))->click();
    timer.stop();

    ASSERT_TRUE(signalled) << "the data never went out\n" << simulator->Output();
    EXPECT_FALSE(told.empty()) << "the signal's close never reached the window during the download";
    EXPECT_TRUE(upAfterTheClose);
    EXPECT_EQ(told, "The window closes once the wait for the Flash Loader's download has ended.");
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Download complete.");
    EXPECT_EQ(LastDownload().dataBytes, 0x10000u);
    EXPECT_EQ(Text(CFlashLdrView::kReturned), Text(CFlashLdrView::kExpected)) << "the device's checksum";
    const int closesDuring = closes.closes;

    ASSERT_TRUE(RunEventLoopUntil([&] { return !Frame().isVisible(); }));
    RunEventLoopFor(50);
    EXPECT_EQ(closes.closes, closesDuring + 1) << "carried out once";
    EXPECT_EQ(app->GetEndSignal(), SIGTERM);
    EXPECT_TRUE(boxes.shown().size() == 1u) << "only the download's question";
}

// The user clicks "Power on" on a board that raises its error bit, and while
// the write waits for the stopped board's reply clicks the close button of
// the Projector Control window (restored, so it has its own title bar). The
// click is the window's close, put off as the main window's is and told in
// the status bar; once the board answers, the write's failure box comes up
// and is answered, and then the window closes, once, with nothing to click
// again. The main window stays.
TEST_F(WaitsOnTheSimulator, AToolWindowClosedDuringAReplyWaitClosesAfterTheFailureBox)
{
    StartDemo({"--bus-khz", "0", "--raise-error", "1"});
    OpenPanel();
    zyn::QtMessageBoxService realBoxes;
    const zyn::MessageBoxServiceOverride useRealBoxes(realBoxes);
    Button("Soft reset")->click(); // the link is open and has talked to the board; no write yet
    ASSERT_TRUE(Saw("W 36 f0")) << simulator->Output();
    I2C* link = ProjrCtrlTool::Get()->GetTransport();
    ASSERT_NE(link, nullptr);
    zyn::MdiChildFrame* window = ProjrCtrlView::Get()->GetParentFrame();
    ASSERT_NE(window, nullptr);
    const QPointer<zyn::MdiChildFrame> windowAlive(window);
    window->showNormal();
    window->setGeometry(20, 20, 760, 420);
    ASSERT_TRUE(RunEventLoopUntilPainted(Frame()));
    const std::optional<QPoint> closeButton = CloseButtonOf(*window);
    ASSERT_TRUE(closeButton.has_value()) << "the restored window has its title bar";
    CloseWatch closes(*window);
    ASSERT_TRUE(simulator->Signal(SIGSTOP));
    const ContinueAtTheEnd continueAtTheEnd{*simulator};

    bool clicked = false;
    std::string told;
    bool upWhenTold = false;
    QTimer duringTheWait;
    QObject::connect(&duringTheWait, &QTimer::timeout,
                     [&]
                     {
                         if (!clicked && link->IsInTransaction())
                         {
                             clicked = true;
                             PostClick(*window, QPointF(*closeButton));
                         }
                         else if (clicked && closes.closes > 0 && told.empty())
                         {
                             duringTheWait.stop();
                             told = Frame().GetFrameStatusBar()->GetMessage().toStdString();
                             upWhenTold = windowAlive && window->isVisible();
                             SaveShot(Frame(), "demo-sim-tool-window-close-kept.png");
                             simulator->Signal(SIGCONT);
                         }
                     });
    duringTheWait.start(20);

    QString failure;
    bool upUnderTheBox = false;
    std::size_t putOffUnderTheBox = 0;
    const WhenABoxShows person(
        [&](QWidget& shown)
        {
            auto* box = qobject_cast<QMessageBox*>(&shown);
            ASSERT_NE(box, nullptr) << "the box up is a message box";
            failure = box->text();
            // Looked at once the box's loop has had its turn, the put-off
            // close's among it.
            AtTheBoxLoopsFirstRest(*box,
                                   [&, box]
                                   {
                                       upUnderTheBox = windowAlive && window->isVisible();
                                       putOffUnderTheBox = zyn::GuiWaits::PutOffCount();
                                       QMetaObject::invokeMethod(
                                           box, [box] { PostReturnIn(*box); }, Qt::QueuedConnection);
                                   });
        });
    PostClick(*Control<QCheckBox>("pc_power")); // from the event loop, as a person's click comes
    ASSERT_TRUE(RunEventLoopUntil([&] { return windowAlive.isNull(); }))
        << "failure box: " << failure.toStdString() << "\n"
        << simulator->Output();

    EXPECT_TRUE(clicked);
    EXPECT_TRUE(upWhenTold) << "closed under the wait";
    EXPECT_EQ(told,
              "The Projector Control window closes once the wait for the device's reply has ended. Press "
              "Cancel to end it sooner.");
    EXPECT_EQ(failure.toStdString(), "Command \"Power\": Projector error (\"pc_status & 0x80\")");
    EXPECT_TRUE(upUnderTheBox) << "the close ran in the box's loop";
    EXPECT_EQ(putOffUnderTheBox, 1u);
    EXPECT_EQ(closes.closes, 2) << "asked once during the wait, carried out once after the box";
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(zyn::GuiWaits::PutOffCount(), 0u);
}

// The user starts a batch file on the page and, during its pause, a
// download of the Flash Loader over the same link. The download runs to its
// end in the events the pause lets through, and the run's next line waits
// for it: the run says so once, in the Projector Control pane and in its run
// log between the pause and the next line, instead of holding that line
// back in silence.
TEST_F(WaitsOnTheSimulator, ARunWhosePauseADownloadOutlastsSaysOnceThatItWaitsForIt)
{
    const fs::path images = dir / "images";
    fs::create_directories(images);
    const std::string whole = FileBytes(SourceFile("samples/demo-flash.img"));
    const fs::path image = images / "small.img";
    std::ofstream(image, std::ios::binary) << whole.substr(0, 0x10000);
    StartDemo();
    OpenPanel();
    LeapingClock clock;
    CDefaults::Values& values = ProjMgrIF::Get()->Defaults().current;
    values.imagePath = image.string().c_str();
    values.mode = 1;
    values.skipBootLoader = 0;
    BatchFilePage* batch = BatchPage();
    ASSERT_NE(batch, nullptr);
    const fs::path file = WriteBatch("held.bf", "w 36 20 40\n"
                                                "d 7fff\n" // 33 s: ended once the download is over
                                                "w 36 20 41\n");
    const std::string told =
        "Batch file " + file.string() + " waits until the Flash Loader has ended its download.";
    const auto toldTimes = [&]
    { return std::count(projectorLog.lines.begin(), projectorLog.lines.end(), told); };

    bool downloaded = false;
    long toldDuringTheDownload = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         if (downloaded || zyn::GuiWaits::What() != QStringLiteral("the batch run's pause"))
                             return;
                         downloaded = true;
                         timer.stop();
                         ASSERT_TRUE(ProjMgrIF::Get()->ShowTool());
                         ProjMgrIF::Get()->GetDocument()->UpdateAllViews(nullptr, ProjMgrIF::kHintReloaded);
                         boxes.Answer(zyn::IDYES); // the warning that the flash will be overwritten
                         trafficBefore = simulator->Traffic().size();
                         // Runs the whole download, the run's pause below it.
                         dynamic_cast<QPushButton*>(
                             zyn::FindControl(*FlashView(), CFlashLdrView::kStartDownload))
                             ->click();
                         toldDuringTheDownload = toldTimes();
                         clock.Leap(0x8000); // the rest of the pause
                     });
    timer.start(20);
    int reason = -1;
    batch->RequestRun(file.string().c_str(), [&](int ended) { reason = ended; });
    ASSERT_TRUE(WaitUntil([&] { return reason != -1; }, 120000)) << simulator->Output();
    timer.stop();

    ASSERT_TRUE(downloaded) << "the pause never ran";
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Download complete.");
    EXPECT_EQ(toldDuringTheDownload, 1) << testing::PrintToString(projectorLog.lines);
    EXPECT_EQ(toldTimes(), 1);
    EXPECT_EQ(reason, BatchInterpreter::kCompleted);
    const Lines logged = RunLogLines(dir / "held.log");
    const auto at = [&](const std::string& line)
    { return std::find(logged.begin(), logged.end(), line) - logged.begin(); };
    EXPECT_LT(at("d 7fff"), at(told)) << testing::PrintToString(logged);
    EXPECT_LT(at(told), at("w 36 20 41")) << testing::PrintToString(logged);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), told), 1);
    // The run's next line came after the whole download.
    const Lines traffic = simulator->Traffic();
    const auto next = std::find(traffic.begin(), traffic.end(), "W 36 20 41");
    ASSERT_NE(next, traffic.end());
    EXPECT_EQ(std::find_if(next, traffic.end(),
                           [](const std::string& line) { return line.rfind("W 34 ", 0) == 0; }),
              traffic.end());
    EXPECT_EQ(LastDownload().dataBytes, 0x10000u);
}
} // namespace
