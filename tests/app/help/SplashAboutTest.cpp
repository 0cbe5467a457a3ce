/*
 * Drives the splash/About window and the credits dialog with synthetic clicks and keys, then reads
 * back their state. The window tests share one process-wide window, reached through
 * CSplashWnd::Current(), so their fixture sets the switch and work area before each test and
 * closes the window after it. Two tests start a whole shell instead and look at its About command
 * and its credits. The credits tests build a temporary folder tree with files of fixed dates and
 * compare the dialog's rows with it. Screenshots go to a folder under the current directory.
 */
#include "app/ShellFixture.h"
#include "app/help/CCreditsDlg.h"
#include "app/help/CSplashWnd.h"
#include "platform/gui/CommandLineInfo.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/CommandTarget.h"
#include "support/FakeClock.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// Sends press and release straight to the widget, so the effect can be checked as soon as this
// returns. The widget has to outlive the press, even when the press closes it, because the release
// goes to the same object.
void Click(QWidget& widget)
{
    const QPointF local(5, 5);
    const QPointF global = widget.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The button that changed is still the left one, but the set of buttons held is already empty
    // on a release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// Delivers the stroke to the widget whether or not it has the focus. Events sent this way do not
// go through Qt's shortcut handling, so the test with a QShortcut uses QTest's key functions
// instead.
void Key(QWidget& widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// A widget that counts the presses it gets.
class PressCounter : public QWidget
{
public:
    int presses = 0;
    int keys = 0;

protected:
    // The base handler is not called, so the event stays accepted and the count is the only
    // effect. The key handler below works the same way and also counts lone modifiers and repeats.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

// Whether the window shown has come to its place and look: its entrance
// animation has stopped (or the window is gone).
bool EntranceOver()
{
    return zyn::test::AnimationsStopped(CSplashWnd::Current());
}

// The switch, the work area and the window itself are static state of CSplashWnd that outlives a
// test, so whatever SetUp sets, TearDown has to take back.
class Splash : public testing::Test
{
protected:
    void SetUp() override
    {
        zyn::test::EnsureApplication();
        // A fixed work area makes the expected window position independent of the real screen.
        CSplashWnd::SetWorkAreaProvider([] { return QRect(0, 0, 1280, 800); });
        CSplashWnd::SetSplashSwitch(true);
        mainWindow = std::make_unique<PressCounter>();
        mainWindow->resize(400, 300);
        mainWindow->show();
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the window closes, and
        // events still queued are handled, while the main window exists.
        CSplashWnd::CloseSplash();
        zyn::test::RunEventLoopFor(10);
        CSplashWnd::SetSplashSwitch(false);
        CSplashWnd::SetWorkAreaProvider({});
    }
    // The rest of a key stroke ends at the latest after a quiet while; on
    // the suite's clock, which stands still here, a slow machine does not
    // end it between two keys.
    zyn::test::FakeClock clock{1000};
    // Made in SetUp rather than in place, because a QWidget may only be constructed once the
    // application object exists.
    std::unique_ptr<PressCounter> mainWindow;
    PressCounter& main() { return *mainWindow; }
};

TEST_F(Splash, AClickAnywhereClosesTheSplashAndIsNotDelivered)
{
    // The second argument picks the mode: true for the start-up splash, false for About.
    CSplashWnd::ShowSplash(&main(), true);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    EXPECT_TRUE(CSplashWnd::Current()->isVisible());
    ASSERT_TRUE(zyn::test::RunEventLoopUntil(EntranceOver));
    // Checked again because the wait also ends when the window has gone.
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    EXPECT_EQ(CSplashWnd::Current()->size(), QSize(520, 317));
    // QRect::center() rounds down: 1280 by 800 gives (639, 399), which a window of 520 by 317
    // meets with its top left corner at (380, 241).
    EXPECT_EQ(CSplashWnd::Current()->geometry().center(), QRect(0, 0, 1280, 800).center());
    EXPECT_EQ(CSplashWnd::Current()->ModuleList(), nullptr) << "the module list is About's";

    // The click is aimed at the main window, not at the splash, and still has to close the splash.
    Click(main());
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    EXPECT_EQ(main().presses, 0) << "the closing click was swallowed";
    Click(main());
    EXPECT_EQ(main().presses, 1) << "later clicks arrive";
}

TEST_F(Splash, AKeyAnywhereClosesTheSplashAndIsNotDelivered)
{
    CSplashWnd::ShowSplash(&main(), true);
    // There is no wait for the entrance here, so closing must not depend on the animation having
    // ended.
    Key(main(), Qt::Key_A);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    EXPECT_EQ(main().keys, 0);
    Key(main(), Qt::Key_A);
    EXPECT_EQ(main().keys, 1);
}

TEST_F(Splash, TheSwitchOffShowsNothingAndOnlyOneWindowExists)
{
    // The switch holds back the splash only; About opens with it off, as the /nosplash test
    // further down shows.
    CSplashWnd::SetSplashSwitch(false);
    CSplashWnd::ShowSplash(&main(), true);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);

    CSplashWnd::SetSplashSwitch(true);
    CSplashWnd::ShowSplash(&main(), false);
    CSplashWnd* about = CSplashWnd::Current();
    ASSERT_NE(about, nullptr);
    CSplashWnd::ShowSplash(&main(), false); // a second About does nothing
    CSplashWnd::ShowSplash(&main(), true);
    // The same pointer shows that neither later call replaced the window, and the mode check shows
    // that the splash request did not turn About into a splash.
    EXPECT_EQ(CSplashWnd::Current(), about);
    EXPECT_FALSE(about->IsSplashMode());
}

// A click elsewhere leaves the About window up and reaches its window; a
// click on it closes it.
TEST_F(Splash, AboutStaysUntilAClickLandsOnIt)
{
    CSplashWnd::ShowSplash(&main(), false);
    CSplashWnd* about = CSplashWnd::Current();
    ASSERT_NE(about, nullptr);
    // Unlike in splash mode, the press is both ignored by the window and delivered to its target.
    Click(main());
    EXPECT_EQ(CSplashWnd::Current(), about);
    EXPECT_EQ(main().presses, 1);

    Click(*about);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
}

// The About window has the keys while it is shown: whatever key is pressed,
// where the desktop sends it (the window behind has the keyboard), it closes
// the window and neither it nor the rest of its stroke reaches the window
// behind or fires a shortcut there. A lone modifier is a key press too; the
// key pressed with it after is part of the same stroke.
TEST_F(Splash, AKeyClosesAboutAndReachesNoOtherWindow)
{
    int toggles = 0;
    QShortcut toggle(QKeySequence(Qt::CTRL | Qt::Key_L), &main());
    // An application-wide shortcut can fire whichever window of the program is active, so About
    // being in front would not be enough to keep it quiet.
    toggle.setContext(Qt::ApplicationShortcut);
    QObject::connect(&toggle, &QShortcut::activated, [&] { ++toggles; });
    main().activateWindow();
    QApplication::setActiveWindow(&main());
    // Without the About window the shortcut fires.
    QTest::keyClick(&main(), Qt::Key_L, Qt::ControlModifier);
    // Proves that the shortcut works in this setup; without it the zero counts below would mean
    // nothing.
    ASSERT_EQ(toggles, 1);
    toggles = 0;
    main().keys = 0; // the Ctrl before the L
    // One key event: down tells press from release, and modifiers are those reported with the
    // event, so the release of Ctrl itself carries none.
    struct Press
    {
        bool down;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // Each stroke ends with all its keys released. A key left down would carry its stroke over
    // into the next case.
    const struct
    {
        const char* name;
        std::vector<Press> stroke;
    } cases[] = {
        {"x", {{true, Qt::Key_X, {}}, {false, Qt::Key_X, {}}}},
        {"a", {{true, Qt::Key_A, {}}, {false, Qt::Key_A, {}}}},
        {"Space", {{true, Qt::Key_Space, {}}, {false, Qt::Key_Space, {}}}},
        {"Return", {{true, Qt::Key_Return, {}}, {false, Qt::Key_Return, {}}}},
        {"Escape", {{true, Qt::Key_Escape, {}}, {false, Qt::Key_Escape, {}}}},
        {"Ctrl alone", {{true, Qt::Key_Control, Qt::ControlModifier}, {false, Qt::Key_Control, {}}}},
        {"Ctrl+L",
         {{true, Qt::Key_Control, Qt::ControlModifier},
          {true, Qt::Key_L, Qt::ControlModifier},
          {false, Qt::Key_L, Qt::ControlModifier},
          {false, Qt::Key_Control, {}}}},
        // The key held down repeats: the repeats are the same stroke.
        {"x held",
         {{true, Qt::Key_X, {}}, {true, Qt::Key_X, {}}, {true, Qt::Key_X, {}}, {false, Qt::Key_X, {}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSplashWnd::ShowSplash(&main(), false);
        ASSERT_NE(CSplashWnd::Current(), nullptr);
        bool first = true;
        for (const Press& press : c.stroke)
        {
            // The events go to the main window throughout, as if it still had the keyboard.
            if (press.down)
                QTest::keyPress(&main(), static_cast<Qt::Key>(press.key), press.modifiers);
            else
                QTest::keyRelease(&main(), static_cast<Qt::Key>(press.key), press.modifiers);
            // True on the first pass only, so the window must be gone after the first press. With
            // Ctrl+L, Ctrl closes it, and the L then arrives with no window up but still must not
            // fire the shortcut.
            if (std::exchange(first, false))
            {
                EXPECT_EQ(CSplashWnd::Current(), nullptr) << "the first key closes it";
            }
        }
        // The counters are not reset between cases, so a leaked key also fails the cases after it;
        // the first failing trace names the culprit.
        EXPECT_EQ(main().keys, 0);
        EXPECT_EQ(toggles, 0);
        zyn::test::RunEventLoopFor(5);
    }
    // Once the stroke is over, keys arrive again and shortcuts fire (the
    // offscreen platform made each About window the active one as it
    // showed).
    QApplication::setActiveWindow(&main());
    QTest::keyClick(&main(), Qt::Key_A);
    EXPECT_EQ(main().keys, 1);
    // Only the shortcut count is checked after this, since the Ctrl press may add to the key
    // count.
    QTest::keyClick(&main(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(toggles, 1);
}

TEST_F(Splash, AboutListsTheModulesWithTheRevisionSelected)
{
    CSplashWnd::ShowSplash(&main(), false);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    const QStringList lines = CSplashWnd::Current()->ModuleLines();
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral(" Module\tVersion"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral(" Revision:\t")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(" ZynPlen\t")));
    EXPECT_FALSE(lines[2].contains(QStringLiteral("Error"))) << "the program knows its own version";
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral(" Vesk Loader\t")));
    QTreeWidget* list = CSplashWnd::Current()->ModuleList();
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
    // A QRect made from two points includes both corners, so the list is 194 wide and 81 high.
    EXPECT_EQ(list->geometry(), QRect(QPoint(290, 150), QPoint(483, 230)));
}

using AboutCommand = shelltest::ShellTest;

// Help > Credits for the running suite: the tools it loaded are built into
// the program and have no row of their own; the program file is the list.
TEST_F(AboutCommand, CreditsListOnlyTheProgramFileForTheSuitesTools)
{
    zyn::test::ExpectPageSays("main-window.html", "under Program and tools the program file; the tools are built "
                                                  "into it and have no row of their own");
    StartShell({"ToolA", "ToolB"});
    // Makes sure two tools really are loaded; otherwise a single row would prove nothing.
    ASSERT_EQ(App().GetToolInfos().size(), 2u);
    const std::unique_ptr<CCreditsDlg> credits = CCreditsDlg::ForApplication(nullptr);
    ASSERT_EQ(credits->Modules().size(), 1u);
    EXPECT_EQ(credits->Modules()[0].name,
              CString::FromQString(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
}

TEST_F(AboutCommand, ShowsAboutEvenWithNosplashAndOnlyOnce)
{
    // The callback feeds the option to the application's command line, and the checks below show
    // that the splash switch ends up off.
    StartShell({"ToolA"}, [](CProjMgrApp& app)
               { zyn::ParseCommandLine(app.GetCommandLineInfo(), {CString("/nosplash")}); });
    EXPECT_FALSE(CSplashWnd::GetSplashSwitch());
    EXPECT_EQ(CSplashWnd::Current(), nullptr) << "no splash at start-up";
    EXPECT_TRUE(zyn::IsCommandEnabled(App(), CProjMgrApp::ID_APP_ABOUT));

    EXPECT_TRUE(zyn::DispatchCommand(App(), CProjMgrApp::ID_APP_ABOUT));
    CSplashWnd* about = CSplashWnd::Current();
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->IsSplashMode());
    EXPECT_EQ(about->parentWidget(), App().GetMainFrame()->GetWindow());
    // The command still counts as handled when the window is already up.
    EXPECT_TRUE(zyn::DispatchCommand(App(), CProjMgrApp::ID_APP_ABOUT));
    EXPECT_EQ(CSplashWnd::Current(), about);
    App().ExitInstance();
    EXPECT_EQ(CSplashWnd::Current(), nullptr) << "closed at shut-down";
    // The switch outlives the shell, so it is left off for the tests that follow, as the Splash
    // fixture leaves it.
    CSplashWnd::SetSplashSwitch(false);
}

TEST(SplashAnimation, TheTableEntryAndTheStartOfEachKind)
{
    // The three results agree with value * 23 / 32767 rounded down: 32766 comes to just under 23,
    // so 22, and 32767 reaches 23.
    EXPECT_EQ(CSplashWnd::AnimationEntry(0), 0);
    EXPECT_EQ(CSplashWnd::AnimationEntry(32766), 22);
    EXPECT_EQ(CSplashWnd::AnimationEntry(32767), 23);
    // The entries tried for one kind lie six apart and must share their flags.
    for (int entry : {0, 6, 12, 18})
        EXPECT_EQ(CSplashWnd::AnimationFlags(entry), CSplashWnd::Centre);
    for (int entry : {1, 7, 13, 19})
        EXPECT_EQ(CSplashWnd::AnimationFlags(entry), CSplashWnd::Blend);
    const QRect full(100, 50, 520, 317);
    // Slides come in from off the window's place; rolls start as a line at an edge.
    EXPECT_EQ(CSplashWnd::AnimationStart(CSplashWnd::AnimationFlags(2), full), full.translated(-520, 0));
    // One full height below its place: the top starts at 50 + 317 = 367.
    EXPECT_EQ(CSplashWnd::AnimationStart(CSplashWnd::AnimationFlags(9), full), full.translated(0, 317));
    EXPECT_EQ(CSplashWnd::AnimationStart(CSplashWnd::AnimationFlags(15), full), QRect(100, 50, 520, 1));
    // QRect::right() is the last column inside the rectangle, 100 + 520 - 1 = 619, so the line one
    // pixel wide lies within the window's place.
    EXPECT_EQ(CSplashWnd::AnimationStart(CSplashWnd::AnimationFlags(20), full), QRect(full.right(), 50, 1, 317));
    // Growing from the centre starts at a single pixel; only the size is checked, not the
    // position.
    EXPECT_EQ(CSplashWnd::AnimationStart(CSplashWnd::AnimationFlags(0), full).size(), QSize(1, 1));
}

TEST_F(Splash, Screenshots)
{
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    for (bool splashMode : {true, false})
    {
        CSplashWnd::ShowSplash(&main(), splashMode);
        ASSERT_NE(CSplashWnd::Current(), nullptr);
        // A grab taken during the entrance could catch the window before it has its final size.
        ASSERT_TRUE(zyn::test::RunEventLoopUntil(EntranceOver));
        const QPixmap shot = CSplashWnd::Current()->grab();
        ASSERT_EQ(shot.size(), QSize(520, 317));
        const QString file = QDir(QStringLiteral("screenshots"))
                                 .absoluteFilePath(splashMode ? QStringLiteral("splash.png") : QStringLiteral("about.png"));
        ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
        std::printf("screenshot: %s\n", file.toUtf8().constData());
        // Only one window exists at a time, so the splash has to go before the next pass asks for
        // About.
        CSplashWnd::CloseSplash();
    }
}

class Credits : public testing::Test
{
protected:
    static QString ProgramName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }
    void SetUp() override
    {
        zyn::test::EnsureApplication();
        // Creates the library folder too, as the parent of the plugin folder.
        std::filesystem::create_directories(library / "plugin");
        // Keeps the slash at the end; the tests pass the library folder to the dialog in the same
        // form.
        program = dir.path().string() + "/program/";
        std::filesystem::create_directories(dir / "program");
    }
    // Creates a file with a chosen modification time. A failed ASSERT leaves only this helper, not
    // the test that called it.
    static void Touch(const std::filesystem::path& path, const QDateTime& when)
    {
        // The temporary stream closes at the end of the statement, so its write is finished before
        // the time is set and cannot change it afterwards.
        std::ofstream(path) << "x";
        QFile file(QString::fromStdString(path.string()));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // Has to be declared before library, whose initializer uses it.
    zyn::test::TempDir dir;
    std::filesystem::path library = dir / "lib";
    std::string program;
};

TEST_F(Credits, ListTheLibrariesOfTheLibraryFolderThenItsPluginFolder)
{
    zyn::test::ExpectPageSays("main-window.html", "a module file that cannot be found is left out.");
    // Made in reverse alphabetical order, so the order of the rows cannot simply be the order of
    // creation.
    Touch(library / "zeta.so", QDateTime(QDate(2024, 3, 7), QTime(12, 0)));
    Touch(library / "alpha.so", QDateTime(QDate(2025, 11, 30), QTime(12, 0)));
    Touch(library / "notes.txt", QDateTime(QDate(2025, 1, 1), QTime(12, 0)));
    Touch(library / "plugin" / "extra.so", QDateTime(QDate(2023, 1, 2), QTime(12, 0)));
    Touch(dir / "program" / ProgramName().toStdString(), QDateTime(QDate(2026, 6, 1), QTime(8, 0)));
    // A tool's library that is not there, and a tool without a name.
    CCreditsDlg dialog(nullptr, CString(program), CString(library.string() + "/"), {"MissingTool", ""});

    // Names are sorted within each folder, not overall: extra.so comes after zeta.so because it
    // lies in the plugin folder. The text file gets no row.
    const auto& plugins = dialog.Plugins();
    ASSERT_EQ(plugins.size(), 3u);
    EXPECT_EQ(plugins[0].name, "alpha.so");
    EXPECT_EQ(plugins[0].version, "unknown");
    EXPECT_EQ(plugins[0].date, "11/30/2025");
    EXPECT_EQ(plugins[1].name, "zeta.so");
    EXPECT_EQ(plugins[1].date, "03/07/2024");
    EXPECT_EQ(plugins[2].name, "extra.so");
    EXPECT_EQ(plugins[2].date, "01/02/2023");
    auto* list = qobject_cast<QTableWidget*>(zyn::FindControl(dialog, CCreditsDlg::kPluginListId));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 3);
    // The table has to show the rows in the order of Plugins(), with the name in column 0.
    EXPECT_EQ(list->item(2, 0)->text(), QStringLiteral("extra.so"));
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), QStringLiteral("Build Date"));

    // The program's own file is listed with the program's version; the
    // missing tool library is left out and not made.
    ASSERT_EQ(dialog.Modules().size(), 1u);
    EXPECT_EQ(dialog.Modules()[0].name, CString::FromQString(ProgramName()));
    // The file holds nothing but an x, so this version cannot have been read from it.
    EXPECT_EQ(dialog.Modules()[0].version, "0.1.0.0");
    EXPECT_EQ(dialog.Modules()[0].date, "06/01/2026");
    EXPECT_FALSE(std::filesystem::exists(dir / "program" / "MissingTool.so"));
    // Counts the entries of the folder: just the program file, so the dialog has not created
    // anything there under another name either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "program"), {}), 1);
}

TEST_F(Credits, TheToggleCutsTheDialogAtTheModuleListAndRestoresIt)
{
    CCreditsDlg dialog(nullptr, CString(program), CString(), {});
    dialog.show();
    // The full size is the yardstick for both the cut and the way back.
    const QSize full = dialog.size();
    auto* toggle = qobject_cast<QPushButton*>(zyn::FindControl(dialog, CCreditsDlg::kToggleId));
    QWidget* modules = zyn::FindControl(dialog, CCreditsDlg::kModuleListId);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Tools Info"));

    toggle->click(); // the flag starts collapsed while the dialog is whole
    EXPECT_TRUE(dialog.IsExpanded());
    EXPECT_EQ(toggle->text(), QStringLiteral("Close Info"));
    EXPECT_EQ(dialog.size(), full);

    toggle->click();
    EXPECT_FALSE(dialog.IsExpanded());
    EXPECT_EQ(toggle->text(), QStringLiteral("Tools Info"));
    // The cut puts the right edge of the dialog where the module list begins; the height stays.
    EXPECT_EQ(dialog.width(), modules->geometry().left());
    EXPECT_EQ(dialog.height(), full.height());

    toggle->click();
    // The list's position gives only the narrow width, so the full size has to survive the cut.
    EXPECT_EQ(dialog.size(), full);
}

TEST_F(Credits, Screenshot)
{
    Touch(library / "projector-extras.so", QDateTime(QDate(2026, 2, 14), QTime(9, 30)));
    Touch(dir / "program" / ProgramName().toStdString(), QDateTime(QDate(2026, 6, 1), QTime(8, 0)));
    // None of these tools has a file in the program folder, so the module list shows the program
    // file alone.
    CCreditsDlg dialog(nullptr, CString(program), CString(library.string() + "/"),
                       {"Projector Control", "Flash Loader", "Vesk Loader"});
    dialog.show();
    // Gives the shown dialog time to handle its layout and paint events before the grab.
    zyn::test::RunEventLoopFor(30);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("credits.png"));
    ASSERT_TRUE(dialog.grab().save(file, "PNG"));
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
} // namespace
