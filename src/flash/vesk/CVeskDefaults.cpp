#include "flash/vesk/CVeskDefaults.h"

#include "flash/loader/RememberedChoicesWrite.h"
#include "persist/archive/CArchive.h"
#include "platform/FileExists.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"

#include <filesystem>
#include <sstream>
#include <system_error>

namespace
{

CString WithoutTrailingSeparator(CString folder)
{
    while (folder.GetLength() > 1 && (folder.Right(1) == "/" || folder.Right(1) == "\\"))
        folder.Truncate(folder.GetLength() - 1);
    return folder;
}

// A file in a folder; with no folder, the name alone rather than a path at
// the root of the file system.
CString Join(const CString& folder, const CString& name)
{
    const CString base = WithoutTrailingSeparator(folder);
    if (base.IsEmpty())
        return name;
    if (base == "/")
        return base + name;
    return base + "/" + name;
}

void Write(CArchive& ar, const CVeskDefaults::Values& v)
{
    ar << v.imagePath;
    ar << static_cast<std::int32_t>(v.skipHwBinary);
    ar << std::int32_t{0};
    ar << std::int32_t{0};
    ar << static_cast<std::int32_t>(v.rangeStart);
    ar << static_cast<std::int32_t>(v.rangeEnd);
    ar << v.hwBinarySize;
    ar << static_cast<std::int32_t>(v.mode);
}

CVeskDefaults::Values Read(CArchive& ar)
{
    CVeskDefaults::Values v;
    std::int32_t number = 0;
    ar >> v.imagePath;
    ar >> number;
    v.skipHwBinary = number;
    ar >> number; // reserved
    ar >> number; // reserved
    ar >> v.rangeStart;
    ar >> v.rangeEnd;
    ar >> v.hwBinarySize;
    ar >> number;
    v.mode = number;
    return v;
}
} // namespace

CVeskDefaults::CVeskDefaults(Owner& owner) : m_owner(owner) {}

CString CVeskDefaults::ProjectFolder() const
{
    const QVProject* project = m_owner.GetProject();
    return project ? project->GetDirectory() : CString();
}

void CVeskDefaults::SetDefaults()
{
    current = Values{};
    // The folder ends in its separator already.
    current.imagePath = ProjectFolder() + kDefaultImageName;
}

void CVeskDefaults::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        Write(ar, current);
    else
        current = Read(ar);
}

std::string CVeskDefaults::ToBytes(const Values& values)
{
    std::ostringstream out(std::ios::binary);
    {
        CArchive ar(out);
        Write(ar, values);
        ar.Flush();
    }
    return out.str();
}

CVeskDefaults::Values CVeskDefaults::FromBytes(const std::string& bytes)
{
    std::istringstream in(bytes, std::ios::binary);
    CArchive ar(in);
    return Read(ar);
}

bool CVeskDefaults::Load()
{
    std::vector<std::uint8_t> data;
    if (!zyn::GetProfile().GetProfileBinary(kSection, kKey, data))
    {
        SetDefaults();
        m_owner.SetModified(true);
        return true;
    }
    try
    {
        current = FromBytes(std::string(data.begin(), data.end()));
    }
    catch (const CArchiveException& e)
    {
        zyn::AfxMessageBox(e.GetErrorMessage().GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
        return false;
    }
    RelocateImagePath();
    CommitSaved();
    return true;
}

bool CVeskDefaults::Save(ChoicesSave save)
{
    const std::string bytes = ToBytes(current);
    if (!WriteRememberedChoices(zyn::GetProfile(), kSection, kKey, bytes.data(), bytes.size(), save))
        return false;
    CommitSaved();
    return true;
}

void CVeskDefaults::MarkModifiedIfChanged()
{
    if (current != saved)
        m_owner.SetModified(true);
}

void CVeskDefaults::RelocateImagePath(bool force)
{
    if (!force && (current.imagePath.IsEmpty() || zyn::FileExists(current.imagePath)))
        return;
    const std::string& path = current.imagePath.str();
    const std::size_t slash = path.find_last_of("/\\");
    const CString name(slash == std::string::npos ? path.c_str() : path.substr(slash + 1).c_str());

    const QVProject* project = m_owner.GetProject();
    const CString folder = ProjectFolder();
    const CString library = project ? project->GetLibraryPath() : CString();
    current.imagePath = Join(folder, name);
    if (zyn::FileExists(current.imagePath))
        return;
    if (!library.IsEmpty())
    {
        current.imagePath = Join(library, name);
        if (zyn::FileExists(current.imagePath))
            return;
    }
    current.imagePath = Join(folder, kDefaultImageName);
}
