#include "project/ProjectFile.h"

#include "persist/archive/ArchiveFile.h"
#include "persist/archive/CArchive.h"
#include "persist/archive/xml_iarchive.h"
#include "platform/QVException.h"
#include "platform/RegularFileStream.h"
#include "project/CProjectDoc.h"
#include "project/QVProject.h"

namespace
{
bool EndsWith(const CString& text, const char* suffix)
{
    const CString tail(suffix);
    return text.GetLength() >= tail.GetLength() && text.Right(tail.GetLength()) == tail;
}
} // namespace

namespace ProjectFile
{
std::unique_ptr<QVProject> Load(const CString& path)
{
    auto project = std::make_unique<QVProject>();
    if (EndsWith(path, CProjectDoc::kProjectExtension))
    {
        // A FIFO under the name is refused like a missing file, not waited on.
        zyn::RegularFileStream in(path.str());
        if (!in.is_open())
            throw QVException("Cannot open archive for input: " + path);
        CArchive ar(in, path);
        project->Serialize(ar);
        return project;
    }
    if (EndsWith(path, CProjectDoc::kExportedProjectExtension))
    {
        ArchiveFile file(path);
        zyn::archive::xml_iarchive& ar = file.OpenInputArchive(kExportedFlags);
        ar >> boost::serialization::make_nvp("QVProject", *project);
        return project;
    }
    throw QVException("Not a project file: " + path);
}
} // namespace ProjectFile
