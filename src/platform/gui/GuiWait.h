#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QCloseEvent;
class QWidget;

#include <deque>
#include <functional>
#include <vector>

namespace zyn
{
// The waits on the GUI thread that keep handling the windows' events while
// they wait: a link's reply, a command's own delay, a batch run's pause, a
// download. Whatever those events start runs under the wait, with the waiting
// code still on the stack below it. So what would delete what a wait stands on
// (the main window closed, a tool closed, the link replaced) asks here whether
// a wait is running, and is then refused with a word or put off until the
// outermost wait has ended and its code has returned to the event loop that
// was running when it began.
//
// GUI thread only: a wait on another thread handles no window's events.
class GuiWaitScope
{
public:
    // `what` is a short text for the status bar: what is waited for.
    explicit GuiWaitScope(QString what);
    ~GuiWaitScope();
    GuiWaitScope(const GuiWaitScope&) = delete;
    GuiWaitScope& operator=(const GuiWaitScope&) = delete;

    const QString& What() const { return m_what; }

private:
    QString m_what;
};

// The registry the scopes enter. Changed() is emitted whenever a wait starts
// or ends, so the status bar can tell the innermost one.
class GuiWaits final : public QObject
{
    Q_OBJECT

public:
    static GuiWaits& Instance();

    // False on any other thread than the GUI thread: no wait there handles
    // the windows' events.
    static bool IsWaiting();
    // The innermost running wait's text; empty when none runs.
    static QString What();

    // Runs `action` now when no wait runs; otherwise once the outermost wait
    // has ended and its code has returned to the event loop that was running
    // when that wait began. Not at the end of the wait itself, nor in a box
    // the waiting code raises after its wait (a failure's box): that code
    // still runs on below the box's loop and stands on what the action may
    // delete. The box is answered first, then the action runs. Put-off
    // actions run in the order they were put off, each in an event of its
    // own, and wait again if a new wait has started by then.
    //
    // When the application's loop ends with actions still put off, they run
    // then, in order, since no loop will turn again for them; one that cannot
    // (a wait still running) is told on standard error as not done.
    static void RunAfterWaits(std::function<void()> action);

    // How many actions are put off (for the texts that say so).
    static std::size_t PutOffCount();

signals:
    void Changed();
    // A close of `window` asked for during a wait was put off (CloseAfterWaits),
    // each time it is asked: for the text that says the window closes once
    // the wait has ended.
    void CloseKept(QWidget* window);

private:
    friend class GuiWaitScope;
    GuiWaits() = default;
    ~GuiWaits() override;

    void Enter(const GuiWaitScope& scope);
    void Leave(const GuiWaitScope& scope);
    void PostNextPutOff();
    void RunNextPutOff();
    // Whether control is back where the outermost wait began: no loop the
    // waiting code opened after its wait (a box) is still running.
    bool IsBackInTheWaitsLoop() const;
    // Looks again each time the GUI thread is about to sleep, until it is
    // back in the wait's loop.
    void WatchForTheReturn();
    void StopWatching();
    void WatchTheApplicationsEnd();
    void RunWhatIsLeftAtTheEnd();

    std::vector<const GuiWaitScope*> m_waits;
    std::deque<std::function<void()>> m_putOff;
    bool m_posted = false;
    // QThread::loopLevel() when the outermost wait began; the lowest one
    // while actions are put off, so a wait begun inside a box of an earlier
    // wait does not lift it.
    int m_loopLevel = 0;
    // The modal window when it began (null: none): one shown since is the
    // waiting code's own box.
    QPointer<QWidget> m_modalAtStart;
    QMetaObject::Connection m_returnWatch;
    QPointer<QObject> m_endWatched; // the application whose end is watched
};

// A window's close asked for during a wait: the window is what the waiting
// code may go on with, so it closes once the wait has ended, once however
// often the close was asked for meanwhile, and is told each time
// (GuiWaits::CloseKept). A member of the window; every close of a window
// goes through it, the main window's and a tool window's alike.
class CloseAfterWaits
{
public:
    // For the window's closeEvent: true when a wait runs, `event` then
    // ignored and the close put off.
    bool PutOff(QWidget& window, QCloseEvent& event);

private:
    bool m_putOff = false;
};
} // namespace zyn
