#pragma once

#include "app/MainFrameHost.h"

#include <QMainWindow>

class CProjMgrApp;
class QMdiArea;

// A plain main window: title, an empty MDI area and a status bar. It stands
// in for the full main frame (bars, menus, tool tree) until that exists, so
// the suite starts and stops as it will then.
class BasicMainFrame : public QMainWindow, public zyn::IMainFrame
{
    Q_OBJECT

public:
    explicit BasicMainFrame(CProjMgrApp& app);
    ~BasicMainFrame() override;

    QWidget* GetWindow() override { return this; }
    void RestoreBarLayout() override {}
    void ShowFrame() override;
    void OnUpdateFrameTitle(bool addToTitle) override;
    void SetStatusText(const CString& text) override;
    zyn::IStatusBar* GetStatusBar() override { return nullptr; }
    zyn::IOutputBar* GetOutputBar() override { return nullptr; }
    IProjectBar* GetProjectBar() override { return nullptr; }
    void SetExtraCommandTarget(zyn::CommandTarget* target) override { m_extraTarget = target; }
    zyn::CommandTarget* GetExtraCommandTarget() override { return m_extraTarget; }
    QVTool* GetSelectedTabTool() override { return nullptr; }
    ActiveChild GetActiveChild() override { return {}; }
    QTreeWidget* GetToolTree() override { return nullptr; }
    void RefreshToolTree(bool, QVTool*, const char*) override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CProjMgrApp& m_app;
    QMdiArea* m_mdiArea;
    zyn::CommandTarget* m_extraTarget = nullptr;
};
