/*
 * Starts the real shell around fake tools and offers helpers for a lone frame and an enciphered
 * project file. StartShell registers one class per tool name, fills the start-up hooks, then
 * builds the application and runs InitInstance; Tool can look tools up only after that. TearDown
 * drops the application first, so the classes stay registered until it is gone.
 */
#include "ShellFixture.h"

#include "persist/streams/EclStreams.h"

#include "support/GuiApplication.h"

namespace shelltest
{
void ShellTest::StartShell(const std::vector<std::string>& tools,
                           std::function<void(CProjMgrApp&)> parseCommandLine,
                           std::function<void(CProjMgrApp::Hooks&)> adjust)
{
    zyn::test::EnsureApplication();
    CString list;
    for (const std::string& name : tools)
    {
        const CString toolName(name);
        // The factory holds its own copy of the name, as it can run after this loop has ended.
        m_classes.push_back(std::make_unique<ScopedToolClass>(
            toolName, [toolName] { return std::make_unique<FakeTool>(toolName); }));
        if (!list.IsEmpty())
            list += ",";
        list += toolName;
    }
    CProjMgrApp::Hooks hooks;
    hooks.parseCommandLine = std::move(parseCommandLine);
    hooks.applySuiteConfig = [list](CProjMgrApp& app)
    {
        app.GetConfig().SetBuildDefaults();
        app.GetConfig().m_toolsToLoad = list;
    };
    hooks.createMainFrame = [](CProjMgrApp& app) -> std::unique_ptr<zyn::IMainFrame>
    { return CMainFrame::Create(&app); };
    // Runs last, so it can replace the hooks set above.
    if (adjust)
        adjust(hooks);
    m_app = std::make_unique<CProjMgrApp>(std::move(hooks));
    // A failed assertion only leaves StartShell; the test body still runs on.
    ASSERT_TRUE(m_app->InitInstance());
}

void ShellTest::TearDown()
{
    m_app.reset();
    m_classes.clear();
}

FakeTool* ShellTest::Tool(const char* name)
{
    return dynamic_cast<FakeTool*>(m_app->FindActiveTool(name));
}

void WriteProjectclassFile(zyn::test::TempProfile& profile, const std::filesystem::path& path, const char* text)
{
    profile.profile().WriteProfileString("Archive", "CipherPhrase", "phrase of the shell tests");
    ecl::ofstream out(path, std::ios::out | std::ios::trunc, 0x10001);
    out << text;
    out.close();
}

std::unique_ptr<CMainFrame> MakeFrame(zyn::CommandTarget* routeEnd)
{
    zyn::test::EnsureApplication();
    auto frame = std::make_unique<CMainFrame>(nullptr);
    if (!frame->OnCreate())
        return nullptr;
    frame->SetRouteEnd(routeEnd);
    return frame;
}
} // namespace shelltest
