/*
 * Drives the device toolbar inside a real main frame, with simulated projectors on a fake HID bus
 * in place of hardware. The fixture sets up the profile, the bus and the toolbar factory first,
 * and the frame is made only when a test first asks for it, so a test can still change settings
 * before that. Devices are then unplugged and plugged on the bus, and the tests read the outcome
 * from the combo box and from the shared I2C settings. Some refreshes are commands that act at
 * once; others arrive as posted messages and need the event loop to turn.
 */
#include "app/shell/CMainFrame.h"
#include "app/shell/MainFrameHost.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/UsbDefaultIds.h"
#include "links/orvane/OrvaneToolbar.h"
#include "links/orvane/USBOrvane.h"
#include "links/usb/UsbHidApi.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/RegisteredMessages.h"
#include "sim/OrvaneDevice.h"

#include "app/ShellFixture.h"
#include "links/UsbTestSupport.h"
#include "support/GuiApplication.h"
#include "support/TempProfile.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// The device carries the ids the links look for when the settings name none.
constexpr int kVendor = zyn::kDefaultUsbVendorId;
constexpr int kProduct = zyn::kDefaultUsbProductId;
const char* const kPaths[] = {"/dev/hidraw12", "/dev/hidraw13"};

// Two Orvane projectors on the fake HID bus at the USB ports "1-2" and "1-3",
// and the main frame made with the suite's device toolbar.
class DeviceToolBarTest : public testing::Test
{
protected:
    // Everything the frame depends on is put in place here, but no frame is made yet: the backend
    // and the factory have to be set before the first Frame() call.
    DeviceToolBarTest()
    {
        zyn::test::EnsureApplication();
        profile.profile().WriteProfileInt("Settings", "I2CInterface", 12);
        // The link's ids; a silent device would cost this long.
        profile.profile().WriteProfileInt("USB", "ReadTimeout", 300);
        // Both devices hand their pieces to the same responder, so they differ only in path and
        // USB port. The lambda looks the responder up through this when a piece arrives, so the
        // fixture must outlive the bus's use of it.
        for (int i = 0; i < 2; ++i)
            bus->AddDevice({kPaths[i], i == 0 ? "1-2" : "1-3", kVendor, kProduct, 0},
                           [this](const zyn::sim::FakeHidBus::Piece& piece) { return responder.Feed(piece); });
        UsbHidApi::Instance().SetBackend(bus->MakeBackend());
        CMainFrame::SetDeviceToolBarFactory(&CMainFrame::MakeOrvaneToolbar);
    }
    // The frame goes first, while the factory, the settings and the fake bus it was made with are
    // still there. The selection and the USB layers are process-wide, so they are put back for the
    // tests that follow.
    ~DeviceToolBarTest() override
    {
        frame.reset();
        CMainFrame::SetDeviceToolBarFactory(nullptr);
        SetI2CDeviceSelection(savedSelection);
        ZynUsbSelectDevice("");
        zyn::test::IsolateUsbLayers();
    }

    // Makes the frame on the first call and returns the same one afterwards. Bar() and Entries()
    // go through here, so calling either of them also makes the frame.
    CMainFrame& Frame()
    {
        if (!frame)
            frame = shelltest::MakeFrame();
        return *frame;
    }
    OrvaneToolbar& Bar() { return *Frame().GetDeviceToolBar(); }
    std::vector<std::string> Entries()
    {
        std::vector<std::string> entries;
        for (int i = 0; i < Bar().DeviceCombo()->count(); ++i)
            entries.push_back(Bar().DeviceCombo()->itemText(i).toStdString());
        return entries;
    }

    zyn::test::TempProfile profile;
    zyn::test::BrokerNamespace names;
    // Read while the members are initialised, before the constructor body runs and before a frame
    // can change the selection, so the destructor restores what was there before the test.
    std::string savedSelection = GetI2CSettings().deviceSelection;
    std::shared_ptr<zyn::sim::FakeHidBus> bus = std::make_shared<zyn::sim::FakeHidBus>();
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    // Holds on to the model, journal and fault plan above and is itself used by the responder
    // below, so the order of these declarations matters.
    zyn::sim::OrvaneDevice device{model, journal, faults};
    zyn::sim::OrvaneHidResponder responder{device};
    std::unique_ptr<CMainFrame> frame;
};
} // namespace

TEST_F(DeviceToolBarTest, TheFrameMakesTheBarAndRoutesItsCommandsToIt)
{
    ASSERT_NE(Frame().GetDeviceToolBar(), nullptr);
    EXPECT_EQ(Frame().toolBarArea(&Bar()), Qt::TopToolBarArea);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1-2", "1-3"}));
    EXPECT_EQ(GetI2CSettings().deviceSelection, "1-2");

    // Refresh (283) through the frame's route.
    bus->Unplug(kPaths[0]);
    // The list is checked straight after the call without turning the event loop, so the refresh
    // must be complete when the command returns.
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), OrvaneToolbar::kRefreshCommand));
    EXPECT_EQ(Entries(), std::vector<std::string>{"1-3"});
    bus->Plug(kPaths[0]);
    Bar().RefreshAction()->trigger(); // the button goes through the frame too
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1-2", "1-3"}));
    EXPECT_EQ(Bar().DeviceCombo()->currentIndex(), 0);

    // A choice in the box (204) through the frame's route.
    Bar().DeviceCombo()->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is emitted by hand.
    emit Bar().DeviceCombo()->activated(1);
    EXPECT_EQ(GetI2CSettings().deviceSelection, "1-3");

    // Listed in the View menu by its title.
    QMenu* view = nullptr;
    for (QAction* top : Frame().menuBar()->actions())
        if (top->text() == QStringLiteral("&View"))
            view = top->menu();
    ASSERT_NE(view, nullptr);
    Frame().RebuildViewMenu(*view);
    QStringList texts;
    // Picks entries by command id, not by text, so a bar listed twice or under another title fails
    // the comparison below.
    for (QAction* action : view->actions())
        if (zyn::CommandIdOf(*action) == static_cast<std::uint32_t>(OrvaneToolbar::kBarId))
            texts << action->text();
    EXPECT_EQ(texts, QStringList{QStringLiteral("O&rvane USB Satellites")}) << "by a letter the items above left";
}

TEST_F(DeviceToolBarTest, TheCommunicationsPageShowsAndHidesItThroughTheFrame)
{
    // Has to come before the first Frame() call: it replaces the 12 stored by the fixture, and the
    // frame must find it at start-up.
    profile.profile().WriteProfileInt("Settings", "I2CInterface", 4);
    zyn::IMainFrame& host = Frame();
    EXPECT_TRUE(Bar().isHidden()) << "another link type at start-up";
    host.ShowDeviceToolBar(true);
    EXPECT_FALSE(Bar().isHidden());
    host.ShowDeviceToolBar(false);
    EXPECT_TRUE(Bar().isHidden());
}

TEST_F(DeviceToolBarTest, DevicesComingAndGoingRefreshTheListThroughTheOrvaneLink)
{
    // Makes the frame before the link, so that the window is there when the device's going is
    // announced.
    Frame();
    USBOrvane link(kVendor, kProduct, nullptr);
    ASSERT_EQ(link.Reset(), 1);
    const std::uint8_t one = 1;
    ASSERT_EQ(link.SendData(&one, 0x36, 0x10, 1), 0);

    // The link's device goes and comes back: the watcher's message reaches
    // the frame, whose bar lists the devices again and keeps the choice.
    bus->Unplug(kPaths[0]);
    // The news comes through the event loop, so the list is polled while the loop turns instead of
    // being read once.
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return Entries() == std::vector<std::string>{"1-3"}; }));
    // No entry is current while the chosen device is away, yet the bar still remembers "1-2"; that
    // is how index 0 can be current again after the plug below.
    EXPECT_EQ(Bar().DeviceCombo()->currentIndex(), -1);
    EXPECT_EQ(Bar().SelectedDevice(), "1-2");
    bus->Plug(kPaths[0]);
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return Entries().size() == 2; }));
    EXPECT_EQ(Bar().DeviceCombo()->currentIndex(), 0);

    // The message on its own, as any sender would post it.
    link.Reset();
    // This time the device that was not chosen goes, so "1-2" must stay current at index 0.
    bus->Unplug(kPaths[1]);
    const std::uint32_t message = zyn::RegisterWindowMessage(USBOrvane::kAttachDetachMessage);
    zyn::PostRegisteredMessage(&Frame(), message, 0);
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return Entries() == std::vector<std::string>{"1-2"}; }));
    EXPECT_EQ(Bar().DeviceCombo()->currentIndex(), 0);
}

TEST_F(DeviceToolBarTest, AScreenshotOfTheFrameWithTheBar)
{
    Frame().resize(900, 420);
    Frame().show();
    zyn::test::RunEventLoopFor(50);
    const QPixmap shot = Frame().grab();
    ASSERT_FALSE(shot.isNull());
    // The folder is relative to the working directory; mkpath() also succeeds when it already
    // exists, so the test can be repeated.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("main-frame-orvane-bar.png"));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
