#include "links/core/I2C.h"
#include "links/core/I2CLinkSettings.h"
#include "links/orvane/OrvaneToolbar.h"
#include "links/usb/UsbHidApi.h"
#include "log/core/LogChannel.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/ControlIds.h"

#include "links/UsbTestSupport.h"
#include "support/GuiApp.h"
#include "support/GuiApplication.h"
#include "support/TempProfile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMainWindow>
#include <QPixmap>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
constexpr int kVendor = 0x16C0;
constexpr int kProduct = 0x05DF;

class RecordingListener final : public I2CSettingsListener
{
public:
    RecordingListener() { AddI2CSettingsListener(this); }
    ~RecordingListener() override { RemoveI2CSettingsListener(this); }
    void OnI2CSettingsChanged() override { selections.push_back(GetI2CSettings().deviceSelection); }
    std::vector<std::string> selections;
};

// A main window with the bar, over a fake HID bus with Orvane projectors at
// the USB ports "1-2" and "1-3".
class OrvaneToolbarTest : public testing::Test
{
protected:
    OrvaneToolbarTest()
    {
        profile.profile().WriteProfileInt("Settings", "I2CInterface", 12);
        UsbHidApi::Instance().SetBackend(bus->MakeBackend());
    }
    ~OrvaneToolbarTest() override
    {
        delete frame;
        SetI2CDeviceSelection(savedSelection);
        zyn::test::IsolateUsbLayers();
    }

    void Attach(int count)
    {
        for (int i = 0; i < count; ++i)
            bus->AddDevice({Path(i), Location(i), kVendor, kProduct, 0}, {});
    }
    static std::string Path(int i) { return "/dev/hidraw" + std::to_string(10 + i); }
    static std::string Location(int i) { return "1-" + std::to_string(2 + i); }

    OrvaneToolbar& Create()
    {
        bar = new OrvaneToolbar(frame, {kVendor, kProduct}); // owned by the frame
        EXPECT_TRUE(bar->Create(*frame));
        frame->resize(520, 120);
        frame->show();
        return *bar;
    }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> entries;
        for (int i = 0; i < bar->DeviceCombo()->count(); ++i)
            entries.push_back(bar->DeviceCombo()->itemText(i).toStdString());
        return entries;
    }
    void Shoot(const char* name)
    {
        zyn::test::RunEventLoopFor(30);
        const QPixmap shot = frame->grab(QRect(0, 0, frame->width(), bar->geometry().bottom() + 8));
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
        const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromLatin1(name));
        ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    }

    // Widgets need the application first.
    QApplication& app = zyn::test::GuiApp();
    zyn::test::TempProfile profile;
    std::string savedSelection = GetI2CSettings().deviceSelection;
    std::shared_ptr<zyn::sim::FakeHidBus> bus = std::make_shared<zyn::sim::FakeHidBus>();
    QMainWindow* frame = new QMainWindow;
    OrvaneToolbar* bar = nullptr;
    RecordingListener listener;
};
} // namespace

TEST_F(OrvaneToolbarTest, StartUpWithTheOrvaneLinkListsTheDevicesAndChoosesTheFirst)
{
    Attach(2);
    OrvaneToolbar& toolbar = Create();
    EXPECT_FALSE(toolbar.isHidden());
    EXPECT_EQ(toolbar.windowTitle(), QStringLiteral("Orvane USB Satellites"));
    EXPECT_EQ(zyn::ControlIdOf(toolbar), 536);
    EXPECT_EQ(frame->toolBarArea(&toolbar), Qt::TopToolBarArea);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1-2", "1-3"}));
    EXPECT_EQ(toolbar.DeviceCombo()->currentIndex(), 0);
    EXPECT_EQ(toolbar.SelectedDevice(), "1-2");
    EXPECT_EQ(listener.selections, std::vector<std::string>{"1-2"}) << "the link layer is told once";
    EXPECT_EQ(GetI2CSettings().deviceSelection, "1-2");

    // The bar's parts and texts.
    EXPECT_EQ(zyn::CommandIdOf(*toolbar.RefreshAction()), 283u);
    EXPECT_EQ(toolbar.RefreshAction()->text(), QStringLiteral("Satellite"));
    EXPECT_EQ(toolbar.RefreshAction()->toolTip(), QStringLiteral("Click to refresh the device list."));
    EXPECT_EQ(zyn::ControlIdOf(*toolbar.DeviceCombo()), 204);
    EXPECT_EQ(toolbar.DeviceCombo()->toolTip(), QStringLiteral("Click to select a device to connect with."));
    EXPECT_FALSE(toolbar.Create(*frame)) << "made once";
    Shoot("orvane-toolbar-2-devices.png");
}

TEST_F(OrvaneToolbarTest, NoDeviceOrOneDevice)
{
    OrvaneToolbar& none = Create();
    EXPECT_FALSE(none.isHidden());
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(listener.selections.empty());
    Shoot("orvane-toolbar-0-devices.png");

    Attach(1);
    delete frame;
    frame = new QMainWindow;
    Create();
    EXPECT_EQ(Entries(), std::vector<std::string>{"1-2"});
    EXPECT_EQ(listener.selections, std::vector<std::string>{"1-2"});
    Shoot("orvane-toolbar-1-device.png");
}

TEST_F(OrvaneToolbarTest, RefreshKeepsTheChoiceByNameThroughUnplugAndReplug)
{
    Attach(2);
    OrvaneToolbar& toolbar = Create();
    listener.selections.clear();

    bus->Unplug(Path(0));
    toolbar.RefreshAction()->trigger();
    EXPECT_EQ(Entries(), std::vector<std::string>{"1-3"});
    EXPECT_EQ(toolbar.DeviceCombo()->currentIndex(), -1) << "none chosen";
    EXPECT_EQ(toolbar.SelectedDevice(), "1-2") << "the old name stays";
    EXPECT_TRUE(listener.selections.empty()) << "the link layer keeps it too";

    bus->Plug(Path(0));
    toolbar.OnDeviceChange(true);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1-2", "1-3"}));
    EXPECT_EQ(toolbar.DeviceCombo()->currentIndex(), 0) << "chosen again";
    EXPECT_TRUE(listener.selections.empty());

    // Every device gone: an empty list, the name still kept.
    bus->Unplug(Path(0));
    bus->Unplug(Path(1));
    EXPECT_TRUE(toolbar.FillDeviceList());
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(toolbar.SelectedDevice(), "1-2");
}

TEST_F(OrvaneToolbarTest, PickingAnEntryTellsTheLinkLayer)
{
    Attach(2);
    OrvaneToolbar& toolbar = Create();
    listener.selections.clear();
    toolbar.DeviceCombo()->setCurrentIndex(1);
    EXPECT_TRUE(listener.selections.empty()) << "setting the box from code is no choice";
    emit toolbar.DeviceCombo()->activated(1);
    EXPECT_EQ(toolbar.SelectedDevice(), "1-3");
    EXPECT_EQ(listener.selections, std::vector<std::string>{"1-3"});

    toolbar.DeviceCombo()->setCurrentIndex(-1);
    EXPECT_FALSE(toolbar.OnDeviceSelChange());
    EXPECT_EQ(listener.selections.size(), 1u);
}

TEST_F(OrvaneToolbarTest, AnotherLinkTypeLeavesTheBarHiddenUntilShown)
{
    Attach(2);
    profile.profile().WriteProfileInt("Settings", "I2CInterface", 3);
    OrvaneToolbar& toolbar = Create();
    EXPECT_TRUE(toolbar.isHidden());
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(listener.selections.empty());

    toolbar.FillDeviceList();
    EXPECT_TRUE(toolbar.Show(true));
    EXPECT_FALSE(toolbar.isHidden());
    EXPECT_EQ(toolbar.DeviceCombo()->currentIndex(), 0) << "showing puts the first device in the box";
    EXPECT_TRUE(listener.selections.empty()) << "but tells nobody";
    EXPECT_TRUE(toolbar.Show(false));
    EXPECT_TRUE(toolbar.isHidden());
}

TEST_F(OrvaneToolbarTest, TheStoredIdsChooseTheDevicesListed)
{
    Attach(1);
    bus->AddDevice({"/dev/hidraw20", "2-1", 0x2A5E, 0x0100, 0}, {});
    profile.profile().WriteProfileInt("Settings", "USBVendorId", 0x2A5E);
    profile.profile().WriteProfileInt("Settings", "USBProductId", 0x0100);
    Create();
    EXPECT_EQ(Entries(), std::vector<std::string>{"2-1"});
}

TEST_F(OrvaneToolbarTest, AFirstDeviceWithoutANameNeverStopsTheStartUp)
{
    bus->AddDevice({"/dev/hidraw30", "", kVendor, kProduct, 0}, {});
    RemoveLogChannel("USB Errors");
    Create();
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(listener.selections.empty());
    LogChannel* channel = FindLogChannel("USB Errors");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetLineCount(), 1u);
}

TEST_F(OrvaneToolbarTest, ARouteGetsTheBarsCommands)
{
    Attach(2);
    struct Route : zyn::CommandTarget
    {
        std::vector<std::uint32_t> ids;
        bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI*) override
        {
            if (kind == zyn::CmdMsg::Command)
                ids.push_back(id);
            return true;
        }
    } route;
    bar = new OrvaneToolbar(frame, {kVendor, kProduct}, &route);
    ASSERT_TRUE(bar->Create(*frame));
    bar->RefreshAction()->trigger();
    emit bar->DeviceCombo()->activated(1);
    EXPECT_EQ(route.ids, (std::vector<std::uint32_t>{283, 204}));
    EXPECT_EQ(bar->SelectedDevice(), "1-2") << "the route decides what the commands do";
}
