#pragma once

#include "platform/CString.h"

#include <vector>

namespace zyn
{
class Profile;
}

// The most recently used files, newest first, kept in the settings section
// "Recent File List" as File1, File2, ...
class RecentFileList
{
public:
    static constexpr const char* kSection = "Recent File List";

    explicit RecentFileList(int size) : m_size(size) {}

    void Load(const zyn::Profile& profile);
    // Writes the entries and removes the keys of entries that no longer exist.
    void Save(zyn::Profile& profile) const;

    // Puts the path first; an entry equal to it moves rather than doubling.
    void Add(const CString& path);
    const std::vector<CString>& Files() const { return m_files; }
    int GetSize() const { return m_size; }

private:
    int m_size;
    std::vector<CString> m_files;
};
