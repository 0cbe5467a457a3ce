#include "app/shell/RecentFileList.h"

#include "platform/settings/Profile.h"

#include <algorithm>

namespace
{
CString KeyOf(int index)
{
    return CString::Formatted("File%d", index + 1);
}
} // namespace

void RecentFileList::Load(const zyn::Profile& profile)
{
    m_files.clear();
    for (int i = 0; i < m_size; ++i)
    {
        const CString path = profile.GetProfileString(kSection, KeyOf(i), "");
        if (!path.IsEmpty())
            m_files.push_back(path);
    }
}

void RecentFileList::Save(zyn::Profile& profile) const
{
    for (int i = 0; i < m_size; ++i)
    {
        if (i < static_cast<int>(m_files.size()))
            profile.WriteProfileString(kSection, KeyOf(i), m_files[i]);
        else
            profile.WriteProfileString(kSection, KeyOf(i), nullptr);
    }
}

void RecentFileList::Add(const CString& path)
{
    if (path.IsEmpty() || m_size <= 0)
        return;
    m_files.erase(std::remove(m_files.begin(), m_files.end(), path), m_files.end());
    m_files.insert(m_files.begin(), path);
    if (static_cast<int>(m_files.size()) > m_size)
        m_files.resize(m_size);
}
