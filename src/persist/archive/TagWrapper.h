#pragma once

class Tag;

// The top object of an archived tag tree: it names the root without owning it.
struct TagWrapper
{
    TagWrapper() = default;
    explicit TagWrapper(Tag* tag) : m_tag(tag) {}

    Tag* m_tag = nullptr;
};
