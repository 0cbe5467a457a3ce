/*
 * Wires an application to fakes so that its start, commands and exit leave a readable trail in one
 * journal. The constructor registers the tool classes and fills the hooks; a test may then change
 * the fixture's fields before Make builds the application and Start runs it. The hooks and tool
 * factories capture the fixture itself, so they read those fields when they run.
 */
#include "SpineFixture.h"

#include "log/core/LogListeners.h"
#include "platform/gui/CommandLineInfo.h"
#include "support/GuiApp.h"

namespace spine_test
{
ChannelLines::ChannelLines(std::string channel) : m_channel(std::move(channel))
{
    RegisterLogListener(m_channel, this);
}

ChannelLines::~ChannelLines()
{
    UnregisterLogListener(m_channel, this);
}

void ChannelLines::OnLine(const std::string&, const std::string& line)
{
    lines.push_back(line);
}

SpineTest::SpineTest()
{
    zyn::test::GuiApp();
    for (const char* name : {"ToolA", "ToolB", "ToolC"})
        RegisterFake(name);

    hooks.onStartupStep = [this](CProjMgrApp::StartupStep step)
    { journal.Add(std::string("step:") + CProjMgrApp::StartupStepName(step)); };
    hooks.onExitStep = [this](CProjMgrApp::ExitStep step)
    { journal.Add(std::string("exit:") + CProjMgrApp::ExitStepName(step)); };
    hooks.openRegistryRoot = [this](const CString& organisation, const CString& product)
    { journal.Add("registry(" + organisation.str() + "," + product.str() + ")"); };
    hooks.initObjectSystem = [] { return true; };
    hooks.checkXml = [] { return true; };
    hooks.parseCommandLine = [this](CProjMgrApp& a)
    { zyn::ParseCommandLine(a.GetCommandLineInfo(), arguments); };
    hooks.applySuiteConfig = [this](CProjMgrApp& a)
    {
        a.GetConfig().SetBuildDefaults();
        a.GetConfig().m_toolsToLoad = toolsToLoad;
    };
    hooks.createMainFrame = [this](CProjMgrApp&) -> std::unique_ptr<zyn::IMainFrame>
    {
        auto made = std::make_unique<FakeMainFrame>(journal);
        // The application takes ownership, so the fixture keeps only a plain pointer for the test
        // to look through.
        frame = made.get();
        return made;
    };
    hooks.terminate = [this](int code) { terminated.push_back(code); };
}

SpineTest::~SpineTest()
{
    // The tools and the frame write to the journal as they are destroyed, so the application must
    // go while the journal still exists.
    app.reset();
}

void SpineTest::RegisterFake(const std::string& name)
{
    // Makes a default entry now, so each tool can be given a reference to it.
    behaviour[name];
    classes.push_back(std::make_unique<ScopedToolClass>(CString(name.c_str()),
                                                        [this, name]
                                                        {
                                                            auto tool = std::make_unique<SpineTool>(
                                                                name, journal, behaviour[name]);
                                                            tools[name] = tool.get();
                                                            journal.Add(name + ".created");
                                                            return tool;
                                                        }));
}

CProjMgrApp& SpineTest::Make()
{
    app = std::make_unique<CProjMgrApp>(hooks);
    return *app;
}

CProjMgrApp& SpineTest::Start()
{
    Make();
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(app->InitInstance());
    return *app;
}
} // namespace spine_test
