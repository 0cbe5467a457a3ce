#pragma once

#include "layout/parser/LayoutTag.h"

#include <variant>
#include <vector>

class tostream;

// Text of a log step with its formatting, in document order: character data
// (escapes \r, \n and \t expanded) and nested formatting elements. Only
// formatting elements may be nested; anything else is refused while the
// file is read.
class TagLogFormatting : public LayoutTag
{
public:
    explicit TagLogFormatting(const CString& name) : LayoutTag(name) {}

    // The text is cleaned as any character data is, then its escapes are
    // expanded (so "\n" becomes a line feed the cleaning would have cut).
    void AddContent(const CString& text) override;
    // Throws "Unsupported tag under <log> tag: " + name for anything but a
    // formatting element.
    std::unique_ptr<Tag> AddChild(std::unique_ptr<Tag> child) override;

    // Writes the items; nothing at all to the null stream.
    virtual void Write(tostream& stream);

    // Where a refused child is reported: the parser reading the file.
    void SetChildErrorSite(std::weak_ptr<const ParseErrorSite> site) { m_childErrorSite = std::move(site); }

protected:
    // The style elements keep any attribute, without effect.
    void ApplyAttribute(const CString& name, const CString& value) override { KeepAttribute(name, value); }
    void WriteItems(tostream& stream);

private:
    // A text or a child (owned by the group's child list).
    using Item = std::variant<CString, TagLogFormatting*>;
    std::vector<Item> m_items;
    std::weak_ptr<const ParseErrorSite> m_childErrorSite;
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
