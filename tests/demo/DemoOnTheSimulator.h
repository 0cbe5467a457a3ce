#pragma once

// The demo as ./run starts it, for the tests of the demo on the simulator:
// the zynsim program as a process of its own, the demo's settings pointed at
// its terminal by scripts/demo-sim-settings, and the suite (offscreen) with
// the projector-control tool and the Flash Loader talking to it through the
// serial bridge link.
#include "SimulatorProcess.h"

#include "LinkTestSupport.h"
#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/tools/CSelectionPage.h"
#include "app/tools/ToolRegistry.h"
#include "flash/loader/CFlashLdrView.h"
#include "flash/loader/ProjMgrIF.h"
#include "flash/loader/StatusLine.h"
#include "layout/pages/LayoutPage.h"
#include "platform/gui/CommandLineInfo.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/Document.h"
#include "projector/DemoPanelSupport.h"
#include "projector/ProjectorShell.h"
#include "sim/DemoController.h"
#include "support/CloseWatch.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zyn::test
{
// The first line holding every one of `parts`, or "".
inline std::string Find(const ChannelLines& log, std::initializer_list<const char*> parts)
{
    for (const std::string& line : log.lines)
        if (std::all_of(parts.begin(), parts.end(),
                        [&](const char* part) { return line.find(part) != std::string::npos; }))
            return line;
    return {};
}

// Runs the event loop until `done` holds or `ms` have passed.
inline bool WaitUntil(const std::function<bool()>& done, int ms = kEventWaitMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The bytes of a traffic line "W 36 10 01" after its address.
inline std::vector<std::uint8_t> ByteVector(const std::string& line)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in(line.substr(5));
    for (unsigned value = 0; in >> std::hex >> value;)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Runs `look` once the loop of `box` (just shown) has had its first turns and
// is about to sleep with nothing left to do: everything posted before the box
// came up, a put-off close among it, has had its chance to run by then.
inline void AtTheBoxLoopsFirstRest(QWidget& box, std::function<void()> look)
{
    QMetaObject::invokeMethod(
        &box,
        [&box, look = std::move(look)]
        {
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &box,
                             look, Qt::SingleShotConnection);
        },
        Qt::QueuedConnection);
}

// Return pressed in `box` as a person presses it: posted to the control that
// has the focus, so the box's default button answers.
inline void PostReturnIn(QWidget& box)
{
    QWidget* focus = box.focusWidget() ? box.focusWidget() : &box;
    QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
}

// The suite on the demo's settings, pointed at a zynsim of the test's own.
class DemoOnTheSimulator : public testing::Test
{
protected:
    DemoOnTheSimulator()
    {
        EnsureApplication();
        FieldList::DeleteInstance();
        I2CConsumer::DeleteInstance();
    }
    ~DemoOnTheSimulator() override
    {
        app.reset();
        I2CConsumer::DeleteInstance();
        FieldList::DeleteInstance();
    }

    // Starts the simulator with `options` (no modelled bus time unless they
    // say otherwise), points the settings at it as ./run does and starts the
    // suite on them.
    void StartDemo(std::vector<std::string> options = {"--bus-khz", "0"})
    {
        simulator = std::make_unique<SimulatorProcess>(dir.path(), std::move(options));
        ASSERT_FALSE(simulator->Pty().empty()) << simulator->Output();
        const std::string command = "'" + SourceFile("scripts/demo-sim-settings") + "' '" +
                                    profile.path().string() + "' '" + simulator->Pty() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        CProjMgrApp::Hooks hooks;
        hooks.parseCommandLine = [](CProjMgrApp& shell)
        { zyn::ParseCommandLine(shell.GetCommandLineInfo(), {}); };
        hooks.applySuiteConfig = [](CProjMgrApp& shell)
        {
            shell.GetConfig().SetBuildDefaults();
            shell.GetConfig().m_toolsToLoad = "ProjrCtrlTool,ProjMgrIF";
        };
        // The link settings come from the settings file, as in the program.
        hooks.loadOptions = [](CProjMgrApp& shell) { shell.GetOptions().Load(); };
        hooks.createMainFrame = [](CProjMgrApp& shell) -> std::unique_ptr<zyn::IMainFrame>
        { return CMainFrame::Create(&shell); };
        app = std::make_unique<CProjMgrApp>(std::move(hooks));
        ASSERT_TRUE(app->InitInstance());
        Frame().resize(1200, 860);
        Frame().show();
    }

    CMainFrame& Frame() { return *static_cast<CMainFrame*>(app->GetMainFrame()); }

    // The demo panel's page, shown.
    void OpenPanel()
    {
        ASSERT_NE(ProjrCtrlTool::Get(), nullptr);
        ASSERT_TRUE(ProjrCtrlTool::Get()->ShowTool());
        ProjrCtrlView* view = ProjrCtrlView::Get();
        ASSERT_NE(view, nullptr);
        const std::vector<CSelectionPage*>& pages = view->GetPages();
        int index = -1;
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i]->GetName() == "Demo")
                index = static_cast<int>(i);
        ASSERT_GE(index, 0) << "the demo settings name samples/demo.projector";
        // The window opens on the first page of the first panel file, which
        // may be the demo's already.
        if (view->GetCurrentPage() != pages[static_cast<std::size_t>(index)])
        {
            ASSERT_TRUE(view->SelectPage(index, true));
        }
        page = dynamic_cast<LayoutPage*>(view->GetCurrentPage());
        ASSERT_NE(page, nullptr);
        QCoreApplication::processEvents();
    }
    template <class W> W* Control(const char* id) { return PanelControl<W>(*page, id); }
    ButtonWidget* Button(const char* text) { return PanelButton(*page, text); }
    QLineEdit* Edit(const char* id) { return PanelEdit(*page, id); }
    void Type(const char* id, const char* text) { TypeInto(*page, id, text); }
    // Waits until the simulator has printed `line` (its traffic is printed
    // after each answer).
    bool Saw(const std::string& line)
    {
        return WaitUntil(
            [&]
            {
                const std::vector<std::string> traffic = simulator->Traffic();
                return std::find(traffic.begin(), traffic.end(), line) != traffic.end();
            });
    }
    // The demo controller's registers as the simulator holds them: its
    // traffic so far replayed into the same model.
    std::vector<std::uint8_t> Registers(std::uint8_t reg, int count)
    {
        zyn::sim::ProjectorModel model;
        zyn::sim::DemoController replay(model);
        for (const std::string& line : simulator->Traffic())
            if (line.rfind("W 36 ", 0) == 0)
            {
                const std::vector<std::uint8_t> bytes = ByteVector(line);
                model.I2CWrite(0x36, bytes.data(), static_cast<int>(bytes.size()));
            }
        return replay.Registers(reg, count);
    }

    TempProfile profile;
    TempDir dir;
    ScopedToolClass projectorTool{ProjrCtrlTool::kClassName,
                                  [] { return std::make_unique<ProjrCtrlTool>(); }};
    ScopedToolClass flashTool{ProjMgrIF::kClassName, [] { return std::make_unique<ProjMgrIF>(); }};
    ScriptedMessageBox boxes;
    ChannelLines projectorLog{"Projector Control"};
    std::unique_ptr<SimulatorProcess> simulator;
    std::unique_ptr<CProjMgrApp> app;
    LayoutPage* page = nullptr;
};

// Lets a stopped simulator go on at the end of a test, whatever it asserted.
struct ContinueAtTheEnd
{
    SimulatorProcess& simulator;
    ~ContinueAtTheEnd() { simulator.Signal(SIGCONT); }
};


// The same with downloads of the Flash Loader to the simulated flash part.
class FlashDownloadOnTheSimulator : public DemoOnTheSimulator
{
protected:
    CFlashLdrView* FlashView()
    {
        zyn::Document* document = ProjMgrIF::Get() ? ProjMgrIF::Get()->GetDocument() : nullptr;
        if (!document || document->GetViews().empty())
            return nullptr;
        return dynamic_cast<CFlashLdrView*>(document->GetViews().front());
    }
    std::string Text(int id)
    {
        QWidget* control = zyn::FindControl(*FlashView(), id);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            return edit->text().toStdString();
        if (auto* label = qobject_cast<QLabel*>(control))
            return label->text().toStdString();
        if (auto* line = dynamic_cast<StatusLine*>(control))
            return line->text().toStdString();
        return "<no control>";
    }
    // Downloads `image` in `mode` (0 partial, 1 complete) and waits for the
    // end; a complete download leaves out the boot loader area (16 KB unless
    // the tool is told otherwise) when `skipBootArea` is set.
    void Download(const std::filesystem::path& image, int mode, bool skipBootArea = false)
    {
        CDefaults::Values& values = ProjMgrIF::Get()->Defaults().current;
        values.imagePath = image.string().c_str();
        values.mode = mode;
        values.skipBootLoader = skipBootArea ? 1 : 0;
        ASSERT_TRUE(ProjMgrIF::Get()->ShowTool());
        ProjMgrIF::Get()->GetDocument()->UpdateAllViews(nullptr, ProjMgrIF::kHintReloaded);
        ASSERT_NE(FlashView(), nullptr);
        boxes.Answer(zyn::IDYES); // the warning that the flash will be overwritten
        trafficBefore = simulator->Traffic().size();
        dynamic_cast<QPushButton*>(zyn::FindControl(*FlashView(), CFlashLdrView::kStartDownload))->click();
        ASSERT_TRUE(WaitUntil([&] { return Text(CFlashLdrView::kStatus) == "Download complete."; }, 60000))
            << Text(CFlashLdrView::kStatus) << "\n"
            << simulator->Output();
    }
    // The flash part's traffic of the last download: the sector erases (the
    // start each one was given) and the data bytes sent.
    struct Flashed
    {
        std::vector<std::uint32_t> erased;
        std::size_t dataBytes = 0;
    };
    Flashed LastDownload()
    {
        Flashed flashed;
        std::uint32_t start = 0;
        const std::vector<std::string> traffic = simulator->Traffic();
        for (std::size_t i = trafficBefore; i < traffic.size(); ++i)
        {
            if (traffic[i].rfind("W 34 ", 0) != 0)
                continue;
            const std::vector<std::uint8_t> bytes = ByteVector(traffic[i]);
            if (bytes.size() >= 4 && bytes[0] == 0x29)
                start = bytes[1] | bytes[2] << 8 | bytes[3] << 16;
            else if (bytes.size() == 2 && bytes[0] == 0x28)
                flashed.erased.push_back(start);
            else if (!bytes.empty() && bytes[0] == 0x25)
                flashed.dataBytes += bytes.size() - 1;
        }
        return flashed;
    }

    std::size_t trafficBefore = 0;
};
} // namespace zyn::test
