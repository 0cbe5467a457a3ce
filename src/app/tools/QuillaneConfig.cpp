#include "app/tools/QuillaneConfig.h"

#include "app/shell/ModuleDirectory.h"
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"

#include <boost/serialization/export.hpp>

BOOST_CLASS_EXPORT_IMPLEMENT(QuillaneConfig)

QuillaneConfig::QuillaneConfig()
    : m_toolsToLoad("ProjrCtrlTool,ProjMgrIF,VeskLoaderTool,OrvaneCalTool,LayoutEditTool"),
      m_toolsToShow("ProjrCtrlTool,ProjMgrIF,VeskLoaderTool")
{
}

void QuillaneConfig::SetBuildDefaults()
{
    m_toolsToLoad = "ProjrCtrlTool,ProjMgrIF,VeskLoaderTool";
    m_toolsToShow.Empty();
    m_buildAllTool.Empty();
    m_defaultProjDir = GetModuleDirectory();
}
