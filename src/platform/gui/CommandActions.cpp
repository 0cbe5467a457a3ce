/*
 * Ties Qt actions and status labels to numeric commands. The id travels as a property on the
 * action: a trigger reads it and dispatches to the root target, while an update pass reads it and
 * lets the target's handlers set the action's state through a short-lived ActionCmdUI. The two
 * updater classes run such passes over a widget's actions or a list of panes.
 */
#include "platform/gui/CommandActions.h"

#include "platform/gui/CommandTarget.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QVariant>
#include <QWidget>

namespace zyn
{
namespace
{
constexpr const char* kCommandId = "zynCommandId";
}

void SetCommandId(QAction& action, std::uint32_t id)
{
    action.setProperty(kCommandId, QVariant::fromValue<quint32>(id));
}

std::uint32_t CommandIdOf(const QAction& action)
{
    const QVariant v = action.property(kCommandId);
    return v.isValid() ? v.value<quint32>() : 0;
}

QAction* MakeCommandAction(QObject* parent, std::uint32_t id, const CString& text)
{
    auto* action = new QAction(text.ToQString(), parent); // owned by parent
    SetCommandId(*action, id);
    return action;
}

QAction* FindCommandAction(const QWidget& widget, std::uint32_t id)
{
    // Depth first: a submenu is searched completely before the next action of this widget is
    // looked at.
    for (QAction* action : widget.actions())
    {
        if (CommandIdOf(*action) == id)
            return action;
        if (QMenu* menu = action->menu())
            if (QAction* found = FindCommandAction(*menu, id))
                return found;
    }
    return nullptr;
}

void ConnectCommand(QAction& action, CommandTarget& root, QObject* context)
{
    QAction* a = &action;
    // The id is read at each trigger, so a later SetCommandId takes effect without reconnecting.
    // The root is held by reference and must live as long as both the action and the context,
    // whose end drops the connection.
    QObject::connect(a, &QAction::triggered, context, [a, &root] {
        if (const std::uint32_t id = CommandIdOf(*a))
            DispatchCommand(root, id);
    });
}

void ConnectMenuUpdates(QMenu& menu, CommandTarget& root, QObject* context)
{
    QMenu* m = &menu;
    QObject::connect(m, &QMenu::aboutToShow, context, [m, &root] { UpdateActions(*m, root, true); });
}

void UpdateActions(const QWidget& widget, CommandTarget& root, bool disableIfNoHandler)
{
    for (QAction* action : widget.actions())
    {
        // Submenus are not entered, so each needs its own ConnectMenuUpdates call to be refreshed
        // when it opens.
        if (action->isSeparator() || action->menu())
            continue;
        const std::uint32_t id = CommandIdOf(*action);
        if (id == 0)
            continue;
        ActionCmdUI ui(*action, id);
        DoUpdate(root, ui, disableIfNoHandler);
    }
}

ActionsUpdater::ActionsUpdater(QWidget& widget, CommandTarget& root) : m_widget(&widget), m_root(root)
{
}

void ActionsUpdater::UpdateCommandUI(bool disableIfNoHandler)
{
    // Hidden bars are not updated, as hidden toolbars never were.
    if (m_widget && m_widget->isVisible())
        UpdateActions(*m_widget, m_root, disableIfNoHandler);
}

StatusPanesUpdater::StatusPanesUpdater(CommandTarget& root) : m_root(root)
{
}

void StatusPanesUpdater::AddPane(QLabel& pane, std::uint32_t id)
{
    m_panes.push_back({&pane, id});
}

void StatusPanesUpdater::Clear()
{
    m_panes.clear();
}

void StatusPanesUpdater::UpdateCommandUI(bool)
{
    // Panes are never disabled for want of a handler: most have no command
    // behind them, only an update handler or fixed text.
    for (const Pane& pane : m_panes)
    {
        if (!pane.label)
            continue;
        // A new object per pass loses nothing, since the pane's text and enabled state are kept in
        // properties of the label.
        StatusPaneCmdUI ui(*pane.label, pane.id);
        DoUpdate(m_root, ui, false);
    }
}
} // namespace zyn
