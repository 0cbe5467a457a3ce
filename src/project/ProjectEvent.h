#pragma once

#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>

#include <cstddef>
#include <string>
#include <vector>

// The record of one project event (created, last saved, last built). The
// system only keeps and stores these; tools built separately fill them.
class ProjectEvent
{
public:
    virtual ~ProjectEvent() = default;

    std::string When;
    std::string ByUser;
    std::string OnMachine;
    std::string Scope;
    std::string WindowsVersion;
    std::vector<std::string> Files;

    // The archive form: Scope, When, ByUser, OnMachine, WindowsVersion, then
    // one "File" element per file. Loading replaces the file list with the
    // "File" elements present, in document order.
    template <class Archive>
    void save(Archive& ar, unsigned /*version*/) const
    {
        using boost::serialization::make_nvp;
        ar << make_nvp("Scope", Scope);
        ar << make_nvp("When", When);
        ar << make_nvp("ByUser", ByUser);
        ar << make_nvp("OnMachine", OnMachine);
        ar << make_nvp("WindowsVersion", WindowsVersion);
        for (const std::string& file : Files)
            ar << make_nvp("File", file);
    }

    template <class Archive>
    void load(Archive& ar, unsigned /*version*/)
    {
        using boost::serialization::make_nvp;
        ar >> make_nvp("Scope", Scope);
        ar >> make_nvp("When", When);
        ar >> make_nvp("ByUser", ByUser);
        ar >> make_nvp("OnMachine", OnMachine);
        ar >> make_nvp("WindowsVersion", WindowsVersion);
        const std::size_t count = ar.count_elements("File");
        Files.clear();
        for (std::size_t i = 0; i < count; ++i)
        {
            std::string file;
            ar >> make_nvp("File", file);
            Files.push_back(std::move(file));
        }
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

BOOST_CLASS_EXPORT_KEY2(ProjectEvent, "ProjectEvent")
