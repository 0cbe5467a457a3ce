#include "flash/programming/FlashImageCache.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Copies cut short by versions that wrote "<name>.tmp"; still the cache's own.
constexpr const char* kTemporarySuffix = ".tmp";

// The folder part of a path that may use either separator, "" for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

bool IsOldTemporaryName(const std::string& name)
{
    const std::string suffix = kTemporarySuffix;
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0
           && FlashImageCache::IsTimestampName(name.substr(0, name.size() - suffix.size()));
}

// The temporary a copy is written under while it is stored.
bool IsCopyInProgressName(const std::string& name)
{
    const std::optional<std::string> target = zyn::AtomicFile::TargetOfTemporary(name);
    return target && FlashImageCache::IsTimestampName(*target);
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
        else if (fallback.empty() && name.size() > 8 && !IsOldTemporaryName(name) &&
                 !zyn::AtomicFile::TargetOfTemporary(name))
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
    std::vector<fs::path> inProgress;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (it->path() == keep || !IsRegularNotLink(*it))
            continue;
        if (IsTimestampName(name) || IsOldTemporaryName(name))
            own.push_back(it->path());
        else if (IsCopyInProgressName(name))
            inProgress.push_back(it->path());
    }
    bool removed = !ec;
    for (const fs::path& path : own)
    {
        std::error_code removeError;
        fs::remove(path, removeError);
        removed = removed && !removeError;
    }
    // A copy that another store is still writing is its own to finish or drop.
    for (const fs::path& path : inProgress)
        zyn::AtomicFile::RemoveIfStale(path);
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
    const fs::path target = m_folder / TimestampName(now).str();
    // Only a regular file of that name is replaced; a link there is not
    // followed and a device or pipe is not written to.
    const fs::file_type there = fs::symlink_status(target, ec).type();
    bool stored = false;
    if (there == fs::file_type::not_found || there == fs::file_type::regular)
    {
        // Written beside its final name and renamed once whole, so a copy cut
        // short is never taken for the cache.
        std::string image;
        stored = zyn::RegularFile::ReadAll(m_image, image) && zyn::AtomicFile::Replace(target, image);
    }
    // A failed copy leaves no cache at all: the old copy no longer matches
    // the device, and better none than a stale one.
    RemoveOwnFiles(stored ? target : fs::path());
    return stored;
}
