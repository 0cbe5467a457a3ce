/*
 * Turns a help request into a numeric context id and hands it to a handler. HelpKeyFilter does
 * this for F1, starting from the focused widget, and ContextHelpMode for the next mouse press
 * after Start. Both watch events through a filter on the application object. A click is first
 * matched to a toolbar or menu command; otherwise, as for a focused widget, the parent chain is
 * searched for a help resource.
 */
#include "app/help/ContextHelpMode.h"

#include "app/widgets/HelpResource.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/ControlIds.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolBar>

namespace helpid
{
namespace
{
// `globalPos`: where context help was clicked; null for F1.
std::uint32_t DialogContext(QWidget* widget, const QPoint* globalPos)
{
    // The nearest widget with an answer wins. On each one a position-aware source is asked first,
    // then the attached resource, then a dialog's own control id: a dialog with id 255 and no
    // nearer answer yields kResourceBase + 255. A dialog without a positive id does not end the
    // walk, which goes on to its parent window.
    for (QWidget* w = widget; w; w = w->parentWidget())
    {
        if (const auto* source = dynamic_cast<const zyn::HelpResourceSource*>(w))
            if (const std::uint32_t resource = source->HelpResourceAt(globalPos); resource != 0)
                return kResourceBase + resource;
        if (const std::uint32_t resource = zyn::HelpResourceOf(*w); resource != 0)
            return kResourceBase + resource;
        if (qobject_cast<QDialog*>(w))
        {
            const int id = zyn::ControlIdOf(*w);
            if (id > 0)
                return kResourceBase + static_cast<std::uint32_t>(id);
        }
    }
    // Also the result for a null widget, for which the loop does not run.
    return kResourceBase + kMainFrameResource;
}
} // namespace

std::uint32_t ContextIdAt(QWidget* widget, const QPoint& globalPos)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
    {
        QAction* action = nullptr;
        if (auto* bar = qobject_cast<QToolBar*>(w))
            action = bar->actionAt(bar->mapFromGlobal(globalPos));
        else if (auto* menu = qobject_cast<QMenu*>(w))
            action = menu->actionAt(menu->mapFromGlobal(globalPos));
        else
            continue;
        if (action && zyn::CommandIdOf(*action) != 0)
            return kCommandBase + zyn::CommandIdOf(*action);
        // Only the innermost toolbar or menu counts. A gap or an action without a command id falls
        // through to the search from the clicked widget.
        break;
    }
    return DialogContext(widget, &globalPos);
}

std::uint32_t ContextIdOfFocus(QWidget* focus)
{
    return DialogContext(focus ? focus : QApplication::activeModalWidget(), nullptr);
}
} // namespace helpid

HelpKeyFilter::HelpKeyFilter(Handler handler) : m_handler(std::move(handler))
{
    qApp->installEventFilter(this);
}

HelpKeyFilter::~HelpKeyFilter()
{
    // The application object may already be gone at shutdown, and its filter list with it.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool HelpKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Some keyboards report F1 with the keypad flag, so that is ignored; Shift+F1 or Ctrl+F1 is
    // left to others.
    if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // The key goes to the focused control and its parents first; only what
    // reaches a window unanswered is a help request.
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow() || !m_handler)
        return false;
    std::uint32_t id = 0;
    if (auto* menu = qobject_cast<QMenu*>(window))
    {
        QAction* action = menu->activeAction();
        const std::uint32_t command = action ? zyn::CommandIdOf(*action) : 0;
        // An entry without a command leaves F1 unconsumed.
        if (command == 0)
            return false;
        id = helpid::kCommandBase + command;
    }
    else
    {
        QWidget* focus = QApplication::focusWidget();
        // Focus may lie in another window; the search then starts at the window that received the
        // key.
        id = helpid::ContextIdOfFocus(focus && window->isAncestorOf(focus) ? focus : window);
    }
    try
    {
        m_handler(window, id);
    }
    catch (...)
    {
        // Help that cannot be shown must not end the application.
    }
    return true;
}

ContextHelpMode::ContextHelpMode(Handler handler) : m_handler(std::move(handler)) {}

ContextHelpMode::~ContextHelpMode()
{
    Stop();
}

// Override cursors form a stack, so the m_active check here and in Stop keeps each set matched by
// one restore, however often either is called.
void ContextHelpMode::Start()
{
    if (m_active)
        return;
    m_active = true;
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
}

void ContextHelpMode::Stop()
{
    if (!m_active)
        return;
    m_active = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

bool ContextHelpMode::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The press reaches the window before the widget under the cursor.
        QWidget* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            widget = QApplication::widgetAt(mouse->globalPosition().toPoint());
        const std::uint32_t id = helpid::ContextIdAt(widget, mouse->globalPosition().toPoint());
        // Ended before the handler runs, so that a window it opens gets normal clicks and the
        // normal cursor. A button other than the left ends the mode without asking for help.
        Stop();
        try
        {
            if (mouse->button() == Qt::LeftButton && m_handler)
                m_handler(id);
        }
        catch (...)
        {
            // Help that cannot be shown must not end the application.
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Swallowed while the mode waits for its press. The release after that press no longer
        // comes here, as Stop has removed the filter.
        return m_active;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        {
            Stop();
            return true;
        }
        // Other keys pass through and leave the mode on.
        return false;
    default:
        return false;
    }
}
