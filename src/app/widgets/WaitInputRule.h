#pragma once

#include <QPointer>

#include <functional>
#include <vector>

class QEvent;
class QObject;
class QWidget;

namespace zyn
{
// What input reaches the windows while the GUI thread waits (a command's
// pause, a link's wait for a device's reply): painting, timers and posted
// messages go on, and of the mouse, wheel, key-press and shortcut input only
// what is aimed at one of these goes through:
// - the Cancel button (control id 2) or a control the wait names live (a
//   run's own Stop button);
// - a window that became modal after the wait began: a box that something
//   the wait let run has raised (the log file that cannot be opened) must
//   answer its keys and its buttons, or it stays open, and the wait with it.
// Anything else is dropped, not kept for later, so a click made during a wait
// never lands after it. The first action dropped (a press, a double-click, a
// key, a shortcut; not a move or a release) is handed to `dropped`, once per
// rule, so that the person is told why nothing happened.
class WaitInputRule
{
public:
    // Whether the control `controlId` takes input during a wait that names
    // `liveControls` live: the Cancel button or one of them.
    static bool IsLive(int controlId, const std::vector<int>& liveControls);

    using Dropped = std::function<void()>;

    explicit WaitInputRule(std::vector<int> liveControls = {}, Dropped dropped = {});

    // Whether `event` reaches `receiver`; false drops it.
    bool Lets(QObject* receiver, QEvent* event);

private:
    bool IsAimedAtALiveControl(const QWidget& widget) const;
    bool IsInABoxOfTheWait(const QWidget& widget) const;

    std::vector<int> m_liveControls;
    Dropped m_dropped;
    // The modal window when the wait began (null: none); one opened since is
    // the wait's own.
    QPointer<QWidget> m_modalAtStart;
    bool m_droppedTold = false;
};
} // namespace zyn
