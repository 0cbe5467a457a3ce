#include "app/options/CommonOptionsDlg.h"
#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/shell/CommandLineFiles.h"
#include "app/shell/end/CrashGuard.h"
#include "app/shell/end/EndSignals.h"
#include "app/shell/HeadlessRun.h"
#include "app/shell/QVCommandLineInfo.h"
#include "flash/loader/FlashLoaderOption.h"
#include "flash/loader/ProjMgrIF.h"
#include "flash/programming/FlashProgrammer.h"
#include "flash/vesk/VeskLoaderTool.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/I2CTester.h"
#include "log/core/ChannelEcho.h"
#include "persist/archive/ArchiveExports.h"
#include "platform/MessageBoxService.h"
#include "platform/TextEncoding.h"
#include "platform/settings/Profile.h"
#include "platform/gui/Application.h"
#include "project/QVProject.h"
#include "projector/batch/BatchInterpreter.h"
#include "projector/executor/IProjectorHost.h"
#include "projector/tool/ProjrCtrlTool.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace
{
// Tool modules register their classes here, so the linker keeps them; a
// configured tool whose class is not registered is skipped at start-up.
void RegisterSuiteTools()
{
    ProjrCtrlTool::RegisterClass();
    ProjMgrIF::RegisterClass();
    VeskLoaderTool::RegisterClass();
}

bool HasDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// The text after an option such as "-runbatch:" (either '-' or '/', any
// case); null when the command line has none.
const char* OptionValue(int argc, char** argv, const char* name)
{
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if ((argument[0] == '-' || argument[0] == '/') && strncasecmp(argument + 1, name, length) == 0)
            return argument + 1 + length;
    }
    return nullptr;
}
bool IsReadableFile(const char* path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::ifstream(path, std::ios::binary).good();
}

// The suite from start to end; answers its exit code. `endSignal` is set to
// the signal that asked it to end, if one did.
int RunSuite(int argc, char** argv, int& endSignal)
{
    // Without a display the suite starts on the offscreen platform unless
    // QT_QPA_PLATFORM names one.
    if (!HasDisplay() && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    zyn::Application application(argc, argv);
    // From here on a logout, a closed terminal or Ctrl+C closes the suite as
    // its close box does. A signal read before the application object is
    // there (a box of a refused start turning the loop) is kept for it.
    CProjMgrApp* signalled = nullptr;
    int earlySignal = 0;
    zyn::EndSignals::Taking taking;
    // At once, whatever the GUI thread waits for: a save that waits for
    // another program (a run nobody sees waits its saves out) stops waiting,
    // its change kept for the end's last try.
    taking.first = [](int) { zyn::EndSettingsWaits(); };
    // Whoever sends a second signal will not wait for the first one's end
    // (Ctrl+C pressed again, kill sent again); an end that takes longer than
    // a moment says so.
    taking.armed = [](int first)
    {
        std::fprintf(stderr,
                     "zynplen: %s: the suite closes as at its close box; a second signal ends it at once.\n",
                     zyn::EndSignals::Name(first).c_str());
        std::fflush(stderr);
    };
    taking.lastWords = [](int signal, int first)
    {
        const std::size_t pending = zyn::GetProfile().PendingCount();
        const std::string notSaved = pending == 0 ? std::string()
                                                  : ", with " + std::to_string(pending) + " change" +
                                                        (pending == 1 ? "" : "s") +
                                                        " of the settings made in this run not saved";
        return "zynplen: " + zyn::EndSignals::Name(signal) + " during the end " +
               zyn::EndSignals::Name(first) +
               " asked for: the suite ends at once, before that end was through" + notSaved + ".";
    };
    const zyn::EndSignals endSignals(
        [&signalled, &earlySignal](int signal)
        {
            if (signalled)
                signalled->CloseOnSignal(signal);
            else if (earlySignal == 0)
                earlySignal = signal;
        },
        std::move(taking));
    // A start that ends before the application object runs ends by such a
    // signal as well.
    const auto endByEarlySignal = qScopeGuard(
        [&endSignal, &earlySignal]
        {
            if (endSignal == 0)
                endSignal = earlySignal;
        });
    // On a platform that shows no window to a person the run is headless: it
    // answers every box as a batch run does, on standard error, and ends once
    // start-up is through (or, for a batch file or a command-line download,
    // when that run ends it).
    const QString platform = QGuiApplication::platformName();
    const bool headless =
        zyn::headless::IsHeadless(platform, std::getenv(zyn::headless::kKeepWindowsVariable));
    if (zyn::headless::ShowsNoWindow(platform))
        zyn::headless::QuietPlatformWarnings();
    // Persistent classes are found by their export keys when archives load
    // pointers; the registrations live in a library and are pulled in here.
    zyn::archive::RegisterArchiveExports();
    RegisterProjectExports();
    RegisterSuiteTools();

    // The arguments as their bytes, Qt's own options taken out by now:
    // decoded, a name that is no UTF-8 would name another file (or none).
    const std::vector<CString> arguments = zyn::commandline::ProgramArguments(argc, argv);
    // A start whose command line cannot be carried out ends before the
    // suite starts, saying why.
    const auto refuse = [headless](const CString& text)
    {
        if (headless)
            std::fprintf(stderr, "zynplen: %s\n", text.GetString());
        else
            zyn::MessageBox(text.GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
    };
    // A flag nobody knows changes nothing, and the suite opens no file the
    // command line names. A window's "Error Log" says so; without one nobody
    // would read that, and the start would end as if it had done what was
    // asked ("zynplen --runbatch:x.bf && echo done", "zynplen a.bf"). So
    // such a start ends here, before any tool, link or file is touched.
    if (headless)
    {
        const std::vector<CString> unknown = QVCommandLineInfo::UnknownFlags(arguments);
        for (const CString& flag : unknown)
            refuse(zyn::Readable(flag) + " is no option the suite knows.");
        const std::vector<CString> files = QVCommandLineInfo::NamedFiles(arguments);
        for (const CString& file : files)
            refuse(zyn::commandline::RefusedWithoutAWindow(file));
        if (!unknown.empty() || !files.empty())
        {
            refuse(zyn::commandline::NothingWasRun());
            return CProjMgrApp::kExitUsage;
        }
    }
    // Something that is no regular file under the settings' name (a FIFO, a
    // device, a folder) would hold the start or lose every write: the run
    // ends before anything reads or writes the settings, with its own error.
    if (const CString problem = zyn::Profile(zyn::kProfileOrganisation, zyn::kProfileApplication).FileProblem();
        !problem.IsEmpty())
    {
        refuse(problem);
        if (OptionValue(argc, argv, "runbatch:"))
            return BatchInterpreter::kError;
        if (OptionValue(argc, argv, ProjMgrIF::kOption + 1))
            return FlashProgrammer::kExitFailure;
        return EXIT_FAILURE;
    }
    // "-i2ctester:" and a tester script: this run talks to the I2C tester
    // answering from that script, whatever link the settings name (they stay
    // as they are). The demo starts this way.
    const char* testerScript = OptionValue(argc, argv, "i2ctester:");
    if (testerScript && !IsReadableFile(testerScript))
    {
        // Every exchange of the run would fail against a tester without answers.
        refuse(CString::Formatted("Could not read the I2C tester script %s",
                                  zyn::Readable(testerScript).GetString()));
        return EXIT_FAILURE;
    }
    // A download choice the loader does not know is refused before any
    // window or link exists: nothing is sent to the device.
    const char* download = OptionValue(argc, argv, ProjMgrIF::kOption + 1);
    if (download)
    {
        const FlashLoaderOption option = FlashLoaderOption::Parse(download - std::strlen(ProjMgrIF::kOption));
        if (option.Refused())
        {
            refuse(option.refusal);
            return FlashProgrammer::kExitFailure;
        }
    }
    if (testerScript)
    {
        const CString script(testerScript);
        I2CTester::SetScriptChooser([script] { return script; });
    }
    const bool runBatch = OptionValue(argc, argv, "runbatch:") != nullptr;
    // A command-line flash download ends the run itself with its exit code.
    const bool runDownload = download != nullptr;

    std::optional<zyn::BatchMessageBoxService> batchBoxes;
    std::optional<zyn::MessageBoxServiceOverride> batchOverride;
    if (headless && runBatch)
    {
        // The batch file runs in the silent batch mode; the tool closes the
        // application when it is through, with the run's end reason. Box
        // texts go to standard error: nobody sees a window.
        batchBoxes.emplace(stderr);
        batchOverride.emplace(*batchBoxes);
        std::printf(
            "zynplen: no window can be shown; running the batch file in batch mode on the %s platform.\n",
            qPrintable(platform));
        std::fflush(stdout);
    }
    else if (headless)
    {
        batchBoxes.emplace(stderr);
        batchOverride.emplace(*batchBoxes);
    }
    // Nobody reads the "Error Log" pane without a display (a full disk under
    // the log file, a damaged settings file): its lines go to standard error
    // too. Made before the shell, so it hears the shell's last lines.
    std::optional<ChannelEcho> errorLogEcho;
    if (headless)
        errorLogEcho.emplace("Error Log", stderr, "zynplen: ");
    // So do the links' error channels: a port or device that does not open
    // says there which device it is and why, and the box that follows
    // points to these lines.
    std::optional<ChannelEcho> serialErrorsEcho;
    std::optional<ChannelEcho> usbErrorsEcho;
    if (headless)
    {
        serialErrorsEcho.emplace("Serial Errors", stderr, "zynplen: Serial Errors: ");
        usbErrorsEcho.emplace("USB Errors", stderr, "zynplen: USB Errors: ");
    }
    // A plain run without a display closes once start-up is through. The quit
    // is queued only then: start-up pumps events of its own (the splash, the
    // tools), and a quit delivered inside one of those loops is lost, which
    // left the suite running for ever.
    const bool closeAfterStartup = headless && !runBatch && !runDownload;

    CMainFrame::SetDeviceToolBarFactory(&CMainFrame::MakeOrvaneToolbar);
    CProjMgrApp::Hooks hooks = CProjMgrApp::DefaultHooks(arguments);
    hooks.headless = headless;
    if (closeAfterStartup)
        hooks.onStartupStep =
            [step = hooks.onStartupStep, &application, platform](CProjMgrApp::StartupStep current)
        {
            if (step)
                step(current);
            if (current == CProjMgrApp::StartupStep::InitDone)
                QTimer::singleShot(
                    0, &application,
                    [platform]
                    {
                        std::printf(
                            "zynplen: no window can be shown; started on the %s platform and closed again.\n",
                            qPrintable(platform));
                        QCoreApplication::quit();
                    });
        };
    hooks.parseCommandLine = [parse = hooks.parseCommandLine, headless](CProjMgrApp& app)
    {
        if (parse)
            parse(app);
        // Nobody can answer a box or a pause that nobody sees.
        if (headless)
            app.SetBatch(true);
    };
    hooks.loadOptions = [load = hooks.loadOptions, tester = testerScript != nullptr](CProjMgrApp& app)
    {
        if (load)
            load(app);
        if (tester)
            SetI2CInterfaceType(6);
    };
    hooks.createMainFrame = [headless](CProjMgrApp& app) -> std::unique_ptr<zyn::IMainFrame>
    {
        std::unique_ptr<CMainFrame> frame = CMainFrame::Create(&app);
        // The layout of a window nobody saw would greet the next start with a display.
        if (frame && headless)
            frame->SetStoresLayout(false);
        return frame;
    };
    // A signal's close first cancels what projector control runs, as its
    // Cancel button and the batch page's Stop do, saying why.
    hooks.cancelRuns = [](const CString& why)
    {
        if (IProjectorHost* host = IProjectorHost::Get())
            host->CancelFor(why);
    };
    CProjMgrApp shell(std::move(hooks));
    shell.SetPreferencesDialog([&shell](bool outputPage) { RunPreferencesDialog(shell, outputPage); });
    signalled = &shell;
    if (earlySignal != 0)
        shell.CloseOnSignal(std::exchange(earlySignal, 0));
    const int code = shell.RunApplication();
    signalled = nullptr;
    endSignal = shell.GetEndSignal();
    return code;
}
} // namespace

int main(int argc, char** argv)
{
    crash::InstallHandlers();
    int endSignal = 0;
    const int code = RunSuite(argc, argv, endSignal);
    // Ended on a signal: once everything is saved and shut down, the process
    // ends by that signal, as it would have without the close, so whoever
    // started it sees why (a shell says 128 + N, a script stops at Ctrl+C).
    if (endSignal != 0)
    {
        zyn::EndSignals::EndBy(endSignal);
        return 128 + endSignal;
    }
    return code;
}
