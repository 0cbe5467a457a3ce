#include "links/core/VendorLibrary.h"

#include "platform/settings/Profile.h"

#include <dlfcn.h>
#include <link.h>

VendorLibrary::~VendorLibrary()
{
    Unload();
}

std::string VendorLibrary::ConfiguredFile(const char* section, const char* entry, const char* defaultFile)
{
    const CString file = zyn::GetProfile().GetProfileString(section, entry, defaultFile);
    return std::string(file.GetString());
}

std::string VendorLibrary::FileAndSetting(const char* section, const char* entry, const char* defaultFile)
{
    return ConfiguredFile(section, entry, defaultFile) + " (setting \"" + section + "\"/\"" + entry + "\")";
}

bool VendorLibrary::IsAllowedFile(const std::string& file)
{
    if (file.empty())
        return false;
    if (file.front() == '/')
        return true;
    // A name with a folder part but not absolute would be looked up from the
    // working folder.
    return file.find('/') == std::string::npos;
}

bool VendorLibrary::Load(const std::string& file)
{
    Unload();
    if (!IsAllowedFile(file))
        return false;
    m_handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle != nullptr)
        m_file = file;
    return m_handle != nullptr;
}

void VendorLibrary::Unload()
{
    if (m_handle != nullptr)
        dlclose(m_handle);
    m_handle = nullptr;
    m_file.clear();
}

void* VendorLibrary::Symbol(const char* name) const
{
    if (m_handle == nullptr)
        return nullptr;
    return dlsym(m_handle, name);
}

std::string VendorLibrary::ModulePath() const
{
    if (m_handle == nullptr)
        return "unknown";
    const link_map* map = nullptr;
    if (dlinfo(m_handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        map->l_name[0] == '\0')
        return "unknown";
    std::string path = map->l_name;
    // The path shown is at most 512 characters, as the trace line has always been.
    if (path.size() > 512)
        path.resize(512);
    return path;
}
