#include "app/shell/CProjMgrApp.h"
#include "app/shell/CommandLineFiles.h"
#include "platform/TextEncoding.h"

#include "app/help/CCreditsDlg.h"
#include "app/shell/CMainFrame.h"
#include "app/help/CSplashWnd.h"
#include "app/shell/end/CrashGuard.h"
#include "app/shell/end/EndSignals.h"
#include "app/shell/end/UnattendedEnd.h"
#include "app/shell/FrameStatusBar.h"
#include "app/widgets/FocusedEdit.h"
#include "app/tools/GuiPageRegistry.h"
#include "app/help/HelpAssistDlg.h"
#include "app/help/HelpWindow.h"
#include "app/shell/MainFrameResources.h"
#include "app/shell/ModuleDirectory.h"
#include "app/widgets/Opener.h"
#include "app/tools/QVDocTemplate.h"
#include "app/shell/QVProjectBar.h"
#include "app/tools/QVToolFrame.h"
#include "app/tools/QVTool.h"
#include "app/shell/XmlSupportCheck.h"
#include "log/core/ExitCleanup.h"
#include "log/core/LogChannel.h"
#include "log/core/LogListeners.h"
#include "log/core/LogFile.h"
#include "log/core/OutputSettings.h"
#include "persist/streams/DebugLog.h"
#include "log/streams/tostream.h"
#include "platform/FileExists.h"
#include "platform/MessageBoxService.h"
#include "platform/QVException.h"
#include "platform/gui/Application.h"
#include "platform/gui/CommandLineInfo.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/settings/Profile.h"
#include "project/CProjectDoc.h"
#include "project/CProjectView.h"
#include "project/CProjectclassDoc.h"
#include "project/CProjectclassView.h"
#include "project/ProjectFile.h"
#include "project/QVProject.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include <unistd.h>

namespace
{
CProjMgrApp* g_app = nullptr;

// The registry root: organisation and product.
constexpr const char* kOrganisation = "Corvant";
// How long a settings save may hold the window while it waits for another
// program before it goes on behind it, and how long the last try at the end
// may wait.
constexpr std::uint32_t kSettingsHoldMs = 1000;
constexpr std::uint32_t kLastSettingsSaveMs = 3000;
constexpr const char* kProduct = "ZYN Quillane";
constexpr const char* kManifestName = "ZYN_Quillane_Plen_Manifest.html";
// The project-class editor's template follows the two project templates.
constexpr std::size_t kProjectclassTemplate = 2;

bool ClipboardHasText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasText();
}

// Names of a tools list: runs of characters that are neither comma nor blank.
std::vector<CString> SplitToolNames(const CString& text)
{
    std::vector<CString> names;
    const std::string& s = text.str();
    std::size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && (s[i] == ',' || s[i] == ' '))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ',' && s[i] != ' ')
            ++i;
        if (i > start)
            names.emplace_back(s.substr(start, i - start));
    }
    return names;
}

// Whether `info` is still one of the records: a tool may unload another while
// the host walks a copy of the list, and the unloaded record is freed, so it is
// compared by address and never read.
bool StillHosted(const std::vector<std::unique_ptr<ToolInfo>>& tools, const ToolInfo* info)
{
    return std::any_of(tools.begin(), tools.end(), [info](const auto& held) { return held.get() == info; });
}

const char* const kStartupStepNames[] = {
    "common controls",
    "registry root",
    "object system",
    "busy dialogs off",
    "XML check",
    "class factories",
    "message filter",
    "sockets",
    "command line",
    "suite configuration",
    "process flags",
    "tools to show",
    "splash switch",
    "controls and recent files",
    "options",
    "output settings",
    "document templates",
    "main frame",
    "error log",
    "tools",
    "bar layout",
    "show main frame",
    "project",
    "tool tree",
    "frame title",
    "init done",
};
static_assert(std::size(kStartupStepNames) == CProjMgrApp::kStartupStepCount);

const char* const kExitStepNames[] = {
    "macro stop", "message filter", "project",       "tools",           "error log", "log file",
    "output bar", "project bar",    "page registry", "hidden document", "framework",
};
} // namespace

const char* CProjMgrApp::StartupStepName(StartupStep step)
{
    return kStartupStepNames[static_cast<int>(step)];
}

const char* CProjMgrApp::ExitStepName(ExitStep step)
{
    return kExitStepNames[static_cast<int>(step)];
}

CProjMgrApp::Hooks CProjMgrApp::DefaultHooks(std::vector<CString> arguments)
{
    Hooks hooks;
    hooks.openRegistryRoot = [](const CString& organisation, const CString& product)
    {
        QCoreApplication::setOrganizationName(organisation.ToQString());
        QCoreApplication::setApplicationName(product.ToQString());
        zyn::OpenProfile(organisation, product);
    };
    // The object system, the class factories, the message filter and the
    // sockets have no counterpart here; their steps keep their place.
    hooks.initObjectSystem = [] { return true; };
    hooks.checkXml = [] { return CheckXmlSupport(); };
    hooks.showSplash = [](QWidget* frame) { CSplashWnd::ShowSplash(frame, true); };
    hooks.parseCommandLine = [arguments = std::move(arguments)](CProjMgrApp& app)
    { zyn::ParseCommandLine(app.GetCommandLineInfo(), arguments); };
    hooks.applySuiteConfig = [](CProjMgrApp& app) { app.GetConfig().SetBuildDefaults(); };
    hooks.loadOptions = [](CProjMgrApp& app) { app.GetOptions().Load(); };
    hooks.loadMacroHook = [](MacroHook& hook)
    {
        const std::string path = MacroHook::DefaultPath();
        if (!path.empty() && std::filesystem::exists(path))
            hook.Load(path);
    };
    hooks.terminate = [](int code) { _exit(code); };
    hooks.keyboardModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    hooks.chooseProjectFile = [](CProjMgrApp& app)
    {
        zyn::IMainFrame* frame = app.GetMainFrame();
        const QString path = QFileDialog::getOpenFileName(
            frame ? frame->GetWindow() : nullptr, QStringLiteral("Open"), QString(),
            QStringLiteral("All Supported Files (*.project *.exportedproject *.projectclass *.pcdelta);;"
                           "Project Files (*.project);;Exported Project Files (*.exportedproject);;"
                           "Projectclass Files (*.projectclass);;"
                           "ZYN Quillane Delta Projectclass files (*.pcdelta)"));
        return CString::FromQString(path);
    };
    return hooks;
}

CProjMgrApp::CProjMgrApp(Hooks hooks) : m_hooks(std::move(hooks)), m_helper(*this), m_projectHost(*this)
{
    g_app = this;
    m_logFile.isLoggingEnabled = [] { return LogFile::IsLoggingEnabled(); };
    m_logFile.toggleLogging = [] { return LogFile::GetInstance().ToggleLogging(); };
    m_logFile.empty = [] { LogFile::GetInstance().Empty(); };
    m_logFile.fileToView = [] { return CString(LogFile::FileToView().c_str()); };
    m_logFile.offForRun = [] { return OutputSettings::GetInstance().logToFileOffForRun; };
    if (m_hooks.loadMacroHook)
        m_hooks.loadMacroHook(m_macroHook);
    RegisterCommands();
    // The main window's status bar, once there is one.
    const auto statusBar = [this]
    {
        auto* frame = dynamic_cast<CMainFrame*>(m_mainFrame.get());
        return frame ? frame->GetFrameStatusBar() : nullptr;
    };
    m_settingsSaveStatus = std::make_unique<SettingsSaveStatus>(
        [statusBar](const QString& text)
        {
            FrameStatusBar* bar = statusBar();
            if (bar)
                bar->GetWaitTexts().SetStanding(text);
            return bar != nullptr;
        },
        [] { return zyn::GetProfile().SavesPending(); });
    m_replyWaitPump.SetWaitTexts(
        [statusBar]
        {
            FrameStatusBar* bar = statusBar();
            return bar ? &bar->GetWaitTexts() : nullptr;
        });
}

CProjMgrApp::~CProjMgrApp()
{
    // Whatever shut-down did not get to (a test that never ran it).
    if (!m_docTemplates.empty())
        QVProjectBar::SetOpenFileHandler({});
    m_docTemplates.clear();
    m_project.reset();
    m_tools.clear();
    m_mainFrame.reset();
    // The settings' worker tells this application's status bar: it ends here
    // at the latest.
    zyn::GetProfile().FinishSaves(kLastSettingsSaveMs);
    if (g_app == this)
        g_app = nullptr;
}

CProjMgrApp* CProjMgrApp::Get()
{
    return g_app;
}

QWidget* CProjMgrApp::MainWindow()
{
    CProjMgrApp* app = Get();
    zyn::IMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? frame->GetWindow() : nullptr;
}

// ---------------------------------------------------------------------------
// Start-up

int CProjMgrApp::RunApplication()
{
    if (!InitInstance())
        return ExitInstance();
    return Run();
}

void CProjMgrApp::Step(StartupStep step)
{
    if (m_hooks.onStartupStep)
        m_hooks.onStartupStep(step);
}

bool CProjMgrApp::InitInstance()
{
    try
    {
        return RunStartupSteps();
    }
    catch (...)
    {
        if (crash::ShowSeriousErrorBox() != zyn::IDRETRY)
        {
            m_exitCode = kExitCrash;
            if (m_hooks.terminate)
                m_hooks.terminate(kExitCrash);
            return false;
        }
        crash::ShowInitializationErrorBox();
        return false;
    }
}

bool CProjMgrApp::RunStartupSteps()
{
    using S = StartupStep;
    Step(S::CommonControls);

    Step(S::RegistryRoot);
    if (m_hooks.openRegistryRoot)
        m_hooks.openRegistryRoot(kOrganisation, kProduct);

    Step(S::OleInit);
    if (m_hooks.initObjectSystem && !m_hooks.initObjectSystem())
    {
        zyn::AfxMessageBox("MFC/OLE Initialization failed.");
        m_exitCode = kExitOleFailed;
        return false;
    }

    Step(S::OleBusyDialogs);

    Step(S::XmlCheck);
    if (m_hooks.checkXml && !m_hooks.checkXml())
    {
        m_exitCode = kExitXmlMissing;
        return false;
    }

    Step(S::ClassFactories);
    Step(S::MessageFilter);
    Step(S::Sockets);

    Step(S::CommandLine);
    if (m_hooks.parseCommandLine)
        m_hooks.parseCommandLine(*this);
    // A window never waits on another program for its settings: a save that
    // waits for one goes on behind it (the status bar says so) and lands
    // once that program lets go. That holds for a batch run with a window
    // (-buildall) as well. A run nobody sees has no window to keep alive: it
    // waits the save out, saying so on its error output.
    if (m_hooks.headless)
        zyn::GetProfile().SaveOnAWorker(std::nullopt,
                                        [](const CString& text)
                                        {
                                            if (!text.IsEmpty())
                                                std::fprintf(stderr, "zynplen: %s\n", text.GetString());
                                        });
    else
        zyn::GetProfile().SaveOnAWorker(kSettingsHoldMs, [status = m_settingsSaveStatus.get()](const CString& text)
                                        { status->Heard(text); });

    Step(S::SuiteConfig);
    if (m_hooks.applySuiteConfig)
        m_hooks.applySuiteConfig(*this);

    Step(S::ProcessFlags);
    m_processFlags = kProcessFlags;

    Step(S::ToolsToShow);
    m_toolsToShow = m_config.m_toolsToShow;

    Step(S::SplashSwitch);
    m_splashSwitch = m_cmdInfo.m_bShowSplash;
    CSplashWnd::SetSplashSwitch(m_splashSwitch);

    Step(S::ControlsAndRecentFiles);
    m_recentFiles.Load(zyn::GetProfile());
    m_recentFilesLoaded = true;

    Step(S::Options);
    if (m_hooks.loadOptions)
        m_hooks.loadOptions(*this);

    Step(S::OutputSettings);
    {
        // Unlimited output lasts for one run only.
        OutputSettings& settings = OutputSettings::GetInstance();
        if (settings.unlimitedOutput)
        {
            settings.unlimitedOutput = false;
            settings.SaveToRegistry();
        }
        // From here on every completed line goes to the log file and every
        // named stream's lines to the debug log, as the settings ask.
        LogFile::GetInstance();
        DebugLog::GetInstance();
    }

    Step(S::DocTemplates);
    CreateProjectTemplates();
    if (m_hooks.createDocTemplates)
        m_hooks.createDocTemplates(*this);

    Step(S::MainFrame);
    m_mainFrame = m_hooks.createMainFrame ? m_hooks.createMainFrame(*this) : nullptr;
    if (!m_mainFrame)
    {
        m_exitCode = kExitMainFrameFailed;
        return false;
    }
    if (m_hooks.showSplash)
        m_hooks.showSplash(m_mainFrame->GetWindow());
    // The templates came first; their frames belong in the frame's MDI area.
    if (auto* frame = dynamic_cast<CMainFrame*>(m_mainFrame.get()))
        for (const auto& docTemplate : m_docTemplates)
            if (!docTemplate->GetMdiArea())
                docTemplate->SetMdiArea(frame->GetMdiArea());

    Step(S::ErrorLog);
    m_errorLog = std::make_unique<tostream>("Error Log", 256);
    // Nothing reads such a flag; said, so a mistyped option is not taken
    // for one that ran.
    for (const CString& flag : m_cmdInfo.GetUnknownFlags())
        *m_errorLog << LogError << zyn::Readable(flag) << " is ignored: the suite knows no such option."
                    << LogNormal << std::endl;
    // No file named there is opened; one that is not there was most likely
    // meant as something else (a mistyped "/rnubatch:a.bf").
    for (const CString& file : m_cmdInfo.GetNamedFiles())
        if (const CString notThere = zyn::commandline::NotThereWithAWindow(file); !notThere.IsEmpty())
            *m_errorLog << LogError << notThere << LogNormal << std::endl;

    Step(S::CreateTools);
    CreateTools();

    Step(S::BarLayout);
    m_mainFrame->RestoreBarLayout();

    Step(S::ShowMainFrame);
    m_mainFrame->ShowFrame();
    m_settingsSaveStatus->BarShown();

    Step(S::Project);
    m_project = m_hooks.createProject ? m_hooks.createProject() : std::make_unique<QVProject>();
    SetProjectOnTools(m_project.get());

    Step(S::ToolTree);
    m_mainFrame->RefreshToolTree(true, nullptr, nullptr);

    Step(S::FrameTitle);
    m_mainFrame->OnUpdateFrameTitle(true);

    Step(S::InitDone);
    m_initDone = true;
    return true;
}

bool CProjMgrApp::CommandLineRunEnded(const CString& argument, int code, CommandLineRuns::Outcome outcome,
                                      const CString& word)
{
    const bool last = m_commandLineRuns.Ended(argument, code, outcome, word);
    m_exitCode = m_commandLineRuns.ExitCode();
    // After a signal asked for the end, a box would hold it until answered,
    // and at a logout nobody answers: the summary goes to the "Error Log"
    // (standard error without a window).
    if (last)
        if (const CString summary = m_commandLineRuns.Summary(); !summary.IsEmpty())
        {
            if (m_endSignal != 0 && m_errorLog)
                *m_errorLog << LogError << summary << std::endl << LogNormal;
            else
                zyn::MessageBox(summary.GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
        }
    return last;
}

// ---------------------------------------------------------------------------
// Main loop

void CProjMgrApp::ReportLoopException()
{
    if (crash::ShowSeriousErrorBox() != zyn::IDRETRY)
    {
        m_exitCode = kExitCrash;
        if (m_hooks.terminate)
            m_hooks.terminate(kExitCrash);
        QCoreApplication::exit(kExitCrash);
        return;
    }
    // Retry: the loop goes on as if input had just arrived.
    GetIdleDriver().Rearm();
}

int CProjMgrApp::Run()
{
    // As the class library: without a main window there is nothing to run.
    if (m_mainFrame)
    {
        // A signal that came during start-up closes the window now.
        if (m_endSignal != 0)
            PostSignalClose();
        auto previous = zyn::Application::SetExceptionReporter([this](std::exception_ptr, const char*)
                                                               { ReportLoopException(); });
        m_frameworkResult = AppObject::Run();
        zyn::Application::SetExceptionReporter(std::move(previous));
    }
    // Nothing queued to the loop runs any more, and the "Error Log" goes with
    // the frame: what is not yet told is told in a box.
    m_helper.ShutDownBegins();
    DestroyMainFrame();
    return ExitInstance();
}

void CProjMgrApp::CloseOnSignal(int signal)
{
    if (m_endSignal == 0)
        m_endSignal = signal;
    // Nobody answers a box at a logout: those up are closed with the answer
    // that changes nothing, and no new one waits. A run without a window
    // echoes its "Error Log" on standard error already.
    if (!m_unattendedEnd)
        m_unattendedEnd = std::make_unique<zyn::UnattendedEnd>(!m_hooks.headless);
    // Whatever waits ends sooner, as at its Cancel: a put-off close follows
    // the wait's end.
    if (m_hooks.cancelRuns)
        m_hooks.cancelRuns(EndSignalReason());
    PostSignalClose();
}

CString CProjMgrApp::EndSignalReason() const
{
    if (m_endSignal == 0)
        return {};
    return CString("the suite was ended by ") + zyn::EndSignals::Name(m_endSignal).c_str();
}

void CProjMgrApp::PostSignalClose()
{
    // From the loop, not from within the notifier that read the signal: a
    // second signal read meanwhile adds nothing to the close asked for.
    if (std::exchange(m_signalClosePosted, true))
        return;
    QTimer::singleShot(0, QCoreApplication::instance(),
                       []
                       {
                           if (CProjMgrApp* app = Get())
                               app->CarryOutSignalClose();
                       });
}

void CProjMgrApp::CarryOutSignalClose()
{
    m_signalClosePosted = false;
    // During start-up the main loop carries it out once it runs.
    if (!m_initDone || !m_mainFrame)
        return;
    QWidget* window = m_mainFrame->GetWindow();
    // Closed already: a second close would close the tools again.
    if (!window || window->isHidden())
        return;
    // A run the command line asked for ends the application itself, telling
    // how it ended (interrupted by the Cancel above); closed under it, it
    // would end without a word.
    if (!m_commandLineRuns.AllEnded())
        return;
    // A box or dialog waits for its answer with the code that raised it on
    // the stack, as the close box does (it cannot be reached then): the close
    // follows once it has been answered, which the end does at once with the
    // answer that changes nothing (UnattendedEnd).
    if (QWidget* modal = QApplication::activeModalWidget())
    {
        const auto again = []
        {
            if (CProjMgrApp* app = Get())
                app->PostSignalClose();
        };
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            QObject::connect(dialog, &QDialog::finished, dialog, again, Qt::SingleShotConnection);
        else
            QObject::connect(modal, &QObject::destroyed, QCoreApplication::instance(), again,
                             Qt::SingleShotConnection);
        return;
    }
    // During a wait the window puts the close off until the wait has ended.
    window->close();
}

bool CProjMgrApp::OnIdle(long count)
{
    if (AppObject::OnIdle(count))
        return true;
    FlushLogListeners();
    bool more = false;
    for (ToolInfo* info : GetToolInfos())
    {
        if (!StillHosted(m_tools, info))
            continue; // unloaded by an earlier tool's idle call
        try
        {
            if (info->GetTool()->OnIdle(count))
                more = true;
        }
        catch (...)
        {
            // A tool's failure must not starve the others of idle time.
        }
    }
    return more;
}

bool CProjMgrApp::OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI)
{
    try
    {
        ToolInfo* active = GetActiveToolInfo();
        if (active && active->OnCmdMsg(id, kind, cmdUI))
            return true;
        for (ToolInfo* info : GetToolInfos())
        {
            if (info == active || !StillHosted(m_tools, info))
                continue;
            if (info->OnCmdMsg(id, kind, cmdUI))
                return true;
        }
    }
    catch (...)
    {
        // Logged by the tool's record; the remaining tools are not asked.
    }
    return CommandTarget::OnCmdMsg(id, kind, cmdUI);
}

// ---------------------------------------------------------------------------
// Shut-down

bool CProjMgrApp::SaveAllModified()
{
    if (!m_project || m_project->IsFrozen() || !m_initDone)
        return true;
    m_savingBeforeExit = true;
    const auto done = qScopeGuard([this] { m_savingBeforeExit = false; });
    for (ToolInfo* info : GetToolInfos())
    {
        if (StillHosted(m_tools, info) && info->modified && info->active && !info->GetTool()->Save())
        {
            // The close is refused and the program goes on; but not when a
            // signal asked for the end: nobody is there to go on with it, and
            // the one who sent it ends the program anyway. What was not
            // saved is told.
            if (m_endSignal == 0)
                return false;
            zyn::TellAtTheEnd(CString("Tool \"") + info->GetTool()->GetName() +
                              "\" did not save what it changed before the end (" + EndSignalReason() + ").");
        }
    }
    return true;
}

void CProjMgrApp::CloseAllDocuments(bool endSession)
{
    // A project closed under a wait: its tools' windows and documents go once
    // the wait has ended, not under the code that waits.
    if (zyn::GuiWaits::IsWaiting())
    {
        zyn::GuiWaits::RunAfterWaits(
            [endSession]
            {
                if (CProjMgrApp* app = Get())
                    app->CloseAllDocuments(endSession);
            });
        return;
    }
    for (ToolInfo* info : GetToolInfos())
        if (StillHosted(m_tools, info) && info->active)
            info->GetTool()->CloseTool();
}

void CProjMgrApp::DestroyMainFrame()
{
    m_mainFrame.reset();
}

void CProjMgrApp::ExitStepBegins(ExitStep step)
{
    if (m_hooks.onExitStep)
        m_hooks.onExitStep(step);
}

int CProjMgrApp::ExitInstance()
{
    using E = ExitStep;
    try
    {
        // Also after a failed start-up, when the loop never ran: a failure
        // not yet told, or met by the tools' last saves below, is a box.
        m_helper.ShutDownBegins();
        ExitStepBegins(E::MacroStop);
        m_macroHook.Stop();
        CSplashWnd::CloseSplash();
        HelpAssistDlg::DestroyInstance();
        m_sourcePage.reset();

        ExitStepBegins(E::MessageFilter);

        ExitStepBegins(E::Project);
        m_project.reset();
        if (m_initDone)
            SetProjectOnTools(nullptr);
        m_initDone = false;

        ExitStepBegins(E::Tools);
        std::vector<std::unique_ptr<ToolInfo>> tools = std::move(m_tools);
        m_tools.clear();
        for (auto& info : tools)
            info.reset();

        ExitStepBegins(E::ErrorLog);
        m_errorLog.reset();

        ExitStepBegins(E::LogFile);
        // After a signal nobody reads a box: the last try of the settings,
        // and what it could not save, come while the log file still takes
        // the "Error Log"'s lines (the try below then finds nothing left).
        if (m_endSignal != 0)
        {
            SaveRecentFiles();
            zyn::GetProfile().FinishSaves(kLastSettingsSaveMs);
            m_helper.ShutDownBegins();
        }
        LogFile::DestroyInstance();
        DebugLog::GetInstance().Shutdown();
        // A failure found above (in a log listener, maybe: the last lines
        // the tools wrote) waits for a turn of the loop that never comes:
        // its box is shown here, outside every listener.
        m_helper.ShutDownBegins();

        // The output bar and the project bar belong to the main frame (still
        // there only when start-up failed after making it).
        ExitStepBegins(E::OutputBar);
        DestroyMainFrame();
        ExitStepBegins(E::ProjectBar);
        ExitStepBegins(E::PageRegistry);
        FreePageRegistry();
        ExitStepBegins(E::HiddenDocument);
        QVProjectBar::SetOpenFileHandler({});
        m_projectDocument = nullptr;
        m_docTemplates.clear();

        ExitStepBegins(E::Framework);
        SaveRecentFiles();
        // Settings still waiting for another program get one last try; what
        // is lost is told in the box below.
        zyn::GetProfile().FinishSaves(kLastSettingsSaveMs);
        zyn::RunExitCleanups();
        m_helper.ShutDownBegins();
    }
    catch (...)
    {
        // Shut-down goes on regardless.
    }
    if (m_exitCode == -1)
        m_exitCode = m_frameworkResult;
    return m_exitCode;
}

void CProjMgrApp::SaveRecentFiles()
{
    // A start-up that never read the list must not wipe the stored one.
    if (std::exchange(m_recentFilesLoaded, false))
        m_recentFiles.Save(zyn::GetProfile());
}

// ---------------------------------------------------------------------------
// Project documents

void CProjMgrApp::CreateProjectTemplates()
{
    const auto makeTemplate = [](std::uint32_t id)
    {
        return std::make_unique<QVDocTemplate>(
            nullptr, id, [] { return std::make_unique<CProjectDoc>(); },
            [] { return std::make_unique<QVToolFrame>(); }, [] { return std::make_unique<CProjectView>(); });
    };
    m_docTemplates.clear();
    m_docTemplates.push_back(makeTemplate(CProjectDoc::kProjectTemplateId));
    m_docTemplates.push_back(makeTemplate(CProjectDoc::kExportedProjectTemplateId));

    // The project-class editor: a plain child frame; its keys come before the
    // main window's, so its Ctrl+S and Ctrl+R win while it is active.
    auto projectclass = std::make_unique<QVDocTemplate>(
        nullptr, CProjectclassDoc::kTemplateId, [] { return std::make_unique<CProjectclassDoc>(); },
        [] { return std::make_unique<zyn::MdiChildFrame>(); },
        [this]
        {
            auto view = std::make_unique<CProjectclassView>(nullptr, this);
            view->SetStatusSink(
                [this](const CString& text)
                {
                    if (m_mainFrame)
                        m_mainFrame->SetStatusText(text);
                });
            return view;
        });
    projectclass->SetDocName(CProjectclassDoc::kDocName);
    projectclass->SetAccelTable(
        zyn::AccelTable::Merge(CProjectclassView::FrameAccelerators(), mainframe::MainAccelerators()));
    m_docTemplates.push_back(std::move(projectclass));
    // Files dropped on the project bar and recent files open here, inside
    // event handlers: nothing a tool throws while taking the project may leave.
    QVProjectBar::SetOpenFileHandler(
        [this](const CString& path)
        {
            try
            {
                OpenFile(path);
            }
            catch (...)
            {
                if (m_errorLog && !IsNullStream(*m_errorLog))
                    *m_errorLog << LogError << "Opening \"" << path << "\" failed." << LogNormal << std::endl;
            }
        });
}

zyn::Document* CProjMgrApp::OpenDocumentFile(const CString& path)
{
    // Another project replaces the tools' one: not under the code of a wait,
    // which may go on with it. Opened once the wait has ended, told.
    if (!path.IsEmpty() && zyn::GuiWaits::IsWaiting())
    {
        if (m_mainFrame)
            m_mainFrame->TellAboutWait(CString("\"") + path + "\" opens once the wait for " +
                                       CString::FromQString(zyn::GuiWaits::What()) + " has ended.");
        zyn::GuiWaits::RunAfterWaits(
            [path]
            {
                if (CProjMgrApp* app = Get())
                    app->OpenDocumentFile(path);
            });
        return m_projectDocument;
    }
    if (!m_projectDocument && !m_docTemplates.empty())
        m_projectDocument = m_docTemplates.front()->CreateNewDocument();
    if (m_mainFrame)
        m_mainFrame->SetStatusText(CString());
    if (!path.IsEmpty())
        OpenProject(path);
    return m_projectDocument;
}

bool CProjMgrApp::OpenProject(const CString& path)
{
    std::unique_ptr<QVProject> project;
    CString failure;
    try
    {
        project = ProjectFile::Load(path);
    }
    catch (const QVException& error)
    {
        failure = error.GetMessage();
    }
    catch (const std::exception& error) // the binary and XML archives' errors
    {
        failure = CString("The file \"") + path + "\" is not a readable project file (" + error.what() + ").";
    }
    if (!project)
    {
        if (m_errorLog && !IsNullStream(*m_errorLog))
            *m_errorLog << LogError << failure << LogNormal << std::endl;
        MessageBoxUnlessBatch(failure, zyn::MB_OK | zyn::MB_ICONERROR);
        return false;
    }

    // The class file and the project's delta; failures are in the error log.
    if (!project->GetProjectclass().IsEmpty())
        project->LoadProjectclass();

    // The tools let go of the old project before it goes.
    std::unique_ptr<QVProject> previous = std::move(m_project);
    m_project = std::move(project);
    SetProjectOnTools(m_project.get(), true);
    previous.reset();

    AddToRecentFileList(path);
    if (m_mainFrame)
    {
        if (auto* bar = dynamic_cast<QVProjectBar*>(m_mainFrame->GetProjectBar()))
            bar->SetProjectName(m_project->GetName());
        m_mainFrame->RefreshToolTree(true, nullptr, nullptr);
    }
    return true;
}

void CProjMgrApp::OnFileOpen()
{
    if (!m_hooks.chooseProjectFile)
        return;
    const CString path = m_hooks.chooseProjectFile(*this);
    if (!path.IsEmpty())
        OpenFile(path);
}

void CProjMgrApp::OpenFile(const CString& path)
{
    const QString suffix = QFileInfo(path.ToQString()).suffix().toLower();
    if (suffix == QLatin1String("pcdelta"))
    {
        MergeDeltaFile(path);
        return;
    }
    if (suffix != QLatin1String("projectclass") || m_docTemplates.size() <= kProjectclassTemplate)
    {
        OpenDocumentFile(path);
        return;
    }
    // A class already open in an editor is brought forward, not opened twice.
    const QString wanted = QFileInfo(path.ToQString()).absoluteFilePath();
    for (CProjectclassDoc* document : OpenProjectclasses())
    {
        if (QFileInfo(document->GetPathName().ToQString()).absoluteFilePath() != wanted)
            continue;
        const std::vector<zyn::MdiChildFrame*> frames = document->GetFrames();
        if (!frames.empty() && frames.front()->mdiArea())
            frames.front()->mdiArea()->setActiveSubWindow(frames.front());
        return;
    }
    m_docTemplates[kProjectclassTemplate]->OpenDocumentFile(path);
}

void CProjMgrApp::MergeDeltaFile(const CString& path)
{
    CProjectclassDoc* target = ActiveProjectclass();
    if (!target)
    {
        const std::vector<CProjectclassDoc*> open = OpenProjectclasses();
        if (open.size() == 1)
            target = open.front();
    }
    if (!target)
    {
        MessageBoxUnlessBatch(CString("A delta file is merged into a project class: open the project class, "
                                      "then open \"") +
                                  path + "\" again.",
                              zyn::MB_OK | zyn::MB_ICONINFORMATION);
        return;
    }
    target->MergeDelta(path);
}

std::vector<CProjectclassDoc*> CProjMgrApp::OpenProjectclasses() const
{
    std::vector<CProjectclassDoc*> documents;
    if (m_docTemplates.size() > kProjectclassTemplate)
        for (zyn::Document* document : m_docTemplates[kProjectclassTemplate]->GetDocuments())
            if (auto* projectclass = dynamic_cast<CProjectclassDoc*>(document))
                documents.push_back(projectclass);
    return documents;
}

CProjectclassDoc* CProjMgrApp::ActiveProjectclass() const
{
    auto* frame = m_mainFrame ? dynamic_cast<CMainFrame*>(m_mainFrame.get()) : nullptr;
    QMdiArea* area = frame ? frame->GetMdiArea() : nullptr;
    auto* child = area ? qobject_cast<zyn::MdiChildFrame*>(area->activeSubWindow()) : nullptr;
    return child ? dynamic_cast<CProjectclassDoc*>(child->GetActiveDocument()) : nullptr;
}

bool CProjMgrApp::CanSaveActive()
{
    if (CProjectclassDoc* document = ActiveProjectclass())
        return document->IsModified();
    const ToolInfo* info = GetActiveToolInfo();
    return info && info->active && info->modified;
}

void CProjMgrApp::SaveActive()
{
    if (CProjectclassDoc* document = ActiveProjectclass())
    {
        if (document->IsModified())
            document->Save();
        return;
    }
    ToolInfo* info = GetActiveToolInfo();
    if (info && info->active && info->modified)
        info->GetTool()->Save();
}

bool CProjMgrApp::CanSaveAll()
{
    for (CProjectclassDoc* document : OpenProjectclasses())
        if (document->IsModified())
            return true;
    for (ToolInfo* info : GetToolInfos())
        if (StillHosted(m_tools, info) && info->active && info->modified)
            return true;
    return false;
}

void CProjMgrApp::SaveAll()
{
    // A save the user cancels ends the round: nothing after it is saved.
    for (CProjectclassDoc* document : OpenProjectclasses())
        if (document->IsModified() && !document->Save())
            return;
    for (ToolInfo* info : GetToolInfos())
        if (StillHosted(m_tools, info) && info->active && info->modified && !info->GetTool()->Save())
            return;
}

// ---------------------------------------------------------------------------
// Small services

void CProjMgrApp::AddToRecentFileList(const CString& path)
{
    // Case matters: "x.PROJECT" is not a project file.
    if (path.GetLength() >= 8 && path.Right(8) == ".project")
        m_recentFiles.Add(path);
}

int CProjMgrApp::MessageBoxUnlessBatch(const char* text, unsigned int type, unsigned int)
{
    if (m_cmdInfo.m_bBatch)
        return zyn::IDIGNORE;
    return zyn::AfxMessageBox(text, type);
}

void CProjMgrApp::OpenSourceInfo()
{
    const CString folder = GetModuleDirectory();
    const CString path = folder + kManifestName;
    if (std::filesystem::exists(path.str()))
    {
        // The page opens in our own window where the desktop cannot open it.
        if (!m_sourcePage || m_sourcePageFolder != folder)
        {
            m_sourcePage = std::make_unique<HelpPageShower>(folder);
            m_sourcePageFolder = folder;
        }
        if (m_mainFrame)
            m_sourcePage->SetMainWindow(m_mainFrame->GetWindow());
        m_sourcePage->Show(path);
        return;
    }
    zyn::AfxMessageBox(CString("Cannot find '") + kManifestName + "'\nin directory '" + folder + "'");
}

void CProjMgrApp::ShowPreferences(bool outputPage)
{
    if (m_preferences)
        m_preferences(outputPage);
}

void CProjMgrApp::OnLogToggle()
{
    const Qt::KeyboardModifiers held =
        m_hooks.keyboardModifiers ? m_hooks.keyboardModifiers() : Qt::KeyboardModifiers();
    if (held & Qt::ShiftModifier)
        OpenLogFile();
    else if (held & Qt::ControlModifier)
        EmptyLogFile();
    else if (held & Qt::AltModifier)
        ShowPreferences(true);
    else
        ToggleLogging();
}

void CProjMgrApp::OpenLogFile()
{
    const CString path = m_logFile.fileToView ? m_logFile.fileToView() : CString();
    // Where no program on the desktop takes the file, the user is told
    // where it is rather than left with a key press that did nothing.
    if (!path.IsEmpty() && zyn::FileExists(path))
    {
        zyn::OpenOrTell(path, "log file");
        return;
    }
    // Nor is a file that is not there passed over in silence: logging is
    // off, or has not written it yet.
    CString text;
    if (path.IsEmpty())
        text = "There is no log file to open: logging writes it into the project's folder, and no project is open.";
    else if (m_logFile.isLoggingEnabled && m_logFile.isLoggingEnabled())
        text = CString::Formatted("The log file %s does not exist yet: logging writes it with the next line of "
                                  "output.",
                                  path.GetString());
    else
    {
        const CString why = m_logFile.offForRun ? m_logFile.offForRun() : CString();
        text = "Logging to the file is off";
        if (!why.IsEmpty())
            text += " after a failure in this run (" + why + ")";
        text += ", and there is no log file " + path + " to open.";
    }
    zyn::AfxMessageBox(text.GetString(), zyn::MB_OK | zyn::MB_ICONINFORMATION);
}

void CProjMgrApp::EmptyLogFile()
{
    if (m_logFile.empty)
        m_logFile.empty();
    if (m_mainFrame)
        m_mainFrame->SetStatusText("Log file reset");
}

void CProjMgrApp::ToggleLogging()
{
    // Logging that stays off has no file name yet: the user is asked for one.
    if (m_logFile.toggleLogging && m_logFile.toggleLogging())
        ShowPreferences(true);
}

void CProjMgrApp::RegisterCommands()
{
    OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    // Save and Save All reach the tools first; what is left is the active
    // window's or tool's (every one's) unsaved data. Without any they are off.
    OnCommand(ID_TOOL_SAVE, [this] { SaveActive(); });
    OnUpdate(ID_TOOL_SAVE, [this](zyn::CmdUI& ui) { ui.Enable(CanSaveActive()); });
    OnCommand(ID_TOOL_SAVE_ALL, [this] { SaveAll(); });
    OnUpdate(ID_TOOL_SAVE_ALL, [this](zyn::CmdUI& ui) { ui.Enable(CanSaveAll()); });
    OnUpdate(ID_FILE_OPEN, [this](zyn::CmdUI& ui) { ui.Enable(static_cast<bool>(m_hooks.chooseProjectFile)); });

    OnCommand(ID_OPEN_SOURCE_INFO, [this] { OpenSourceInfo(); });

    // About turns the splash switch on ("nosplash" does not stop it) and shows
    // the picture with the module list; a second About while it is up does nothing.
    OnCommand(ID_APP_ABOUT,
              [this]
              {
                  m_splashSwitch = true;
                  CSplashWnd::SetSplashSwitch(true);
                  CSplashWnd::ShowSplash(m_mainFrame ? m_mainFrame->GetWindow() : nullptr, false);
              });
    OnCommand(ID_CREDITS, [this] { CCreditsDlg::ShowForApplication(m_mainFrame ? m_mainFrame->GetWindow() : nullptr); });

    OnCommand(ID_PREFERENCES, [this] { ShowPreferences(false); });
    OnUpdate(ID_PREFERENCES, [this](zyn::CmdUI& ui) { ui.Enable(static_cast<bool>(m_preferences)); });

    OnCommand(ID_LOG_TOGGLE, [this] { OnLogToggle(); });
    OnUpdate(ID_LOG_TOGGLE,
             [this](zyn::CmdUI& ui)
             {
                 ui.Enable(static_cast<bool>(m_logFile.toggleLogging));
                 ui.SetCheck(m_logFile.isLoggingEnabled && m_logFile.isLoggingEnabled() ? 1 : 0);
             });

    // Edit commands go to the edit widget that has the focus.
    OnCommand(ID_EDIT_CLEAR, [] { FocusedEdit::Find().ClearSelection(); });
    OnCommand(ID_EDIT_COPY, [] { FocusedEdit::Find().Copy(); });
    OnCommand(ID_EDIT_CUT, [] { FocusedEdit::Find().Cut(); });
    OnCommand(ID_EDIT_PASTE, [] { FocusedEdit::Find().Paste(); });
    OnCommand(ID_EDIT_SELECT_ALL, [] { FocusedEdit::Find().SelectAll(); });
    OnCommand(ID_EDIT_UNDO, [] { FocusedEdit::Find().Undo(); });
    OnCommand(ID_EDIT_REDO, [] { FocusedEdit::Find().Redo(); });

    auto selection = [](zyn::CmdUI& ui)
    {
        const FocusedEdit edit = FocusedEdit::Find();
        ui.Enable(edit && edit.HasSelection());
    };
    OnUpdate(ID_EDIT_CLEAR, selection);
    OnUpdate(ID_EDIT_COPY, selection);
    OnUpdate(ID_EDIT_CUT, selection);
    OnUpdate(ID_EDIT_PASTE, [](zyn::CmdUI& ui) { ui.Enable(FocusedEdit::Find() && ClipboardHasText()); });
    OnUpdate(ID_EDIT_SELECT_ALL, [](zyn::CmdUI& ui) { ui.Enable(static_cast<bool>(FocusedEdit::Find())); });
    OnUpdate(ID_EDIT_UNDO, [](zyn::CmdUI& ui) { ui.Enable(FocusedEdit::Find().CanUndo()); });
    OnUpdate(ID_EDIT_REDO, [](zyn::CmdUI& ui) { ui.Enable(FocusedEdit::Find().CanRedo()); });
}

// ---------------------------------------------------------------------------
// Tools

std::vector<ToolInfo*> CProjMgrApp::GetToolInfos() const
{
    std::vector<ToolInfo*> infos;
    infos.reserve(m_tools.size());
    for (const auto& info : m_tools)
        infos.push_back(info.get());
    return infos;
}

ToolInfo* CProjMgrApp::FindToolInfo(QVTool* tool)
{
    if (!tool)
        return nullptr;
    for (const auto& info : m_tools)
        if (info->GetTool() == tool)
            return info.get();
    return nullptr;
}

void CProjMgrApp::CreateTools()
{
    for (const CString& name : SplitToolNames(m_config.m_toolsToLoad))
    {
        const ToolRegistry::ToolClass* toolClass = ToolRegistry::Find(name);
        if (!toolClass || !toolClass->create)
            continue;
        std::unique_ptr<QVTool> tool = toolClass->create();
        if (!tool)
            continue;
        auto info = std::make_unique<ToolInfo>(*this, toolClass, std::move(tool));
        ToolInfo& record = *info;
        m_tools.push_back(std::move(info));
        record.SetActive(1);
        record.GetTool()->Initialize(record.active ? (m_processFlags | 0x10) : m_processFlags);
    }
}

void CProjMgrApp::SetProjectOnTools(QVProject* project, bool containToolErrors)
{
    for (ToolInfo* info : GetToolInfos())
    {
        if (!StillHosted(m_tools, info) || !info->active)
            continue;
        // A project handed out again (a new project replacing the old one)
        // starts the tool's log afresh; the first hand-out keeps what the
        // tool wrote during start-up.
        if (project && info->projectAttached)
            if (LogChannel* channel = FindLogChannel(info->GetTool()->GetName().str()))
                channel->Clear();
        info->projectAttached = 1;
        if (!containToolErrors)
        {
            info->GetTool()->SetProject(project);
            continue;
        }
        try
        {
            info->GetTool()->SetProject(project);
        }
        catch (...)
        {
            if (m_errorLog && !IsNullStream(*m_errorLog))
                *m_errorLog << LogError << "Tool \"" << info->GetTool()->GetName()
                            << "\" caused an exception while taking the project." << LogNormal << std::endl;
        }
    }
}

void CProjMgrApp::NotifyTools(QVTool* sender, int code)
{
    for (ToolInfo* info : GetToolInfos())
    {
        if (!StillHosted(m_tools, info) || !info->active || info->GetTool() == sender)
            continue;
        try
        {
            info->GetTool()->OnToolNotify(sender, code);
        }
        catch (...)
        {
            // One tool's failure must not keep the others uninformed.
        }
    }
}

namespace
{
ToolInfo* FindByName(const std::vector<ToolInfo*>& infos, const CString& name)
{
    for (ToolInfo* info : infos)
        if (info->GetTool()->GetName() == name)
            return info;
    return nullptr;
}
} // namespace

QVTool* CProjMgrApp::FindActiveTool(const CString& name)
{
    ToolInfo* info = FindByName(GetToolInfos(), name);
    return info && info->active ? info->GetTool() : nullptr;
}

int CProjMgrApp::SetToolModified(QVTool* tool, int value)
{
    ToolInfo* info = tool ? FindByName(GetToolInfos(), tool->GetName()) : nullptr;
    if (!info)
        return 0;
    info->modified = value;
    info->UpdateTreeState();
    return 1;
}

int CProjMgrApp::IsToolModified(QVTool* tool)
{
    if (!tool)
    {
        for (const auto& info : m_tools)
            if (info->modified)
                return 1;
        return 0;
    }
    ToolInfo* info = FindByName(GetToolInfos(), tool->GetName());
    return info ? info->modified : 0;
}

int CProjMgrApp::SetToolStatusFlag(QVTool* tool, int value)
{
    ToolInfo* info = tool ? FindByName(GetToolInfos(), tool->GetName()) : nullptr;
    if (!info)
        return 0;
    info->status = value;
    if (!value)
        info->subStatus = 0;
    info->UpdateTreeState();
    return 1;
}

int CProjMgrApp::GetToolStatusFlag(QVTool* tool)
{
    if (!tool)
    {
        for (const auto& info : m_tools)
            if (info->status)
                return 1;
        return 0;
    }
    ToolInfo* info = FindByName(GetToolInfos(), tool->GetName());
    return info ? info->status : 0;
}

int CProjMgrApp::GetToolSubStatusFlag(QVTool* tool)
{
    if (!tool)
    {
        for (const auto& info : m_tools)
            if (info->subStatus)
                return 1;
        return 0;
    }
    ToolInfo* info = FindByName(GetToolInfos(), tool->GetName());
    return info ? info->subStatus : 0;
}

int CProjMgrApp::SetToolActive(QVTool* tool, int on)
{
    ToolInfo* info = FindToolInfo(tool);
    return info ? info->SetActive(on) : 0;
}

bool CProjMgrApp::IsToolActive(QVTool* tool)
{
    ToolInfo* info = FindToolInfo(tool);
    return info && info->active;
}

void CProjMgrApp::UnloadTool(QVTool* tool)
{
    auto it = std::find_if(m_tools.begin(), m_tools.end(),
                           [tool](const auto& info) { return tool && info->GetTool() == tool; });
    if (it == m_tools.end())
        return;
    std::unique_ptr<ToolInfo> info = std::move(*it);
    m_tools.erase(it);
    info.reset();
}

ToolInfo* CProjMgrApp::GetActiveToolInfo()
{
    if (!m_mainFrame)
        return nullptr;
    QVTool* candidate = m_mainFrame->GetSelectedTabTool();
    const zyn::IMainFrame::ActiveChild child = m_mainFrame->GetActiveChild();
    if (child.kind == zyn::IMainFrame::ActiveChild::NoToolView)
        return nullptr;
    if (child.kind == zyn::IMainFrame::ActiveChild::ToolView)
        candidate = child.tool;
    return FindToolInfo(candidate);
}
