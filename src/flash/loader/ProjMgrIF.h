#pragma once

#include "app/tools/QVTool.h"
#include "flash/loader/CDefaults.h"

#include <cstdint>
#include <memory>

class QVDocTemplate;
class QVProject;
class tostream;

namespace zyn
{
class Document;
}

// The flash loader tool ("Flash Loader"): its one form window, the
// remembered choices (CDefaults), the preference page and the command-line
// option "-flashloader:". The shell creates it by the class name "ProjMgrIF".
class ProjMgrIF : public QVTool, public CDefaults::Owner
{
public:
    static constexpr const char* kClassName = "ProjMgrIF";
    static constexpr const char* kToolName = "Flash Loader";
    static constexpr std::uint32_t kResourceId = 6000;
    static constexpr const char* kOption = "-flashloader:";
    // A view update hint: show the defaults again (they were reloaded).
    static constexpr std::intptr_t kHintReloaded = 1;

    ProjMgrIF();
    ~ProjMgrIF() override;
    ProjMgrIF(const ProjMgrIF&) = delete;
    ProjMgrIF& operator=(const ProjMgrIF&) = delete;

    // The one tool, or null.
    static ProjMgrIF* Get();
    static void RegisterClass();

    const CString& GetName() const override;
    void Initialize(unsigned int flags) override;
    void SetProject(QVProject* project) override;
    bool ShowTool() override;
    void CloseTool() override;
    bool SaveModified() override;
    bool Save() override;
    std::vector<CString> GetProjectFileList() override;
    std::vector<CString> GetProjectFileList2() override;
    bool OnIdle(long count) override;
    std::vector<PreferencePageFactory> GetPreferencePages() override;

    // CDefaults::Owner
    void SetModified(bool modified) override;
    CString ProjectFolder() const override;
    CString LibraryPath() const override;

    void SetStatusFlag(bool flag);
    bool IsModified() const { return m_modified; }

    // Scans the raw command line for "-flashloader:": the first one is the
    // tool's; each further one is named as ignored in the "Error Log", once.
    void ProcessCommandLine();
    // Set by the option: the window opens at the next idle time and starts
    // the download itself, and the application ends with its exit code.
    bool IsAutoStart() const { return m_autoStart; }
    // Why the option is refused (a choice that is not skip, noskip or a
    // range written as one), or empty. A refused option opens no window: the
    // run ends with the failure code.
    const CString& GetCommandLineError() const { return m_commandLineError; }
    // The download the option asked for ended with `code`: the application
    // ends with it, once every run of the command line has ended.
    void CommandLineDownloadEnded(int code);

    CDefaults& Defaults() { return m_defaults; }
    QVProject* GetProject() const { return m_project; }
    tostream& GetLog() { return *m_log; }
    QVDocTemplate* GetDocTemplate() const { return m_template.get(); }
    zyn::Document* GetDocument() const { return m_document; }
    // A view of the tool is downloading.
    bool IsDownloading() const;
    // The frame showing the document went.
    void OnFrameDestroyed(zyn::Document* document);

private:
    QVProject* m_project = nullptr;
    std::unique_ptr<QVDocTemplate> m_template;
    zyn::Document* m_document = nullptr;
    CDefaults m_defaults{*this};
    bool m_modified = false;
    bool m_statusFlag = false;
    bool m_autoStart = false;
    bool m_shown = false;
    CString m_commandLineError;
    CString m_commandLineArgument;
    bool m_toldIgnoredOptions = false; // a further "-flashloader:" was named
    std::unique_ptr<tostream> m_log;
};
