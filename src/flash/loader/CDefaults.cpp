#include "flash/loader/CDefaults.h"

#include "flash/loader/RememberedChoicesWrite.h"
#include "persist/archive/CArchive.h"
#include "platform/FileExists.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

namespace
{
constexpr const char* kRecordName = "FlashLoader/Defaults";

CString WithoutTrailingSeparator(CString folder)
{
    while (folder.GetLength() > 1 && (folder.Right(1) == "/" || folder.Right(1) == "\\"))
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

// An empty folder leaves the name as it is: "/" + name would be the root.
CString Join(const CString& folder, const CString& name)
{
    const CString base = WithoutTrailingSeparator(folder);
    return base.IsEmpty() ? name : base + "/" + name;
}

// The older record layouts are told apart by comparing the writer's version
// text with fixed texts byte by byte, as they always were.
bool AtLeast(const CString& version, const char* text)
{
    return version.Compare(text) >= 0;
}

std::int32_t ReadInt(CArchive& ar)
{
    std::int32_t value = 0;
    ar >> value;
    return value;
}
} // namespace

void CDefaults::SetDefaults()
{
    current = Values{};
    current.imagePath = Join(m_owner.ProjectFolder(), "Flash.img");
}

std::vector<std::uint8_t> CDefaults::Serialize(const Values& values, const char* version)
{
    std::ostringstream out;
    {
        CArchive ar(out, kRecordName);
        ar << CString(version) << values.imagePath << std::int32_t{values.skipBootLoader} << std::int32_t{0}
           << std::int32_t{0} << values.rangeStart << values.rangeEnd << values.bootLoaderSizeText
           << std::int32_t{values.eraseAll} << std::int32_t{values.mode} << std::int32_t{values.reserved}
           << std::int32_t{values.flashType};
        ar.Flush();
    }
    const std::string bytes = out.str();
    return {bytes.begin(), bytes.end()};
}

CDefaults::Values CDefaults::Deserialize(const std::vector<std::uint8_t>& data)
{
    std::istringstream in(std::string(data.begin(), data.end()));
    CArchive ar(in, kRecordName);
    Values values;
    CString version;
    ar >> version >> values.imagePath;
    values.skipBootLoader = ReadInt(ar);
    ReadInt(ar); // reserved
    std::int32_t formerRange = 0;
    if (AtLeast(version, "V3.0.0") || version == "3.1.8")
    {
        formerRange = ReadInt(ar);
        ar >> values.rangeStart >> values.rangeEnd;
    }
    if (AtLeast(version, "V4.0"))
        ar >> values.bootLoaderSizeText;
    else
        values.bootLoaderSizeText = "16KB";
    values.eraseAll = ReadInt(ar);
    values.mode = ReadInt(ar);
    if (!AtLeast(version, "V8.2"))
    {
        // Before the three modes a flag chose the sector range.
        values.eraseAll = 0;
        values.mode = formerRange != 0 ? 2 : 0;
    }
    if (AtLeast(version, "V9.0"))
    {
        values.reserved = ReadInt(ar);
        values.flashType = ReadInt(ar);
    }
    return values;
}

bool CDefaults::Load(zyn::Profile& settings)
{
    std::vector<std::uint8_t> data;
    if (!settings.GetProfileBinary(kSection, kKey, data))
    {
        SetDefaults();
        m_owner.SetModified(true);
        return true;
    }
    try
    {
        current = Deserialize(data);
    }
    catch (const CArchiveException& e)
    {
        zyn::AfxMessageBox(e.what(), zyn::MB_OK | zyn::MB_ICONERROR);
        return false;
    }
    if (!current.imagePath.IsEmpty() && !zyn::FileExists(current.imagePath))
        RelocateImagePath(false);
    CommitSaved();
    return true;
}

bool CDefaults::Save(zyn::Profile& settings, ChoicesSave save)
{
    const std::vector<std::uint8_t> data = Serialize(current);
    if (!WriteRememberedChoices(settings, kSection, kKey, data.data(), data.size(), save))
        return false;
    CommitSaved();
    return true;
}

void CDefaults::MarkModifiedIfChanged()
{
    if (!(current == saved))
        m_owner.SetModified(true);
}

void CDefaults::RelocateImagePath(bool forced)
{
    if (!forced && (current.imagePath.IsEmpty() || zyn::FileExists(current.imagePath)))
        return;
    const std::string& path = current.imagePath.str();
    const std::size_t slash = path.find_last_of("/\\");
    const CString name(slash == std::string::npos ? path : path.substr(slash + 1));
    // A folder the project does not have is not looked in (it would be the
    // working folder).
    for (const CString& folder : {m_owner.ProjectFolder(), m_owner.LibraryPath()})
    {
        const CString candidate = Join(folder, name);
        if (!folder.IsEmpty() && !name.IsEmpty() && zyn::FileExists(candidate))
        {
            current.imagePath = candidate;
            return;
        }
    }
    current.imagePath = Join(m_owner.ProjectFolder(), "Flash.img");
}
