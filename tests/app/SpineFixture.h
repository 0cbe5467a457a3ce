/*
 * Fakes for the tools, main frame, output bar and status bar, which let a test drive the
 * application and check what it asked of them, and in which order. The tools, the frame and the
 * output bar write text lines to one shared Journal, so calls on different objects can be compared
 * by position. Each tool takes its answers and exceptions from a ToolBehaviour that the test can
 * change at any time. SpineTest owns the journal, the behaviours and the application, and the
 * fakes hold only references, so the application has to be destroyed before the other two.
 */
#pragma once

#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "app/tools/Helper.h"
#include "app/tools/QVTool.h"
#include "app/tools/ToolRegistry.h"
#include "log/core/ILogNotify.h"
#include "log/core/LogChannel.h"
#include "log/view/PreferencePage.h"
#include "platform/CString.h"
#include "support/TempProfile.h"

#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace spine_test
{
// Everything the fakes saw, in order.
struct Journal
{
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
    // The entries that start with `prefix`, in order.
    std::vector<std::string> With(const std::string& prefix) const
    {
        std::vector<std::string> out;
        // A match at position 0 only: the prefix "ToolA." finds "ToolA.Save" but not
        // "bar.add(ToolA.x,0)". An empty prefix returns all entries.
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    bool Has(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    // Index of the first entry equal to `line`, or -1.
    int IndexOf(const std::string& line) const
    {
        // Compare two indexes to check order, but rule out -1 first: a missing entry sorts before
        // one at index 0.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line)
                return static_cast<int>(i);
        return -1;
    }
};

// How a fake tool behaves; set per class name before or after start-up.
struct ToolBehaviour
{
    // Applies to every kind of command message, not just to a command being carried out.
    bool throwOnCommand = false;
    bool throwOnIdle = false;
    bool throwOnNotify = false;
    bool wantsIdle = false;
    bool saveAnswer = true;
    // An id listed here is answered with true for every kind of message; other ids go on to the
    // base class.
    std::set<std::uint32_t> handles; // commands its table answers
    // Runs inside each host call, given its name ("SetProject", "OnIdle",
    // "OnCmdMsg", "OnToolNotify", "CloseTool", "Save"), before the call answers.
    std::function<void(const std::string& call)> during;
    // The tool's Preferences pages (none when empty).
    std::function<std::vector<QVTool::PreferencePageFactory>()> pages;
};

// A tool that records every call the host makes and throws on demand.
class SpineTool : public QVTool
{
public:
    SpineTool(std::string name, Journal& journal, ToolBehaviour& behaviour)
        : m_name(name.c_str()), m_id(std::move(name)), m_journal(journal), m_behaviour(behaviour)
    {
    }
    ~SpineTool() override { m_journal.Add(m_id + ".destroyed"); }

    const CString& GetName() const override { return m_name; }
    void Initialize(unsigned int flags) override
    {
        m_journal.Add(m_id + ".Initialize(" + std::to_string(flags) + ")");
    }
    void SetProject(QVProject* project) override
    {
        // The entry and the records below are made before During runs, so they are kept even when
        // `during` throws.
        m_journal.Add(m_id + (project ? ".SetProject(project)" : ".SetProject(null)"));
        lastProject = project;
        const LogChannel* channel = FindLogChannel(m_id);
        // One value is added per call here and to hostHadProjectAtSetProject, so the same index in
        // both vectors means the same call.
        channelLinesAtSetProject.push_back(channel ? static_cast<int>(channel->GetLineCount()) : -1);
        Helper* helper = GetHelper();
        // No helper counts as no project.
        hostHadProjectAtSetProject.push_back(helper && helper->GetProject());
        During("SetProject");
    }
    bool ShowTool() override { return true; }
    void CloseTool() override
    {
        m_journal.Add(m_id + ".CloseTool");
        During("CloseTool");
    }
    bool SaveModified() override { return true; }
    bool Save() override
    {
        m_journal.Add(m_id + ".Save");
        During("Save");
        return m_behaviour.saveAnswer;
    }
    std::vector<CString> GetProjectFileList() override { return {}; }
    std::vector<CString> GetProjectFileList2() override { return {}; }
    void OnToolNotify(QVTool* sender, int code) override
    {
        // With ToolA as sender and code 5, ToolB writes "ToolB.OnToolNotify(ToolA,5)".
        m_journal.Add(m_id + ".OnToolNotify(" + (sender ? sender->GetName().str() : "null") + "," +
                      std::to_string(code) + ")");
        During("OnToolNotify");
        if (m_behaviour.throwOnNotify)
            throw std::runtime_error("notify failed");
    }
    bool OnIdle(long count) override
    {
        m_journal.Add(m_id + ".OnIdle(" + std::to_string(count) + ")");
        During("OnIdle");
        if (m_behaviour.throwOnIdle)
            throw std::runtime_error("idle failed");
        return m_behaviour.wantsIdle;
    }
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI) override
    {
        // Only a real command is journaled and runs `during`; other kinds stay silent but can
        // still throw or be answered below. With 7 in `handles`, command 7 writes
        // "ToolA.OnCmdMsg(7)" and then "ToolA.handled(7)", while command 8 writes only the first
        // line.
        if (kind == zyn::CmdMsg::Command)
            m_journal.Add(m_id + ".OnCmdMsg(" + std::to_string(id) + ")");
        if (kind == zyn::CmdMsg::Command)
            During("OnCmdMsg");
        if (m_behaviour.throwOnCommand)
            throw std::runtime_error("command failed");
        if (m_behaviour.handles.count(id))
        {
            if (kind == zyn::CmdMsg::Command)
                m_journal.Add(m_id + ".handled(" + std::to_string(id) + ")");
            return true;
        }
        return QVTool::OnCmdMsg(id, kind, cmdUI);
    }

    std::vector<PreferencePageFactory> GetPreferencePages() override
    {
        return m_behaviour.pages ? m_behaviour.pages() : QVTool::GetPreferencePages();
    }

    // The argument of the latest SetProject call, so it is null again once the host passes null.
    // Not owned.
    QVProject* lastProject = nullptr;
    std::vector<int> channelLinesAtSetProject; // -1: no channel
    std::vector<bool> hostHadProjectAtSetProject;

private:
    void During(const std::string& call)
    {
        // Calling an empty std::function would throw std::bad_function_call.
        if (m_behaviour.during)
            m_behaviour.during(call);
    }

    // Must stay declared before m_id: members are initialised in this order, and the constructor
    // reads `name` here before moving it into m_id.
    CString m_name;
    std::string m_id;
    Journal& m_journal;
    // A reference, so a change the test makes after start-up takes effect on the next call.
    ToolBehaviour& m_behaviour;
};

// Keeps named panes in display order and owns their widgets. Each widget is held by pointer, so
// its address stays the same when panes are added or moved, but it is deleted when its pane is
// removed.
class FakeOutputBar : public zyn::IOutputBar
{
public:
    explicit FakeOutputBar(Journal& journal) : m_journal(journal) {}

    QWidget* GetPane(const CString& name, bool create, int position) override
    {
        for (auto& pane : panes)
            if (pane.name == name.str())
                return pane.widget.get();
        if (!create)
            return nullptr;
        // Writes the position as it was asked for, even when the pane ends up appended.
        m_journal.Add("bar.add(" + name.str() + "," + std::to_string(position) + ")");
        Pane pane{name.str(), std::make_unique<QWidget>(), 2};
        // With panes A and B, position 1 gives A, C, B; position -1 or 2 puts C at the end.
        if (position < 0 || position >= static_cast<int>(panes.size()))
            panes.push_back(std::move(pane));
        else
            panes.insert(panes.begin() + position, std::move(pane));
        // The local pane has been moved from, so the stored one is looked up by name. With
        // `create` false this goes no deeper than one call.
        return GetPane(name, false, -1);
    }
    void RemovePane(const CString& name) override
    {
        for (auto it = panes.begin(); it != panes.end(); ++it)
        {
            if (it->name == name.str())
            {
                m_journal.Add("bar.remove(" + name.str() + ")");
                panes.erase(it);
                // The erase has invalidated the iterator, so the loop must not go on.
                return;
            }
        }
    }
    void SelectPane(const CString& name) override { m_journal.Add("bar.select(" + name.str() + ")"); }
    int GetPaneSetting(const CString& name) const override
    {
        for (const auto& pane : panes)
            if (pane.name == name.str())
                return pane.setting;
        // The same value a new pane starts with, so an unknown pane and an untouched one read
        // alike.
        return 2;
    }
    void SetPaneSetting(const CString& name, int value) override
    {
        // A name without a pane is ignored; nothing is kept for a pane added later.
        for (auto& pane : panes)
            if (pane.name == name.str())
                pane.setting = value;
    }
    void RepaintNow() override {}

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& pane : panes)
            names.push_back(pane.name);
        return names;
    }

    struct Pane
    {
        std::string name;
        std::unique_ptr<QWidget> widget;
        int setting;
    };
    std::vector<Pane> panes;

private:
    Journal& m_journal;
};

// Records the indicator list and what was set for each pane, without a journal. `ids` and `info`
// have the same length after SetIndicators, so an index from CommandToIndex fits both.
class FakeStatusBar : public zyn::IStatusBar
{
public:
    void SetIndicators(const std::vector<std::uint32_t>& list) override
    {
        ids = list;
        ++setCount;
        // Resets every pane, so details set for an earlier list do not carry over.
        info.assign(list.size(), {});
    }
    int CommandToIndex(std::uint32_t id) const override
    {
        // Searches the list given to SetIndicators, not the ids stored by SetPaneInfo; for a
        // repeated id the first index is returned.
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                return static_cast<int>(i);
        return -1;
    }
    void SetPaneInfo(int index, std::uint32_t id, std::uint32_t style, int width) override
    {
        // Here and in SetPaneStyle, at() throws std::out_of_range for a bad index, including the
        // -1 that CommandToIndex returns for an unknown id.
        info.at(index) = {id, style, width};
    }
    void SetPaneStyle(int index, std::uint32_t style) override { info.at(index).style = style; }

    struct Info
    {
        std::uint32_t id = 0;
        std::uint32_t style = 0;
        int width = -1;
    };
    std::vector<std::uint32_t> ids;
    std::vector<Info> info;
    int setCount = 0;
};

// Stands in for the main window: it journals the calls that would change what is shown, and
// answers queries from public fields the test fills in. It has no real window or project bar, so
// both of those getters return null.
class FakeMainFrame : public zyn::IMainFrame
{
public:
    explicit FakeMainFrame(Journal& journal) : outputBar(journal), m_journal(journal)
    {
        m_journal.Add("frame.created");
    }
    ~FakeMainFrame() override { m_journal.Add("frame.destroyed"); }

    QWidget* GetWindow() override { return nullptr; }
    void RestoreBarLayout() override { m_journal.Add("frame.RestoreBarLayout"); }
    void ShowFrame() override { m_journal.Add("frame.ShowFrame"); }
    void OnUpdateFrameTitle(bool addToTitle) override
    {
        m_journal.Add(std::string("frame.OnUpdateFrameTitle(") + (addToTitle ? "true" : "false") + ")");
    }
    void SetStatusText(const CString& text) override { m_journal.Add("frame.status(" + text.str() + ")"); }
    zyn::IStatusBar* GetStatusBar() override { return &statusBar; }
    zyn::IOutputBar* GetOutputBar() override { return &outputBar; }
    IProjectBar* GetProjectBar() override { return nullptr; }
    void SetExtraCommandTarget(zyn::CommandTarget* target) override { extraTarget = target; }
    zyn::CommandTarget* GetExtraCommandTarget() override { return extraTarget; }
    QVTool* GetSelectedTabTool() override { return selectedTabTool; }
    ActiveChild GetActiveChild() override { return activeChild; }
    QTreeWidget* GetToolTree() override { return tree.get(); }
    void RefreshToolTree(bool projectOpen, QVTool* tool, const char* pageName) override
    {
        // An open project, ToolA and no page give "frame.RefreshToolTree(project,ToolA,null)".
        m_journal.Add(std::string("frame.RefreshToolTree(") + (projectOpen ? "project" : "none") + "," +
                      (tool ? tool->GetName().str() : "null") + "," + (pageName ? pageName : "null") + ")");
        // Runs after the entry is written, so whatever the callback journals comes later.
        if (onRefresh)
            onRefresh();
    }
    void ShowDeviceToolBar(bool show) override
    {
        m_journal.Add(std::string("frame.ShowDeviceToolBar(") + (show ? "true" : "false") + ")");
    }
    void OnOptionsChanged() override { m_journal.Add("frame.OnOptionsChanged"); }

    FakeOutputBar outputBar;
    FakeStatusBar statusBar;
    // Null until a test makes one, and GetToolTree then returns null too.
    std::unique_ptr<QTreeWidget> tree;
    zyn::CommandTarget* extraTarget = nullptr;
    QVTool* selectedTabTool = nullptr;
    ActiveChild activeChild;
    std::function<void()> onRefresh;

private:
    Journal& m_journal;
};

// Captures the lines written to one log channel.
class ChannelLines : public ILogNotify
{
public:
    explicit ChannelLines(std::string channel);
    ~ChannelLines() override;
    void OnLine(const std::string& channelName, const std::string& line) override;

    std::vector<std::string> lines;

private:
    // Kept so that the destructor unregisters under the same name.
    std::string m_channel;
};

// An application with fake tools "ToolA", "ToolB", "ToolC" registered by class
// name, a fake main frame and hooks that touch nothing outside the test.
class SpineTest : public ::testing::Test
{
protected:
    SpineTest();
    ~SpineTest() override;

    // Registers a fake tool class under `name`.
    void RegisterFake(const std::string& name);
    // Makes the application (not started).
    CProjMgrApp& Make();
    // Makes and starts it; the start must succeed.
    CProjMgrApp& Start();

    SpineTool* Tool(const std::string& name) const
    {
        // Uses find because operator[] would add a null entry for an unknown name. The result is
        // null until the class's factory has run.
        auto it = tools.find(name);
        return it == tools.end() ? nullptr : it->second;
    }

    zyn::test::TempProfile profile;
    Journal journal;
    // A std::map keeps its entries in place, so the references held by tools stay valid when
    // RegisterFake adds more.
    std::map<std::string, ToolBehaviour> behaviour;
    // The latest tool made for each name. The pointers are not owned and entries are not removed,
    // so use one only while its tool is alive.
    std::map<std::string, SpineTool*> tools;
    std::vector<std::unique_ptr<ScopedToolClass>> classes;
    // Read when the suite configuration is applied, so change it before the start.
    CString toolsToLoad = "ToolA,ToolB,ToolC";
    std::vector<CString> arguments; // the command line after the program name
    FakeMainFrame* frame = nullptr;
    std::vector<int> terminated;
    CProjMgrApp::Hooks hooks;
    // Declared last, so it would be destroyed before the members its hooks and tools refer to.
    std::unique_ptr<CProjMgrApp> app;
};
} // namespace spine_test
