// The shell's own reply wait: every tool's links wait through the pump the
// application installs, and what a person sees when a click is dropped
// while a board does not answer.
#include "app/ShellFixture.h"

#include "app/shell/FrameStatusBar.h"
#include "app/shell/QVProjectBar.h"
#include "app/shell/waits/ReplyWaitPump.h"
#include "links/core/LinkTransactionGate.h"
#include "links/core/ReplyWaitHook.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MdiChildFrame.h"
#include "log/streams/tostream.h"
#include "support/CloseWatch.h"
#include "support/GuiApplication.h"
#include "support/PostedClick.h"

#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{
using shelltest::ShellTest;

class ReplyWaitInTheShell : public ShellTest
{
};

TEST_F(ReplyWaitInTheShell, AClickDroppedDuringAReplyWaitIsToldInTheStatusBar)
{
    StartShell({"Alpha"});
    ASSERT_NE(zyn::ReplyWaitPump::Installed(), nullptr) << "the shell installs the pump, whatever tools it loads";
    Frame().resize(900, 420);
    Frame().show();
    zyn::test::RunEventLoopFor(50);
    FrameStatusBar* statusBar = Frame().GetFrameStatusBar();
    ASSERT_NE(statusBar, nullptr);
    const QString before = statusBar->GetMessage();
    QWidget* projectBar = Frame().GetQVProjectBar();
    ASSERT_NE(projectBar, nullptr);

    // A link's transaction whose reply is late, as the serial links wait:
    // the person clicks in the project bar meanwhile.
    zyn::LinkTransactionGate gate;
    tostream errors;
    QString during;
    bool waitingDuring = false;
    QString whatDuring;
    {
        const zyn::LinkTransaction transaction(gate, "IICRead", errors);
        ASSERT_TRUE(transaction.IsEntered());
        zyn::test::PostClick(*projectBar);
        zyn::PauseBetweenReplyPolls(1);
        during = statusBar->GetMessage();
        waitingDuring = zyn::GuiWaits::IsWaiting();
        whatDuring = zyn::GuiWaits::What();
        const QPixmap shot = Frame().grab();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
        const QString file =
            QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("main-frame-click-dropped-in-a-wait.png"));
        ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    }
    EXPECT_EQ(during.toStdString(), "Waiting for the device's reply: what you clicked or typed was not done.");
    EXPECT_TRUE(waitingDuring) << "the reply wait is one of the GUI thread's waits";
    EXPECT_EQ(whatDuring.toStdString(), "the device's reply");
    EXPECT_FALSE(zyn::GuiWaits::IsWaiting());
    EXPECT_EQ(statusBar->GetMessage(), during) << "the code that waited goes on and may wait again";
    QCoreApplication::processEvents();
    EXPECT_EQ(statusBar->GetMessage(), before) << "back in the event loop: the text the wait told goes";
}

// A tool window's close box (in its title bar, drawn by the window itself)
// clicked while a link waits for a late reply: the click is no input the
// wait drops but the window's close, put off as the main window's is and
// told in the status bar, then carried out once the wait has ended, once.
// A click elsewhere on its title bar is dropped and told as not done.
TEST_F(ReplyWaitInTheShell, AToolWindowsCloseBoxDuringAReplyWaitClosesItOnceTheWaitHasEnded)
{
    StartShell({"Alpha"});
    Frame().resize(900, 600);
    Frame().show();
    QMdiArea* area = Frame().GetMdiArea();
    ASSERT_NE(area, nullptr);
    const auto addWindow = [area](const char* title)
    {
        auto* window = new zyn::MdiChildFrame; // deletes itself on close
        window->setWindowTitle(QString::fromUtf8(title));
        area->addSubWindow(window);
        window->resize(360, 220);
        window->showNormal();
        return window;
    };
    FrameStatusBar* statusBar = Frame().GetFrameStatusBar();
    ASSERT_NE(statusBar, nullptr);

    // Outside a wait, a click at that point is the window's own close:
    // the rule's look at the title bar finds the button the window has.
    const QPointer<zyn::MdiChildFrame> first = addWindow("First");
    zyn::test::RunEventLoopFor(50);
    const std::optional<QPoint> firstButton = zyn::test::CloseButtonOf(*first);
    ASSERT_TRUE(firstButton.has_value());
    QTest::mouseMove(first, *firstButton);
    QTest::mouseClick(first, Qt::LeftButton, {}, *firstButton);
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return first.isNull(); })) << "Qt did not take it as the close";

    zyn::MdiChildFrame* alpha = addWindow("Alpha tool");
    const QPointer<zyn::MdiChildFrame> alphaAlive(alpha);
    zyn::test::RunEventLoopFor(50);
    const std::optional<QPoint> button = zyn::test::CloseButtonOf(*alpha);
    ASSERT_TRUE(button.has_value());
    zyn::test::CloseWatch closes(*alpha);

    zyn::LinkTransactionGate gate;
    tostream errors;
    QString told;
    bool upDuring = false;
    {
        const zyn::LinkTransaction transaction(gate, "IICRead", errors);
        ASSERT_TRUE(transaction.IsEntered());
        zyn::test::PostClick(*alpha, *button);
        zyn::PauseBetweenReplyPolls(1);
        zyn::test::PostClick(*alpha, *button); // asked again: still one close
        zyn::PauseBetweenReplyPolls(1);
        told = statusBar->GetMessage();
        upDuring = alphaAlive && alpha->isVisible();
        if (upDuring)
        {
            const QPixmap shot = Frame().grab();
            ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
            const QString file = QDir(QStringLiteral("screenshots"))
                                     .absoluteFilePath(QStringLiteral("tool-window-close-kept-in-a-wait.png"));
            ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
            std::printf("screenshot: %s\n", file.toUtf8().constData());
        }
    }
    EXPECT_TRUE(upDuring) << "closed under the wait";
    EXPECT_EQ(told.toStdString(), "The Alpha tool window closes once the wait for the device's reply has ended.");
    EXPECT_EQ(closes.closes, 2);
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return alphaAlive.isNull(); }));
    EXPECT_EQ(closes.closes, 3) << "carried out once";
    EXPECT_EQ(zyn::GuiWaits::PutOffCount(), 0u);

    // The rest of the title bar takes nothing during a wait.
    zyn::MdiChildFrame* beta = addWindow("Beta tool");
    const QPointer<zyn::MdiChildFrame> betaAlive(beta);
    zyn::test::RunEventLoopFor(50);
    {
        const zyn::LinkTransaction transaction(gate, "IICRead", errors);
        zyn::test::PostClick(*beta, QPointF(beta->width() / 2.0, 8));
        zyn::PauseBetweenReplyPolls(1);
        told = statusBar->GetMessage();
    }
    EXPECT_EQ(told.toStdString(), "Waiting for the device's reply: what you clicked or typed was not done.");
    zyn::test::RunEventLoopFor(50);
    EXPECT_TRUE(betaAlive && beta->isVisible());
}
} // namespace
