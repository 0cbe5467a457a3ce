#include "app/shell/ModuleDirectory.h"
#include "app/tools/QuillaneConfig.h"
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
using boost::serialization::make_nvp;

// The document without the writer's indentation between tags.
std::string WithoutIndentation(const std::string& text)
{
    std::string result;
    bool betweenTags = false;
    for (char ch : text)
    {
        if (ch == '>')
            betweenTags = true;
        else if (ch == '<')
            betweenTags = false;
        else if (betweenTags && (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'))
            continue;
        else
            betweenTags = false;
        result += ch;
    }
    return result;
}

TEST(QuillaneConfig, BuildDefaultsReplaceTheWiderSuitesList)
{
    QuillaneConfig config;
    EXPECT_NE(config.m_toolsToLoad, "ProjrCtrlTool,ProjMgrIF,VeskLoaderTool");
    config.m_buildAllTool = "ProjMgrIF";
    config.SetBuildDefaults();
    EXPECT_EQ(config.m_toolsToLoad, "ProjrCtrlTool,ProjMgrIF,VeskLoaderTool");
    EXPECT_EQ(config.m_toolsToShow, "");
    EXPECT_EQ(config.m_buildAllTool, "");
    EXPECT_EQ(config.m_defaultProjDir, GetModuleDirectory());
    ASSERT_FALSE(config.m_defaultProjDir.IsEmpty());
    EXPECT_EQ(config.m_defaultProjDir.Right(1), "/");
}

TEST(QuillaneConfig, ArchiveFormIsOneElementPerFieldInOrder)
{
    QuillaneConfig config;
    config.m_toolsToLoad = "ProjrCtrlTool,ProjMgrIF";
    config.m_toolsToShow = "ProjMgrIF";
    config.m_buildAllTool = "";
    config.m_defaultProjDir = "/opt/zyn/projects/";

    std::ostringstream out;
    {
        zyn::archive::xml_oarchive ar(out, 0x70000001);
        ar << make_nvp("config", config);
        ar.close();
    }
    EXPECT_EQ(WithoutIndentation(out.str()),
              "<config><tools_to_load>ProjrCtrlTool,ProjMgrIF</tools_to_load><tools_to_show>ProjMgrIF</tools_to_show>"
              "<build_all_tool></build_all_tool><default_proj_dir>/opt/zyn/projects/</default_proj_dir></config>");

    QuillaneConfig back;
    {
        zyn::archive::xml_iarchive in(out.str(), 0x70000001);
        in >> make_nvp("config", back);
    }
    EXPECT_EQ(back.m_toolsToLoad, config.m_toolsToLoad);
    EXPECT_EQ(back.m_toolsToShow, config.m_toolsToShow);
    EXPECT_EQ(back.m_buildAllTool, "");
    EXPECT_EQ(back.m_defaultProjDir, config.m_defaultProjDir);
}
} // namespace
