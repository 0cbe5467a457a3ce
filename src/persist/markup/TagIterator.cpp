#include "persist/markup/TagIterator.h"

#include "persist/markup/Tag.h"

TagIterator::TagIterator(const TagIterator& other)
    : m_parent(other.m_parent), m_position(other.m_position), m_current(other.m_current.borrow())
{
}

TagIterator& TagIterator::operator=(const TagIterator& other)
{
    if (this != &other)
    {
        m_parent = other.m_parent;
        m_position = other.m_position;
        m_current = other.m_current.borrow();
    }
    return *this;
}

void TagIterator::Init(Tag* parent, Tag* child, TagChangeLog* database)
{
    m_parent = parent;
    m_position = TagPosition();
    if (!parent)
    {
        m_current = TagHandle(child, database);
        if (!child)
            MakeEnd();
        return;
    }
    m_position = child ? parent->FindChildPosition(child) : parent->GetFirstChildPosition();
    if (!m_position)
    {
        MakeEnd();
        return;
    }
    TagPosition at = m_position;
    m_current = TagHandle(parent->GetNextChild(at), database);
}

void TagIterator::MakeEnd()
{
    m_parent = nullptr;
    m_position = TagPosition();
    m_current = TagHandle();
}

TagIterator& TagIterator::operator++()
{
    if (!m_parent || !m_position)
    {
        MakeEnd();
        return *this;
    }
    TagChangeLog* database = m_current.GetDatabase();
    TagPosition next = m_position;
    m_parent->GetNextChild(next);
    if (!next)
    {
        MakeEnd();
        return *this;
    }
    m_position = next;
    TagPosition at = next;
    m_current = TagHandle(m_parent->GetNextChild(at), database);
    return *this;
}

TagIterator TagIterator::operator++(int)
{
    TagIterator previous;
    previous.m_parent = m_parent;
    previous.m_position = m_position;
    TagChangeLog* database = m_current.GetDatabase();
    previous.m_current = std::move(m_current);
    // The move leaves this handle pointing at the same tag, not owning it.
    m_current = TagHandle(previous.m_current.get(), database);
    ++*this;
    return previous;
}
