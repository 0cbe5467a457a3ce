/*
 * Opens the serial, USB, Cypress and SPI configuration dialogs on a temporary profile, drives
 * their controls by numeric id, and compares what OK writes with what was stored before. A test
 * seeds a section if it needs to, constructs the dialog, calls InitDialog to fill the controls,
 * changes some of them, calls OnOK directly, and reads the section back. The dialogs are not run
 * modally, so the outcome is read from result() and from the profile. The seeding has to come
 * before InitDialog, because that is where stored values become control states.
 */
#include "app/options/ConfigureCypressDlg.h"
#include "app/options/ConfigureSPIDlg.h"
#include "app/options/ConfigureSerialDlg.h"
#include "app/options/ConfigureUSBDlg.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
// Shared fixture: the profile member gives a test its own settings store, and the static helpers
// find controls by id. The profile is a member, so it exists before the constructor body runs and
// outlives the dialogs that the tests create as locals.
class ConfigureDialogsTest : public ::testing::Test
{
protected:
    // Qt needs an application object before a widget can be constructed, so this comes ahead of
    // the dialogs in the test bodies.
    ConfigureDialogsTest() { zyn::test::EnsureApplication(); }

    // Finds a control by id and returns it as the widget type the caller names. The cast is
    // unchecked, so W must be the control's real class or one of its bases.
    template <typename W>
    static W& Control(QWidget& dialog, int id)
    {
        QWidget* control = zyn::FindControl(dialog, id);
        // A failed expectation does not leave the function; it reports the id, and the reference
        // is formed afterwards regardless. Ids passed here must therefore exist in the dialog.
        EXPECT_NE(control, nullptr) << id;
        return *static_cast<W*>(control);
    }
    // Works for radio buttons and check boxes alike through their common base. It cannot tell a
    // partially checked box from a checked one; the Debug box with three states is compared
    // through checkState() instead.
    static bool Checked(QWidget& dialog, int id) { return Control<QAbstractButton>(dialog, id).isChecked(); }
    // click() runs the connected handlers before it returns, so the effect can be checked on the
    // next line. On a disabled button it does nothing.
    static void Click(QWidget& dialog, int id) { Control<QAbstractButton>(dialog, id).click(); }
    // Every value of a section, as stored.
    std::map<std::string, std::string> Section(const char* section)
    {
        // The map sorts by key, so comparisons do not depend on the order in which a dialog writes
        // its entries. Comparing whole maps also fails on an extra or a missing entry.
        std::map<std::string, std::string> values;
        for (const CString& key : profile.profile().GetKeys(section))
            values[key.str()] = profile.profile().GetProfileString(section, key.GetString(), "").str();
        return values;
    }
    int Stored(const char* section, const char* entry)
    {
        // -999 stands for a missing entry, which keeps it distinct from a stored 0. No test here
        // stores -999 itself.
        return static_cast<int>(profile.profile().GetProfileInt(section, entry, -999));
    }
    // Saves a picture of the dialog below the working directory. A failing assertion leaves this
    // helper but not the calling test, which goes on with its own checks.
    static void Shoot(QWidget& dialog, const char* name)
    {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
        dialog.show();
        // Showing and painting happen through events, so the loop has to run briefly before the
        // grab.
        zyn::test::RunEventLoopFor(30);
        // The absolute path makes the printed line usable whatever directory the test was started
        // from.
        const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromLatin1(name));
        ASSERT_TRUE(dialog.grab().save(file, "PNG")) << file.toStdString();
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    }

    zyn::test::TempProfile profile;
};

// Runs each kind of serial dialog against an empty section and presses OK unchanged. The four
// kinds use four different section names, so one pass of the loop leaves nothing behind for the
// next although they share the profile.
TEST_F(ConfigureDialogsTest, SerialDialogEditsTheSectionOfItsKind)
{
    const struct
    {
        ConfigureSerialDlg::Kind kind;
        const char* section;
        const char* caption;
        // The link's own defaults: the generic link runs at 2400 without
        // handshake, and OK with no change must keep that.
        const char* speed;
        // One value serves both RTS and CTS, whose defaults are equal within a kind.
        const char* handshake;
    } kinds[] = {
        {ConfigureSerialDlg::Kind::SerialPort, "Serial", "Serial Port Configuration", "115200", "1"},
        {ConfigureSerialDlg::Kind::GenericSerial, "Serial - Generic", "Generic Serial Port Configuration", "2400",
         "0"},
        {ConfigureSerialDlg::Kind::TumboSerial, "Serial - TumboBoard", "TumboBoard Serial Port Configuration",
         "115200", "1"},
        {ConfigureSerialDlg::Kind::OrvaneSerial, "OrvaneSerial", "Orvane Serial Port Configuration", "115200", "1"},
    };
    for (const auto& k : kinds)
    {
        ConfigureSerialDlg dialog(nullptr, k.kind);
        // InitDialog is called by hand because the dialog is never executed; it must come before
        // OnOK, which reads the controls.
        dialog.InitDialog();
        EXPECT_EQ(dialog.windowTitle().toStdString(), k.caption);
        dialog.OnOK();
        // An empty section opens on the defaults and OK writes them all.
        EXPECT_EQ(Section(k.section), (std::map<std::string, std::string>{{"Speed", k.speed},
                                                                          {"DataBits", "8"},
                                                                          {"StopBits", "0"},
                                                                          {"Parity", "0"},
                                                                          {"RTS", k.handshake},
                                                                          {"CTS", k.handshake},
                                                                          {"Debug", "0"},
                                                                          {"ReadTimeout", "2000"},
                                                                          {"WriteTimeout", "2000"}}))
            << k.section;
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

// Checks both directions of the mapping between buttons and stored numbers: stored values select
// buttons, and the selected buttons give the numbers that OK writes. The second half repeats this
// after clicking other buttons.
TEST_F(ConfigureDialogsTest, SerialDialogMapsButtonsToTheStoredEncodings)
{
    // An unknown rate is not preserved: the dialog selects 38400 and OK replaces 12345 with it.
    // Data bits and parity behave differently, as the next test shows.
    profile.profile().WriteProfileInt("Serial", "Speed", 12345); // not one of the rates
    profile.profile().WriteProfileInt("Serial", "DataBits", 7);
    // Two stop bits are stored as 2 but sit on the second button, so here the stored number is not
    // the button offset. Parity 4 and RTS 3 do equal their offsets.
    profile.profile().WriteProfileInt("Serial", "StopBits", 2);
    profile.profile().WriteProfileInt("Serial", "Parity", 4);
    profile.profile().WriteProfileInt("Serial", "RTS", 3);
    profile.profile().WriteProfileInt("Serial", "CTS", 0);
    // 2 is the third state of the Debug box, shown as partially checked, and has to survive OK as
    // 2.
    profile.profile().WriteProfileInt("Serial", "Debug", 2);
    profile.profile().WriteProfileInt("Serial", "ReadTimeout", 150);
    {
        ConfigureSerialDlg dialog(nullptr, ConfigureSerialDlg::Kind::SerialPort);
        dialog.InitDialog();
        EXPECT_TRUE(Checked(dialog, ConfigureSerialDlg::kBaudFirst + 8)); // 38400
        // The first data bits button means 7 and the next one 8, so the stored value is the offset
        // plus 7.
        EXPECT_TRUE(Checked(dialog, ConfigureSerialDlg::kDataBitsFirst));
        EXPECT_TRUE(Checked(dialog, ConfigureSerialDlg::kStopBitsFirst + 1));
        EXPECT_TRUE(Checked(dialog, ConfigureSerialDlg::kParityFirst + 4));
        EXPECT_TRUE(Checked(dialog, ConfigureSerialDlg::kRtsFirst + 3));
        EXPECT_TRUE(Checked(dialog, ConfigureSerialDlg::kCtsFirst));
        EXPECT_EQ(Control<QCheckBox>(dialog, ConfigureSerialDlg::kDebug).checkState(), Qt::PartiallyChecked);
        EXPECT_EQ(Control<QLineEdit>(dialog, ConfigureSerialDlg::kReadTimeout).text(), "150");
        Shoot(dialog, "configure-serial.png");
        dialog.OnOK();
    }
    EXPECT_EQ(Stored("Serial", "Speed"), 38400);
    EXPECT_EQ(Stored("Serial", "DataBits"), 7);
    EXPECT_EQ(Stored("Serial", "StopBits"), 2);
    EXPECT_EQ(Stored("Serial", "Parity"), 4);
    EXPECT_EQ(Stored("Serial", "RTS"), 3);
    EXPECT_EQ(Stored("Serial", "CTS"), 0);
    EXPECT_EQ(Stored("Serial", "Debug"), 2);
    EXPECT_EQ(Stored("Serial", "ReadTimeout"), 150);

    // One and a half stop bits show as one and go back as one (0); 14400 is
    // the seventh baud button (416).
    profile.profile().WriteProfileInt("Serial", "StopBits", 1);
    {
        ConfigureSerialDlg dialog(nullptr, ConfigureSerialDlg::Kind::SerialPort);
        dialog.InitDialog();
        EXPECT_TRUE(Checked(dialog, ConfigureSerialDlg::kStopBitsFirst));
        // The seventh button has offset 6, two before the 38400 button at offset 8. The literal id
        // also pins the control's number, which an offset from kBaudFirst would not.
        Click(dialog, 416);
        // Moves data bits from the 7 stored by the first dialog to 8, so the check below cannot
        // pass on the old value.
        Click(dialog, ConfigureSerialDlg::kDataBitsFirst + 1);
        Click(dialog, ConfigureSerialDlg::kParityFirst + 2);
        Click(dialog, ConfigureSerialDlg::kRtsFirst + 2);
        dialog.OnOK();
    }
    EXPECT_EQ(Stored("Serial", "StopBits"), 0);
    EXPECT_EQ(Stored("Serial", "Speed"), 14400);
    EXPECT_EQ(Stored("Serial", "DataBits"), 8);
    EXPECT_EQ(Stored("Serial", "Parity"), 2);
    EXPECT_EQ(Stored("Serial", "RTS"), 2);
}

// Two rules of OK in one dialog: a value without a matching button is written back as it was, and
// input is validated before anything is stored. The same dialog is used for the refusal and for
// the corrected retry.
TEST_F(ConfigureDialogsTest, SerialValuesNoButtonShowsAreKeptAndABadTimeOutWritesNothing)
{
    // The dialog has buttons for 7 and 8 data bits, so 6 leaves both unchecked. It must still come
    // back from OK as 6, not as a default.
    profile.profile().WriteProfileInt("Serial - Generic", "DataBits", 6);
    profile.profile().WriteProfileInt("Serial - Generic", "Parity", 9);
    ConfigureSerialDlg dialog(nullptr, ConfigureSerialDlg::Kind::GenericSerial);
    dialog.InitDialog();
    EXPECT_FALSE(Checked(dialog, ConfigureSerialDlg::kDataBitsFirst));
    EXPECT_FALSE(Checked(dialog, ConfigureSerialDlg::kDataBitsFirst + 1));

    // A number followed by a unit is refused as a whole; it is not cut down to 2.
    Control<QLineEdit>(dialog, ConfigureSerialDlg::kWriteTimeout).setText(QStringLiteral("2s"));
    {
        // The scripted box answers OK and records the message, so the test does not wait for a
        // user. Its scope covers just the call that is expected to complain.
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        dialog.OnOK();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "Please enter an integer.");
    }
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Speed was valid and is still absent, which shows that the bad time-out stopped the writing
    // of the other fields too.
    EXPECT_FALSE(profile.profile().HasKey("Serial - Generic", "Speed"));

    // Blanks around the number are accepted: " 500 " is stored as 500.
    Control<QLineEdit>(dialog, ConfigureSerialDlg::kWriteTimeout).setText(QStringLiteral(" 500 "));
    dialog.OnOK();
    EXPECT_EQ(Stored("Serial - Generic", "DataBits"), 6);
    EXPECT_EQ(Stored("Serial - Generic", "Parity"), 9);
    EXPECT_EQ(Stored("Serial - Generic", "WriteTimeout"), 500);
}

// Checks the defaults of an empty section, the filter on typed time-outs, and that a second dialog
// shows what the first one stored.
TEST_F(ConfigureDialogsTest, UsbDialogRoundTripsItsSection)
{
    {
        ConfigureUSBDlg dialog(nullptr);
        dialog.InitDialog();
        EXPECT_EQ(dialog.windowTitle(), "USB Configuration");
        EXPECT_FALSE(Checked(dialog, ConfigureUSBDlg::kDebug));
        EXPECT_EQ(Control<QLineEdit>(dialog, ConfigureUSBDlg::kReadTimeout).text(), "10000");
        EXPECT_EQ(Control<QLineEdit>(dialog, ConfigureUSBDlg::kWriteTimeout).text(), "10000");
        Click(dialog, ConfigureUSBDlg::kDebug);
        auto& read = Control<QLineEdit>(dialog, ConfigureUSBDlg::kReadTimeout);
        // Digits only.
        read.clear();
        // insert() puts the new text through the field's validator, while setText() would bypass
        // it. The rejected "-5" is dropped whole, so not even the 5 remains.
        read.insert(QStringLiteral("-5"));
        EXPECT_EQ(read.text(), "");
        read.insert(QStringLiteral("2500"));
        Shoot(dialog, "configure-usb.png");
        dialog.OnOK();
    }
    EXPECT_EQ(Section("USB"), (std::map<std::string, std::string>{
                                  {"Debug", "1"}, {"ReadTimeout", "2500"}, {"WriteTimeout", "10000"}}));
    // A new dialog has no state from the first one, so what it shows must have come from the
    // profile.
    ConfigureUSBDlg again(nullptr);
    again.InitDialog();
    EXPECT_TRUE(Checked(again, ConfigureUSBDlg::kDebug));
    EXPECT_EQ(Control<QLineEdit>(again, ConfigureUSBDlg::kReadTimeout).text(), "2500");
}

// Covers the conversions between stored and shown values: ids are stored as numbers and shown as
// four hex digits, and the instance is stored from 0 but shown from 1. Then it checks refusals,
// accepted input and Reset on the same dialog.
TEST_F(ConfigureDialogsTest, CypressDialogShowsIdsInHexAndTheInstanceFromOne)
{
    // 0x4b4 has three digits and is shown padded as 0x04b4. The product id is left unstored and
    // shows as 0x0000.
    profile.profile().WriteProfileInt("CyUSBSPI", "USBVID", 0x4b4);
    profile.profile().WriteProfileInt("CyUSBSPI", "Instance", 2);
    profile.profile().WriteProfileString("CyUSBSPI", "Serial", "A1B2");
    ConfigureCypressDlg dialog(nullptr, "CyUSBSPI");
    dialog.InitDialog();
    EXPECT_EQ(dialog.windowTitle(), "Cypress Configuration");
    // These references stay valid while the dialog lives, so they show the effect of Reset further
    // down as well.
    auto& vendor = Control<QLineEdit>(dialog, ConfigureCypressDlg::kVendor);
    auto& product = Control<QLineEdit>(dialog, ConfigureCypressDlg::kProduct);
    auto& serial = Control<QLineEdit>(dialog, ConfigureCypressDlg::kSerial);
    auto& instance = Control<QLineEdit>(dialog, ConfigureCypressDlg::kInstance);
    EXPECT_EQ(vendor.text(), "0x04b4");
    EXPECT_EQ(product.text(), "0x0000");
    EXPECT_EQ(serial.text(), "A1B2");
    EXPECT_EQ(instance.text(), "3");
    Shoot(dialog, "configure-cypress.png");

    // The instance is accepted from 1 to 16; a refusal writes nothing.
    for (const char* bad : {"0", "17", "x"})
    {
        // The refusals are the two values just outside the range and a text that is no number; all
        // three give the same message. The stored 2 must survive them.
        instance.setText(QString::fromLatin1(bad));
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        dialog.OnOK();
        ASSERT_EQ(boxes.shown().size(), 1u) << bad;
        EXPECT_EQ(boxes.shown()[0].text, "Please enter an integer between 1 and 16.");
    }
    EXPECT_EQ(Stored("CyUSBSPI", "Instance"), 2);
    // The serial field holds at most 32 characters.
    serial.setText(QString(40, QLatin1Char('9')));
    // The field's length limit applies to setText() as well, so the 40 characters are cut to 32
    // before OK reads them.
    EXPECT_EQ(serial.text().size(), 32);

    // Ids are read with the base their prefix gives.
    vendor.setText(QStringLiteral("0x1234"));
    // A leading 0 without x means octal, so 0100 is 1 * 64 = 64, not 100 or 0x100.
    product.setText(QStringLiteral("0100"));
    // 16 is the highest instance accepted and is stored as 15, one less than shown.
    instance.setText(QStringLiteral("16"));
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("CyUSBSPI", "USBVID"), 0x1234);
    EXPECT_EQ(Stored("CyUSBSPI", "USBPID"), 64);
    EXPECT_EQ(Stored("CyUSBSPI", "Instance"), 15);
    EXPECT_EQ(profile.profile().GetProfileString("CyUSBSPI", "Serial", ""), CString(std::string(32, '9')));
    // The other Cypress link's section is its own.
    EXPECT_FALSE(profile.profile().HasKey("CyUSBI2C", "USBVID"));

    // Reset is pressed after the dialog was accepted, so the fields hold the values just stored
    // and each has something to clear.
    Click(dialog, ConfigureCypressDlg::kReset);
    EXPECT_EQ(vendor.text(), "0x0000");
    EXPECT_EQ(product.text(), "0x0000");
    EXPECT_EQ(serial.text(), "");
    EXPECT_EQ(instance.text(), "1");
    dialog.OnOK();
    // An emptied serial is stored as an empty entry; the key is not removed. Instance 1 on screen
    // goes back as 0.
    EXPECT_EQ(Section("CyUSBSPI"), (std::map<std::string, std::string>{
                                       {"USBVID", "0"}, {"USBPID", "0"}, {"Instance", "0"}, {"Serial", ""}}));
}

// Checks what a protocol choice does to the dependent controls: which it enables, which values it
// forces on loading and on a change, and which it leaves to the user.
TEST_F(ConfigureDialogsTest, SpiDialogFixesWhatEachProtocolDecides)
{
    auto combo = [](QWidget& dialog, int id) -> QComboBox& { return Control<QComboBox>(dialog, id); };
    // The stored Corvant protocol decides phase, select toggle, select
    // precede and polarity whatever was stored for them.
    profile.profile().WriteProfileInt("CyUSBSPI", "Protocol", 1);
    // Phase, polarity and select precede are stored as the opposite of what protocol 1 demands, so
    // the checks below fail if InitDialog merely shows the stored values.
    profile.profile().WriteProfileInt("CyUSBSPI", "ClockPhase", 0);
    profile.profile().WriteProfileInt("CyUSBSPI", "ClockPolarity", 1);
    profile.profile().WriteProfileInt("CyUSBSPI", "SelectPrecede", 1);
    profile.profile().WriteProfileInt("CyUSBSPI", "DataWidth", 12);
    ConfigureSPIDlg dialog(nullptr, "CyUSBSPI");
    dialog.InitDialog();
    EXPECT_EQ(dialog.windowTitle(), "SPI Configuration");
    EXPECT_EQ(combo(dialog, ConfigureSPIDlg::kDataWidth).currentText(), "12 bits");
    EXPECT_EQ(combo(dialog, ConfigureSPIDlg::kClockPhase).currentText(), "High");
    EXPECT_EQ(combo(dialog, ConfigureSPIDlg::kContinuous).currentText(), "Frame");
    EXPECT_EQ(combo(dialog, ConfigureSPIDlg::kClockPolarity).currentText(), "Low");
    // Protocol 1 is the one that leaves this box enabled, yet it opens unchecked although 1 was
    // stored.
    EXPECT_FALSE(Checked(dialog, ConfigureSPIDlg::kSelectPrecede));
    Shoot(dialog, "configure-spi.png");

    // One row per protocol index. Protocol 0 locks just select precede, protocol 1 frees just
    // that, and protocol 2 frees just the select toggle.
    const struct
    {
        int protocol;
        bool precede, phase, polarity, toggle; // enabled controls
    } rules[] = {{0, false, true, true, true}, {1, true, false, false, false}, {2, false, false, false, true}};
    for (const auto& r : rules)
    {
        combo(dialog, ConfigureSPIDlg::kProtocol).setCurrentIndex(r.protocol);
        // Calling the handler directly makes the check independent of which combo box signal the
        // dialog listens to.
        dialog.OnProtocolChanged();
        SCOPED_TRACE(r.protocol);
        EXPECT_EQ(zyn::FindControl(dialog, ConfigureSPIDlg::kSelectPrecede)->isEnabled(), r.precede);
        EXPECT_EQ(zyn::FindControl(dialog, ConfigureSPIDlg::kClockPhase)->isEnabled(), r.phase);
        EXPECT_EQ(zyn::FindControl(dialog, ConfigureSPIDlg::kClockPolarity)->isEnabled(), r.polarity);
        EXPECT_EQ(zyn::FindControl(dialog, ConfigureSPIDlg::kContinuous)->isEnabled(), r.toggle);
    }

    // National: phase 0, polarity 0, no select precede; the toggle stays free.
    combo(dialog, ConfigureSPIDlg::kProtocol).setCurrentIndex(0);
    // Protocol 0 leaves phase, polarity and toggle free, so all three can be set to 1 first.
    // Switching to protocol 2 must then bring phase and polarity back to 0 and leave the toggle at
    // 1.
    dialog.OnProtocolChanged();
    combo(dialog, ConfigureSPIDlg::kClockPhase).setCurrentIndex(1);
    combo(dialog, ConfigureSPIDlg::kClockPolarity).setCurrentIndex(1);
    combo(dialog, ConfigureSPIDlg::kContinuous).setCurrentIndex(1);
    // Bit order is not among the controls a protocol decides here, so this 0 must reach the
    // profile unchanged.
    combo(dialog, ConfigureSPIDlg::kMsbFirst).setCurrentIndex(0);
    combo(dialog, ConfigureSPIDlg::kProtocol).setCurrentIndex(2);
    dialog.OnProtocolChanged();
    dialog.OnOK();
    EXPECT_EQ(Section("CyUSBSPI"), (std::map<std::string, std::string>{{"DataWidth", "12"},
                                                                       {"Protocol", "2"},
                                                                       {"ContinuousMode", "1"},
                                                                       {"MsbFirst", "0"},
                                                                       {"SelectPrecede", "0"},
                                                                       {"ClockPhase", "0"},
                                                                       {"ClockPolarity", "0"}}));
}

// Shows first that OK keeps a data width the list cannot display, then that Reset replaces it and
// also returns the enabling to that of protocol 0.
TEST_F(ConfigureDialogsTest, SpiResetRestoresTheDefaultsAndTheirEnabling)
{
    profile.profile().WriteProfileInt("CyUSBSPI", "Protocol", 1);
    profile.profile().WriteProfileInt("CyUSBSPI", "DataWidth", 40); // no such item: kept as stored
    ConfigureSPIDlg dialog(nullptr, "CyUSBSPI");
    dialog.InitDialog();
    // An index of -1 means nothing is selected; the 40 is therefore not shown but is still written
    // back by OK.
    EXPECT_EQ(Control<QComboBox>(dialog, ConfigureSPIDlg::kDataWidth).currentIndex(), -1);
    dialog.OnOK();
    EXPECT_EQ(Stored("CyUSBSPI", "DataWidth"), 40);
    // ClockPhase was never stored; the 1 comes from protocol 1 forcing it.
    EXPECT_EQ(Stored("CyUSBSPI", "ClockPhase"), 1);

    ConfigureSPIDlg again(nullptr, "CyUSBSPI");
    again.InitDialog();
    Click(again, ConfigureSPIDlg::kReset);
    // Reset selects protocol 0, so the controls must follow its rule: phase becomes free and
    // select precede is locked, the reverse of protocol 1.
    EXPECT_TRUE(zyn::FindControl(again, ConfigureSPIDlg::kClockPhase)->isEnabled());
    EXPECT_FALSE(zyn::FindControl(again, ConfigureSPIDlg::kSelectPrecede)->isEnabled());
    again.OnOK();
    // Starting from width 40, protocol 1 and phase 1, the stored section changes in all three
    // places, so Reset did reach the profile through OK.
    EXPECT_EQ(Section("CyUSBSPI"), (std::map<std::string, std::string>{{"DataWidth", "8"},
                                                                       {"Protocol", "0"},
                                                                       {"ContinuousMode", "1"},
                                                                       {"MsbFirst", "1"},
                                                                       {"SelectPrecede", "0"},
                                                                       {"ClockPhase", "0"},
                                                                       {"ClockPolarity", "0"}}));
}
} // namespace
