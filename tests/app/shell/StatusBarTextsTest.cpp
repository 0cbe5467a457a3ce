// What the main window's status bar says during the GUI thread's waits and
// after them, and what a long text does to the window.
#include "app/ShellFixture.h"

#include "app/shell/CMainFrame.h"
#include "app/shell/FrameStatusBar.h"
#include "app/shell/waits/ReplyWaitPump.h"
#include "app/shell/SettingsSaveStatus.h"
#include "platform/CString.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/GuiWait.h"
#include "platform/settings/Profile.h"
#include "platform/settings/SettingsHolders.h"
#include "support/GuiApplication.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStatusTipEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>

#include <fcntl.h>

namespace
{
// The frame alone, shown at the size a first start gives it.
class StatusBarTexts : public testing::Test
{
protected:
    void SetUp() override
    {
        frame = shelltest::MakeFrame();
        ASSERT_NE(frame, nullptr);
        frame->resize(1024, 600);
        frame->show();
        zyn::test::DeliverPendingEvents();
        bar = frame->GetFrameStatusBar();
        ASSERT_NE(bar, nullptr);
    }

    // A menu item's prompt shown, then the pointer leaving it.
    void HoverAPrompt()
    {
        QStatusTipEvent shown(QStringLiteral("Open an existing document"));
        QCoreApplication::sendEvent(frame.get(), &shown);
        QStatusTipEvent left{QString()};
        QCoreApplication::sendEvent(frame.get(), &left);
    }

    void SaveShot(const QString& name)
    {
        ASSERT_TRUE(zyn::test::RunEventLoopUntilPainted(*frame));
        const QPixmap shot = frame->grab();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
        const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(name);
        ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    }

    // The settings' status told into this bar as the application wires it;
    // `pending`: whether the store still has changes to save.
    std::unique_ptr<SettingsSaveStatus> SettingsStatus(std::function<bool()> pending)
    {
        return std::make_unique<SettingsSaveStatus>(
            [this](const QString& text)
            {
                bar->GetWaitTexts().SetStanding(text);
                return true;
            },
            std::move(pending));
    }

    zyn::test::TempProfile profile; // the window's place is saved as it closes
    std::unique_ptr<CMainFrame> frame;
    FrameStatusBar* bar = nullptr;
};

// The width went to the text once, and was kept with the window's place for
// every later start.
TEST_F(StatusBarTexts, ALongTextNeverWidensTheWindowAndShowsCutShort)
{
    const int width = frame->width();
    QString text = QStringLiteral("\"/home/someone/projects/a projector with a long name/");
    while (text.size() < 400)
        text += QStringLiteral("one folder deeper/");
    text += QStringLiteral("demo.projector\" opens once the wait for the device's reply has ended.");
    frame->SetStatusText(CString::FromQString(text));
    zyn::test::DeliverPendingEvents();

    EXPECT_EQ(frame->width(), width);
    EXPECT_LT(frame->minimumSizeHint().width(), width);
    EXPECT_EQ(bar->GetMessage(), text) << "cut short where it shows, whole where it is read";
    QLabel* pane = bar->GetPane(0);
    ASSERT_NE(pane, nullptr);
    EXPECT_LE(pane->geometry().right(), bar->width());

    // The person may still make the window narrower than the text.
    frame->resize(640, 600);
    zyn::test::DeliverPendingEvents();
    EXPECT_EQ(frame->width(), 640);
    SaveShot(QStringLiteral("status-bar-long-text.png"));
}

// A text about a wait (a change or an open kept until its end) holds for
// the whole wait, a passing prompt gives the line back to it, and it goes
// once the wait has ended and the event loop turns; a text something else
// showed since stays.
TEST_F(StatusBarTexts, ATextAboutAWaitHoldsForTheWaitAndGoesAfterIt)
{
    const QString told = QStringLiteral("The new settings take effect once the wait for the command has ended.");
    frame->SetStatusText("Log file reset");
    {
        const zyn::GuiWaitScope wait(QStringLiteral("the command"));
        frame->TellAboutWait(CString::FromQString(told));
        HoverAPrompt();
        EXPECT_EQ(bar->GetMessage(), told) << "a prompt passing over it does not end the wait";
    }
    // The command's code runs on after its wait, and may wait again.
    EXPECT_EQ(bar->GetMessage(), told);
    {
        const zyn::GuiWaitScope next(QStringLiteral("the device's reply"));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->GetMessage(), told) << "the same command's next wait";
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->GetMessage(), QStringLiteral("Log file reset")) << "the wait has ended: what it replaced";
    HoverAPrompt();
    EXPECT_EQ(bar->GetMessage(), QStringLiteral("Ready"));

    // A text shown after the told one is not the wait's to take back.
    {
        const zyn::GuiWaitScope wait(QStringLiteral("the command"));
        frame->TellAboutWait(CString::FromQString(told));
        frame->SetStatusText("Command \"Power\": Projector error");
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->GetMessage(), QStringLiteral("Command \"Power\": Projector error"));
}

// A close asked for during a batch run's pause names the page's Stop as
// what ends the wait sooner, not another page's Cancel, which would not.
TEST_F(StatusBarTexts, AKeptCloseNamesOnlyTheControlThatEndsTheWait)
{
    constexpr int kStopId = 10114;
    zyn::ReplyWaitPump pump;
    const zyn::ReplyWaitHookScope installed{pump};
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    auto* stop = new QPushButton(QStringLiteral("&Stop"), &page);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &page);
    zyn::SetControlId(*stop, kStopId);
    zyn::SetControlId(*cancel, zyn::IDCANCEL);
    layout->addWidget(stop);
    layout->addWidget(cancel);
    page.show();
    QString during;
    {
        const zyn::ReplyWaitPump::LiveControls run({kStopId});
        const zyn::GuiWaitScope pause(QStringLiteral("the batch run's pause"));
        frame->close();
        during = bar->GetMessage();
        SaveShot(QStringLiteral("status-bar-close-kept-in-a-batch-pause.png"));
    }
    EXPECT_EQ(during.toStdString(),
              "The window closes once the wait for the batch run's pause has ended. Press Stop to end it sooner.");
    EXPECT_TRUE(frame->isVisible()) << "kept until the wait has ended";
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return !frame->isVisible(); }));
}
// A save of the settings behind another program that writes the file: the
// window goes on, its status bar says the settings are not saved yet and
// why, and the text goes once the change has landed.
TEST_F(StatusBarTexts, SettingsKeptBehindAnotherProgramAreToldUntilTheyLand)
{
    zyn::test::TempDir dir;
    const std::filesystem::path file = dir / "settings.ini";
    std::ofstream(file).close();
    // Another program that holds the file open for writing until let go.
    zyn::test::HolderProcess writer(zyn::test::Holding(file, O_WRONLY | O_APPEND));
    ASSERT_TRUE(writer.held());

    const zyn::Profile* held = nullptr;
    const auto status = SettingsStatus([&held] { return held && held->SavesPending(); });
    {
        zyn::Profile store(file, 5000);
        held = &store;
        store.SaveOnAWorker(300, [&status](const CString& text) { status->Heard(text); });
        EXPECT_TRUE(store.WriteProfileInt("Settings", "Shown", 1));
        EXPECT_TRUE(zyn::test::RunEventLoopUntil(
            [this] { return bar->GetMessage().startsWith(QStringLiteral("Settings are not saved yet")); }))
            << bar->GetMessage().toStdString();
        EXPECT_NE(bar->GetMessage().indexOf(QString::fromStdString(file.string())), -1);
        // At the window's first size the pane shows the start of the text,
        // which names the reason; the whole text is its tool tip.
        frame->resize(CMainFrame::kDefaultSize);
        zyn::test::DeliverPendingEvents();
        const QLabel* pane = bar->GetPane(0);
        ASSERT_NE(pane, nullptr);
        const QString shown =
            pane->fontMetrics().elidedText(pane->text(), Qt::ElideRight, pane->contentsRect().width());
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Settings are not saved yet: another program (process ") +
                                     QString::number(writer.pid()) + QStringLiteral(") is writing")))
            << shown.toStdString();
        EXPECT_EQ(pane->toolTip(), bar->GetMessage());
        SaveShot(QStringLiteral("status-bar-settings-not-saved.png"));
        // The worker tells the same text again on every try: a prompt
        // passing over it must not leave the bar at "Ready" meanwhile.
        const QString told = bar->GetMessage();
        HoverAPrompt();
        EXPECT_EQ(bar->GetMessage(), told) << "the other program still holds the file";

        writer.Release();
        EXPECT_TRUE(zyn::test::RunEventLoopUntil([this] { return bar->GetMessage() == QStringLiteral("Ready"); }))
            << bar->GetMessage().toStdString();
        EXPECT_FALSE(store.SavesPending());
        held = nullptr;
    }
    EXPECT_EQ(zyn::Profile(file).GetProfileInt("Settings", "Shown", 0), 1u);
}

// Settings not saved yet are what the bar rests on while that is true:
// whatever would bring back "Ready" brings back their text, until the
// all-clear; then "Ready" again.
TEST_F(StatusBarTexts, SettingsNotSavedYetStandUntilTheAllClear)
{
    const QString settings = QStringLiteral("Settings are not saved yet: another program writes the file.");
    const QString ready = QStringLiteral("Ready");
    const struct
    {
        const char* name;
        std::function<void()> passing; // a text comes and goes the way that brings back the resting text
    } cases[] = {
        {"a prompt passes", [this] { HoverAPrompt(); }},
        {"a tool says it is ready", [this] { frame->SetStatusText("Ready"); }},
        {"a text about a wait goes with it",
         [this]
         {
             {
                 const zyn::GuiWaitScope wait(QStringLiteral("the command"));
                 frame->TellAboutWait("The window closes once the wait for the command has ended.");
             }
             QCoreApplication::processEvents();
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool pending = true;
        const auto status = SettingsStatus([&pending] { return pending; });
        status->Heard(CString::FromQString(settings));
        zyn::test::DeliverPendingEvents();
        EXPECT_EQ(bar->GetMessage(), settings);
        c.passing();
        EXPECT_EQ(bar->GetMessage(), settings) << "still not saved";

        pending = false;
        status->Heard({});
        zyn::test::DeliverPendingEvents();
        EXPECT_EQ(bar->GetMessage(), ready);
        c.passing();
        EXPECT_EQ(bar->GetMessage(), ready) << "saved: the text is not told again";
    }
}

// The settings land during a wait whose text covers theirs: the all-clear
// cannot take back a text the bar does not show, and the end of the wait
// must not bring back one that is no longer true.
TEST_F(StatusBarTexts, SettingsThatLandDuringAWaitAreNotToldAfterIt)
{
    const QString settings = QStringLiteral("Settings are not saved yet: another program writes the file.");
    const QString told = QStringLiteral("The new settings take effect once the wait for the command has ended.");
    bool pending = true;
    const auto status = SettingsStatus([&pending] { return pending; });
    status->Heard(CString::FromQString(settings));
    zyn::test::DeliverPendingEvents();
    ASSERT_EQ(bar->GetMessage(), settings);
    {
        const zyn::GuiWaitScope wait(QStringLiteral("the command"));
        frame->TellAboutWait(CString::FromQString(told));
        pending = false;
        status->Heard({});
        zyn::test::DeliverPendingEvents();
        EXPECT_EQ(bar->GetMessage(), told) << "the wait goes on";
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->GetMessage(), QStringLiteral("Ready"));
}
} // namespace
