#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/LockKeys.h"
#include "app/shell/MainFrameHost.h"
#include "app/shell/QVProjectBar.h"
#include "platform/CString.h"
#include "platform/gui/AccelTable.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MenuModel.h"
#endif

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CProjMgrApp;
class OrvaneToolbar;
class FrameStatusBar;
class MainClientWnd;
class QVOutputBar;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;
class BatchAutoDismiss;
class ContextHelpMode;
class DockSizes;
class HelpKeyFilter;
struct ArrangedPlace;

namespace zyn
{
class View;
}

// The application's main window: an MDI area with the status bar, the
// "Standard" toolbar, the output bar at the bottom and the project bar on the
// left. It keeps the bar layout and the window placement in the settings,
// routes commands through the focus chain before the application and the
// tools, and in batch runs clicks away dialogs that would stop the run.
class CMainFrame : public QMainWindow, public zyn::IMainFrame, public zyn::CommandTarget
{
    Q_OBJECT

public:
    // Where the window may go: the work area of the screen nearest to a
    // rectangle. Tests replace it.
    using WorkAreaProvider = std::function<QRect(const QRect& near)>;
    // Whether Shift is held down now. Tests replace it.
    using ShiftProvider = std::function<bool()>;
    // The lock keys' state now. Tests replace it.
    using LockKeyProvider = std::function<LockKeyState()>;
    // Makes the device toolbar and docks it in the frame (null when it could
    // not be made).
    using DeviceToolBarFactory = std::function<OrvaneToolbar*(CMainFrame& frame)>;

    // The frame with its bars, or null when a part of it could not be made
    // (start-up then ends with exit code 10).
    static std::unique_ptr<CMainFrame> Create(CProjMgrApp* app);

    // The routing end: the application (null in tests that route into a
    // target of their own instead).
    explicit CMainFrame(CProjMgrApp* app);
    ~CMainFrame() override;

    // Builds the bars; false when one could not be made.
    bool OnCreate();

    // IMainFrame.
    QWidget* GetWindow() override { return this; }
    void RestoreBarLayout() override;
    void ShowFrame() override { ShowMain(); }
    void OnUpdateFrameTitle(bool addToTitle) override;
    void SetStatusText(const CString& text) override;
    void TellAboutWait(const CString& text) override;
    void TakeBackStatusText(const CString& text) override;
    zyn::IStatusBar* GetStatusBar() override;
    zyn::IOutputBar* GetOutputBar() override;
    IProjectBar* GetProjectBar() override;
    void SetExtraCommandTarget(zyn::CommandTarget* target) override { m_extraTarget = target; }
    zyn::CommandTarget* GetExtraCommandTarget() override { return m_extraTarget; }
    QVTool* GetSelectedTabTool() override;
    ActiveChild GetActiveChild() override;
    QTreeWidget* GetToolTree() override;
    void RefreshToolTree(bool projectOpen, QVTool* tool, const char* pageName) override;
    void ShowDeviceToolBar(bool show) override;
    // The title and the command states follow the new options.
    void OnOptionsChanged() override;

    // Shows the window at its saved placement (unless Shift is held), then
    // the project bar, and the output bar on the first run.
    void ShowMain();
    // Saves the bar layout and the placement (the window is closing).
    void SaveBarLayout();
    void SavePlacement();
    // A window nobody sees (a run without a display) keeps the layout the
    // user last saw: it stores no placement, no bar layout and no first-run
    // mark. On unless told.
    void SetStoresLayout(bool stores) { m_storesLayout = stores; }
    bool StoresLayout() const { return m_storesLayout; }

    // The nine-step route: focus chain, active MDI child, own view, extra
    // target, bars, own table, application.
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI) override;
    // The end of the route after the frame (normally the application); tests
    // put a recording target here.
    void SetRouteEnd(zyn::CommandTarget* target) { m_routeEnd = target; }
    // The frame's own view (normally none: views live in MDI children).
    void SetActiveView(zyn::View* view) { m_activeView = view; }

    // Whether a command is being routed through a main frame now.
    static bool IsRouting();

    // Rebuilds the View menu's bar list from the "Standard" item on.
    void RebuildViewMenu(QMenu& viewMenu);
    void SetViewMenuRebuildSuppressed(bool suppressed) { m_suppressViewRebuild = suppressed; }
    // The label of a bar without a title in the View menu.
    static CString BarMenuText(std::uint32_t id, const QString& title);

    // Dialogs of the process that take the activation are clicked away.
    void SetAutoDismiss(bool on);
    bool IsAutoDismiss() const { return m_autoDismiss; }

    // A dockable bar of the frame listed in the View menu and asked in the
    // route by its id.
    void AddControlBar(QWidget& bar, std::uint32_t id);

    // The menu and accelerators a tool window brings along, or the main ones
    // when `menu` is null.
    void SetFrameMenu(const zyn::MenuModel* menu, const zyn::AccelTable* accelerators);

    QMdiArea* GetMdiArea() const;
    QToolBar* GetToolBar() const { return m_toolBar; }
    OrvaneToolbar* GetDeviceToolBar() const { return m_deviceBar; }
    QVOutputBar* GetQVOutputBar() const { return m_outputBar; }
    QVProjectBar* GetQVProjectBar() const { return m_projectBar; }
    FrameStatusBar* GetFrameStatusBar() const { return m_statusBar; }

    void SetWorkAreaProvider(WorkAreaProvider provider) { m_workArea = std::move(provider); }
    void SetShiftProvider(ShiftProvider provider) { m_shift = std::move(provider); }
    void SetLockKeyProvider(LockKeyProvider provider) { m_lockKeys = std::move(provider); }
    // Every help request of the application: `data` is the context id of a
    // context request (HelpAssistDlg::HH_HELP_CONTEXT).
    void HtmlHelp(std::uint32_t data, unsigned command);
    ContextHelpMode& GetContextHelpMode() { return *m_contextHelp; }
    static void SetDeviceToolBarFactory(DeviceToolBarFactory factory);
    // The suite's device toolbar: the Orvane USB device list, its commands
    // routed through the frame.
    static OrvaneToolbar* MakeOrvaneToolbar(CMainFrame& frame);

    static constexpr const char* kSection = "Settings";
    static constexpr const char* kPlacementKey = "MainWindow";
    static constexpr const char* kFirstTimeKey = "FirstTime";
    static constexpr const char* kBarStateKey = "BarState";
    static constexpr const char* kBarNamesKey = "BarStateBars";
    // The sizes the docked bars were given on purpose (DockSizes).
    static constexpr const char* kBarSizesKey = "BarSizes";
    // The window's size on a first start, before a placement is saved.
    static constexpr QSize kDefaultSize{1024, 720};
    // The docked bars' sizes on a first start.
    static constexpr int kProjectBarWidth = 220;
    static constexpr int kOutputBarHeight = 160;
    // The sizes the bars were given on purpose, which they keep however the
    // window is resized; null before OnCreate.
    DockSizes* GetDockSizes() const { return m_dockSizes.get(); }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // What the running wait waits for, as the status bar names it.
    QString WaitedFor() const;
    // Tells that the close of `window` (this one or a tool's) waits for the
    // end of the wait that runs.
    void TellCloseKept(QWidget* window);
    void RegisterCommands();
    bool CreateToolBar();
    void BuildMenu(const zyn::MenuModel& menu);
    void ConnectPrompts(QWidget& widget);
    void ShowPrompt(QAction* action);
    void UpdateRecentFileMenu(QMenu& menu);
    CString RecentFile(std::uint32_t id) const;
    void OnSubWindowActivated(QMdiSubWindow* window);
    bool RouteBars(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI);
    void ForwardToOutputBar(std::uint32_t id);
    // Arranging the windows never leaves the main window past the work area.
    void KeepInsideWorkArea();
    // Window > Cascade (false) and Tile (true).
    void ArrangeWindows(bool tile);
    // The tool windows Cascade and Tile arrange (shown, not minimised), in
    // the order they were opened; a maximised one is restored first.
    std::vector<QMdiSubWindow*> ArrangedWindows();
    // Tile: the work area's windows side by side; Cascade (and Tile where
    // they do not fit side by side): over each other, each title bar in
    // sight, the active one on top (WindowTiling.h).
    void PlaceWindows(bool tile);
    // Where windows that need `needs` are arranged: the work area from its
    // start, less the scroll bars a window larger than it brings up.
    QRect ArrangeArea(const std::vector<QSize>& needs);
    // Each window to its place, stacked in the order given.
    void PlaceArranged(const std::vector<QMdiSubWindow*>& windows, const std::vector<ArrangedPlace>& places);
    // The active window's index in `windows`, past the end when none is.
    std::size_t ActiveIndex(const std::vector<QMdiSubWindow*>& windows) const;
    // After Cascade and Tile: every tool window at the size that shows its
    // content, inside the work area as far as it fits.
    void KeepArrangedWindowsUsable();
    void CloseAll();
    QWidget* FindBar(std::uint32_t id) const;
    QMenu* ViewMenu() const;
    std::vector<QWidget*> ControlBars() const;

    CProjMgrApp* m_app;
    zyn::CommandTarget* m_routeEnd = nullptr;
    zyn::CommandTarget* m_extraTarget = nullptr;
    zyn::View* m_activeView = nullptr;
    MainClientWnd* m_mdi = nullptr;
    FrameStatusBar* m_statusBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    OrvaneToolbar* m_deviceBar = nullptr;
    std::uint32_t m_deviceEventMessage = 0;
    QVOutputBar* m_outputBar = nullptr;
    QPointer<QVProjectBar> m_projectBar;
    std::vector<std::pair<QPointer<QWidget>, std::uint32_t>> m_bars;
    std::unique_ptr<zyn::ActionsUpdater> m_toolBarUpdater;
    std::unique_ptr<zyn::AccelBinding> m_accelerators;
    std::unique_ptr<BatchAutoDismiss> m_autoDismissFilter;
    WorkAreaProvider m_workArea;
    ShiftProvider m_shift;
    LockKeyProvider m_lockKeys;
    std::unique_ptr<ContextHelpMode> m_contextHelp;
    std::unique_ptr<HelpKeyFilter> m_helpKey;
    std::unique_ptr<DockSizes> m_dockSizes;
    bool m_suppressViewRebuild = false;
    bool m_storesLayout = true;
    bool m_autoDismiss = false;
    bool m_closed = false;
    zyn::CloseAfterWaits m_closeAfterWaits;
    bool m_mainMenuShown = false;
    // The table the shortcuts were made from.
    const zyn::AccelTable* m_liveAccelerators = nullptr;
};
