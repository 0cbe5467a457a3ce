#pragma once

#include "persist/markup/Tag.h"

// A tag with an ordered list of owned children. Deleting a group deletes its
// whole subtree.
class TagGroup : public Tag
{
public:
    TagGroup() = default;
    explicit TagGroup(const CString& name) : Tag(name) {}
    ~TagGroup() override;

    std::unique_ptr<Tag> AddChild(std::unique_ptr<Tag> child) override;
    std::unique_ptr<Tag> RemoveChild(Tag* child) override;
    TagPosition FindChildPosition(const Tag* child) const override;
    Tag* FindChild(const char* name) const override;
    TagPosition GetFirstChildPosition() const override;
    Tag* GetNextChild(TagPosition& position) const override;

    const TagList& GetChildList() const { return m_children; }

private:
    TagList m_children;
};
