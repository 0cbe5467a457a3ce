#pragma once

#include "platform/CString.h"

#include <ctime>
#include <filesystem>

// The copy of the last image whose download verified, kept in the folder
// "FlashLoaderCache" beside the image. A partial download compares the new
// image against it sector by sector.
//
// The folder holds one copy named by the local time of the download
// ("YYYYMMDD_HHMMSS"). Only such names (and the temporary name a copy is
// written under) are the cache's own: replacing the copy deletes nothing
// else, and a folder or an entry that is a symbolic link is never followed.
class FlashImageCache
{
public:
    static constexpr const char* kFolderName = "FlashLoaderCache";

    explicit FlashImageCache(const CString& imagePath);

    // The folder beside the image, with a trailing '/'.
    CString Folder() const;
    // The newest copy (by the time in its name); failing that, the first
    // regular file whose name is longer than 8 characters, as older versions
    // of the loader took any such file. "" when there is none or the folder
    // is not a plain folder.
    CString FindCacheFile() const;
    // Replaces the copy by the image, stamped with `now` (local time). The
    // copy is written under a temporary name, flushed and renamed, so a copy
    // cut short is never taken for the cache. False when nothing was stored;
    // then no copy stays (the old one no longer matches the device).
    bool Store(std::time_t now = std::time(nullptr)) const;

    // "%04d%02d%02d_%02d%02d%02d" of the local time.
    static CString TimestampName(std::time_t when);
    static bool IsTimestampName(const std::string& name);

private:
    // Deletes the cache's own regular files but `keep`; false when the folder
    // is a link or not a folder, or a file stayed.
    bool RemoveOwnFiles(const std::filesystem::path& keep = {}) const;
    bool FolderUsable() const;

    std::filesystem::path m_image;
    std::filesystem::path m_folder;
};
