#pragma once

#include "persist/markup/TagHandle.h"
#include "persist/markup/TagPosition.h"

class TagChangeLog;

// A place among a parent's children with a handle on the child there. The
// handle never owns what the iterator shows; copies are non-owning too. The
// iterator that ran past the last child equals the empty (end) iterator.
class TagIterator
{
public:
    TagIterator() = default;
    TagIterator(const TagIterator& other);
    TagIterator& operator=(const TagIterator& other);
    TagIterator(TagIterator&& other) noexcept = default;
    TagIterator& operator=(TagIterator&& other) noexcept = default;
    ~TagIterator() = default;

    // No parent: the iterator holds just `child`. A child: it stands on that
    // child among the parent's children. Neither: on the parent's first child,
    // or the end when there is none.
    void Init(Tag* parent, Tag* child, TagChangeLog* database = nullptr);

    TagIterator& operator++();
    // Returns the iterator as it was, holding the current handle.
    TagIterator operator++(int);

    friend bool operator==(const TagIterator& a, const TagIterator& b)
    {
        return a.m_parent == b.m_parent && a.m_position == b.m_position && a.m_current.get() == b.m_current.get();
    }

    TagHandle& operator*() { return m_current; }
    const TagHandle& operator*() const { return m_current; }
    TagHandle* operator->() { return &m_current; }
    const TagHandle* operator->() const { return &m_current; }

    bool IsEnd() const { return !m_current; }
    Tag* GetParent() const { return m_parent; }

private:
    void MakeEnd();

    Tag* m_parent = nullptr;
    TagPosition m_position;
    TagHandle m_current;
};
