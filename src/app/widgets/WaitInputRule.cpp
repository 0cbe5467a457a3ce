#include "app/widgets/WaitInputRule.h"

#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace zyn
{
namespace
{
bool IsInput(QEvent::Type type)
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
    // A key combination bound to a menu command or a shortcut reaches its
    // action as events of its own, never as a key press: without these a
    // Ctrl+S or an F12 would still run a command in the middle of a wait.
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}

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
        return true;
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

WaitInputRule::WaitInputRule(std::vector<int> liveControls, Dropped dropped)
    : m_liveControls(std::move(liveControls)), m_dropped(std::move(dropped)),
      m_modalAtStart(QApplication::activeModalWidget())
{
}

bool WaitInputRule::Lets(QObject* receiver, QEvent* event)
{
    if (!IsInput(event->type()))
        return true;
    if (const auto* widget = qobject_cast<const QWidget*>(receiver);
        widget && (IsAimedAtALiveControl(*widget) || IsInABoxOfTheWait(*widget)))
        return true;
    if (!m_droppedTold && IsAnAction(*event))
    {
        m_droppedTold = true;
        if (m_dropped)
            m_dropped();
    }
    return false;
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
