#pragma once

#include "platform/settings/Profile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

// What targets whose reader takes a path share: a folder of this process for
// the input written as a file, and settings of their own in place of the
// user's (the archive cipher reads its phrase from the settings).
namespace zyn::fuzz
{
class ScratchFolder
{
public:
    ScratchFolder()
        : m_path(std::filesystem::temp_directory_path() / ("zyn-fuzz-scratch-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The folder lives until the process ends and is removed then.
inline const std::filesystem::path& Scratch()
{
    static const ScratchFolder folder;
    return folder.Path();
}

// Writes the bytes to `name` in the scratch folder and answers its path.
inline std::filesystem::path WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = Scratch() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// An empty settings file of the scratch folder for one input: every setting
// reads its default, the user's settings are never opened.
class ScratchProfile
{
public:
    ScratchProfile()
        : m_previous(zyn::ReplaceProfile(std::make_unique<zyn::Profile>(Scratch() / "settings.ini")))
    {
    }
    ~ScratchProfile() { zyn::ReplaceProfile(std::move(m_previous)); }
    ScratchProfile(const ScratchProfile&) = delete;
    ScratchProfile& operator=(const ScratchProfile&) = delete;

private:
    std::unique_ptr<zyn::Profile> m_previous;
};
} // namespace zyn::fuzz
