#include "project/QVProject.h"

#include "persist/archive/CArchive.h"
#include "persist/markup/Tag.h"
#include "platform/CLocale.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/QVException.h"
#include "project/ChipTable.h"
#include "project/IProjectHost.h"
#include "project/ProjectclassDB.h"
#include "project/ProjectclassKeys.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace
{
constexpr const char* kProjectExtension = ".project";
constexpr const char* kDeltaExtension = ".pcdelta";
constexpr const char* kMergedFile = "merged.projectclass";

CString LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    // Day names in the C locale, whatever the desktop's language.
    const std::size_t length = strftime_l(buffer, sizeof buffer, "%a %Y/%m/%d %H:%M:%S", &local, zyn::CLocale());
    return CString(buffer, static_cast<int>(length));
}

// The text after the last separator of either kind.
CString FileNamePart(const CString& path)
{
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    return slash < 0 ? path : path.Mid(slash + 1);
}

zyn::IProjectHost* Host()
{
    return zyn::GetProjectHost();
}
} // namespace

QVProject::QVProject()
{
    UpdatePath();
}

QVProject::~QVProject() = default;

void QVProject::SetDirectory(const CString& directory)
{
    m_directory = directory;
    m_directory.Replace('\\', '/');
    if (!m_directory.IsEmpty() && m_directory[m_directory.GetLength() - 1] != '/')
        m_directory += '/';
    UpdatePath();
}

void QVProject::SetName(const CString& name)
{
    m_name = name;
    UpdatePath();
}

void QVProject::UpdatePath()
{
    m_path = m_directory + m_name + kProjectExtension;
}

void QVProject::Freeze(const CString& comment)
{
    m_frozenTime = LocalTimeText();
    m_frozenComment = comment;
    m_frozen = 1;
}

void QVProject::Unfreeze()
{
    m_frozenTime = LocalTimeText();
    m_frozenComment.Empty();
    m_frozen = 0;
}

void QVProject::SetLastLibraryPath(const CString& path)
{
    m_lastLibraryPath = path;
}

void QVProject::GetProjectclassPath(CString& out) const
{
    out = m_lastLibraryPath + m_projectclass;
}

void QVProject::GetDeltaFileName(CString& out) const
{
    out = m_name + kDeltaExtension;
}

void QVProject::GetDeltaFilePath(CString& out) const
{
    CString name;
    GetDeltaFileName(name);
    out = m_directory + name;
}

ProjectEvent& QVProject::GetProjectEvent(int kind)
{
    switch (kind)
    {
    case 1:
        return m_created;
    case 2:
        return m_lastSave;
    case 3:
        return m_lastBuild;
    default:
        throw QVException("Unknown event type in GetProjectEvent");
    }
}

// ---- project class ------------------------------------------------------

Tag* QVProject::Root() const
{
    return m_database ? m_database->GetRootTag() : nullptr;
}

Tag* QVProject::RootFor(const char* key) const
{
    // The first part of a key is the root's name exactly as written; only
    // the parts below it are compared without regard to case.
    Tag* root = Root();
    if (!root || !key)
        return nullptr;
    const std::string_view whole(key);
    const std::string_view first = whole.substr(0, whole.find_first_of(".|"));
    return first == root->GetName().str() ? root : nullptr;
}

void QVProject::GetProjectclassString(CString& out, const char* key, const CString& defaultValue) const
{
    const Tag* root = RootFor(key);
    out = root ? root->GetString(key, defaultValue) : defaultValue;
}

int QVProject::GetProjectclassInt(const char* key, int defaultValue) const
{
    const Tag* root = RootFor(key);
    return root ? root->GetInt(key, defaultValue) : defaultValue;
}

double QVProject::GetProjectclassDouble(const char* key, double defaultValue) const
{
    const Tag* root = RootFor(key);
    return root ? root->GetDouble(key, defaultValue) : defaultValue;
}

bool QVProject::GetProjectclassBool(const char* key, bool defaultValue) const
{
    const Tag* root = RootFor(key);
    return root ? root->GetBool(key, defaultValue) : defaultValue;
}

int QVProject::GetAsicNumber() const
{
    return GetProjectclassInt(ProjectclassKeys::PC_ASIC_NUMBER, 1);
}

int QVProject::GetAsicIndex() const
{
    CString part;
    GetProjectclassString(part, ProjectclassKeys::PC_ASIC_PART, CString(ChipTable::GetName(1)));
    return AsicNameToIndex(part);
}

int QVProject::GetDmdNumber() const
{
    return GetProjectclassInt(ProjectclassKeys::PC_DMD_NUMBER, 1);
}

void QVProject::GetDmdPart(CString& out) const
{
    GetProjectclassString(out, ProjectclassKeys::PC_DMD_PART, CString());
}

Tag* QVProject::FindProjectclassTag(const char* path) const
{
    const Tag* root = RootFor(path);
    return root ? root->FindTag(path) : nullptr;
}

void QVProject::GetProjectclassChildren(std::vector<Tag*>& out, const char* path) const
{
    const Tag* root = RootFor(path);
    out = root ? root->GetChildren(path) : std::vector<Tag*>();
}

void QVProject::GetProjectclassChildrenNamed(std::vector<Tag*>& out, const char* path, const char* name) const
{
    const Tag* root = RootFor(path);
    out = root ? root->GetChildrenNamed(path, name) : std::vector<Tag*>();
}

void QVProject::GetProjectclassChildrenContaining(std::vector<Tag*>& out, const char* path, const char* text,
                                                  int position) const
{
    const Tag* root = RootFor(path);
    out = root ? root->GetChildrenContaining(path, text, position) : std::vector<Tag*>();
}

void QVProject::GetProjectclassNumberedChildren(std::vector<Tag*>& out, const char* path, const char* prefix) const
{
    const Tag* root = RootFor(path);
    out = root ? root->GetNumberedChildren(path, prefix) : std::vector<Tag*>();
}

void QVProject::CollectProjectclassByPrefix(const char* path, const char* prefix, std::vector<Tag*>& out) const
{
    if (const Tag* root = RootFor(path))
        root->CollectByPrefix(path, prefix, out);
}

void QVProject::FindProjectclass(TagIterator& out, const char* path)
{
    out = m_database ? m_database->FindTracked(path) : TagIterator();
}

int QVProject::SetProjectclass(const char* name)
{
    const CString previous = m_projectclass;
    m_projectclass = name ? name : "";
    if (LoadProjectclass())
        return 1;
    m_projectclass = previous;
    LoadProjectclass();
    return 0;
}

bool QVProject::LoadProjectclass()
{
    CString file;
    GetProjectclassPath(file);
    m_database = std::make_unique<ProjectclassDB>();
    if (!m_database->Load(file, true))
    {
        zyn::WriteErrorLog(m_database->GetErrorText());
        return false;
    }

    CString delta;
    GetDeltaFilePath(delta);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(delta.str()), error))
    {
        if (m_database->ApplyDelta(delta, true, true))
            return true;
        zyn::WriteErrorLog(m_database->GetErrorText());
    }
    // Without a folder the name would point into the working folder.
    if (!m_directory.IsEmpty())
        std::filesystem::remove(std::filesystem::path((m_directory + kMergedFile).str()), error);
    return true;
}

bool QVProject::WriteProjectclassDelta()
{
    if (!m_database || m_database->GetChangedPaths().empty())
        return false;
    CString delta;
    GetDeltaFilePath(delta);
    return m_database->WriteDelta(delta, true);
}

// ---- predicates ---------------------------------------------------------

bool QVProject::IsVeskChip() const
{
    switch (ChipIndex())
    {
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 22:
        return true;
    default:
        return false;
    }
}

bool QVProject::IsKqz7975Chip() const
{
    return ChipIndex() == 22;
}

bool QVProject::IsRzt993xChip() const
{
    const int index = ChipIndex();
    return index == 18 || index == 19;
}

bool QVProject::IsRzt993xHvChip() const
{
    const int index = ChipIndex();
    return index == 20 || index == 21;
}

bool QVProject::IsQuor4938Chip() const
{
    return ChipIndex() == 23;
}

bool QVProject::IsSsiEnabled() const
{
    return GetProjectclassBool(ProjectclassKeys::PC_SSI_ENABLE, false);
}

bool QVProject::IsHybridEnabled() const
{
    return GetProjectclassBool(ProjectclassKeys::PC_HYBRID_ENABLE, false);
}

bool QVProject::IsXprEnabled() const
{
    return GetProjectclassBool(ProjectclassKeys::PC_XPR_ENABLE, false);
}

bool QVProject::IsSsiChipGroup() const
{
    if (IsRzt993xChip() || IsRzt993xHvChip() || IsQuor4938Chip())
        return true;
    if (IsSsiEnabled())
    {
        const int index = ChipIndex();
        return index == 7 || index == 17 || IsVeskChip();
    }
    return ChipIndex() == 22;
}

int QVProject::GetIlluminationMode() const
{
    const bool ssi = IsSsiEnabled();
    const bool hybrid = IsHybridEnabled();
    if (ssi && hybrid)
        return 2;
    if (ssi)
        return 1;
    if (hybrid)
        return 3;
    return 0;
}

bool QVProject::IsDmd960x540() const
{
    return GetProjectclassInt(ProjectclassKeys::PC_DMD_NUMLINES, 0) == 540 &&
           GetProjectclassInt(ProjectclassKeys::PC_DMD_NUMPIXELS, 0) == 960;
}

// ---- relays to the host -------------------------------------------------

QVTool* QVProject::FindActiveTool(const CString& name) const
{
    zyn::IProjectHost* host = Host();
    return host ? host->FindActiveTool(name) : nullptr;
}

int QVProject::SetToolModified(QVTool* tool, int value) const
{
    zyn::IProjectHost* host = Host();
    return host ? host->SetToolModified(tool, value) : 0;
}

int QVProject::SetToolStatusFlag(QVTool* tool, int value) const
{
    zyn::IProjectHost* host = Host();
    return host ? host->SetToolStatusFlag(tool, value) : 0;
}

void QVProject::NotifyTools(QVTool* sender, int code) const
{
    if (zyn::IProjectHost* host = Host())
        host->NotifyTools(sender, code);
}

int QVProject::SetToolActive(QVTool* tool, int on) const
{
    zyn::IProjectHost* host = Host();
    return host ? host->SetToolActive(tool, on) : 0;
}

int QVProject::IsToolModified(QVTool* tool) const
{
    zyn::IProjectHost* host = Host();
    return host ? host->IsToolModified(tool) : 0;
}

int QVProject::GetToolStatusFlag(QVTool* tool) const
{
    zyn::IProjectHost* host = Host();
    return host ? host->GetToolStatusFlag(tool) : 0;
}

int QVProject::GetToolSubStatusFlag(QVTool* tool) const
{
    zyn::IProjectHost* host = Host();
    return host ? host->GetToolSubStatusFlag(tool) : 0;
}

// ---- binary form ---------------------------------------------------------
//
// version text, Directory, Name, Projectclass, Frozen (i32), a time
// placeholder (written as 0, skipped on reading), FrozenComment and, from
// version 1.0 on, LastLibraryPath.

void QVProject::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar << CString(kVersion) << m_directory << m_name << m_projectclass << static_cast<std::int32_t>(m_frozen);
        ar.WriteTime(0);
        ar << m_frozenComment << m_lastLibraryPath;
        return;
    }

    ar >> m_version;
    const double version = zyn::AtoF(m_version);
    const auto refuse = [&](const char* what)
    {
        throw QVException(CString("The project \"") + FileNamePart(ar.GetFilePath()) + "\" was created by " + what +
                          " version of " + zyn::kApplicationTitle + " (" + m_version + ") and cannot be read.");
    };
    if (version < 0.6)
        refuse("an unsupported");
    if (version > zyn::AtoF(kVersion))
        refuse("a newer");

    std::int32_t frozen = 0;
    ar >> m_directory >> m_name >> m_projectclass >> frozen;
    m_frozen = frozen;
    ar.ReadTime();
    ar >> m_frozenComment;
    if (version >= 1.0)
        ar >> m_lastLibraryPath;
    else
        m_lastLibraryPath.Empty();
    UpdatePath();
    // The class is found in the library folder; a folder stored with the
    // name is not kept.
    m_projectclass = FileNamePart(m_projectclass);
}
