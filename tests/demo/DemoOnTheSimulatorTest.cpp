// The demo as ./run starts it: the zynsim program as a process of its own,
// the demo's settings pointed at its terminal by scripts/demo-sim-settings,
// and the suite (offscreen) with the projector-control tool and the Flash
// Loader talking to it through the serial bridge link. What the suite shows
// is checked against the bus traffic the simulator printed.
#include "DemoOnTheSimulator.h"

#include "LinkTestSupport.h"
#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/shell/FrameStatusBar.h"
#include "app/shell/QVOutputBar.h"
#include "app/tools/CSelectionPage.h"
#include "app/tools/ToolRegistry.h"
#include "flash/loader/CFlashLdrView.h"
#include "flash/loader/ProjMgrIF.h"
#include "flash/loader/StatusLine.h"
#include "layout/pages/LayoutPage.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/ButtonWidget.h"
#include "layout/widgets/EditWidget.h"
#include "layout/widgets/IWidget.h"
#include "links/core/I2CLinkSettings.h"
#include "log/view/LogViewCtrl.h"
#include "platform/gui/CommandLineInfo.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/Document.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/QtMessageBoxService.h"
#include "projector/DemoPanelSupport.h"
#include "projector/ProjectorShell.h"
#include "projector/batch/BatchFilePage.h"
#include "projector/tool/ProjControl_I2CPage.h"
#include "sim/DemoController.h"
#include "support/PostedClick.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <csignal>
#include <fstream>
#include <cstdio>
#include <optional>
#include <sstream>

namespace
{
using zyn::test::PostClick;
namespace fs = std::filesystem;
using zyn::test::SimulatorProcess;
using zyn::test::SaveShot;
using zyn::test::SourceFile;
using Lines = std::vector<std::string>;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using zyn::test::ByteVector;
using zyn::test::CloseWatch;
using zyn::test::ContinueAtTheEnd;
using zyn::test::DemoOnTheSimulator;
using zyn::test::Find;
using zyn::test::FlashDownloadOnTheSimulator;
using zyn::test::WaitUntil;

// The projector tool's pane names the panel files it loads from the start,
// under its heading.
TEST_F(DemoOnTheSimulator, StartUpListsThePanelFilesUnderTheirHeading)
{
    StartDemo();
    const std::string demo = SourceFile("samples/demo.projector");
    const auto heading = std::find(projectorLog.lines.begin(), projectorLog.lines.end(), "Current Projector files: ");
    ASSERT_NE(heading, projectorLog.lines.end()) << testing::PrintToString(projectorLog.lines);
    ASSERT_NE(heading + 1, projectorLog.lines.end()) << "the heading stands alone";
    EXPECT_EQ(heading[1], "1." + demo);

    // The pane shows it once the application's idle time has passed.
    OpenPanel();
    Frame().GetQVOutputBar()->SelectPane("Projector Control");
    for (long count = 0; app->OnIdle(count) && count < 100; ++count)
    {
    }
    std::string shown;
    Frame().GetQVOutputBar()->FindPane("Projector Control")->GetText(false, shown);
    EXPECT_THAT(shown, HasSubstr("Current Projector files: \r\n1." + demo + "\r\n"));
    ASSERT_TRUE(zyn::test::RunEventLoopUntilPainted(Frame()));
    SaveShot(Frame(), "demo-sim-startup-files.png");
}

TEST_F(DemoOnTheSimulator, ClicksInTheUsersOrderAgreeWithTheRegistersAndTheLog)
{
    StartDemo();
    OpenPanel();

    // Power on first, the click that misaligned the tester's script.
    Control<QCheckBox>("pc_power")->click();
    ASSERT_TRUE(Saw("W 36 10 01")) << simulator->Output();
    Control<QSlider>("pc_brightness")->setValue(200);
    ASSERT_TRUE(Saw("W 36 20 c8"));
    Type("pc_name", "HALL");
    ASSERT_TRUE(Saw("W 36 30 48 41 4c 4c 00 00"));
    Button("Read all")->click();
    ASSERT_TRUE(WaitUntil([&] { return !Find(projectorLog, {"Read Cmd:Name", "Rcvd:"}).empty(); }))
        << testing::PrintToString(projectorLog.lines);

    // The registers the simulator holds.
    EXPECT_EQ(Registers(0x10, 1), std::vector<std::uint8_t>{0x01});
    EXPECT_EQ(Registers(0x20, 1), std::vector<std::uint8_t>{200});
    EXPECT_EQ(Registers(0x22, 2), (std::vector<std::uint8_t>{0x00, 0xdc}));
    EXPECT_EQ(Registers(0x30, 5), (std::vector<std::uint8_t>{'H', 'A', 'L', 'L', 0}));
    // Reading named each register with the bridge's two-byte sub-address and
    // wrote nothing.
    for (const char* read : {"W 36 00 10", "W 36 00 20", "W 36 00 22", "W 36 00 30"})
        EXPECT_TRUE(Saw(read)) << read;

    // The widgets show them.
    EXPECT_TRUE(Control<QCheckBox>("pc_power")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("pc_mute")->isChecked());
    EXPECT_EQ(Control<QComboBox>("pc_input")->currentText().toStdString(), "HDMI");
    EXPECT_EQ(Control<QSlider>("pc_brightness")->value(), 200);
    EXPECT_EQ(Edit("pc_gamma")->text().toStdString(), "2.2");
    EXPECT_EQ(Edit("pc_name")->text().toStdString(), "HALL");

    // The output window's lines say the same, with no error anywhere.
    EXPECT_THAT(Find(projectorLog, {"Read Cmd:Power", "Rcvd:"}), HasSubstr("00 01"));
    EXPECT_THAT(Find(projectorLog, {"Read Cmd:Brightness", "Rcvd:"}), HasSubstr("00 c8"));
    EXPECT_THAT(Find(projectorLog, {"Read Cmd:Gamma", "Rcvd:"}), HasSubstr("00 00 dc"));
    EXPECT_THAT(Find(projectorLog, {"Read Cmd:Name", "Rcvd:"}), HasSubstr("00 48 41 4c 4c 00"));
    EXPECT_THAT(projectorLog.lines, Not(Contains(HasSubstr("rror"))));
    EXPECT_TRUE(boxes.shown().empty());

    // The temperature with its hold-off, then a write and read of the same
    // register in the other order.
    Button("Read temperature")->click();
    ASSERT_TRUE(WaitUntil([&] { return !Find(projectorLog, {"Read Cmd:ReadTemp", "Rcvd:"}).empty(); }));
    EXPECT_DOUBLE_EQ(static_cast<double>(FieldList::GetInstance().Find("pc_temp")->GetValue()) / 10.0, 23.5)
        << testing::PrintToString(projectorLog.lines);
    Type("pc_gamma", "2.50");
    ASSERT_TRUE(Saw("W 36 22 00 fa"));
    Button("Read all")->click();
    ASSERT_TRUE(WaitUntil([&] { return Edit("pc_gamma")->text() == QStringLiteral("2.5"); }));
    EXPECT_EQ(Registers(0x22, 2), (std::vector<std::uint8_t>{0x00, 0xfa}));

    // The panel after the session, with the output window showing the traffic.
    Frame().GetQVOutputBar()->SelectPane("Projector Control");
    ASSERT_TRUE(zyn::test::RunEventLoopUntilPainted(Frame()));
    SaveShot(Frame(), "demo-sim-panel.png");
}

TEST_F(DemoOnTheSimulator, RaisedErrorBitEndsTheQueueThroughTheSuitesErrorPath)
{
    // The error bit goes up with the first write: the power register.
    StartDemo({"--bus-khz", "0", "--raise-error", "1"});
    OpenPanel();
    boxes.Answer(zyn::IDOK);
    Control<QCheckBox>("pc_power")->click();
    ASSERT_TRUE(WaitUntil([&] { return !boxes.shown().empty(); })) << simulator->Output();
    EXPECT_EQ(boxes.shown()[0].text.str(), "Command \"Power\": Projector error (\"pc_status & 0x80\")");
    EXPECT_FALSE(Find(projectorLog, {"Command \"Power\": Projector error"}).empty());
    // The brightness write that powering on queues never went out.
    const Lines traffic = simulator->Traffic();
    EXPECT_THAT(traffic, Contains("W 36 10 01"));
    EXPECT_THAT(traffic, Not(Contains(HasSubstr("W 36 20 "))));

    // The power the failed write was to switch on shows as the board has it.
    EXPECT_FALSE(Control<QCheckBox>("pc_power")->isChecked());

    // A soft reset (which checks no error) clears it; the next writes go
    // through, the brightness too now that the power is on.
    Button("Soft reset")->click();
    ASSERT_TRUE(Saw("W 36 f0"));
    Control<QCheckBox>("pc_power")->click();
    Control<QSlider>("pc_brightness")->setValue(90);
    ASSERT_TRUE(Saw("W 36 20 5a"));
    EXPECT_TRUE(Control<QCheckBox>("pc_power")->isChecked());
    EXPECT_EQ(boxes.shown().size(), 1u);
}

long long MsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The board stops answering (its program stopped, as with kill -STOP) and
// the user presses "Read all": while the link waits for the reply the window
// goes on painting and takes a timer and the Cancel button, a click anywhere
// else is dropped, and nothing the timer does reaches the line. Cancel ends
// the run after the read in progress.
TEST_F(DemoOnTheSimulator, ReadAllOnABoardThatDoesNotAnswerKeepsTheWindowAliveAndEndsAtCancel)
{
    StartDemo();
    OpenPanel();
    zyn::test::ChannelLines serialLog{"Serial Errors"};
    // The link is open and has talked to the board.
    Button("Soft reset")->click();
    ASSERT_TRUE(Saw("W 36 f0")) << simulator->Output();
    const std::size_t trafficBefore = simulator->Traffic().size();
    const std::size_t logBefore = projectorLog.lines.size();

    ASSERT_TRUE(simulator->Signal(SIGSTOP));
    struct Continue
    {
        SimulatorProcess& simulator;
        ~Continue() { simulator.Signal(SIGCONT); }
    } continueAtTheEnd{*simulator};

    I2C* link = ProjrCtrlTool::Get()->GetTransport();
    ASSERT_NE(link, nullptr);
    ButtonWidget* cancel = Button("Cancel");
    ButtonWidget* readTemperature = Button("Read temperature");
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(readTemperature, nullptr);

    using SteadyClock = std::chrono::steady_clock;
    Lines events;
    SteadyClock::time_point cancelClicked;
    SteadyClock::time_point cancelTaken;
    SteadyClock::time_point repainted;
    int timerWrite = -1;
    bool clicked = false;

    // Paint events of the page's panel once the Cancel click is on its way.
    QWidget* panel = page->GetPanel();
    ASSERT_NE(panel, nullptr);
    zyn::test::NextPaint paintWatch(*panel);

    const QMetaObject::Connection cancelWatch = QObject::connect(
        cancel, &QPushButton::clicked,
        [&]
        {
            cancelTaken = SteadyClock::now();
            events.push_back(link->IsInTransaction() ? "Cancel taken during the reply wait" : "Cancel taken");
            EXPECT_TRUE(ProjrCtrlTool::Get()->GetCancel()) << "the button's own action ran first";
        });
    // A timer of the window: once the read waits for its reply it tries the
    // link itself, then the user clicks elsewhere and on Cancel.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         if (clicked || !link->IsInTransaction())
                             return;
                         clicked = true;
                         events.push_back("timer during the reply wait");
                         const std::uint8_t level = 0x40;
                         timerWrite = link->SendData(&level, 0x36, 0x20, 1);
                         events.push_back(timerWrite == 0 ? "timer's write went out" : "timer's write refused");
                         SaveShot(Frame(), "demo-sim-read-all-board-silent.png");
                         PostClick(*readTemperature);
                         cancelClicked = SteadyClock::now();
                         paintWatch.onPaint = [&]
                         {
                             repainted = SteadyClock::now();
                             events.push_back(link->IsInTransaction() ? "repainted during the reply wait"
                                                                      : "repainted");
                         };
                         panel->update();
                         PostClick(*cancel);
                     });
    timer.start(20);
    Button("Read all")->click(); // returns once the run has ended
    events.push_back("Read all ended");
    timer.stop();
    QObject::disconnect(cancelWatch);

    ASSERT_TRUE(clicked) << "the read never waited";
    // The paint and the Cancel click are handled in the same pass over the
    // events, in the order the window system sends them.
    ASSERT_THAT(events, Contains("repainted during the reply wait")) << testing::PrintToString(events);
    std::erase(events, "repainted during the reply wait");
    EXPECT_EQ(events, (Lines{"timer during the reply wait", "timer's write refused",
                             "Cancel taken during the reply wait", "Read all ended"}));
    const long long cancelMs = MsBetween(cancelClicked, cancelTaken);
    const long long paintMs = MsBetween(cancelClicked, repainted);
    std::printf("Cancel clicked during the reply wait: taken after %lld ms, the page repainted after %lld ms\n",
                cancelMs, paintMs);
    RecordProperty("cancel_taken_ms", static_cast<int>(cancelMs));
    RecordProperty("repainted_ms", static_cast<int>(paintMs));

    // The run ended after the status read in progress: no register was read.
    const Lines runLog(projectorLog.lines.begin() + static_cast<std::ptrdiff_t>(logBefore), projectorLog.lines.end());
    EXPECT_THAT(runLog, Contains(AllOf(HasSubstr("Read Cmd:status"), HasSubstr("SendRead(FAILED(1))"))))
        << testing::PrintToString(runLog);
    for (const char* command : {"Read Cmd:Power", "Read Cmd:Brightness", "Read Cmd:Gamma", "Read Cmd:Name",
                                "Read Cmd:ReadTemp"})
        EXPECT_THAT(runLog, Not(Contains(HasSubstr(command)))) << command;
    EXPECT_THAT(serialLog.lines, Contains("Error: IICWrite refused: IICRead is still waiting for its reply on "
                                          "this link; nothing was sent."));
    EXPECT_THAT(serialLog.lines, Contains("Error: Timeout - No response received."));

    // At the application's next idle time the tool says the run was
    // cancelled and clears the flag.
    for (long count = 0; app->OnIdle(count) && count < 100; ++count)
    {
    }
    EXPECT_FALSE(ProjrCtrlTool::Get()->GetCancel());
    EXPECT_THAT(projectorLog.lines, Contains(ProjrCtrlTool::kCanceledText));

    // The board answers again. It finds the one request of the run on the
    // line and answers it; the next "Read all" reads every register.
    ASSERT_TRUE(simulator->Signal(SIGCONT));
    ASSERT_TRUE(WaitUntil([&] { return simulator->Traffic().size() >= trafficBefore + 2; }))
        << simulator->Output();
    Button("Read all")->click();
    ASSERT_TRUE(WaitUntil([&] { return !Find(projectorLog, {"Read Cmd:Name", "Rcvd:"}).empty(); }))
        << testing::PrintToString(projectorLog.lines);
    const Lines traffic = simulator->Traffic();
    const Lines since(traffic.begin() + static_cast<std::ptrdiff_t>(trafficBefore), traffic.end());
    ASSERT_GE(since.size(), 5u) << testing::PrintToString(since);
    EXPECT_EQ(Lines(since.begin(), since.begin() + 5),
              (Lines{"W 36 00 00", "R 37 1", // the silent run's status read, answered late
                     "W 36 00 00", "R 37 1", "W 36 00 10"})) // the next run: the first read of a register
        << testing::PrintToString(since);
    EXPECT_THAT(since, Not(Contains(HasSubstr("W 36 20 ")))) << "the timer's write never reached the board";
    // The click on "Read temperature" during the wait was dropped, not run later.
    EXPECT_THAT(projectorLog.lines, Not(Contains(HasSubstr("Read Cmd:ReadTemp"))));
    EXPECT_TRUE(boxes.shown().empty());
}

// The user closes the main window (its close box, Alt+F4, a logout: a close
// queued to the window) while "Read all" waits for a silent board's reply,
// and the board answers after. The window stays up until the run has ended,
// saying so in the status bar, and closes then; the run reads every register.
TEST_F(DemoOnTheSimulator, MainWindowClosedDuringReadAllsReplyWaitClosesOnceTheRunHasEnded)
{
    StartDemo();
    OpenPanel();
    Button("Soft reset")->click();
    ASSERT_TRUE(Saw("W 36 f0")) << simulator->Output();
    const std::size_t logBefore = projectorLog.lines.size();
    ASSERT_TRUE(simulator->Signal(SIGSTOP));
    const ContinueAtTheEnd continueAtTheEnd{*simulator};
    I2C* link = ProjrCtrlTool::Get()->GetTransport();
    ASSERT_NE(link, nullptr);

    CloseWatch closes;
    Frame().installEventFilter(&closes);
    int step = 0;
    bool shownAfterTheClose = false;
    QString told;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         if (step == 0 && link->IsInTransaction())
                         {
                             step = 1;
                             QMetaObject::invokeMethod(&Frame(), &QWidget::close, Qt::QueuedConnection);
                         }
                         else if (step == 1 && closes.closes > 0)
                         {
                             step = 2;
                             shownAfterTheClose = Frame().isVisible();
                             told = Frame().GetFrameStatusBar()->GetMessage();
                             SaveShot(Frame(), "demo-sim-close-during-reply-wait.png");
                             simulator->Signal(SIGCONT);
                         }
                     });
    timer.start(20);
    Button("Read all")->click(); // returns once the run has ended
    timer.stop();
    Frame().removeEventFilter(&closes);

    ASSERT_EQ(step, 2) << "the close never reached the window during the wait";
    EXPECT_TRUE(shownAfterTheClose);
    // The panel's Cancel ends Read all, so it is named.
    EXPECT_EQ(told.toStdString(), "The window closes once the wait for the device's reply has ended. Press Cancel to "
                                  "end it sooner.");
    EXPECT_TRUE(Frame().isVisible()) << "closed under the run";
    const Lines runLog(projectorLog.lines.begin() + static_cast<std::ptrdiff_t>(logBefore), projectorLog.lines.end());
    EXPECT_THAT(runLog, Contains(AllOf(HasSubstr("Read Cmd:Name"), HasSubstr("Rcvd:"))))
        << testing::PrintToString(runLog);

    // Back in the event loop the close is carried out, the tool's window with it.
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return !Frame().isVisible(); }));
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([] { return ProjrCtrlView::Get() == nullptr; }));
    EXPECT_TRUE(boxes.shown().empty());
}

// The user clicks "Power on" on a board that raises its error bit, and closes
// the main window (Alt+F4) while the write waits for the stopped board's
// reply. Once the board answers, the write's failure box comes up and stays
// up: the close put off during the wait is carried out once the box is
// answered and the code that raised it has returned, and once. Never under
// that code, which stands on the tool's document the close deletes.
TEST_F(DemoOnTheSimulator, FailureBoxAfterAWaitIsAnsweredBeforeThePutOffCloseIsCarriedOut)
{
    StartDemo({"--bus-khz", "0", "--raise-error", "1"});
    OpenPanel();
    zyn::QtMessageBoxService realBoxes;
    const zyn::MessageBoxServiceOverride useRealBoxes(realBoxes);
    Button("Soft reset")->click(); // the link is open and has talked to the board; no write yet
    ASSERT_TRUE(Saw("W 36 f0")) << simulator->Output();
    I2C* link = ProjrCtrlTool::Get()->GetTransport();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(simulator->Signal(SIGSTOP));
    const ContinueAtTheEnd continueAtTheEnd{*simulator};

    CloseWatch closes;
    Frame().installEventFilter(&closes);
    bool closeAsked = false;
    QTimer duringTheWait;
    QObject::connect(&duringTheWait, &QTimer::timeout,
                     [&]
                     {
                         if (!closeAsked && link->IsInTransaction())
                         {
                             closeAsked = true;
                             QMetaObject::invokeMethod(&Frame(), &QWidget::close, Qt::QueuedConnection);
                         }
                         else if (closeAsked && closes.closes > 0)
                         {
                             duringTheWait.stop();
                             simulator->Signal(SIGCONT);
                         }
                     });
    duringTheWait.start(20);

    QString failure;
    bool upWithTheClosePutOff = false;
    bool windowUnderTheBox = false;
    const zyn::test::WhenABoxShows person(
        [&](QWidget& shown)
        {
            auto* box = qobject_cast<QMessageBox*>(&shown);
            ASSERT_NE(box, nullptr) << "the box up is a message box";
            failure = box->text();
            // Behind everything posted before the box came up, the put-off
            // close's turn among it, and then at the box loop's next turn:
            // the close has had every chance to run by then.
            zyn::test::AtTheBoxLoopsFirstRest(
                *box,
                [&, box]
                {
                    upWithTheClosePutOff = box->isVisible() && zyn::GuiWaits::PutOffCount() == 1;
                    windowUnderTheBox = Frame().isVisible();
                    QMetaObject::invokeMethod(
                        box,
                        [box]
                        {
                            SaveShot(*box, "demo-sim-failure-box-after-putoff-close.png");
                            zyn::test::PostReturnIn(*box);
                        },
                        Qt::QueuedConnection);
                });
        });
    PostClick(*Control<QCheckBox>("pc_power")); // from the event loop, as a person's click comes
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return !Frame().isVisible(); }))
        << "failure box: " << failure.toStdString() << "\n" << simulator->Output();
    Frame().removeEventFilter(&closes);

    EXPECT_EQ(failure.toStdString(), "Command \"Power\": Projector error (\"pc_status & 0x80\")");
    EXPECT_TRUE(upWithTheClosePutOff) << "the close ran in the box's loop";
    EXPECT_TRUE(windowUnderTheBox);
    EXPECT_EQ(closes.closes, 2) << "asked once during the wait, carried out once after the box";
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([] { return ProjrCtrlView::Get() == nullptr; }));
    EXPECT_EQ(zyn::GuiWaits::PutOffCount(), 0u);
}

// The user closes the Projector Control window while a batch run pauses: the
// window stays up under the pause and goes once the pause has ended (here at
// Stop, which ends it sooner), not under it, and the run ends without it.
TEST_F(DemoOnTheSimulator, ToolClosedDuringABatchRunsPauseGoesOnceThePauseHasEnded)
{
    StartDemo();
    OpenPanel();
    const fs::path file = dir / "pause.bf";
    {
        std::ofstream out(file);
        out << "w 36 20 40\n"
               "d 7fff\n" // 33 s: ended by Stop, the longest a broken test waits
               "w 36 20 41\n";
    }
    BatchFilePage* batch = nullptr;
    for (CSelectionPage* each : ProjrCtrlView::Get()->GetPages())
        batch = batch ? batch : dynamic_cast<BatchFilePage*>(each);
    ASSERT_NE(batch, nullptr);
    zyn::MdiChildFrame* window = ProjrCtrlView::Get()->GetParentFrame();
    ASSERT_NE(window, nullptr);
    const QPointer<zyn::MdiChildFrame> windowAlive(window);
    I2C* link = ProjrCtrlTool::Get()->GetTransport();
    ASSERT_NE(link, nullptr);

    CloseWatch closes;
    window->installEventFilter(&closes);
    bool asked = false;
    bool stopped = false;
    bool upWhileThePauseRan = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         if (stopped)
                             return;
                         if (!asked)
                         {
                             // The pause runs: a wait, no transaction in it,
                             // after the write before it and before the next.
                             const Lines traffic = simulator->Traffic();
                             const bool paused = zyn::GuiWaits::IsWaiting() && !link->IsInTransaction() &&
                                                 std::find(traffic.begin(), traffic.end(), "W 36 20 40") !=
                                                     traffic.end() &&
                                                 std::find(traffic.begin(), traffic.end(), "W 36 20 41") ==
                                                     traffic.end();
                             if (paused)
                             {
                                 asked = true;
                                 QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
                             }
                         }
                         else if (closes.closes > 0)
                         {
                             upWhileThePauseRan =
                                 windowAlive && windowAlive->isVisible() && zyn::GuiWaits::IsWaiting();
                             stopped = true;
                             batch->OnStop();
                         }
                     });
    timer.start(20);
    // Run from the event loop, as a click on Run runs it: what the run hands
    // back to that loop (the closed window's deletion) is done there.
    QEventLoop loop;
    QTimer::singleShot(0, &loop,
                       [&]
                       {
                           batch->RunWithStatus(file.string().c_str()); // returns once the run has ended
                           loop.quit();
                       });
    loop.exec();
    timer.stop();
    if (windowAlive)
        windowAlive->removeEventFilter(&closes);

    ASSERT_TRUE(asked) << simulator->Output();
    ASSERT_TRUE(stopped) << "the close never reached the window during the pause";
    EXPECT_TRUE(upWhileThePauseRan) << "closed under the pause";
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([] { return ProjrCtrlView::Get() == nullptr; }));
    EXPECT_THAT(simulator->Traffic(), Not(Contains("W 36 20 41"))) << "the run went on after Stop";
    EXPECT_TRUE(boxes.shown().empty());
}

// Records for each time the link settings' listeners are told whether a
// read was still going on.
class SettingsTold : public I2CSettingsListener
{
public:
    explicit SettingsTold(const bool& reading) : m_reading(reading) { AddI2CSettingsListener(this); }
    ~SettingsTold() override { RemoveI2CSettingsListener(this); }
    SettingsTold(const SettingsTold&) = delete;
    SettingsTold& operator=(const SettingsTold&) = delete;
    void OnI2CSettingsChanged() override { duringTheRead.push_back(m_reading); }

    std::vector<bool> duringTheRead;

private:
    const bool& m_reading;
};

// The link settings change (a new bus speed) while a read of the I2C Command
// page waits for a silent board's reply. The link stays the one the read
// started on until the read has ended; then it is made anew.
TEST_F(DemoOnTheSimulator, SettingsChangedDuringTheI2CCommandPagesReplyWaitTakeEffectAfterIt)
{
    StartDemo();
    OpenPanel();
    ProjControl_I2CPage* manual = nullptr;
    for (CSelectionPage* each : ProjrCtrlView::Get()->GetPages())
        manual = manual ? manual : dynamic_cast<ProjControl_I2CPage*>(each);
    ASSERT_NE(manual, nullptr);
    manual->GetAddressEdit()->setText(QStringLiteral("36"));
    emit manual->GetAddressEdit()->textEdited(manual->GetAddressEdit()->text());
    ASSERT_TRUE(manual->CheckAddress());
    manual->GetBytesCombo()->setCurrentIndex(0);
    Button("Soft reset")->click();
    ASSERT_TRUE(Saw("W 36 f0")) << simulator->Output();
    I2C* link = ProjrCtrlTool::Get()->GetTransport();
    ASSERT_NE(link, nullptr);
    bool reading = false;
    SettingsTold told(reading);
    ASSERT_TRUE(simulator->Signal(SIGSTOP));
    const ContinueAtTheEnd continueAtTheEnd{*simulator};

    bool changed = false;
    bool sameLinkUnderTheWait = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         if (changed || !link->IsInTransaction())
                             return;
                         changed = true;
                         SetI2CSpeedSetting(GetI2CSettings().speed);
                         sameLinkUnderTheWait = ProjrCtrlTool::Get()->GetTransport() == link;
                         simulator->Signal(SIGCONT);
                     });
    timer.start(20);
    reading = true;
    manual->OnRead(); // returns once the read has ended
    reading = false;
    timer.stop();

    ASSERT_TRUE(changed) << "the read never waited";
    EXPECT_TRUE(sameLinkUnderTheWait);
    EXPECT_TRUE(told.duringTheRead.empty()) << "told under the read";
    EXPECT_THAT(simulator->Traffic(), Contains("R 37 1"));
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return !told.duringTheRead.empty(); }));
    EXPECT_EQ(told.duringTheRead, std::vector<bool>{false});
    // The page reads on the link made anew.
    const std::size_t trafficBefore = simulator->Traffic().size();
    manual->OnRead();
    EXPECT_TRUE(WaitUntil([&] { return simulator->Traffic().size() > trafficBefore; })) << simulator->Output();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text.str();
}

// The user closes the Projector Control window, which closes its link, and
// opens it again later: the simulated board is still there with what was
// written to it, and "Read all" reads it into the panel.
TEST_F(DemoOnTheSimulator, ProjectorControlClosedAndReopenedReadsAllAgain)
{
    StartDemo();
    OpenPanel();
    Control<QCheckBox>("pc_power")->click();
    ASSERT_TRUE(Saw("W 36 10 01")) << simulator->Output();
    Control<QSlider>("pc_brightness")->setValue(150);
    ASSERT_TRUE(Saw("W 36 20 96"));
    Type("pc_gamma", "2.40");
    ASSERT_TRUE(Saw("W 36 22 00 f0"));

    // The window's close box.
    zyn::MdiChildFrame* window = ProjrCtrlView::Get()->GetParentFrame();
    ASSERT_NE(window, nullptr);
    window->close();
    // The frame goes from the event loop.
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([] { return ProjrCtrlView::Get() == nullptr; }));
    ASSERT_TRUE(
        WaitUntil([&] { return simulator->Output().find("the terminal was closed") != std::string::npos; }))
        << simulator->Output();
    // Longer than the moment the simulator used to give a closed terminal.
    WaitUntil([] { return false; }, 2000);
    ASSERT_FALSE(simulator->WaitForExit(std::chrono::milliseconds(0))) << simulator->Output();

    // Opened again from the project bar; the panel's fields start afresh.
    const std::size_t linesBefore = projectorLog.lines.size();
    OpenPanel();
    Button("Read all")->click();
    const auto readName = [&]
    {
        for (std::size_t i = linesBefore; i < projectorLog.lines.size(); ++i)
            if (projectorLog.lines[i].find("Read Cmd:Name") != std::string::npos &&
                projectorLog.lines[i].find("Rcvd:") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil(readName)) << testing::PrintToString(projectorLog.lines) << simulator->Output();
    EXPECT_TRUE(Control<QCheckBox>("pc_power")->isChecked());
    EXPECT_EQ(Control<QSlider>("pc_brightness")->value(), 150);
    EXPECT_EQ(Edit("pc_gamma")->text().toStdString(), "2.4");
    EXPECT_EQ(Edit("pc_name")->text().toStdString(), "DEMO") << "the power-up name";
    EXPECT_THAT(projectorLog.lines, Not(Contains(HasSubstr("rror"))));
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text.str();

    Frame().GetQVOutputBar()->SelectPane("Projector Control");
    ASSERT_TRUE(zyn::test::RunEventLoopUntilPainted(Frame()));
    SaveShot(Frame(), "demo-sim-reopened-read-all.png");
}

TEST_F(FlashDownloadOnTheSimulator, CompleteDownloadThenAPartialOneSendingOnlyTheChangedSectors)
{
    // The images in a folder of their own: the loader keeps its cache beside them.
    const fs::path images = dir / "images";
    fs::create_directories(images);
    fs::copy_file(SourceFile("samples/demo-flash.img"), images / "demo-flash.img");
    fs::copy_file(SourceFile("samples/demo-flash-update.img"), images / "demo-flash-update.img");
    StartDemo();

    // A look at the window half-way through the data, taken as the status
    // bar shows it.
    bool shot = false;
    std::vector<unsigned long> shown; // the byte counts the status bar showed
    const QMetaObject::Connection watch = QObject::connect(
        Frame().GetFrameStatusBar(), &FrameStatusBar::messagePaneChanged, [&](const QString& text) {
            unsigned long sent = 0;
            if (std::sscanf(text.toStdString().c_str(), "Downloaded 0x%lx bytes", &sent) != 1)
                return;
            shown.push_back(sent);
            if (!shot && sent >= 0x10000 && sent < 0x40000)
            {
                SaveShot(Frame(), "demo-sim-flash-download.png");
                shot = true;
            }
        });

    Download(images / "demo-flash.img", 1);
    QObject::disconnect(watch);
    EXPECT_TRUE(shot) << "the download was seen with part of its data sent; the status bar showed "
                      << testing::PrintToString(shown);
    EXPECT_FALSE(Text(CFlashLdrView::kReturned).empty());
    EXPECT_EQ(Text(CFlashLdrView::kReturned), Text(CFlashLdrView::kExpected)) << "the device's checksum";
    Flashed complete = LastDownload();
    EXPECT_EQ(complete.erased, (std::vector<std::uint32_t>{0, 0x4000, 0x6000, 0x8000, 0x10000, 0x20000, 0x30000}));
    EXPECT_EQ(complete.dataBytes, 0x40000u);
    EXPECT_THAT(simulator->Output(), Not(HasSubstr("flash part:"))) << "no protocol error on the part";

    // The second image differs in the 8 KB sector at 0x6000 and the 64 KB one at 0x20000.
    Download(images / "demo-flash-update.img", 0);
    EXPECT_EQ(Text(CFlashLdrView::kReturned), Text(CFlashLdrView::kExpected));
    Flashed partial = LastDownload();
    EXPECT_EQ(partial.erased, (std::vector<std::uint32_t>{0x6000, 0x20000}));
    EXPECT_EQ(partial.dataBytes, 0x2000u + 0x10000u);
    EXPECT_THAT(simulator->Output(), Not(HasSubstr("flash part:")));
}

// The download as a user starts it on the demo: the box that asks before
// the flash is overwritten, as it shows, and the download's lines, with no
// warning about placeholder unlock values (the demo's settings carry the
// simulated part's own).
TEST_F(FlashDownloadOnTheSimulator, TheDemoDownloadAsksAndWarnsOfNothingUntrue)
{
    const fs::path images = dir / "images";
    fs::create_directories(images);
    fs::copy_file(SourceFile("samples/demo-flash.img"), images / "demo-flash.img");
    StartDemo();
    zyn::test::ChannelLines flashLog{"Flash Loader"};
    CDefaults::Values& values = ProjMgrIF::Get()->Defaults().current;
    values.imagePath = (images / "demo-flash.img").string().c_str();
    values.mode = 1;
    ASSERT_TRUE(ProjMgrIF::Get()->ShowTool());
    ProjMgrIF::Get()->GetDocument()->UpdateAllViews(nullptr, ProjMgrIF::kHintReloaded);
    ASSERT_NE(FlashView(), nullptr);
    ASSERT_TRUE(zyn::test::RunEventLoopUntilPainted(Frame()));

    // The real box this time, looked at and answered Yes from inside its loop.
    zyn::QtMessageBoxService realBoxes;
    zyn::MessageBoxServiceOverride useRealBoxes(realBoxes);
    QString asked;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll,
                     [&]
                     {
                         for (QWidget* widget : QApplication::topLevelWidgets())
                             if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                             {
                                 poll.stop();
                                 asked = box->text();
                                 SaveShot(*box, "demo-sim-flash-confirm.png");
                                 box->button(QMessageBox::Yes)->click();
                                 return;
                             }
                     });
    poll.start(20);
    dynamic_cast<QPushButton*>(zyn::FindControl(*FlashView(), CFlashLdrView::kStartDownload))->click();
    ASSERT_TRUE(WaitUntil([&] { return Text(CFlashLdrView::kStatus) == "Download complete."; }, 60000))
        << Text(CFlashLdrView::kStatus) << "\n" << testing::PrintToString(flashLog.lines);
    EXPECT_EQ(asked.toStdString(),
              "Warning: If you continue, the contents of flash memory will be replaced by the contents of "
              "the flash image file.  Also, the download will take several minutes and cannot be "
              "interrupted.\n\n"
              "Do you want to continue?");
    EXPECT_THAT(flashLog.lines, Not(Contains(HasSubstr("placeholder"))));
    EXPECT_THAT(flashLog.lines, Contains(HasSubstr("Flash load complete")));

    // The output window tall enough for every line of the download.
    Frame().GetQVOutputBar()->SelectPane("Flash Loader");
    Frame().resizeDocks({Frame().GetQVOutputBar()}, {360}, Qt::Vertical);
    ASSERT_TRUE(zyn::test::RunEventLoopUntilPainted(Frame()));
    SaveShot(Frame(), "demo-sim-flash-done.png");
}

// Where the warning holds, it is there: with the placeholder unlock values
// the simulated part, as a real one, does not enter programming mode.
TEST_F(FlashDownloadOnTheSimulator, WithThePlaceholderUnlockValuesThePartStaysOutOfProgrammingMode)
{
    const fs::path images = dir / "images";
    fs::create_directories(images);
    fs::copy_file(SourceFile("samples/demo-flash.img"), images / "demo-flash.img");
    StartDemo();
    profile.profile().DeleteKey("FlashLoader", "UnlockValue1");
    profile.profile().DeleteKey("FlashLoader", "UnlockValue2");
    zyn::test::ChannelLines flashLog{"Flash Loader"};
    CDefaults::Values& values = ProjMgrIF::Get()->Defaults().current;
    values.imagePath = (images / "demo-flash.img").string().c_str();
    values.mode = 1;
    ASSERT_TRUE(ProjMgrIF::Get()->ShowTool());
    ProjMgrIF::Get()->GetDocument()->UpdateAllViews(nullptr, ProjMgrIF::kHintReloaded);
    ASSERT_NE(FlashView(), nullptr);
    boxes.Answer(zyn::IDYES); // the warning that the flash will be overwritten
    boxes.Answer(zyn::IDOK);  // the failure
    auto* start = dynamic_cast<QPushButton*>(zyn::FindControl(*FlashView(), CFlashLdrView::kStartDownload));
    start->click();
    ASSERT_TRUE(WaitUntil([&] { return Text(CFlashLdrView::kStatus) == "Download Failed"; }, 60000))
        << Text(CFlashLdrView::kStatus) << "\n" << testing::PrintToString(flashLog.lines);
    ASSERT_FALSE(flashLog.lines.empty());
    EXPECT_EQ(flashLog.lines.front(), FlashProgrammer::kPlaceholderUnlockWarning);
    EXPECT_THAT(flashLog.lines, Contains("Error: Unable to enter device programming mode."));
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text.str(), "Error: Unable to enter device programming mode.");
    EXPECT_THAT(simulator->Output(), HasSubstr("zynsim: flash part: mode write without unlock"));
}

// The download keeps the link to itself: a batch file run from the toolbar's
// Run... list, the panel's Read all and a write of the I2C Command page,
// each tried while the data goes out, send nothing to the board and are told
// in the status bar and the "Projector Control" channel, naming the
// download; the download ends as it would have, with its checksums equal.
TEST_F(FlashDownloadOnTheSimulator, BatchReadAllAndI2CCommandWaitForNoDownloadAndSayWhy)
{
    const fs::path images = dir / "images";
    fs::create_directories(images / "parts");
    fs::copy_file(SourceFile("samples/demo-flash.img"), images / "demo-flash.img");
    fs::copy_file(SourceFile("samples/demo.bf"), images / "demo.bf");
    fs::copy_file(SourceFile("samples/parts/demo-part2.bf"), images / "parts" / "demo-part2.bf");
    StartDemo();
    OpenPanel();
    ProjrCtrlView* view = ProjrCtrlView::Get();
    BatchFilePage* batch = nullptr;
    ProjControl_I2CPage* manual = nullptr;
    for (CSelectionPage* each : view->GetPages())
    {
        batch = batch ? batch : dynamic_cast<BatchFilePage*>(each);
        manual = manual ? manual : dynamic_cast<ProjControl_I2CPage*>(each);
    }
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(manual, nullptr);
    batch->AddRecentFile((images / "demo.bf").string().c_str()); // first in the toolbar's Run... list
    // The I2C Command page set for the demo controller's soft reset.
    const auto type = [](QLineEdit* edit, const char* text)
    {
        edit->setText(QString::fromUtf8(text));
        emit edit->textEdited(edit->text());
        QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &left);
    };
    type(manual->GetAddressEdit(), "36");
    type(manual->GetSubAddressEdit(), "f0");
    type(manual->GetDataEdit(), "0");
    manual->GetBytesCombo()->setCurrentIndex(0);
    const std::size_t trafficAtStart = simulator->Traffic().size();

    CDefaults::Values& values = ProjMgrIF::Get()->Defaults().current;
    values.imagePath = (images / "demo-flash.img").string().c_str();
    values.mode = 1;
    ASSERT_TRUE(ProjMgrIF::Get()->ShowTool());
    ProjMgrIF::Get()->GetDocument()->UpdateAllViews(nullptr, ProjMgrIF::kHintReloaded);
    ASSERT_NE(FlashView(), nullptr);
    const std::string link = FlashView()->GetLinkIdentity().name;
    EXPECT_EQ(link, "serial port COM1 (" + simulator->Pty() + ")");

    // The attempts as the user makes them: clicks the download's pumping
    // lets through, once its data is going out.
    bool tried = false;
    unsigned long triedAt = 0;
    std::vector<std::string> refusalsShown;
    const QMetaObject::Connection watch = QObject::connect(
        Frame().GetFrameStatusBar(), &FrameStatusBar::messagePaneChanged, [&](const QString& text) {
            if (text.contains(QStringLiteral(" refused: ")))
                refusalsShown.push_back(text.toStdString());
            unsigned long sent = 0;
            if (tried || std::sscanf(text.toStdString().c_str(), "Downloaded 0x%lx bytes", &sent) != 1)
                return;
            tried = true;
            triedAt = sent;
            QTimer::singleShot(0, [&] {
                batch->OnRecentCommand(BatchFilePage::kFirstRecentCommand);
                Button("Read all")->click();
                manual->OnWrite();
                // After the batch file's run, which the Run... list starts from the event loop.
                QTimer::singleShot(0, [&] { SaveShot(Frame(), "demo-sim-refused-during-download.png"); });
            });
        });
    boxes.Answer(zyn::IDYES); // the warning that the flash will be overwritten
    trafficBefore = simulator->Traffic().size();
    dynamic_cast<QPushButton*>(zyn::FindControl(*FlashView(), CFlashLdrView::kStartDownload))->click();
    ASSERT_TRUE(WaitUntil([&] { return Text(CFlashLdrView::kStatus) == "Download complete."; }, 60000))
        << Text(CFlashLdrView::kStatus) << "\n" << simulator->Output();
    QObject::disconnect(watch);
    ASSERT_TRUE(tried);

    // The download went as it would have.
    EXPECT_FALSE(Text(CFlashLdrView::kReturned).empty());
    EXPECT_EQ(Text(CFlashLdrView::kReturned), Text(CFlashLdrView::kExpected)) << "the device's checksum";
    EXPECT_EQ(LastDownload().dataBytes, 0x3C000u) << "240 KB, the boot area left out";
    EXPECT_THAT(simulator->Output(), Not(HasSubstr("flash part:")));
    // Nothing but the flash part's traffic reached the board since the panel opened.
    const Lines traffic = simulator->Traffic();
    for (std::size_t i = trafficAtStart; i < traffic.size(); ++i)
    {
        EXPECT_TRUE(traffic[i].rfind("W 34 ", 0) == 0 || traffic[i].rfind("R 35 ", 0) == 0) << traffic[i];
    }
    EXPECT_FALSE(fs::exists(images / "demo.log")) << "the batch file never ran";

    // Each told once, naming the download, in the channel and the status bar.
    const std::string why = " refused: the Flash Loader is downloading over " + link +
                            ". Try again when the download has ended.";
    const std::vector<std::string> expected = {"Read all" + why, "I2C Command Write" + why,
                                               "Run of batch file " + (images / "demo.bf").string() + why};
    for (const std::string& text : expected)
    {
        EXPECT_EQ(std::count(projectorLog.lines.begin(), projectorLog.lines.end(), text), 1) << text;
        EXPECT_EQ(std::count(refusalsShown.begin(), refusalsShown.end(), text), 1) << text;
    }
    EXPECT_EQ(refusalsShown.size(), expected.size()) << testing::PrintToString(refusalsShown);
    EXPECT_EQ(batch->GetStatus().str(), "Batchfile refused: a download holds the link");
    EXPECT_EQ(boxes.shown().size(), 1u) << "only the download's question";
    std::printf("attempts made at 0x%lx bytes\n", triedAt);

    // Once the download is over the link is the panel's again.
    Button("Soft reset")->click();
    ASSERT_TRUE(Saw("W 36 f0")) << simulator->Output();
    Frame().GetQVOutputBar()->SelectPane("Projector Control");
    ASSERT_TRUE(zyn::test::RunEventLoopUntilPainted(Frame()));
    SaveShot(Frame(), "demo-sim-refusals-told.png");
}

// The complete download as the demo walk-through makes it, with the tool's
// own choices: the 16 KB boot loader area at the start stays as it is, and
// the rest of the 256 KB image, 240 KB, is erased and sent.
TEST_F(FlashDownloadOnTheSimulator, CompleteDownloadLeavesTheBootAreaAsTheToolsDefault)
{
    const fs::path images = dir / "images";
    fs::create_directories(images);
    fs::copy_file(SourceFile("samples/demo-flash.img"), images / "demo-flash.img");
    ASSERT_EQ(fs::file_size(images / "demo-flash.img"), 0x40000u);
    StartDemo();
    // What the tool starts with on the demo's settings.
    const CDefaults::Values& first = ProjMgrIF::Get()->Defaults().current;
    ASSERT_EQ(first.skipBootLoader, 1) << "the walk-through leaves the box as it comes";
    ASSERT_EQ(first.bootLoaderSizeText.str(), "16KB");
    Download(images / "demo-flash.img", 1, true);
    EXPECT_EQ(Text(CFlashLdrView::kReturned), Text(CFlashLdrView::kExpected));
    const Flashed complete = LastDownload();
    EXPECT_EQ(complete.erased, (std::vector<std::uint32_t>{0x4000, 0x6000, 0x8000, 0x10000, 0x20000, 0x30000}));
    EXPECT_EQ(complete.dataBytes, 0x3C000u) << "240 KB";
}

} // namespace
