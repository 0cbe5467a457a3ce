/*
 * Turns menu data into live Qt menus and supplies the factories for that data. Both Populate
 * overloads empty their widget and then walk the entries in order: commands become actions through
 * MakeAction, popups become child menus whose contents Fill builds recursively. A menu is hooked
 * up for state updates by whoever calls Fill on it, not by Fill itself.
 */
#include "platform/gui/MenuModel.h"

#include "platform/gui/CommandActions.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace zyn
{
namespace
{
QAction* MakeAction(QWidget& owner, const MenuItem& item, CommandTarget& root, QObject* context)
{
    QAction* action = MakeCommandAction(&owner, item.id, item.text);
    // Only an entry marked checked is made checkable here; others stay as MakeCommandAction left
    // them.
    if (item.checked)
    {
        action->setCheckable(true);
        action->setChecked(true);
    }
    action->setEnabled(!item.grayed);
    ConnectCommand(*action, root, context);
    return action;
}

// Appends without clearing. A popup inside a popup costs one more level of recursion, so the
// nesting depth of the data is the depth of the calls.
void Fill(QMenu& menu, const std::vector<MenuItem>& items, CommandTarget& root, QObject* context)
{
    for (const MenuItem& item : items)
    {
        switch (item.kind)
        {
        case MenuItem::Kind::Separator:
            menu.addSeparator();
            break;
        case MenuItem::Kind::Command:
            menu.addAction(MakeAction(menu, item, root, context));
            break;
        case MenuItem::Kind::Popup: {
            QMenu* sub = menu.addMenu(item.text.ToQString()); // owned by `menu`
            Fill(*sub, item.items, root, context);
            ConnectMenuUpdates(*sub, root, context);
            break;
        }
        }
    }
}
} // namespace

MenuItem MenuItem::Command(std::uint32_t id, const CString& text)
{
    MenuItem item;
    item.kind = Kind::Command;
    item.id = id;
    item.text = text;
    return item;
}

MenuItem MenuItem::Separator()
{
    MenuItem item;
    item.kind = Kind::Separator;
    return item;
}

MenuItem MenuItem::Popup(const CString& text, std::vector<MenuItem> items)
{
    MenuItem item;
    item.kind = Kind::Popup;
    item.text = text;
    item.items = std::move(items);
    return item;
}

void MenuModel::Populate(QMenuBar& bar, CommandTarget& root, QObject* context) const
{
    bar.clear();
    for (const MenuItem& item : m_items)
    {
        switch (item.kind)
        {
        case MenuItem::Kind::Separator:
            bar.addSeparator();
            break;
        case MenuItem::Kind::Command:
            // ConnectMenuUpdates is given menus, not the bar, so here a top-level command just
            // takes its checked and grayed state from the item.
            bar.addAction(MakeAction(bar, item, root, context));
            break;
        case MenuItem::Kind::Popup: {
            QMenu* menu = bar.addMenu(item.text.ToQString()); // owned by the bar
            Fill(*menu, item.items, root, context);
            ConnectMenuUpdates(*menu, root, context);
            break;
        }
        }
    }
}

void MenuModel::Populate(QMenu& menu, CommandTarget& root, QObject* context) const
{
    menu.clear();
    Fill(menu, m_items, root, context);
    // Fill connects the submenus it creates but not the menu it was handed.
    ConnectMenuUpdates(menu, root, context);
}
} // namespace zyn
