/*
 * Drives the Preferences dialog through list rows, shortcuts and buttons, and checks which pages
 * appear, which calls reach them and what ends up in the profile and the link settings. Tools
 * supply pages through factories set in behaviour; the recording pages write their calls to the
 * fixture's journal, which tests clear just before the step they measure. The remembered page and
 * the link settings outlive a dialog, so the fixture resets the first on entry and puts the second
 * back on exit. In the fixture's tests Start comes before a dialog is built, and InitDialog before
 * its pages are examined.
 */
#include "CommTestSupport.h"
#include "app/SpineFixture.h"

#include "app/options/COptions.h"
#include "app/options/COptionsPage.h"
#include "app/options/CommPage.h"
#include "app/options/CommonOptionsDlg.h"
#include "app/options/ConfigureSerialDlg.h"
#include "links/core/LinkInterfaceTable.h"
#include "links/core/I2CLinkSettings.h"
#include "log/view/PreferencePage.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"
#include "support/FreshProcess.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace spine_test
{
namespace
{
// A tool page that records the dialog's calls and answers as told.
class RecordingPage : public COptionsPage
{
public:
    // The page keeps a reference to the journal, so the journal must outlive the dialog that holds
    // the page. A page built with available set to false should never reach the list.
    RecordingPage(const char* caption, Journal& journal, bool available = true)
        : COptionsPage(QString::fromLatin1(caption)), m_journal(journal), m_available(available)
    {
    }
    bool IsAvailable() const override { return m_available; }
    void OnInitDialog() override { m_journal.Add(GetCaption().toStdString() + ".init"); }
    bool OnApply() override
    {
        // The call is recorded before the answer is given, so a page that refuses still leaves its
        // ".apply" line. The OK test relies on this to see where the sequence stopped.
        m_journal.Add(GetCaption().toStdString() + ".apply");
        return applyAnswer;
    }
    // Unlike init and apply, an attempt to leave the page is not recorded; tests see its effect
    // only in which page stays active.
    bool OnKillActive() override { return leaveAnswer; }

    // Public and read at call time, so a test can change the answer while the dialog is open, for
    // example to refuse the first OK and accept the second.
    bool applyAnswer = true;
    // While false, the dialog must not move away from this page, whichever way the change is asked
    // for.
    bool leaveAnswer = true;

private:
    // Shared with the other pages of the same test, which is what makes the order of calls across
    // pages visible.
    Journal& m_journal;
    bool m_available;
};

class PreferencesDialogTest : public SpineTest
{
protected:
    // The link settings are copied before the test body can change them. The remembered page is
    // static, so without the reset a test would open at whatever page an earlier test in the same
    // process left behind.
    PreferencesDialogTest() : saved(GetI2CSettings()) { CommonOptionsDlg::SetRememberedPage(0); }
    // OK on the communications page hands the USB ids to the links.
    ~PreferencesDialogTest() override
    {
        // Two calls are needed to put everything back: the first takes interface, port, timeout
        // and speed, the second the USB ids.
        SetI2CSettings(saved.interfaceType, saved.port, saved.timeout, saved.speed);
        SetUSBIds(saved.usbVendorId, saved.usbProductId);
    }

    std::vector<std::string> Captions(const CommonOptionsDlg& dialog)
    {
        // Read from the list widget rather than from the page objects, so this is the text and
        // order the user sees.
        std::vector<std::string> captions;
        for (int i = 0; i < dialog.PageList()->count(); ++i)
            captions.push_back(dialog.PageList()->item(i)->text().toStdString());
        return captions;
    }
    // The list, the title, the page shown and the remembered index all agree.
    void ExpectShowing(const CommonOptionsDlg& dialog, int index)
    {
        // Four separate places hold the current page. Checking them together catches a change that
        // updates one and forgets another, above all when a page refuses to be left.
        EXPECT_EQ(dialog.GetActiveIndex(), index);
        EXPECT_EQ(dialog.PageList()->currentRow(), index);
        EXPECT_EQ(CommonOptionsDlg::GetRememberedPage(), index);
        EXPECT_EQ(dialog.TitleField()->text(), dialog.GetPage(index)->GetCaption());
    }
    // The pages' apply calls, in order.
    std::vector<std::string> Applied() const
    {
        std::vector<std::string> applied;
        // ".apply" is six characters long. For "first.apply", eleven characters, the comparison
        // starts at position 5. The size test comes first because size() - 6 on a shorter line
        // would wrap round to a huge unsigned position.
        for (const std::string& line : journal.lines)
            if (line.size() > 6 && line.compare(line.size() - 6, 6, ".apply") == 0)
                applied.push_back(line);
        return applied;
    }
    // The cast is unchecked: index must name a page made by a RecordingPage factory. The three
    // fixed pages take 0 to 2, so tool pages start at 3.
    RecordingPage* Page(CommonOptionsDlg& dialog, int index) { return static_cast<RecordingPage*>(dialog.GetPage(index)); }
    void PressShortcut(CommonOptionsDlg& dialog, QKeySequence keys)
    {
        // The signal is emitted directly instead of sending key events, so the result does not
        // depend on window focus. Only the first shortcut with these keys fires, and a missing one
        // is a test failure rather than a silent no-op.
        for (QShortcut* shortcut : dialog.findChildren<QShortcut*>())
            if (shortcut->key() == keys)
            {
                emit shortcut->activated();
                return;
            }
        ADD_FAILURE() << "no shortcut " << keys.toString().toStdString();
    }

    // Const and set in the constructor's initialiser list, so the destructor gives back exactly
    // what was in force before the test.
    const I2CLinkSettings saved;
    COptions options;
};

TEST_F(PreferencesDialogTest, OpensOnTheFirstPageThenOnThePageLastShownOrTheFontPage)
{
    Start();
    {
        // A last argument of -1 asks for the remembered page, here 0 from the fixture's
        // constructor. Each dialog has a block of its own, so it is gone before the next one
        // opens.
        COptionsDlg2 dialog(&options, nullptr, -1);
        dialog.InitDialog();
        EXPECT_EQ(Captions(dialog),
                  (std::vector<std::string>{"Output - Memory / Log", "Output - Font / Speed", "Communications"}));
        EXPECT_EQ(dialog.windowTitle(), "Preferences");
        ExpectShowing(dialog, 0);
        dialog.PageList()->setCurrentRow(1);
        ExpectShowing(dialog, 1);
        dialog.PageList()->setCurrentRow(0);
        ExpectShowing(dialog, 0);
    }
    {
        // The block above ended on page 0, so 1 is set by hand; opening on page 1 can then only
        // come from the remembered index.
        CommonOptionsDlg::SetRememberedPage(1);
        COptionsDlg2 dialog(&options, nullptr, -1);
        dialog.InitDialog();
        ExpectShowing(dialog, 1);
    }
    {
        // Remembered page and argument differ on purpose: 0 is remembered, 1 is asked for, and the
        // argument must win.
        CommonOptionsDlg::SetRememberedPage(0);
        COptionsDlg2 dialog(&options, nullptr, 1);
        dialog.InitDialog();
        ExpectShowing(dialog, 1);
    }
}

// The page used last is remembered for the run only: a new run (a process
// of its own) opens at the first page, then at the page used last.
TEST(PreferencesDialogRuns, ANewRunOpensAtTheFirstPageThenAtThePageUsedLast)
{
    zyn::test::ExpectPageSays("preferences.html", "Within one run the dialog opens at the page you used last; "
                                                  "after a restart it opens at Output - Memory / Log.");
    // The remembered page lives as long as the process, and other tests in this one change it.
    // Only a new process shows the value a real start begins with, so nothing here resets it
    // first.
    zyn::test::InAFreshProcess(
        []
        {
            // Qt needs its application object before any widget is made, and this process has no
            // fixture to provide one.
            zyn::test::EnsureApplication();
            zyn::test::TempProfile profile;
            COptions options;
            {
                COptionsDlg2 dialog(&options, nullptr, -1);
                dialog.InitDialog();
                EXPECT_EQ(dialog.GetActiveIndex(), 0);
                EXPECT_EQ(dialog.TitleField()->text(), QStringLiteral("Output - Memory / Log"));
                dialog.PageList()->setCurrentRow(2);
                // The dialog is dismissed without OK, yet page 2 must still be remembered:
                // remembering follows the page shown, not the settings accepted.
                dialog.reject();
            }
            COptionsDlg2 again(&options, nullptr, -1);
            again.InitDialog();
            EXPECT_EQ(again.GetActiveIndex(), 2);
            EXPECT_EQ(again.TitleField()->text(), QStringLiteral("Communications"));
        });
}

TEST_F(PreferencesDialogTest, ToolPagesComeAfterTheFixedOnesWhenAvailableAndListingFailuresAreDropped)
{
    // Five factories cover the outcomes: a usable page, one that is unavailable, one that throws,
    // one that returns null, and another usable page. The last proves that the failures before it
    // do not end the listing.
    behaviour["ToolA"].pages = [this]
    {
        std::vector<QVTool::PreferencePageFactory> pages;
        pages.push_back([this] { return std::make_unique<RecordingPage>("A one", journal); });
        pages.push_back([this] { return std::make_unique<RecordingPage>("A hidden", journal, false); });
        pages.push_back([]() -> std::unique_ptr<PreferencePage> { throw std::runtime_error("broken page"); });
        pages.push_back([]() -> std::unique_ptr<PreferencePage> { return nullptr; });
        pages.push_back([this] { return std::make_unique<RecordingPage>("A two", journal); });
        return pages;
    };
    // Here the listing itself throws, not a single factory. It must cost only this tool's pages
    // and leave those of ToolA in place.
    behaviour["ToolB"].pages = []() -> std::vector<QVTool::PreferencePageFactory>
    { throw std::runtime_error("cannot list"); };
    behaviour["ToolC"].pages = [this]
    {
        std::vector<QVTool::PreferencePageFactory> pages;
        pages.push_back([this] { return std::make_unique<RecordingPage>("C inactive", journal); });
        return pages;
    };
    Start();
    // ToolC has a valid, available page, so its absence from the captions below can only be due to
    // the tool being inactive.
    app->SetToolActive(Tool("ToolC"), 0);
    // The journal is compared as a whole below, so what was written during start-up has to go
    // first.
    journal.lines.clear();

    COptionsDlg2 dialog(&options, nullptr, -1);
    dialog.InitDialog();
    EXPECT_EQ(Captions(dialog), (std::vector<std::string>{"Output - Memory / Log", "Output - Font / Speed",
                                                          "Communications", "A one", "A two"}));
    // Every page is initialised when the dialog opens, in order.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"A one.init", "A two.init"}));
    // Page 2 is a fixed page and page 3 the first tool page. Both must point at the caller's
    // options object, not at a copy, or changes would not meet in one place.
    EXPECT_EQ(static_cast<COptionsPage*>(dialog.GetPage(2))->GetOptions(), &options);
    EXPECT_EQ(static_cast<COptionsPage*>(dialog.GetPage(3))->GetOptions(), &options);
}

TEST_F(PreferencesDialogTest, OkStopsAtTheFirstPageThatRefusesAndKeepsTheDialogOpen)
{
    behaviour["ToolA"].pages = [this]
    {
        std::vector<QVTool::PreferencePageFactory> pages;
        // The caption is captured by value because the factories run after the loop has ended; a
        // reference to the loop variable would dangle by then.
        for (const char* caption : {"first", "refuses", "last"})
            pages.push_back([this, caption] { return std::make_unique<RecordingPage>(caption, journal); });
        return pages;
    };
    Start();
    COptionsDlg2 dialog(&options, nullptr, -1);
    dialog.InitDialog();
    dialog.show();
    // Index 4 is "refuses": three fixed pages at 0 to 2, then "first" at 3, "refuses" at 4 and
    // "last" at 5.
    Page(dialog, 4)->applyAnswer = false;
    journal.lines.clear();
    // The key is removed so that its presence afterwards proves a save. Left in place, it could
    // not tell an old value from a new one.
    profile.profile().DeleteKey("Settings", "Fontname");

    static_cast<QPushButton*>(zyn::FindControl(dialog, zyn::IDOK))->click();
    EXPECT_EQ(Applied(), (std::vector<std::string>{"first.apply", "refuses.apply"}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The output settings are only saved once every page accepted.
    EXPECT_FALSE(profile.profile().HasKey("Settings", "Fontname"));

    // The same dialog is tried again, and "first" is applied a second time. A page's OnApply must
    // therefore cope with being called more than once before the dialog closes.
    Page(dialog, 4)->applyAnswer = true;
    journal.lines.clear();
    static_cast<QPushButton*>(zyn::FindControl(dialog, zyn::IDOK))->click();
    EXPECT_EQ(Applied(), (std::vector<std::string>{"first.apply", "refuses.apply", "last.apply"}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(profile.profile().HasKey("Settings", "Fontname"));
}

TEST_F(PreferencesDialogTest, CancelAppliesNothing)
{
    behaviour["ToolA"].pages = [this]
    {
        std::vector<QVTool::PreferencePageFactory> pages;
        pages.push_back([this] { return std::make_unique<RecordingPage>("page", journal); });
        return pages;
    };
    Start();
    COptionsDlg2 dialog(&options, nullptr, -1);
    dialog.InitDialog();
    // The init lines are dropped, so an empty journal after the click means that Cancel brought no
    // apply call.
    journal.lines.clear();
    static_cast<QPushButton*>(zyn::FindControl(dialog, zyn::IDCANCEL))->click();
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(PreferencesDialogTest, CtrlKeysSwitchPagesRoundAndARefusedChangeKeepsEverythingInStep)
{
    behaviour["ToolA"].pages = [this]
    {
        std::vector<QVTool::PreferencePageFactory> pages;
        pages.push_back([this] { return std::make_unique<RecordingPage>("tool", journal); });
        return pages;
    };
    Start();
    COptionsDlg2 dialog(&options, nullptr, -1);
    dialog.InitDialog();
    // With one tool page there are four pages. The steps go 0, 1, 2, 3, then forward past the end
    // to 0 and back past the start to 3, mixing both forward shortcuts.
    PressShortcut(dialog, QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    ExpectShowing(dialog, 1);
    PressShortcut(dialog, QKeySequence(Qt::CTRL | Qt::Key_Tab));
    ExpectShowing(dialog, 2);
    PressShortcut(dialog, QKeySequence(Qt::CTRL | Qt::Key_Tab));
    ExpectShowing(dialog, 3);
    PressShortcut(dialog, QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    ExpectShowing(dialog, 0);
    PressShortcut(dialog, QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    ExpectShowing(dialog, 3);

    // From here page 3 refuses to be left, so neither the shortcut nor the list may move on.
    Page(dialog, 3)->leaveAnswer = false;
    PressShortcut(dialog, QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    ExpectShowing(dialog, 3);
    // The list widget has already moved its own row to 0 when the dialog learns of it. The dialog
    // has to set the row back to 3, or the list would mark a page that is not shown.
    dialog.PageList()->setCurrentRow(0);
    ExpectShowing(dialog, 3);
}

TEST_F(PreferencesDialogTest, ResizingKeepsTheAnchorsAndTheNextOpeningRestoresTheSize)
{
    Start();
    // Declared outside the block because the second dialog is compared with the first one's layout
    // after that dialog has been destroyed.
    QRect list, title, ok, cancel;
    QSize client, outer;
    {
        COptionsDlg2 dialog(&options, nullptr, -1);
        dialog.InitDialog();
        dialog.show();
        // Sizes are taken only once the window is really on screen, since the platform may still
        // adjust them while showing it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        client = dialog.size();
        list = zyn::FindControl(dialog, CommonOptionsDlg::kPageList)->geometry();
        title = zyn::FindControl(dialog, CommonOptionsDlg::kTitle)->geometry();
        ok = zyn::FindControl(dialog, zyn::IDOK)->geometry();
        cancel = zyn::FindControl(dialog, zyn::IDCANCEL)->geometry();

        dialog.resize(700, 500);
        // The new size is stored as the window gets it.
        const auto stored = [&]
        {
            // What is stored is the outer size with the window frame, as width, "x", height. The
            // client size passed to resize can be smaller by the borders and the title bar.
            const QSize frame = dialog.frameGeometry().size();
            return profile.profile().GetProfileString("Settings", "CommonOptionsDlg", "") ==
                   CString::Formatted("%dx%d", frame.width(), frame.height());
        };
        // The resize and the store both arrive through events, so the test waits for the two
        // together instead of checking straight after the call.
        EXPECT_TRUE(
            zyn::test::RunEventLoopUntil([&] { return dialog.size() == QSize(700, 500) && stored(); }));
        const QSize frame = dialog.frameGeometry().size();
        outer = frame;
        EXPECT_EQ(profile.profile().GetProfileString("Settings", "CommonOptionsDlg", ""),
                  CString::Formatted("%dx%d", frame.width(), frame.height()));
        // Growth is measured against the size at opening. If that were 600 by 400, both would be
        // 100: the list gets 100 taller, the title 100 wider, and the buttons move by 100 each way
        // without changing size.
        const int dx = dialog.width() - client.width();
        const int dy = dialog.height() - client.height();
        const QRect newList = zyn::FindControl(dialog, CommonOptionsDlg::kPageList)->geometry();
        EXPECT_EQ(newList.width(), list.width());
        EXPECT_EQ(newList.height(), list.height() + dy);
        const QRect newTitle = zyn::FindControl(dialog, CommonOptionsDlg::kTitle)->geometry();
        EXPECT_EQ(newTitle.height(), title.height());
        EXPECT_EQ(newTitle.width(), title.width() + dx);
        EXPECT_EQ(zyn::FindControl(dialog, zyn::IDOK)->geometry(), ok.translated(dx, dy));
        EXPECT_EQ(zyn::FindControl(dialog, zyn::IDCANCEL)->geometry(), cancel.translated(dx, dy));
    }
    COptionsDlg2 again(&options, nullptr, -1);
    again.InitDialog();
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return again.frameGeometry().size() == outer; }));
    EXPECT_EQ(again.frameGeometry().size(), outer);
    // The OK button is checked against the first dialog's original layout, so a restored size must
    // also move the controls and not just enlarge the window.
    EXPECT_EQ(zyn::FindControl(again, zyn::IDOK)->geometry(),
              ok.translated(again.width() - client.width(), again.height() - client.height()));
}

TEST_F(PreferencesDialogTest, StartUpLoadsTheOptionsAndHandsTheStoredLinkToTheTransports)
{
    // The profile must be filled before Start, because that is when the options are read.
    profile.profile().WriteProfileInt("Settings", "I2CInterface", 13);
    profile.profile().WriteProfileInt("Settings", "I2CTimeout", 777);
    // The application's own loading hook is put in, so Start takes the options from the profile
    // written above.
    hooks.loadOptions = CProjMgrApp::DefaultHooks().loadOptions;
    Start();
    EXPECT_EQ(GetI2CSettings().interfaceType, 13);
    EXPECT_EQ(GetI2CSettings().timeout, 777);
    // This is the application's options object, not the fixture's options member, which plays no
    // part here.
    EXPECT_TRUE(app->GetOptions().IsWriteThrough());
    EXPECT_EQ(app->GetOptions().GetI2CInterface(), 13);
}

TEST_F(PreferencesDialogTest, ChoosingALinkReplacesTheToolsTransportsOnlyWhenTheDialogEndsWithOk)
{
    commtest::PortMap ports;
    commtest::RecordingDrivers drivers;
    drivers.RecordAll();
    hooks.loadOptions = CProjMgrApp::DefaultHooks().loadOptions;
    Start();
    commtest::RebuildingListener tool;

    // Runs the Preferences dialog as the Edit menu does; `act` works on its
    // communications page while it is open, `button` ends it.
    auto run = [&](const std::function<void(CommPage&)>& act, int button)
    {
        bool sawPage = false;
        // The timer is queued first because RunPreferencesDialog blocks until the dialog ends. It
        // fires inside the dialog's own event loop, where the dialog is the active modal widget.
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* dialog = dynamic_cast<COptionsDlg2*>(QApplication::activeModalWidget());
                               // If no such dialog is up, nothing is clicked and sawPage stays
                               // false, which fails the check after the call.
                               if (!dialog)
                                   return;
                               dialog->PageList()->setCurrentRow(2);
                               if (auto* page = dynamic_cast<CommPage*>(dialog->GetPage(2)))
                               {
                                   sawPage = true;
                                   act(*page);
                               }
                               // The click ends the modal loop. It is done even when the page was
                               // not found, as otherwise the call below would never return.
                               static_cast<QPushButton*>(zyn::FindControl(*dialog, button))->click();
                           });
        RunPreferencesDialog(*app, false);
        EXPECT_TRUE(sawPage);
    };

    journal.lines.clear();
    run(
        [&](CommPage& page)
        {
            page.SelectInterface(kLinkSerial);
            EXPECT_TRUE(tool.told.empty()) << "nothing changes before OK";
        },
        zyn::IDOK);
    // The assertion guards back() on the next line, which is undefined for an empty vector.
    ASSERT_FALSE(tool.told.empty());
    EXPECT_EQ(tool.told.back().interfaceType, I2CTypeSerialBridge);
    ASSERT_FALSE(drivers.built.empty());
    EXPECT_EQ(drivers.built.back(), I2CTypeSerialBridge);
    EXPECT_EQ(GetI2CSettings().interfaceType, I2CTypeSerialBridge);
    EXPECT_EQ(app->GetOptions().GetI2CInterface(), I2CTypeSerialBridge);
    // The number is written out because it is what the profile keeps between runs; comparing with
    // the enumerator alone would not notice a renumbering.
    EXPECT_EQ(profile.profile().GetProfileInt("Settings", "I2CInterface", 0), 4u);
    // The status bar names the link now in use.
    EXPECT_EQ(journal.With("frame."),
              (std::vector<std::string>{"frame.ShowDeviceToolBar(false)",
                                        "frame.status(Projector interface: Serial port (Serial/UART Interfaces))",
                                        "frame.OnOptionsChanged"}));

    // The records are emptied so that the Cancel run is judged alone. The link stays on serial
    // from the OK run, which gives Cancel something to leave unchanged.
    tool.told.clear();
    drivers.built.clear();
    journal.lines.clear();
    run([&](CommPage& page) { page.SelectInterface(kLinkUsb); }, zyn::IDCANCEL);
    EXPECT_TRUE(tool.told.empty());
    EXPECT_TRUE(drivers.built.empty());
    EXPECT_EQ(GetI2CSettings().interfaceType, I2CTypeSerialBridge);
    EXPECT_EQ(profile.profile().GetProfileInt("Settings", "I2CInterface", 0), 4u);
    EXPECT_TRUE(journal.With("frame.").empty());
}

TEST_F(PreferencesDialogTest, TheOrvaneUsbLinkShowsTheDeviceToolBarAndWarnsEachTime)
{
    commtest::RecordingDrivers drivers;
    Start();
    // The last argument opens the dialog straight on the Communications page.
    COptionsDlg2 dialog(&options, nullptr, 2);
    dialog.InitDialog();
    auto* page = dynamic_cast<CommPage*>(dialog.GetPage(2));
    ASSERT_NE(page, nullptr);
    page->SelectInterface(kLinkOrvaneUsb);
    journal.lines.clear();
    {
        // One answer is scripted for each of the two OnApply calls. Each call hides the tool bar
        // and shows it again, but only the first changes the link, so the frame gets three lines
        // and then two.
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
        ASSERT_TRUE(page->OnApply());
        ASSERT_TRUE(page->OnApply());
        ASSERT_EQ(boxes.shown().size(), 2u);
        for (const auto& box : boxes.shown())
        {
            EXPECT_EQ(box.text, "You have selected an interface which may have multiple devices.\r\n"
                                " A dropdown list has beed added to the toolbar to select a device.");
            // The type also carries bits for the buttons, so the mask leaves only the icon to
            // compare.
            EXPECT_EQ(box.type & zyn::MB_ICONMASK, zyn::MB_ICONWARNING);
        }
    }
    // The link is named once: the second OK changes nothing.
    EXPECT_EQ(journal.With("frame."),
              (std::vector<std::string>{"frame.ShowDeviceToolBar(false)", "frame.ShowDeviceToolBar(true)",
                                        "frame.status(Projector interface: USB (Orvane Interfaces))",
                                        "frame.ShowDeviceToolBar(false)", "frame.ShowDeviceToolBar(true)"}));
    EXPECT_EQ(options.GetI2CInterface(), I2CTypeUsbOrvane);

    journal.lines.clear();
    // This link needs no device list: the tool bar is hidden and not shown again, and no box is
    // scripted because no warning is expected.
    page->SelectInterface(kLinkDeVaSysOrvane);
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(journal.With("frame."),
              (std::vector<std::string>{"frame.ShowDeviceToolBar(false)",
                                        "frame.status(Projector interface: DeVaSys (Orvane Interfaces))"}));
    EXPECT_EQ(options.GetI2CInterface(), I2CTypeDeVaSysOrvane);
}

// The help page says what the dialog's pages show, each page as it shows
// (the tools' pages have their own tests with their tools), and the
// Communications page with each kind of link chosen, with the serial link's
// own dialog.
TEST_F(PreferencesDialogTest, TheHelpPageNamesWhatThePagesShow)
{
    Start();
    COptionsDlg2 dialog(&options, nullptr, -1);
    dialog.InitDialog();
    zyn::test::ShownTerms shown;
    for (int i = 0; i < dialog.GetPageCount(); ++i)
    {
        // The page is selected before its terms are gathered, so they are taken from each page
        // while it is the one showing.
        dialog.SelectPage(i);
        shown.Add(dialog);
    }
    auto* communications = dynamic_cast<CommPage*>(dialog.GetPage(2));
    ASSERT_NE(communications, nullptr);
    dialog.SelectPage(2);
    // The settings group is titled after the link chosen ("Port" for the
    // serial link) and holds what that link has.
    for (const int link : {kLinkSerial, kLinkUsb, kLinkDeVaSys, kLinkCypressSPI})
    {
        // Selecting a link only changes what the page displays. OnApply is not called, so the
        // links in use are not touched.
        communications->SelectInterface(link);
        shown.Add(dialog);
    }
    // Declared after the dialog that is its parent, so it is destroyed first and the parent never
    // tries to delete an object on the stack.
    ConfigureSerialDlg serial(&dialog, ConfigureSerialDlg::Kind::SerialPort);
    serial.InitDialog();
    shown.Add(serial);
    // The driver button shows only where a driver manager stands beside
    // the program.
    zyn::test::ExpectPageDescribes(
        "preferences.html", shown,
        {"Edit > Preferences...", "Flash Loader", "Vesk Loader", "Install/Uninstall Device Drivers..."});
}

TEST_F(PreferencesDialogTest, Screenshots)
{
    Start();
    COptionsDlg2 dialog(&options, nullptr, -1);
    dialog.InitDialog();
    dialog.show();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    // The names follow the page order and are indexed by page number, so there must be at least as
    // many names as pages; another page needs another entry.
    const char* names[] = {"preferences-output-memory-log.png", "preferences-output-font-speed.png",
                           "preferences-communications.png"};
    for (int i = 0; i < dialog.GetPageCount(); ++i)
    {
        dialog.SelectPage(i);
        // The event loop runs briefly so that the newly selected page is laid out and painted
        // before it is grabbed.
        zyn::test::RunEventLoopFor(30);
        const QPixmap shot = dialog.grab();
        ASSERT_FALSE(shot.isNull());
        const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromLatin1(names[i]));
        ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    }
}
} // namespace
} // namespace spine_test
