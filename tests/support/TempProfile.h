#pragma once

#include "platform/settings/Profile.h"
#include "support/TempDir.h"

#include <filesystem>
#include <memory>

namespace zyn::test
{
// Points the process-wide settings (zyn::GetProfile) at a fresh, empty INI file
// in a temporary folder for the lifetime of this object, then puts the
// previous settings back and removes the file. Tests never touch the user's
// real settings this way.
class TempProfile
{
public:
    TempProfile();
    ~TempProfile();
    TempProfile(const TempProfile&) = delete;
    TempProfile& operator=(const TempProfile&) = delete;

    Profile& profile() { return GetProfile(); }
    const std::filesystem::path& path() const { return m_file; }

private:
    TempDir m_dir;
    std::filesystem::path m_file;
    std::unique_ptr<Profile> m_previous;
};
} // namespace zyn::test
