#include "flash/programming/FlashImageCache.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr const char* kTemporarySuffix = ".tmp";

// The folder part of a path that may use either separator, "" for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

bool IsTemporaryName(const std::string& name)
{
    const std::string suffix = kTemporarySuffix;
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0
           && FlashImageCache::IsTimestampName(name.substr(0, name.size() - suffix.size()));
}

bool IsRegularNotLink(const fs::directory_entry& entry)
{
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}
} // namespace

FlashImageCache::FlashImageCache(const CString& imagePath) : m_image(imagePath.str())
{
    const std::string folder = FolderOf(imagePath.str());
    m_folder = (folder.empty() ? fs::path() : fs::path(folder)) / kFolderName;
}

CString FlashImageCache::Folder() const
{
    return CString(m_folder.string() + "/");
}

CString FlashImageCache::TimestampName(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    return CString::Formatted("%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour, local.tm_min, local.tm_sec);
}

bool FlashImageCache::IsTimestampName(const std::string& name)
{
    if (name.size() != 15 || name[8] != '_')
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != 8 && (name[i] < '0' || name[i] > '9'))
            return false;
    return true;
}

bool FlashImageCache::FolderUsable() const
{
    std::error_code ec;
    return fs::symlink_status(m_folder, ec).type() == fs::file_type::directory;
}

CString FlashImageCache::FindCacheFile() const
{
    if (!FolderUsable())
        return CString();
    std::error_code ec;
    std::string newest;
    std::string fallback;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec))
    {
        if (!IsRegularNotLink(*it))
            continue;
        const std::string name = it->path().filename().string();
        if (IsTimestampName(name))
        {
            // The names sort as the times they stand for.
            if (name > newest)
                newest = name;
        }
        else if (fallback.empty() && name.size() > 8 && !IsTemporaryName(name))
        {
            fallback = name;
        }
    }
    const std::string& chosen = newest.empty() ? fallback : newest;
    return chosen.empty() ? CString() : CString((m_folder / chosen).string());
}

bool FlashImageCache::RemoveOwnFiles(const fs::path& keep) const
{
    if (!FolderUsable())
        return false;
    std::error_code ec;
    std::vector<fs::path> own;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (it->path() != keep && IsRegularNotLink(*it) && (IsTimestampName(name) || IsTemporaryName(name)))
            own.push_back(it->path());
    }
    bool removed = !ec;
    for (const fs::path& path : own)
    {
        std::error_code removeError;
        fs::remove(path, removeError);
        removed = removed && !removeError;
    }
    return removed;
}

bool FlashImageCache::Store(std::time_t now) const
{
    std::error_code ec;
    const fs::file_type existing = fs::symlink_status(m_folder, ec).type();
    if (existing == fs::file_type::not_found)
        fs::create_directory(m_folder, ec);
    if (!FolderUsable())
        return false;
    const std::string name = TimestampName(now).str();
    const fs::path temporary = m_folder / (name + kTemporarySuffix);
    fs::remove(temporary, ec);
    if (!fs::copy_file(m_image, temporary, fs::copy_options::overwrite_existing, ec) || ec)
    {
        fs::remove(temporary, ec);
        // The old copy no longer matches the device: better none than a stale one.
        RemoveOwnFiles();
        return false;
    }
    RemoveOwnFiles(temporary);
    fs::rename(temporary, m_folder / name, ec);
    if (ec)
    {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}
