#pragma once

#include <string>

// A vendor's adapter library, loaded at run time so the suite builds and runs
// without it. The file comes from a setting: an absolute path, or a bare file
// name that only the system's library folders are searched for. A relative
// path is refused, so nothing is ever loaded from the working folder.
class VendorLibrary
{
public:
    VendorLibrary() = default;
    ~VendorLibrary();
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;

    // The file named by `entry` in `section`, else `defaultFile`.
    static std::string ConfiguredFile(const char* section, const char* entry, const char* defaultFile);
    // The file and where it is set, for the messages that say it is missing:
    // libfoo.so (setting "Section"/"Library").
    static std::string FileAndSetting(const char* section, const char* entry, const char* defaultFile);
    // True for an absolute path or a name without any folder part.
    static bool IsAllowedFile(const std::string& file);

    // Loads the file (unloading what was loaded before); false when it is not
    // allowed or cannot be loaded.
    bool Load(const std::string& file);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }
    void* Handle() const { return m_handle; }

    // The address of an exported name, null when it is missing or nothing is
    // loaded.
    void* Symbol(const char* name) const;

    // Binds one exported name to a function pointer; a missing name leaves
    // the pointer null and answers false.
    template <class Fn> bool Bind(const char* name, Fn*& pointer) const
    {
        pointer = reinterpret_cast<Fn*>(Symbol(name));
        return pointer != nullptr;
    }

    // The full path of the loaded file, "unknown" when none is loaded or it
    // cannot be found out.
    std::string ModulePath() const;

private:
    void* m_handle = nullptr;
    std::string m_file;
};
