/*
 * Lets views edit a project class as a flat list of items, while a tag tree holds the form that
 * goes to disk. The setters, DeleteItem and AddItems only record in each item's status what was
 * done. SaveTo, MergeDelta and WriteDelta then run one sequence: views commit open edits,
 * ApplyItemsToTree replays the statuses on the tree, the file or database work is done, and
 * RebuildItems lists the tree again with blank statuses. Breaking that order loses edits or
 * replays them twice.
 */
#include "project/CProjectclassDoc.h"

#include "persist/markup/Tag.h"
#include "persist/markup/TagGroup.h"
#include "persist/markup/TagHandle.h"
#include "persist/streams/EclStreams.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "project/ProjectclassMarkup.h"

#include <QApplication>
#include <QFileDialog>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace
{
// The dotted key of an item: its name below the root, whatever the root is
// called ("projectclass" in every class the editor writes).
CString KeyOf(const ProjectclassDB& db, const CString& name)
{
    // Without a tree the default root name stands in, so the key has a dot after its first part
    // either way; MoveTag relies on that dot. "a.b" becomes "projectclass.a.b" under the usual
    // root.
    const Tag* root = db.GetRootTag();
    return (root ? root->GetName() : CString(ProjectclassDB::kRootName)) + "." + name;
}

bool HasChildren(const Tag& tag)
{
    TagPosition position = tag.GetFirstChildPosition();
    return tag.GetNextChild(position) != nullptr;
}

// Gathers childless tags without text or comment, below `tag` but not `tag` itself. Nothing is
// detached during the walk, so the child positions stay good; a parent that becomes empty is found
// by the caller's next pass.
void CollectEmpty(Tag& tag, std::vector<Tag*>& empty)
{
    TagPosition position = tag.GetFirstChildPosition();
    while (Tag* child = tag.GetNextChild(position))
    {
        if (!HasChildren(*child) && child->GetText().IsEmpty() && child->GetComment().IsEmpty())
            empty.push_back(child);
        else
            CollectEmpty(*child, empty);
    }
}

CString ShowFileDialog(CProjectclassDoc::FileDialog kind, const CString& current)
{
    using Kind = CProjectclassDoc::FileDialog;
    QFileDialog dialog(QApplication::activeWindow());
    if (kind == Kind::SaveAs)
    {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("Projectclass Files (*.projectclass)"));
        dialog.setDefaultSuffix(QStringLiteral("projectclass"));
        // Preselects the current file, so saving under a similar name needs little typing.
        if (!current.IsEmpty())
            dialog.selectFile(current.ToQString());
    }
    else
    {
        // Deltas have no default extension: the name is taken as typed.
        dialog.setNameFilter(QString::fromUtf8(CProjectclassDoc::kDeltaFilter));
        if (kind == Kind::MergeDelta)
        {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
        else
            dialog.setAcceptMode(QFileDialog::AcceptSave); // asks before overwriting
    }
    // An empty path means cancelled; the callers test for it and do nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return CString::FromQString(dialog.selectedFiles().first());
}

bool IsReadOnlyFile(const CString& path)
{
    // The error_code overload answers false instead of throwing when the path cannot be examined.
    // A file that does not exist counts as writable here, so Save goes on to create it.
    std::error_code error;
    return std::filesystem::exists(path.str(), error) && ::access(path.str().c_str(), W_OK) != 0;
}
} // namespace

// The marks are control characters, which NameNotStorableBecause refuses in a name. A status
// holding a former name can therefore not be mistaken for one of them.
const CString CProjectclassDoc::kStatusNew("\x01");
const CString CProjectclassDoc::kStatusChanged("\x02");
const CString CProjectclassDoc::kStatusDeleted("\x03");

CProjectclassDoc::CProjectclassDoc() : m_chooseFile(ShowFileDialog)
{
    RegisterCommands();
}

CProjectclassDoc::~CProjectclassDoc() = default;

void CProjectclassDoc::RegisterCommands()
{
    OnCommand(ID_PROJECTCLASS_SAVE, [this] { Save(); });
    OnCommand(ID_PROJECTCLASS_SAVE_AS, [this] { SaveAs(); });
    OnCommand(ID_PROJECTCLASS_MERGE_DELTA,
              [this]
              {
                  const CString path = ChooseFile(FileDialog::MergeDelta);
                  if (!path.IsEmpty())
                      MergeDelta(path);
              });
    OnCommand(ID_PROJECTCLASS_SAVE_DELTA,
              [this]
              {
                  const CString path = ChooseFile(FileDialog::WriteDelta);
                  if (!path.IsEmpty())
                      WriteDelta(path);
              });
    // Asks CanWriteDelta again at each update, so the command follows the document's state.
    OnUpdate(ID_PROJECTCLASS_SAVE_DELTA, [this](zyn::CmdUI& ui) { ui.Enable(CanWriteDelta()); });
}

void CProjectclassDoc::CommitViewEdits()
{
    UpdateAllViews(nullptr, kHintCommitEdits);
}

CString CProjectclassDoc::ChooseFile(FileDialog kind) const
{
    // Calling an empty std::function would throw, so a missing chooser counts as a cancelled
    // dialog.
    return m_chooseFile ? m_chooseFile(kind, GetPathName()) : CString();
}

bool CProjectclassDoc::IsStorable(const CString& text)
{
    return NotStorableBecause(text, "value").IsEmpty();
}

CString CProjectclassDoc::NotStorableBecause(const CString& text, const char* what)
{
    if (text.str().find('<') != std::string::npos)
        return CString::Formatted("A %s cannot hold '<': the project class file cannot store it.", what);
    // The tree keeps ASCII text only: it makes curly quotes straight and
    // drops carriage returns, but any other character it drops would be lost
    // without a word when the file is saved.
    const std::string& bytes = text.str();
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
        // and pass the tests below. The size check keeps a sequence cut off at the end of the text
        // from being read past; its first byte is then refused as non-ASCII.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool curlyQuote = byte == 0xE2 && i + 2 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0x80 &&
                                (static_cast<unsigned char>(bytes[i + 2]) == 0x98 ||
                                 static_cast<unsigned char>(bytes[i + 2]) == 0x99 ||
                                 static_cast<unsigned char>(bytes[i + 2]) == 0x9C ||
                                 static_cast<unsigned char>(bytes[i + 2]) == 0x9D);
        if (curlyQuote)
        {
            // Together with the loop's own increment this steps over all three bytes of the quote.
            i += 2;
            continue;
        }
        const bool control = (byte < 0x20 || byte == 0x7F) && byte != '\t' && byte != '\n' && byte != '\r';
        if (byte >= 0x80 || control)
            return CString::Formatted(
                "A %s can hold ASCII text only: the project class file cannot store other characters.", what);
    }
    return {};
}

CString CProjectclassDoc::NameNotStorableBecause(const CString& name)
{
    const std::string& text = name.str();
    // True while the current part has no character yet. In "a..b" the second dot finds it true and
    // the name is refused; in "a." it is still true after the loop, which the final test catches.
    // A leading dot fails like the double one.
    bool partEmpty = true;
    bool storable = !text.empty();
    for (const char ch : text)
    {
        if (ch == '.')
        {
            storable = storable && !partEmpty;
            partEmpty = true;
        }
        else if (zyn::IsAlnum(ch) || ch == '_')
            partEmpty = false;
        else
            storable = false;
    }
    if (storable && !partEmpty)
        return {};
    return CString("The name \"") + name +
           "\" cannot be stored: a name is one or more parts joined by single dots, each made of the letters "
           "A-Z and a-z, the digits 0-9 and '_' only.";
}

void CProjectclassDoc::ShowError(const CString& text) const
{
    zyn::GetMessageBoxService().Show(text, zyn::kApplicationTitle, zyn::MB_OK | zyn::MB_ICONERROR);
}

bool CProjectclassDoc::SetItemName(ProjectclassItem& item, const CString& name)
{
    if (item.name == name)
        return true;
    if (const CString refusal = NameNotStorableBecause(name); !refusal.IsEmpty())
    {
        ShowError(refusal);
        return false;
    }
    // Only the first rename records the tree name. Renaming a to b to c leaves the status at "a",
    // which MoveTag needs to find the tag. A new item stays new, having no tag to move.
    // Overwriting the changed mark loses nothing, because a renamed item also has its value and
    // comment written.
    if (item.status.IsEmpty() || item.status == kStatusChanged)
        item.status = item.name;
    item.name = name;
    SetModifiedFlag(true);
    return true;
}

bool CProjectclassDoc::SetItemValue(ProjectclassItem& item, const CString& value)
{
    if (item.value == value)
        return true;
    if (const CString refusal = NotStorableBecause(value, "value"); !refusal.IsEmpty())
    {
        ShowError(refusal);
        return false;
    }
    // New and renamed items keep their status: ApplyItemsToTree writes value and comment for those
    // too, and a changed mark would wipe out the former name.
    if (item.status.IsEmpty())
        item.status = kStatusChanged;
    item.value = value;
    SetModifiedFlag(true);
    return true;
}

bool CProjectclassDoc::SetItemComment(ProjectclassItem& item, const CString& comment)
{
    if (item.comment == comment)
        return true;
    if (const CString refusal = NotStorableBecause(comment, "comment"); !refusal.IsEmpty())
    {
        ShowError(refusal);
        return false;
    }
    if (item.status.IsEmpty())
        item.status = kStatusChanged;
    item.comment = comment;
    SetModifiedFlag(true);
    return true;
}

void CProjectclassDoc::DeleteItem(ItemPosition item)
{
    // A new item has no tag of its own in the tree yet, so there is nothing to remove later.
    if (item->status == kStatusNew)
        m_items.erase(item);
    else
    {
        // ApplyItemsToTree looks up a deleted item by its name. If a was renamed to b and then
        // deleted, the tree still calls it a.
        if (!item->status.IsEmpty() && item->status != kStatusChanged && item->status != kStatusDeleted)
            item->name = item->status;
        item->status = kStatusDeleted;
    }
    SetModifiedFlag(true);
}

CProjectclassDoc::ItemPosition CProjectclassDoc::AddItems(const std::vector<ProjectclassItem>& items)
{
    // Pasted text passes the same check as typed text, all or nothing.
    for (const ProjectclassItem& item : items)
    {
        CString refusal = NameNotStorableBecause(item.name);
        if (refusal.IsEmpty())
            refusal = NotStorableBecause(item.value, "value");
        if (refusal.IsEmpty())
            refusal = NotStorableBecause(item.comment, "comment");
        if (!refusal.IsEmpty())
        {
            ShowError(refusal);
            return m_items.end();
        }
    }
    // end() stands for "nothing added yet". List iterators survive push_back, so the position
    // stays good while further items are appended.
    ItemPosition first = m_items.end();
    for (const ProjectclassItem& item : items)
    {
        ProjectclassItem added = item;
        // The status copied with the item describes its source, not this entry, and is replaced.
        added.status = kStatusNew;
        m_items.push_back(added);
        if (first == m_items.end())
            first = std::prev(m_items.end());
    }
    if (!items.empty())
        SetModifiedFlag(true);
    return first;
}

void CProjectclassDoc::RebuildItems()
{
    // Must come before the clear, which destroys the items the views may still refer to.
    UpdateAllViews(nullptr, kHintItemsRebuilding);
    m_items.clear();
    Tag* root = m_db.GetRootTag();
    if (!root)
        return;
    // Depth first in document order; a branch is a key of its own only when
    // it carries a text or a comment.
    struct Walker
    {
        Items& items;
        void Walk(const Tag& parent, const std::string& prefix)
        {
            TagPosition position = parent.GetFirstChildPosition();
            while (Tag* child = parent.GetNextChild(position))
            {
                // A tag y below x gets the path "x.y"; the prefix is empty for direct children of
                // the root.
                const std::string path = prefix + child->GetName().str();
                const bool branch = HasChildren(*child);
                if (!branch || !child->GetText().IsEmpty() || !child->GetComment().IsEmpty())
                    items.push_back({CString(path), child->GetText(), child->GetComment(), {}});
                if (branch)
                    Walk(*child, path + ".");
            }
        }
    } walker{m_items};
    // Names are below the root: a file whose top element is not called
    // "projectclass" gets names of the same form rather than cut ones.
    walker.Walk(*root, "");
}

// Returns the moved tag, or null when `from` is not in the tree or cannot be detached. Missing
// parents of the new place are created on the way.
Tag* CProjectclassDoc::MoveTag(const CString& from, const CString& to)
{
    TagIterator found = m_db.FindTracked(KeyOf(m_db, from));
    if (found.IsEnd())
        return nullptr;
    const std::string target = KeyOf(m_db, to).str();
    const std::size_t dot = target.rfind('.');
    // Remembered before the detach, since it is the fallback when the new place cannot take the
    // tag.
    TagHandle oldParent = found->GetParent();
    // Detaching comes before the new parent is looked up. Renaming a to a.b would otherwise find
    // the tag itself as its parent; this way a fresh a is created and the tag goes below it as b.
    TagHandle moved = found->Detach();
    if (!moved)
        return nullptr;
    Tag* tag = moved.get();
    moved.Rename(CString(target.substr(dot + 1)));
    TagHandle root(m_db.GetRootTag(), &m_db);
    TagIterator parent = root.FindOrCreate(CString(target.substr(0, dot)));
    if (parent.IsEnd() || !parent->AdoptChild(moved))
    {
        // Nowhere to go (a path through a tag that holds no children): it
        // stays where it was under the new last name.
        oldParent.AdoptChild(moved);
    }
    return tag;
}

// Statuses are left as they are, so RebuildItems has to follow. A second run on the same items
// would look for renamed tags under names they no longer have.
void CProjectclassDoc::ApplyItemsToTree()
{
    // Deletions go first to free their names. If an item is deleted and a new one added under the
    // same name, the other order would remove the tag just filled in.
    for (const ProjectclassItem& item : m_items)
    {
        if (item.status != kStatusDeleted)
            continue;
        TagIterator found = m_db.FindTracked(KeyOf(m_db, item.name));
        if (!found.IsEnd())
            found->Detach();
    }
    for (const ProjectclassItem& item : m_items)
    {
        if (item.status.IsEmpty() || item.status == kStatusDeleted)
            continue;
        // Stays empty when no tag is found or made, and the item is then passed over.
        TagHandle tag;
        if (item.status == kStatusNew)
        {
            TagHandle root(m_db.GetRootTag(), &m_db);
            TagIterator created = root.FindOrCreate(KeyOf(m_db, item.name));
            if (!created.IsEnd())
                tag = created->borrow();
        }
        else if (item.status == kStatusChanged)
        {
            TagIterator found = m_db.FindTracked(KeyOf(m_db, item.name));
            if (!found.IsEnd())
                tag = found->borrow();
        }
        else if (Tag* moved = MoveTag(item.status, item.name))
        {
            // The whole dotted name is the new place; edits made after the
            // rename travel with it.
            tag = TagHandle(moved, &m_db);
        }
        if (!tag)
            continue;
        // Both texts are written whatever was edited, since the status does not say which one
        // changed.
        tag.SetTextTracked(item.value);
        tag.SetCommentTracked(item.comment);
    }
    // Empty tags go, and with them parents left empty; the root stays.
    for (;;)
    {
        // Repeats until a pass finds nothing. If c in a.b.c is the only content and is cleared,
        // the first pass removes c, the next b, then a. Collected tags have no children, so none
        // lies below another and detaching one leaves the other pointers usable.
        std::vector<Tag*> empty;
        if (Tag* root = m_db.GetRootTag())
            CollectEmpty(*root, empty);
        if (empty.empty())
            break;
        for (Tag* tag : empty)
            TagHandle(tag, &m_db).Detach();
    }
}

bool CProjectclassDoc::CheckDuplicateNames()
{
    std::vector<CString> names;
    for (const ProjectclassItem& item : m_items)
        names.push_back(item.name);
    // Sorting puts equal names side by side, so comparing neighbours finds them.
    std::sort(names.begin(), names.end(),
              [](const CString& a, const CString& b) { return a.str() < b.str(); });
    ProjectclassNames duplicates;
    for (std::size_t i = 1; i < names.size(); ++i)
        if (names[i] == names[i - 1])
            duplicates.names.push_back(names[i]);
    if (duplicates.names.empty())
        return true;
    // Sent before the question appears, so the duplicates are already selected when the user
    // answers.
    UpdateAllViews(nullptr, 0, &duplicates);
    CString text(
        "Warning: The following names have multiple entries:\n(duplicate items have been selected)\n\n");
    for (const CString& name : duplicates.names)
        text += name + "\n";
    text += "\nContinue Saving?";
    return zyn::GetMessageBoxService().Show(text, zyn::kApplicationTitle,
                                            zyn::MB_YESNO | zyn::MB_ICONQUESTION) == zyn::IDYES;
}

std::string CProjectclassDoc::MarkupText(const Tag& root)
{
    std::ostringstream out;
    WriteProjectclassMarkup(out, root, 0);
    return out.str();
}

std::string CProjectclassDoc::StoredBytes(const Tag& root)
{
    ecl::ostringstream out(std::ios::out, 0x10001);
    out << MarkupText(root);
    out.finish();
    return out.str();
}

bool CProjectclassDoc::OnNewDocument()
{
    if (!Document::OnNewDocument())
        return false;
    // A fresh root is needed even for an empty document: new items are created below it, and
    // SaveTo writes nothing without one.
    m_db.SetRoot(std::make_unique<TagGroup>(CString(ProjectclassDB::kRootName)));
    m_items.clear();
    return true;
}

bool CProjectclassDoc::OnOpenDocument(const CString& path)
{
    if (!Document::OnOpenDocument(path))
        return false;
    if (!m_db.Load(path, true))
    {
        ShowError(m_db.GetErrorText());
        return false;
    }
    // The flag is cleared after the list is built, so a freshly opened document counts as
    // unmodified.
    RebuildItems();
    SetModifiedFlag(false);
    return true;
}

bool CProjectclassDoc::SaveTo(const CString& path)
{
    // Save and SaveAs have committed already, but a file dialog may have run since, and SaveTo can
    // also be called directly.
    CommitViewEdits();
    ApplyItemsToTree();
    bool written = false;
    CString refusal;
    if (Tag* root = m_db.GetRootTag())
    {
        // A text a file read back could not give again is not written at all.
        if (const Tag* bad = FindUnwritableTag(*root))
            refusal = CString("The text of ") + TagHandle(const_cast<Tag*>(bad)).GetPath() +
                      " cannot be stored in a project class file.";
    }
    // Without a root `written` stays false and the general message is shown.
    if (Tag* root = m_db.GetRootTag(); root && refusal.IsEmpty())
    {
        // Written beside the target and renamed over it: a full disk or a
        // failed write leaves the file that was there.
        written = zyn::AtomicFile::Replace(std::filesystem::path(path.str()), StoredBytes(*root));
    }
    // Done after a failed write too, because the edits are in the tree by now and the old statuses
    // must not be replayed. The modified flag and the path change only on success.
    RebuildItems();
    UpdateAllViews(nullptr, 0, nullptr);
    if (!written)
    {
        ShowError(refusal.IsEmpty() ? CString("File: ") + path + ", cannot be written" : refusal);
        return false;
    }
    SetPathName(path);
    SetModifiedFlag(false);
    return true;
}

bool CProjectclassDoc::Save()
{
    // Committed before the check, so that a name still open in a cell is counted among the
    // duplicates.
    CommitViewEdits();
    if (!CheckDuplicateNames())
        return false;
    CString path = GetPathName();
    if (path.IsEmpty() || IsReadOnlyFile(path))
        path = ChooseFile(FileDialog::SaveAs);
    return !path.IsEmpty() && SaveTo(path);
}

bool CProjectclassDoc::SaveAs()
{
    CommitViewEdits();
    if (!CheckDuplicateNames())
        return false;
    const CString path = ChooseFile(FileDialog::SaveAs);
    return !path.IsEmpty() && SaveTo(path);
}

bool CProjectclassDoc::MergeDelta(const CString& path)
{
    CommitViewEdits();
    // The pending edits enter the tree before the delta does; otherwise the rebuild below would
    // discard them.
    ApplyItemsToTree();
    const bool applied = m_db.ApplyDelta(path, true, true);
    RebuildItems();
    UpdateAllViews(nullptr, 0, nullptr);
    if (!applied)
        ShowError(m_db.GetErrorText());
    return applied;
}

bool CProjectclassDoc::WriteDelta(const CString& path)
{
    CommitViewEdits();
    ApplyItemsToTree();
    const bool written = m_db.WriteDelta(path, true);
    // The modified flag is not cleared here, as the project class itself has not been saved.
    RebuildItems();
    UpdateAllViews(nullptr, 0, nullptr);
    if (!written)
        ShowError(m_db.GetErrorText());
    return written;
}

bool CProjectclassDoc::CanWriteDelta() const
{
    // The flag covers edits still held in the items only; the changed paths cover those already
    // carried into the tree.
    return IsModified() || !m_db.GetChangedPaths().empty();
}
