#pragma once

#include <QKeySequence>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class QShortcut;
class QWidget;

namespace zyn
{
class CommandTarget;

struct AccelEntry
{
    QKeySequence key;
    std::uint32_t command = 0;
};

// An accelerator table: keys to command ids, in table order. Where two entries
// share a key the first one wins, as the class library's translation stopped
// at the first match (Qt itself would fire neither of two equal shortcuts).
class AccelTable
{
public:
    AccelTable() = default;
    AccelTable(std::initializer_list<AccelEntry> entries) : m_entries(entries) {}

    void Add(const QKeySequence& key, std::uint32_t command) { m_entries.push_back({key, command}); }
    const std::vector<AccelEntry>& Entries() const { return m_entries; }
    bool IsEmpty() const { return m_entries.empty(); }

    // All entries of `first`, then all of `second` (a tool window's table is
    // the main frame's followed by the tool's own).
    static AccelTable Merge(const AccelTable& first, const AccelTable& second);

    // One entry per key, the first of each key, in table order.
    std::vector<AccelEntry> Effective() const;

    // The command the key runs, 0 when none.
    std::uint32_t Lookup(const QKeySequence& key) const;

private:
    std::vector<AccelEntry> m_entries;
};

// A table made live on a window: one shortcut per effective key. A key runs its
// command through `root` only while the command is enabled (its update pass
// answers enabled), as a disabled menu command was not run by its accelerator.
class AccelBinding
{
public:
    AccelBinding(QWidget& window, CommandTarget& root);
    ~AccelBinding();
    AccelBinding(const AccelBinding&) = delete;
    AccelBinding& operator=(const AccelBinding&) = delete;

    // Replaces the live table (an MDI child with its own table activated).
    void SetTable(const AccelTable& table);

private:
    void Clear();

    QPointer<QWidget> m_window;
    CommandTarget& m_root;
    std::vector<QPointer<QShortcut>> m_shortcuts;
};
} // namespace zyn
