#pragma once

#include "platform/CString.h"
#include "platform/gui/Document.h"
#include "project/ProjectclassDB.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// One project-class key as the editor shows it. The status says what the
// editor did to it since the items were last built from the tree: "" nothing,
// kStatusNew, kStatusChanged, kStatusDeleted, or any other text: renamed, the
// text being the name the item has in the tree.
struct ProjectclassItem
{
    CString name;    // the key without "projectclass."
    CString value;   // the tag's text
    CString comment; // the tag's comment
    CString status;
};

// The names a save found more than once; the views select them.
class ProjectclassNames : public zyn::HintObject
{
public:
    std::vector<CString> names;
};

// The document of the project-class editor: a project-class database and the
// flat list of its keys. Edits go to the items only and reach the tree when
// the document is saved or a delta is merged or written.
class CProjectclassDoc : public zyn::Document
{
public:
    static constexpr std::uint32_t kTemplateId = 132;
    static constexpr const char* kTemplateString =
        "\nprojectclass\n\nProjectclass Files (*.projectclass)\n.projectclass\nQuor.Projectclass\n"
        "ZYN Quillane Project Class";
    static constexpr const char* kExtension = ".projectclass";
    static constexpr const char* kDeltaFilter = "ZYN Quillane Delta Projectclass files (*.pcdelta)";

    static constexpr std::uint32_t ID_PROJECTCLASS_SAVE = 32846;
    static constexpr std::uint32_t ID_PROJECTCLASS_SAVE_AS = 32847;
    static constexpr std::uint32_t ID_PROJECTCLASS_MERGE_DELTA = 32854;
    static constexpr std::uint32_t ID_PROJECTCLASS_SAVE_DELTA = 32855;

    static const CString kStatusNew;
    static const CString kStatusChanged;
    static const CString kStatusDeleted;

    using Items = std::list<ProjectclassItem>;
    using ItemPosition = Items::iterator;

    CProjectclassDoc();
    ~CProjectclassDoc() override;

    ProjectclassDB& GetDB() { return m_db; }
    Items& GetItems() { return m_items; }
    const Items& GetItems() const { return m_items; }

    // Item edits; each marks the document modified when it changes something.
    // The mark-up is written without escapes and read without entities, so a
    // value or comment holding '<' cannot be stored: the setters refuse it
    // with a message and answer false.
    void SetItemName(ProjectclassItem& item, const CString& name);
    bool SetItemValue(ProjectclassItem& item, const CString& value);
    bool SetItemComment(ProjectclassItem& item, const CString& comment);
    // A new item leaves the list at once; any other item is marked deleted
    // (a renamed one gets its tree name back) and stays until the next rebuild.
    void DeleteItem(ItemPosition item);
    // Appends copies marked new; the position of the first (end when none).
    ItemPosition AddItems(const std::vector<ProjectclassItem>& items);

    void RebuildItems();
    void ApplyItemsToTree();
    // True when no name is held twice; otherwise the views select the
    // duplicates and the user is asked whether to save anyway.
    bool CheckDuplicateNames();

    // A text the format can hold.
    static bool IsStorable(const CString& text);

    // The tree as mark-up, and that text as it is stored: CR LF line ends,
    // enciphered with the archive cipher, no header.
    static std::string MarkupText(const Tag& root);
    static std::string StoredBytes(const Tag& root);

    bool OnNewDocument() override;
    // Loads an enciphered project class; false (the document is not opened)
    // when it cannot be read.
    bool OnOpenDocument(const CString& path) override;
    // Carries the items into the tree and writes the enciphered file; the
    // items are rebuilt and the views updated. False when the file cannot be
    // written.
    bool SaveTo(const CString& path);
    // Save under the current path after the duplicate check; false when the
    // user declines, there is no path, or the file cannot be written.
    bool Save();

    // The delta commands once the user has chosen a file. A failure shows the
    // database's error text.
    bool MergeDelta(const CString& path);
    bool WriteDelta(const CString& path);
    // The delta can be written when the document is modified or the tree has
    // recorded changes.
    bool CanWriteDelta() const;

private:
    void ShowError(const CString& text) const;
    // Moves the tag at `from` to the dotted name `to` (tracked).
    Tag* MoveTag(const CString& from, const CString& to);

    ProjectclassDB m_db;
    Items m_items;
};
