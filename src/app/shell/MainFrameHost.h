#pragma once

#include <cstdint>
#include <vector>

// Only references to texts here: this header is read by the meta-object
// compiler, which cannot parse the standard headers CString.h brings in.
class CString;
class IProjectBar;
class QTreeWidget;
class QVTool;
class QWidget;

namespace zyn
{
class CommandTarget;

// The output bar as the shell uses it: one pane per log channel, each with a
// tab. Implemented by the main frame's output bar.
class IOutputBar
{
public:
    virtual ~IOutputBar() = default;
    // The pane of `name`; when missing and `create` is set, a new one at tab
    // `position` (-1 appends). Null when there is none.
    virtual QWidget* GetPane(const CString& name, bool create, int position) = 0;
    virtual void RemovePane(const CString& name) = 0;
    // Brings the pane's tab to the front.
    virtual void SelectPane(const CString& name) = 0;
    // The integer each pane keeps for the tools (2 in a new pane).
    virtual int GetPaneSetting(const CString& name) const = 0;
    virtual void SetPaneSetting(const CString& name, int value) = 0;
    // Repaints at once, so a pane added during a long operation shows.
    virtual void RepaintNow() = 0;
};

// The status bar's panes by command id, as the class library's indicator array.
class IStatusBar
{
public:
    // The id of the separator entry (the stretching message pane).
    static constexpr std::uint32_t kSeparator = 0;

    virtual ~IStatusBar() = default;
    // Replaces every pane: one per id, in order.
    virtual void SetIndicators(const std::vector<std::uint32_t>& ids) = 0;
    // The index of the pane with `id`, or -1.
    virtual int CommandToIndex(std::uint32_t id) const = 0;
    virtual void SetPaneInfo(int index, std::uint32_t id, std::uint32_t style, int width) = 0;
    virtual void SetPaneStyle(int index, std::uint32_t style) = 0;
};

// What the shell needs of its main frame. The frame is made by the start-up's
// frame step; every operation tolerates the parts of the frame that do not
// exist (yet).
class IMainFrame
{
public:
    // What the active MDI child says about the active tool.
    struct ActiveChild
    {
        enum Kind
        {
            None,       // no active MDI child: the project bar's tab decides
            NoToolView, // a child without a tool-document view: there is no active tool
            ToolView,   // a tool-document view: `tool` (may be null) decides
        };
        Kind kind = None;
        QVTool* tool = nullptr;
    };

    virtual ~IMainFrame() = default;

    // The top-level window (the owner of boxes), or null.
    virtual QWidget* GetWindow() = 0;

    // Start-up steps.
    virtual void RestoreBarLayout() = 0;
    virtual void ShowFrame() = 0;
    virtual void OnUpdateFrameTitle(bool addToTitle) = 0;

    virtual void SetStatusText(const CString& text) = 0;
    // A text about the GUI thread's running wait (a change or a close kept
    // until it has ended): it goes from the status bar once the wait has
    // ended. Without a wait, a text as any other.
    virtual void TellAboutWait(const CString& text) { SetStatusText(text); }
    // `text` leaves the status bar, if it still shows there, for the idle
    // text: what it said is no longer so.
    virtual void TakeBackStatusText(const CString& text) { (void)text; }
    virtual IStatusBar* GetStatusBar() = 0;
    virtual IOutputBar* GetOutputBar() = 0;
    virtual IProjectBar* GetProjectBar() = 0;

    // The target the frame asks after the focus chain and the active MDI child.
    virtual void SetExtraCommandTarget(CommandTarget* target) = 0;
    virtual CommandTarget* GetExtraCommandTarget() = 0;

    // Finding the active tool: the tool of the project bar's selected tab (null
    // when there is no bar or tab) and what the active MDI child says.
    virtual QVTool* GetSelectedTabTool() = 0;
    virtual ActiveChild GetActiveChild() = 0;

    // The tool tree (null when it does not exist) and its refresh: a full
    // rebuild, or an update for `tool` and its page `pageName`.
    virtual QTreeWidget* GetToolTree() = 0;
    virtual void RefreshToolTree(bool projectOpen, QVTool* tool, const char* pageName) = 0;

    // Shows or hides the device toolbar (nothing when the frame has none).
    // The bar itself picks its first device when it is shown.
    virtual void ShowDeviceToolBar(bool /*show*/) {}
    // The options were changed through the Preferences dialog.
    virtual void OnOptionsChanged() {}
};
} // namespace zyn
