#pragma once

#include "platform/CString.h"
#include "platform/gui/CommandTarget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PreferencePage;
class QVProject;

// A hosted tool as the shell sees it. The shell creates tools by class name
// (ToolRegistry.h), hands them the project, routes commands and idle time to
// them and keeps their state flags; everything else a tool does is its own.
//
// Tools are command targets: their own command table answers commands routed
// to them through OnCmdMsg.
class QVTool : public zyn::CommandTarget
{
public:
    // Makes one preference page of the tool; the Preferences dialog owns it.
    using PreferencePageFactory = std::function<std::unique_ptr<PreferencePage>()>;

    QVTool() = default;
    ~QVTool() override = default;

    // The name of the tool, its output pane, its log channel and its tool-tree item.
    virtual const CString& GetName() const = 0;
    // Once, right after creation, with the process flags ORed with 0x10.
    virtual void Initialize(unsigned int flags) = 0;
    // The open project, or null at shut-down.
    virtual void SetProject(QVProject* project) = 0;
    // Brings the tool's window up (tool-tree activation); false when it could not.
    virtual bool ShowTool() = 0;
    virtual void CloseTool() = 0;
    virtual bool SaveModified() = 0;
    // False stops the application's save-all, so the application stays open.
    virtual bool Save() = 0;
    // The files the tool keeps in the project.
    virtual std::vector<CString> GetProjectFileList() = 0;
    virtual std::vector<CString> GetProjectFileList2() = 0;

    // Another tool's notification (NotifyTools). The base ignores it.
    virtual void OnToolNotify(QVTool* sender, int code);
    // True asks for more idle time. The base wants none.
    virtual bool OnIdle(long count);
    // The tool's pages for the Preferences dialog; the base has none.
    virtual std::vector<PreferencePageFactory> GetPreferencePages();
    // An interface the tool offers other tools under a name, or null.
    virtual void* GetToolInterface(const char* name);
    // Tools with an image cache override these; the base says it has none.
    virtual void SetCacheEnable(bool enable);
    virtual void ClearCache();

    // The resource the tool's window is made from (its document template's),
    // by which help knows the window, also while it is closed; 0 for a tool
    // without a window. The template sets it when the tool makes it.
    std::uint32_t GetWindowResource() const { return m_windowResource; }
    void SetWindowResource(std::uint32_t id) { m_windowResource = id; }

private:
    std::uint32_t m_windowResource = 0;
};
