#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/IProjectBar.h"
#include "app/shell/ITabInfo.h"
#include "platform/gui/CommandTarget.h"
#endif

#include <QDockWidget>

#include <functional>
#include <memory>

class QStackedWidget;
class QTabBar;
class QVTool;
class ToolTree;

// The "Project" bar on the left of the main window: tabs at the bottom whose
// pages are windows handed in through ITabInfo records. Its first tab,
// "Tools", is the tool tree.
class QVProjectBar : public QDockWidget, public IProjectBar, public zyn::CommandTarget
{
    Q_OBJECT

public:
    static constexpr int kBarId = 225;

    // The bar, made on first request; the main frame docks it. It goes with
    // the frame's window (or DestroyInstance) and is made afresh after that.
    static QVProjectBar* GetInstance();
    // The bar when it exists, without making one.
    static QVProjectBar* PeekInstance();
    static void DestroyInstance();

    ~QVProjectBar() override;

    QTabBar* GetTabCtrl() override;
    void GetPageRect(QRect* rect) override;
    void AddTab(ITabInfo* info) override;
    void RemoveTab(ITabInfo* info) override;
    void SelectTab(ITabInfo* info) override;

    // The record of the selected tab, or null.
    ITabInfo* GetCurrentTab() const { return m_current; }
    ToolTree* GetToolTree() const { return m_tree; }
    // The tool of the selected tab (null for the bar's own tabs).
    QVTool* GetSelectedTabTool() const;

    // Refreshes the tool tree of the first tab, selecting nothing.
    void RefreshToolTree(bool projectOpen);
    // The bar's title names the open project ("Project - demo"); an empty
    // name gives the plain title.
    void SetProjectName(const CString& name);

    // Where dropped files go (the application's document opening).
    using OpenFileHandler = std::function<void(const CString& path)>;
    static void SetOpenFileHandler(OpenFileHandler handler);
    // The handler installed, or an empty one.
    static const OpenFileHandler& GetOpenFileHandler();

    // The selected tab's window first (when it is a command target), then the
    // bar's own table.
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QVProjectBar();
    void ShowCurrentPage(bool show);
    ITabInfo* InfoAt(int index) const;

    QWidget* m_area = nullptr;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    ToolTree* m_tree = nullptr;
    std::unique_ptr<TabInfo> m_toolsTab;
    ITabInfo* m_current = nullptr;
    bool m_changing = false;
};
