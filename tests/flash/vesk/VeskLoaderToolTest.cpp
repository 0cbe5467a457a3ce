// The small-projector loader in the shell: created by its class name, its
// form and the region it computes, downloads through the form into the
// simulated ASIC, and what may not happen while one runs.
#include "flash/vesk/CVeskDefaults.h"
#include "flash/vesk/CVeskLoaderPrefs.h"
#include "flash/vesk/VeskLoaderTool.h"
#include "flash/vesk/VeskLoaderView.h"

#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/tools/ToolRegistry.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkClaims.h"
#include "LinkTestSupport.h"
#include "app/shell/FrameStatusBar.h"
#include "log/LogTestSupport.h"
#include "log/streams/tostream.h"
#include "log/view/PreferencePage.h"
#include "platform/gui/CommandLineInfo.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"
#include "sim/VeskSim.h"
#include "support/CloseWatch.h"
#include "support/FakeClock.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/PostedClick.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>

namespace
{
using testing::ElementsAre;
using testing::StartsWith;
using zyn::sim::VeskSim;
using zyn::test::EnsureApplication;
using zyn::test::FakeClock;
using zyn::test::RecordingListener;
using zyn::test::RunEventLoopUntil;
using zyn::test::ScriptedMessageBox;
using zyn::test::TempDir;
using zyn::test::TempProfile;

// A simulated ASIC that can tell what its flash held when the view let it go.
class WatchedSim final : public VeskSim
{
public:
    using VeskSim::VeskSim;
    ~WatchedSim() override
    {
        if (onDestroy)
            onDestroy(*this);
    }
    std::function<void(WatchedSim&)> onDestroy;
};

std::vector<std::string> Texts(const ScriptedMessageBox& boxes)
{
    std::vector<std::string> texts;
    for (const auto& shown : boxes.shown())
        texts.push_back(shown.text.str());
    return texts;
}

void Shoot(QWidget& widget, const char* name)
{
    const QPixmap shot = widget.grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromLatin1(name));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}

class VeskLoaderToolTest : public testing::Test
{
protected:
    VeskLoaderToolTest()
    {
        EnsureApplication();
        I2CDriverTable::Instance().Set(3,
                                       [this](tostream*, int)
                                       {
                                           auto sim = std::make_unique<WatchedSim>(simConfig);
                                           sims.push_back(sim.get());
                                           return sim;
                                       });
        SetI2CInterfaceType(3);
    }
    ~VeskLoaderToolTest() override { app.reset(); }

    void Start()
    {
        CProjMgrApp::Hooks hooks;
        hooks.parseCommandLine = [](CProjMgrApp& shell) { zyn::ParseCommandLine(shell.GetCommandLineInfo(), {}); };
        hooks.applySuiteConfig = [](CProjMgrApp& shell)
        {
            shell.GetConfig().SetBuildDefaults();
            shell.GetConfig().m_toolsToLoad = VeskLoaderTool::kClassName;
        };
        hooks.createMainFrame = [](CProjMgrApp& shell) -> std::unique_ptr<zyn::IMainFrame>
        { return CMainFrame::Create(&shell); };
        app = std::make_unique<CProjMgrApp>(std::move(hooks));
        ASSERT_TRUE(app->InitInstance());
        tool = VeskLoaderTool::Get();
        ASSERT_NE(tool, nullptr);
    }

    // Stores defaults that name an image of `size` bytes in a folder of the test.
    std::vector<std::uint8_t> StoreImageDefaults(std::size_t size, int skip = 0, int mode = CVeskDefaults::Complete)
    {
        std::vector<std::uint8_t> image(size);
        std::uint32_t x = 11;
        for (auto& b : image)
        {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 16);
        }
        std::ofstream(imagePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        CVeskDefaults::Values v;
        v.imagePath = imagePath.string().c_str();
        v.skipHwBinary = skip;
        v.mode = mode;
        const std::string bytes = CVeskDefaults::ToBytes(v);
        profile.profile().WriteProfileBinary("VeskLoader", "Defaults", bytes.data(), bytes.size());
        return image;
    }

    VeskLoaderView* Show()
    {
        EXPECT_TRUE(tool->ShowTool());
        VeskLoaderView* view = tool->GetView();
        EXPECT_NE(view, nullptr);
        return view;
    }

    template <class Widget>
    Widget* Find(VeskLoaderView* view, int id)
    {
        auto* widget = dynamic_cast<Widget*>(zyn::FindControl(*view, id));
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }

    // Types into a field and leaves it.
    void Enter(VeskLoaderView* view, int id, const char* text)
    {
        QLineEdit* field = Find<QLineEdit>(view, id);
        field->setText(QString::fromUtf8(text));
        emit field->editingFinished();
    }

    void ClickStart(VeskLoaderView* view) { Find<QPushButton>(view, VeskLoaderView::kStart)->click(); }

    std::string Field(VeskLoaderView* view, int id) { return Find<QLineEdit>(view, id)->text().toStdString(); }

    static bool FlashHolds(VeskSim& sim, const std::vector<std::uint8_t>& image, std::uint32_t from, std::uint32_t to)
    {
        return std::equal(image.begin() + from, image.begin() + to, sim.Flash().Memory().begin() + from);
    }

    FakeClock clock{1000};
    TempProfile profile;
    TempDir folder;
    std::filesystem::path imagePath = folder / "projector.bin";
    I2CDriverTable::Override driverTable;
    ScopedToolClass toolClass{VeskLoaderTool::kClassName, [] { return std::make_unique<VeskLoaderTool>(); }};
    VeskSim::Config simConfig;
    std::vector<WatchedSim*> sims; // owned by the view; only the newest is alive
    std::unique_ptr<CProjMgrApp> app;
    VeskLoaderTool* tool = nullptr;
};

TEST_F(VeskLoaderToolTest, StartsInTheShellAndOpensItsForm)
{
    RecordingListener listener;
    ASSERT_TRUE(RegisterLogListener("Vesk Loader", &listener));
    VeskLoaderTool::RegisterClass(); // what the program's start does; the fixture's entry removes it again
    Start();
    FlushLogListeners();
    EXPECT_THAT(listener.events, testing::Contains("line Vesk Loader:Initializing VeskLoader 0.1.0.0\n"));
    UnregisterLogListener("Vesk Loader", &listener);

    EXPECT_EQ(app->FindActiveTool("Vesk Loader"), tool);
    // No stored defaults: the first run's, and the tool shows as modified.
    EXPECT_EQ(tool->GetDefaults().current.imagePath, "Flash.img");
    EXPECT_TRUE(tool->IsModified());
    EXPECT_EQ(tool->GetProjectFileList(), std::vector<CString>{"VeskLoader.defaults"});
    EXPECT_EQ(tool->GetProjectFileList2(), std::vector<CString>{"VeskLoader.defaults"});
    EXPECT_FALSE(tool->OnIdle(1));
    const auto pages = tool->GetPreferencePages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]()->GetCaption().toStdString(), "Vesk Loader");

    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetStatusText().toStdString(), "Ready to download flash image.");
    EXPECT_EQ(Find<QLabel>(view, VeskLoaderView::kInterface)->text().toStdString(), "Vesk simulator");
    QComboBox* sizes = Find<QComboBox>(view, VeskLoaderView::kHwBinarySize);
    std::vector<std::string> items;
    for (int i = 0; i < sizes->count(); ++i)
        items.push_back(sizes->itemText(i).toStdString());
    EXPECT_THAT(items, ElementsAre("16 KB (default)", "32 KB", "48 KB", "64 KB", "256 KB"));
    EXPECT_EQ(sizes->currentIndex(), 0);
    EXPECT_EQ(sizes->currentText().toStdString(), "16 KB");
    EXPECT_EQ(view->GetHwBinarySize(), 16384u);
    EXPECT_TRUE(Find<QRadioButton>(view, VeskLoaderView::kCompleteMode)->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(view, VeskLoaderView::kSkipHwBinary)->isChecked());
    EXPECT_TRUE(sizes->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>(view, VeskLoaderView::kRangeStart)->isEnabled());
    EXPECT_EQ(Field(view, VeskLoaderView::kRangeStart), "0x0");

    // Showing again brings the same window forward.
    EXPECT_TRUE(tool->ShowTool());
    EXPECT_EQ(tool->GetView(), view);
}

TEST_F(VeskLoaderToolTest, TheFormWithAnImage)
{
    StoreImageDefaults(0x30000, 1);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(tool->IsModified());
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionStart), "0x00004000");
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionSize), "0x0002C000");

    ASSERT_NE(view->GetParentFrame(), nullptr);
    Shoot(*view->GetParentFrame(), "vesk-loader.png");
}

// The help page says what the window and its preference page show.
TEST_F(VeskLoaderToolTest, TheHelpPageNamesWhatTheWindowAndItsPreferencesShow)
{
    StoreImageDefaults(0x30000, 1);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    CVeskLoaderPrefs preferences;
    preferences.InitOnce();
    zyn::test::ExpectPageDescribes("vesk-loader.html", {view, &preferences}, {"Vesk Loader"});
}

TEST_F(VeskLoaderToolTest, StartDownloadWritesTheImageAtTheConfiguredSpeedAndAddress)
{
    const auto image = StoreImageDefaults(0x5123);
    profile.profile().WriteProfileInt("VeskLoader", "I2CDeviceSpeed", 400);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(sims.size(), 1u);
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionSize), "0x00005123");

    ScriptedMessageBox boxes{zyn::IDYES};
    ClickStart(view);

    EXPECT_THAT(Texts(boxes), ElementsAre("Are you sure to donwload flash?\nThis will override the flash contents"));
    EXPECT_EQ(boxes.shown()[0].type & zyn::MB_TYPEMASK, zyn::MB_YESNO);
    VeskSim& sim = *sims[0];
    EXPECT_TRUE(FlashHolds(sim, image, 0, 0x5123));
    EXPECT_TRUE(sim.Flash().Violations().empty()) << sim.Flash().Violations().front();
    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
    EXPECT_EQ(sim.GetI2CSpeed(), 400);
    EXPECT_EQ(view->GetStatusText().toStdString(), "Downloading Complete");
    QProgressBar* progress = Find<QProgressBar>(view, VeskLoaderView::kProgress);
    EXPECT_EQ(progress->value(), progress->maximum());
    EXPECT_TRUE(Find<QPushButton>(view, VeskLoaderView::kStart)->isEnabled());
    EXPECT_FALSE(view->IsDownloading());
    // Both settings read, and written back.
    EXPECT_EQ(profile.profile().GetProfileInt("VeskLoader", "I2CSlaveAddr", -1), 0x36u);
    EXPECT_TRUE(profile.profile().HasKey("VeskLoader", "I2CDeviceSpeed"));
    EXPECT_FALSE(tool->GetLog().flushOnEndl);
    Shoot(*view->GetParentFrame(), "vesk-loader-done.png");
}

// On the bench: a flash part the table does not know. The window shows the
// failure (box, empty bar, "Download Failed"), never "Downloading Complete".
TEST_F(VeskLoaderToolTest, AnUnknownFlashPartEndsTheDownloadAsAFailure)
{
    simConfig.flash.manufacturer = 0x12;
    simConfig.flash.device = 0x3456;
    StoreImageDefaults(0x2000);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);

    ScriptedMessageBox boxes{zyn::IDYES, zyn::IDOK};
    ClickStart(view);

    EXPECT_THAT(Texts(boxes), ElementsAre("Are you sure to donwload flash?\nThis will override the flash contents",
                                          "Error: Cannot find information for this flash device"));
    EXPECT_EQ(view->GetStatusText().toStdString(), "Download Failed");
    EXPECT_EQ(Find<QProgressBar>(view, VeskLoaderView::kProgress)->value(), 0);
    EXPECT_TRUE(sims[0]->Flash().Erases().empty());
    EXPECT_TRUE(Find<QPushButton>(view, VeskLoaderView::kStart)->isEnabled());
    Shoot(*view->GetParentFrame(), "vesk-loader-unknown-flash.png");
}

TEST_F(VeskLoaderToolTest, NoAtTheConfirmationTouchesNothingOnTheDevice)
{
    StoreImageDefaults(0x2000);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    const std::uint64_t before = sims[0]->Transactions();

    ScriptedMessageBox boxes{zyn::IDNO, zyn::IDOK};
    ClickStart(view);

    EXPECT_THAT(Texts(boxes), ElementsAre("Are you sure to donwload flash?\nThis will override the flash contents",
                                          "Flash download cancelled."));
    EXPECT_EQ(sims[0]->Transactions(), before);
    EXPECT_EQ(before, 0u);
    EXPECT_TRUE(Find<QPushButton>(view, VeskLoaderView::kStart)->isEnabled());
    EXPECT_TRUE(Find<QComboBox>(view, VeskLoaderView::kImageFile)->isEnabled());
    EXPECT_EQ(view->GetStatusText().toStdString(), "Ready to download flash image.");
}

// Closes asked for in the middle of the download, which lets messages
// through: the loader's own (twice) and the main window's, which holds it.
// Neither window closes under the download; the status bar says each
// closes once it has ended, and each is carried out then, once. A link
// settings change waits for the end as well.
TEST_F(VeskLoaderToolTest, WhileADownloadRunsClosesWaitForItsEndAndTheLinkIsKept)
{
    const auto image = StoreImageDefaults(0x3000);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    zyn::MdiChildFrame* frame = view->GetParentFrame();
    bool firstLinkHeldTheImage = false;
    sims[0]->onDestroy = [&](WatchedSim& sim) { firstLinkHeldTheImage = FlashHolds(sim, image, 0, 0x3000); };
    auto* mainWindow = static_cast<CMainFrame*>(app->GetMainFrame());
    zyn::test::CloseWatch loaderCloses(*frame);
    zyn::test::CloseWatch mainCloses(*mainWindow);

    bool sawDownload = false;
    bool closed = true;
    bool mainClosed = true;
    std::string closeTold;
    std::string mainCloseTold;
    QTimer::singleShot(0, [&] {
        sawDownload = view->IsDownloading();
        SetI2CSpeedSetting(2); // a link settings change, carried out first after the download
        closed = frame->close();
        frame->close();
        closeTold = mainWindow->GetFrameStatusBar()->GetMessage().toStdString();
        mainClosed = mainWindow->close();
        mainCloseTold = mainWindow->GetFrameStatusBar()->GetMessage().toStdString();
        tool->CloseTool();
    });
    ScriptedMessageBox boxes{zyn::IDYES};
    ClickStart(view);

    EXPECT_TRUE(sawDownload);
    EXPECT_FALSE(closed);
    EXPECT_EQ(closeTold, "The Vesk Loader window closes once the wait for the Vesk Loader's download has ended.");
    EXPECT_FALSE(mainClosed);
    EXPECT_EQ(mainCloseTold, "The window closes once the wait for the Vesk Loader's download has ended.");
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_EQ(view->GetStatusText().toStdString(), "Downloading Complete");
    const int loaderClosesDuring = loaderCloses.closes;
    const int mainClosesDuring = mainCloses.closes;
    // The settings change is told to the view once the download's wait has
    // ended: the link is made anew then, not under the download.
    ASSERT_TRUE(RunEventLoopUntil([&] { return sims.size() == 2u; }));
    EXPECT_TRUE(firstLinkHeldTheImage); // the download ran to its end on the link it started with
    // The windows asked to close go now that the download is over, the main
    // window's close carried out once.
    EXPECT_TRUE(RunEventLoopUntil([&] { return tool->GetView() == nullptr && !mainWindow->isVisible(); }));
    zyn::test::RunEventLoopFor(50);
    EXPECT_LE(loaderCloses.closes, loaderClosesDuring + 1);
    EXPECT_EQ(mainCloses.closes, mainClosesDuring + 1);
}

// Minutes of writing: the status bar says what is waited for for all of
// them, a click the wait does not take is told, and once the download has
// ended the texts go.
TEST_F(VeskLoaderToolTest, ADownloadSaysWhatIsWaitedForAndTellsAClickNotTaken)
{
    StoreImageDefaults(0x3000);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    auto* mainFrame = static_cast<CMainFrame*>(app->GetMainFrame());
    mainFrame->resize(1024, 640);
    FrameStatusBar* bar = mainFrame->GetFrameStatusBar();
    QWidget* projectBar = mainFrame->GetQVProjectBar();
    ASSERT_NE(projectBar, nullptr);
    const QString before = bar->GetMessage();

    std::string waitedFor;
    std::string told;
    std::string afterTheClick;
    // Arrives in the middle of the download, which lets messages through;
    // the click is handled before the call queued after it.
    QTimer::singleShot(0, [&] {
        waitedFor = zyn::GuiWaits::What().toStdString();
        told = bar->GetMessage().toStdString();
        zyn::test::PostClick(*projectBar);
        QMetaObject::invokeMethod(
            bar,
            [&] {
                afterTheClick = bar->GetMessage().toStdString();
                Shoot(*mainFrame, "status-bar-long-wait.png");
            },
            Qt::QueuedConnection);
    });
    ScriptedMessageBox boxes{zyn::IDYES};
    ClickStart(view);

    EXPECT_EQ(waitedFor, "the Vesk Loader's download");
    EXPECT_EQ(told, "Waiting for the Vesk Loader's download.");
    EXPECT_EQ(afterTheClick, "Waiting for the Vesk Loader's download: what you clicked or typed was not done.");
    EXPECT_EQ(view->GetStatusText().toStdString(), "Downloading Complete");
    EXPECT_FALSE(zyn::GuiWaits::IsWaiting());
    EXPECT_TRUE(RunEventLoopUntil([&] { return bar->GetMessage() == before; }))
        << "still told after the download: " << bar->GetMessage().toStdString();
}

// The Vesk Loader's download holds its link as the Flash Loader's does: while
// the other loader downloads over the same link, Start and Reset Bus touch
// nothing and say why; one on another link keeps nobody off; after its own
// download the link is free.
TEST_F(VeskLoaderToolTest, ADownloadHoldsItsLinkAndTheOtherLoadersKeepsThisOneOff)
{
    StoreImageDefaults(0x2000);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    zyn::test::ChannelLines veskLog{VeskLoaderTool::kToolName};
    FrameStatusBar* statusBar = static_cast<CMainFrame*>(app->GetMainFrame())->GetFrameStatusBar();
    ASSERT_NE(statusBar, nullptr);
    const zyn::LinkIdentity link = view->GetLinkIdentity();
    ASSERT_TRUE(link.IsKnown());
    zyn::LinkClaims& claims = GetLinkClaims();
    const auto refusal = [&](const char* attempt)
    {
        return std::string(attempt) + " refused: the Flash Loader is downloading over " + link.name +
               ". Try again when the download has ended.";
    };
    {
        const zyn::LinkClaims::Claim flash = claims.Take(link, "the Flash Loader");
        const std::size_t traced = sims[0]->Trace().size();
        ScriptedMessageBox boxes; // nothing is asked
        ClickStart(view);
        EXPECT_EQ(view->GetStatusText().toStdString(), refusal("Download"));
        EXPECT_EQ(statusBar->GetMessage().toStdString(), refusal("Download"));
        Find<QPushButton>(view, VeskLoaderView::kResetBus)->click();
        EXPECT_EQ(view->GetStatusText().toStdString(), refusal("Reset Bus"));
        EXPECT_EQ(sims[0]->Transactions(), 0u);
        EXPECT_EQ(sims[0]->Trace().size(), traced) << "no reset, no speed change";
        EXPECT_EQ(std::count(veskLog.lines.begin(), veskLog.lines.end(), refusal("Download")), 1);
        EXPECT_EQ(std::count(veskLog.lines.begin(), veskLog.lines.end(), refusal("Reset Bus")), 1);
        EXPECT_EQ(flash.Refusals(), 2u);
        EXPECT_FALSE(view->IsDownloading());
        EXPECT_TRUE(Find<QPushButton>(view, VeskLoaderView::kStart)->isEnabled());
    }

    const zyn::LinkIdentity elsewhere{"serial /dev/elsewhere", "serial port COM9 (/dev/elsewhere)"};
    const zyn::LinkClaims::Claim flashElsewhere = claims.Take(elsewhere, "the Flash Loader");
    std::string holder;
    QTimer::singleShot(0, [&] { holder = claims.HolderOf(link); });
    ScriptedMessageBox boxes{zyn::IDYES};
    ClickStart(view);
    EXPECT_EQ(view->GetStatusText().toStdString(), "Downloading Complete");
    EXPECT_EQ(holder, "the Vesk Loader");
    EXPECT_EQ(claims.HolderOf(link), "");
    EXPECT_EQ(claims.HolderOf(elsewhere), "the Flash Loader");
}

TEST_F(VeskLoaderToolTest, AClosedWindowIsForgottenAndAnIdleOneCloses)
{
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->GetParentFrame()->close());
    EXPECT_TRUE(RunEventLoopUntil([&] { return tool->GetView() == nullptr; }));
    ASSERT_NE(Show(), nullptr);
    tool->CloseTool();
    EXPECT_TRUE(RunEventLoopUntil([&] { return tool->GetView() == nullptr; }));
}

TEST_F(VeskLoaderToolTest, RangesAreExclusiveAndCheckedAgainstTheSectorSize)
{
    const auto image = StoreImageDefaults(0x30000);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    {
        // Range mode with no range yet: start and end are both 0.
        ScriptedMessageBox boxes{zyn::IDOK};
        Find<QRadioButton>(view, VeskLoaderView::kRangeMode)->click();
        EXPECT_THAT(Texts(boxes), ElementsAre("Error: The starting location can't be greater than or same as the "
                                              "ending location."));
    }
    EXPECT_TRUE(Find<QLineEdit>(view, VeskLoaderView::kRangeStart)->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(view, VeskLoaderView::kSkipHwBinary)->isEnabled());
    Enter(view, VeskLoaderView::kRangeStart, "10000"); // end still below: nothing computed
    Enter(view, VeskLoaderView::kRangeEnd, "0x20000");
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionStart), "0x00010000");
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionSize), "0x00010000");
    EXPECT_EQ(tool->GetDefaults().current.rangeStart, 0x10000u);
    EXPECT_EQ(tool->GetDefaults().current.rangeEnd, 0x20000u);
    EXPECT_TRUE(tool->IsModified());

    const struct
    {
        const char* start;
        const char* end;
        const char* box;
    } refused[] = {
        {"10000", "10800", "Error: The starting and ending location need to be on 4096 byte boundaries."},
        {"30000", "31000", "Error: The starting location can't be greater than the image size."}, // at its end
        {"40000", "41000", "Error: The starting location can't be greater than the image size."},
    };
    for (const auto& c : refused)
    {
        ScriptedMessageBox boxes{zyn::IDOK};
        Enter(view, VeskLoaderView::kRangeStart, c.start);
        Enter(view, VeskLoaderView::kRangeEnd, c.end);
        EXPECT_THAT(Texts(boxes), ElementsAre(c.box));
    }
    // The region shown stays the last good one, but Start goes by the
    // fields: it refuses rather than download that.
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionSize), "0x00010000");
    {
        ScriptedMessageBox boxes{zyn::IDOK};
        ClickStart(view);
        EXPECT_THAT(Texts(boxes), ElementsAre("Error: The starting location can't be greater than the image size."));
        EXPECT_EQ(sims[0]->Transactions(), 0u);
        EXPECT_EQ(view->GetStatusText().toStdString(), "Download Failed");
    }
    // The end past the image: the region stops with the image.
    Enter(view, VeskLoaderView::kRangeStart, "28000");
    Enter(view, VeskLoaderView::kRangeEnd, "40000");
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionSize), "0x00008000");

    Enter(view, VeskLoaderView::kRangeStart, "10000");
    Enter(view, VeskLoaderView::kRangeEnd, "20000");
    ScriptedMessageBox boxes{zyn::IDYES};
    ClickStart(view);
    VeskSim& sim = *sims[0];
    ASSERT_EQ(sim.Flash().Programs().size(), 0x100u);
    EXPECT_EQ(sim.Flash().Programs().front().address, 0x10000u);
    EXPECT_EQ(sim.Flash().Programs().back().address, 0x1FF00u);
    EXPECT_TRUE(FlashHolds(sim, image, 0x10000, 0x20000));
    EXPECT_EQ(sim.Flash().Memory()[0x20000], 0xFF);
    EXPECT_EQ(sim.Flash().Memory()[0xFFFF], 0xFF);
}

TEST_F(VeskLoaderToolTest, APartWithLargerSectorsTeachesTheRangeCheckItsSize)
{
    simConfig.flash.manufacturer = 0x20; // 64 KB sectors
    simConfig.flash.device = 0x2016;
    simConfig.flash.size = 0x400000;
    StoreImageDefaults(0x30000, 0, CVeskDefaults::SectorRange);
    Start();
    ScriptedMessageBox opening{zyn::IDOK}; // the stored range is empty
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    Enter(view, VeskLoaderView::kRangeStart, "1000");
    Enter(view, VeskLoaderView::kRangeEnd, "3000"); // fine for 4 KB sectors

    ScriptedMessageBox boxes{zyn::IDYES, zyn::IDOK, zyn::IDOK};
    ClickStart(view);
    EXPECT_EQ(view->GetSectorSize(), 65536u);
    EXPECT_EQ(view->GetStatusText().toStdString(), "Download Failed");
    EXPECT_TRUE(sims[0]->Flash().Erases().empty());
    Enter(view, VeskLoaderView::kRangeEnd, "3000");
    EXPECT_THAT(Texts(boxes),
                ElementsAre("Are you sure to donwload flash?\nThis will override the flash contents",
                            "Error: start address or end address not aligned to sector boundary",
                            "Error: The starting and ending location need to be on 65536 byte boundaries."));
}

TEST_F(VeskLoaderToolTest, TheHardwareBinarySizeFollowsTheListAndTyping)
{
    StoreImageDefaults(0x30000, 1);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    QComboBox* sizes = Find<QComboBox>(view, VeskLoaderView::kHwBinarySize);

    sizes->setCurrentIndex(3);
    emit sizes->activated(3);
    EXPECT_EQ(view->GetHwBinarySize(), 65536u);
    EXPECT_EQ(sizes->currentText().toStdString(), "64 KB");
    EXPECT_EQ(tool->GetDefaults().current.hwBinarySize, "64 KB");
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionStart), "0x00010000");
    EXPECT_TRUE(tool->IsModified());

    QLineEdit* edit = sizes->lineEdit();
    edit->setText(QStringLiteral("32"));
    edit->setCursorPosition(2);
    emit edit->textEdited(edit->text());
    EXPECT_EQ(edit->text().toStdString(), "32 KB");
    EXPECT_EQ(edit->cursorPosition(), 2);
    EXPECT_EQ(view->GetHwBinarySize(), 32768u);
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionStart), "0x00008000");

    // Larger than the image: the download has nothing left to write.
    ScriptedMessageBox boxes{zyn::IDOK};
    sizes->setCurrentIndex(4);
    emit sizes->activated(4);
    EXPECT_THAT(Texts(boxes), ElementsAre("Error: Flash image must be larger than Boot Loader area."));

    // The unchecked box downloads from the start and disables the list.
    ScriptedMessageBox none;
    Find<QCheckBox>(view, VeskLoaderView::kSkipHwBinary)->click();
    EXPECT_FALSE(sizes->isEnabled());
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionStart), "0x00000000");
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionSize), "0x00030000");
    EXPECT_EQ(tool->GetDefaults().current.skipHwBinary, 0);
}

TEST_F(VeskLoaderToolTest, AChosenImageIsStoredAndMeasured)
{
    StoreImageDefaults(0x8000);
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    const std::filesystem::path other = folder / "other.img";
    std::ofstream(other, std::ios::binary) << std::string(0x1234, 'x');
    QString asked;
    VeskLoaderView::SetFileChooser([&](QWidget*, const QString& start) {
        asked = start;
        return QString::fromStdString(other.string());
    });
    Find<QPushButton>(view, VeskLoaderView::kBrowse)->click();
    VeskLoaderView::SetFileChooser(nullptr);

    EXPECT_EQ(asked.toStdString(), folder.path().string()); // the folder of the image before
    EXPECT_EQ(tool->GetDefaults().current.imagePath.str(), other.string());
    EXPECT_EQ(Find<QComboBox>(view, VeskLoaderView::kImageFile)->currentText().toStdString(), other.string());
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionSize), "0x00001234");
    EXPECT_TRUE(tool->IsModified());

    // Typed and left: the same.
    QComboBox* combo = Find<QComboBox>(view, VeskLoaderView::kImageFile);
    combo->setEditText(QString::fromStdString(imagePath.string()));
    emit combo->lineEdit()->editingFinished();
    EXPECT_EQ(tool->GetDefaults().current.imagePath.str(), imagePath.string());
    EXPECT_EQ(Field(view, VeskLoaderView::kRegionSize), "0x00008000");

    // Saved: the tool is no longer modified, and the record holds the image.
    EXPECT_TRUE(tool->Save());
    EXPECT_FALSE(tool->IsModified());
    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(profile.profile().GetProfileBinary("VeskLoader", "Defaults", stored));
    EXPECT_EQ(CVeskDefaults::FromBytes(std::string(stored.begin(), stored.end())).imagePath.str(), imagePath.string());

    // Unsaved edits are dropped by reloading, and the window shows the stored values.
    app->GetProject()->SetDirectory((folder.path().string() + "/").c_str());
    tool->GetDefaults().current.imagePath = other.string().c_str();
    tool->GetDefaults().current.mode = CVeskDefaults::SectorRange;
    EXPECT_TRUE(tool->SaveModified());
    EXPECT_EQ(tool->GetDefaults().current.imagePath.str(), imagePath.string());
    EXPECT_EQ(tool->GetDefaults().current.mode, CVeskDefaults::Complete);
    EXPECT_EQ(combo->currentText().toStdString(), imagePath.string());
}

// A save the settings file refuses never looks done. Each save the user asks
// for is answered with a box; the store tells its failure once a run, and
// the saves on the way out add nothing to that.
TEST_F(VeskLoaderToolTest, EverySaveTheSettingsFileRefusesIsToldAndOnlyQuittingGoesOn)
{
    Start();
    ASSERT_NE(Show(), nullptr);
    TempDir dir;
    std::filesystem::create_directory(dir / "settings.ini"); // a folder in the file's place
    auto refusing = std::make_unique<zyn::Profile>(dir / "settings.ini");
    std::vector<std::string> told;
    refusing->SetReporter([&told](const CString& text) { told.push_back(text.str()); });
    std::unique_ptr<zyn::Profile> previous = zyn::ReplaceProfile(std::move(refusing));
    tool->SetModified(true);
    const std::string box = "Error: Can't write the value \"Defaults\" of section \"VeskLoader\" to " +
                            (dir / "settings.ini").string() + ": Is a directory.";
    {
        ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
        EXPECT_FALSE(tool->Save());
        EXPECT_FALSE(tool->Save());
        EXPECT_THAT(Texts(boxes), ElementsAre(box, box));
    }
    ScriptedMessageBox boxes;
    EXPECT_TRUE(app->SaveAllModified());
    zyn::ReplaceProfile(std::move(previous));
    EXPECT_THAT(Texts(boxes), ElementsAre());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_THAT(told[0], StartsWith("Could not write the settings file " + (dir / "settings.ini").string() +
                                    ": Is a directory."));
    EXPECT_TRUE(tool->IsModified()) << "nothing was stored";
}

TEST_F(VeskLoaderToolTest, StartRefusesAMissingImageAndAnAddressThatIsNoWriteAddress)
{
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    {
        ScriptedMessageBox boxes{zyn::IDOK};
        ClickStart(view);
        EXPECT_THAT(Texts(boxes), ElementsAre("Error: image file doesn't exist: Flash.img"));
    }
    for (const int address : {0x37, 0x100, 0})
    {
        profile.profile().WriteProfileInt("VeskLoader", "I2CSlaveAddr", address);
        ScriptedMessageBox boxes{zyn::IDOK};
        ClickStart(view);
        EXPECT_THAT(Texts(boxes),
                    ElementsAre("Error: The slave address must be an even I2C address from 0x02 to 0xFE."));
        EXPECT_EQ(view->GetStatusText().toStdString(), "Download Failed");
    }
    EXPECT_EQ(sims[0]->Transactions(), 0u);
}

TEST_F(VeskLoaderToolTest, ResetBusResetsTheLink)
{
    Start();
    VeskLoaderView* view = Show();
    ASSERT_NE(view, nullptr);
    const std::size_t before = sims[0]->Trace().size(); // the link was reset when it was made
    Find<QPushButton>(view, VeskLoaderView::kResetBus)->click();
    ASSERT_EQ(sims[0]->Trace().size(), before + 1);
    EXPECT_EQ(sims[0]->Trace().back(), "reset");
    EXPECT_EQ(view->GetStatusText().toStdString(), "Bus Reset");
}

TEST(CVeskLoaderPrefs, ShowsAndStoresTheSpeedAndAValidAddress)
{
    EnsureApplication();
    TempProfile settings;
    CVeskLoaderPrefs page;
    page.InitOnce();
    EXPECT_EQ(page.GetCaption().toStdString(), "Vesk Loader");
    EXPECT_EQ(page.Speed()->currentText().toStdString(), "100");
    EXPECT_EQ(page.SlaveAddress()->text().toStdString(), "0x36");
    // Reading the settings wrote them back.
    EXPECT_EQ(settings.profile().GetProfileInt("VeskLoader", "I2CSlaveAddr", -1), 0x36u);
    EXPECT_EQ(settings.profile().GetProfileInt("VeskLoader", "I2CDeviceSpeed", -1), 100u);

    const struct
    {
        const char* text;
        int stored; // -1: refused
    } cases[] = {{"0x40", 0x40}, {"066", 54}, {"100", 100}, {"0x37", -1}, {"0x100", -1},
                 {"0", -1},      {"junk", -1}, {"0xFE", 0xFE}};
    for (const auto& c : cases)
    {
        page.SlaveAddress()->setText(QString::fromUtf8(c.text));
        page.Speed()->setCurrentIndex(1);
        ScriptedMessageBox boxes;
        if (c.stored < 0)
            boxes.Answer(zyn::IDOK);
        settings.profile().WriteProfileInt("VeskLoader", "I2CSlaveAddr", 0x36);
        EXPECT_EQ(page.OnApply(), c.stored >= 0) << c.text;
        EXPECT_EQ(settings.profile().GetProfileInt("VeskLoader", "I2CSlaveAddr", -1),
                  static_cast<unsigned>(c.stored >= 0 ? c.stored : 0x36))
            << c.text;
    }
    EXPECT_EQ(settings.profile().GetProfileInt("VeskLoader", "I2CDeviceSpeed", -1), 400u);

    CVeskLoaderPrefs reopened;
    reopened.InitOnce();
    reopened.resize(360, 160);
    Shoot(reopened, "vesk-loader-preferences.png");
    EXPECT_EQ(reopened.Speed()->currentText().toStdString(), "400");
    EXPECT_EQ(reopened.SlaveAddress()->text().toStdString(), "0xfe");
}
} // namespace
