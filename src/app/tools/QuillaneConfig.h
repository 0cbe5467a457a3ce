#pragma once

#include "persist/archive/CStringSerialization.h"
#include "platform/CString.h"

#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>

// Which tools the host creates and in which order their output panes stand.
// No configuration file is read in this system: start-up gives it the
// system's fixed values (SetBuildDefaults).
class QuillaneConfig
{
public:
    // The wider suite's tool list, replaced by SetBuildDefaults before anyone
    // reads it.
    QuillaneConfig();
    virtual ~QuillaneConfig() = default;

    // The fixed tool list, no pane order or build-all tool, and the folder of
    // the running executable (with a trailing '/') as the project folder.
    void SetBuildDefaults();

    CString m_toolsToLoad; // comma-separated class names
    CString m_toolsToShow; // comma-separated tool names ordering the panes
    CString m_buildAllTool;
    CString m_defaultProjDir;

    template <class Archive>
    void serialize(Archive& ar, unsigned /*version*/)
    {
        ar& boost::serialization::make_nvp("tools_to_load", m_toolsToLoad);
        ar& boost::serialization::make_nvp("tools_to_show", m_toolsToShow);
        ar& boost::serialization::make_nvp("build_all_tool", m_buildAllTool);
        ar& boost::serialization::make_nvp("default_proj_dir", m_defaultProjDir);
    }
};

BOOST_CLASS_EXPORT_KEY2(QuillaneConfig, "QuillaneConfig")
