/*
 * Checks how message boxes are answered, from the rules that map a style to its buttons up to real
 * Qt boxes on the screen. The convenience calls go to one process-wide service, which a scripted
 * box or an override replaces for the length of a scope; the batch service answers without showing
 * anything. The Qt tests install a callback first and then call Show, which blocks in a modal loop
 * until that callback has pressed something. They share one application object, and so the test
 * that needs none runs in a process of its own.
 */
#include "platform/MessageBoxService.h"
#include "platform/QtMessageBoxService.h"
#include "support/EventWait.h"
#include "support/FreshProcess.h"
#include "support/GuiApp.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace
{
using namespace zyn;
using zyn::test::ScriptedMessageBox;

// The batch answer clicks a box away as a batch run does (OK first); the
// safe answer is for a box nobody will read as the program ends, and changes
// nothing: Cancel, No, Abort, and OK only where it is the one button.
TEST(MessageBoxStyle, ButtonsDefaultBatchAndSafeAnswerOfEachStyle)
{
    struct Case
    {
        unsigned int type;
        std::vector<int> buttons;
        int defaultButton;
        int batchAnswer;
        int safeAnswer;
    };
    // The default button follows the MB_DEFBUTTON bits, while the batch and safe answers ignore
    // them: MB_OKCANCEL with the second button as default gives IDCANCEL, IDOK and IDCANCEL. The
    // last two answers also part ways for MB_YESNOCANCEL, where a batch run says No and the safe
    // answer is Cancel.
    const Case cases[] = {
        {MB_OK, {IDOK}, IDOK, IDOK, IDOK},
        {MB_OK | MB_ICONERROR, {IDOK}, IDOK, IDOK, IDOK},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDOK, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, IDOK, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, IDABORT, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, IDABORT, IDABORT},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDYES, IDNO, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDNO, IDNO, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES, IDNO, IDNO},
        {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, IDNO, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, IDNO, IDNO}, // past the last button: the first
        {MB_RETRYCANCEL | MB_ICONWARNING, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL, IDCANCEL},
        {0x6, {IDOK}, IDOK, IDOK, IDOK}, // a style outside the list
    };
    BatchMessageBoxService batch;
    for (const auto& c : cases)
    {
        EXPECT_EQ(ButtonsOf(c.type), c.buttons) << std::hex << c.type;
        EXPECT_EQ(DefaultButtonOf(c.type), c.defaultButton) << std::hex << c.type;
        EXPECT_EQ(BatchAnswerOf(c.type), c.batchAnswer) << std::hex << c.type;
        // Show has to agree with BatchAnswerOf, so that code which predicts the answer and code
        // which asks for it cannot drift apart.
        EXPECT_EQ(batch.Show("text", "caption", c.type), c.batchAnswer) << std::hex << c.type;
        EXPECT_EQ(SafeAnswerOf(c.type), c.safeAnswer) << std::hex << c.type;
    }
}

TEST(MessageBoxStyle, WithoutADisplayEveryBoxIsWrittenToTheGivenStream)
{
    std::FILE* echo = std::tmpfile();
    ASSERT_NE(echo, nullptr);
    BatchMessageBoxService headless(echo);
    EXPECT_EQ(headless.Show("Could not open batch file x.bf", "ZYN", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(headless.Show("Save changes?", "Editor", MB_YESNOCANCEL), IDNO);
    // Between writing to a stream and reading from it C requires a repositioning call; this one
    // also goes back to the first byte.
    std::rewind(echo);
    char text[256] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, echo);
    std::fclose(echo);
    EXPECT_EQ(std::string(text, length), "ZYN: Could not open batch file x.bf\nEditor: Save changes?\n");
}

TEST(MessageBoxService, ConvenienceCallsGoThroughTheProcessWideService)
{
    // The answers are handed out in the order given, one per box. The object puts itself in as the
    // process-wide service, as the next check shows, and so needs no override around it.
    ScriptedMessageBox boxes{IDYES, IDOK, IDCANCEL};
    EXPECT_EQ(&GetMessageBoxService(), &boxes);
    EXPECT_EQ(MessageBox("Save changes?", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(AfxMessageBox("Done."), IDOK);
    EXPECT_EQ(MessageBox("Port busy", MB_RETRYCANCEL, "Serial"), IDCANCEL);

    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Save changes?");
    EXPECT_EQ(shown[0].caption, kApplicationTitle);
    EXPECT_EQ(shown[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(shown[1].caption, kApplicationTitle);
    EXPECT_EQ(shown[1].type, MB_OK);
    EXPECT_EQ(shown[2].caption, "Serial");

    {
        // While the override is in front, the batch service answers No and the scripted box sees
        // nothing, which is why its record still holds three boxes afterwards.
        BatchMessageBoxService batch;
        MessageBoxServiceOverride silent(batch);
        EXPECT_EQ(MessageBox("Overwrite?", MB_YESNO), IDNO);
    }
    EXPECT_EQ(&GetMessageBoxService(), &boxes) << "the override puts the previous service back";
    EXPECT_EQ(boxes.shown().size(), 3u);
}

// A scope that ends after an override made within it (a batch run's
// notices, which end with the run, and the boxes nobody answers at the
// program's end, put in front during the run) leaves that override in
// front: it used to put back what stood before it, and the end's boxes were
// shown again.
TEST(MessageBoxService, AnOverrideThatEndsFirstLeavesTheOneMadeAfterItInFront)
{
    const MessageBoxService& before = GetMessageBoxService();
    BatchMessageBoxService runs;
    BatchMessageBoxService ending;
    // Held by pointer so that it can end before the override made after it, an order that plain
    // nested scopes cannot produce.
    auto run = std::make_unique<MessageBoxServiceOverride>(runs);
    {
        const MessageBoxServiceOverride end(ending);
        // Ends the older override while the newer one is in front. The service it removes must
        // also not come back when the newer one ends, so the last check expects the one from
        // before both.
        run.reset();
        EXPECT_EQ(&GetMessageBoxService(), &ending);
    }
    EXPECT_EQ(&GetMessageBoxService(), &before);
}

TEST(MessageBoxService, ScriptedBoxesFailLoudlyInsteadOfBlocking)
{
    // The macro wants exactly one non-fatal failure, holding the given text. The check inside must
    // therefore pass: the box reports the missing answer and still returns No, as a batch run
    // would.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedMessageBox boxes;
            EXPECT_EQ(MessageBox("Unexpected", MB_YESNOCANCEL), IDNO) << "answers as a batch run";
        },
        "no scripted answer left");
    // IDYES is scripted, but an MB_OKCANCEL box has no such button, so the mismatch is reported
    // instead of being passed on to the caller.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedMessageBox boxes{IDYES};
            MessageBox("Continue?", MB_OKCANCEL);
        },
        "is not a button of the box");
    // The box is declared inside the statement because unused answers are reported when it goes
    // out of scope, which has to happen while the macro is still collecting failures.
    EXPECT_NONFATAL_FAILURE({ ScriptedMessageBox boxes{IDOK}; }, "left unused");

    // Boxes raised on worker threads are answered and recorded as well.
    ScriptedMessageBox boxes{IDRETRY};
    // Written by the worker and read after join(), which orders the two accesses; no lock is
    // needed.
    int answer = 0;
    std::thread([&] { answer = MessageBox("Device not found", MB_RETRYCANCEL); }).join();
    EXPECT_EQ(answer, IDRETRY);
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST(QtMessageBoxService, WithoutAWidgetApplicationAnswersAsABatchRun)
{
    // The tests before this one made the application: a process of its own.
    zyn::test::InAFreshProcess(
        []
        {
            // Guards the premise of the test: with an application already present, Show could open
            // a real box and wait for a click.
            ASSERT_EQ(QCoreApplication::instance(), nullptr);
            QtMessageBoxService service;
            EXPECT_EQ(service.Show("No display", "Test", MB_YESNO), IDNO);
            EXPECT_EQ(service.Show("No display", "Test", MB_OK | MB_ICONERROR), IDOK);
        });
}

QApplication& App()
{
    return zyn::test::GuiApp();
}

// Calls `act` with the first message box that shows up, from inside its modal loop.
void WhenABoxOpens(std::function<void(QMessageBox&)> act)
{
    // Polling works because the modal loop inside Show keeps delivering timer events. Call this
    // before Show, since nothing after Show runs until the box has closed.
    auto* poll = new QTimer(&App()); // owned by the application; deletes itself below
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, act = std::move(act)]
                     {
                         for (QWidget* w : QApplication::topLevelWidgets())
                             if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                             {
                                 // Stopped before acting, so that a callback which runs events of
                                 // its own cannot be entered a second time for the same box.
                                 poll->stop();
                                 // A plain delete here would destroy the running lambda together
                                 // with `act`, which is still to be called.
                                 poll->deleteLater();
                                 act(*box);
                                 return;
                             }
                     });
    poll->start(5);
}

// The service's buttons carry their IDOK-style number in the "ctrlId" property. A missing button
// gives -1, and a button without the property gives 0, so neither can be taken for a real answer.
int IdOf(const QAbstractButton* button)
{
    return button ? button->property("ctrlId").toInt() : -1;
}

TEST(QtMessageBoxService, ShowsTheStyleAndReturnsTheButtonPressed)
{
    App();
    struct Case
    {
        unsigned int type;
        QMessageBox::Icon icon;
        int press; // 0: press Enter
        int want;
    };
    // Where press is 0, the answer wanted is the default button: MB_OKCANCEL with MB_DEFBUTTON2
    // and Enter gives IDCANCEL. The other rows click a button that is not the default, to show
    // that the answer follows the click.
    const Case cases[] = {
        {MB_OK, QMessageBox::NoIcon, 0, IDOK},
        {MB_OKCANCEL | MB_ICONERROR, QMessageBox::Critical, IDCANCEL, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONINFORMATION, QMessageBox::Information, 0, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONWARNING, QMessageBox::Warning, IDIGNORE, IDIGNORE},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, QMessageBox::Question, 0, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, IDNO, IDNO},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, QMessageBox::NoIcon, 0, IDCANCEL},
    };
    QtMessageBoxService service;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type);
        // The callback copies what it sees into these locals, since the box is reachable only
        // while Show is running; the checks follow once Show has returned.
        std::set<int> ids;
        int defaultId = -1;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text, title;
        WhenABoxOpens(
            [&](QMessageBox& box)
            {
                for (const QAbstractButton* b : box.buttons())
                    ids.insert(IdOf(b));
                defaultId = IdOf(box.defaultButton());
                icon = box.icon();
                text = box.text();
                title = box.windowTitle();
                if (c.press == 0)
                {
                    // Sent to the box itself and not to a button, so that the box has to find its
                    // default button.
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(&box, &enter);
                }
                else
                {
                    for (QAbstractButton* b : box.buttons())
                        if (IdOf(b) == c.press)
                            b->click();
                }
            });
        EXPECT_EQ(service.Show("Lamp \xE2\x84\xA2 off", "Caption", c.type), c.want);
        const std::vector<int> want = ButtonsOf(c.type);
        // Compared as sets, because the order in which Qt lists the buttons may differ from that
        // of ButtonsOf.
        EXPECT_EQ(ids, std::set<int>(want.begin(), want.end()));
        EXPECT_EQ(defaultId, DefaultButtonOf(c.type));
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(text, QString::fromUtf8("Lamp \xE2\x84\xA2 off"));
        EXPECT_EQ(title, QStringLiteral("Caption"));
    }
}

TEST(QtMessageBoxService, EscapeAnswersCancelOrTheLoneOk)
{
    App();
    QtMessageBoxService service;
    // A box with a Cancel button answers Escape with IDCANCEL. MB_OK has none, and its lone button
    // answers instead.
    for (const unsigned int type : {MB_OK, MB_YESNOCANCEL, MB_RETRYCANCEL})
    {
        WhenABoxOpens(
            [](QMessageBox& box)
            {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&box, &escape);
            });
        EXPECT_EQ(service.Show("Escape", "Caption", type), type == MB_OK ? IDOK : IDCANCEL) << type;
    }
}

TEST(QtMessageBoxService, ABoxAskedForOnAWorkerThreadOpensOnTheGuiThread)
{
    QApplication& app = App();
    QtMessageBoxService service;
    QThread* boxThread = nullptr;
    // Set up on the GUI thread before the worker starts, so that the poll is already running when
    // the box appears.
    WhenABoxOpens(
        [&](QMessageBox& box)
        {
            boxThread = box.thread();
            for (QAbstractButton* b : box.buttons())
                if (IdOf(b) == IDRETRY)
                    b->click();
        });
    int answer = 0;
    // A local loop, quit through the loop itself: QCoreApplication::exit()
    // would reach the main loop of whatever runs next.
    QEventLoop loop;
    // Show is called off the GUI thread, yet the box opens on it. The GUI thread must therefore be
    // running a loop meanwhile: joining the worker before loop.exec() would leave both threads
    // waiting for each other.
    std::thread worker(
        [&]
        {
            answer = service.Show("Device busy", "Caption", MB_RETRYCANCEL);
            // Queued, so that quit runs on the loop's own thread, and only once the loop is
            // processing events. A direct quit before exec() had begun would be lost.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    QTimer guard;
    guard.setSingleShot(true);
    // Leaves with 1 where quit() leaves with 0, so the check on exec() can tell a timeout from an
    // answered box.
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    guard.start(zyn::test::kEventWaitMs);
    EXPECT_EQ(loop.exec(), 0) << "the box never closed";
    worker.join();
    EXPECT_EQ(answer, IDRETRY);
    EXPECT_EQ(boxThread, app.thread());
}
} // namespace
