/*
 * Finds a filter by a linear search for its exact ID; on a miss the caller's filter is left
 * untouched.
 */
#include "records/Filters.h"

#include <algorithm>

namespace XmlDB
{
bool Filters::GetFilter(const std::string& id, Filter& out) const
{
    const auto found =
        std::find_if(m_filters.begin(), m_filters.end(), [&id](const Filter& f) { return f.GetID() == id; });
    if (found == m_filters.end())
        return false;
    out = *found;
    return true;
}
} // namespace XmlDB
