#include "project/ProjectclassDB.h"

#include "persist/markup/Parser.h"
#include "persist/markup/Tag.h"
#include "persist/markup/TagGroup.h"
#include "persist/markup/TagHandle.h"
#include "persist/streams/EclStreams.h"
#include "platform/AtomicFile.h"
#include "platform/Numbers.h"
#include "project/ProjectclassMarkup.h"
#include "values/RegExp.h"
#include "values/RegExpMatchContext.h"

#include <algorithm>
#include <sstream>

namespace
{
constexpr const char* kDeltaTopName = "projectclass_delta";
constexpr const char* kSeqrangePath = "projectclass.seqrange";
constexpr const char* kGroupPattern = "^{group}{\\d+}$";
constexpr const char* kSeqPattern = "^{seq}{\\d+}$";
constexpr const char* kWheelPattern = "^{supported_wheel}{\\d+}$";

CString PatternError(const char* pattern, int code)
{
    return CString("RegEx Parse Error: ") + pattern + "\n" + GetRegExpErrorText(code);
}
} // namespace

ProjectclassDB::ProjectclassDB() : m_root(std::make_unique<TagGroup>(CString(kRootName))) {}

ProjectclassDB::~ProjectclassDB() = default;

void ProjectclassDB::SetRoot(std::unique_ptr<Tag> root)
{
    m_root = std::move(root);
    m_errorText.Empty();
    m_changedPaths.clear();
}

bool ProjectclassDB::ParseInto(const char* path, bool enciphered, std::unique_ptr<Tag>& top)
{
    std::ostringstream errors;
    Parser parser(&errors);
    const bool parsed = enciphered ? parser.ParseEncryptedFile(path) : parser.ParseFile(path);
    if (!parsed || !parser.GetRoot())
    {
        m_errorText = CString(errors.str());
        // The parser says nothing about a file it cannot open or decipher;
        // the log must still say which file failed, and why when it is known
        // (a FIFO under the name is refused, not waited on).
        if (m_errorText.IsEmpty())
            m_errorText = CString("File: ") + (path ? path : "") + ", cannot be read" +
                          (parser.GetOpenFailure().empty() ? "" : ": " + parser.GetOpenFailure()).c_str();
        return false;
    }
    top = parser.TakeRoot();
    return true;
}

bool ProjectclassDB::Load(const char* path, bool enciphered)
{
    std::unique_ptr<Tag> top;
    if (!ParseInto(path, enciphered, top))
        return false;
    SetRoot(std::move(top));
    return true;
}

TagIterator ProjectclassDB::GetRoot() const
{
    TagIterator it;
    it.Init(nullptr, m_root.get(), nullptr);
    return it;
}

TagIterator ProjectclassDB::FindTracked(const char* path)
{
    TagHandle root(m_root.get(), this);
    return root.Find(path);
}

void ProjectclassDB::AddChangedPath(const char* path)
{
    m_changedPaths.emplace_back(path ? path : "");
}

bool ProjectclassDB::ApplyDelta(const char* path, bool enciphered, bool renumber)
{
    std::unique_ptr<Tag> parsed;
    if (!ParseInto(path, enciphered, parsed))
        return false;
    TagHandle delta(std::move(parsed));

    // The delta's tree is the copy of the root, under the root's own name
    // ("projectclass" in every class the editor writes, but not in every
    // class it opens), below a "projectclass_delta" top element (matched as
    // a dotted path is, without regard to case); a file with another top
    // element brings only its path lines. A path line holds text only, so a
    // tree of a root that happens to be called "path" is still told apart.
    const CString rootName = m_root ? m_root->GetName() : CString(kRootName);
    const bool deltaTop = delta->GetName().CompareNoCase(kDeltaTopName) == 0;
    auto isPathLine = [](const Tag& child) {
        TagPosition below = child.GetFirstChildPosition();
        return child.GetName() == "path" && !child.GetNextChild(below);
    };
    Tag* tree = nullptr;
    std::vector<CString> removals;
    TagPosition position = delta->GetFirstChildPosition();
    while (Tag* child = delta->GetNextChild(position))
    {
        if (isPathLine(*child))
            removals.push_back(child->GetText());
        else if (deltaTop && !tree && child->GetName() == rootName)
            tree = child;
    }

    // Path lines first: a changed tag is taken out whole and comes back with
    // the delta's tree, so its new text and comment replace the old ones.
    for (const CString& removal : removals)
    {
        TagIterator found = FindTracked(removal);
        if (!found.IsEnd())
            found->Detach(); // the owning handle deletes the tag
    }

    if (tree && m_root)
    {
        TagHandle root(m_root.get(), this);
        TagHandle source(tree);
        root.MergeInto(source);
    }

    if (renumber)
        RenumberSequenceGroups();
    return true;
}

void ProjectclassDB::RenumberSequenceGroups()
{
    m_errorText.Empty();
    RenumberChildren(kSeqrangePath, kGroupPattern);

    RegExp group;
    if (const int code = group.Parse(kGroupPattern, false))
    {
        m_errorText += PatternError(kGroupPattern, code);
        return;
    }
    Tag* seqrange = m_root ? m_root->FindTag(kSeqrangePath) : nullptr;
    if (!seqrange)
        return;
    std::vector<CString> groups;
    TagPosition position = seqrange->GetFirstChildPosition();
    while (Tag* child = seqrange->GetNextChild(position))
    {
        RegExpMatchContext context;
        if (group.Match(child->GetName(), &context))
            groups.push_back(CString(kSeqrangePath) + "." + child->GetName());
    }
    for (const CString& path : groups)
    {
        RenumberChildren(path, kSeqPattern);
        RenumberChildren(path, kWheelPattern);
    }
}

void ProjectclassDB::RenumberChildren(const char* path, const char* pattern)
{
    RegExp expression;
    if (const int code = expression.Parse(pattern, false))
    {
        m_errorText += PatternError(pattern, code);
        return;
    }
    TagIterator parent = FindTracked(path);
    if (parent.IsEnd())
        return;
    int counter = 1;
    TagPosition position = parent->get()->GetFirstChildPosition();
    while (Tag* child = parent->get()->GetNextChild(position))
    {
        RegExpMatchContext context;
        if (!expression.Match(child->GetName(), &context) || expression.GetGroupCount() != 2)
            continue;
        TagHandle handle(child, this);
        handle.Rename(context.GetGroupText(0) + zyn::FormatInt(counter).c_str());
        ++counter;
    }
}

void ProjectclassDB::NormalizeChangedPaths()
{
    std::sort(m_changedPaths.begin(), m_changedPaths.end());
    m_changedPaths.erase(std::unique(m_changedPaths.begin(), m_changedPaths.end()), m_changedPaths.end());
    std::vector<std::string> kept;
    std::string prefix;
    for (std::string& path : m_changedPaths)
    {
        if (!kept.empty() && path.starts_with(prefix))
            continue;
        prefix = path + ".";
        kept.push_back(std::move(path));
    }
    m_changedPaths = std::move(kept);
}

bool ProjectclassDB::WriteDelta(const char* path, bool enciphered)
{
    NormalizeChangedPaths();

    // The tags still present, each with copies of its ancestors, merged into
    // one tree under a copy of the root.
    TagHandle tree;
    for (const std::string& changed : m_changedPaths)
    {
        Tag* tag = m_root ? m_root->FindTag(changed.c_str()) : nullptr;
        if (!tag)
            continue;
        TagHandle chain = TagHandle(tag).CopyWithAncestors();
        if (!tree)
            tree = std::move(chain);
        else
            tree.MergeInto(chain);
    }

    // Checked before the file is opened, so a refused delta costs no file.
    if (const Tag* bad = tree ? FindUnwritableTag(*tree) : nullptr)
    {
        m_errorText = CString("File: ") + (path ? path : "") + ", the text of " +
                      TagHandle(const_cast<Tag*>(bad)).GetPath() + " cannot be stored in a delta file";
        return false;
    }

    // Made whole in memory (a delta is small), then written beside the target
    // and renamed over it: a full disk or a failed write leaves the delta
    // that was there.
    ecl::ostringstream out(std::ios::out, enciphered ? 0x10001u : 0u);
    out << "<" << kDeltaTopName << ">\n";
    for (const std::string& changed : m_changedPaths)
        out << "    <path>" << changed << "</path>\n";
    if (tree)
        WriteProjectclassMarkup(out, *tree, 1);
    out << "</" << kDeltaTopName << ">";
    if (out.finish() && zyn::AtomicFile::Replace(std::filesystem::path(path ? path : ""), out.str()))
        return true;
    m_errorText = CString("File: ") + (path ? path : "") + ", cannot be written";
    return false;
}
