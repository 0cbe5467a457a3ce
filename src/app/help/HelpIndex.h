#pragma once

#include "persist/archive/CStringSerialization.h"
#include "platform/CString.h"

#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/vector.hpp>

#include <cstdint>
#include <vector>

// One link of the help index: a context id (decimal, "0x" hexadecimal or
// octal text) with the variant it applies to and the topic it leads to.
struct HelpIndexEntry
{
    CString index;
    CString app;
    CString mode;
    CString asic;
    CString file;
    CString url;

    bool operator==(const HelpIndexEntry&) const = default;

    template <class Archive>
    void save(Archive& ar, unsigned) const
    {
        ar << boost::serialization::make_nvp("index", index);
        // Empty variant texts stay out of the file.
        if (!app.IsEmpty())
            ar << boost::serialization::make_nvp("app", app);
        if (!mode.IsEmpty())
            ar << boost::serialization::make_nvp("mode", mode);
        if (!asic.IsEmpty())
            ar << boost::serialization::make_nvp("asic", asic);
        ar << boost::serialization::make_nvp("file", file);
        ar << boost::serialization::make_nvp("url", url);
    }
    template <class Archive>
    void load(Archive& ar, unsigned)
    {
        ar >> boost::serialization::make_nvp("index", index);
        ar >> boost::serialization::make_nvp("app", app);
        ar >> boost::serialization::make_nvp("mode", mode);
        ar >> boost::serialization::make_nvp("asic", asic);
        ar >> boost::serialization::make_nvp("file", file);
        ar >> boost::serialization::make_nvp("url", url);
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// One choice of the top-level help file.
struct HelpTopLevel
{
    CString app;
    CString mode;
    CString asic;
    CString file;

    bool operator==(const HelpTopLevel&) const = default;

    template <class Archive>
    void save(Archive& ar, unsigned) const
    {
        if (!app.IsEmpty())
            ar << boost::serialization::make_nvp("app", app);
        if (!mode.IsEmpty())
            ar << boost::serialization::make_nvp("mode", mode);
        if (!asic.IsEmpty())
            ar << boost::serialization::make_nvp("asic", asic);
        ar << boost::serialization::make_nvp("file", file);
    }
    template <class Archive>
    void load(Archive& ar, unsigned)
    {
        ar >> boost::serialization::make_nvp("app", app);
        ar >> boost::serialization::make_nvp("mode", mode);
        ar >> boost::serialization::make_nvp("asic", asic);
        ar >> boost::serialization::make_nvp("file", file);
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// The help index: which help file is the top-level one and which topic each
// context id leads to, per application, audience ("mode") and ASIC. It lives
// in a ".hix" file next to the executable.
class HelpIndex
{
public:
    // The archive flags of ".hix" files: no class information, the
    // "helpindex" element is the document element, absent elements allowed.
    static constexpr std::uint32_t kArchiveFlags = 0x68000001;
    static constexpr const char* kRootName = "helpindex";

    // Reads `path`; throws what the archive throws (the index is then empty).
    void Load(const CString& path);
    // Writes the index to `path`; throws what the archive throws.
    void Save(const CString& path) const;

    // Among the matching top-level records the last one's file; empty when
    // none matches. Remembers the context for FindLink.
    CString GetTopLevelFile(bool inHouse, const CString& app, const CString& asic);
    // The last link of the stored context whose index has the value `contextId`.
    bool FindLink(std::uint32_t contextId, HelpIndexEntry& out) const;

    // Overwrites the link with the same index value, mode, app and asic, or
    // appends `entry`. Answers the position of the link.
    std::size_t AddOrUpdate(const HelpIndexEntry& entry);
    // Removes the link at `position` (nothing when out of range).
    void Remove(std::size_t position);

    std::vector<HelpTopLevel>& TopLevels() { return m_topLevels; }
    std::vector<HelpIndexEntry>& Links() { return m_links; }
    const std::vector<HelpIndexEntry>& Links() const { return m_links; }
    void Clear();

    // The value of an index text: decimal, "0x" hexadecimal or leading-0 octal.
    static std::uint32_t IndexValue(const CString& text);

    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& boost::serialization::make_nvp("toplevel", m_topLevels);
        ar& boost::serialization::make_nvp("link", m_links);
    }

private:
    // Outside in-house use only the general and the "oem" audience count; the
    // app and asic texts must be the request's or empty.
    bool Matches(const CString& mode, const CString& app, const CString& asic) const;

    std::vector<HelpTopLevel> m_topLevels;
    std::vector<HelpIndexEntry> m_links;
    bool m_inHouse = false;
    CString m_app;
    CString m_asic;
};

BOOST_CLASS_EXPORT_KEY2(HelpIndex, "HelpIndex")
BOOST_CLASS_EXPORT_KEY2(HelpTopLevel, "toplevel")
BOOST_CLASS_EXPORT_KEY2(HelpIndexEntry, "HelpIndexEntry")
