#pragma once

#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/tools/QVTool.h"
#include "app/tools/ToolRegistry.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

namespace shelltest
{
// A hosted tool that records what the shell asks of it.
class FakeTool : public QVTool
{
public:
    explicit FakeTool(const char* name) : m_name(name) {}

    const CString& GetName() const override { return m_name; }
    void Initialize(unsigned int) override {}
    void SetProject(QVProject* given) override
    {
        project = given;
        if (throwOnSetProject && given)
            throw std::runtime_error("refuses the project");
    }
    bool ShowTool() override
    {
        ++showCalls;
        return showResult;
    }
    void CloseTool() override {}
    bool SaveModified() override { return true; }
    bool Save() override
    {
        ++saveCalls;
        return true;
    }
    std::vector<CString> GetProjectFileList() override { return {}; }
    std::vector<CString> GetProjectFileList2() override { return {}; }

    bool showResult = true;
    int showCalls = 0;
    int saveCalls = 0;
    QVProject* project = nullptr;
    bool throwOnSetProject = false;

private:
    CString m_name;
};

// The shell started as the program starts it, with the real main frame and
// the fake tools named in `tools` ("Alpha,Beta"), each of its own class.
class ShellTest : public ::testing::Test
{
protected:
    // `parseCommandLine` stands in for the program's arguments.
    // `adjust` may change the start-up hooks last.
    void StartShell(const std::vector<std::string>& tools,
                    std::function<void(CProjMgrApp&)> parseCommandLine = {},
                    std::function<void(CProjMgrApp::Hooks&)> adjust = {});
    void TearDown() override;

    CMainFrame& Frame() { return *static_cast<CMainFrame*>(m_app->GetMainFrame()); }
    CProjMgrApp& App() { return *m_app; }
    FakeTool* Tool(const char* name);

    zyn::test::TempProfile m_profile;

private:
    std::vector<std::unique_ptr<ScopedToolClass>> m_classes;
    std::unique_ptr<CProjMgrApp> m_app;
};

// Writes `text` as an enciphered project class, under a cipher phrase of the
// tests put into `profile`.
void WriteProjectclassFile(zyn::test::TempProfile& profile, const std::filesystem::path& path, const char* text);

// A frame on its own (no application): the route ends at `routeEnd`.
std::unique_ptr<CMainFrame> MakeFrame(zyn::CommandTarget* routeEnd = nullptr);
} // namespace shelltest
