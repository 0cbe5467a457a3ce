#pragma once

#include "records/Sorter.h"

#include <vector>

namespace boost::serialization
{
class access;
}

namespace XmlDB
{
// The sorters of a database file, in order.
class Sorters
{
public:
    // Copies the first sorter with exactly this ID.
    bool GetSorter(const std::string& id, Sorter& out) const;

    std::vector<Sorter>& Items() { return m_sorters; }
    const std::vector<Sorter>& Items() const { return m_sorters; }

private:
    friend class boost::serialization::access;
    // The archive form (records/RecordSerialization.h).
    template <class Archive> void serialize(Archive& ar, unsigned version);

    std::vector<Sorter> m_sorters;
};
} // namespace XmlDB
