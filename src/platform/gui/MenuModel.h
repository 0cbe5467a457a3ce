#pragma once

#include "platform/CString.h"

#include <cstdint>
#include <vector>

class QMenu;
class QMenuBar;
class QObject;
class QWidget;

namespace zyn
{
class CommandTarget;

// One entry of a menu resource: a command (id and text, "\t" separating the
// shortcut text shown at the right), a separator or a popup with its own items.
struct MenuItem
{
    enum class Kind
    {
        Command,
        Separator,
        Popup,
    };

    Kind kind = Kind::Command;
    CString text;
    std::uint32_t id = 0;
    bool checked = false;
    bool grayed = false;
    std::vector<MenuItem> items; // a popup's entries

    static MenuItem Command(std::uint32_t id, const CString& text);
    static MenuItem Separator();
    static MenuItem Popup(const CString& text, std::vector<MenuItem> items);
};

// A menu as data (what a menu resource was), so menus can be copied, merged
// and compared before they become widgets.
class MenuModel
{
public:
    MenuModel() = default;
    explicit MenuModel(std::vector<MenuItem> items) : m_items(std::move(items)) {}

    std::vector<MenuItem>& Items() { return m_items; }
    const std::vector<MenuItem>& Items() const { return m_items; }
    bool IsEmpty() const { return m_items.empty(); }

    // Builds the widgets: top-level popups become menus of the bar, top-level
    // commands actions of the bar. Every command action carries its id and
    // routes through `root` when triggered; every menu updates its actions
    // through `root` when about to show. The bar is cleared first. `context`
    // ends the connections when it goes (the owner of `root`, usually).
    void Populate(QMenuBar& bar, CommandTarget& root, QObject* context) const;
    void Populate(QMenu& menu, CommandTarget& root, QObject* context) const;

private:
    std::vector<MenuItem> m_items;
};
} // namespace zyn
