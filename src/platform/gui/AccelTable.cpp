#include "platform/gui/AccelTable.h"

#include "platform/gui/CommandTarget.h"

#include <QShortcut>
#include <QWidget>

#include <algorithm>

namespace zyn
{
AccelTable AccelTable::Merge(const AccelTable& first, const AccelTable& second)
{
    AccelTable merged;
    merged.m_entries = first.m_entries;
    merged.m_entries.insert(merged.m_entries.end(), second.m_entries.begin(), second.m_entries.end());
    return merged;
}

std::vector<AccelEntry> AccelTable::Effective() const
{
    std::vector<AccelEntry> result;
    for (const AccelEntry& entry : m_entries)
    {
        if (entry.key.isEmpty())
            continue;
        const bool taken = std::any_of(result.begin(), result.end(),
                                       [&](const AccelEntry& e) { return e.key == entry.key; });
        if (!taken)
            result.push_back(entry);
    }
    return result;
}

std::uint32_t AccelTable::Lookup(const QKeySequence& key) const
{
    for (const AccelEntry& entry : m_entries)
        if (entry.key == key)
            return entry.command;
    return 0;
}

AccelBinding::AccelBinding(QWidget& window, CommandTarget& root) : m_window(&window), m_root(root) {}

AccelBinding::~AccelBinding()
{
    Clear();
}

void AccelBinding::Clear()
{
    // A table is often swapped while Qt walks the window's children (an MDI
    // child activated while the main window closes hides them one by one), so
    // the old shortcuts go dead at once and are deleted once that walk is over.
    for (const QPointer<QShortcut>& shortcut : m_shortcuts)
    {
        if (shortcut) // null when it went with the window
        {
            shortcut->setEnabled(false);
            shortcut->deleteLater();
        }
    }
    m_shortcuts.clear();
}

void AccelBinding::SetTable(const AccelTable& table)
{
    Clear();
    if (!m_window)
        return;
    for (const AccelEntry& entry : table.Effective())
    {
        auto* shortcut = new QShortcut(entry.key, m_window.data()); // owned by the window
        shortcut->setContext(Qt::WindowShortcut);
        const std::uint32_t id = entry.command;
        CommandTarget& root = m_root;
        QObject::connect(shortcut, &QShortcut::activated, shortcut,
                         [id, &root]
                         {
                             if (IsCommandEnabled(root, id))
                                 DispatchCommand(root, id);
                         });
        m_shortcuts.emplace_back(shortcut);
    }
}
} // namespace zyn
