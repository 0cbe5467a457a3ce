#pragma once

#include "platform/CString.h"

#include <memory>

class Tag;
class TagChangeLog;
class TagIterator;

// A handle on a tag of a tree, bound to the tree's change log (or to none) and
// owning the tag or not. Ownership is never copied: handles are move-only, and
// borrow() gives a second, non-owning handle. An owning handle deletes its tag
// when it goes away.
//
// The tracked edits record the dotted paths of the tags they change in the
// bound change log, so the changes can be written out later as a delta.
class TagHandle
{
public:
    TagHandle() = default;
    // Non-owning.
    TagHandle(Tag* tag, TagChangeLog* database = nullptr) : m_tag(tag), m_database(database) {}
    // Owning.
    explicit TagHandle(std::unique_ptr<Tag> tag, TagChangeLog* database = nullptr);
    TagHandle(TagHandle&& other) noexcept;
    TagHandle& operator=(TagHandle&& other) noexcept;
    TagHandle(const TagHandle&) = delete;
    TagHandle& operator=(const TagHandle&) = delete;
    ~TagHandle();

    // A non-owning handle on the same tag with the same binding.
    TagHandle borrow() const { return TagHandle(m_tag, m_database); }
    // Empties the handle; an owned tag goes to the caller (null otherwise).
    std::unique_ptr<Tag> release();

    Tag* get() const { return m_tag; }
    Tag* operator->() const { return m_tag; }
    Tag& operator*() const { return *m_tag; }
    explicit operator bool() const { return m_tag != nullptr; }
    bool OwnsTag() const { return m_owns; }
    TagChangeLog* GetDatabase() const { return m_database; }

    CString GetName() const;
    TagHandle GetParent() const;
    CString GetText() const;
    CString GetComment() const;
    int GetInt(const char* path, int defaultValue) const;
    double GetDouble(const char* path, double defaultValue) const;
    bool GetBool(const char* path, bool defaultValue) const;
    // The dotted path from the root down to this tag.
    CString GetPath() const;

    // Iteration over the children; the non-constant forms are bound to this
    // handle's change log, the constant forms to none.
    TagIterator Begin();
    TagIterator Begin() const;
    static TagIterator End();
    // An iterator standing on the tag the whole path names, among its
    // siblings; the end iterator when there is none.
    TagIterator Find(const char* path);
    TagIterator Find(const char* path) const;
    // As Find, creating an empty TagGroup for every missing part (not
    // recorded). The end iterator when the first part does not name this tag.
    TagIterator FindOrCreate(const char* path);

    // Tracked edits.
    void Rename(const CString& name);
    void SetTextTracked(const CString& text);
    void SetCommentTracked(const CString& text);
    // Makes the child's tag the last child of this tag; the tree owns it from
    // then on and `child` becomes a non-owning handle bound here. False (and
    // nothing changed) when this tag holds no children, when the child is this
    // tag or one of its ancestors, or when the child is a root the handle does
    // not own.
    bool AdoptChild(TagHandle& child);
    // Removes the tag from its parent and hands it over in an owning, unbound
    // handle; an empty handle for a tag without a parent.
    TagHandle Detach();
    void CopyFrom(const TagHandle& other);
    // Owning, unbound copies: name, text, comment and (DeepCopy) the children.
    TagHandle DeepCopy() const;
    TagHandle CopyWithAncestors() const;
    // Lays the source's children over this tag's (see the delta files).
    void MergeInto(TagHandle& source);

private:
    void Record(const CString& path) const;
    void Reset() noexcept;

    Tag* m_tag = nullptr;
    TagChangeLog* m_database = nullptr;
    bool m_owns = false;
};
