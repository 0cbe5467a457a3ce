#include "records/Filters.h"

#include "records/Sorters.h"

#include <algorithm>

namespace XmlDB
{
namespace
{
template <class List, class Item>
bool CopyFirstWithId(const List& items, const std::string& id, Item& out)
{
    const auto found =
        std::find_if(items.begin(), items.end(), [&id](const Item& item) { return item.GetID() == id; });
    if (found == items.end())
        return false;
    out = *found;
    return true;
}
} // namespace

bool Filters::GetFilter(const std::string& id, Filter& out) const
{
    return CopyFirstWithId(m_filters, id, out);
}

bool Sorters::GetSorter(const std::string& id, Sorter& out) const
{
    return CopyFirstWithId(m_sorters, id, out);
}
} // namespace XmlDB
