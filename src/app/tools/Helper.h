#pragma once

#include "app/tools/FailureNotices.h"
#include "log/core/ILogHost.h"
#include "platform/CString.h"
#include "platform/gui/RegisteredMessages.h"
#include "platform/settings/Profile.h"

#include <cstdint>
#include <memory>

class CProjMgrApp;
class IProjectBar;
class QVProject;
class QVTool;
class QWidget;

namespace zyn
{
class CommandTarget;
}

// One status-bar pane a tool asks for: an array of these ends with a record
// whose id is 0.
struct StatusPaneRecord
{
    std::uint32_t id;
    std::uint32_t style;
    int width;
};

// The host's services for tools and pages, so they need not know the
// application, the main frame or the bars. One lives in the application
// object; GetHelper() reaches it. Every operation copes with windows that do
// not exist (yet or any more).
//
// It is also the log core's host: panes, status text, colours, project folder,
// and it tells the failures of the settings store and the log file to the
// user (FailureNotices): in the "Error Log" while the main window is up, in a
// box from the moment shut-down begins.
class Helper : public zyn::ILogHost
{
public:
    // The standard indicators after the message pane: caps, num and scroll lock.
    static constexpr std::uint32_t kIndicatorCaps = 0xE701;
    static constexpr std::uint32_t kIndicatorNum = 0xE702;
    static constexpr std::uint32_t kIndicatorScroll = 0xE703;

    explicit Helper(CProjMgrApp& app);
    ~Helper() override;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // The pane of channel `name`, created at the end when missing; null without output bar.
    virtual QWidget* GetOutputPane(const CString& name);
    virtual void ShowOutputPane(const CString& name);
    virtual bool IsInternalEdition();
    // Refreshes the tool tree; unless `keepNewSelection`, the item selected
    // before is selected again afterwards.
    virtual void UpdateToolTree(QVTool* tool, const char* pageName, bool keepNewSelection);
    virtual IProjectBar* GetProjectBar();
    // Custom panes (records ending with id 0); null or an empty array restores
    // the standard panes when custom ones were set.
    virtual void SetStatusBarPanes(const StatusPaneRecord* records);
    virtual void SetExtraCommandTarget(zyn::CommandTarget* target);
    virtual zyn::CommandTarget* GetExtraCommandTarget();
    virtual void RegisterPreTranslateHook(std::uint32_t message, zyn::PreTranslateMap::Handler handler);
    virtual void UnloadTool(QVTool* tool);
    virtual QVProject* GetProject();
    virtual bool IsToolActive(QVTool* tool);
    virtual int GetEditionCode();
    // The per-pane integer (pane created when missing); 2 without output bar.
    virtual int GetOutputPaneSetting(const CString& name);
    // Stores it and answers the previous value; 2 without output bar or pane.
    virtual int SetOutputPaneSetting(const CString& name, int value);

    // The log core's host.
    void AnnouncePane(const std::string& channelName) override;
    void ShowPane(const std::string& channelName) override;
    void StatusText(const CString& text) override;
    void TakeBackStatusText(const CString& text) override;
    std::uint32_t SystemColor(SysColor which) override;
    CString CurrentProjectDir() override;
    bool OpenFile(const CString& path) override;
    void LogFileFailed(const CString& text) override;

    // The main window has closed or the loop has ended: nobody reads the
    // "Error Log" any more, so failures are told in boxes from now on, those
    // not yet told first. GUI thread; may be called again.
    void ShutDownBegins();
    // Whether ShutDownBegins was called: the main window closes or has
    // closed, or the loop has ended.
    bool HasShutDownBegun() const { return m_shutDownBegun; }

private:
    CProjMgrApp& m_app;
    bool m_customPanes = false;
    bool m_shutDownBegun = false;
    std::shared_ptr<FailureNotices> m_notices;
    zyn::Profile::Reporter m_previousReporter;
};

// The host services of the running application, or null.
Helper* GetHelper();
