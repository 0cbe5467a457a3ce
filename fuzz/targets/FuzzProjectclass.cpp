#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "platform/MessageBoxService.h"
#include "project/CProjectclassDoc.h"
#include "project/ProjectclassDB.h"

#include <cstring>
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

void LoadBase(CProjectclassDoc& doc)
{
    const auto path = zyn::fuzz::WriteScratchFile("base.projectclass",
                                                  reinterpret_cast<const std::uint8_t*>(kBaseClass),
                                                  std::strlen(kBaseClass));
    if (!doc.GetDB().Load(path.string().c_str(), false))
        __builtin_trap(); // the base class itself must load
    doc.RebuildItems();
}
} // namespace projectclass_fuzz

// The first byte picks how the rest is read: as a project class, plain or
// enciphered (as the editor opens one), or as a ".pcdelta" file, plain or
// enciphered (as the editor merges one), laid over a fixed class. A class
// that loads is renumbered and its delta written and merged into the fixed
// class, as a user's round trip would.
ZYN_FUZZ_TARGET(projectclass)
{
    using namespace projectclass_fuzz;
    if (size < 1)
        return;
    zyn::fuzz::ScratchProfile settings; // the cipher's phrase is the default one
    zyn::BatchMessageBoxService boxes;
    zyn::MessageBoxServiceOverride noBoxes(boxes);
    const std::string path = zyn::fuzz::WriteScratchFile("fuzz.input", data + 1, size - 1).string();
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
        doc.GetDB().ApplyDelta(path.c_str(), false, renumber);
        doc.RebuildItems();
        break;
    default:
        LoadBase(doc);
        doc.MergeDelta(CString(path));
        break;
    }
}
