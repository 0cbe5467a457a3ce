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
#include "log/streams/tostream.h"
#include "support/GuiApplication.h"
#include "support/PostedClick.h"

#include <QDir>
#include <QPixmap>

#include <cstdio>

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
} // namespace
