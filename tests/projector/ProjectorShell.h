#pragma once

#include "ExecutorTestSupport.h"

#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/tools/CSelectionPage.h"
#include "app/tools/ToolRegistry.h"
#include "layout/parser/ValueFormat.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "platform/gui/CommandLineInfo.h"
#include "projector/tool/ProjectorControlDocument.h"
#include "projector/tool/ProjectorFileList.h"
#include "projector/tool/ProjrCtrlFrame.h"
#include "projector/tool/ProjrCtrlTool.h"
#include "projector/tool/ProjrCtrlView.h"
#include "support/GuiApplication.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zyn::test
{
// What the suite starts with besides its command line: the tools (the
// projector tool alone unless told) and a project (none unless made).
struct ProjectorSuiteSetup
{
    CString toolsToLoad = ProjrCtrlTool::kClassName;
    std::function<std::unique_ptr<QVProject>()> makeProject;
};

// Starts the suite on the given command line with the projector tool as its
// only tool; `app` and `tool` are the caller's.
inline void StartProjectorSuite(std::unique_ptr<CProjMgrApp>& app, ProjrCtrlTool*& tool,
                                std::vector<CString> arguments, ProjectorSuiteSetup setup = {})
{
    CProjMgrApp::Hooks hooks;
    hooks.parseCommandLine = [arguments](CProjMgrApp& shell)
    { zyn::ParseCommandLine(shell.GetCommandLineInfo(), arguments); };
    hooks.applySuiteConfig = [tools = setup.toolsToLoad](CProjMgrApp& shell)
    {
        shell.GetConfig().SetBuildDefaults();
        shell.GetConfig().m_toolsToLoad = tools;
    };
    if (setup.makeProject)
        hooks.createProject = setup.makeProject;
    hooks.createMainFrame = [](CProjMgrApp& shell) -> std::unique_ptr<zyn::IMainFrame>
    { return CMainFrame::Create(&shell); };
    app = std::make_unique<CProjMgrApp>(std::move(hooks));
    ASSERT_TRUE(app->InitInstance());
    tool = ProjrCtrlTool::Get();
    ASSERT_NE(tool, nullptr);
}

// A file of the source tree (samples/...): under ZYN_TEST_SOURCE_DIR when set,
// else in the nearest folder above the working folder that holds it.
inline std::string SourceFile(const std::string& relative)
{
    if (const char* source = std::getenv("ZYN_TEST_SOURCE_DIR"))
        if (std::filesystem::exists(std::filesystem::path(source) / relative))
            return (std::filesystem::path(source) / relative).string();
    for (std::filesystem::path folder = std::filesystem::current_path(); !folder.empty();
         folder = folder.parent_path())
    {
        if (std::filesystem::exists(folder / relative))
            return (folder / relative).string();
        if (folder == folder.parent_path())
            break;
    }
    return relative;
}

// The suite as it starts with the projector-control tool only, on settings
// of its own, with the link made by the test (driver type 3).
class ProjectorShell : public testing::Test
{
protected:
    using LinkFactory = std::function<std::unique_ptr<I2C>()>;

    ProjectorShell()
    {
        EnsureApplication();
        FieldList::DeleteInstance();
        I2CConsumer::DeleteInstance();
        I2CDriverTable::Instance().Set(3,
                                       [this](tostream*, int) -> std::unique_ptr<I2C>
                                       {
                                           if (makeLink)
                                               return makeLink();
                                           auto link = std::make_unique<FakeI2C>();
                                           links.push_back(link.get());
                                           return link;
                                       });
        SetI2CInterfaceType(3);
    }
    ~ProjectorShell() override
    {
        waiter.reset();
        app.reset();
        I2CConsumer::DeleteInstance();
        FieldList::DeleteInstance();
        // The view sets the display format for the whole process; a test that
        // switched to hex must not leave the next one reading hex.
        ValueFormat::SetHexDisplay(false);
    }

    void UseFiles(const std::vector<std::string>& paths)
    {
        std::vector<ProjectorFileEntry> entries;
        for (const std::string& path : paths)
            entries.push_back({CString(path.c_str()), true});
        ProjectorFileList::Save(profile.profile(), entries);
    }

    void Start(std::vector<CString> arguments = {}) { StartProjectorSuite(app, tool, std::move(arguments), setup); }

    // Shows the tool window; its commands then run on virtual time.
    void Show()
    {
        ASSERT_TRUE(tool->ShowTool());
        ASSERT_NE(tool->GetDocument(), nullptr);
        waiter = std::make_unique<VirtualWaiter>();
    }

    CMainFrame& Frame() { return *static_cast<CMainFrame*>(app->GetMainFrame()); }
    ProjrCtrlView* View() { return ProjrCtrlView::Get(); }
    ProjectorControlDocument& Document() { return *tool->GetDocument(); }
    ProjrCtrlFrame* ToolFrame()
    {
        return View() ? dynamic_cast<ProjrCtrlFrame*>(View()->GetParentFrame()) : nullptr;
    }
    int PageIndex(const char* name)
    {
        const std::vector<CSelectionPage*>& pages = View()->GetPages();
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i]->GetName() == name)
                return static_cast<int>(i);
        return -1;
    }
    // True when the page is the current one afterwards.
    bool Select(const char* name)
    {
        const int index = PageIndex(name);
        if (index >= 0 && View()->GetCurrentPage() == View()->GetPages()[static_cast<std::size_t>(index)])
            return true;
        return View()->SelectPage(index, true);
    }
    bool Command(std::uint32_t id) { return Frame().OnCmdMsg(id, zyn::CmdMsg::Command, nullptr); }
    bool Enabled(std::uint32_t id) { return zyn::IsCommandEnabled(Frame(), id); }
    int Checked(std::uint32_t id)
    {
        zyn::CmdUIState state(id);
        Frame().OnCmdMsg(id, zyn::CmdMsg::UpdateUI, &state);
        return state.check;
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : boxes.shown())
            texts.push_back(box.text.str());
        return texts;
    }

    TempProfile profile;
    TempDir dir;
    I2CDriverTable::Override driverTable;
    ScopedToolClass toolClass{ProjrCtrlTool::kClassName, [] { return std::make_unique<ProjrCtrlTool>(); }};
    ScriptedMessageBox boxes;
    FakeClock clock;
    LinkFactory makeLink;
    ProjectorSuiteSetup setup;
    std::vector<FakeI2C*> links; // made by the default factory, owned by the tool
    std::unique_ptr<CProjMgrApp> app;
    std::unique_ptr<VirtualWaiter> waiter;
    ProjrCtrlTool* tool = nullptr;
};
} // namespace zyn::test
