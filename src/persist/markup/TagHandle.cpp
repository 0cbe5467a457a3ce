#include "persist/markup/TagHandle.h"

#include "persist/markup/Tag.h"
#include "persist/markup/TagChangeLog.h"
#include "persist/markup/TagGroup.h"
#include "persist/markup/TagIterator.h"

#include <vector>

TagHandle::TagHandle(std::unique_ptr<Tag> tag, TagChangeLog* database)
    : m_tag(tag.release()), m_database(database), m_owns(m_tag != nullptr)
{
}

TagHandle::TagHandle(TagHandle&& other) noexcept
    : m_tag(other.m_tag), m_database(other.m_database), m_owns(other.m_owns)
{
    other.m_owns = false;
}

TagHandle& TagHandle::operator=(TagHandle&& other) noexcept
{
    if (this == &other)
        return *this;
    Reset();
    m_tag = other.m_tag;
    m_database = other.m_database;
    m_owns = other.m_owns;
    other.m_owns = false;
    return *this;
}

TagHandle::~TagHandle()
{
    Reset();
}

void TagHandle::Reset() noexcept
{
    if (m_owns)
        std::unique_ptr<Tag>{m_tag}.reset();
    m_tag = nullptr;
    m_owns = false;
}

std::unique_ptr<Tag> TagHandle::release()
{
    std::unique_ptr<Tag> owned(m_owns ? m_tag : nullptr);
    m_tag = nullptr;
    m_owns = false;
    return owned;
}

CString TagHandle::GetName() const
{
    return m_tag ? m_tag->GetName() : CString();
}

TagHandle TagHandle::GetParent() const
{
    return TagHandle(m_tag ? m_tag->GetParent() : nullptr, m_database);
}

CString TagHandle::GetText() const
{
    return m_tag ? m_tag->GetText() : CString();
}

CString TagHandle::GetComment() const
{
    return m_tag ? m_tag->GetComment() : CString();
}

int TagHandle::GetInt(const char* path, int defaultValue) const
{
    return m_tag ? m_tag->GetInt(path, defaultValue) : defaultValue;
}

double TagHandle::GetDouble(const char* path, double defaultValue) const
{
    return m_tag ? m_tag->GetDouble(path, defaultValue) : defaultValue;
}

bool TagHandle::GetBool(const char* path, bool defaultValue) const
{
    return m_tag ? m_tag->GetBool(path, defaultValue) : defaultValue;
}

CString TagHandle::GetPath() const
{
    if (!m_tag)
        return CString();
    std::vector<const Tag*> chain;
    for (const Tag* t = m_tag; t; t = t->GetParent())
        chain.push_back(t);
    CString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        if (it != chain.rbegin())
            path += '.';
        path += (*it)->GetName();
    }
    return path;
}

TagIterator TagHandle::Begin()
{
    TagIterator it;
    if (m_tag)
        it.Init(m_tag, nullptr, m_database);
    return it;
}

TagIterator TagHandle::Begin() const
{
    TagIterator it;
    if (m_tag)
        it.Init(m_tag, nullptr, nullptr);
    return it;
}

TagIterator TagHandle::End()
{
    return TagIterator();
}

namespace
{
TagIterator IteratorOn(Tag* tag, TagChangeLog* database)
{
    TagIterator it;
    if (tag)
        it.Init(tag->GetParent(), tag, database);
    return it;
}
} // namespace

TagIterator TagHandle::Find(const char* path)
{
    return IteratorOn(m_tag ? m_tag->FindTag(path) : nullptr, m_database);
}

TagIterator TagHandle::Find(const char* path) const
{
    return IteratorOn(m_tag ? m_tag->FindTag(path) : nullptr, nullptr);
}

TagIterator TagHandle::FindOrCreate(const char* path)
{
    if (!m_tag)
        return End();
    const std::string_view whole(path ? path : "");
    std::size_t dot = whole.find('.');
    if (CString(whole.substr(0, dot)).CompareNoCase(m_tag->GetName()) != 0)
        return End();
    Tag* current = m_tag;
    while (dot != std::string_view::npos)
    {
        const std::size_t start = dot + 1;
        dot = whole.find('.', start);
        const CString part(whole.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        Tag* next = current->FindChild(part);
        if (!next)
        {
            auto created = std::make_unique<TagGroup>(part);
            next = created.get();
            if (current->AddChild(std::move(created)))
                return End(); // a tag that holds no children
        }
        current = next;
    }
    return IteratorOn(current, m_database);
}

void TagHandle::Record(const CString& path) const
{
    if (m_database)
        m_database->AddChangedPath(path);
}

void TagHandle::Rename(const CString& name)
{
    if (!m_tag || Tag::NormalizeName(name) == m_tag->GetName())
        return;
    Record(GetPath());
    m_tag->SetName(name);
    Record(GetPath());
}

void TagHandle::SetTextTracked(const CString& text)
{
    if (!m_tag || Tag::CleanText(text, false) == m_tag->GetText())
        return;
    m_tag->SetText(text);
    Record(GetPath());
}

void TagHandle::SetCommentTracked(const CString& text)
{
    if (!m_tag || Tag::CleanText(text, true) == m_tag->GetComment())
        return;
    m_tag->SetComment(text);
    Record(GetPath());
}

namespace
{
// Only a group holds children, and a tag never goes below itself.
bool CanAdopt(const Tag* parent, const Tag* child)
{
    if (!parent || !child || !dynamic_cast<const TagGroup*>(parent))
        return false;
    for (const Tag* t = parent; t; t = t->GetParent())
    {
        if (t == child)
            return false;
    }
    return true;
}
} // namespace

bool TagHandle::AdoptChild(TagHandle& child)
{
    if (!CanAdopt(m_tag, child.m_tag))
        return false;
    std::unique_ptr<Tag> owned;
    if (child.m_owns)
        owned = child.release();
    else if (Tag* oldParent = child.m_tag->GetParent())
        owned = oldParent->RemoveChild(child.m_tag);
    if (!owned)
        return false;

    Tag* raw = owned.get();
    if (std::unique_ptr<Tag> refused = m_tag->AddChild(std::move(owned)))
    {
        child = TagHandle(std::move(refused), child.m_database);
        return false;
    }
    child = TagHandle(raw, m_database);
    child.Record(child.GetPath());
    return true;
}

TagHandle TagHandle::Detach()
{
    if (!m_tag || !m_tag->GetParent())
        return TagHandle();
    const CString path = GetPath();
    std::unique_ptr<Tag> owned = m_tag->GetParent()->RemoveChild(m_tag);
    if (!owned)
        return TagHandle();
    Record(path);
    return TagHandle(std::move(owned));
}

void TagHandle::CopyFrom(const TagHandle& other)
{
    if (!m_tag || !other.m_tag)
        return;
    const CString name = m_tag->GetName();
    const CString text = m_tag->GetText();
    const CString comment = m_tag->GetComment();
    Rename(other.m_tag->GetName());
    SetTextTracked(other.m_tag->GetText());
    SetCommentTracked(other.m_tag->GetComment());
    if (name != m_tag->GetName() || text != m_tag->GetText() || comment != m_tag->GetComment())
        Record(GetPath());
}

namespace
{
std::unique_ptr<Tag> ShallowCopy(const Tag& source)
{
    auto copy = std::make_unique<TagGroup>(source.GetName());
    // Only non-empty items: an empty comment would come back as "<!---->".
    if (const CString text = source.GetText(); !text.IsEmpty())
        copy->SetText(text);
    if (const CString comment = source.GetComment(); !comment.IsEmpty())
        copy->SetComment(comment);
    return copy;
}

std::unique_ptr<Tag> DeepCopyOf(const Tag& source)
{
    std::unique_ptr<Tag> copy = ShallowCopy(source);
    TagPosition position = source.GetFirstChildPosition();
    while (position)
        copy->AddChild(DeepCopyOf(*source.GetNextChild(position)));
    return copy;
}
} // namespace

TagHandle TagHandle::DeepCopy() const
{
    if (!m_tag)
        return TagHandle();
    return TagHandle(DeepCopyOf(*m_tag));
}

TagHandle TagHandle::CopyWithAncestors() const
{
    if (!m_tag)
        return TagHandle();
    std::unique_ptr<Tag> chain = DeepCopyOf(*m_tag);
    for (const Tag* ancestor = m_tag->GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        std::unique_ptr<Tag> wrapper = ShallowCopy(*ancestor);
        wrapper->AddChild(std::move(chain));
        chain = std::move(wrapper);
    }
    return TagHandle(std::move(chain));
}

void TagHandle::MergeInto(TagHandle& source)
{
    if (!m_tag || !source.m_tag || m_tag == source.m_tag || m_tag->GetName() != source.m_tag->GetName())
        return;
    TagPosition position = source.m_tag->GetFirstChildPosition();
    while (position)
    {
        // The position has already moved on, so the child can leave the list.
        Tag* child = source.m_tag->GetNextChild(position);
        TagHandle childHandle(child, source.m_database);
        if (Tag* existing = m_tag->FindChild(child->GetName()))
        {
            TagHandle target(existing, m_database);
            target.MergeInto(childHandle);
        }
        else if (CanAdopt(m_tag, child))
        {
            TagHandle detached = childHandle.Detach();
            AdoptChild(detached);
        }
    }
}
