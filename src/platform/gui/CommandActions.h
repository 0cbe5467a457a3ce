#pragma once

#include "platform/CString.h"

#include <QPointer>

#include <cstdint>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QObject;
class QWidget;

namespace zyn
{
class CommandTarget;

// Actions carry their numeric command id; triggering one routes the id through
// a command target rather than a slot wired to the action, so routing, update
// handlers and first-handler-wins hold for menus, toolbars and shortcuts alike.
void SetCommandId(QAction& action, std::uint32_t id);
// 0 when the action carries no id.
std::uint32_t CommandIdOf(const QAction& action);
QAction* MakeCommandAction(QObject* parent, std::uint32_t id, const CString& text);

// The first action with that id among `widget`'s actions and those of its
// menus, depth first; null when none.
QAction* FindCommandAction(const QWidget& widget, std::uint32_t id);

// Connects triggered() of the action to DispatchCommand(root, id). The target
// must outlive the action's connection (use a context object that dies with it).
void ConnectCommand(QAction& action, CommandTarget& root, QObject* context);

// Updates every action of `menu` that carries an id each time it is about to be
// shown, with items without handler disabled.
void ConnectMenuUpdates(QMenu& menu, CommandTarget& root, QObject* context);

// Runs the update pass over the id-carrying actions of a widget (a menu or a
// toolbar) against `root`.
void UpdateActions(const QWidget& widget, CommandTarget& root, bool disableIfNoHandler);

// Something that refreshes command user interface in the idle update pass:
// toolbars, status bars, dialog toolbars.
class CommandUISource
{
public:
    virtual ~CommandUISource() = default;
    virtual void UpdateCommandUI(bool disableIfNoHandler) = 0;
};

// The update source of a toolbar (or any widget with command actions).
class ActionsUpdater final : public CommandUISource
{
public:
    ActionsUpdater(QWidget& widget, CommandTarget& root);
    void UpdateCommandUI(bool disableIfNoHandler) override;

private:
    QPointer<QWidget> m_widget;
    CommandTarget& m_root;
};

// The update source of status panes, each a label with its command id. A pane
// without handler keeps its state.
class StatusPanesUpdater final : public CommandUISource
{
public:
    explicit StatusPanesUpdater(CommandTarget& root);
    void AddPane(QLabel& pane, std::uint32_t id);
    void Clear();
    void UpdateCommandUI(bool disableIfNoHandler) override;

private:
    struct Pane
    {
        QPointer<QLabel> label;
        std::uint32_t id;
    };
    std::vector<Pane> m_panes;
    CommandTarget& m_root;
};
} // namespace zyn
