#pragma once

#include "app/tools/ToolRegistry.h"
#include "platform/CString.h"
#include "platform/gui/CommandTarget.h"

#include <Qt>

#include <memory>

class CProjMgrApp;
class QTreeWidgetItem;
class QVTool;

// The shell's record of one hosted tool: the tool itself (owned), its class,
// its flags and its tool-tree item.
class ToolInfo
{
public:
    // The item data role that carries the tree state image index (1 to 8).
    static constexpr int kTreeStateRole = Qt::UserRole + 40;

    ToolInfo(CProjMgrApp& app, const ToolRegistry::ToolClass* toolClass, std::unique_ptr<QVTool> tool);
    // Removes the tool's output pane and deletes the tool.
    ~ToolInfo();
    ToolInfo(const ToolInfo&) = delete;
    ToolInfo& operator=(const ToolInfo&) = delete;

    QVTool* GetTool() const { return m_tool.get(); }
    const ToolRegistry::ToolClass* GetToolClass() const { return m_class; }

    // Adds (on) or removes (off) the tool's output pane; answers the previous flag.
    int SetActive(int on);
    // The tree item's state image from the three flags.
    void UpdateTreeState();
    // The state image index the flags give: 1 + modified + 2 status + 4 sub-status.
    int TreeStateImage() const;

    // Routes to the tool. A tool that throws gets one line in the error log and
    // the exception goes on to the caller.
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI);

    // Never filled by the shell; the pane position search compares it.
    CString name;
    int modified = 0;
    int status = 0;
    int subStatus = 0;
    QTreeWidgetItem* treeItem = nullptr;
    int active = 0;
    bool sortPages = false;
    int projectAttached = 0;

private:
    // The pane's tab position from the tools-to-show text, -1 to append.
    int PanePosition() const;

    CProjMgrApp& m_app;
    const ToolRegistry::ToolClass* m_class;
    std::unique_ptr<QVTool> m_tool;
};
