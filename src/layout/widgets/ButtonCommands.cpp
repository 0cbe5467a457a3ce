#include "layout/widgets/ButtonCommands.h"

namespace ButtonCommands
{
namespace
{
std::vector<Entry>& Table()
{
    static std::vector<Entry> table;
    return table;
}
} // namespace

void Install(const Entry* entries)
{
    std::vector<Entry>& table = Table();
    table.clear();
    for (const Entry* entry = entries; entry && entry->name && entry->handler; ++entry)
        table.push_back(*entry);
}

Handler Find(const CString& action)
{
    for (const Entry& entry : Table())
        if (action.CompareNoCase(entry.name) == 0)
            return entry.handler;
    return nullptr;
}
} // namespace ButtonCommands
