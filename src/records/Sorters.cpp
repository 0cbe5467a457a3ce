#include "records/Sorters.h"

#include <algorithm>

namespace XmlDB
{
bool Sorters::GetSorter(const std::string& id, Sorter& out) const
{
    const auto found =
        std::find_if(m_sorters.begin(), m_sorters.end(), [&id](const Sorter& s) { return s.GetID() == id; });
    if (found == m_sorters.end())
        return false;
    out = *found;
    return true;
}
} // namespace XmlDB
