#include "app/widgets/WaitInputRule.h"

#include "app/widgets/MdiCloseButton.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"

#include <QApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace zyn
{
namespace
{
// What a person did on purpose and expects an answer to. A key that only
// modifies another one is not an action yet.
bool IsAnAction(const QEvent& event)
{
    switch (event.type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    // A drag refused where it enters is never dropped: the person is told as
    // it comes in, while the file is still held.
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    case QEvent::InputMethod:
        // Composing is not yet typing; the committed text is.
        return !static_cast<const QInputMethodEvent&>(event).commitString().isEmpty();
    case QEvent::KeyPress:
        switch (static_cast<const QKeyEvent&>(event).key())
        {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return false;
        default:
            return true;
        }
    default:
        return false;
    }
}
} // namespace

bool WaitInputRule::IsInput(QEvent::Type type)
{
    switch (type)
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    // The release of a key pressed before the wait would still click the
    // button it was pressed on (Space).
    case QEvent::KeyRelease:
    // A key combination bound to a menu command or a shortcut reaches its
    // action as events of its own, never as a key press: without these a
    // Ctrl+S or an F12 would still run a command in the middle of a wait.
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    // Made by the window from a right click or the menu key, whatever became
    // of the click: a bar's menu would open with its commands.
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    // A file dropped on the project bar opens or merges it. A drag the wait
    // holds back is refused where it passes, so its drop does not happen.
    // (Its leave goes through: it ends a drag's hover and does nothing.)
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    // Text typed through an input method arrives as its commit, never as a
    // key press.
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

WaitInputRule::WaitInputRule(std::vector<int> liveControls, Dropped dropped)
    : m_liveControls(std::move(liveControls)), m_dropped(std::move(dropped)),
      m_modalAtStart(QApplication::activeModalWidget())
{
}

bool WaitInputRule::Lets(QObject* receiver, QEvent* event)
{
    if (!IsInput(event->type()))
        return true;
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (widget && (IsAimedAtALiveControl(*widget) || IsInABoxOfTheWait(*widget)))
        return true;
    if (widget && TakenAsAClose(*widget, *event))
        return false;
    if (!m_droppedTold && IsAnAction(*event))
    {
        m_droppedTold = true;
        if (m_dropped)
            m_dropped();
    }
    return false;
}

bool WaitInputRule::TakenAsAClose(QWidget& widget, const QEvent& event)
{
    const QEvent::Type type = event.type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease)
        return false;
    const auto& mouse = static_cast<const QMouseEvent&>(event);
    if (mouse.button() != Qt::LeftButton)
        return false;
    QWidget* window = MdiWindowWhoseCloseButtonIsAt(widget, mouse.position().toPoint());
    if (type != QEvent::MouseButtonRelease)
    {
        if (!window)
            return false;
        m_closePressed = window;
        return true;
    }
    // As a button: released over the button it was pressed on.
    const QPointer<QWidget> pressed = std::exchange(m_closePressed, nullptr);
    if (!window || window != pressed)
        return false;
    window->close();
    return true;
}

bool WaitInputRule::IsLive(int controlId, const std::vector<int>& liveControls)
{
    return controlId == IDCANCEL ||
           (controlId != 0 && std::find(liveControls.begin(), liveControls.end(), controlId) != liveControls.end());
}

bool WaitInputRule::IsAimedAtALiveControl(const QWidget& widget) const
{
    return IsLive(ControlIdOf(widget), m_liveControls);
}

bool WaitInputRule::IsInABoxOfTheWait(const QWidget& widget) const
{
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != m_modalAtStart && (modal == &widget || modal->isAncestorOf(&widget));
}
} // namespace zyn
