#pragma once

#include "platform/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

class QMenu;
class QMenuBar;
class QObject;

namespace zyn
{
class CommandTarget;
}

// A menu as data: the stand-in for menu resources, so templates can copy the
// main menu, drop items and merge a tool's menu into it before any widget is
// made. A popup has no id and owns its items.
class MenuModel
{
public:
    struct Item
    {
        enum Kind
        {
            Command,
            Separator,
            Popup,
        };
        Kind kind = Command;
        CString text;
        std::uint32_t id = 0;
        unsigned int state = 0; // the item's state flags, carried as they are
        std::shared_ptr<MenuModel> popup;
    };

    MenuModel() = default;
    MenuModel(const MenuModel& other);
    MenuModel& operator=(const MenuModel& other);
    MenuModel(MenuModel&&) = default;
    MenuModel& operator=(MenuModel&&) = default;

    MenuModel& AddCommand(const CString& text, std::uint32_t id, unsigned int state = 0);
    MenuModel& AddSeparator();
    // The new popup, to be filled by the caller.
    MenuModel& AddPopup(const CString& text);

    const std::vector<Item>& Items() const { return m_items; }
    std::vector<Item>& Items() { return m_items; }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    bool DeleteAt(int position);
    void Insert(int position, Item item);

    // The popup at the top level whose text without '&' equals `text` without
    // '&'; null when none.
    MenuModel* FindPopup(const CString& text);

    // Merges `source` into `destination`. At the top level popups meet their
    // counterpart by text without '&'; a popup without one is inserted before
    // "Window", "?" or "Help" (or appended). Below the top level the source
    // items are appended after a separator when the destination has items.
    static bool Merge(MenuModel& destination, const MenuModel& source, bool topLevel);

    // Text without any '&'.
    static CString StripAmpersands(const CString& text);

    // Fills a menu bar (or a menu) with actions carrying the command ids;
    // triggering one dispatches through `root`, and each popup runs the
    // update pass over its items when about to show.
    void Fill(QMenuBar& bar, zyn::CommandTarget& root, QObject* context) const;
    void Fill(QMenu& menu, zyn::CommandTarget& root, QObject* context) const;

private:
    std::vector<Item> m_items;
};
