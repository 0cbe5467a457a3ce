// While a download holds the projector-control tool's link, nothing of the
// panel, the toolbar, the batch files or the I2C Command page reaches it:
// each attempt is refused before anything is sent and told once, in the
// tool's channel and the status bar, naming the download. A download on
// another link holds nothing of this one up.
#include "projector/DemoPanelSupport.h"
#include "LinkTestSupport.h"
#include "projector/DemoPanelShell.h"
#include "projector/ProjectorShell.h"

#include "app/shell/FrameStatusBar.h"
#include "layout/pages/LayoutPage.h"
#include "links/core/LinkClaims.h"
#include "platform/gui/GuiWait.h"
#include "projector/batch/BatchFilePage.h"
#include "projector/tool/ProjControl_I2CPage.h"
#include "sim/BusI2C.h"
#include "sim/DemoController.h"
#include "support/FileBytes.h"
#include "support/Occurrences.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <fstream>

namespace
{
using namespace zyn::test;
using testing::HasSubstr;

class DownloadHoldsTheLink : public DemoPanelShell
{
protected:
    template <class P> P* PageNamed(const char* name)
    {
        for (CSelectionPage* each : View()->GetPages())
            if (each->GetName() == name)
                return dynamic_cast<P*>(each);
        return nullptr;
    }
    // Types into an edit of the I2C Command page and leaves it.
    static void Type(QLineEdit* edit, const char* text)
    {
        edit->clear();
        edit->insert(QString::fromUtf8(text));
        emit edit->textEdited(edit->text());
        QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &left);
    }
    std::string StatusBarText() { return Frame().GetFrameStatusBar()->GetMessage().toStdString(); }

    ChannelLines channel{"Projector Control"};
};

TEST_F(DownloadHoldsTheLink, EveryWayToTheLinkIsRefusedAndToldOnce)
{
    Open();
    const std::filesystem::path batchFile = dir / "reset.bf";
    std::ofstream(batchFile) << "echo resetting\nw 36 f0\n";
    const std::filesystem::path batchLog = dir / "reset.log";
    auto* batchPage = PageNamed<BatchFilePage>("Batch Files");
    ASSERT_NE(batchPage, nullptr);
    auto* manual = PageNamed<ProjControl_I2CPage>("I2C Command");
    ASSERT_NE(manual, nullptr);
    ASSERT_TRUE(Select("I2C Command"));
    Type(manual->GetAddressEdit(), "36");
    Type(manual->GetSubAddressEdit(), "f0");
    Type(manual->GetDataEdit(), "0");
    manual->GetBytesCombo()->setCurrentIndex(0);
    ASSERT_TRUE(Select("Demo"));
    auto* power = PanelControl<QCheckBox>(*page, "pc_power");
    power->click(); // on: the brightness is written too
    ASSERT_EQ(controller.Register(0x10), 0x01);
    journal.Clear();

    const zyn::LinkIdentity link = tool->GetCurrentLinkIdentity();
    ASSERT_TRUE(link.IsKnown());
    zyn::LinkClaims::Claim download = GetLinkClaims().Take(link, "the Flash Loader");
    ASSERT_TRUE(download.IsHeld());
    const std::string why = " refused: the Flash Loader is downloading over " + link.name +
                            ". Try again when the download has ended.";

    const struct
    {
        const char* name;
        std::function<void()> attempt;
        std::string told;
    } cases[] = {
        {"the panel's Read all", [&] { Button("Read all")->click(); }, "Read all" + why},
        {"Read from Projector", [&] { Command(ProjrCtrlView::kRead); }, "Read from Projector" + why},
        {"a write button", [&] { Button("Soft reset")->click(); }, "Soft reset" + why},
        {"a read button", [&] { Button("Read temperature")->click(); }, "Read temperature" + why},
        {"the link's reset", [&] { Button("Reset link")->click(); }, "Reset link" + why},
        {"an immediate change", [&] { power->click(); }, "Write of Power, Brightness" + why},
        {"Send Changed Data",
         [&]
         {
             Command(ProjrCtrlView::kToggleMode); // manual: the slider waits for Send
             PanelControl<QSlider>(*page, "pc_brightness")->setValue(90);
             Command(ProjrCtrlView::kSendChanged);
         },
         "Send Changed Data" + why},
        {"Send All Data of the Page", [&] { Command(ProjrCtrlView::kSendAll); }, "Send All Data of the Page" + why},
        {"a batch file", [&] { batchPage->RunWithStatus(batchFile.string().c_str()); },
         "Run of batch file " + batchFile.string() + why},
        {"the I2C Command page's Write", [&] { manual->OnWrite(); }, "I2C Command Write" + why},
        {"the I2C Command page's Read", [&] { manual->OnRead(); }, "I2C Command Read" + why},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = channel.lines.size();
        c.attempt();
        EXPECT_TRUE(journal.Entries().empty()) << "nothing reached the link";
        const std::vector<std::string> told(channel.lines.begin() + static_cast<std::ptrdiff_t>(before),
                                            channel.lines.end());
        EXPECT_EQ(told, std::vector<std::string>{c.told}) << "told once";
        EXPECT_EQ(StatusBarText(), c.told);
    }
    EXPECT_EQ(download.Refusals(), std::size(cases));
    EXPECT_TRUE(power->isChecked()) << "the refused change is put back: the board's power is on";
    EXPECT_FALSE(std::filesystem::exists(batchLog)) << "a refused run leaves no run log";
    EXPECT_EQ(batchPage->GetStatus().str(), "Batchfile refused: a download holds the link");
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(controller.SoftResets(), 0);
    SaveShot(Frame(), "projector-refused-during-download.png");

    // Once the download has ended, the same attempts go through.
    download.Release();
    Command(ProjrCtrlView::kSendChanged);
    EXPECT_EQ(controller.Register(0x20), 90) << "the change a refused Send Changed Data left on the panel";
    Button("Soft reset")->click();
    EXPECT_EQ(controller.SoftResets(), 1);
    EXPECT_EQ(batchPage->RunWithStatus(batchFile.string().c_str()), BatchInterpreter::kCompleted);
    EXPECT_EQ(controller.SoftResets(), 2);
    EXPECT_TRUE(std::filesystem::exists(batchLog));
}

TEST_F(DownloadHoldsTheLink, ADownloadOnAnotherLinkHoldsNothingUp)
{
    Open();
    const zyn::LinkIdentity elsewhere{"serial /dev/elsewhere", "serial port COM9 (/dev/elsewhere)"};
    ASSERT_FALSE(elsewhere.SameLinkAs(tool->GetCurrentLinkIdentity()));
    const zyn::LinkClaims::Claim download = GetLinkClaims().Take(elsewhere, "the Flash Loader");
    controller.SetRegister(0x10, 0x01); // power on: the brightness is read too
    controller.SetRegister(0x20, 0x55);
    Button("Read all")->click();
    EXPECT_EQ(PanelControl<QSlider>(*page, "pc_brightness")->value(), 0x55);
    Button("Soft reset")->click();
    EXPECT_EQ(controller.SoftResets(), 1);
    EXPECT_THAT(channel.lines, testing::Not(testing::Contains(HasSubstr("refused"))));
    EXPECT_EQ(download.Refusals(), 0u);
}

// A batch file the command line asked for is not refused but waits for the
// download's end, said once, and then runs: the start that asked for a
// batch file and a download runs both.
TEST_F(DownloadHoldsTheLink, ACommandLineBatchFileWaitsForTheDownloadsEnd)
{
    const std::string batch = (dir / "auto.bf").string();
    std::ofstream(batch) << "w 36 f0\n";
    Start({CString(("-runbatch:" + batch).c_str())});
    zyn::LinkClaims::Claim download = GetLinkClaims().Take(tool->GetCurrentLinkIdentity(), "the Flash Loader");
    const std::string told = "-runbatch:" + batch + " waits until the Flash Loader has ended its download.";
    const auto toldTimes = [&] { return std::count(channel.lines.begin(), channel.lines.end(), told); };
    tool->OnIdle(1); // the first idle time shows the tool, which starts the file
    ASSERT_TRUE(RunEventLoopUntil([&] { return toldTimes() == 1; })) << testing::PrintToString(channel.lines);
    RunEventLoopFor(3 * BatchFilePage::kLinkLookInterval); // it looks again meanwhile
    EXPECT_EQ(toldTimes(), 1);
    EXPECT_EQ(controller.SoftResets(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "auto.log"));
    EXPECT_TRUE(Frame().isVisible());

    download.Release();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !Frame().isVisible(); }));
    EXPECT_EQ(controller.SoftResets(), 1);
    EXPECT_EQ(app->GetExitCode(), 0);
}

// The other order: the batch file is under way, in the pause of its first
// line, when the download takes the link; the download runs to its end in
// the events the pause lets through, and the run's next line comes after
// it. The wait is said once all the same, in the channel and in the run log
// file, where it would otherwise show as a silent gap between two lines.
TEST_F(DownloadHoldsTheLink, ACommandLineBatchFileUnderWayIsToldWhenADownloadTakesItsLink)
{
    const std::string batch = (dir / "auto.bf").string();
    std::ofstream(batch) << "delay 64\nw 36 f0\necho download over\n";
    Start({CString(("-runbatch:" + batch).c_str())});
    const std::string told = "-runbatch:" + batch + " waits until the Flash Loader has ended its download.";
    const auto toldTimes = [&] { return std::count(channel.lines.begin(), channel.lines.end(), told); };
    const auto runLog = [&] { return FileBytes(dir / "auto.log"); };
    bool downloaded = false;
    // The run's pause passes on the test's clock: the download ends it once
    // it has ended itself.
    QTimer download;
    download.setInterval(5);
    QObject::connect(&download, &QTimer::timeout,
                     [&]
                     {
                         if (zyn::GuiWaits::What() != QStringLiteral("the batch run's pause"))
                             return;
                         download.stop();
                         const zyn::LinkClaims::Claim claim =
                             GetLinkClaims().Take(tool->GetCurrentLinkIdentity(), "the Flash Loader");
                         EXPECT_TRUE(claim.IsHeld());
                         EXPECT_TRUE(RunEventLoopUntil([&] { return toldTimes() == 1; }))
                             << testing::PrintToString(channel.lines);
                         RunEventLoopFor(3 * BatchFilePage::kLinkLookInterval); // it looks again meanwhile
                         EXPECT_EQ(toldTimes(), 1);
                         EXPECT_EQ(controller.SoftResets(), 0) << "no line of the run inside the download";
                         downloaded = true;
                         clock.Advance(0x1000);
                     });
    download.start();
    // Should the download never come, the pause ends all the same and the
    // test fails on what it sees instead of waiting for ever.
    QTimer::singleShot(kEventWaitMs, &download, [&] { clock.Advance(0x1000); });
    tool->OnIdle(1); // the first idle time shows the tool, which starts the file
    ASSERT_TRUE(RunEventLoopUntil([&] { return !Frame().isVisible(); }, 2 * kEventWaitMs));
    EXPECT_TRUE(downloaded);
    EXPECT_EQ(toldTimes(), 1);
    const std::string log = runLog();
    EXPECT_EQ(Occurrences(log, told), 1u) << log;
    EXPECT_LT(log.find(told), log.find("download over")) << log;
    EXPECT_EQ(controller.SoftResets(), 1);
    EXPECT_EQ(app->GetExitCode(), 0);
}

// A run started on the page is in its pause when a download takes its link:
// the download runs to its end in the events the pause lets through, and the
// run's next line comes after it. The run says once what it waits for, in
// the channel, the status bar and its run log, where the wait would otherwise
// be a silent gap between two lines; a later run of the page says it again.
TEST_F(DownloadHoldsTheLink, ARunOfThePageSaysOnceThatItWaitsForADownloadStartedInItsPause)
{
    Open();
    auto* batchPage = PageNamed<BatchFilePage>("Batch Files");
    ASSERT_NE(batchPage, nullptr);
    ASSERT_TRUE(Select("Batch Files"));
    const std::string batch = (dir / "page.bf").string();
    std::ofstream(batch) << "delay 64\nw 36 f0\necho download over\n";
    const std::string told = "Batch file " + batch + " waits until the Flash Loader has ended its download.";
    const auto toldTimes = [&] { return std::count(channel.lines.begin(), channel.lines.end(), told); };
    std::string statusBar;
    int downloads = 0;
    // The run's pause passes on the test's clock: the download ends it once
    // it has ended itself.
    QTimer download;
    download.setInterval(5);
    QObject::connect(&download, &QTimer::timeout,
                     [&]
                     {
                         if (zyn::GuiWaits::What() != QStringLiteral("the batch run's pause"))
                             return;
                         download.stop();
                         ++downloads;
                         const zyn::LinkClaims::Claim claim =
                             GetLinkClaims().Take(tool->GetCurrentLinkIdentity(), "the Flash Loader");
                         EXPECT_TRUE(claim.IsHeld());
                         EXPECT_TRUE(RunEventLoopUntil([&] { return toldTimes() == downloads; }))
                             << testing::PrintToString(channel.lines);
                         statusBar = StatusBarText();
                         if (downloads == 1)
                             SaveShot(Frame(), "projector-run-waits-for-download.png");
                         RunEventLoopFor(3 * BatchFilePage::kLinkLookInterval); // it looks again meanwhile
                         EXPECT_EQ(controller.SoftResets(), downloads - 1)
                             << "no line of the run inside the download";
                         clock.Advance(0x1000);
                     });
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE(run);
        download.start();
        // Should the download never come, the pause ends all the same and the
        // test fails on what it sees instead of waiting for ever.
        QTimer::singleShot(kEventWaitMs, &download, [&] { clock.Advance(0x1000); });
        int reason = -1;
        batchPage->RequestRun(batch.c_str(), [&](int ended) { reason = ended; });
        ASSERT_TRUE(RunEventLoopUntil([&] { return reason != -1; }, 2 * kEventWaitMs));
        EXPECT_EQ(reason, BatchInterpreter::kCompleted);
        EXPECT_EQ(downloads, run);
        EXPECT_EQ(toldTimes(), run);
        EXPECT_EQ(statusBar, told);
        EXPECT_EQ(controller.SoftResets(), run);
    }
    const std::string log = FileBytes(dir / "page.log");
    EXPECT_EQ(Occurrences(log, told), 2u) << log;
    EXPECT_LT(log.find(told), log.find("w 36 f0")) << log;
    EXPECT_TRUE(boxes.shown().empty());
}
} // namespace
