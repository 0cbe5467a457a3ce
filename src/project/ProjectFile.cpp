#include "project/ProjectFile.h"

#include "persist/archive/ArchiveFile.h"
#include "persist/archive/CArchive.h"
#include "persist/archive/xml_iarchive.h"
#include "platform/QVException.h"
#include "project/CProjectDoc.h"
#include "project/QVProject.h"

#include <fstream>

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
        std::ifstream in(path.str(), std::ios::binary);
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
