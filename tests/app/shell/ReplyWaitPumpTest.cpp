// While a link waits for a device's reply: the pump that keeps the windows
// alive between the link's polls, what input it lets through, the box raised
// in the middle of it, and what it tells the person meanwhile.
#include "app/shell/waits/ReplyWaitPump.h"

#include "app/shell/waits/WaitTexts.h"

#include "platform/MessageBoxService.h"
#include "platform/QtMessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "support/EventWait.h"
#include "support/FakeClock.h"
#include "support/GuiApp.h"
#include "support/GuiApplication.h"
#include "support/PostedClick.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>
#include <thread>

namespace
{
using zyn::ReplyWaitPump;
using zyn::test::PostClick;

// A queued call, as a timer or a posted message reaches the GUI thread.
void Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

// A tool's window as a reply wait meets it: its Cancel button (control id 2)
// and another button, each counting the clicks it is given; the pump
// installed as the shell installs it, telling in a status line of its own.
class ReplyWaitPumpTest : public testing::Test
{
protected:
    ReplyWaitPumpTest()
    {
        auto* layout = new QVBoxLayout(&panel);
        other = new QPushButton("Apply", &panel);
        cancel = new QPushButton("&Cancel", &panel);
        zyn::SetControlId(*cancel, zyn::IDCANCEL);
        layout->addWidget(other);
        layout->addWidget(cancel);
        QObject::connect(other, &QPushButton::clicked, [this] { ++otherClicks; });
        QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancelClicks; });
        panel.show();
        QCoreApplication::processEvents();
        pump.SetWaitTexts([this] { return &texts; });
    }

    // A button the window adds, with the clicks it is given counted.
    QPushButton* AddButton(const char* text, int controlId, int& clicks)
    {
        auto* button = new QPushButton(text, &panel);
        zyn::SetControlId(*button, controlId);
        panel.layout()->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
        QCoreApplication::processEvents();
        return button;
    }

    QApplication& app = zyn::test::GuiApp(); // first: the widgets need it
    zyn::test::FakeClock clock;
    QWidget panel;
    QPushButton* other = nullptr;
    QPushButton* cancel = nullptr;
    int otherClicks = 0;
    int cancelClicks = 0;
    ReplyWaitPump pump;
    const zyn::ReplyWaitHookScope installed{pump};
    QString status = QStringLiteral("Ready");
    std::vector<QString> told;
    zyn::WaitTexts texts{{[this] { return status; },
                          [this](const QString& text)
                          {
                              status = text;
                              told.push_back(text);
                          }},
                         QStringLiteral("Ready")};
};

// zyn's clock for a pause: each sleep is noted, and an event arrives in the
// middle of it, as the window system's would, noting when it is handled.
class SliceClock final : public zyn::Clock
{
public:
    std::uint32_t GetTickCount() override { return m_tick; }
    void Sleep(std::uint32_t ms) override
    {
        m_tick += ms;
        slices.push_back(ms);
        Post([this, during = slices.size()] { handled.push_back({during, slices.size()}); });
    }

    std::vector<std::uint32_t> slices;
    // For each event: the sleep it arrived in, and how many sleeps had begun
    // when it was handled (1-based both).
    std::vector<std::pair<std::size_t, std::size_t>> handled;

private:
    std::uint32_t m_tick = 0;
    zyn::ClockOverride m_override{*this};
};

// The link's pause passes on zyn's clock in slices, with the window's events
// handled before the first and between each two: no event waits longer than
// a slice.
TEST_F(ReplyWaitPumpTest, APausePassesInSlicesWithTheEventsHandledBeforeEach)
{
    constexpr std::uint32_t kSlice = ReplyWaitPump::kSliceMs;
    for (const std::uint32_t ms : {0u, 1u, kSlice, kSlice + 1, 2 * kSlice + 20})
    {
        SCOPED_TRACE(ms);
        SliceClock sliced;
        std::optional<std::size_t> waitingHandled; // sleeps begun when it ran
        Post([&] { waitingHandled = sliced.slices.size(); });
        pump.BetweenPolls(ms);
        pump.ReplyWaitEnded();
        const std::vector<std::pair<std::size_t, std::size_t>> duringThePause = sliced.handled;
        // The last slice's event comes to the caller's loop.
        QCoreApplication::processEvents();

        EXPECT_EQ(waitingHandled, std::optional<std::size_t>(0)) << "handled before any time passed";
        EXPECT_EQ(std::accumulate(sliced.slices.begin(), sliced.slices.end(), 0u), ms);
        for (const std::uint32_t slice : sliced.slices)
            EXPECT_LE(slice, kSlice);
        // What came during each slice but the last was handled before the
        // next began (the last one's, too, if the pump looks once more).
        EXPECT_GE(duringThePause.size() + 1, sliced.slices.size());
        for (const auto& [during, begun] : duringThePause)
            EXPECT_EQ(begun, during) << "came during slice " << during;
        EXPECT_EQ(sliced.handled.size(), sliced.slices.size());
    }
}

TEST_F(ReplyWaitPumpTest, OnlyTheCancelButtonGetsInputAndTheWindowGoesOnAnsweringAfterIt)
{
    PostClick(*other);
    PostClick(*cancel);
    pump.BetweenPolls(1);
    EXPECT_EQ(cancelClicks, 1);
    EXPECT_EQ(otherClicks, 0);

    // The reply is still awaited after Cancel: the next pause still handles
    // the window's events.
    bool handled = false;
    Post([&] { handled = true; });
    PostClick(*other);
    pump.BetweenPolls(1);
    EXPECT_TRUE(handled);
    pump.ReplyWaitEnded();
    QCoreApplication::processEvents();
    EXPECT_EQ(otherClicks, 0) << "dropped, not kept for later";
}

// A run with a stop button of its own (the batch page's) names it while it
// runs; a button not named, or no longer named, stays deaf.
TEST_F(ReplyWaitPumpTest, AControlNamedLiveGetsItsClickWhileItIsNamed)
{
    constexpr int kStopId = 10114;
    int stops = 0;
    QPushButton* stop = AddButton("Stop", kStopId, stops);
    const auto clickDuringAWait = [&]
    {
        PostClick(*stop);
        PostClick(*other);
        pump.BetweenPolls(1);
        pump.ReplyWaitEnded();
        QCoreApplication::processEvents();
    };

    clickDuringAWait();
    EXPECT_EQ(stops, 0) << "not named: dropped";
    {
        const ReplyWaitPump::LiveControls live({kStopId});
        clickDuringAWait();
        EXPECT_EQ(stops, 1);
    }
    clickDuringAWait();
    EXPECT_EQ(stops, 1) << "the run that named it has ended";
    EXPECT_EQ(otherClicks, 0);
    EXPECT_EQ(cancelClicks, 0);
}

TEST_F(ReplyWaitPumpTest, OffTheGuiThreadItOnlySleeps)
{
    bool handled = false;
    Post([&] { handled = true; });
    std::thread link([&] { pump.BetweenPolls(30); });
    link.join();
    EXPECT_FALSE(handled) << "another thread never handles the window's events";
    EXPECT_EQ(clock.SleptMs(), 30u);
    QCoreApplication::processEvents();
    EXPECT_TRUE(handled);
}

// Something the wait lets run raises a box (a log file that cannot be
// opened): the box takes its keys and its buttons, the window behind it
// still takes nothing but Cancel, and the wait goes on once it is closed.
TEST_F(ReplyWaitPumpTest, ABoxRaisedDuringTheWaitClosesWithReturnAndWithAClickOnOk)
{
    struct Case
    {
        const char* how;
        std::function<void(QMessageBox&)> close;
    };
    const Case cases[] = {
        {"Return", [](QMessageBox& box)
         {
             QWidget* focus = box.focusWidget() ? box.focusWidget() : &box;
             QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
             QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
         }},
        {"a click on OK", [](QMessageBox& box)
         {
             QWidget* ok = zyn::FindControl(box, zyn::IDOK);
             ASSERT_NE(ok, nullptr);
             PostClick(*ok);
         }},
    };
    zyn::QtMessageBoxService windowBoxes;
    const zyn::MessageBoxServiceOverride boxes(windowBoxes);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        int answer = 0;
        bool forced = false;
        bool afterTheBox = false;
        // Once the box is up: a click on the window behind it, then the
        // person's answer; a box still open long after is closed by force.
        const zyn::test::WhenABoxShows person(
            [&](QWidget& shown)
            {
                auto* box = qobject_cast<QMessageBox*>(&shown);
                ASSERT_NE(box, nullptr) << "the box up is a message box";
                PostClick(*other);
                c.close(*box);
                QTimer::singleShot(zyn::test::kEventWaitMs, box,
                                   [box, &forced]
                                   {
                                       forced = true;
                                       box->reject();
                                   });
            });
        Post([&] { answer = zyn::AfxMessageBox("Can't open log file", zyn::MB_OK | zyn::MB_ICONWARNING); });
        Post([&] { afterTheBox = true; });
        pump.BetweenPolls(1);
        pump.ReplyWaitEnded();
        EXPECT_FALSE(forced) << "the box did not take the person's answer";
        EXPECT_EQ(answer, zyn::IDOK);
        EXPECT_TRUE(afterTheBox) << "the wait went on handling events after the box";
        QCoreApplication::processEvents();
        EXPECT_EQ(otherClicks, 0) << "the window behind the box took nothing";
    }
}

// A click the wait drops is told once, with what is waited for and what ends
// it; a board that stays silent is told once it has been waited for long
// enough. The text stays until the event loop turns with no wait running
// (the command's next transaction may wait again at once), then the status
// line shows what it showed.
TEST_F(ReplyWaitPumpTest, ADroppedClickAndALongWaitAreToldOnceAndTheTextGoesAtTheEnd)
{
    const QString dropped = QStringLiteral("Waiting for the device's reply: what you clicked or typed was not done.");
    const QString ending = QStringLiteral(" Press Cancel to end it.");
    // The command the wait is part of names its Cancel as what ends it.
    auto command = std::make_unique<ReplyWaitPump::LiveControls>(std::vector<int>{zyn::IDCANCEL});
    PostClick(*other);
    PostClick(*other);
    pump.BetweenPolls(1);
    PostClick(*other);
    pump.BetweenPolls(1);
    EXPECT_EQ(told, std::vector<QString>{dropped + ending}) << "once per wait, not once per click";
    pump.ReplyWaitEnded();
    EXPECT_EQ(status, dropped + ending) << "the code that waited may wait again at once";
    QCoreApplication::processEvents();
    EXPECT_EQ(status, QStringLiteral("Ready"));

    // The next wait is told again, and gives the line back; a short wait
    // says nothing.
    told.clear();
    PostClick(*other);
    pump.BetweenPolls(1);
    pump.ReplyWaitEnded();
    QCoreApplication::processEvents();
    EXPECT_EQ(told, (std::vector<QString>{dropped + ending, QStringLiteral("Ready")}));
    told.clear();
    pump.BetweenPolls(ReplyWaitPump::kTellAfterMs - 100);
    pump.ReplyWaitEnded();
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.empty());

    // A silent board: told once, after kTellAfterMs.
    for (std::uint32_t waited = 0; waited < 3 * ReplyWaitPump::kTellAfterMs; waited += 50)
        pump.BetweenPolls(50);
    EXPECT_EQ(told, std::vector<QString>{QStringLiteral("Waiting for the device's reply.") + ending});
    // Something else wrote the status line meanwhile: that stays.
    status = QStringLiteral("Line 3 sent");
    pump.ReplyWaitEnded();
    QCoreApplication::processEvents();
    EXPECT_EQ(status, QStringLiteral("Line 3 sent"));

    // Without a visible Cancel nothing is said to end it.
    cancel->hide();
    told.clear();
    PostClick(*other);
    pump.BetweenPolls(1);
    pump.ReplyWaitEnded();
    QCoreApplication::processEvents();
    EXPECT_EQ(told, (std::vector<QString>{dropped, QStringLiteral("Line 3 sent")}));

    // A Cancel that is shown but that nothing running named (another tool's,
    // during a download of its own) is not named: it would not end the wait.
    cancel->show();
    command.reset();
    told.clear();
    PostClick(*other);
    pump.BetweenPolls(1);
    pump.ReplyWaitEnded();
    QCoreApplication::processEvents();
    EXPECT_EQ(told, (std::vector<QString>{dropped, QStringLiteral("Line 3 sent")}));
    EXPECT_EQ(otherClicks, 0);
}

// A widget that takes drops and an input method's text, as the project bar
// and an edit do, and keeps every event it is given.
class InputTarget final : public QWidget
{
public:
    explicit InputTarget(QWidget& parent) : QWidget(&parent)
    {
        setAcceptDrops(true);
        setAttribute(Qt::WA_InputMethodEnabled);
    }

    std::vector<QEvent::Type> seen;

protected:
    bool event(QEvent* event) override
    {
        seen.push_back(event->type());
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)
            static_cast<QDropEvent*>(event)->acceptProposedAction();
        return QWidget::event(event);
    }
};

// Input that comes as no click and no key press is input all the same: a
// file dropped (on the project bar it is opened or merged at once), the
// text an input method commits, a context menu (with its commands), the
// release of a key (Space clicks on its release). Each is dropped during
// the wait, not kept for later, and what a person did on purpose is told as
// a dropped click is; text still being composed and a key's release are not.
TEST_F(ReplyWaitPumpTest, DropsInputMethodTextAndOtherInputAreDroppedAndActionsTold)
{
    InputTarget target(panel);
    target.show();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/projects/lamp.pcdelta"))});
    const QPoint at(5, 5);
    using Events = std::vector<std::unique_ptr<QEvent>>;
    const auto drop = [&]
    {
        Events events;
        events.push_back(std::make_unique<QDragEnterEvent>(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier));
        events.push_back(std::make_unique<QDragMoveEvent>(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier));
        events.push_back(std::make_unique<QDropEvent>(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier));
        return events;
    };
    const auto inputMethod = [](const QString& preedit, const QString& commit)
    {
        auto event = std::make_unique<QInputMethodEvent>(preedit, QList<QInputMethodEvent::Attribute>{});
        event->setCommitString(commit);
        Events events;
        events.push_back(std::move(event));
        return events;
    };
    struct Case
    {
        const char* what;
        std::function<Events()> events;
        bool told;
    };
    const Case cases[] = {
        {"a file dragged in and dropped", drop, true},
        {"text an input method commits", [&] { return inputMethod({}, QStringLiteral("\u00e9t\u00e9")); }, true},
        {"text an input method composes", [&] { return inputMethod(QStringLiteral("\u00e9"), {}); }, false},
        {"a context menu from the menu key",
         [&]
         {
             Events events;
             events.push_back(std::make_unique<QContextMenuEvent>(QContextMenuEvent::Keyboard, at));
             return events;
         },
         true},
        {"a key released",
         []
         {
             Events events;
             events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier));
             return events;
         },
         false},
    };
    const QString dropped = QStringLiteral("Waiting for the device's reply: what you clicked or typed was not done.");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        target.seen.clear();
        told.clear();
        std::vector<QEvent::Type> posted;
        for (std::unique_ptr<QEvent>& event : c.events())
        {
            posted.push_back(event->type());
            QCoreApplication::postEvent(&target, event.release());
        }
        pump.BetweenPolls(1);
        EXPECT_EQ(told.size(), c.told ? 1u : 0u);
        if (c.told && !told.empty())
        {
            EXPECT_TRUE(told[0].startsWith(dropped)) << told[0].toStdString();
        }
        pump.ReplyWaitEnded();
        QCoreApplication::processEvents();
        for (const QEvent::Type type : posted)
            EXPECT_EQ(std::count(target.seen.begin(), target.seen.end(), type), 0) << "event type " << type;
    }
}

// One command's transactions are one spell of waits: a text told in the
// first, and a long wait in a later one, keep the line until the command has
// returned to the event loop. Between two transactions the command's code
// runs on, without turning the loop.
TEST_F(ReplyWaitPumpTest, TheTextStaysAcrossTheTransactionsOfOneCommand)
{
    const QString dropped = QStringLiteral("Waiting for the device's reply: what you clicked or typed was not done.");
    std::vector<QString> during;
    for (int transaction = 0; transaction < 3; ++transaction)
    {
        if (transaction == 0)
            PostClick(*other);
        // A silent board: each transaction waits for its time-out.
        for (std::uint32_t waited = 0; waited < 2 * ReplyWaitPump::kTellAfterMs; waited += 50)
        {
            pump.BetweenPolls(50);
            during.push_back(status);
        }
        pump.ReplyWaitEnded();
        during.push_back(status);
    }
    EXPECT_EQ(std::count(during.begin(), during.end(), dropped), static_cast<long>(during.size()))
        << "the line said something else during the command: " << during.back().toStdString();
    EXPECT_EQ(told, std::vector<QString>{dropped}) << "a long wait does not overwrite the click told";
    QCoreApplication::processEvents();
    EXPECT_EQ(status, QStringLiteral("Ready"));
}
} // namespace
