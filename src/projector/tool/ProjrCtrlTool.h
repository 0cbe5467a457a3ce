#pragma once

#include "app/tools/QVTool.h"
#include "links/core/I2C.h"
#include "projector/executor/IProjectorHost.h"
#include "projector/tool/ProjectorDebugHandOff.h"
#include "projector/tool/ProjectorFileList.h"

#include <QPointer>
#include <QToolBar>

#include <cstdint>
#include <memory>
#include <vector>

class ProjectorControlDocument;
class QVDocTemplate;
class QWidget;
class tostream;

namespace zyn
{
class ActionsUpdater;
}

// The projector-control tool: owner of the current transport, the cancel
// flag, the "Projector Control" channel, the ".projector" file list, the one
// document and the hand-off of device debug text. The shell creates it by the
// class name "ProjrCtrlTool".
class ProjrCtrlTool : public QVTool, public I2CSettingsListener, public IProjectorHost
{
public:
    static constexpr const char* kClassName = "ProjrCtrlTool";
    static constexpr const char* kToolName = "Projector Control";
    static constexpr const char* kVersion = "1.0";
    static constexpr std::uint32_t kResourceId = 10101;
    static constexpr std::uint32_t kOpenFileList = 42013;
    static constexpr std::uint32_t kRunBatch = 42014;
    // The tool's menu, in the menu bar while its frame is active.
    static constexpr const char* kMenuText = "&Projector";
    static constexpr const char* kCanceledText = "*** Action Canceled ***";
    static constexpr const char* kRunBatchOption = "-runbatch:";

    ProjrCtrlTool();
    ~ProjrCtrlTool() override;
    ProjrCtrlTool(const ProjrCtrlTool&) = delete;
    ProjrCtrlTool& operator=(const ProjrCtrlTool&) = delete;

    // The one tool, or null.
    static ProjrCtrlTool* Get();
    // Enters the class in the shell's tool registry.
    static void RegisterClass();

    const CString& GetName() const override;
    void Initialize(unsigned int flags) override;
    void SetProject(QVProject* project) override;
    bool ShowTool() override;
    void CloseTool() override;
    bool SaveModified() override { return true; }
    // File > Save and Save All: the panel's edited settings into the current
    // settings file, asked for when there is none yet. False only when the
    // user cancels that question. Quitting writes and asks nothing.
    bool Save() override;
    std::vector<CString> GetProjectFileList() override { return {"*.projectorsettings"}; }
    std::vector<CString> GetProjectFileList2() override { return {}; }
    bool OnIdle(long count) override;

    // The current link, made from the link settings on first use; null when
    // none can be made.
    I2C* GetTransport();
    I2C* GetCurrentTransport() override { return GetTransport(); }
    tostream& GetLogStream() override { return *m_log; }
    zyn::LinkIdentity GetCurrentLinkIdentity() override;
    // In the channel and the main window's status bar.
    void TellRefused(const CString& text) override;
    // The batch file the view records.
    bool IsRecording() override;
    void Record(std::string_view record) override;
    void OnI2CSettingsChanged() override;
    // The frame went: the transport and the hand-off go too.
    void ReleaseTransport();

    std::vector<ProjectorFileEntry> LoadFileList() const;
    bool SaveFileList(const std::vector<ProjectorFileEntry>& entries);
    // The file list in the tool's output pane.
    void LogFileList();
    // Command 42013: the file list dialog; on OK the document is built anew.
    void OnOpenFileList();

    QVProject* GetProject() const { return m_project; }
    ProjectorControlDocument* GetDocument() const { return m_document; }
    QVDocTemplate* GetDocTemplate() const { return m_template.get(); }
    ProjectorDebugHandOff& GetDebugHandOff() { return m_debug; }

    // "-runbatch:" from the command line: the batch page runs it once.
    bool IsRunBatchRequested() const { return m_runBatchRequested; }
    bool IsRunBatchStarted() const { return m_runBatchStarted; }
    const CString& GetRunBatchPath() const { return m_runBatchPath; }
    // The argument that asked for it, as the command line gave it.
    const CString& GetRunBatchArgument() const { return m_runBatchArgument; }
    // For the batch page that runs it: true the first time when a
    // "-runbatch:" run was asked for, then false, so that a page made anew
    // (the .projector files opened again) does not run the file again.
    bool TakeRunBatch();

    // The toolbar: made hidden by Initialize (when the main window exists),
    // shown while the tool's frame exists.
    QToolBar* GetToolBar() const { return m_toolBar.data(); }
    void ShowToolBar(bool show);
    // The "Run..." button of the toolbar (its drop-down lists the recent
    // batch files), or null.
    QWidget* GetRunButton() const;

    // The view wrote or read the settings file `path`: it is the file Save
    // writes from now on, and nothing is unsaved.
    void OnSettingsFile(const CString& path);

    // The tool's frame tells which document it showed when it goes.
    std::uint64_t GetDocumentSerial() const { return m_documentSerial; }
    void OnFrameDestroyed(std::uint64_t documentSerial);

private:
    void DropTransport();
    void ScanCommandLine();
    void CreateToolBar();
    void DestroyToolBar();
    void SetSettingsModified(bool modified);
    // A new document or none: no settings file, nothing unsaved.
    void ForgetSettings();

    QVProject* m_project = nullptr;
    std::unique_ptr<QVDocTemplate> m_template;
    ProjectorControlDocument* m_document = nullptr;
    std::uint64_t m_documentSerial = 0;
    // The settings file the panel was last saved to or restored from (empty:
    // none yet), and whether a panel edit changed the settings since.
    CString m_settingsPath;
    bool m_settingsModified = false;
    bool m_destroying = false;
    std::unique_ptr<tostream> m_log;
    std::unique_ptr<I2C> m_transport;
    zyn::LinkIdentity m_link; // of m_transport
    // Links replaced while a command was using them; freed at idle.
    std::vector<std::unique_ptr<I2C>> m_retired;
    ProjectorDebugHandOff m_debug;
    bool m_runBatchRequested = false;
    bool m_runBatchStarted = false;
    bool m_runBatchTaken = false;
    bool m_cancelKeptForEnd = false;
    CString m_runBatchPath;
    CString m_runBatchArgument;
    QPointer<QToolBar> m_toolBar;
    std::unique_ptr<zyn::ActionsUpdater> m_toolBarUpdater;
};
