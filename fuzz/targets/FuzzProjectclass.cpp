#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "persist/markup/Tag.h"
#include "platform/MessageBoxService.h"
#include "project/CProjectclassDoc.h"
#include "project/ProjectclassDB.h"

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace projectclass_fuzz
{
// The class a delta is laid over: sequence groups out of order, so merging
// and renumbering have work to do.
constexpr const char* kBaseClass = "<projectclass>\n"
                                   "    <asic>\n"
                                   "        <part>RZT7538</part>\n"
                                   "        <number>2<!--how many--></number>\n"
                                   "    </asic>\n"
                                   "    <seqrange>\n"
                                   "        <group3>\n"
                                   "            <seq7>a</seq7>\n"
                                   "            <seq2>b</seq2>\n"
                                   "            <supported_wheel9>w</supported_wheel9>\n"
                                   "        </group3>\n"
                                   "        <group1>\n"
                                   "            <seq1>c</seq1>\n"
                                   "        </group1>\n"
                                   "    </seqrange>\n"
                                   "</projectclass>\n";

std::string BasePath()
{
    return zyn::fuzz::WriteScratchFile("base.projectclass", reinterpret_cast<const std::uint8_t*>(kBaseClass),
                                       std::strlen(kBaseClass))
        .string();
}

void LoadBase(CProjectclassDoc& doc)
{
    if (!doc.GetDB().Load(BasePath().c_str(), false))
        __builtin_trap(); // the base class itself must load
    doc.RebuildItems();
}

// Names, texts, comments and children in order. (The project-class form has
// no attributes: the writer never wrote any.)
bool SameTree(const Tag& a, const Tag& b)
{
    if (a.GetName() != b.GetName() || a.GetText() != b.GetText() || a.GetComment() != b.GetComment())
        return false;
    TagPosition pa = a.GetFirstChildPosition();
    TagPosition pb = b.GetFirstChildPosition();
    for (;;)
    {
        Tag* ca = a.GetNextChild(pa);
        Tag* cb = b.GetNextChild(pb);
        if (!ca || !cb)
            return !ca && !cb;
        if (!SameTree(*ca, *cb))
            return false;
    }
}

// Path -> text and comment. A delta lays changed tags back as the last
// children of their parents, so only the places count, not the order.
void Flatten(const Tag& tag, const std::string& path, std::map<std::string, std::string>& out)
{
    out[path] = tag.GetText().str() + '\x01' + tag.GetComment().str();
    TagPosition position = tag.GetFirstChildPosition();
    while (Tag* child = tag.GetNextChild(position))
        Flatten(*child, path + "." + child->GetName().str(), out);
}

// Paths name the first of siblings whose names differ only in case (or not
// at all), so a delta of such a tree is not expected to give it back.
bool HasTwinSiblings(const Tag& tag)
{
    std::set<std::string> names;
    TagPosition position = tag.GetFirstChildPosition();
    while (Tag* child = tag.GetNextChild(position))
    {
        CString lower = child->GetName();
        lower.MakeLower();
        if (!names.insert(lower.str()).second || HasTwinSiblings(*child))
            return true;
    }
    return false;
}

// Saves the document and opens the file again: the same tree, unless the
// save was refused with its reason (false).
bool CheckSaveAndReopen(CProjectclassDoc& doc, const std::string& path)
{
    if (!doc.SaveTo(CString(path)))
        return false;
    CProjectclassDoc reopened;
    if (!reopened.OnOpenDocument(CString(path)) || !SameTree(*doc.GetDB().GetRootTag(), *reopened.GetDB().GetRootTag()))
        __builtin_trap();
    return true;
}

// Writes the document's delta and lays it over the class in `original`
// (the file the document was loaded from or saved to): the result must be
// the document's tree.
void CheckDelta(CProjectclassDoc& doc, const std::string& original, bool enciphered)
{
    const std::string delta = (zyn::fuzz::Scratch() / "round.pcdelta").string();
    if (!doc.WriteDelta(CString(delta)) || HasTwinSiblings(*doc.GetDB().GetRootTag()))
        return;
    ProjectclassDB fresh;
    if (!fresh.Load(original.c_str(), enciphered) || !fresh.ApplyDelta(delta.c_str(), true, false))
        __builtin_trap();
    std::map<std::string, std::string> expected, merged;
    Flatten(*doc.GetDB().GetRootTag(), "", expected);
    Flatten(*fresh.GetRootTag(), "", merged);
    if (expected != merged)
        __builtin_trap();
}
} // namespace projectclass_fuzz

// The first byte picks how the rest is read: as a project class, plain or
// enciphered (as the editor opens one), or as a ".pcdelta" file, plain or
// enciphered (as the editor merges one), laid over a fixed class. What
// loads is saved and opened again, must come back the same, and its delta
// after an edit, laid over the saved class, must give the edited tree.
ZYN_FUZZ_TARGET(projectclass)
{
    using namespace projectclass_fuzz;
    if (size < 1)
        return;
    zyn::fuzz::ScratchProfile settings; // the cipher's phrase is the default one
    zyn::BatchMessageBoxService boxes;
    zyn::MessageBoxServiceOverride noBoxes(boxes);
    const std::string path = zyn::fuzz::WriteScratchFile("fuzz.input", data + 1, size - 1).string();
    const std::string saved = (zyn::fuzz::Scratch() / "round.projectclass").string();
    const bool renumber = (data[0] & 4) != 0;
    CProjectclassDoc doc;
    switch (data[0] & 3)
    {
    case 0:
    case 1:
    {
        const bool loaded =
            (data[0] & 3) == 0 ? doc.GetDB().Load(path.c_str(), false) : doc.OnOpenDocument(CString(path));
        if (!loaded)
            return;
        doc.RebuildItems();
        if (renumber)
            doc.GetDB().RenumberSequenceGroups();
        if (!CheckSaveAndReopen(doc, saved))
            return;
        if (!doc.GetItems().empty())
            doc.SetItemValue(doc.GetItems().front(), "edited");
        CheckDelta(doc, saved, true);
        const std::string delta = (zyn::fuzz::Scratch() / "fuzz.pcdelta").string();
        if (!doc.WriteDelta(CString(delta)))
            return;
        CProjectclassDoc base;
        LoadBase(base);
        base.MergeDelta(CString(delta));
        break;
    }
    case 2:
        LoadBase(doc);
        if (!doc.GetDB().ApplyDelta(path.c_str(), false, renumber))
            return;
        doc.RebuildItems();
        CheckSaveAndReopen(doc, saved);
        CheckDelta(doc, BasePath(), false);
        break;
    default:
        LoadBase(doc);
        if (!doc.MergeDelta(CString(path)))
            return;
        CheckSaveAndReopen(doc, saved);
        CheckDelta(doc, BasePath(), false);
        break;
    }
}
