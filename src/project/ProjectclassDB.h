#pragma once

#include "persist/markup/TagChangeLog.h"
#include "persist/markup/TagIterator.h"
#include "platform/CString.h"

#include <memory>
#include <string>
#include <vector>

class Tag;
class TagGroup;

// A loaded project class: the tag tree whose root is "projectclass", the
// dotted paths of tags changed through tracked edits, and the text of the
// last load, delta or pattern error.
class ProjectclassDB : public TagChangeLog
{
public:
    static constexpr const char* kRootName = "projectclass";

    // An empty TagGroup "projectclass", no changed paths, no error text.
    ProjectclassDB();
    ~ProjectclassDB() override;
    ProjectclassDB(const ProjectclassDB&) = delete;
    ProjectclassDB& operator=(const ProjectclassDB&) = delete;

    Tag* GetRootTag() const { return m_root.get(); }
    // Takes the tree, deletes the previous one, and clears the changed paths
    // and the error text.
    void SetRoot(std::unique_ptr<Tag> root);

    // Reads a project-class file, plain mark-up or enciphered (the archive
    // file cipher over the whole CR LF text, no header). On success the file's
    // top element becomes the root; on failure the tree is unchanged, the
    // error text holds the parse errors ("File: <path>, <error>" lines) and
    // the answer is false.
    bool Load(const char* path, bool enciphered);

    // An iterator on the root alone: no parent, bound to nothing.
    TagIterator GetRoot() const;
    // An iterator on the tag at the dotted path, bound to this database so
    // edits through it are recorded; the end iterator when it is missing.
    TagIterator FindTracked(const char* path);

    void AddChangedPath(const char* path) override;
    const std::vector<std::string>& GetChangedPaths() const { return m_changedPaths; }

    // Sorts the changed paths, drops duplicates and every path below another.
    void NormalizeChangedPaths();
    // Writes the delta file: the normalized paths and a copy of the tags they
    // name with their ancestors. Enciphered: CR LF line ends, then the archive
    // file cipher. False when the file cannot be written.
    bool WriteDelta(const char* path, bool enciphered);
    // Lays a delta file over the tree: the tags its "path" lines name are
    // removed, its tree (the element named as this root, "projectclass" as a
    // rule, below the top element "projectclass_delta"; a file with another
    // top element brings no tree) merged in, and (with `renumber`) the
    // sequence groups renumbered. False, with the tree unchanged and the
    // error text set, when the file cannot be read or parsed.
    bool ApplyDelta(const char* path, bool enciphered, bool renumber);
    // Numbers the "group<n>" children of "projectclass.seqrange" from 1 in
    // document order, and inside each group its "seq<n>" and
    // "supported_wheel<n>" children.
    void RenumberSequenceGroups();
    // Renames (tracked) the children of the tag at `path` whose names match
    // `pattern` (two groups: a name and a number) to the first group and a
    // running count from 1. A pattern that does not compile adds to the
    // error text and renames nothing.
    void RenumberChildren(const char* path, const char* pattern);

    const CString& GetErrorText() const { return m_errorText; }
    void SetErrorText(const CString& text) { m_errorText = text; }

private:
    bool ParseInto(const char* path, bool enciphered, std::unique_ptr<Tag>& top);

    std::unique_ptr<Tag> m_root;
    std::vector<std::string> m_changedPaths;
    CString m_errorText;
};
