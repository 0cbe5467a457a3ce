#pragma once

#include "persist/markup/Attribute.h"
#include "persist/markup/Content.h"
#include "persist/markup/TagPosition.h"
#include "platform/CString.h"

#include <memory>
#include <vector>

// A node of a parsed mark-up document: a name, attributes, character data and
// comments in document order, and a parent. Element classes of the panel and
// command languages derive from TagGroup and override the virtual operations
// (above all SetAttribute, which rejects names an element does not know by
// throwing a CString).
//
// Paths are dotted names starting with the name of the tag the lookup starts
// from ("cfg.item"); a '|' and a name after the path select an attribute
// ("cfg.item|x"). Child names compare without regard to letter case,
// attribute names exactly.
class Tag
{
public:
    // The text a missing attribute reads as inside the typed attribute reads.
    static constexpr const char* kNotFound = "*$#NOTFOUND#$*";

    Tag() = default;
    explicit Tag(const CString& name);
    Tag(const Tag&) = delete;
    Tag& operator=(const Tag&) = delete;
    virtual ~Tag();

    virtual void SetParent(Tag* parent);
    // Appends the pair, also when an attribute of that name exists (lookups
    // find the first).
    virtual void SetAttribute(const CString& name, const CString& value);
    // Appends character data, cleaned (see CleanText).
    virtual void AddContent(const CString& text);
    // Appends a comment, cleaned, with every "--" turned into "==" so that it
    // can be written back inside <!-- -->.
    virtual void AddComment(const CString& text);
    virtual void RemoveContents();
    virtual void RemoveComments();

    // Children. A plain Tag holds none: AddChild hands the child back to the
    // caller, who still owns it; a group takes it and answers null.
    virtual std::unique_ptr<Tag> AddChild(std::unique_ptr<Tag> child);
    // Detaches a direct child without deleting it and hands it to the caller;
    // null (and nothing changed) when the tag is not a child of this one.
    virtual std::unique_ptr<Tag> RemoveChild(Tag* child);
    virtual TagPosition FindChildPosition(const Tag* child) const;
    virtual Tag* FindChild(const char* name) const;
    virtual TagPosition GetFirstChildPosition() const;
    // The child at the position; the position moves on (null after the last).
    virtual Tag* GetNextChild(TagPosition& position) const;

    // Typed reads by path. A missing tag or attribute gives the default; a
    // present tag with empty text gives 0 / 0.0 / false.
    virtual CString GetString(const char* path, const CString& defaultValue) const;
    virtual int GetInt(const char* path, int defaultValue) const;
    virtual double GetDouble(const char* path, double defaultValue) const;
    virtual bool GetBool(const char* path, bool defaultValue) const;

    virtual CString GetAttribute(const char* name, const CString& defaultValue) const;
    virtual int GetAttributeInt(const char* name, int defaultValue) const;
    virtual double GetAttributeDouble(const char* name, double defaultValue) const;
    virtual bool GetAttributeBool(const char* name, bool defaultValue) const;

    // The tag the whole path names, or null when any part is missing.
    virtual Tag* FindTag(const char* path) const;
    // Cuts the path at the first '|' and returns the attribute name after it
    // ("" when there is none).
    virtual CString SplitPath(CString& path) const;

    virtual std::vector<Tag*> GetChildren(const char* path) const;
    // Children whose name equals `name` in lower case.
    virtual std::vector<Tag*> GetChildrenNamed(const char* path, const char* name) const;
    // Children whose name holds `text` (lower case) at `position`, or anywhere
    // for -1; an empty text selects every child.
    virtual std::vector<Tag*> GetChildrenContaining(const char* path, const char* text, int position) const;
    // Children named `prefix` (lower case) and a number whose first digit is
    // 1 to 9: item1 and item10, not item, item0, item01 or item1a.
    virtual std::vector<Tag*> GetNumberedChildren(const char* path, const char* prefix) const;

    const CString& GetName() const { return m_name; }
    // Blanks become '_', every character other than an ASCII letter, digit or
    // '_' is dropped ("my tag-1" -> "my_tag1").
    void SetName(const CString& name);
    static CString NormalizeName(const CString& name);

    CString GetText() const;
    void SetText(const CString& text);
    CString GetComment() const;
    void SetComment(const CString& text);

    Tag* GetParent() const { return m_parent; }

    // Collects tags whose names begin with `prefix` (letter case counts). An
    // explicit start tag whose own name matches is collected alone. Otherwise
    // the start's children that match are collected, and each grandchild is
    // searched as a start of its own, so a match two levels down ends its
    // branch while a match one level down is still searched below.
    void CollectByPrefix(const char* path, const char* prefix, std::vector<Tag*>& result,
                         Tag* start = nullptr) const;

    // In document order. Attributes are plain pairs and held by value.
    const std::vector<Attribute>& GetAttributes() const { return m_attributes; }
    const std::vector<std::unique_ptr<Content>>& GetContents() const { return m_contents; }

    // The truth rule of the typed reads: "true", "yes", "on", "T" in any case,
    // or a text whose leading integer is not 0.
    static bool IsTrue(const char* text);
    // Cleaning applied to character data and comments: curly quotes made
    // straight, every other non-ASCII character, every carriage return and
    // every control character that is not white space removed; then for
    // comments "--" becomes "=="; then trailing white space removed. Cleaning
    // a clean text changes nothing.
    static CString CleanText(const CString& text, bool isComment);

private:
    // The archive form reads and writes the lists and the name as stored.
    friend struct TagArchiveAccess;

    static void CollectFrom(const Tag* start, bool examineStart, const CString& prefix, std::vector<Tag*>& result);

    CString m_name;
    std::vector<Attribute> m_attributes;
    std::vector<std::unique_ptr<Content>> m_contents;
    Tag* m_parent = nullptr;
};
