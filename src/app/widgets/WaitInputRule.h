#pragma once

#include <QEvent>
#include <QPointer>

#include <functional>
#include <vector>

class QObject;
class QWidget;

namespace zyn
{
// What input reaches the windows while the GUI thread waits (a command's
// pause, a link's wait for a device's reply): painting, timers and posted
// messages go on, and of the input (IsInput: mouse, wheel, keys, shortcuts,
// context menus, touch and tablet, drag and drop, an input method's text)
// only what is aimed at one of these goes through:
// - the Cancel button (control id 2) or a control the wait names live (a
//   run's own Stop button);
// - a window that became modal after the wait began: a box that something
//   the wait let run has raised (the log file that cannot be opened) must
//   answer its keys and its buttons, or it stays open, and the wait with it.
// A click on the close button of a tool's window (an MDI child's title bar)
// is taken as that window's close, as the main window's close box is: the
// window puts it off until the wait has ended (CloseAfterWaits) and says so.
// Anything else is dropped, not kept for later, so a click made during a wait
// never lands after it. The first action dropped (a press, a double-click, a
// key, a shortcut, a context menu, a touch, a drag coming in with a file, an
// input method's committed text; not a move or a release) is handed to
// `dropped`, once per rule, so that the person is told why nothing happened.
class WaitInputRule
{
public:
    // Whether events of `type` are input a person makes: the one list the
    // wait loops offer to the rule (ModalLoop) and the rule holds back.
    static bool IsInput(QEvent::Type type);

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
    // Whether `event` is a press or release of a tool window's close button;
    // its release over the button it was pressed on asks that window to close.
    bool TakenAsAClose(QWidget& widget, const QEvent& event);

    std::vector<int> m_liveControls;
    Dropped m_dropped;
    // The modal window when the wait began (null: none); one opened since is
    // the wait's own.
    QPointer<QWidget> m_modalAtStart;
    bool m_droppedTold = false;
    QPointer<QWidget> m_closePressed; // the window whose close button is held down
};
} // namespace zyn
