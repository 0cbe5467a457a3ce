#include "app/CMainFrame.h"
#include "app/CProjMgrApp.h"
#include "app/CommonOptionsDlg.h"
#include "app/CrashGuard.h"
#include "flash/ProjMgrIF.h"
#include "flash/VeskLoaderTool.h"
#include "persist/ArchiveExports.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/Application.h"
#include "project/QVProject.h"
#include "projector/ProjrCtrlTool.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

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
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

// A run that a tool ends itself with its own exit code (a command-line flash
// download): without a display it must not be closed before it has run.
bool ToolEndsTheRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (CString(argv[i]).Left(13).CompareNoCase(ProjMgrIF::kOption) == 0)
            return true;
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    crash::InstallHandlers();

    // Without a display the suite starts on the offscreen platform, answers
    // every box as a batch run does and ends once start-up is through (or,
    // for a command-line download, when the download ends it).
    const bool headless = !HasDisplay();
    if (headless)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    zyn::Application application(argc, argv);
    // Persistent classes are found by their export keys when archives load
    // pointers; the registrations live in a library and are pulled in here.
    zyn::archive::RegisterArchiveExports();
    RegisterProjectExports();
    RegisterSuiteTools();

    std::optional<zyn::BatchMessageBoxService> batchBoxes;
    std::optional<zyn::MessageBoxServiceOverride> batchOverride;
    if (headless)
    {
        batchBoxes.emplace();
        batchOverride.emplace(*batchBoxes);
    }
    if (headless && !ToolEndsTheRun(argc, argv))
    {
        QTimer::singleShot(
            0, &application,
            []
            {
                std::printf("zynplen: no display; started on the offscreen platform and closed again.\n");
                QCoreApplication::quit();
            });
    }

    CMainFrame::SetDeviceToolBarFactory(&CMainFrame::MakeOrvaneToolbar);
    CProjMgrApp::Hooks hooks = CProjMgrApp::DefaultHooks();
    hooks.createMainFrame = [](CProjMgrApp& app) -> std::unique_ptr<zyn::IMainFrame>
    { return CMainFrame::Create(&app); };
    CProjMgrApp shell(std::move(hooks));
    shell.SetPreferencesDialog([&shell](bool outputPage) { RunPreferencesDialog(shell, outputPage); });
    return shell.RunApplication();
}
