#pragma once

#include <list>
#include <memory>

class Tag;

// The owned child list of a tag group, in document order.
using TagList = std::list<std::unique_ptr<Tag>>;

// A place in a tag group's child list, or null: what the list walks of the
// tree hand back and take. Only the group that made a position reads it.
class TagPosition
{
public:
    TagPosition() = default;

    bool IsNull() const { return !m_valid; }
    explicit operator bool() const { return m_valid; }

    friend bool operator==(const TagPosition& a, const TagPosition& b)
    {
        if (a.m_valid != b.m_valid)
            return false;
        return !a.m_valid || a.m_it == b.m_it;
    }

private:
    friend class TagGroup;
    explicit TagPosition(TagList::const_iterator it) : m_it(it), m_valid(true) {}

    TagList::const_iterator m_it{};
    bool m_valid = false;
};
