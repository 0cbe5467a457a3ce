#include "app/help/HelpIndex.h"

#include "persist/archive/ArchiveFile.h"
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_archive_exception.h"
#include "persist/archive/xml_oarchive.h"
#include "platform/AtomicFile.h"
#include "platform/Numbers.h"

#include <cstring>
#include <filesystem>
#include <string>

#include <boost/serialization/export.hpp>

BOOST_CLASS_EXPORT_IMPLEMENT(HelpIndex)
BOOST_CLASS_EXPORT_IMPLEMENT(HelpTopLevel)
BOOST_CLASS_EXPORT_IMPLEMENT(HelpIndexEntry)

void HelpIndex::Load(const CString& path)
{
    Clear();
    try
    {
        ArchiveFile file(path);
        zyn::archive::xml_iarchive& ar = file.OpenInputArchive(kArchiveFlags);
        ar >> boost::serialization::make_nvp(kRootName, *this);
    }
    catch (...)
    {
        Clear(); // nothing half-read stays behind
        throw;
    }
}

void HelpIndex::Save(const CString& path) const
{
    // Written beside the index and renamed over it: a failed save leaves the
    // index that was there. The temporary is written through the descriptor
    // that made it, never opened again by name. A failure names the index,
    // not the temporary.
    const auto cannotWrite = [&path](int error)
    {
        return zyn::archive::xml_archive_exception(
            error, "Cannot write archive file: " + path.str() +
                       (error > 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
    };
    zyn::AtomicFile target{std::filesystem::path(path.str())};
    if (!target.Open())
        throw cannotWrite(target.Error());
    {
        ArchiveFile file(path, target.Descriptor());
        zyn::archive::xml_oarchive& ar = file.OpenOutputArchive(kArchiveFlags);
        ar << boost::serialization::make_nvp(kRootName, *this);
        try
        {
            file.Close();
        }
        catch (const zyn::archive::xml_archive_exception& e)
        {
            throw cannotWrite(static_cast<int>(e.error_number()));
        }
    }
    if (!target.Commit())
        throw cannotWrite(target.Error());
}

void HelpIndex::Clear()
{
    m_topLevels.clear();
    m_links.clear();
}

std::uint32_t HelpIndex::IndexValue(const CString& text)
{
    return zyn::StrToUL(text.GetString(), nullptr, 0);
}

bool HelpIndex::Matches(const CString& mode, const CString& app, const CString& asic) const
{
    const bool modeOk = mode.IsEmpty() || mode == "oem" || mode == "OEM";
    const bool appOk = app.IsEmpty() || app == m_app;
    const bool asicOk = asic.IsEmpty() || asic == m_asic;
    return modeOk && appOk && asicOk;
}

CString HelpIndex::GetTopLevelFile(bool inHouse, const CString& app, const CString& asic)
{
    m_inHouse = inHouse;
    m_app = app;
    m_asic = asic;
    CString file;
    for (const HelpTopLevel& top : m_topLevels)
        if (Matches(top.mode, top.app, top.asic))
            file = top.file;
    return file;
}

bool HelpIndex::FindLink(std::uint32_t contextId, HelpIndexEntry& out) const
{
    bool found = false;
    for (const HelpIndexEntry& entry : m_links)
    {
        if (IndexValue(entry.index) == contextId && Matches(entry.mode, entry.app, entry.asic))
        {
            out = entry;
            found = true;
        }
    }
    return found;
}

std::size_t HelpIndex::AddOrUpdate(const HelpIndexEntry& entry)
{
    const std::uint32_t value = IndexValue(entry.index);
    for (std::size_t i = 0; i < m_links.size(); ++i)
    {
        HelpIndexEntry& existing = m_links[i];
        if (IndexValue(existing.index) == value && existing.mode == entry.mode && existing.app == entry.app &&
            existing.asic == entry.asic)
        {
            existing = entry;
            return i;
        }
    }
    m_links.push_back(entry);
    return m_links.size() - 1;
}

void HelpIndex::Remove(std::size_t position)
{
    if (position < m_links.size())
        m_links.erase(m_links.begin() + static_cast<std::ptrdiff_t>(position));
}
