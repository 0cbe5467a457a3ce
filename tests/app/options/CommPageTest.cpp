/*
 * Drives the Preferences dialog's communications page through its real widgets and checks what it
 * shows and what it stores. The fixture supplies a temporary profile, a map from COM numbers to
 * pseudo-terminals and an options object; Open builds a page on them for a stored link type and a
 * link in use. Tests then choose rows, type or click, call OnApply, and read the outcome from the
 * options, the profile and the link settings. Values meant to be found as stored must be written
 * to the profile before Open, and modal dialogs are answered by a timer queued before the click
 * that opens them.
 */
#include "CommTestSupport.h"

#include "app/options/COptions.h"
#include "app/options/CommPage.h"
#include "app/options/ConfigureCypressDlg.h"
#include "app/options/ConfigureSerialDlg.h"
#include "links/core/LinkInterfaceTable.h"
#include "links/serial/CSerial.h"
#include "platform/gui/ControlIds.h"
#include "sim/PtyPeer.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace
{
using commtest::CheckedRows;
using commtest::RowOf;

// Maps COM1, COM3 and COM5 to terminals, leaves COM2 without a device and points COM4 at a regular
// file, so the port list meets each of these states. The USB ids set here are the ones the id
// fields are expected to show.
class CommPageTest : public ::testing::Test
{
protected:
    CommPageTest()
    {
        // Widgets need a QApplication, so this comes before any page is made.
        zyn::test::EnsureApplication();
        ports.Map(1, com1.SlavePath());
        ports.Map(3, com3.SlavePath());
        std::ofstream(ports.Dir() / "plain") << "not a device";
        ports.Map(4, (ports.Dir() / "plain").string());
        ports.Map(5, com5.SlavePath());
        options.SetUSBVendorId(0x16c0);
        options.SetUSBProductId(0x5df);
    }

    // The page as the Preferences dialog makes it, opened on a stored link
    // type that is also the link in use (unless `activeType` says otherwise).
    std::unique_ptr<CommPage> Open(int storedType, CString installerFolder = CString(), int activeType = -1)
    {
        // The stored type and the one in use live in different places, the options and the link
        // settings. Both are set before the page is built, because its first checked row depends
        // on them.
        options.SetI2CInterface(storedType);
        SetI2CInterfaceType(activeType == -1 ? storedType : activeType);
        // The default folder holds no installer, so the result does not depend on what is
        // installed on the machine. The path ends in a slash because the page puts the installer's
        // name directly after it.
        if (installerFolder.IsEmpty())
            installerFolder = CString(ports.Dir().path().string() + "/");
        auto page = std::make_unique<CommPage>(nullptr, installerFolder);
        // The page works on the fixture's own options object, which is why tests can read
        // `options` after OnApply. The object must outlive the page.
        page->SetOptions(&options);
        page->InitOnce();
        return page;
    }
    static QTreeWidget& List(CommPage& page)
    {
        return *static_cast<QTreeWidget*>(zyn::FindControl(page, CommPage::kInterfaceList));
    }
    static QListWidget& Ports(CommPage& page)
    {
        return *static_cast<QListWidget*>(zyn::FindControl(page, CommPage::kPortList));
    }
    static QComboBox& Speed(CommPage& page)
    {
        return *static_cast<QComboBox*>(zyn::FindControl(page, CommPage::kSpeed));
    }
    // Most tests never show the page, and isVisible would then be false for every control.
    // isVisibleTo asks whether the control would appear if the page did.
    static bool Shown(CommPage& page, int id) { return zyn::FindControl(page, id)->isVisibleTo(&page); }
    static std::vector<std::string> PortTexts(CommPage& page)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < Ports(page).count(); ++i)
            texts.push_back(Ports(page).item(i)->text().toStdString());
        return texts;
    }
    // The text must include the mark, as in "COM2:" with a tab and "(Not found)". A failed
    // assertion leaves only this helper, not the test that called it.
    static void SelectPortText(CommPage& page, const char* text)
    {
        const auto found = Ports(page).findItems(QString::fromUtf8(text), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text;
        Ports(page).setCurrentItem(found.first());
    }
    // The fallback of -999 is a value no test expects, so a missing entry cannot pass for a stored
    // 0 or 1.
    int Stored(const char* section, const char* entry, int fallback = -999)
    {
        return static_cast<int>(profile.profile().GetProfileInt(section, entry, fallback));
    }

    // Members are destroyed in reverse order, so the profile outlasts the others. The
    // constructor's body runs after all of them exist, which is why it can already ask the
    // terminals for their paths.
    zyn::test::TempProfile profile;
    commtest::PortMap ports;
    commtest::RecordingDrivers drivers;
    commtest::LinkSettingsGuard linkSettings;
    zyn::sim::PtyPeer com1;
    zyn::sim::PtyPeer com3;
    zyn::sim::PtyPeer com5;
    COptions options;
};

TEST_F(CommPageTest, OpensOnTheRowOfTheStoredLinkTypeAndUnknownCodesOnDeVaSys)
{
    // The codes are written as numbers, so renumbering the I2CType constants would show up here.
    // 10, 99 and -1 fall back to DeVaSys. For -1, Open's own default is also -1, so the link in
    // use becomes -1 as well.
    const struct
    {
        int stored;
        int index;
    } cases[] = {
        {3, kLinkDeVaSys},   {4, kLinkSerial},         {5, kLinkUsb},           {6, kLinkTester},
        {7, kLinkGenericSerial}, {8, kLinkI2CPro},     {9, kLinkVulUsb},        {10, kLinkDeVaSys},
        {11, kLinkTumboSerial}, {12, kLinkOrvaneUsb},  {13, kLinkOrvaneSerial}, {14, kLinkDeVaSysOrvane},
        {15, kLinkI2CProOrvane}, {16, kLinkCypressI2C}, {17, kLinkCypressSPI},  {99, kLinkDeVaSys},
        {-1, kLinkDeVaSys},
    };
    for (const auto& c : cases)
    {
        auto page = Open(c.stored);
        // The check mark, the page's own idea of the choice and the tree's current item are
        // separate states; all three must agree.
        EXPECT_EQ(CheckedRows(List(*page)), std::vector<int>{c.index}) << "stored " << c.stored;
        EXPECT_EQ(page->GetCurrentInterface(), c.index) << "stored " << c.stored;
        EXPECT_EQ(List(*page).currentItem(), RowOf(List(*page), c.index)) << "stored " << c.stored;
    }
}

// A run started on another link than the stored one (the demo runs on the
// tester while the settings name DeVaSys): the page shows the link in use.
TEST_F(CommPageTest, TheCheckedRowIsTheLinkInUseAndOkWithoutAChangeKeepsIt)
{
    // The third argument sets the link in use apart from the stored one. The check must follow the
    // tester even though the options still say DeVaSys.
    auto page = Open(I2CTypeDeVaSys, CString(), I2CTypeTester);
    QTreeWidget& list = List(*page);
    EXPECT_EQ(CheckedRows(list), std::vector<int>{kLinkTester});
    EXPECT_EQ(list.currentItem(), RowOf(list, kLinkTester));
    // The row is the last of a long list: it must be in view, not below it.
    page->resize(526, 368);
    page->show();
    // Resizing and scrolling take effect as events are processed, so the condition waits for both
    // the final size and the row's place inside the viewport.
    EXPECT_TRUE(zyn::test::RunEventLoopUntil(
        [&]
        {
            return page->size() == QSize(526, 368) &&
                   list.viewport()->rect().contains(list.visualItemRect(RowOf(list, kLinkTester)));
        }));
    // Asked again after the wait so that a failure prints the row's position and the viewport's
    // height.
    const QRect row = list.visualItemRect(RowOf(list, kLinkTester));
    EXPECT_TRUE(list.viewport()->rect().contains(row)) << row.y() << " of " << list.viewport()->height();

    // OK with nothing changed: neither the stored link nor the one in use moves.
    ASSERT_TRUE(page->OnApply());
    // The two differ on purpose. Writing the checked row back without a change would replace the
    // stored DeVaSys with the tester.
    EXPECT_EQ(options.GetI2CInterface(), I2CTypeDeVaSys);
    EXPECT_EQ(GetI2CSettings().interfaceType, I2CTypeTester);
    EXPECT_TRUE(page->GetChangeText().IsEmpty());

    // A change is stored, used at once and named.
    const struct
    {
        int index;
        int type;
        const char* text;
    } changes[] = {
        {kLinkGenericSerial, I2CTypeGenericSerial, "Projector interface: Generic Serial (Miscellaneous Interfaces)"},
        // The same name in two groups: the group tells them apart.
        {kLinkOrvaneSerial, I2CTypeOrvaneSerial, "Projector interface: Serial port (Orvane Interfaces)"},
        // Back to the stored link's row is a change too while another is in use.
        {kLinkDeVaSys, I2CTypeDeVaSys, "Projector interface: DeVaSys (I2C Interfaces)"},
    };
    // The cases run in order on one page, so each is a change from the link that the case before
    // it applied. OnApply must move the options and the link settings together.
    for (const auto& c : changes)
    {
        page->SelectInterface(c.index);
        ASSERT_TRUE(page->OnApply());
        EXPECT_EQ(options.GetI2CInterface(), c.type);
        EXPECT_EQ(GetI2CSettings().interfaceType, c.type);
        EXPECT_EQ(page->GetChangeText(), c.text);
    }
    // Applied again without a change: nothing more is said.
    ASSERT_TRUE(page->OnApply());
    EXPECT_TRUE(page->GetChangeText().IsEmpty());
}

TEST_F(CommPageTest, ListsTheInterfacesInTheirGroupsOnlyForLinksThisProgramBuilds)
{
    {
        auto page = Open(3);
        QTreeWidget& list = List(*page);
        // The tree is flattened to one line per item: a heading as it stands, a row with two
        // spaces in front and its note after a bar. DeVaSys without a note becomes "  DeVaSys|".
        // Comparing the whole vector checks order and grouping as well as names.
        std::vector<std::string> lines;
        for (int g = 0; g < list.topLevelItemCount(); ++g)
        {
            lines.push_back(list.topLevelItem(g)->text(0).toStdString());
            // A heading that could be checked would be a choice with no link behind it.
            EXPECT_FALSE(list.topLevelItem(g)->flags() & Qt::ItemIsUserCheckable);
            for (int r = 0; r < list.topLevelItem(g)->childCount(); ++r)
                lines.push_back("  " + list.topLevelItem(g)->child(r)->text(0).toStdString() + "|" +
                                list.topLevelItem(g)->child(r)->text(1).toStdString());
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"I2C Interfaces",
                                                   "  DeVaSys|",
                                                   "  I2C Tools|",
                                                   "  Cypress|",
                                                   "SPI Interfaces",
                                                   "  Cypress|",
                                                   "USB Interfaces",
                                                   "  USB|",
                                                   "Serial/UART Interfaces",
                                                   "  Serial port|",
                                                   "Orvane Interfaces",
                                                   "  USB|",
                                                   "  Serial port|",
                                                   "  DeVaSys|",
                                                   "  I2C Tools|",
                                                   "Miscellaneous Interfaces",
                                                   "  Vul USB|Corvant/Debug only",
                                                   "  TumboBoard Serial|Corvant/Debug only",
                                                   "  Generic Serial|Corvant/Debug only",
                                                   "  Test driver|Corvant/Debug only"}));
        EXPECT_EQ(list.headerItem()->text(0), "Iface");
        EXPECT_EQ(list.headerItem()->text(1), "Note");
    }

    // A link that is not built has no row, so no choice quietly becomes the
    // native USB link; a stored choice of it opens on the first row.
    for (int code : {I2CTypeVulUsb, I2CTypeUsbOrvane, I2CTypeOrvaneSerial, I2CTypeDeVaSysOrvane,
                     I2CTypeI2CProOrvane})
        I2CDriverTable::Instance().Remove(code);
    // The page is built after the removal, since the rows come from the links registered by then.
    // All four Orvane links are gone, so their heading must go too, while the Miscellaneous group
    // merely loses Vul USB.
    auto page = Open(I2CTypeUsbOrvane);
    EXPECT_EQ(RowOf(List(*page), kLinkVulUsb), nullptr);
    EXPECT_EQ(RowOf(List(*page), kLinkOrvaneUsb), nullptr);
    EXPECT_TRUE(List(*page).findItems(QStringLiteral("Orvane Interfaces"), Qt::MatchExactly).isEmpty());
    EXPECT_EQ(CheckedRows(List(*page)), std::vector<int>{kLinkDeVaSys});
}

TEST_F(CommPageTest, ExactlyOneRowStaysCheckedWhateverIsClicked)
{
    auto page = Open(3);
    QTreeWidget& list = List(*page);

    // Sets the box itself rather than the selection. The page must carry the change over to the
    // selection and clear the check on DeVaSys, which was the open row.
    RowOf(list, kLinkI2CPro)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(CheckedRows(list), std::vector<int>{kLinkI2CPro});
    EXPECT_EQ(page->GetCurrentInterface(), kLinkI2CPro);
    EXPECT_TRUE(RowOf(list, kLinkI2CPro)->isSelected());
    EXPECT_FALSE(RowOf(list, kLinkDeVaSys)->isSelected());

    // Clearing the checked row's box puts the check back and changes nothing.
    RowOf(list, kLinkI2CPro)->setCheckState(0, Qt::Unchecked);
    // Without this correction no row would be checked and the page would have no interface to
    // apply.
    EXPECT_EQ(CheckedRows(list), std::vector<int>{kLinkI2CPro});
    EXPECT_EQ(page->GetCurrentInterface(), kLinkI2CPro);

    // Moving the selection chooses too.
    list.setCurrentItem(RowOf(list, kLinkCypressSPI));
    EXPECT_EQ(CheckedRows(list), std::vector<int>{kLinkCypressSPI});
    EXPECT_EQ(page->GetCurrentInterface(), kLinkCypressSPI);
    // A group heading is no choice.
    list.setCurrentItem(list.topLevelItem(0));
    // The heading becomes the current item, yet the check stays on the last real row, Cypress SPI.
    EXPECT_EQ(CheckedRows(list), std::vector<int>{kLinkCypressSPI});

    // A real click on another row.
    page->resize(526, 600);
    page->show();
    QTreeWidgetItem* usb = RowOf(list, kLinkUsb);
    // visualItemRect is relative to the viewport, so the row must be scrolled into view for its
    // centre to be a point that can be clicked. The click goes to the viewport because that is the
    // widget that receives an item view's mouse events.
    list.scrollToItem(usb);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(usb).center());
    EXPECT_EQ(CheckedRows(list), std::vector<int>{kLinkUsb});
    EXPECT_EQ(page->GetCurrentInterface(), kLinkUsb);
}

TEST_F(CommPageTest, TheSettingsAreaShowsWhatBelongsToTheChosenInterface)
{
    // Ties the help text to the table below: a change to which settings a link shows needs both to
    // be updated.
    zyn::test::ExpectPageSays("preferences.html",
                              "Below it a group holds the settings of that link. Its title names what it holds, "
                              "not the link: Port for a serial link, USB Device Identification for a USB link, the "
                              "adapter's name for an adapter. The Vul USB link and the Test driver have no settings "
                              "here and show no group.");
    // One bit for each control or set of controls, so a case can add them up: K | D | C is 16 + 32
    // + 2 = 50, meaning speed, debug and the configure button.
    enum : unsigned
    {
        P = 1,   // port list
        C = 2,   // configure
        S = 4,   // configure SPI
        U = 8,   // vendor and product
        K = 16,  // speed
        D = 32,  // debug
    };
    const struct
    {
        int index;
        const char* title; // null: the whole area is hidden
        unsigned shown;
    } cases[] = {
        {kLinkDeVaSys, "DeVaSys: USB-I2C/IO", K | D},
        {kLinkI2CPro, "I2C Tools: USB-to-I2C Pro", K | D},
        {kLinkCypressI2C, "Cypress: USB-to-I2C", K | D | C},
        {kLinkCypressSPI, "Cypress: USB-to-SPI", K | D | C | S},
        {kLinkUsb, "USB Device Identification", U | C},
        {kLinkSerial, "Port", P | C},
        {kLinkOrvaneUsb, "USB Device Identification", U | C},
        {kLinkOrvaneSerial, "Port", P | C},
        {kLinkDeVaSysOrvane, "DeVaSys: USB-I2C/IO", K | D},
        {kLinkI2CProOrvane, "I2C Tools: USB-to-I2C Pro", K | D},
        {kLinkVulUsb, nullptr, 0},
        {kLinkTumboSerial, "Port", P | C},
        {kLinkGenericSerial, "Port", P | C},
        {kLinkTester, nullptr, 0},
    };
    // One page serves all cases, so controls left over from the previous interface are caught.
    // Going from Cypress SPI to USB, for example, must hide speed, debug and the SPI button while
    // the id fields appear.
    auto page = Open(3);
    for (const auto& c : cases)
    {
        page->SelectInterface(c.index);
        SCOPED_TRACE(c.index);
        auto* box = static_cast<QGroupBox*>(zyn::FindControl(*page, CommPage::kSettingsBox));
        EXPECT_EQ(box->isVisibleTo(page.get()), c.title != nullptr);
        if (c.title)
        {
            EXPECT_EQ(box->title().toStdString(), c.title);
        }
        // Every control is checked in every case, the hidden ones too. A null title goes with a
        // mask of 0, so there each of them must be out of sight.
        EXPECT_EQ(Shown(*page, CommPage::kPortList), (c.shown & P) != 0);
        EXPECT_EQ(Shown(*page, CommPage::kConfigure), (c.shown & C) != 0);
        EXPECT_EQ(Shown(*page, CommPage::kConfigureSpi), (c.shown & S) != 0);
        for (int id : {CommPage::kVendor, CommPage::kVendorLabel, CommPage::kProduct, CommPage::kProductLabel})
            EXPECT_EQ(Shown(*page, id), (c.shown & U) != 0) << id;
        EXPECT_EQ(Shown(*page, CommPage::kSpeed), (c.shown & K) != 0);
        EXPECT_EQ(Shown(*page, CommPage::kSpeedLabel), (c.shown & K) != 0);
        EXPECT_EQ(Shown(*page, CommPage::kDebug), (c.shown & D) != 0);
    }
}

TEST_F(CommPageTest, PortListMarksMissingAndHeldPortsAndStoresTheChosenEntrysOwnNumber)
{
    // COM3 is held by a serial link of this process, as a running tool would.
    CSerial held;
    // The port is opened before the page, which must find it busy when it builds its list. The
    // other arguments only need to be ones that open.
    ASSERT_TRUE(held.Open(3, 115200, 0, 8, 0, 1, 1));
    // Stored ports count from 1, as COM names do, while GetPortIndex counts from 0. The two serial
    // links get different ports so that a mix-up between them shows.
    profile.profile().WriteProfileInt("Serial", "Port", 1);
    profile.profile().WriteProfileInt("Serial - Generic", "Port", 3);

    auto page = Open(I2CTypeSerialBridge);
    std::vector<std::string> expected = {"COM1:", "COM2:\t(Not found)", "COM3:\t(In-use)", "COM5:"};
    // Adds the 27 ports from 6 to 32. With the four above that makes 31 entries, one short of 32
    // because COM4 is left out.
    for (int port = 6; port <= 32; ++port)
        expected.push_back("COM" + std::to_string(port) + ":\t(Not found)");
    // COM4 names a file that is no terminal: no entry at all.
    EXPECT_EQ(PortTexts(*page), expected);
    ASSERT_NE(Ports(*page).currentItem(), nullptr);
    EXPECT_EQ(Ports(*page).currentItem()->text(), "COM1:");

    // The entry after the gap stands for COM5, not for the fourth port.
    SelectPortText(*page, "COM5:");
    // COM5 is the fourth entry, at row 3, but its index is 4. Using the row as the index would
    // store COM4.
    EXPECT_EQ(page->GetPortIndex(kLinkSerial), 4);
    // The Orvane serial link shares the serial link's port.
    page->SelectInterface(kLinkOrvaneSerial);
    EXPECT_EQ(Ports(*page).currentItem()->text(), "COM5:");
    // The generic serial link has its own.
    page->SelectInterface(kLinkGenericSerial);
    EXPECT_EQ(Ports(*page).currentItem()->text(), "COM3:\t(In-use)");
    // A port that is not there can still be chosen, so a device may be set up before it is plugged
    // in.
    SelectPortText(*page, "COM2:\t(Not found)");
    EXPECT_EQ(page->GetPortIndex(kLinkGenericSerial), 1);
    page->SelectInterface(kLinkTumboSerial);
    // No port was stored for this link, so it starts on COM1, untouched by the choices made for
    // the others.
    EXPECT_EQ(Ports(*page).currentItem()->text(), "COM1:");

    held.Close();
    ASSERT_TRUE(page->OnApply());
    // Each index goes back to a port number by adding 1: 4 is stored as 5, and 1 as 2. The Orvane
    // link has its own section but receives the shared port.
    EXPECT_EQ(Stored("Serial", "Port"), 5);
    EXPECT_EQ(Stored("OrvaneSerial", "Port"), 5);
    EXPECT_EQ(Stored("Serial - Generic", "Port"), 2);
    EXPECT_EQ(Stored("Serial - TumboBoard", "Port"), 1);
    // TumboBoard was the last interface selected. Editing the other links' ports on the way does
    // not make them the chosen link.
    EXPECT_EQ(options.GetI2CInterface(), I2CTypeTumboSerial);

    // The next look finds COM3 free again.
    page->SelectInterface(kLinkSerial);
    // Choosing an interface looks at the ports again, so the mark goes without a new page. Row 2
    // is COM3 because the gap at COM4 comes after it.
    EXPECT_EQ(Ports(*page).item(2)->text(), "COM3:");
}

// Both functions are static, so no fixture or page is needed.
TEST(CommPageSpeed, TextsAndTypedSpeeds)
{
    const struct
    {
        unsigned kHz;
        // Whole thousands are shown in MHz and everything else in KHz: 3000 gives "3 MHz" but 1500
        // stays "1500 KHz". Zero divides evenly too, yet stays "0 KHz".
        const char* text;
    } texts[] = {{100, "100 KHz"}, {0, "0 KHz"}, {999, "999 KHz"}, {1000, "1 MHz"}, {1500, "1500 KHz"},
                 {3000, "3 MHz"}};
    for (const auto& t : texts)
        EXPECT_EQ(CommPage::SpeedText(t.kHz), t.text);

    const struct
    {
        const char* text;
        bool accepted;
        // An m directly after the digits multiplies by 1000, in either case. In "1 MHz" a space
        // comes between, so the unit is not applied and the result is 1. Text without leading
        // digits, or with another letter after them, is refused.
        int kHz;
    } typed[] = {{"250", true, 250},  {"1m", true, 1000}, {"2M", true, 2000}, {"1 MHz", true, 1},
                 {"400k", true, 400}, {"3x", false, 0},   {"MHz", false, 0},  {"", false, 0}};
    for (const auto& t : typed)
    {
        int kHz = -1;
        EXPECT_EQ(CommPage::ParseSpeed(t.text, kHz), t.accepted) << t.text;
        if (t.accepted)
        {
            EXPECT_EQ(kHz, t.kHz) << t.text;
        }
    }
}

TEST_F(CommPageTest, TypingAndChoosingSpeedsStoresThemPerAdapter)
{
    // Stored before the page opens, so the I2C Tools adapter starts from 2000 while DeVaSys, with
    // nothing stored, starts from 100.
    profile.profile().WriteProfileInt("I2CPro", "Speed", 2000);
    auto page = Open(3);
    QComboBox& speed = Speed(*page);
    EXPECT_EQ(speed.currentIndex(), 0);
    EXPECT_EQ(speed.currentText(), "100 KHz");

    // Typed key by key, the field is redrawn after each key.
    const struct
    {
        const char* keys;
        int kHz;
        const char* shown;
    } cases[] = {{"1m", 1000, "1 MHz"}, {"250", 250, "250 KHz"}, {"1 MHz", 1, "1 KHz"}};
    for (const auto& c : cases)
    {
        // With everything selected, the first key replaces the old text instead of adding to it.
        speed.lineEdit()->selectAll();
        QTest::keyClicks(speed.lineEdit(), QString::fromUtf8(c.keys));
        EXPECT_EQ(page->GetSpeed(kLinkDeVaSys), c.kHz) << c.keys;
        EXPECT_EQ(speed.currentText().toStdString(), c.shown) << c.keys;
        // A typed speed belongs to no list item, so the index must be cleared and not keep
        // pointing at the earlier choice.
        EXPECT_EQ(speed.currentIndex(), -1) << c.keys;
    }

    // A text that does not read changes nothing.
    speed.setEditText(QStringLiteral("3x"));
    page->OnSpeedChanged(false);
    // The last good value, 1 from the final typed case, is kept, and the unreadable text stays in
    // the field so it can be corrected.
    EXPECT_EQ(page->GetSpeed(kLinkDeVaSys), 1);
    EXPECT_EQ(speed.currentText(), "3x");

    // The list's second item.
    speed.setCurrentIndex(1);
    // Qt emits activated only when a user picks an item, not for setCurrentIndex, so the test
    // sends it itself.
    emit speed.activated(1);
    EXPECT_EQ(page->GetSpeed(kLinkDeVaSys), 400);
    EXPECT_EQ(speed.currentText(), "400 KHz");

    // The Orvane DeVaSys link shares it; the I2C Tools adapter has its own.
    page->SelectInterface(kLinkDeVaSysOrvane);
    EXPECT_EQ(speed.currentIndex(), 1);
    page->SelectInterface(kLinkI2CPro);
    // 2000 is not among the list's items, so it appears as text with no item selected.
    EXPECT_EQ(speed.currentIndex(), -1);
    EXPECT_EQ(speed.currentText(), "2 MHz");
    speed.lineEdit()->selectAll();
    QTest::keyClicks(speed.lineEdit(), QStringLiteral("250"));
    EXPECT_EQ(page->GetSpeed(kLinkI2CPro), 250);
    // Interfaces without a speed keep none.
    page->SelectInterface(kLinkUsb);
    EXPECT_EQ(page->GetSpeed(kLinkUsb), -1);

    ASSERT_TRUE(page->OnApply());
    // All the adapters' speeds are written, not just the selected one's. The Cypress links were
    // never chosen here and still get their starting value of 100.
    EXPECT_EQ(Stored("Devasys", "Speed"), 400);
    EXPECT_EQ(Stored("I2CPro", "Speed"), 250);
    EXPECT_EQ(Stored("CyUSBI2C", "Speed"), 100);
    EXPECT_EQ(Stored("CyUSBSPI", "Speed"), 100);
}

TEST_F(CommPageTest, DebugFlagsBelongToTheirAdapterAndUntouchedValuesSurvive)
{
    // Any value other than 0 shows as checked. The 2 is there to tell a flag that was left alone
    // from one rewritten as 1 by the check box.
    profile.profile().WriteProfileInt("CyUSBSPI", "Debug", 2);
    // Opened on the Orvane variant, which shares its flag with the plain I2C Tools link; the click
    // below is therefore read back through kLinkI2CPro.
    auto page = Open(I2CTypeI2CProOrvane);
    auto* debug = static_cast<QCheckBox*>(zyn::FindControl(*page, CommPage::kDebug));
    EXPECT_FALSE(debug->isChecked());
    debug->click();
    EXPECT_EQ(page->GetDebug(kLinkI2CPro), 1);
    page->SelectInterface(kLinkCypressI2C);
    EXPECT_FALSE(debug->isChecked());
    page->SelectInterface(kLinkCypressSPI);
    EXPECT_TRUE(debug->isChecked());
    page->SelectInterface(kLinkI2CPro);
    EXPECT_TRUE(debug->isChecked());

    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(Stored("I2CPro", "Debug"), 1);
    EXPECT_EQ(Stored("Devasys", "Debug"), 0);
    EXPECT_EQ(Stored("CyUSBI2C", "Debug"), 0);
    // The box was shown checked for this link but not clicked, so the original 2 must come back
    // and not a 1.
    EXPECT_EQ(Stored("CyUSBSPI", "Debug"), 2);
}

TEST_F(CommPageTest, OkHandsTheInterfaceAndTheTypedUsbIdsToTheOptionsAndTheLinks)
{
    drivers.RecordAll();
    // Keeps an entry for each time the links are told of new settings, which lets the test prove
    // both that nothing happens before OK and that OK tells them once.
    commtest::RebuildingListener listener;
    auto page = Open(I2CTypeUsbNative);
    auto* vendor = static_cast<QLineEdit*>(zyn::FindControl(*page, CommPage::kVendor));
    auto* product = static_cast<QLineEdit*>(zyn::FindControl(*page, CommPage::kProduct));
    EXPECT_EQ(vendor->text(), "0x16c0");
    EXPECT_EQ(product->text(), "0x5df");
    // Nothing reaches the options, the settings or the links before OK.
    page->SelectInterface(kLinkCypressI2C);
    EXPECT_TRUE(listener.told.empty());
    EXPECT_EQ(options.GetI2CInterface(), I2CTypeUsbNative);
    EXPECT_FALSE(profile.profile().HasKey("Devasys", "Speed"));

    page->SelectInterface(kLinkUsb);
    // Ids are read with C's prefixes: 0x means hexadecimal and a leading 0 octal. So "010" is 8,
    // and "4660" further down is plain decimal.
    vendor->setText(QStringLiteral("0x04B4"));
    product->setText(QStringLiteral("010"));
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(options.GetI2CInterface(), I2CTypeUsbNative);
    EXPECT_EQ(options.GetUSBVendorId(), 0x04b4);
    EXPECT_EQ(options.GetUSBProductId(), 8);
    // One notice carries both ids. A second entry would mean the links were rebuilt in between, on
    // the new vendor with the old product.
    ASSERT_EQ(listener.told.size(), 1u);
    EXPECT_EQ(listener.told[0].usbVendorId, 0x04b4);
    EXPECT_EQ(listener.told[0].usbProductId, 8);
    // The options are the dialog's copy: they write no settings themselves.
    EXPECT_FALSE(profile.profile().HasKey("Settings", "USBVendorId"));

    product->setText(QStringLiteral("4660"));
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(options.GetUSBProductId(), 4660);
}

TEST_F(CommPageTest, ConfigureButtonsOpenTheChosenInterfacesDialogOnItsSection)
{
    const struct
    {
        int index;
        int button;
        const char* caption;
        const char* section; // the Cypress dialog's section
    } cases[] = {
        {kLinkSerial, CommPage::kConfigure, "Serial Port Configuration", nullptr},
        {kLinkOrvaneSerial, CommPage::kConfigure, "Orvane Serial Port Configuration", nullptr},
        {kLinkGenericSerial, CommPage::kConfigure, "Generic Serial Port Configuration", nullptr},
        {kLinkTumboSerial, CommPage::kConfigure, "TumboBoard Serial Port Configuration", nullptr},
        {kLinkUsb, CommPage::kConfigure, "USB Configuration", nullptr},
        {kLinkOrvaneUsb, CommPage::kConfigure, "USB Configuration", nullptr},
        {kLinkCypressI2C, CommPage::kConfigure, "Cypress Configuration", "CyUSBI2C"},
        {kLinkCypressSPI, CommPage::kConfigure, "Cypress Configuration", "CyUSBSPI"},
        {kLinkCypressSPI, CommPage::kConfigureSpi, "SPI Configuration", nullptr},
    };
    auto page = Open(3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.caption);
        page->SelectInterface(c.index);
        std::optional<std::string> caption;
        std::string section;
        // click does not return while the modal dialog is open, so the timer is queued first and
        // fires inside the dialog's own event loop. It notes the caption and rejects the dialog,
        // which lets click return.
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                               if (!dialog)
                                   return;
                               caption = dialog->windowTitle().toStdString();
                               // Only the Cypress dialog has a section. Both Cypress links open
                               // the same class with the same caption, so the section is what
                               // tells them apart.
                               if (auto* cypress = dynamic_cast<ConfigureCypressDlg*>(dialog))
                                   section = cypress->GetSection().str();
                               dialog->reject();
                           });
        static_cast<QPushButton*>(zyn::FindControl(*page, c.button))->click();
        // The caption stays unset when no dialog came up, so this must hold before it is read.
        ASSERT_TRUE(caption.has_value());
        EXPECT_EQ(*caption, c.caption);
        if (c.section)
        {
            EXPECT_EQ(section, c.section);
        }
    }

    // "&Configure SPI..." does nothing for any other interface.
    page->SelectInterface(kLinkCypressI2C);
    bool opened = false;
    QTimer::singleShot(0,
                       [&]
                       {
                           if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                           {
                               opened = true;
                               dialog->reject();
                           }
                       });
    // Called directly because the button is hidden for this interface and could not be clicked by
    // a user.
    page->OnConfigureSpi();
    // Lets the timer fire while the variable it refers to still exists; with no dialog open it
    // finds nothing to reject.
    zyn::test::RunEventLoopFor(10);
    EXPECT_FALSE(opened);
}

TEST_F(CommPageTest, TheGenericSerialLinkKeeps2400WhenItsDialogAndThePageEndWithOkUnchanged)
{
    auto page = Open(I2CTypeGenericSerial);
    bool accepted = false;
    QTimer::singleShot(0,
                       [&]
                       {
                           if (auto* dialog = dynamic_cast<ConfigureSerialDlg*>(QApplication::activeModalWidget()))
                           {
                               // Accepts the dialog through its own OK handler, without touching a
                               // field. The result is read straight afterwards, while the dialog
                               // still exists.
                               dialog->OnOK();
                               accepted = dialog->result() == QDialog::Accepted;
                           }
                       });
    static_cast<QPushButton*>(zyn::FindControl(*page, CommPage::kConfigure))->click();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(page->OnApply());
    // Nothing was stored for this link, so these are the values the dialog itself offered and then
    // saved. A default taken from another serial link would show here as a different speed.
    EXPECT_EQ(Stored("Serial - Generic", "Speed"), 2400);
    EXPECT_EQ(Stored("Serial - Generic", "RTS"), 0);
    EXPECT_EQ(Stored("Serial - Generic", "CTS"), 0);
    // The other serial links' sections are not touched.
    EXPECT_FALSE(profile.profile().HasKey("Serial", "Speed"));
}

TEST_F(CommPageTest, TheDriverInstallerButtonShowsOnlyForAnInstallerAndStartsIt)
{
    // The folder goes through four states in turn: no installer, a file without the execute
    // permission, a script that runs, and a file that cannot be started.
    const std::filesystem::path folder = ports.Dir() / "program";
    std::filesystem::create_directories(folder);
    const std::filesystem::path installer = folder / CommPage::kInstallerName;
    const CString folderText(folder.string() + "/");
    {
        auto page = Open(3, folderText);
        EXPECT_FALSE(Shown(*page, CommPage::kInstaller));
        EXPECT_EQ(page->GetInstallerPath(), CString(installer.string()));
    }
    // A file that may not be run is no installer either.
    std::ofstream(installer) << "#!/bin/sh\n";
    std::filesystem::permissions(installer, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The temporary page lives until the end of the statement, long enough for the check.
    EXPECT_FALSE(Shown(*Open(3, folderText), CommPage::kInstaller));

    const std::filesystem::path ran = folder / "ran";
    {
        // The block closes the script before it is started. That flushes its text, and Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream script(installer, std::ios::trunc);
        script << "#!/bin/sh\necho \"$0\" > '" << ran.string() << "'\n";
    }
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
    auto page = Open(3, folderText);
    EXPECT_TRUE(Shown(*page, CommPage::kInstaller));
    static_cast<QPushButton*>(zyn::FindControl(*page, CommPage::kInstaller))->click();
    // The installer runs as a process of its own, so its effect has to be waited for. The shell
    // creates the output file before echo fills it, hence the size test; existence comes first
    // because file_size throws for a missing file.
    ASSERT_TRUE(zyn::test::RunEventLoopUntil(
        [&] { return std::filesystem::exists(ran) && std::filesystem::file_size(ran) > 0; }, 5000));

    // One that cannot be started says so.
    {
        std::ofstream broken(installer, std::ios::trunc | std::ios::binary);
        // The literal is split because E is a hexadecimal digit and would otherwise become part of
        // the \x7f escape. The 12 bytes are that one and the 11 of the text. Rewriting keeps the
        // file's permissions, so it still counts as executable and fails only when started.
        broken << std::string("\x7f" "ELF garbage", 12);
    }
    // Must be in place before the click, so that the message box is answered by the script and
    // does not wait for a user.
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    static_cast<QPushButton*>(zyn::FindControl(*page, CommPage::kInstaller))->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Cannot execute DriverMgr.exe");
    // The type also holds the button bits, so the mask leaves just the icon to compare.
    EXPECT_EQ(boxes.shown()[0].type & zyn::MB_ICONMASK, zyn::MB_ICONERROR);
}

// Saves pictures of the page for people to look at. Only the saving is checked, not what the
// images show.
TEST_F(CommPageTest, Screenshots)
{
    // Relative to the working directory; mkpath also succeeds when the folder is already there.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const struct
    {
        int stored;
        const char* file;
    } shots[] = {
        {I2CTypeSerialBridge, "communications-serial-port.png"},
        {I2CTypeCypressSPI, "communications-cypress-spi.png"},
        {I2CTypeUsbNative, "communications-usb.png"},
        {I2CTypeTester, "communications-test-driver.png"},
    };
    for (const auto& shot : shots)
    {
        auto page = Open(shot.stored);
        // The size of the Preferences dialog's page area.
        page->resize(526, 368);
        page->show();
        // Gives the page time to lay itself out and scroll to its row before it is grabbed.
        zyn::test::RunEventLoopFor(30);
        const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromLatin1(shot.file));
        ASSERT_TRUE(page->grab().save(file, "PNG")) << file.toStdString();
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    }

    // The demo: DeVaSys stored, the tester in use.
    auto page = Open(I2CTypeDeVaSys, CString(), I2CTypeTester);
    page->resize(526, 368);
    page->show();
    zyn::test::RunEventLoopFor(30);
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("communications-demo.png"));
    ASSERT_TRUE(page->grab().save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
} // namespace
