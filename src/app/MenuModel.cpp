/*
 * Keeps a menu as a tree of items that can be copied, edited and merged as plain data before it is
 * turned into Qt actions. The Add methods build the tree, and Merge joins two trees, calling
 * itself for their popups. Both Fill methods pass their widget to FillWidget, which calls Fill
 * again for each popup that has a model. Filling only reads the tree, so later edits do not reach
 * widgets already made.
 */
#include "app/MenuModel.h"

#include "platform/gui/CommandActions.h"

#include <QMenu>
#include <QMenuBar>

MenuModel::MenuModel(const MenuModel& other)
{
    *this = other;
}

// The new list is complete before m_items is replaced, so an exception midway leaves this menu as
// it was, and assigning from one of its own popups works.
MenuModel& MenuModel::operator=(const MenuModel& other)
{
    if (this == &other)
        return *this;
    // A copy is deep: a template edits its copy of the main menu.
    std::vector<Item> items;
    items.reserve(other.m_items.size());
    for (const Item& item : other.m_items)
    {
        Item copy = item;
        if (item.popup)
            copy.popup = std::make_shared<MenuModel>(*item.popup);
        items.push_back(std::move(copy));
    }
    m_items = std::move(items);
    return *this;
}

MenuModel& MenuModel::AddCommand(const CString& text, std::uint32_t id, unsigned int state)
{
    m_items.push_back({Item::Command, text, id, state, nullptr});
    return *this;
}

MenuModel& MenuModel::AddSeparator()
{
    m_items.push_back({Item::Separator, CString(), 0, 0, nullptr});
    return *this;
}

// The returned menu lives on the heap behind the item's pointer, so the reference stays valid when
// m_items grows, until the item is removed.
MenuModel& MenuModel::AddPopup(const CString& text)
{
    m_items.push_back({Item::Popup, text, 0, 0, std::make_shared<MenuModel>()});
    return *m_items.back().popup;
}

bool MenuModel::DeleteAt(int position)
{
    if (position < 0 || position >= GetCount())
        return false;
    m_items.erase(m_items.begin() + position);
    return true;
}

// A position outside 0 to GetCount() appends, where DeleteAt returns false and changes nothing.
void MenuModel::Insert(int position, Item item)
{
    if (position < 0 || position > GetCount())
        position = GetCount();
    m_items.insert(m_items.begin() + position, std::move(item));
}

CString MenuModel::StripAmpersands(const CString& text)
{
    CString result = text;
    result.Remove('&');
    return result;
}

MenuModel* MenuModel::FindPopup(const CString& text)
{
    const CString wanted = StripAmpersands(text);
    for (Item& item : m_items)
        if (item.kind == Item::Popup && StripAmpersands(item.text) == wanted)
            return item.popup.get();
    return nullptr;
}

// Returns false on a popup item that has no menu; what was merged before it stays in the
// destination. Merging File and Tools into File, Window, Help extends File in place and gives
// File, Tools, Window, Help.
bool MenuModel::Merge(MenuModel& destination, const MenuModel& source, bool topLevel)
{
    if (source.IsEmpty())
        return true;
    // An empty destination gets no separator, so a fresh popup does not start with one.
    if (!topLevel && !destination.IsEmpty())
        destination.AddSeparator();

    for (const Item& item : source.m_items)
    {
        if (item.kind != Item::Popup)
        {
            destination.m_items.push_back({item.kind, item.text, item.id, item.state, nullptr});
            continue;
        }
        if (!item.popup)
            return false;
        // Deeper popups are not matched by text: a second one with the same name is added beside
        // the first.
        if (topLevel)
        {
            if (MenuModel* counterpart = destination.FindPopup(item.text))
            {
                if (!Merge(*counterpart, *item.popup, false))
                    return false;
                continue;
            }
        }
        auto fresh = std::make_shared<MenuModel>();
        if (!Merge(*fresh, *item.popup, false))
            return false;
        int position = destination.GetCount();
        if (topLevel)
        {
            // The search runs again for each new popup, which keeps the source order: once Tools
            // is inserted at 1, Window is at 2 and the next popup goes there.
            for (int i = 0; i < destination.GetCount(); ++i)
            {
                const CString text = StripAmpersands(destination.m_items[i].text);
                if (text == "Window" || text == "?" || text == "Help")
                {
                    position = i;
                    break;
                }
            }
        }
        destination.Insert(position, {Item::Popup, item.text, 0, item.state, std::move(fresh)});
    }
    return true;
}

namespace
{
void FillWidget(const MenuModel& model, QWidget& widget, zyn::CommandTarget& root, QObject* context)
{
    for (const MenuModel::Item& item : model.Items())
    {
        switch (item.kind)
        {
        case MenuModel::Item::Separator:
        {
            auto* separator = new QAction(&widget); // owned by the widget
            separator->setSeparator(true);
            widget.addAction(separator);
            break;
        }
        case MenuModel::Item::Command:
        {
            QAction* action = zyn::MakeCommandAction(&widget, item.id, item.text);
            zyn::ConnectCommand(*action, root, context);
            widget.addAction(action);
            break;
        }
        case MenuModel::Item::Popup:
        {
            // A popup without a model still gets its menu, which stays empty.
            auto* menu = new QMenu(item.text.ToQString(), &widget); // owned by the widget
            if (item.popup)
                item.popup->Fill(*menu, root, context);
            widget.addAction(menu->menuAction());
            break;
        }
        }
    }
}
} // namespace

void MenuModel::Fill(QMenuBar& bar, zyn::CommandTarget& root, QObject* context) const
{
    FillWidget(*this, bar, root, context);
}

// Nested popups come through here as well, so each level gets its own update connection.
void MenuModel::Fill(QMenu& menu, zyn::CommandTarget& root, QObject* context) const
{
    FillWidget(*this, menu, root, context);
    zyn::ConnectMenuUpdates(menu, root, context);
}
