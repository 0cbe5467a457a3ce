#pragma once

#include "app/tools/Helper.h"
#include "app/options/COptions.h"
#include "app/shell/CommandLineRuns.h"
#include "app/shell/waits/GuiWaitDeferral.h"
#include "app/shell/MacroHook.h"
#include "app/shell/MainFrameHost.h"
#include "app/tools/ProjectHost.h"
#include "app/shell/QVCommandLineInfo.h"
#include "app/shell/waits/ReplyWaitPump.h"
#include "app/shell/SettingsSaveStatus.h"
#include "app/tools/QuillaneConfig.h"
#include "app/shell/RecentFileList.h"
#include "app/tools/ToolInfo.h"
#include "platform/CString.h"
#include "platform/gui/AppObject.h"

#include <Qt>

class HelpPageShower;

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QVDocTemplate;
class CProjectclassDoc;
namespace zyn
{
class UnattendedEnd;
}
class QVProject;
class QWidget;
class QVTool;
class tostream;

namespace zyn
{
class Document;
}

// The application object: runs the start-up sequence, the main loop with idle
// processing, command routing into the hosted tools and the ordered shut-down;
// owns the tools, the host services, the project and the error log.
//
// Create it after the QApplication; there is one at a time (CProjMgrApp::Get).
class CProjMgrApp : public zyn::AppObject
{
public:
    // Exit codes of the process.
    static constexpr int kExitOleFailed = 9;
    static constexpr int kExitMainFrameFailed = 10;
    static constexpr int kExitXmlMissing = 12;
    // A run without a window refuses a command line with a flag nobody knows
    // or a file to open (the usage error of the BSD exit codes); with a
    // window the flag is ignored and no file is opened.
    static constexpr int kExitUsage = 64;
    static constexpr int kExitCrash = 86;

    // The process flags word: edition 2, not in-house.
    static constexpr unsigned int kProcessFlags = 4;

    // Command ids of the application's own commands.
    enum Command : std::uint32_t
    {
        ID_APP_ABOUT = 57664,
        ID_PREFERENCES = 32778,
        ID_CREDITS = 32788,
        ID_OPEN_SOURCE_INFO = 32833,
        ID_LOG_TOGGLE = 32789,
        ID_EDIT_CLEAR = 57632,
        ID_EDIT_COPY = 57634,
        ID_EDIT_CUT = 57635,
        ID_EDIT_PASTE = 57637,
        ID_EDIT_SELECT_ALL = 57642,
        ID_EDIT_UNDO = 57643,
        ID_EDIT_REDO = 57644,
        ID_FILE_OPEN = 57601,
        ID_TOOL_SAVE = 32775,
        ID_TOOL_SAVE_ALL = 32776,
    };

    // The start-up steps in their order.
    enum class StartupStep
    {
        CommonControls,
        RegistryRoot,
        OleInit,
        OleBusyDialogs,
        XmlCheck,
        ClassFactories,
        MessageFilter,
        Sockets,
        CommandLine,
        SuiteConfig,
        ProcessFlags,
        ToolsToShow,
        SplashSwitch,
        ControlsAndRecentFiles,
        Options,
        OutputSettings,
        DocTemplates,
        MainFrame,
        ErrorLog,
        CreateTools,
        BarLayout,
        ShowMainFrame,
        Project,
        ToolTree,
        FrameTitle,
        InitDone,
    };
    static constexpr int kStartupStepCount = 26;
    static const char* StartupStepName(StartupStep step);

    // The shut-down steps in their order.
    enum class ExitStep
    {
        MacroStop,
        MessageFilter,
        Project,
        Tools,
        ErrorLog,
        LogFile,
        OutputBar,
        ProjectBar,
        PageRegistry,
        HiddenDocument,
        Framework,
    };
    static const char* ExitStepName(ExitStep step);

    // The platform parts of start-up, replaceable so tests can run it without
    // touching the real settings or windows and can make each step fail.
    struct Hooks
    {
        // Called as each step begins; may throw (a fault during start-up).
        std::function<void(StartupStep)> onStartupStep;
        // Called as each shut-down step begins.
        std::function<void(ExitStep)> onExitStep;
        // Opens the settings under the organisation and product names.
        std::function<void(const CString& organisation, const CString& product)> openRegistryRoot;
        // The object-system start; false ends start-up with exit code 9.
        std::function<bool()> initObjectSystem;
        // The XML library check (it shows its own box); false: exit code 12.
        std::function<bool()> checkXml;
        // Parses the program's arguments into GetCommandLineInfo().
        std::function<void(CProjMgrApp&)> parseCommandLine;
        // Gives GetConfig() the system's fixed values.
        std::function<void(CProjMgrApp&)> applySuiteConfig;
        // The options load (pushes the link settings).
        std::function<void(CProjMgrApp&)> loadOptions;
        // The document templates.
        std::function<void(CProjMgrApp&)> createDocTemplates;
        // Shows the splash over the new main window.
        std::function<void(QWidget* frame)> showSplash;
        // Makes the main frame; null: exit code 10.
        std::function<std::unique_ptr<zyn::IMainFrame>(CProjMgrApp&)> createMainFrame;
        // The project handed to the tools at start-up (the empty project).
        std::function<std::unique_ptr<QVProject>()> createProject;
        // The macro recorder library (loaded when the application is made).
        std::function<void(MacroHook&)> loadMacroHook;
        // Ends the process at once (after Cancel in the serious-error box).
        std::function<void(int code)> terminate;
        // The keyboard modifiers held now (the log toggle command's branches).
        std::function<Qt::KeyboardModifiers()> keyboardModifiers;
        // File > Open: the project file the user picks, "" when cancelled.
        std::function<CString(CProjMgrApp&)> chooseProjectFile;
        // The Cancel of what a tool runs (a command's or a batch run's wait,
        // a run between its lines): a close on a signal asks for it first,
        // with why the runs end ("the suite was ended by SIGTERM").
        std::function<void(const CString& why)> cancelRuns;
        // A run nobody sees (no display, see HeadlessRun): its settings saves
        // wait out another program and say so on standard error. A run with a
        // window, a batch run such as -buildall too, never waits on one.
        bool headless = false;
    };

    // The log file's operations the log toggle command uses; the log-file
    // module installs them. Without them the command is disabled.
    struct LogFileControl
    {
        // Whether lines go to the file in this run.
        std::function<bool()> isLoggingEnabled;
        // True when logging stayed off for want of a file name.
        std::function<bool()> toggleLogging;
        std::function<void()> empty;
        // The file View opens: the one in use, else the one logging would
        // write; empty when there is none (logging into the project's folder
        // without a project).
        std::function<CString()> fileToView;
        // Why logging is off for this run only (the file failed); empty
        // when it is not.
        std::function<CString()> offForRun;
    };
    // The hooks of the real program; `arguments` are its command line after
    // the program's name, each argument its bytes as given
    // (commandline::ProgramArguments).
    static Hooks DefaultHooks(std::vector<CString> arguments = {});

    explicit CProjMgrApp(Hooks hooks = DefaultHooks());
    ~CProjMgrApp() override;

    // The application object, or null.
    static CProjMgrApp* Get();
    // The main frame's window, the parent of the tools' dialogs; null while
    // there is no application or no main frame (batch runs, tests).
    static QWidget* MainWindow();

    // start-up, main loop, shut-down: what main runs. Answers the exit code.
    int RunApplication();
    bool InitInstance();
    // The main loop; ends with ExitInstance and answers its result.
    int Run();
    int ExitInstance();
    int GetExitCode() const { return m_exitCode; }
    // A signal asking the program to end (SIGTERM, SIGHUP, SIGINT; see
    // EndSignals): what is running is cancelled and the main window closes as
    // its close box closes it, saving what a close saves. Nobody is there to
    // answer a box: from now on every box or dialog is closed with, or
    // answers, its safe answer, and its text goes to the "Error Log" and
    // standard error (UnattendedEnd). The close waits, as the close box's
    // does, for the end of a wait (put off) and of a run the command line
    // asked for (whose end closes the window); it is carried out once however
    // many signals come meanwhile (the program's main ends the process at
    // once on a second one), and no tool's save refuses it.
    void CloseOnSignal(int signal);
    // The first such signal, or 0: the process ends by it once shut-down
    // is through. While it stands, projector control keeps its cancel set.
    int GetEndSignal() const { return m_endSignal; }
    // Why runs end after such a signal, for their texts: "the suite was
    // ended by SIGTERM"; empty without one.
    CString EndSignalReason() const;
    // The code the process ends with, in place of the main loop's result (a
    // tool that ran a job from the command line tells how it went).
    void SetExitCode(int code) { m_exitCode = code; }
    // The runs the command line asked for ("-runbatch:", "-flashloader:"):
    // each tool that takes one on expects it here.
    CommandLineRuns& GetCommandLineRuns() { return m_commandLineRuns; }
    // `argument`'s run ended: the exit code becomes the worse run's (see
    // CommandLineRuns). Answers true when it was the last run asked for: the
    // caller then ends the application, as it would for its run alone. When
    // more than one ran and the start failed, each run's code is told.
    bool CommandLineRunEnded(const CString& argument, int code, CommandLineRuns::Outcome outcome,
                             const CString& word);
    bool IsInitDone() const { return m_initDone; }

    bool OnIdle(long count) override;
    // Active tool, then every other tool, then the application's own table.
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI) override;

    // Asked before the main window closes; false keeps the application running.
    bool SaveAllModified();
    // True while SaveAllModified asks the tools: a tool's Save may tell the
    // quit from the user's File > Save.
    bool IsSavingBeforeExit() const { return m_savingBeforeExit; }
    // Closes every active tool (the main frame's destruction, the project document closing).
    void CloseAllDocuments(bool endSession);

    void SetLogFileControl(LogFileControl control) { m_logFile = std::move(control); }
    // The log-file actions: the log toggle's Shift, Ctrl and plain branches,
    // also reached through commands of their own.
    void OpenLogFile();
    void EmptyLogFile();
    void ToggleLogging();
    // The Preferences dialog, opened at the output page or at the last page
    // shown; the options module installs it. Without it the command is disabled.
    void SetPreferencesDialog(std::function<void(bool outputPage)> show) { m_preferences = std::move(show); }
    void ShowPreferences(bool outputPage);

    // The hidden project document, made on the first call. A path names a
    // project file (".project" binary, ".exportedproject" XML): it is read,
    // its project class loaded, and it replaces the open project for every
    // tool. A file that cannot be read is reported and changes nothing.
    // Files dropped on the project bar, recent files and File > Open come here.
    zyn::Document* OpenDocumentFile(const CString& path);
    // A file the user opens (File > Open, a drop on the project bar, a recent
    // file): a ".projectclass" opens in the project-class editor (or brings
    // its open editor forward), a ".pcdelta" merges into the open project
    // class, anything else is a project.
    void OpenFile(const CString& path);
    // The project templates: ".project" first, then ".exportedproject".
    const std::vector<std::unique_ptr<QVDocTemplate>>& GetDocTemplates() const { return m_docTemplates; }

    // Only ".project" files are remembered.
    void AddToRecentFileList(const CString& path);
    const RecentFileList& GetRecentFileList() const { return m_recentFiles; }

    // The batch flag's silent box: IDIGNORE without showing anything in a batch run.
    int MessageBoxUnlessBatch(const char* text, unsigned int type = 0, unsigned int helpId = 0);
    bool IsBatch() const { return m_cmdInfo.m_bBatch; }
    void SetBatch(bool batch) { m_cmdInfo.m_bBatch = batch; }
    bool GetSplashSwitch() const { return m_splashSwitch; }

    QVCommandLineInfo& GetCommandLineInfo() { return m_cmdInfo; }
    QuillaneConfig& GetConfig() { return m_config; }

    // The tools.
    void CreateTools();
    // With `containToolErrors`, a tool that throws is logged and the others
    // still get the project (a project replacing one that is deleted next).
    void SetProjectOnTools(QVProject* project, bool containToolErrors = false);
    void NotifyTools(QVTool* sender, int code);
    QVTool* FindActiveTool(const CString& name);
    int SetToolModified(QVTool* tool, int value);
    int IsToolModified(QVTool* tool);
    int SetToolStatusFlag(QVTool* tool, int value);
    int GetToolStatusFlag(QVTool* tool);
    int GetToolSubStatusFlag(QVTool* tool);
    int SetToolActive(QVTool* tool, int on);
    bool IsToolActive(QVTool* tool);
    void UnloadTool(QVTool* tool);
    ToolInfo* GetActiveToolInfo();
    ToolInfo* FindToolInfo(QVTool* tool);
    std::vector<ToolInfo*> GetToolInfos() const;

    // The tools-to-show text the output panes are placed by: start-up copies
    // it from the suite configuration.
    const CString& GetToolsToShow() const { return m_toolsToShow; }
    void SetToolsToShow(const CString& names) { m_toolsToShow = names; }
    unsigned int GetProcessFlags() const { return m_processFlags; }
    // Bit 0 of the process flags: never set in this system.
    bool IsInternalEdition() const { return (m_processFlags & 1) != 0; }

    tostream* GetErrorLog() const { return m_errorLog.get(); }
    QVProject* GetProject() const { return m_project.get(); }
    Helper& GetHelper() { return m_helper; }
    zyn::IMainFrame* GetMainFrame() const { return m_mainFrame.get(); }
    // Destroys the main frame (the window closed).
    void DestroyMainFrame();
    const MacroHook& GetMacroHook() const { return m_macroHook; }
    // The user options (loaded at start-up by the options hook).
    COptions& GetOptions() { return m_options; }

private:
    void RegisterCommands();
    bool RunStartupSteps();
    void Step(StartupStep step);
    void ExitStepBegins(ExitStep step);
    void ReportLoopException();
    void CreateProjectTemplates();
    bool OpenProject(const CString& path);
    void OnFileOpen();
    void MergeDeltaFile(const CString& path);
    // File > Save and Save All: what the active window or tool, or every one,
    // has to save.
    CProjectclassDoc* ActiveProjectclass() const;
    std::vector<CProjectclassDoc*> OpenProjectclasses() const;
    bool CanSaveActive();
    void SaveActive();
    bool CanSaveAll();
    void SaveAll();
    void OpenSourceInfo();
    void OnLogToggle();
    void PostSignalClose();
    void CarryOutSignalClose();
    // The recent file list into the settings, once, at the end.
    void SaveRecentFiles();

    Hooks m_hooks;
    // Once a signal asked for the end: boxes nobody answers. First, so that
    // it outlives everything that may raise one on the way out.
    std::unique_ptr<zyn::UnattendedEnd> m_unattendedEnd;
    // Every tool's links wait for their replies through it, for as long as
    // the application exists (declared before the tools, so it outlives them).
    zyn::ReplyWaitPump m_replyWaitPump;
    zyn::ReplyWaitHookScope m_replyWaitScope{m_replyWaitPump};
    // A link settings change made during a wait is carried out after it.
    zyn::GuiWaitDeferral m_waitDeferral;
    zyn::WaitDeferralHookScope m_waitDeferralScope{m_waitDeferral};
    std::vector<std::unique_ptr<ToolInfo>> m_tools;
    Helper m_helper;
    // The status bar's text while settings wait to be saved.
    std::unique_ptr<SettingsSaveStatus> m_settingsSaveStatus;
    ProjectHost m_projectHost;
    MacroHook m_macroHook;
    COptions m_options;
    std::unique_ptr<tostream> m_errorLog;
    int m_exitCode = -1;
    int m_endSignal = 0;
    bool m_signalClosePosted = false;
    CommandLineRuns m_commandLineRuns;
    QuillaneConfig m_config;
    QVCommandLineInfo m_cmdInfo;
    bool m_splashSwitch = false;
    unsigned int m_processFlags = 0;
    CString m_toolsToShow;
    RecentFileList m_recentFiles{9};
    std::unique_ptr<zyn::IMainFrame> m_mainFrame;
    std::unique_ptr<QVProject> m_project;
    std::vector<std::unique_ptr<QVDocTemplate>> m_docTemplates;
    zyn::Document* m_projectDocument = nullptr;
    bool m_initDone = false;
    bool m_savingBeforeExit = false;
    bool m_recentFilesLoaded = false;
    int m_frameworkResult = 0;
    LogFileControl m_logFile;
    std::function<void(bool)> m_preferences;
    // The open-source page, and our own window for it where the desktop
    // cannot open it.
    std::unique_ptr<HelpPageShower> m_sourcePage;
    CString m_sourcePageFolder;
};
