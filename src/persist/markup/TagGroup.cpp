#include "persist/markup/TagGroup.h"

#include <typeinfo>

TagGroup::~TagGroup()
{
    // Children go before the group's own items, as the tree is torn down from
    // the leaves. A plain group's children are moved up here before the
    // group goes, so a tree of any depth is torn down without one nested
    // destructor call per level; the order stays the same (first child
    // first, each subtree from its leaves). Derived tags keep their own
    // teardown and are not taken apart early.
    while (!m_children.empty())
    {
        Tag* first = m_children.front().get();
        if (first && typeid(*first) == typeid(TagGroup))
        {
            auto* group = static_cast<TagGroup*>(first);
            if (!group->m_children.empty())
            {
                m_children.splice(m_children.begin(), group->m_children);
                continue;
            }
        }
        m_children.pop_front();
    }
}

std::unique_ptr<Tag> TagGroup::AddChild(std::unique_ptr<Tag> child)
{
    if (!child)
        return nullptr;
    Tag* raw = child.get();
    m_children.push_back(std::move(child));
    raw->SetParent(this);
    return nullptr;
}

std::unique_ptr<Tag> TagGroup::RemoveChild(Tag* child)
{
    if (!child || child->GetParent() != this)
        return nullptr;
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
    {
        if (it->get() == child)
        {
            std::unique_ptr<Tag> detached = std::move(*it);
            m_children.erase(it);
            detached->SetParent(nullptr);
            return detached;
        }
    }
    return nullptr;
}

TagPosition TagGroup::FindChildPosition(const Tag* child) const
{
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
    {
        if (it->get() == child)
            return TagPosition(it);
    }
    return {};
}

Tag* TagGroup::FindChild(const char* name) const
{
    for (const auto& child : m_children)
    {
        if (child->GetName().CompareNoCase(name) == 0)
            return child.get();
    }
    return nullptr;
}

TagPosition TagGroup::GetFirstChildPosition() const
{
    if (m_children.empty())
        return {};
    return TagPosition(m_children.cbegin());
}

Tag* TagGroup::GetNextChild(TagPosition& position) const
{
    if (!position)
        return nullptr;
    auto it = position.m_it;
    Tag* child = it->get();
    ++it;
    position = it == m_children.cend() ? TagPosition() : TagPosition(it);
    return child;
}
