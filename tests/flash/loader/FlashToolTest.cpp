// The flash loader tool in the shell: created by its class name, its form
// and the download behind its Start button, the command-line option with its
// exit codes, the closes put off until a download has ended, and the
// preference page.
#include "flash/FlashTestSupport.h"

#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/shell/FrameStatusBar.h"
#include "app/shell/MainFrameResources.h"
#include "app/tools/ToolRegistry.h"
#include "flash/loader/CFlashLdrView.h"
#include "flash/loader/CFlashLoaderPrefs.h"
#include "flash/loader/FlatProgressBar.h"
#include "flash/loader/FlashLdrFrame.h"
#include "flash/loader/FlashLoaderOption.h"
#include "flash/loader/ProjMgrIF.h"
#include "flash/loader/StatusLine.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkClaims.h"
#include "links/serial/CSerI2C.h"
#include "links/serial/CSerial.h"
#include "links/serial/SerialPortPath.h"
#include "LinkTestSupport.h"
#include "log/view/CMRUComboBox.h"
#include "platform/QtMessageBoxService.h"
#include "platform/gui/CommandLineInfo.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/Document.h"
#include "platform/gui/GuiWait.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"
#include "support/CloseWatch.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/PostedClick.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>

namespace
{
using namespace flashtest;
namespace fs = std::filesystem;

const char* kUniformTable = "\"Sim\", 0x0001, \"Uniform\", 0x22BA, 4, 3, 0x80000, 8, 0, 0x10000, 0x20000, 0x30000, "
                            "0x40000, 0x50000, 0x60000, 0x70000\n";

class FlashToolTest : public testing::Test
{
protected:
    FlashToolTest()
    {
        zyn::test::EnsureApplication();
        std::ofstream(library / "FlashDeviceParameters.txt") << kUniformTable;
        config.flashSize = 0x80000;
        config.expectedAlgorithm = 3;
        sim = std::make_unique<FlashSim>(config);
        I2CDriverTable::Instance().Set(3,
                                       [this](tostream*, int)
                                       {
                                           ++linksMade;
                                           return std::make_unique<SimLink>(*sim, &hook);
                                       });
        SetI2CInterfaceType(3);
        // The loader's waits do not wait: auto-restart right after the download.
        settings.profile().WriteProfileInt("FlashLoader", "AutorestartTimer", 0);
    }
    ~FlashToolTest() override
    {
        hook = nullptr;
        app.reset();
    }

    void Start(std::vector<CString> arguments = {})
    {
        CProjMgrApp::Hooks hooks;
        hooks.parseCommandLine = [arguments](CProjMgrApp& shell)
        { zyn::ParseCommandLine(shell.GetCommandLineInfo(), arguments); };
        hooks.applySuiteConfig = [](CProjMgrApp& shell)
        {
            shell.GetConfig().SetBuildDefaults();
            shell.GetConfig().m_toolsToLoad = ProjMgrIF::kClassName;
        };
        hooks.createMainFrame = [](CProjMgrApp& shell) -> std::unique_ptr<zyn::IMainFrame>
        { return CMainFrame::Create(&shell); };
        hooks.createProject = [this]
        {
            auto project = std::make_unique<QVProject>();
            project->SetDirectory((projectDir.path().string() + "/").c_str());
            project->SetLastLibraryPath((library.path().string() + "/").c_str());
            return project;
        };
        app = std::make_unique<CProjMgrApp>(std::move(hooks));
        ASSERT_TRUE(app->InitInstance());
        tool = ProjMgrIF::Get();
        ASSERT_NE(tool, nullptr);
    }

    // Runs the main loop until the application is asked to end; its exit code.
    int RunToExit()
    {
        const zyn::test::MainLoopGuard guard(60000, 99); // never hangs the suite
        return app->Run();
    }

    CFlashLdrView* View()
    {
        zyn::Document* document = tool ? tool->GetDocument() : nullptr;
        if (!document || document->GetViews().empty())
            return nullptr;
        return dynamic_cast<CFlashLdrView*>(document->GetViews().front());
    }
    template <class W> W* Control(int id)
    {
        CFlashLdrView* view = View();
        return view ? dynamic_cast<W*>(zyn::FindControl(*view, id)) : nullptr;
    }
    std::string Text(int id)
    {
        if (auto* edit = Control<QLineEdit>(id))
            return edit->text().toStdString();
        if (auto* label = Control<QLabel>(id))
            return label->text().toStdString();
        if (auto* line = Control<StatusLine>(id))
            return line->text().toStdString();
        if (auto* combo = Control<QComboBox>(id))
            return combo->currentText().toStdString();
        return "<no control>";
    }

    std::vector<std::uint8_t> WriteImage(const fs::path& path, std::size_t size, unsigned seed = 3)
    {
        std::vector<std::uint8_t> image(size);
        std::uint32_t x = seed;
        for (auto& b : image)
        {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 16);
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return image;
    }

    // Opens the form on an image, in complete mode with a 64 KB boot loader.
    CFlashLdrView* OpenOn(const fs::path& image)
    {
        Start();
        CDefaults::Values& values = tool->Defaults().current;
        values.imagePath = image.string().c_str();
        values.mode = 1;
        values.skipBootLoader = 1;
        values.bootLoaderSizeText = "64 KB";
        EXPECT_TRUE(tool->ShowTool());
        return View();
    }

    std::vector<fs::path> CacheFiles(const fs::path& folder) const
    {
        std::vector<fs::path> files;
        if (fs::is_directory(folder / "FlashLoaderCache"))
            for (const auto& entry : fs::directory_iterator(folder / "FlashLoaderCache"))
                files.push_back(entry.path());
        return files;
    }

    FakeClock clock{5000};
    TempProfile settings;
    TempDir library;
    TempDir projectDir;
    TempDir images;
    FlashSim::Config config;
    std::unique_ptr<FlashSim> sim;
    std::function<void(int)> hook;
    int linksMade = 0;
    I2CDriverTable::Override driverTable;
    ScopedToolClass toolClass{ProjMgrIF::kClassName, [] { return std::make_unique<ProjMgrIF>(); }};
    ScriptedMessageBox boxes;
    std::unique_ptr<CProjMgrApp> app;
    ProjMgrIF* tool = nullptr;
};

TEST_F(FlashToolTest, StartsInTheShellWithTheDefaultsOfAFirstRun)
{
    Start();
    EXPECT_EQ(app->FindActiveTool("Flash Loader"), tool);
    EXPECT_EQ(tool->GetName(), "Flash Loader");
    // No stored record: the image beside the project, partial mode, the boot
    // loader skipped, and the tool counts as modified.
    const CDefaults::Values& values = tool->Defaults().current;
    EXPECT_EQ(values.imagePath.str(), (projectDir / "Flash.img").string());
    EXPECT_EQ(values.mode, 0);
    EXPECT_EQ(values.skipBootLoader, 1);
    EXPECT_TRUE(tool->IsModified());
    EXPECT_TRUE(app->IsToolModified(tool));
    EXPECT_EQ(tool->GetProjectFileList(),
              (std::vector<CString>{"FlashLoader.defaults", (library.path().string() + "/FlashDeviceParameters.txt").c_str()}));
    EXPECT_EQ(tool->GetProjectFileList2(), (std::vector<CString>{"FlashLoader.defaults"}));
    ASSERT_EQ(tool->GetPreferencePages().size(), 1u);

    ASSERT_TRUE(tool->ShowTool());
    CFlashLdrView* view = View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Ready to download flash image.");
    EXPECT_EQ(Text(CFlashLdrView::kInterface), "Flash simulator");
    EXPECT_EQ(Text(CFlashLdrView::kManufacturerId), "<unknown>");
    EXPECT_EQ(Text(CFlashLdrView::kImageCombo), (projectDir / "Flash.img").string());
    EXPECT_TRUE(Control<QRadioButton>(CFlashLdrView::kPartialMode)->isChecked());
    auto* boot = Control<QComboBox>(CFlashLdrView::kBootLoaderSize);
    ASSERT_EQ(boot->count(), 6);
    EXPECT_EQ(boot->itemText(0).toStdString(), "16 KB (default)");
    EXPECT_EQ(boot->itemText(5).toStdString(), "256 KB");
    EXPECT_EQ(boot->currentText().toStdString(), "16 KB");
    EXPECT_EQ(view->BootLoaderSize(), 16384u);
    // Showing again brings the same window forward.
    zyn::Document* document = tool->GetDocument();
    ASSERT_TRUE(tool->ShowTool());
    EXPECT_EQ(tool->GetDocument(), document);

    // Saving stores the record and clears the modified flag.
    EXPECT_TRUE(tool->Save());
    EXPECT_FALSE(tool->IsModified());
    std::vector<std::uint8_t> stored;
    EXPECT_TRUE(settings.profile().GetProfileBinary("FlashLoader", "Defaults", stored));
    EXPECT_EQ(CDefaults::Deserialize(stored), values);
}

// A save the settings file refuses never looks done. Each File > Save the
// user asks for is answered with a box and the system's reason, however
// often it fails; the store tells its failure once a run, and the saves on
// the way out add nothing to that.
TEST_F(FlashToolTest, EveryFileSaveTheSettingsFileRefusesIsToldAndOnlyQuittingGoesOn)
{
    Start();
    ASSERT_TRUE(tool->ShowTool());
    zyn::test::TempDir dir;
    fs::create_directory(dir / "settings.ini"); // a folder in the file's place
    auto refusing = std::make_unique<zyn::Profile>(dir / "settings.ini");
    std::vector<std::string> told;
    refusing->SetReporter([&told](const CString& text) { told.push_back(text.str()); });
    std::unique_ptr<zyn::Profile> previous = zyn::ReplaceProfile(std::move(refusing));
    tool->SetModified(true);
    const std::string box = "Error: Can't write the value \"Defaults\" of section \"FlashLoader\" to " +
                            (dir / "settings.ini").string() + ": Is a directory.";
    {
        ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
        // File > Save, and again: not done, and told each time.
        ASSERT_TRUE(zyn::IsCommandEnabled(*app, CProjMgrApp::ID_TOOL_SAVE));
        EXPECT_TRUE(zyn::DispatchCommand(*app, CProjMgrApp::ID_TOOL_SAVE));
        EXPECT_TRUE(zyn::DispatchCommand(*app, CProjMgrApp::ID_TOOL_SAVE));
        ASSERT_EQ(boxes.shown().size(), 2u);
        for (const auto& shown : boxes.shown())
        {
            EXPECT_EQ(shown.text.str(), box);
            EXPECT_EQ(shown.type, zyn::MB_OK | zyn::MB_ICONERROR);
        }
    }
    ScriptedMessageBox quitting;
    // Quitting saves the modified tools: not done either, but the program goes on ending.
    EXPECT_TRUE(app->SaveAllModified());
    zyn::ReplaceProfile(std::move(previous));
    EXPECT_TRUE(quitting.shown().empty()) << quitting.shown().front().text.str();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("Could not write the settings file " + (dir / "settings.ini").string() +
                                ": Is a directory.",
                            0),
              0u)
        << told[0];
    EXPECT_TRUE(tool->IsModified()) << "nothing was stored";
}

TEST_F(FlashToolTest, ControlsFollowTheMode)
{
    Start();
    ASSERT_TRUE(tool->ShowTool());
    struct Case
    {
        int button;
        bool skipChecked;
        bool skip, size, eraseAll, range;
    };
    const Case cases[] = {
        {CFlashLdrView::kPartialMode, true, false, false, false, false},
        {CFlashLdrView::kCompleteMode, true, true, true, true, false},
        {CFlashLdrView::kCompleteMode, false, true, false, true, false},
        {CFlashLdrView::kRangeMode, true, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        auto* skip = Control<QCheckBox>(CFlashLdrView::kSkipBootLoader);
        if (skip->isChecked() != c.skipChecked)
        {
            Control<QRadioButton>(CFlashLdrView::kCompleteMode)->click();
            skip->click();
        }
        Control<QRadioButton>(c.button)->click();
        EXPECT_EQ(tool->Defaults().current.mode, c.button == CFlashLdrView::kPartialMode    ? 0
                                                 : c.button == CFlashLdrView::kCompleteMode ? 1
                                                                                            : 2);
        EXPECT_EQ(skip->isEnabled(), c.skip);
        EXPECT_EQ(Control<QWidget>(CFlashLdrView::kBootLoaderSize)->isEnabled(), c.size);
        EXPECT_EQ(Control<QWidget>(CFlashLdrView::kEraseAll)->isEnabled(), c.eraseAll);
        EXPECT_EQ(Control<QWidget>(CFlashLdrView::kRangeStart)->isEnabled(), c.range);
        EXPECT_EQ(Control<QWidget>(CFlashLdrView::kRangeEnd)->isEnabled(), c.range);
    }
    // While a download runs everything is off; afterwards the mode decides again.
    View()->EnableControls(false);
    for (int id : {CFlashLdrView::kStartDownload, CFlashLdrView::kBrowse, CFlashLdrView::kImageCombo,
                   CFlashLdrView::kPartialMode, CFlashLdrView::kRangeStart, CFlashLdrView::kResetBus})
        EXPECT_FALSE(Control<QWidget>(id)->isEnabled()) << id;
    View()->EnableControls(true);
    EXPECT_TRUE(Control<QWidget>(CFlashLdrView::kStartDownload)->isEnabled());
    EXPECT_TRUE(Control<QWidget>(CFlashLdrView::kRangeStart)->isEnabled());
    EXPECT_FALSE(Control<QWidget>(CFlashLdrView::kEraseAll)->isEnabled());
}

// The help page says what the window and its preference page show: every
// term it sets in bold is on one of them, and every button, box and group of
// them is on the page.
TEST_F(FlashToolTest, TheHelpPageNamesWhatTheWindowAndItsPreferencesShow)
{
    Start();
    ASSERT_TRUE(tool->ShowTool());
    CFlashLoaderPrefs preferences;
    preferences.InitOnce();
    zyn::test::ExpectPageDescribes("flash-loader.html", {View(), &preferences},
                                   {"Flash Loader"});
}

TEST_F(FlashToolTest, TypedBootLoaderSizesAndRangesUpdateTheRegion)
{
    const fs::path image = images / "image.img";
    WriteImage(image, 0x40000);
    CFlashLdrView* view = OpenOn(image);
    ASSERT_NE(view, nullptr);
    tool->SetModified(false);
    EXPECT_EQ(Text(CFlashLdrView::kRegionStart), "0x00010000");
    EXPECT_EQ(Text(CFlashLdrView::kRegionSize), "0x00030000");

    // Typing "32" in the size list: the text becomes "32 KB", the caret stays.
    QLineEdit* edit = Control<QComboBox>(CFlashLdrView::kBootLoaderSize)->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "32");
    EXPECT_EQ(edit->text().toStdString(), "32 KB");
    EXPECT_EQ(edit->cursorPosition(), 2);
    EXPECT_EQ(view->BootLoaderSize(), 32768u);
    EXPECT_EQ(tool->Defaults().current.bootLoaderSizeText, "32 KB");
    EXPECT_EQ(Text(CFlashLdrView::kRegionStart), "0x00008000");
    EXPECT_TRUE(tool->IsModified());
    // Choosing from the list.
    auto* boot = Control<QComboBox>(CFlashLdrView::kBootLoaderSize);
    boot->setCurrentIndex(4);
    emit boot->activated(4);
    EXPECT_EQ(boot->currentText().toStdString(), "128 KB");
    EXPECT_EQ(view->BootLoaderSize(), 0x20000u);
    EXPECT_EQ(Text(CFlashLdrView::kRegionStart), "0x00020000");

    // The range fields are hexadecimal; a problem goes to the status line,
    // never into a box while the user types.
    Control<QRadioButton>(CFlashLdrView::kRangeMode)->click();
    QLineEdit* start = Control<QLineEdit>(CFlashLdrView::kRangeStart);
    QLineEdit* end = Control<QLineEdit>(CFlashLdrView::kRangeEnd);
    start->selectAll();
    QTest::keyClicks(start, "10000");
    end->selectAll();
    QTest::keyClicks(end, "1ffff");
    EXPECT_EQ(tool->Defaults().current.rangeStart, 0x10000u);
    EXPECT_EQ(tool->Defaults().current.rangeEnd, 0x1FFFFu);
    EXPECT_EQ(Text(CFlashLdrView::kRegionStart), "0x00010000");
    EXPECT_EQ(Text(CFlashLdrView::kRegionSize), "0x00010000");
    std::uint32_t sum = 0;
    FlashProgrammer::FileChecksum(image.string().c_str(), 0x10000, 0x10000, sum);
    EXPECT_EQ(Text(CFlashLdrView::kExpected), CString::Formatted("0x%.8X", sum).str());
    start->selectAll();
    QTest::keyClicks(start, "50000");
    end->selectAll();
    QTest::keyClicks(end, "5ffff");
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Error: The starting location can't be greater than the image size.");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(FlashToolTest, ChoosingAnImageMarksTheToolModifiedAndShowsItsRegion)
{
    const fs::path first = images / "first.img";
    const fs::path second = images / "second.img";
    WriteImage(first, 0x20000);
    WriteImage(second, 0x30000);
    CFlashLdrView* view = OpenOn(first);
    ASSERT_NE(view, nullptr);
    tool->SetModified(false);
    EXPECT_EQ(Text(CFlashLdrView::kRegionSize), "0x00010000");

    // Browse starts in the image's folder; a cancelled choice changes nothing.
    CString askedFolder;
    CString answer;
    CFlashLdrView::SetFileChooser(
        [&](QWidget*, const CString&, const CString& folder)
        {
            askedFolder = folder;
            return answer;
        });
    view->OnBrowse();
    EXPECT_EQ(askedFolder.str(), images.path().string());
    EXPECT_FALSE(tool->IsModified());
    answer = second.string().c_str();
    view->OnBrowse();
    CFlashLdrView::SetFileChooser(nullptr);
    EXPECT_TRUE(tool->IsModified());
    EXPECT_EQ(tool->Defaults().current.imagePath.str(), second.string());
    EXPECT_EQ(Text(CFlashLdrView::kImageCombo), second.string());
    EXPECT_EQ(Text(CFlashLdrView::kRegionSize), "0x00020000");

    // A path typed into the history box counts when the box is left.
    tool->SetModified(false);
    QLineEdit* edit = Control<QComboBox>(CFlashLdrView::kImageCombo)->lineEdit();
    edit->setText(QString::fromStdString(first.string()));
    emit edit->editingFinished();
    EXPECT_TRUE(tool->IsModified());
    EXPECT_EQ(tool->Defaults().current.imagePath.str(), first.string());
    EXPECT_EQ(Text(CFlashLdrView::kRegionSize), "0x00010000");

    // Reset Bus resets the link.
    const int resets = sim->Resets();
    Control<QPushButton>(CFlashLdrView::kResetBus)->click();
    EXPECT_EQ(sim->Resets(), resets + 1);
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Bus Reset");
    EXPECT_EQ(Text(CFlashLdrView::kInterface), "Flash simulator");
}

TEST_F(FlashToolTest, DownloadByHandShowsProgressAndAKeepsAMovedRange)
{
    const fs::path image = images / "image.img";
    const auto bytes = WriteImage(image, 0x40000);
    CFlashLdrView* view = OpenOn(image);
    ASSERT_NE(view, nullptr);
    CDefaults::Values& values = tool->Defaults().current;
    values.mode = 2;
    values.rangeStart = 0x10000;
    values.rangeEnd = 0x1FFFE;
    tool->GetDocument()->UpdateAllViews(nullptr, ProjMgrIF::kHintReloaded);
    tool->SetModified(false);

    // What the window and the status bar show half-way through the data.
    FrameStatusBar* statusBar = static_cast<CMainFrame*>(app->GetMainFrame())->GetFrameStatusBar();
    ASSERT_NE(statusBar, nullptr);
    int blocks = 0;
    bool shot = false;
    std::string statusBarText;
    int statusBarBars = 0;
    hook = [&](int reg)
    {
        if (reg != 0x25 || ++blocks != 128)
            return;
        view->Present();
        statusBarText = statusBar->GetMessage().toStdString();
        statusBarBars = static_cast<int>(statusBar->findChildren<FlatProgressBar*>().size());
        EXPECT_FALSE(Control<QWidget>(CFlashLdrView::kStartDownload)->isEnabled());
        // The tool's window stays while a download uses it.
        tool->CloseTool();
        EXPECT_EQ(View(), view);
        // A new link waits for the end of the download.
        NotifyI2CSettingsListeners();
        EXPECT_EQ(linksMade, 1);
        const QPixmap pixmap = view->GetParentFrame()->grab();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
        const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("flash_loader_download.png"));
        shot = pixmap.save(file, "PNG");
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    };
    // Yes to the warning, OK to moving the end, OK to leaving programming mode.
    boxes.Answer(zyn::IDYES);
    boxes.Answer(zyn::IDOK);
    boxes.Answer(zyn::IDOK);
    Control<QPushButton>(CFlashLdrView::kStartDownload)->click();
    hook = nullptr;

    EXPECT_TRUE(shot);
    EXPECT_EQ(statusBarText, "Downloaded 0x7f00 bytes");
    EXPECT_EQ(statusBarBars, 1);
    EXPECT_EQ(statusBar->GetMessage().toStdString(), "Download complete.");
    EXPECT_TRUE(statusBar->findChildren<FlatProgressBar*>().empty());
    // The new link is made once the download's wait has ended.
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return linksMade == 2; }));
    EXPECT_TRUE(sim->Errors().empty()) << sim->Errors().front();
    EXPECT_EQ(sim->Erased(), (std::vector<std::uint32_t>{0x10000}));
    EXPECT_TRUE(std::equal(bytes.begin() + 0x10000, bytes.begin() + 0x20000, sim->Flash().begin() + 0x10000));
    EXPECT_FALSE(sim->InProgrammingMode());
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_EQ(boxes.shown()[0].text.str().rfind("Warning: If you continue", 0), 0u);
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Download complete.");
    EXPECT_EQ(Text(CFlashLdrView::kRangeEnd), "0x1ffff");
    EXPECT_EQ(values.rangeEnd, 0x1FFFFu);
    EXPECT_EQ(values.mode, 2);
    EXPECT_TRUE(tool->IsModified());
    EXPECT_EQ(Text(CFlashLdrView::kManufacturerId), "0x1");
    EXPECT_EQ(Text(CFlashLdrView::kDeviceId), "0x22ba");
    EXPECT_EQ(Text(CFlashLdrView::kReturned), Text(CFlashLdrView::kExpected));
    EXPECT_TRUE(Control<QWidget>(CFlashLdrView::kStartDownload)->isEnabled());
    // The image went to the top of the history.
    EXPECT_EQ(settings.profile().GetProfileString("FlashLoader", "ImagePath0").str(), image.string());
    // The window closes again.
    EXPECT_TRUE(view->GetParentFrame()->close());
}

// Saves what the main window shows as screenshots/<name> in the working folder.
void SaveMainWindowShot(QWidget& window, const char* name)
{
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromUtf8(name));
    EXPECT_TRUE(window.grab().save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}

// A close asked for during a download (the main window's close box, File >
// Exit, a signal that asks the program to end, the loader's own close box,
// File > Close) is not carried out under it, which would cut the flash write
// short, nor refused: the window stays, the status bar says that it closes
// once the download has ended and keeps saying so over the download's
// progress, and the download runs to its end. Then the close is carried out,
// once, however often it was asked for.
TEST_F(FlashToolTest, ACloseDuringADownloadIsCarriedOutOnceTheDownloadHasEnded)
{
    const fs::path image = images / "image.img";
    const auto bytes = WriteImage(image, 0x40000);
    const struct
    {
        const char* name;
        bool mainWindow; // else the loader's window
        std::function<void(CProjMgrApp&, QWidget& loader)> ask;
    } cases[] = {
        {"the main window's close box", true, [](CProjMgrApp& shell, QWidget&) { shell.MainWindow()->close(); }},
        {"File > Exit", true,
         [](CProjMgrApp& shell, QWidget&)
         {
             static_cast<CMainFrame*>(shell.GetMainFrame())
                 ->OnCmdMsg(mainframe::ID_APP_EXIT, zyn::CmdMsg::Command, nullptr);
         }},
        {"an end signal", true, [](CProjMgrApp& shell, QWidget&) { shell.CloseOnSignal(SIGTERM); }},
        {"the loader's close box", false, [](CProjMgrApp&, QWidget& loader) { loader.close(); }},
        {"File > Close", false,
         [](CProjMgrApp& shell, QWidget&)
         {
             static_cast<CMainFrame*>(shell.GetMainFrame())
                 ->OnCmdMsg(mainframe::ID_CLOSE, zyn::CmdMsg::Command, nullptr);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sim = std::make_unique<FlashSim>(config);
        CFlashLdrView* view = OpenOn(image);
        ASSERT_NE(view, nullptr);
        auto* mainFrame = static_cast<CMainFrame*>(app->GetMainFrame());
        mainFrame->resize(900, 700);
        mainFrame->show();
        FrameStatusBar* statusBar = mainFrame->GetFrameStatusBar();
        QWidget& loader = *view->GetParentFrame();
        QWidget& closing = c.mainWindow ? static_cast<QWidget&>(*mainFrame) : loader;
        const QPointer<QWidget> closingAlive(&closing);
        zyn::test::CloseWatch watch(closing);
        const std::string told =
            (c.mainWindow ? std::string("The window") : "The " + loader.windowTitle().toStdString() + " window") +
            " closes once the wait for the Flash Loader's download has ended.";

        int blocks = 0;
        std::string toldAtOnce;
        std::string toldLater;
        bool upWhileAsked = false;
        int closesAsked = 0;
        hook = [&](int reg)
        {
            if (reg != 0x25)
                return;
            ++blocks;
            if (blocks == 8)
            {
                c.ask(*app, loader);
                c.ask(*app, loader); // asked again: still one close
                view->Present();
                toldAtOnce = statusBar->GetMessage().toStdString();
            }
            else if (blocks == 64)
            {
                // The signal's close came from the event loop the download lets run.
                clock.Advance(CFlashLdrView::kToldShownTime);
                view->Present();
                toldLater = statusBar->GetMessage().toStdString();
                upWhileAsked = closing.isVisible() && View() == view;
                closesAsked = watch.closes;
                if (c.mainWindow && c.name == std::string("File > Exit"))
                    SaveMainWindowShot(*mainFrame, "flash-close-kept-during-download.png");
            }
        };
        boxes.Answer(zyn::IDYES);
        Control<QPushButton>(CFlashLdrView::kStartDownload)->click();
        hook = nullptr;

        EXPECT_GE(closesAsked, 1) << "the close reached the window during the download";
        EXPECT_TRUE(upWhileAsked);
        if (c.name != std::string("an end signal"))
        {
            EXPECT_EQ(toldAtOnce, told);
        }
        EXPECT_EQ(toldLater, told) << "the progress took the text back";
        // The download ran to its end, every byte of it.
        EXPECT_EQ(Text(CFlashLdrView::kStatus), "Download complete.");
        EXPECT_TRUE(std::equal(bytes.begin() + 0x10000, bytes.end(), sim->Flash().begin() + 0x10000));
        EXPECT_FALSE(sim->InProgrammingMode());
        EXPECT_EQ(statusBar->GetMessage().toStdString(), "Download complete.") << "the outcome over what was told";
        const int closesDuring = watch.closes;

        // Back in the event loop the close is carried out, once.
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return !closingAlive || !closing.isVisible(); }));
        zyn::test::RunEventLoopFor(50);
        EXPECT_EQ(watch.closes, closesDuring + 1);
        if (!c.mainWindow)
        {
            EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return View() == nullptr; }));
            EXPECT_TRUE(mainFrame->isVisible());
        }
        EXPECT_EQ(zyn::GuiWaits::PutOffCount(), 0u);
        hook = nullptr;
        app.reset();
        tool = nullptr;
    }
}

// A download that fails half-way shows it: the step's failure in the status
// line and an empty bar, not the bar the erase left full.
TEST_F(FlashToolTest, AFailedDownloadShowsItsFailureAndAnEmptyBar)
{
    const fs::path image = images / "image.img";
    WriteImage(image, 0x40000);
    CFlashLdrView* view = OpenOn(image);
    ASSERT_NE(view, nullptr);
    sim->FailWrite(0x25, 3); // the third data block is refused
    boxes.Answer(zyn::IDYES);
    boxes.Answer(zyn::IDOK);
    Control<QPushButton>(CFlashLdrView::kStartDownload)->click();

    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text.str(), "Error: Error sending flash data.");
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Download incomplete.");
    auto* progress = Control<FlatProgressBar>(CFlashLdrView::kProgress);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->value(), 0);
    EXPECT_TRUE(Control<QWidget>(CFlashLdrView::kStartDownload)->isEnabled());
    const QPixmap pixmap = view->GetParentFrame()->grab();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("flash_loader_failed.png"));
    EXPECT_TRUE(pixmap.save(file, "PNG"));
    std::printf("screenshot: %s\n", file.toUtf8().constData());

    // The main window's status bar keeps the outcome while the loader's
    // window is there to read it in; closed, the text goes with it.
    FrameStatusBar* statusBar = static_cast<CMainFrame*>(app->GetMainFrame())->GetFrameStatusBar();
    EXPECT_EQ(statusBar->GetMessage().toStdString(), "Download incomplete.");
    EXPECT_TRUE(view->GetParentFrame()->close());
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return statusBar->GetMessage() == QStringLiteral("Ready"); }))
        << statusBar->GetMessage().toStdString();
}

// A signal while the loader asks whether to start a download (a logout
// with the question up, nobody to answer it): the question is closed with
// No, the download does not start, nothing is sent to the board, and the
// program's close goes on. The question used to hold the end until someone
// answered it, and after a Yes the download ran and the close was lost.
TEST_F(FlashToolTest, AnEndSignalAnswersTheDownloadQuestionNoAndNothingIsSent)
{
    const fs::path image = images / "image.img";
    WriteImage(image, 0x40000);
    CFlashLdrView* view = OpenOn(image);
    ASSERT_NE(view, nullptr);
    const std::vector<std::uint8_t> before = sim->Flash();
    zyn::QtMessageBoxService windowBoxes;
    zyn::MessageBoxServiceOverride useWindowBoxes(windowBoxes);
    zyn::test::ChannelLines errors{"Error Log"};
    int sentAfterTheSignal = 0;
    std::string asked;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box || !asked.empty())
                             return;
                         asked = box->text().toStdString();
                         hook = [&sentAfterTheSignal](int) { ++sentAfterTheSignal; };
                         app->CloseOnSignal(SIGTERM);
                     });
    watch.start(5);
    QTimer::singleShot(0, view, [this] { Control<QPushButton>(CFlashLdrView::kStartDownload)->click(); });
    // The signal's close, carried out once the question was answered: the
    // main loop ends (else the guard ends it with 99).
    EXPECT_NE(RunToExit(), 99);
    watch.stop();
    EXPECT_EQ(asked.rfind("Warning: If you continue", 0), 0u) << asked;
    EXPECT_EQ(app->GetMainFrame(), nullptr);
    // What the No led to is told where a box nobody reads would not be.
    EXPECT_TRUE(errors.Contains("Flash download cancelled.")) << testing::PrintToString(errors.lines);
    EXPECT_EQ(sentAfterTheSignal, 0);
    EXPECT_TRUE(sim->Erased().empty());
    EXPECT_FALSE(sim->InProgrammingMode());
    EXPECT_TRUE(sim->Flash() == before) << "the flash was written";
    hook = nullptr;
    // The end put its boxes in place after the window boxes: it goes first.
    app.reset();
}

// The serial bridge to a simulated board whose reply is late, in a shell
// without the Projector Control tool: the download's reply waits go through
// the shell's pump, so the window repaints and a Cancel button takes its
// click while the board is silent, a click elsewhere is dropped and told, and
// the download runs to its end.
TEST_F(FlashToolTest, OnTheSerialBridgeTheWindowAnswersWhileTheBoardIsSilent)
{
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    zyn::sim::CMessageResponder responder{model, journal, faults};
    zyn::sim::PtyPeer peer{&responder};
    zyn::Profile& profile = settings.profile();
    profile.WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(3).c_str(), peer.SlavePath().c_str());
    profile.WriteProfileInt("Serial", "Port", 3);
    // The link's clock is the tests' virtual one, the board answers in real
    // time: a time-out the late reply never reaches.
    profile.WriteProfileInt("Serial", "ReadTimeout", 600000);
    model.AttachBusDevice(0x34, sim.get());
    zyn::test::RecordedLog linkLog;
    I2CDriverTable::Instance().Set(3, [&](tostream*, int) { return std::make_unique<CSerI2C>(&linkLog.stream); });
    peer.Start();

    const fs::path image = images / "image.img";
    const auto bytes = WriteImage(image, 0x14000);
    CFlashLdrView* view = OpenOn(image);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(ToolRegistry::Find("ProjrCtrlTool"), nullptr) << "no Projector Control tool";
    FrameStatusBar* statusBar = static_cast<CMainFrame*>(app->GetMainFrame())->GetFrameStatusBar();
    ASSERT_NE(statusBar, nullptr);

    // A window beside the loader's with a Cancel button and another one.
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* other = new QPushButton("Apply", &panel);
    auto* cancel = new QPushButton("Cancel", &panel);
    zyn::SetControlId(*cancel, zyn::IDCANCEL);
    layout->addWidget(other);
    layout->addWidget(cancel);
    panel.show();
    QCoreApplication::processEvents();
    int otherClicks = 0;
    std::vector<std::string> events;
    QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
    // What the status bar says as Cancel is taken, after the click elsewhere
    // was dropped: read while the wait still runs, whatever the machine's speed.
    std::string toldDuring;
    QObject::connect(cancel, &QPushButton::clicked,
                     [&]
                     {
                         const bool waiting = CSerial::LineGate().IsBusy();
                         events.push_back(waiting ? "Cancel taken in the reply wait" : "Cancel taken");
                         if (waiting)
                             toldDuring = statusBar->GetMessage().toStdString();
                     });
    zyn::test::NextPaint paintWatch(panel);

    // Once the first request waits for its late reply: a repaint, a click
    // elsewhere and one on Cancel.
    bool acted = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         if (acted || !CSerial::LineGate().IsBusy())
                             return;
                         acted = true;
                         paintWatch.onPaint = [&]
                         { events.push_back(CSerial::LineGate().IsBusy() ? "repainted in the reply wait" : "repainted"); };
                         panel.update();
                         zyn::test::PostClick(*other);
                         zyn::test::PostClick(*cancel);
                     });
    timer.start(5);
    // Late by far more than the window takes to handle what is posted in
    // the wait, on a loaded machine too; the link's time-out, on the tests'
    // virtual clock, is never reached.
    faults.Push(zyn::sim::Fault::Delay(3000));
    boxes.Answer(zyn::IDYES);
    Control<QPushButton>(CFlashLdrView::kStartDownload)->click();
    timer.stop();
    peer.Stop();

    ASSERT_TRUE(acted) << "no reply was waited for";
    EXPECT_EQ(events, (std::vector<std::string>{"repainted in the reply wait", "Cancel taken in the reply wait"}));
    EXPECT_EQ(otherClicks, 0);
    // What is waited for is the download, which the reply wait is part of;
    // nothing is named as what ends it: the Cancel beside it does not end a
    // download.
    EXPECT_EQ(toldDuring, "Waiting for the Flash Loader's download: what you clicked or typed was not done.");
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Download complete.");
    EXPECT_TRUE(sim->Errors().empty()) << sim->Errors().front();
    EXPECT_TRUE(std::equal(bytes.begin() + 0x10000, bytes.end(), sim->Flash().begin() + 0x10000));
    EXPECT_TRUE(linkLog.buffer.Lines().empty()) << testing::PrintToString(linkLog.buffer.Lines());
    model.AttachBusDevice(0x34, nullptr);
}

// The simulated board behind the serial bridge on a pseudo-terminal, the
// loader's link: its answers as the fault plan makes them, on the same flash
// part as the other tests'. The link's clock is the tests' virtual one, which
// a reply wait runs through as fast as the machine lets it, while the board
// answers in real time: unless told otherwise the link's time-out is one no
// answer of a loaded machine reaches. A test of a board that never answers
// gives the link's own time-out.
class BridgedBoard
{
public:
    static constexpr int kNoTimeOutReached = 600000;

    BridgedBoard(zyn::Profile& profile, FlashSim& flash, int readTimeoutMs = kNoTimeOutReached) : m_flash(flash)
    {
        profile.WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(3).c_str(),
                                   peer.SlavePath().c_str());
        profile.WriteProfileInt("Serial", "Port", 3);
        profile.WriteProfileInt("Serial", "ReadTimeout", readTimeoutMs);
        model.AttachBusDevice(0x34, &m_flash);
        I2CDriverTable::Instance().Set(3, [this](tostream*, int) { return std::make_unique<CSerI2C>(&linkLog.stream); });
        peer.Start();
    }
    ~BridgedBoard()
    {
        peer.Stop();
        model.AttachBusDevice(0x34, nullptr);
    }
    BridgedBoard(const BridgedBoard&) = delete;
    BridgedBoard& operator=(const BridgedBoard&) = delete;

    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    zyn::sim::CMessageResponder responder{model, journal, faults};
    zyn::sim::PtyPeer peer{&responder};
    zyn::test::RecordedLog linkLog;

private:
    FlashSim& m_flash;
};

// A board that does not answer: while the download waits for it, try after
// try, the status bar says so in one text, which does not take turns with the
// download's step; the download's outcome takes its place.
TEST_F(FlashToolTest, ASilentBoardIsToldInOneTextForTheWholeWait)
{
    BridgedBoard board(settings.profile(), *sim, 2000); // the link's own time-out, try after try
    board.faults.Always(zyn::sim::Fault::Silence());
    const fs::path image = images / "image.img";
    WriteImage(image, 0x14000);
    ASSERT_NE(OpenOn(image), nullptr);
    FrameStatusBar* statusBar = static_cast<CMainFrame*>(app->GetMainFrame())->GetFrameStatusBar();
    std::vector<std::string> shown;
    QObject::connect(statusBar, &FrameStatusBar::messagePaneChanged,
                     [&](const QString& text) { shown.push_back(text.toStdString()); });
    boxes.Answer(zyn::IDYES);
    boxes.Answer(zyn::IDOK);
    Control<QPushButton>(CFlashLdrView::kStartDownload)->click();

    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text.str(), "Error: Unable to enter device programming mode.");
    EXPECT_GE(board.journal.Entries().size(), 2u) << "tried twice";
    EXPECT_EQ(shown, (std::vector<std::string>{"Enter Programming Mode...", "Waiting for the Flash Loader's download.",
                                               "Download Failed"}));
}

// A click the download's wait for the board does not take, the right button
// as the left, is told in the status bar, and stays told for a while as the
// download's progress goes on (the times are the download's own, on the
// tests' clock), until its outcome.
TEST_F(FlashToolTest, AClickNotTakenDuringADownloadIsToldOverItsProgress)
{
    const std::string dropped = "Waiting for the Flash Loader's download: what you clicked or typed was not done.";
    BridgedBoard board(settings.profile(), *sim);
    const fs::path image = images / "image.img";
    const auto bytes = WriteImage(image, 0x34000);
    ASSERT_NE(OpenOn(image), nullptr);
    auto* frame = static_cast<CMainFrame*>(app->GetMainFrame());
    frame->resize(1024, 640);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    FrameStatusBar* statusBar = frame->GetFrameStatusBar();
    QWidget* projectBar = frame->GetQVProjectBar();
    struct Shown
    {
        std::uint32_t tick;
        std::string text;
    };
    std::vector<Shown> shown;
    QObject::connect(statusBar, &FrameStatusBar::messagePaneChanged,
                     [&](const QString& text) { shown.push_back({zyn::GetTickCount(), text.toStdString()}); });
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton})
    {
        SCOPED_TRACE(button == Qt::RightButton ? "right button" : "left button");
        shown.clear();
        // During the data, once the download waits for the board's answer:
        // a click on the project bar, as the window system delivers it.
        bool clicked = false;
        bool shot = button != Qt::RightButton;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout,
                         [&]
                         {
                             // The picture of the text told, taken between two of the
                             // board's answers: a grab inside a wait for one would hold
                             // the answer past its time on a loaded machine.
                             if (clicked && !shot && !CSerial::LineGate().IsBusy() &&
                                 statusBar->GetMessage().toStdString() == dropped)
                             {
                                 shot = true;
                                 ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
                                 const QString file =
                                     QDir(QStringLiteral("screenshots"))
                                         .absoluteFilePath(QStringLiteral("flash_loader_click_told.png"));
                                 EXPECT_TRUE(frame->grab().save(file, "PNG"));
                                 std::printf("screenshot: %s\n", file.toUtf8().constData());
                             }
                             if (clicked || Text(CFlashLdrView::kStatus).rfind("Downloaded", 0) != 0 ||
                                 !CSerial::LineGate().IsBusy())
                                 return;
                             clicked = true;
                             const QPoint at = projectBar->mapTo(frame, projectBar->rect().center());
                             QTest::mouseClick(frame->windowHandle(), button, {}, at);
                         });
        timer.start(1);
        boxes.Answer(zyn::IDYES);
        Control<QPushButton>(CFlashLdrView::kStartDownload)->click();
        timer.stop();

        ASSERT_TRUE(clicked) << "no click in the data's wait for the board";
        const auto told = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.text == dropped; });
        ASSERT_NE(told, shown.end()) << "not told";
        const auto next = std::next(told);
        ASSERT_NE(next, shown.end());
        EXPECT_TRUE(next->text == "Download complete." || next->tick - told->tick >= CFlashLdrView::kToldShownTime)
            << "\"" << next->text << "\" took its place after " << next->tick - told->tick << " ms";
        EXPECT_EQ(shown.back().text, "Download complete.");
        EXPECT_EQ(Text(CFlashLdrView::kStatus), "Download complete.");
        EXPECT_TRUE(std::equal(bytes.begin() + 0x10000, bytes.end(), sim->Flash().begin() + 0x10000));
    }
}

// A download holds its link from its first question to its end, however it
// ends: the other loader and every other attempt on that link are refused
// (the holder hears of it, and leaves the refusal readable in the status bar
// for a while), and another link stays free.
TEST_F(FlashToolTest, ADownloadHoldsItsLinkUntilItEndsHoweverItEnds)
{
    const fs::path image = images / "image.img";
    WriteImage(image, 0x40000);
    CFlashLdrView* view = OpenOn(image);
    ASSERT_NE(view, nullptr);
    zyn::test::ChannelLines flashLog{"Flash Loader"};
    FrameStatusBar* statusBar = static_cast<CMainFrame*>(app->GetMainFrame())->GetFrameStatusBar();
    ASSERT_NE(statusBar, nullptr);
    const zyn::LinkIdentity link = view->GetLinkIdentity();
    ASSERT_TRUE(link.IsKnown());
    const zyn::LinkIdentity elsewhere{"serial /dev/elsewhere", "serial port COM9 (/dev/elsewhere)"};
    zyn::LinkClaims& claims = GetLinkClaims();

    // A download that fails half-way, and one that an exception ends, leave
    // the link free.
    sim->FailWrite(0x25, 3);
    boxes.Answer(zyn::IDYES);
    boxes.Answer(zyn::IDOK);
    Control<QPushButton>(CFlashLdrView::kStartDownload)->click();
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Download incomplete.");
    EXPECT_EQ(claims.HolderOf(link), "") << "free after a failed download";

    hook = [&](int reg)
    {
        if (reg == 0x25)
            throw std::runtime_error("the link went away");
    };
    boxes.Answer(zyn::IDYES);
    boxes.Answer(zyn::IDOK);
    const std::size_t boxesBefore = boxes.shown().size();
    Control<QPushButton>(CFlashLdrView::kStartDownload)->click();
    hook = nullptr;
    ASSERT_EQ(boxes.shown().size(), boxesBefore + 2);
    EXPECT_NE(boxes.shown().back().text.str().find("the link went away"), std::string::npos);
    EXPECT_EQ(claims.HolderOf(link), "") << "free after a download an exception ended";

    struct Seen
    {
        std::string holder;
        bool otherLoaderTook = true;
        std::string otherLinkHolder = "?";
        std::string refusal;
        std::string shownAfterRefusal;
        std::string shownLater;
    } seen;
    int blocks = 0;
    hook = [&](int reg)
    {
        if (reg != 0x25 || ++blocks != 8)
            return;
        seen.holder = claims.HolderOf(link);
        seen.otherLoaderTook = claims.Take(link, "the Vesk Loader").IsHeld();
        seen.otherLinkHolder = claims.HolderOf(elsewhere);
        // Another tool is refused and tells it in the status bar; the
        // download's progress leaves it there for a while.
        seen.refusal = claims.Refuse(link, "Read all");
        statusBar->SetMessage(QString::fromStdString(seen.refusal));
        clock.Advance(1000);
        view->Present();
        seen.shownAfterRefusal = statusBar->GetMessage().toStdString();
        clock.Advance(CFlashLdrView::kToldShownTime);
        view->Present();
        seen.shownLater = statusBar->GetMessage().toStdString();
    };
    boxes.Answer(zyn::IDYES);
    Control<QPushButton>(CFlashLdrView::kStartDownload)->click();
    hook = nullptr;

    ASSERT_EQ(Text(CFlashLdrView::kStatus), "Download complete.");
    EXPECT_EQ(seen.holder, "the Flash Loader");
    EXPECT_FALSE(seen.otherLoaderTook);
    EXPECT_EQ(seen.otherLinkHolder, "");
    EXPECT_EQ(seen.refusal, "Read all refused: the Flash Loader is downloading over " + link.name +
                                ". Try again when the download has ended.");
    EXPECT_EQ(seen.shownAfterRefusal, seen.refusal);
    EXPECT_EQ(seen.shownLater.rfind("Downloaded 0x", 0), 0u) << seen.shownLater;
    EXPECT_EQ(claims.HolderOf(link), "") << "free after a download that completed";
    EXPECT_EQ(statusBar->GetMessage().toStdString(), "Download complete.") << "the outcome over what was told";

    // While the other loader downloads over this link, Start and Reset Bus
    // send nothing and ask nothing, and say why.
    {
        const zyn::LinkClaims::Claim vesk = claims.Take(link, "the Vesk Loader");
        ASSERT_TRUE(vesk.IsHeld());
        const std::string refused = "Download refused: the Vesk Loader is downloading over " + link.name +
                                    ". Try again when the download has ended.";
        int touched = 0;
        hook = [&](int) { ++touched; };
        const std::size_t asked = boxes.shown().size();
        Control<QPushButton>(CFlashLdrView::kStartDownload)->click();
        EXPECT_EQ(touched, 0);
        EXPECT_EQ(boxes.shown().size(), asked);
        EXPECT_EQ(Text(CFlashLdrView::kStatus), refused);
        EXPECT_EQ(statusBar->GetMessage().toStdString(), refused);
        EXPECT_EQ(std::count(flashLog.lines.begin(), flashLog.lines.end(), refused), 1);
        EXPECT_EQ(vesk.Refusals(), 1u);

        Control<QPushButton>(CFlashLdrView::kResetBus)->click();
        EXPECT_EQ(Text(CFlashLdrView::kStatus), "Reset Bus refused: the Vesk Loader is downloading over " +
                                                    link.name + ". Try again when the download has ended.");
        hook = nullptr;
    }
    // A download of the other loader on another link leaves this one free.
    const zyn::LinkClaims::Claim vesk = claims.Take(elsewhere, "the Vesk Loader");
    boxes.Answer(zyn::IDYES);
    Control<QPushButton>(CFlashLdrView::kStartDownload)->click();
    EXPECT_EQ(Text(CFlashLdrView::kStatus), "Download complete.");
    EXPECT_TRUE(view->GetParentFrame()->close());
}

struct CommandLineCase
{
    const char* name;
    const char* option; // after the image path
    std::function<void(FlashSim&)> fault;
    int exitCode;
    const char* box; // the one box shown, or null
    int mode;
    std::uint32_t rangeStart, rangeEnd;
};

TEST_F(FlashToolTest, CommandLineRunsDownloadAndEndTheApplicationWithTheExitCode)
{
    const CommandLineCase cases[] = {
        {"skip", ",skip", {}, 0, nullptr, 1, 0, 0},
        {"range", ",range(0x10000-0x1FFFF)", {}, 0, nullptr, 2, 0x10000, 0x1FFFF},
        {"decimal range", ",RANGE(65536 131071)", {}, 0, nullptr, 2, 0x10000, 0x1FFFF},
        {"checksum mismatch", ",noskip", [](FlashSim& s) { s.CorruptAfterProgram(0x20000); }, 4,
         "Error: Checksum verification failed.  Expected doesn't match Returned Checksum.", 1, 0, 0},
        {"stuck busy", ",skip", [](FlashSim& s) { s.BusyNeverClears(); }, 4, "Error: Erasing flash failed.",
         1, 0, 0},
        {"error escaping the download", ",skip", {}, 8, "the link went away", 1, 0, 0},
    };
    for (const CommandLineCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings.profile().WriteProfileInt("FlashLoader", "BusyTimeout", 5);
        sim = std::make_unique<FlashSim>(config);
        if (c.fault)
            c.fault(*sim);
        if (c.exitCode == 8)
            hook = [](int reg)
            {
                if (reg == 0x25)
                    throw CString("the link went away");
            };
        const fs::path image = images / "board image.img";
        const auto bytes = WriteImage(image, 0x40000);
        fs::remove_all(images / "FlashLoaderCache");
        // The boot loader fills the part's first 64 KB sector.
        CDefaults::Values stored;
        stored.bootLoaderSizeText = "64 KB";
        const auto blob = CDefaults::Serialize(stored);
        settings.profile().WriteProfileBinary("FlashLoader", "Defaults", blob.data(), blob.size());
        ScriptedMessageBox scripted;
        if (c.box)
            scripted.Answer(zyn::IDOK);
        Start({CString((std::string("-flashloader:") + image.string() + c.option).c_str())});
        EXPECT_TRUE(tool->IsAutoStart());
        EXPECT_EQ(tool->Defaults().current.imagePath.str(), image.string());
        EXPECT_EQ(tool->Defaults().current.mode, c.mode);
        EXPECT_EQ(tool->Defaults().current.rangeStart, c.rangeStart);
        EXPECT_EQ(tool->Defaults().current.rangeEnd, c.rangeEnd);

        EXPECT_EQ(RunToExit(), c.exitCode);

        hook = nullptr;
        const auto shown = scripted.shown();
        if (c.box)
        {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.box);
        }
        else
        {
            EXPECT_TRUE(shown.empty()) << shown.front().text.str();
        }
        if (c.exitCode == 0)
        {
            // Past the boot loader, or the range.
            const std::uint32_t to = c.mode == 2 ? 0x20000 : 0x40000;
            EXPECT_TRUE(std::equal(bytes.begin() + 0x10000, bytes.begin() + to, sim->Flash().begin() + 0x10000));
            EXPECT_FALSE(sim->InProgrammingMode());
            EXPECT_EQ(CacheFiles(images.path()).size(), 1u);
        }
        else
        {
            EXPECT_TRUE(CacheFiles(images.path()).empty());
            EXPECT_TRUE(sim->GetWriteResponseInDriver());
        }
        app.reset();
    }
}

// A range not written as one, or a choice that is none the loader knows, is
// refused before the device is touched: no window and no link, the stored
// choices as they were, one box that names the argument, and the failure code.
TEST_F(FlashToolTest, CommandLineChoiceThatIsNoneKnownIsRefusedBeforeTheDeviceIsTouched)
{
    const struct
    {
        const char* option;
        const char* problem;
    } cases[] = {
        {",range(zz-1)", "the start is not a number"},
        {",range(1-2-)", "the end must be followed by \")\""},
        {",range(0-99999999999999999999)", "the end does not fit 32 bits"},
        {",range(0x10000,0x1FFFF)", "the start must be followed by one separator (not a comma) and the end"},
        {",rnage(0-1)", nullptr},
        {",0-1", nullptr},
        {",skip ", nullptr},
        {",noskip,extra", nullptr},
        {",,", nullptr},
    };
    const fs::path image = images / "board image.img";
    WriteImage(image, 0x40000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.option);
        sim = std::make_unique<FlashSim>(config);
        ScriptedMessageBox scripted({zyn::IDOK});
        const std::string argument = "-flashloader:" + image.string() + c.option;
        linksMade = 0;
        Start({CString(argument.c_str())});
        EXPECT_TRUE(tool->IsAutoStart());
        EXPECT_EQ(tool->Defaults().current.mode, 0);
        EXPECT_NE(tool->Defaults().current.imagePath.str(), image.string())
            << "nothing of the option was taken";
        EXPECT_EQ(RunToExit(), 4); // the tools are gone after it

        ASSERT_EQ(scripted.shown().size(), 1u);
        EXPECT_EQ(scripted.shown()[0].text, FlashLoaderOption::Parse(argument).refusal);
        if (c.problem)
            EXPECT_EQ(
                scripted.shown()[0].text.str(),
                "Error: The range of " + argument + " is refused: " + c.problem +
                    ".\nWrite range(<start>-<end>) with two numbers of up to 32 bits (0x hexadecimal, a "
                    "leading 0 octal, else decimal).");
        else
            EXPECT_EQ(
                scripted.shown()[0].text.str().rfind("Error: The choice of " + argument + " is refused", 0),
                0u)
                << scripted.shown()[0].text.str();
        EXPECT_EQ(linksMade, 0) << "no window, no link";
        EXPECT_TRUE(sim->Trace().empty()) << sim->Trace().front();
        EXPECT_TRUE(sim->Erased().empty());
        app.reset();
    }
}

TEST_F(FlashToolTest, CommandLineOptionIsReadFromTheFirstMatchingArgument)
{
    struct Case
    {
        std::vector<CString> arguments;
        bool autoStart;
        const char* image;
        int mode, skip;
    };
    const Case cases[] = {
        {{"-FLASHLOADER:/x/a.img,SKIP", "-flashloader:/x/b.img,noskip"}, true, "/x/a.img", 1, 1},
        {{"-flashloader:/x/a.img,NOSKIP"}, true, "/x/a.img", 1, 0},
        {{"-flashloader:/x/a.img"}, true, "/x/a.img", 0, 1},
        {{"-runbatch:/x/a.bf"}, false, nullptr, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.front().str());
        Start(c.arguments);
        EXPECT_EQ(tool->IsAutoStart(), c.autoStart);
        if (c.image)
        {
            EXPECT_EQ(tool->Defaults().current.imagePath, c.image);
        }
        EXPECT_EQ(tool->Defaults().current.mode, c.mode);
        EXPECT_EQ(tool->Defaults().current.skipBootLoader, c.skip);
        app.reset();
    }
}

TEST_F(FlashToolTest, ReloadingTheDefaultsFindsTheImageAgain)
{
    // A record naming an image that moved: looked for in the project folder,
    // then the library folder, else "Flash.img" in the project folder.
    CDefaults::Values stored;
    stored.imagePath = "C:\\old\\place\\board.img";
    stored.mode = 1;
    const auto blob = CDefaults::Serialize(stored);
    settings.profile().WriteProfileBinary("FlashLoader", "Defaults", blob.data(), blob.size());
    std::ofstream(library / "board.img") << "x";
    Start();
    EXPECT_EQ(tool->Defaults().current.imagePath.str(), (library / "board.img").string());
    EXPECT_FALSE(tool->IsModified());
    std::ofstream(projectDir / "board.img") << "x";
    EXPECT_TRUE(tool->SaveModified());
    EXPECT_EQ(tool->Defaults().current.imagePath.str(), (projectDir / "board.img").string());
    fs::remove(projectDir / "board.img");
    fs::remove(library / "board.img");
    EXPECT_TRUE(tool->SaveModified());
    EXPECT_EQ(tool->Defaults().current.imagePath.str(), (projectDir / "Flash.img").string());
    // A record that cannot be read is shown and changes nothing.
    settings.profile().WriteProfileBinary("FlashLoader", "Defaults", blob.data(), 7);
    ScriptedMessageBox scripted{zyn::IDOK};
    EXPECT_FALSE(tool->SaveModified());
    EXPECT_EQ(scripted.shown()[0].text, "Unexpected end of file while reading FlashLoader/Defaults.");
}

TEST_F(FlashToolTest, PreferencePageShowsTheDelayOfTheLinkAndStoresOnlyWhatWasEdited)
{
    struct Case
    {
        int interfaceType;
        int stored; // -1: none
        const char* typed; // null: left alone
        const char* shown;
        int after; // -1: none stored
    };
    const Case cases[] = {
        {5, -1, nullptr, "10000", -1}, {4, -1, nullptr, "5000", -1}, {3, -1, nullptr, "3500", -1},
        {5, -1, "6000", "10000", 6000}, {5, 12000, nullptr, "12000", 12000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.interfaceType);
        SetI2CInterfaceType(c.interfaceType);
        settings.profile().DeleteKey("FlashLoader", "EnterPMDelay");
        if (c.stored >= 0)
            settings.profile().WriteProfileInt("FlashLoader", "EnterPMDelay", c.stored);
        CFlashLoaderPrefs page;
        EXPECT_EQ(page.GetCaption().toStdString(), "Flash Loader");
        page.InitOnce();
        auto* delay = dynamic_cast<QComboBox*>(zyn::FindControl(page, CFlashLoaderPrefs::kProgrammingModeDelay));
        ASSERT_NE(delay, nullptr);
        EXPECT_EQ(delay->currentText().toStdString(), c.shown);
        if (c.typed)
        {
            delay->lineEdit()->selectAll();
            QTest::keyClicks(delay->lineEdit(), c.typed);
        }
        EXPECT_TRUE(page.OnApply());
        EXPECT_EQ(settings.profile().HasKey("FlashLoader", "EnterPMDelay"), c.after >= 0);
        if (c.after >= 0)
        {
            EXPECT_EQ(settings.profile().GetProfileInt("FlashLoader", "EnterPMDelay", 0), static_cast<unsigned>(c.after));
        }
    }
    SetI2CInterfaceType(3);

    // The two lists write at once.
    settings.profile().WriteProfileInt("FlashLoader", "AutorestartTimer", 120);
    settings.profile().WriteProfileInt("FlashLoader", "I2CDeviceSpeed", 400);
    CFlashLoaderPrefs page;
    page.InitOnce();
    auto* restart = dynamic_cast<QComboBox*>(zyn::FindControl(page, CFlashLoaderPrefs::kAutoRestart));
    auto* speed = dynamic_cast<QComboBox*>(zyn::FindControl(page, CFlashLoaderPrefs::kDeviceSpeed));
    EXPECT_EQ(restart->currentText().toStdString(), "120");
    EXPECT_EQ(speed->currentText().toStdString(), "400");
    restart->setCurrentIndex(8);
    emit restart->activated(8);
    speed->setCurrentIndex(0);
    emit speed->activated(0);
    EXPECT_EQ(settings.profile().GetProfileInt("FlashLoader", "AutorestartTimer", 0), 240u);
    EXPECT_EQ(settings.profile().GetProfileInt("FlashLoader", "I2CDeviceSpeed", 0), 100u);
    page.resize(page.sizeHint().expandedTo(QSize(360, 0)));
    const QPixmap pixmap = page.grab();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("flash_loader_prefs.png"));
    EXPECT_TRUE(pixmap.save(file, "PNG"));
    std::printf("screenshot: %s\n", file.toUtf8().constData());
    // A stored value not in the list shows the first entry.
    settings.profile().WriteProfileInt("FlashLoader", "AutorestartTimer", 45);
    CFlashLoaderPrefs other;
    other.InitOnce();
    EXPECT_EQ(dynamic_cast<QComboBox*>(zyn::FindControl(other, CFlashLoaderPrefs::kAutoRestart))->currentText().toStdString(),
              "0");
}

// The unlock values: shown as bytes, written only when edited; typed in
// decimal (a leading zero too) or "0x" hexadecimal. A value that is no byte is
// refused with a box naming it and the rule, and the page stays open.
TEST_F(FlashToolTest, ThePreferencePageEditsTheUnlockValues)
{
    struct Case
    {
        const char* typed1; // null: left alone
        const char* typed2;
        int stored1; // -1: none stored
        int stored2;
        const char* refusal; // the box's first line; null: accepted
    };
    const Case cases[] = {
        {nullptr, nullptr, -1, -1, nullptr},
        {"0x10", "16", 16, 16, nullptr},
        {"0x3c", "201", 0x3C, 201, nullptr},
        {"010", "09", 10, 9, nullptr},        // a leading zero is decimal, not octal
        {" 0XfF ", "255", 0xFF, 255, nullptr}, // blanks around, either case of x
        {nullptr, "0", -1, 0, nullptr},
        {"", nullptr, -1, -1, "Unlock value 1 is empty."},
        {"zz", nullptr, -1, -1, "Unlock value 1 \"zz\" is not a byte."},
        {nullptr, "0x", -1, -1, "Unlock value 2 \"0x\" is not a byte."},
        {"256", nullptr, -1, -1, "Unlock value 1 \"256\" is not a byte."},
        {"0x1FF", "0x10", -1, -1, "Unlock value 1 \"0x1FF\" is not a byte."},
        {"999999", nullptr, -1, -1, "Unlock value 1 \"999999\" is not a byte."},
        {"12abc", nullptr, -1, -1, "Unlock value 1 \"12abc\" is not a byte."},
        {"-1", nullptr, -1, -1, "Unlock value 1 \"-1\" is not a byte."},
        {"+1", nullptr, -1, -1, "Unlock value 1 \"+1\" is not a byte."},
        {"0x 1", nullptr, -1, -1, "Unlock value 1 \"0x 1\" is not a byte."},
    };
    const std::string rule = "An unlock value is one byte: decimal 0 to 255, or hexadecimal 0x00 to 0xFF with \"0x\" "
                             "in front. A leading zero is still decimal (010 is ten).";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.typed1 ? c.typed1 : "-") + " " + (c.typed2 ? c.typed2 : "-"));
        settings.profile().DeleteKey("FlashLoader", "UnlockValue1");
        settings.profile().DeleteKey("FlashLoader", "UnlockValue2");
        CFlashLoaderPrefs page;
        page.InitOnce();
        auto* first = dynamic_cast<QLineEdit*>(zyn::FindControl(page, CFlashLoaderPrefs::kUnlockValue1));
        auto* second = dynamic_cast<QLineEdit*>(zyn::FindControl(page, CFlashLoaderPrefs::kUnlockValue2));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->text().toStdString(), "0x55");
        EXPECT_EQ(second->text().toStdString(), "0xAA");
        // The field says how to type a value before anything is refused.
        EXPECT_EQ(first->toolTip().toStdString(), rule);
        EXPECT_EQ(second->toolTip().toStdString(), rule);
        for (auto [edit, typed] : {std::pair{first, c.typed1}, std::pair{second, c.typed2}})
            if (typed)
            {
                edit->selectAll();
                if (*typed)
                    QTest::keyClicks(edit, typed);
                else
                    QTest::keyClick(edit, Qt::Key_Delete);
            }
        ScriptedMessageBox refusal;
        if (c.refusal)
            refusal.Answer(zyn::IDOK);
        EXPECT_EQ(page.OnApply(), c.refusal == nullptr);
        if (c.refusal)
        {
            ASSERT_EQ(refusal.shown().size(), 1u);
            EXPECT_EQ(refusal.shown()[0].text.str(), std::string(c.refusal) + "\n" + rule);
        }
        else
        {
            EXPECT_TRUE(refusal.shown().empty());
        }
        EXPECT_EQ(settings.profile().HasKey("FlashLoader", "UnlockValue1"), c.stored1 >= 0);
        EXPECT_EQ(settings.profile().HasKey("FlashLoader", "UnlockValue2"), c.stored2 >= 0);
        if (c.stored1 >= 0)
        {
            EXPECT_EQ(settings.profile().GetProfileInt("FlashLoader", "UnlockValue1", 0), static_cast<unsigned>(c.stored1));
        }
        if (c.stored2 >= 0)
        {
            EXPECT_EQ(settings.profile().GetProfileInt("FlashLoader", "UnlockValue2", 0), static_cast<unsigned>(c.stored2));
        }
    }
    // The values are stored as numbers: the settings file holds "10" for a
    // typed "010", which the loader and older builds read as ten.
    {
        CFlashLoaderPrefs page;
        page.InitOnce();
        auto* first = dynamic_cast<QLineEdit*>(zyn::FindControl(page, CFlashLoaderPrefs::kUnlockValue1));
        first->selectAll();
        QTest::keyClicks(first, "010");
        ASSERT_TRUE(page.OnApply());
        EXPECT_EQ(settings.profile().GetProfileString("FlashLoader", "UnlockValue1").str(), "10");
    }
    // Stored values come back as bytes in hexadecimal, a number or a text
    // written by hand alike (the same rule: "060" is sixty).
    settings.profile().WriteProfileInt("FlashLoader", "UnlockValue1", 0x3C);
    settings.profile().WriteProfileString("FlashLoader", "UnlockValue2", "060");
    CFlashLoaderPrefs page;
    page.InitOnce();
    EXPECT_EQ(dynamic_cast<QLineEdit*>(zyn::FindControl(page, CFlashLoaderPrefs::kUnlockValue1))->text().toStdString(),
              "0x3C");
    EXPECT_EQ(dynamic_cast<QLineEdit*>(zyn::FindControl(page, CFlashLoaderPrefs::kUnlockValue2))->text().toStdString(),
              "0x3C");
}
} // namespace
