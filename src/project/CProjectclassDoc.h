#pragma once

#include "platform/CString.h"
#include "platform/gui/Document.h"
#include "project/ProjectclassDB.h"

#include <cstdint>
#include <functional>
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
    static constexpr const char* kDocName = "projectclass";
    static constexpr const char* kDeltaFilter = "ZYN Quillane Delta Projectclass files (*.pcdelta)";

    static constexpr std::uint32_t ID_PROJECTCLASS_SAVE = 32846;
    static constexpr std::uint32_t ID_PROJECTCLASS_SAVE_AS = 32847;
    static constexpr std::uint32_t ID_PROJECTCLASS_MERGE_DELTA = 32854;
    static constexpr std::uint32_t ID_PROJECTCLASS_SAVE_DELTA = 32855;

    // Update hints to the views. Before the items are carried into the tree an
    // edit still open in a view is stored; before the items are rebuilt the
    // views let go of every item they hold.
    static constexpr std::intptr_t kHintCommitEdits = 1;
    static constexpr std::intptr_t kHintItemsRebuilding = 2;

    // The file dialogs of the commands. The chooser answers the chosen path,
    // or "" when the user cancels; the default one shows the file dialogs.
    enum class FileDialog
    {
        SaveAs,     // a new name for the project class
        MergeDelta, // an existing delta file
        WriteDelta, // a delta file to write
    };
    using FileChooser = std::function<CString(FileDialog kind, const CString& current)>;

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
    // value or comment holding '<' cannot be stored, nor can characters the
    // tree drops (anything but ASCII text, tab, line ends and curly quotes):
    // the setters refuse them with a message and answer false. A name is the
    // dotted path of element names, so it is refused unless every part is a
    // whole element name (see NameNotStorableBecause).
    bool SetItemName(ProjectclassItem& item, const CString& name);
    bool SetItemValue(ProjectclassItem& item, const CString& value);
    bool SetItemComment(ProjectclassItem& item, const CString& comment);
    // A new item leaves the list at once; any other item is marked deleted
    // (a renamed one gets its tree name back) and stays until the next rebuild.
    void DeleteItem(ItemPosition item);
    // Appends copies marked new; the position of the first (end when none).
    // When any name, value or comment cannot be stored nothing is added and
    // the reason is shown.
    ItemPosition AddItems(const std::vector<ProjectclassItem>& items);

    void RebuildItems();
    void ApplyItemsToTree();
    // True when no name is held twice; otherwise the views select the
    // duplicates and the user is asked whether to save anyway.
    bool CheckDuplicateNames();

    // A text the format can hold.
    static bool IsStorable(const CString& text);
    // Why a value or comment (`what`) cannot be stored; "" when it can.
    static CString NotStorableBecause(const CString& text, const char* what);
    // Why an item name cannot be stored; "" when it can. Element names keep
    // letters, digits and '_' only, so any other character would be dropped
    // on the way into the tree (an empty part would give an element without
    // a name, which no file can hold): the name must be parts of those
    // characters joined by single dots.
    static CString NameNotStorableBecause(const CString& name);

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
    // Save under the current path after the duplicate check; without a path,
    // or when the file is read-only, the user is asked for one. False when the
    // user declines or cancels, or the file cannot be written.
    bool Save();
    // Save under a name the user chooses, after the duplicate check.
    bool SaveAs();

    // The delta commands once the user has chosen a file. A failure shows the
    // database's error text.
    bool MergeDelta(const CString& path);
    bool WriteDelta(const CString& path);
    // The delta can be written when the document is modified or the tree has
    // recorded changes.
    bool CanWriteDelta() const;

    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

private:
    void RegisterCommands();
    // Views store edits still open in their cells.
    void CommitViewEdits();
    CString ChooseFile(FileDialog kind) const;
    void ShowError(const CString& text) const;
    // Moves the tag at `from` to the dotted name `to` (tracked).
    Tag* MoveTag(const CString& from, const CString& to);

    ProjectclassDB m_db;
    Items m_items;
    FileChooser m_chooseFile;
};
