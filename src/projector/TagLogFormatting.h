#pragma once

#include "persist/TagGroup.h"

#include <variant>
#include <vector>

class tostream;

// Text of a log step with its formatting, in document order: character data
// (escapes \r, \n and \t expanded) and nested formatting elements. Only
// formatting elements may be nested; anything else is refused while the
// file is read.
class TagLogFormatting : public TagGroup
{
public:
    explicit TagLogFormatting(const CString& name) : TagGroup(name) {}

    // The text is cleaned as any character data is, then its escapes are
    // expanded (so "\n" becomes a line feed the cleaning would have cut).
    void AddContent(const CString& text) override;
    // Throws "Unsupported tag under <log> tag: " + name for anything but a
    // formatting element.
    std::unique_ptr<Tag> AddChild(std::unique_ptr<Tag> child) override;

    // Writes the items; nothing at all to the null stream.
    virtual void Write(tostream& stream);

protected:
    void WriteItems(tostream& stream);

private:
    // A text or a child (owned by the group's child list).
    using Item = std::variant<CString, TagLogFormatting*>;
    std::vector<Item> m_items;
};

// The styles: the items between a start and an end manipulator.
class TagBold : public TagLogFormatting
{
public:
    using TagLogFormatting::TagLogFormatting;
    void Write(tostream& stream) override;
};

class TagItalic : public TagLogFormatting
{
public:
    using TagLogFormatting::TagLogFormatting;
    void Write(tostream& stream) override;
};

class TagUnderline : public TagLogFormatting
{
public:
    using TagLogFormatting::TagLogFormatting;
    void Write(tostream& stream) override;
};

class TagError : public TagLogFormatting
{
public:
    using TagLogFormatting::TagLogFormatting;
    void Write(tostream& stream) override;
};

class TagWarning : public TagLogFormatting
{
public:
    using TagLogFormatting::TagLogFormatting;
    void Write(tostream& stream) override;
};

// Debug colour.
class TagInfo : public TagLogFormatting
{
public:
    using TagLogFormatting::TagLogFormatting;
    void Write(tostream& stream) override;
};
