#pragma once

#include "records/Filter.h"

#include <vector>

namespace boost::serialization
{
class access;
}

namespace XmlDB
{
// The filters of a database file, in order.
class Filters
{
public:
    // Copies the first filter with exactly this ID.
    bool GetFilter(const std::string& id, Filter& out) const;

    std::vector<Filter>& Items() { return m_filters; }
    const std::vector<Filter>& Items() const { return m_filters; }

private:
    friend class boost::serialization::access;
    // The archive form (records/RecordSerialization.h).
    template <class Archive> void serialize(Archive& ar, unsigned version);

    std::vector<Filter> m_filters;
};
} // namespace XmlDB
