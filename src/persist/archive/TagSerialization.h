#pragma once

#include "persist/archive/CStringSerialization.h"
#include "persist/archive/TagWrapper.h"
#include "persist/markup/Attribute.h"
#include "persist/markup/Content.h"
#include "persist/markup/Tag.h"
#include "persist/markup/TagGroup.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/throw_exception.hpp>

#include <iterator>
#include <memory>
#include <vector>

// The archive form of a mark-up tree. Attributes and content items are
// objects inside their tag; children are polymorphic pointers; each tag's
// parent is a tracked pointer back to the group written around it. A comment
// is written as a content item and so comes back as character data. Names
// and texts are restored as stored, without the cleaning of AddContent.
struct TagArchiveAccess
{
    static CString& Name(Tag& tag) { return tag.m_name; }
    static std::vector<Attribute>& Attributes(Tag& tag) { return tag.m_attributes; }
    static std::vector<std::unique_ptr<Content>>& Contents(Tag& tag) { return tag.m_contents; }
};

// Tags the archive created for pointers whose loading has not finished yet.
// Boost does not delete an object whose load fails; the loaders below do, so
// a damaged file leaves nothing behind. A finished tag is owned by its group
// (or handed to the caller) and leaves this list.
struct PendingTags
{
    std::vector<Tag*> tags;

    // Names the helper inside an archive.
    static void* Key()
    {
        static char key;
        return &key;
    }

    // Whether the tag was made by a load that began at `mark` and is not
    // finished yet: only such a tag may get an owner.
    bool MadeSince(const Tag* tag, std::size_t mark) const
    {
        for (std::size_t i = mark; i < tags.size(); ++i)
            if (tags[i] == tag)
                return true;
        return false;
    }

    void Finished(Tag* tag)
    {
        for (auto it = tags.rbegin(); it != tags.rend(); ++it)
            if (*it == tag)
            {
                tags.erase(std::next(it).base());
                return;
            }
    }
    // Deletes the tags that became pending after `mark`.
    void DeleteFrom(std::size_t mark)
    {
        while (tags.size() > mark)
        {
            std::unique_ptr<Tag> doomed(tags.back());
            tags.pop_back();
        }
    }
};

namespace boost::serialization
{
template <class Archive, class T>
void ConstructPendingTag(Archive& ar, T* tag)
{
    ::new (tag) T();
    if constexpr (Archive::is_loading::value)
        ar.template get_helper<PendingTags>(PendingTags::Key()).tags.push_back(tag);
}

template <class Archive>
void load_construct_data(Archive& ar, Tag* tag, unsigned)
{
    ConstructPendingTag(ar, tag);
}

template <class Archive>
void load_construct_data(Archive& ar, TagGroup* tag, unsigned)
{
    ConstructPendingTag(ar, tag);
}

// Loads one tag pointer; on failure the tags created meanwhile are deleted.
template <class Archive>
void LoadTagPointer(Archive& ar, const char* name, Tag*& tag)
{
    PendingTags& pending = ar.template get_helper<PendingTags>(PendingTags::Key());
    const std::size_t mark = pending.tags.size();
    try
    {
        ar >> make_nvp(name, tag);
    }
    catch (...)
    {
        pending.DeleteFrom(mark);
        tag = nullptr;
        throw;
    }
    if (!tag)
        return;
    // A reference to a tag read before would give it a second owner, or
    // make a group its own child.
    if (!pending.MadeSince(tag, mark))
    {
        pending.DeleteFrom(mark);
        tag = nullptr;
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::pointer_conflict));
    }
    pending.Finished(tag);
}

// A count read from a document that says how many elements of a name follow;
// more than the open element holds can only be damage.
template <class Archive>
void CheckCount(Archive& ar, int count, const char* name)
{
    if constexpr (requires { ar.count_elements(name); })
        if (count > 0 && static_cast<std::size_t>(count) > ar.count_elements(name))
            boost::serialization::throw_exception(
                boost::archive::archive_exception(boost::archive::archive_exception::array_size_too_short));
}

template <class Archive>
void serialize(Archive& ar, Attribute& attribute, unsigned)
{
    ar& make_nvp("m_name", attribute.m_name);
    ar& make_nvp("m_value", attribute.m_value);
}

template <class Archive>
void save(Archive& ar, const Content& content, unsigned)
{
    const CString text = content.GetText();
    ar << make_nvp("m_value", text);
}

template <class Archive>
void load(Archive& ar, Content& content, unsigned)
{
    CString text;
    ar >> make_nvp("m_value", text);
    content.SetText(text);
}

template <class Archive>
void serialize(Archive& ar, Content& content, unsigned version)
{
    split_free(ar, content, version);
}

template <class Archive>
void save(Archive& ar, const Tag& constTag, unsigned)
{
    Tag& tag = const_cast<Tag&>(constTag); // the access helper hands out the lists by reference
    int count = static_cast<int>(TagArchiveAccess::Attributes(tag).size());
    ar << make_nvp("count", count);
    for (const Attribute& attribute : TagArchiveAccess::Attributes(tag))
        ar << make_nvp("attribute", attribute);
    count = static_cast<int>(TagArchiveAccess::Contents(tag).size());
    ar << make_nvp("count", count);
    for (const auto& content : TagArchiveAccess::Contents(tag))
    {
        const Content& item = *content; // written as a Content object whatever its kind
        ar << make_nvp("content", item);
    }
    ar << make_nvp("m_name", TagArchiveAccess::Name(tag));
    Tag* const parent = tag.GetParent();
    ar << make_nvp("m_parent", parent);
}

template <class Archive>
void load(Archive& ar, Tag& tag, unsigned)
{
    TagArchiveAccess::Attributes(tag).clear();
    TagArchiveAccess::Contents(tag).clear();
    int count = 0;
    ar >> make_nvp("count", count);
    CheckCount(ar, count, "attribute");
    for (int i = 0; i < count; ++i)
    {
        Attribute attribute;
        ar >> make_nvp("attribute", attribute);
        TagArchiveAccess::Attributes(tag).push_back(attribute);
    }
    count = 0;
    ar >> make_nvp("count", count);
    CheckCount(ar, count, "content");
    for (int i = 0; i < count; ++i)
    {
        auto content = std::make_unique<Content>();
        ar >> make_nvp("content", *content);
        TagArchiveAccess::Contents(tag).push_back(std::move(content));
    }
    ar >> make_nvp("m_name", TagArchiveAccess::Name(tag));
    // The parent was read before its children, so its pointer names a tag
    // already made. A tag made here (a damaged file, or a class written
    // untracked) would have no owner.
    PendingTags& pending = ar.template get_helper<PendingTags>(PendingTags::Key());
    const std::size_t mark = pending.tags.size();
    Tag* parent = nullptr;
    try
    {
        ar >> make_nvp("m_parent", parent);
    }
    catch (...)
    {
        pending.DeleteFrom(mark);
        throw;
    }
    if (pending.tags.size() > mark)
    {
        pending.DeleteFrom(mark);
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::pointer_conflict));
    }
    tag.SetParent(parent);
}

template <class Archive>
void serialize(Archive& ar, Tag& tag, unsigned version)
{
    split_free(ar, tag, version);
}

template <class Archive>
void save(Archive& ar, const TagGroup& group, unsigned)
{
    ar << make_nvp("Tag", base_object<Tag>(group));
    int count = static_cast<int>(group.GetChildList().size());
    ar << make_nvp("count", count);
    for (const auto& child : group.GetChildList())
    {
        const Tag* pointer = child.get();
        ar << make_nvp("tag", pointer);
    }
}

template <class Archive>
void load(Archive& ar, TagGroup& group, unsigned)
{
    ar >> make_nvp("Tag", base_object<Tag>(group));
    std::vector<Tag*> old;
    for (const auto& child : group.GetChildList())
        old.push_back(child.get());
    for (Tag* child : old)
        group.RemoveChild(child); // the returned owner deletes it
    int count = 0;
    ar >> make_nvp("count", count);
    CheckCount(ar, count, "tag");
    for (int i = 0; i < count; ++i)
    {
        Tag* child = nullptr;
        LoadTagPointer(ar, "tag", child);
        if (child)
        {
            Tag* const parent = child->GetParent(); // as stored
            group.AddChild(std::unique_ptr<Tag>(child));
            child->SetParent(parent);
        }
    }
}

template <class Archive>
void serialize(Archive& ar, TagGroup& group, unsigned version)
{
    split_free(ar, group, version);
}

template <class Archive>
void save(Archive& ar, const TagWrapper& wrapper, unsigned)
{
    const Tag* tag = wrapper.m_tag;
    ar << make_nvp("tag", tag);
}

template <class Archive>
void load(Archive& ar, TagWrapper& wrapper, unsigned)
{
    LoadTagPointer(ar, "tag", wrapper.m_tag);
}

template <class Archive>
void serialize(Archive& ar, TagWrapper& wrapper, unsigned version)
{
    split_free(ar, wrapper, version);
}
} // namespace boost::serialization

BOOST_CLASS_EXPORT_KEY2(Attribute, "Attribute")
BOOST_CLASS_EXPORT_KEY2(Content, "Content")
BOOST_CLASS_EXPORT_KEY2(Tag, "Tag")
BOOST_CLASS_EXPORT_KEY2(TagGroup, "TagGroup")
BOOST_CLASS_EXPORT_KEY2(TagWrapper, "TagWrapper")
