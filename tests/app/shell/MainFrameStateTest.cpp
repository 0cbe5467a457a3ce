/*
 * Drives the main frame through its life against throwaway settings, checking what it stores,
 * restores and shows. Simple cases build a bare frame with MakeFrame and replace its providers
 * before ShowMain, while those that need commands, logging or exit start a whole shell through the
 * ShellTest fixture and reach it by Frame() and App(). State passes between two frames through the
 * temporary profile, so a test saves with one frame, lets it go and reads the result with the
 * next. Much of what is checked arrives through the event loop, so helpers wait for a condition
 * and then assert. Process-wide state such as the output settings, the open-file handler and
 * TMPDIR is put back by guards declared in the test that changes it.
 */
#include "app/ShellFixture.h"
#include "app/RecordingOpener.h"

#include "app/shell/FrameStatusBar.h"
#include "app/shell/MainFrameResources.h"
#include "app/widgets/Opener.h"
#include "app/shell/QVOutputBar.h"
#include "log/core/LogFile.h"
#include "log/core/LogListeners.h"
#include "log/core/OutputSettings.h"
#include "log/view/LogViewCtrl.h"
#include "app/shell/QVProjectBar.h"
#include "app/shell/docks/DockSizes.h"
#include "app/widgets/WindowPlacement.h"
#include "log/core/LogChannel.h"
#include "log/streams/tostream.h"
#include "platform/QtMessageBoxService.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/SettingsHolders.h"
#include "support/GuiApplication.h"
#include "support/MenuLetters.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

using namespace shelltest;

namespace
{
// The section the tests use when they plant or read raw keys themselves, such as MainWindow,
// BarState and FirstTime. It has to be the section the frame uses, or the planted values would not
// reach it.
constexpr const char* kSection = "Settings";

// Plants a placement in the settings in the byte form the frame itself stores. It has to run
// before ShowMain, which is where a frame takes the stored placement up.
void StorePlacement(zyn::Profile& profile, const QRect& normal, std::int32_t showCmd = 1)
{
    WindowPlacement placement;
    placement.showCmd = showCmd;
    placement.SetNormalRect(normal);
    const auto bytes = placement.ToBytes();
    profile.WriteProfileBinary(kSection, "MainWindow", bytes.data(), bytes.size());
}

// Makes a frame whose idea of the screen and of the Shift key comes from the arguments, so the
// results do not depend on the machine. Both lambdas capture by value because the frame calls them
// after this function has returned. The frame is returned unshown: the caller decides when
// ShowMain reads the settings.
std::unique_ptr<CMainFrame> FrameOnWorkArea(const QRect& workArea, bool shift = false)
{
    auto frame = MakeFrame();
    frame->SetWorkAreaProvider([workArea](const QRect&) { return workArea; });
    frame->SetShiftProvider([shift] { return shift; });
    return frame;
}
} // namespace

TEST(WindowPlacementForm, IsElevenLittleEndianIntegers)
{
    // Eleven integers of four bytes make 44 bytes. The first holds that length itself, the second
    // stays 0 and the third is the show command, 3 for maximised. The rectangle fills the last
    // four integers, from byte 28 on.
    WindowPlacement placement;
    placement.showCmd = WindowPlacement::kShowMaximized;
    placement.SetNormalRect(QRect(QPoint(-8, 20), QPoint(1031, 819))); // right/bottom exclusive: 1032, 820
    const auto bytes = placement.ToBytes();
    ASSERT_EQ(bytes.size(), 44u);
    const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 12);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{44, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}));
    // Left -8 is stored in two's complement as F8 FF FF FF and top 20 as 20 0 0 0. QRect counts
    // its last pixel as inside, so the right edge 1031 is stored as 1032, which is 0x0408 or 08
    // 04, and the bottom 819 as 820, which is 0x0334 or 34 03.
    const std::vector<std::uint8_t> rect(bytes.begin() + 28, bytes.end());
    EXPECT_EQ(rect, (std::vector<std::uint8_t>{0xF8, 0xFF, 0xFF, 0xFF, 20, 0, 0, 0, 0x08, 0x04, 0, 0, 0x34,
                                               0x03, 0, 0}));

    // Reading back must undo the step from inclusive to exclusive edges. An error of one pixel in
    // either direction would make the window grow or shrink at each start.
    const auto back = WindowPlacement::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->NormalRect(), placement.NormalRect());
    EXPECT_EQ(back->showCmd, WindowPlacement::kShowMaximized);
    // One byte short and one integer too long both give no placement, so a caller has to check the
    // optional before using it.
    EXPECT_FALSE(WindowPlacement::FromBytes(std::vector<std::uint8_t>(43)).has_value());
    EXPECT_FALSE(WindowPlacement::FromBytes(std::vector<std::uint8_t>(48)).has_value());
}

TEST(WindowPlacementForm, ClippingRaisesAndLowersEdgesButNeverMoves)
{
    // The edges are clipped one by one. For the rectangle at -50, -20 of 400 by 300, the right
    // edge is 350 and the bottom 280; left and top rise to 0 while those two stay, which leaves
    // 350 by 280. At 800, 600 the far edges 1200 and 900 come down to 1000 and 700, which leaves
    // 200 by 100.
    const QRect work(0, 0, 1000, 700);
    struct Case
    {
        QRect normal;
        QRect expected;
    } cases[] = {
        {QRect(100, 100, 400, 300), QRect(100, 100, 400, 300)}, // inside: unchanged
        {QRect(-50, -20, 400, 300), QRect(0, 0, 350, 280)},     // off the top left: cut, not shifted
        {QRect(800, 600, 400, 300), QRect(800, 600, 200, 100)}, // off the bottom right
        {QRect(-100, -100, 1300, 1000), QRect(0, 0, 1000, 700)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowPlacement::ClipToWorkArea(c.normal, work), c.expected) << c.normal.x();
    // This rectangle starts at 1200, beyond the right edge at 1000, so no part of it is left. The
    // empty result is how a caller learns that the placement cannot be used.
    EXPECT_TRUE(WindowPlacement::ClipToWorkArea(QRect(1200, 100, 200, 200), work).isEmpty());
}

TEST(MainFramePlacement, RoundTripsThroughTheSettingsAsFortyFourBytes)
{
    // The profile is declared before the frames, so it is in place when they look for their
    // settings and is still there when they are destroyed. MakeFrame takes no profile: the frames
    // find this one by themselves.
    zyn::test::TempProfile profile;
    const QRect work(0, 0, 1600, 1000);
    {
        auto frame = FrameOnWorkArea(work);
        frame->ShowMain();
        frame->setGeometry(QRect(120, 80, 900, 600));
        // The placement is saved by an explicit call because this frame is destroyed at the end of
        // the block without being closed.
        frame->SavePlacement();
    }
    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(profile.profile().GetProfileBinary(kSection, "MainWindow", stored));
    EXPECT_EQ(stored.size(), 44u);

    // A second frame on the same work area shows that the geometry came from the stored bytes. The
    // rectangle lies wholly inside 1600 by 1000, so clipping leaves it as it was.
    auto again = FrameOnWorkArea(work);
    again->ShowMain();
    EXPECT_EQ(again->geometry(), QRect(120, 80, 900, 600));
}

// Runs one start per case, each with its own profile. A placement is ignored when its size is
// wrong, when Shift is held or when nothing of it lies in the work area. Otherwise it is clipped:
// -40, 500 with 600 by 400 has its right edge at 560 and its bottom at 900, so it becomes 0, 500
// with 560 by 200.
TEST(MainFramePlacement, IsClippedToTheWorkAreaAndIgnoredWhenWrongOrShifted)
{
    const QRect work(0, 0, 1000, 700);
    struct Case
    {
        const char* what;
        bool wrongSize;
        bool shift;
        QRect stored;
        // False means the frame must keep the size it had before ShowMain.
        bool applied;
        // An invalid rectangle, which is what empty braces give, means that the exact geometry is
        // not compared. The maximised case uses this, since its geometry is the platform's choice.
        QRect expected;
        std::int32_t showCmd = WindowPlacement::kShowNormal;
    } cases[] = {
        {"partly outside", false, false, QRect(-40, 500, 600, 400), true, QRect(0, 500, 560, 200)},
        {"wrong size", true, false, QRect(10, 10, 300, 200), false, {}},
        {"shift held", false, true, QRect(10, 10, 300, 200), false, {}},
        {"outside altogether", false, false, QRect(2000, 10, 300, 200), false, {}},
        {"saved minimised comes back normal", false, false, QRect(10, 10, 600, 400), true,
         QRect(10, 10, 600, 400), WindowPlacement::kShowMinimized},
        // The platform keeps no normal rectangle for a window shown maximised.
        {"saved maximised", false, false, QRect(10, 10, 600, 400), true, {}, WindowPlacement::kShowMaximized},
    };
    for (const Case& c : cases)
    {
        zyn::test::TempProfile profile;
        if (c.wrongSize)
        {
            // Forty bytes are one integer short of the 44 a placement takes, so the value is there
            // but cannot be read as one.
            const std::vector<std::uint8_t> blob(40, 1);
            profile.profile().WriteProfileBinary(kSection, "MainWindow", blob.data(), blob.size());
        }
        else
            StorePlacement(profile.profile(), c.stored, c.showCmd);
        auto frame = FrameOnWorkArea(work, c.shift);
        // Taken before ShowMain, so it is the size the frame has without any stored placement. For
        // ignored placements just the size is compared, not the position.
        const QRect before = frame->geometry();
        frame->ShowMain();
        EXPECT_TRUE(frame->isVisible()) << c.what;
        EXPECT_FALSE(frame->isMinimized()) << c.what;
        // Of the cases, the one saved maximised has to come back maximised. The one saved
        // minimised must be visible at its normal rectangle, since a program that starts minimised
        // could look as if it had not started.
        EXPECT_EQ(frame->isMaximized(), c.showCmd == WindowPlacement::kShowMaximized) << c.what;
        if (!c.applied)
        {
            EXPECT_EQ(frame->geometry().size(), before.size()) << c.what;
        }
        else if (c.expected.isValid())
        {
            EXPECT_EQ(frame->geometry(), c.expected) << c.what;
        }
    }
}

TEST(MainFramePlacement, TheOutputBarIsShownOnTheFirstRunOnly)
{
    zyn::test::TempProfile profile;
    {
        auto frame = MakeFrame();
        // The bar is hidden by hand first, so its being shown afterwards can be put down to
        // ShowMain and not to the frame's default state.
        frame->GetQVOutputBar()->hide();
        frame->ShowMain();
        EXPECT_FALSE(frame->GetQVOutputBar()->isHidden());
        EXPECT_FALSE(frame->GetQVProjectBar()->isHidden());
    }
    // The default given here is 1, so a missing key would fail the check: the 0 must have been
    // written by the first frame's ShowMain.
    EXPECT_EQ(profile.profile().GetProfileInt(kSection, "FirstTime", 1), 0u);
    auto later = MakeFrame();
    // The same steps as for the first frame, with the stored FirstTime now 0. The bar stays
    // hidden, so from the second start on the user's own choice stands.
    later->GetQVOutputBar()->hide();
    later->ShowMain();
    EXPECT_TRUE(later->GetQVOutputBar()->isHidden());
}

// Plants a placement and a bar state, runs a frame told not to store its layout, and compares the
// settings byte for byte afterwards. Keys that were not there before must still be missing, which
// catches a save that the comparison alone would not show.
TEST(MainFramePlacement, AWindowNobodySeesStoresNoLayout)
{
    zyn::test::TempProfile profile;
    zyn::Profile& settings = profile.profile();
    StorePlacement(settings, QRect(40, 50, 900, 700));
    // Three arbitrary bytes are enough, because the test asks whether the value was left alone. A
    // frame saving its real bar state would replace them with something else.
    const std::vector<std::uint8_t> barState{1, 2, 3};
    settings.WriteProfileBinary(kSection, "BarState", barState.data(), barState.size());
    std::vector<std::uint8_t> placement;
    ASSERT_TRUE(settings.GetProfileBinary(kSection, "MainWindow", placement));
    {
        auto frame = FrameOnWorkArea(QRect(0, 0, 1920, 1080));
        // Has to come before ShowMain, which otherwise writes FirstTime on a first run. The
        // geometry change, the hidden toolbar and the close that follow each give the frame
        // something that differs from the stored layout.
        frame->SetStoresLayout(false);
        frame->ShowMain();
        frame->setGeometry(0, 0, 300, 200);
        frame->GetToolBar()->hide();
        EXPECT_TRUE(frame->close());
    }
    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(settings.GetProfileBinary(kSection, "MainWindow", stored));
    EXPECT_EQ(stored, placement);
    ASSERT_TRUE(settings.GetProfileBinary(kSection, "BarState", stored));
    EXPECT_EQ(stored, barState);
    EXPECT_FALSE(settings.HasKey(kSection, CMainFrame::kBarNamesKey));
    EXPECT_FALSE(settings.HasKey(kSection, "FirstTime")) << "the first run the user sees is still to come";
}

// One frame saves a layout with an extra bar and a hidden toolbar, then two frames restore it. The
// toolbar tells whether the layout was applied: it stays visible where the extra bar is missing
// and becomes hidden where the bar exists.
TEST(MainFrameBarLayout, IsRestoredOnlyWhenEveryBarItNamesExists)
{
    zyn::test::TempProfile profile;
    QToolBar* extra = nullptr;
    {
        // A layout saved by a frame with one bar more, the toolbar hidden.
        auto frame = MakeFrame();
        extra = new QToolBar(QStringLiteral("Extra"), frame.get()); // owned by the frame
        frame->addToolBar(extra);
        // The id given here is what a later frame must offer again for the layout to fit. The last
        // frame in this test therefore registers its new toolbar under 4321 too.
        frame->AddControlBar(*extra, 4321);
        frame->show();
        frame->GetToolBar()->hide();
        frame->SaveBarLayout();
    }
    {
        auto missing = MakeFrame();
        missing->show();
        missing->RestoreBarLayout();
        EXPECT_FALSE(missing->GetToolBar()->isHidden())
            << "a layout naming a missing bar is ignored as a whole";
    }
    auto complete = MakeFrame();
    auto* again = new QToolBar(QStringLiteral("Extra"), complete.get()); // owned by the frame
    complete->addToolBar(again);
    // The bar must be added and registered before RestoreBarLayout, which looks at the bars that
    // exist at the time of the call.
    complete->AddControlBar(*again, 4321);
    complete->show();
    complete->RestoreBarLayout();
    EXPECT_TRUE(complete->GetToolBar()->isHidden());
}

// The docked bars keep the sizes they were given on purpose: their defaults,
// the sizes the user dragged them to, the sizes saved with the layout. A
// small window squeezes them; made large again it gives the room back, and
// the next start opens with them, however small the window was when the
// layout was saved.
class MainFrameBarSizes : public testing::Test
{
protected:
    // A frame as a start makes it: its layout restored, then shown.
    static std::unique_ptr<CMainFrame> Started(const QSize& size)
    {
        auto frame = MakeFrame();
        // The size is set before the layout is restored and the frame shown, so the bars are laid
        // out for this window from the start and not for a default size first.
        frame->resize(size);
        frame->RestoreBarLayout();
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        // The frame is shown with plain show() and not with ShowMain, so the showing of the output
        // bar on a first run does not take place here. Without this line its height could not be
        // relied on.
        frame->GetQVOutputBar()->show();
        return frame;
    }
    static QDockWidget& Project(CMainFrame& frame) { return *frame.GetQVProjectBar(); }
    static QDockWidget& Output(CMainFrame& frame) { return *frame.GetQVOutputBar(); }
    // The two sizes the bars are chosen by: the project bar's width, the
    // output bar's height.
    static QSize Sizes(CMainFrame& frame) { return {Project(frame).width(), Output(frame).height()}; }
    // Runs the event loop until the bars have the given sizes, because the frame gives room back
    // after the resize and not within it. It returns false when the wait runs out, so the caller
    // can print the sizes that were reached.
    static bool SizesBecome(CMainFrame& frame, const QSize& sizes)
    {
        return zyn::test::RunEventLoopUntil([&] { return Sizes(frame) == sizes; });
    }
    // Resizes and waits for the new size to take hold. The ASSERT leaves this helper alone, not
    // the test that calls it, and it needs a function returning void.
    static void Resize(CMainFrame& frame, const QSize& size)
    {
        frame.resize(size);
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return frame.size() == size; }));
    }
    // Drags the separator of `dock` (beside it, on the central area's side)
    // by `by`, as the mouse does: the frame moves it on a timer of its own.
    static void DragSeparator(CMainFrame& frame, QDockWidget& dock, const QPoint& by)
    {
        const QRect bar = dock.geometry();
        // QRect::right() is the last pixel inside the bar, so one more is the first pixel of the
        // separator beside it. The output bar lies at the bottom with its separator above, so
        // there the point is two pixels over its top edge.
        const QPoint at = frame.dockWidgetArea(&dock) == Qt::LeftDockWidgetArea
                              ? QPoint(bar.right() + 1, bar.center().y())
                              : QPoint(bar.center().x(), bar.top() - 2);
        const QPoint to = at + by;
        const QSize before = dock.size();
        // The events go to the frame and not to the dock, since a QMainWindow handles the
        // separators between its docks itself. The press starts the drag, the move gives the
        // target and the release ends it.
        QMouseEvent press(QEvent::MouseButtonPress, at, frame.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&frame, &press);
        QMouseEvent move(QEvent::MouseMove, to, frame.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&frame, &move);
        // The release has to wait for this. The separator follows on a timer, so a release sent
        // straight after the move could end the drag before the dock had changed its size.
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return dock.size() != before; })) << "no separator there";
        QMouseEvent release(QEvent::MouseButtonRelease, to, frame.mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&frame, &release);
        // After the release the frame takes the dragged size over as the chosen one, again with
        // some delay. Waiting for it here lets the caller resize or save at once without the old
        // chosen size being used.
        const int dragged = frame.GetDockSizes()->SizeOf(dock);
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return frame.GetDockSizes()->ChosenSize(dock) == dragged; }));
    }

    // Belongs to the fixture, so each test starts with fresh settings, and frames made in the test
    // body are gone before it is.
    zyn::test::TempProfile profile;
    // The large window has room for the default 220 by 160 and for the sizes the tests drag to.
    // The small one is too tight for the defaults, which the first test checks before it relies on
    // it.
    const QSize large{1100, 760};
    const QSize small{360, 300};
};

TEST_F(MainFrameBarSizes, ASmallWindowSqueezesTheBarsAndALargeOneGivesTheirSizesBack)
{
    auto frame = Started(large);
    const QSize defaults(CMainFrame::kProjectBarWidth, CMainFrame::kOutputBarHeight);
    ASSERT_TRUE(SizesBecome(*frame, defaults));
    Resize(*frame, small);
    // A precondition of the test: if the small window left the bars alone, getting their sizes
    // back in the large one would prove nothing.
    ASSERT_LT(Project(*frame).width(), defaults.width()) << "the window does not squeeze the bars";
    ASSERT_LT(Output(*frame).height(), defaults.height());
    Resize(*frame, large);
    EXPECT_TRUE(SizesBecome(*frame, defaults)) << Sizes(*frame).width() << "x" << Sizes(*frame).height();

    // Dragged wider, it keeps that width instead.
    DragSeparator(*frame, Project(*frame), QPoint(80, 0));
    const QSize dragged = Sizes(*frame);
    // Dragging 80 pixels to the right widens the project bar from 220 to 300 and leaves the output
    // bar's height at its default. This pair must then survive the next squeeze in place of the
    // defaults.
    EXPECT_EQ(dragged, QSize(defaults.width() + 80, defaults.height()));
    Resize(*frame, small);
    Resize(*frame, large);
    EXPECT_TRUE(SizesBecome(*frame, dragged)) << Sizes(*frame).width() << "x" << Sizes(*frame).height();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString shot = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("bars-after-small-window.png"));
    EXPECT_TRUE(frame->grab().save(shot, "PNG"));
    std::printf("screenshot: %s\n", shot.toUtf8().constData());
}

// Each case drags, perhaps shrinks the window, saves, and then opens a new large frame on the same
// settings. The size the user chose must come back, not the squeezed size the bars had at the
// moment of saving.
TEST_F(MainFrameBarSizes, TheNextStartOpensWithTheSizesTheBarsWereGiven)
{
    const struct
    {
        const char* what;
        // A positive x widens the project bar: 220 and 60 give 280. A null point means no drag.
        QPoint projectBy; // dragged before the layout is saved
        // The output bar grows upwards, so a negative y makes it taller: 160 and 70 give 230,
        // while a y of 60 leaves 100.
        QPoint outputBy;
        bool savedSmall;     // the window small when the layout is saved
        bool withoutSizes;   // a layout saved before the bars' sizes were
        QSize expected;
    } cases[] = {
        {"the defaults, saved while squeezed", {}, {}, true, false, {220, 160}},
        {"dragged, saved while squeezed", {60, 0}, {0, -70}, true, false, {280, 230}},
        {"dragged smaller, saved so", {-60, 0}, {0, 60}, false, false, {160, 100}},
        {"dragged smaller, saved so without the sizes", {-60, 0}, {0, 60}, false, true, {160, 100}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this the layout saved by the previous case would be restored, and the start
        // would not be at the defaults that the next assertion asks for.
        profile.profile().DeleteKey(CMainFrame::kSection, CMainFrame::kBarStateKey);
        {
            auto frame = Started(large);
            ASSERT_TRUE(SizesBecome(*frame, QSize(220, 160)));
            if (!c.projectBy.isNull())
                DragSeparator(*frame, Project(*frame), c.projectBy);
            if (!c.outputBy.isNull())
                DragSeparator(*frame, Output(*frame), c.outputBy);
            if (c.savedSmall)
                Resize(*frame, small);
            frame->SaveBarLayout();
        }
        // With the sizes removed, the bar state alone has to bring back 160 by 100. That can work
        // because this case saves while the window is large, when the real sizes and the chosen
        // ones agree.
        if (c.withoutSizes)
            profile.profile().DeleteKey(CMainFrame::kSection, CMainFrame::kBarSizesKey);
        auto next = Started(large);
        EXPECT_TRUE(SizesBecome(*next, c.expected)) << Sizes(*next).width() << "x" << Sizes(*next).height();
    }
}

// Showing and hiding the real bar is covered with the Orvane toolbar in
// DeviceToolBarTest; a frame made without a bar must take the request too.
TEST(MainFrameDeviceToolBar, AFrameWithoutOneIgnoresTheRequest)
{
    // The device toolbar is optional, so GetDeviceToolBar can return null and callers have to
    // check it. ShowDeviceToolBar does that itself, which both a show and a hide request confirm
    // here.
    zyn::test::TempProfile profile;
    auto plain = MakeFrame();
    EXPECT_EQ(plain->GetDeviceToolBar(), nullptr);
    plain->ShowDeviceToolBar(true);
    plain->ShowDeviceToolBar(false);
}

TEST(MainFrameViewMenu, ListsTheBarsFromTheStandardItemOn)
{
    auto frame = MakeFrame();
    // The three bars cover the ways a menu text is found. Without a title, id 1000 is listed as
    // Device Toolbar and id 1234 as Unknown with its number, while the third bar is listed by its
    // own title.
    auto* device = new QToolBar(frame.get()); // owned by the frame; no title
    frame->addToolBar(device);
    frame->AddControlBar(*device, 1000);
    auto* untitled = new QToolBar(frame.get()); // owned by the frame
    frame->addToolBar(untitled);
    frame->AddControlBar(*untitled, 1234);
    auto* titled = new QToolBar(QStringLiteral("Registers"), frame.get()); // owned by the frame
    frame->addToolBar(titled);
    frame->AddControlBar(*titled, 1235);
    titled->hide();

    QMenu* view = nullptr;
    for (QAction* top : frame->menuBar()->actions())
        if (top->text() == QStringLiteral("&View"))
            view = top->menu();
    ASSERT_NE(view, nullptr);
    frame->RebuildViewMenu(*view);
    frame->RebuildViewMenu(*view); // again: nothing doubles

    QStringList texts;
    std::vector<std::uint32_t> ids;
    // Set at the Standard item, from which the list of bars runs to the end of the menu. The fixed
    // items before it are left out of the comparison.
    bool afterStandard = false;
    for (QAction* action : view->actions())
    {
        if (zyn::CommandIdOf(*action) == mainframe::kToolBarId)
            afterStandard = true;
        if (afterStandard)
        {
            texts << action->text();
            ids.push_back(zyn::CommandIdOf(*action));
        }
    }
    // The Project bar is listed (it has no other way back once closed); the
    // Output bar has its own item above.
    EXPECT_EQ(texts, (QStringList{"&Standard", "&Project", "&Device Toolbar", "&Unknown 1234", "&Registers"}));
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{mainframe::kToolBarId, mainframe::kProjectBarId, 1000, 1234, 1235}));
    // The last item belongs to the Registers bar, which was hidden above, so its check mark
    // follows the state of the bar.
    EXPECT_FALSE(view->actions().last()->isChecked());

    // The output item is checked by the output bar's visibility.
    frame->show();
    // The check is asked for through the same update call that the idle pass makes. The frame is
    // shown first because Qt does not count a child of a hidden window as visible.
    zyn::CmdUIState output(mainframe::kOutputBarId);
    zyn::DoUpdate(*frame, output, true);
    EXPECT_EQ(output.check, 1);
    frame->GetQVOutputBar()->hide();
    zyn::CmdUIState hidden(mainframe::kOutputBarId);
    zyn::DoUpdate(*frame, hidden, true);
    EXPECT_EQ(hidden.check, 0);
}

TEST(MainFrameViewMenu, ARightClickOnABarOpensItAndElsewhereDoesNot)
{
    auto frame = MakeFrame();
    frame->resize(800, 600);
    frame->show();
    QMenu* view = nullptr;
    for (QAction* top : frame->menuBar()->actions())
        if (top->text() == QStringLiteral("&View"))
            view = top->menu();
    ASSERT_NE(view, nullptr);

    struct Case
    {
        const char* what;
        QWidget* target;
        bool opens;
    } cases[] = {
        {"toolbar", frame->GetToolBar(), true},          {"output bar", frame->GetQVOutputBar(), true},
        {"project bar", frame->GetQVProjectBar(), true}, {"status bar", frame->GetFrameStatusBar(), true},
        {"MDI area", frame->centralWidget(), false},
    };
    for (const Case& c : cases)
    {
        // A point just inside the widget's corner. The event carries it both in the widget's own
        // coordinates and in screen coordinates.
        const QPoint at(4, 4);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, c.target->mapToGlobal(at));
        // sendEvent returns once the event is handled, so the menu must already be open or stay
        // closed when the next line looks. The menu opens without a loop of its own, otherwise
        // this call would not come back.
        QApplication::sendEvent(c.target, &click);
        EXPECT_EQ(view->isVisible(), c.opens) << c.what;
        if (c.opens)
        {
            EXPECT_NE(zyn::FindCommandAction(*view, mainframe::kToolBarId), nullptr) << c.what;
        }
        // Closes the menu before the next case, so that one case's open menu cannot pass for the
        // answer to another click.
        view->hide();
    }
}

TEST(MainFrameStatusBar, ShowsPromptsAndTheStandardPanes)
{
    auto frame = MakeFrame();
    FrameStatusBar* bar = frame->GetFrameStatusBar();
    // The first pane has id 0 and holds the message; the other three are the lock key panes, found
    // by their ids.
    EXPECT_EQ(bar->GetIds(), (std::vector<std::uint32_t>{0, 0xE701, 0xE702, 0xE703}));
    EXPECT_EQ(bar->GetMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("ZYN Quillane(TM) Plen"));

    // Hovering a toolbar button shows its prompt; leaving brings "Ready" back.
    // Each new text is announced once, as it is shown.
    QStringList announced;
    // Records the announced text together with what the bar holds at that moment. Equal halves
    // show that the message is set before the signal goes out, so a listener may read it from the
    // bar.
    QObject::connect(bar, &FrameStatusBar::messagePaneChanged,
                     [&](const QString& text) { announced << text + " / " + bar->GetMessage(); });
    QAction* copy = zyn::FindCommandAction(*frame->GetToolBar(), mainframe::ID_EDIT_COPY);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy"));
    // Qt sends the action's status text to the given object as a status tip event, as it does when
    // the pointer enters a button. The frame turns it into the prompt.
    copy->showStatusText(frame.get());
    EXPECT_EQ(bar->GetMessage(), QStringLiteral("Copy the selection and put it on the Clipboard"));
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(frame.get(), &leave);
    EXPECT_EQ(bar->GetMessage(), QStringLiteral("Ready"));
    // The bar already shows this text, so setting it again must not announce anything. The list
    // below therefore has two entries, not three.
    bar->SetMessage(QStringLiteral("Ready"));
    EXPECT_EQ(announced, QStringList({"Copy the selection and put it on the Clipboard / Copy the selection and put "
                                      "it on the Clipboard",
                                      "Ready / Ready"}));

    // The toolbar carries resource 128's ids in order.
    std::vector<std::uint32_t> ids;
    // Separators are noted as 0, the form in which ToolBarButtons() lists them, so one comparison
    // covers the buttons, their order and the gaps between them.
    for (QAction* action : frame->GetToolBar()->actions())
        ids.push_back(action->isSeparator() ? 0 : zyn::CommandIdOf(*action));
    EXPECT_EQ(ids, mainframe::ToolBarButtons());
}

namespace
{
// Closes whatever modal window is still open after `ms`, so a test that
// waits for the auto-dismiss never hangs when it does not come.
class ModalWatchdog
{
public:
    // Starts counting at once and fires a single time. The timer needs a running event loop, which
    // a modal box supplies while the test is blocked inside it.
    explicit ModalWatchdog(int ms)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this]
                         {
                             if (QWidget* modal = QApplication::activeModalWidget())
                             {
                                 fired = true;
                                 modal->close();
                             }
                         });
        m_timer.start(ms);
    }
    // Set when a modal window really was closed by the watchdog. It stays false when the time runs
    // out with no modal window open.
    bool fired = false;

private:
    // As a member it stops with the watchdog, so no later modal window is closed by a watchdog
    // whose test step is over.
    QTimer m_timer;
};
} // namespace

TEST(MainFrameAutoDismiss, ClicksTheFirstOfOkNoCancelAbortInADialog)
{
    auto frame = MakeFrame();
    frame->SetAutoDismiss(true);
    frame->show();

    struct Case
    {
        std::vector<int> ids;
        int clicked;
    } cases[] = {{{2, 1, 7}, 1}, {{3, 2, 7}, 7}, {{3, 2}, 2}, {{3}, 3}, {{4, 5}, 0}};
    for (const Case& c : cases)
    {
        QDialog dialog(frame.get());
        int clicked = 0;
        for (int id : c.ids)
        {
            auto* button = new QPushButton(QString::number(id), &dialog); // owned by the dialog
            zyn::SetControlId(*button, id);
            QObject::connect(button, &QPushButton::clicked, [&clicked, id] { clicked = id; });
        }
        dialog.show();
        dialog.activateWindow();
        QApplication::setActiveWindow(&dialog);
        // Where a click is due the wait ends as soon as it comes. Where none is due there is
        // nothing to wait for, so 100 milliseconds must pass without one.
        zyn::test::RunEventLoopUntil([&] { return clicked != 0; }, c.clicked ? zyn::test::kEventWaitMs : 100);
        EXPECT_EQ(clicked, c.clicked);
    }
}

TEST(MainFrameAutoDismiss, AnswersAMessageBoxOfTheProcess)
{
    auto frame = MakeFrame();
    frame->SetAutoDismiss(true);
    frame->show();
    zyn::QtMessageBoxService windowBoxes;
    struct Case
    {
        unsigned int type;
        int answer;
    } cases[] = {
        {zyn::MB_OKCANCEL, zyn::IDOK}, {zyn::MB_YESNO, zyn::IDNO}, {zyn::MB_RETRYCANCEL, zyn::IDCANCEL}};
    for (const Case& c : cases)
    {
        ModalWatchdog watchdog(3000);
        EXPECT_EQ(windowBoxes.Show("Continue the batch?", "Batch", c.type), c.answer);
        // The answer alone would not be enough: closing a box by force can also come back as
        // Cancel, which is the answer expected for Retry and Cancel.
        EXPECT_FALSE(watchdog.fired);
    }
}

TEST(MainFrameAutoDismiss, LeavesDialogsAloneOutsideBatchRuns)
{
    auto frame = MakeFrame();
    frame->show();
    QDialog dialog(frame.get());
    bool clicked = false;
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog); // owned by the dialog
    // Id 1 is the first choice of the automatic click, and the dialog is activated as in the test
    // above. The missing SetAutoDismiss call is thus the difference that keeps the button from
    // being clicked.
    zyn::SetControlId(*ok, 1);
    QObject::connect(ok, &QPushButton::clicked, [&] { clicked = true; });
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    zyn::test::RunEventLoopFor(50);
    EXPECT_FALSE(clicked);
}

using MainFrameStart = ShellTest;

TEST_F(MainFrameStart, TheFileMenuListsTheRecentFilesUnderTheirIdsAndShowsTheirPaths)
{
    StartShell({});
    // The application installs its document opening at start-up; this test
    // looks at the menu without it first.
    QVProjectBar::SetOpenFileHandler({});
    QMenu* file = nullptr;
    for (QAction* top : Frame().menuBar()->actions())
        if (top->text() == QStringLiteral("&File"))
            file = top->menu();
    ASSERT_NE(file, nullptr);
    Frame().show();
    // Collects the items whose ids lie in the recent-file range, with their texts, so the other
    // items of the File menu do not matter here.
    auto entries = [&]
    {
        std::vector<std::pair<std::uint32_t, std::string>> found;
        for (QAction* action : file->actions())
            if (const std::uint32_t id = zyn::CommandIdOf(*action);
                id >= mainframe::ID_FILE_MRU_FIRST && id <= mainframe::ID_FILE_MRU_LAST)
                found.emplace_back(id, action->text().toStdString());
        return found;
    };
    // The recent files are filled in when the menu opens, so it is opened anew after each change.
    // popup() does not block, unlike exec().
    auto open = [&]
    {
        file->popup(QPoint(0, 0));
        zyn::test::RunEventLoopFor(10);
    };

    // An empty list keeps the placeholder, disabled.
    open();
    EXPECT_EQ(entries(), (std::vector<std::pair<std::uint32_t, std::string>>{{57616, "Recent &File"}}));
    EXPECT_FALSE(zyn::FindCommandAction(*file, 57616)->isEnabled());
    file->hide();

    // Newest first, numbered, under 57616 and on; without the application's
    // document opening they stay disabled.
    App().AddToRecentFileList("/home/user/panels/a.project");
    App().AddToRecentFileList("/home/user/R&D/b.project");
    open();
    // The file added last comes first and takes the first id. The ampersand in R&D is doubled,
    // because a single one in a menu text would make the next letter its shortcut.
    EXPECT_EQ(entries(),
              (std::vector<std::pair<std::uint32_t, std::string>>{
                  {57616, "&1 /home/user/R&&D/b.project"}, {57617, "&2 /home/user/panels/a.project"}}));
    EXPECT_FALSE(zyn::FindCommandAction(*file, 57617)->isEnabled());
    file->hide();

    std::vector<std::string> opened;
    QVProjectBar::SetOpenFileHandler([&](const CString& path) { opened.push_back(path.str()); });
    // The handler is held statically and refers to the local list, so it has to be removed when
    // the test ends, also after a failed ASSERT. The guard is declared after the list and
    // therefore runs before the list is destroyed.
    struct Uninstall
    {
        ~Uninstall() { QVProjectBar::SetOpenFileHandler({}); }
    } uninstall;
    open();
    QAction* second = zyn::FindCommandAction(*file, 57617);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isEnabled());
    // Moving the pointer over the item makes it the highlighted one, and the status bar then shows
    // the plain path, without the number and the doubled ampersand of the menu text.
    const QPoint at = file->actionGeometry(second).center();
    QMouseEvent move(QEvent::MouseMove, at, file->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(file, &move);
    EXPECT_EQ(Frame().GetFrameStatusBar()->GetMessage(), QStringLiteral("/home/user/panels/a.project"));
    second->trigger();
    // Triggering the item hands the handler the path stored for the second id, not the newest
    // file.
    EXPECT_EQ(opened, std::vector<std::string>{"/home/user/panels/a.project"});
    file->hide();
}

// Every item of every menu of the main window is reached by a letter of its
// own: the menu bar's titles, each menu and sub-menu with what it lists when
// it opens (the recent files, the bars in View), the output pane's menu.
TEST_F(MainFrameStart, EveryMenuItemHasALetterOfItsOwn)
{
    StartShell({"Alpha"});
    Frame().show();
    const std::vector<std::string> none;
    // Checked before and after files are added, because the list changes from a single placeholder
    // with a letter to numbered items, and either could clash with the rest of the menu.
    EXPECT_EQ(zyn::test::MenuLetterFaults(*Frame().menuBar()), none) << "no recent files";
    App().AddToRecentFileList("/home/user/panels/a.project");
    App().AddToRecentFileList("/home/user/R&D/b.project");
    EXPECT_EQ(zyn::test::MenuLetterFaults(*Frame().menuBar()), none) << "two recent files";
    for (QAction* top : Frame().menuBar()->actions())
        if (QMenu* menu = top->menu(); menu && (top->text() == "&File" || top->text() == "&View"))
        {
            menu->popup(Frame().mapToGlobal(QPoint(10, 20)));
            zyn::test::RunEventLoopFor(10);
            ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
            // mid(1) drops the leading ampersand, so the pictures are named after File and View.
            const QString file = QDir(QStringLiteral("screenshots"))
                                     .absoluteFilePath(QStringLiteral("menu-letters-%1.png").arg(top->text().mid(1)));
            EXPECT_TRUE(menu->grab().save(file, "PNG"));
            std::printf("screenshot: %s\n", file.toUtf8().constData());
            menu->hide();
        }
    // The menu is made for the caller, who owns it, and is checked without being opened.
    const std::unique_ptr<QMenu> output = Frame().GetQVOutputBar()->MakeContextMenu();
    EXPECT_EQ(zyn::test::MenuLetterFaults(output->actions(), "output pane"), none);
}

// Review (Ctrl+R) hands the desktop the output pane's text in a file of the
// temporary folder, in each mode: the files stay while the program runs,
// for the program they were handed to reads them when it gets to it, and are
// gone once the program has ended.
TEST_F(MainFrameStart, ReviewFilesStayWhileTheProgramRunsAndGoAtItsEnd)
{
    zyn::test::TempDir tmp;
    const QByteArray saved = qgetenv("TMPDIR");
    // Points the temporary folder at one of the test's own before the shell starts, so the review
    // files can be told from anything else there.
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.path().string()));
    // Puts the variable back on every way out of the test. If it was not set before, it is removed
    // and not left behind empty.
    const auto restore = qScopeGuard(
        [&]
        {
            if (saved.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", saved);
        });
    RecordingOpener opener;
    zyn::OpenerOverride useIt(opener);
    StartShell({"Alpha"});
    Frame().show();
    {
        tostream out("Alpha");
        out << "a line to review" << std::endl;
    }
    // Lines reach the output pane through the log listeners, which otherwise run in idle time.
    // Without this call the pane could still be empty when its text is reviewed.
    FlushLogListeners();
    Frame().GetQVOutputBar()->SelectPane("Alpha");
    for (const std::uint32_t mode : {QVOutputBar::ID_REVIEW_HTML, QVOutputBar::ID_REVIEW_TEXT})
    {
        // The first command goes to the output bar and selects the form, HTML or text; the second
        // goes to the frame and makes the file. Two rounds therefore give two opened files.
        ASSERT_TRUE(zyn::DispatchCommand(*Frame().GetQVOutputBar(), mode));
        ASSERT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_OUTPUT_REVIEW));
    }
    ASSERT_EQ(opener.opened.size(), 2u);
    // Gives the event loop time to run, so a file removed too early by something queued would be
    // missed by the checks that follow.
    zyn::test::RunEventLoopFor(50);
    for (const std::string& file : opener.opened)
    {
        EXPECT_EQ(std::filesystem::path(file).parent_path(), tmp.path());
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
    // The files must go here, at the end of the program. The opener's list of paths is kept by the
    // test and so can still be checked afterwards.
    App().ExitInstance();
    for (const std::string& file : opener.opened)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

TEST_F(MainFrameStart, ClicksDialogsAwayOnlyWhenTheCommandLineSaysSo)
{
    // The callback sets the option on the application's command line data as part of the start, so
    // the frame gets it the way a real start would give it.
    StartShell({}, [](CProjMgrApp& app) { app.GetCommandLineInfo().m_bAutoDismiss = true; });
    EXPECT_TRUE(Frame().IsAutoDismiss());
    // Ends the first shell before a second one is started in the same test.
    TearDown();
    StartShell({});
    EXPECT_FALSE(Frame().IsAutoDismiss());
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("ZYN Quillane(TM) Plen"));
}

TEST_F(MainFrameStart, TheIdleUpdateChecksTheLogButtonWhileLoggingAndDisablesCommandsWithoutHandler)
{
    StartShell({});
    bool logging = false;
    // Replaces the log actions with lambdas over a local flag, so the button can be tested without
    // a log file. The button's check mark comes from isLoggingEnabled, asked anew at each update.
    CProjMgrApp::LogFileControl control;
    control.isLoggingEnabled = [&] { return logging; };
    control.toggleLogging = [&]
    {
        logging = !logging;
        return false;
    };
    App().SetLogFileControl(control);
    QAction* button = zyn::FindCommandAction(*Frame().GetToolBar(), mainframe::ID_LOG_TOGGLE);
    QAction* hexButton = zyn::FindCommandAction(*Frame().GetToolBar(), mainframe::ID_HEX_DEC_TOGGLE);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(hexButton, nullptr);

    App().UpdateCommandUI(true); // the idle update pass over the toolbar and status bar
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(hexButton->isEnabled()) << "no handler without the projector view";
    // The flag changes without the button being told. It is the next update pass that makes the
    // check mark follow.
    logging = true;
    App().UpdateCommandUI(true);
    EXPECT_TRUE(button->isChecked());
}

TEST_F(MainFrameStart, TheLogFileCommandsRunTheLogActionsUnderTheirOwnIds)
{
    zyn::test::TempDir dir;
    const CString log((dir / "log.txt").c_str());
    // The view case needs a real file, since View opens the log file just when it is there. The
    // other cases use a path that is not opened.
    std::ofstream(dir / "log.txt") << "a line\n";
    struct Case
    {
        const char* what;
        std::uint32_t id;
        CString path;
        // What toggleLogging returns. True says that logging could not be switched on, and the
        // frame then opens the preferences on the output page.
        bool staysOff;
        std::vector<std::string> calls;
        const char* status;
    } cases[] = {
        {"view", mainframe::ID_LOG_VIEW, log, false, {"open " + log.str()}, "Ready"},
        {"empty", mainframe::ID_LOG_EMPTY, "/l.txt", false, {"empty"}, "Log file reset"},
        {"toggle", mainframe::ID_LOG_TOGGLE_LOGGING, "/l.txt", false, {"toggle"}, "Ready"},
        {"toggle without a file name",
         mainframe::ID_LOG_TOGGLE_LOGGING,
         "",
         true,
         {"toggle", "preferences"},
         "Ready"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StartShell({});
        std::vector<std::string> calls;
        App().SetPreferencesDialog([&](bool outputPage)
                                   { calls.push_back(outputPage ? "preferences" : "?"); });
        CProjMgrApp::LogFileControl control;
        control.isLoggingEnabled = [] { return false; };
        control.toggleLogging = [&, staysOff = c.staysOff]
        {
            calls.push_back("toggle");
            return staysOff;
        };
        control.empty = [&] { calls.push_back("empty"); };
        control.fileToView = [path = c.path] { return path; };
        App().SetLogFileControl(control);
        RecordingOpener opener;
        zyn::OpenerOverride useIt(opener);

        EXPECT_TRUE(zyn::IsCommandEnabled(Frame(), c.id));
        EXPECT_TRUE(zyn::DispatchCommand(Frame(), c.id));
        // The opener records separately from the other calls, so its entries are put in front to
        // make one list. Their order against the other calls is not tested.
        for (const std::string& path : opener.opened)
            calls.insert(calls.begin(), "open " + path);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(Frame().GetFrameStatusBar()->GetMessage(), QString::fromUtf8(c.status));
        // The lambdas refer to this round's local variables, so the shell that holds them is ended
        // before those go out of scope.
        TearDown();
    }

    // Ctrl+L reaches the toggle through its id.
    StartShell({});
    int toggled = 0;
    CProjMgrApp::LogFileControl control;
    control.toggleLogging = [&]
    {
        ++toggled;
        return false;
    };
    App().SetLogFileControl(control);
    QShortcut* ctrlL = nullptr;
    for (QShortcut* shortcut : Frame().findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_L))
            ctrlL = shortcut;
    ASSERT_NE(ctrlL, nullptr);
    // The signal is raised directly, so the test does not depend on the window having the keyboard
    // focus. What it checks is that the shortcut exists and leads to the toggle.
    QMetaObject::invokeMethod(ctrlL, "activated");
    EXPECT_EQ(toggled, 1);
}

// View > Log File always answers, by each of its ways (the menu item,
// Shift+Ctrl+R, Shift-click on the log button): the file logging would write
// is opened also while logging is off, when it is there; when it is not, a
// box says that logging is off and names it.
TEST_F(MainFrameStart, ViewingTheLogFileWhileLoggingIsOffOpensItOrSaysWhyNot)
{
    // The guard captures a copy of the settings before anything is changed and writes it back at
    // the end. The settings are one object for the whole process, so a later test would otherwise
    // inherit this one's.
    const auto restore = qScopeGuard([saved = OutputSettings::GetInstance()] { OutputSettings::GetInstance() = saved; });
    // Held by the shell, which goes after this test's body.
    const auto held = std::make_shared<Qt::KeyboardModifiers>();
    StartShell({}, {}, [held](CProjMgrApp::Hooks& hooks) { hooks.keyboardModifiers = [held] { return *held; }; });
    zyn::test::TempDir dir;
    const std::string log = (dir / "log.txt").string();
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.logFileName = log.c_str();
    settings.logToFile = false;
    settings.logToProjDir = false;
    settings.incrementLogFilename = false;
    // Together with the lines above, this fixes each setting the log file's name and state depend
    // on here. An off-for-this-run reason left by an earlier test would change the text of the
    // box.
    settings.logToFileOffForRun.Empty();
    QShortcut* shiftCtrlR = nullptr;
    for (QShortcut* shortcut : Frame().findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R))
            shiftCtrlR = shortcut;
    ASSERT_NE(shiftCtrlR, nullptr);
    QAction* button = zyn::FindCommandAction(*Frame().GetToolBar(), mainframe::ID_LOG_TOGGLE);
    ASSERT_NE(button, nullptr);
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"View > Log File > View", [&] { EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_LOG_VIEW)); }},
        {"Shift+Ctrl+R", [&] { QMetaObject::invokeMethod(shiftCtrlR, "activated"); }},
        {"Shift-click on the log button",
         [&]
         {
             *held = Qt::ShiftModifier;
             // trigger() carries no modifier keys, so the Shift state comes from the hook. It is
             // set just around the click and cleared at once, for the later steps must run without
             // Shift.
             button->trigger();
             *held = Qt::NoModifier;
         }},
    };
    for (const auto& [way, view] : ways)
    {
        SCOPED_TRACE(way);
        {
            RecordingOpener opener;
            zyn::OpenerOverride useIt(opener);
            zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
            // With no file there, the view must open nothing and show one box. The box is answered
            // by the script, so the call returns.
            view();
            EXPECT_TRUE(opener.opened.empty());
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text.str(),
                      "Logging to the file is off, and there is no log file " + log + " to open.");
        }
        // Now the file exists, as if left by an earlier run, while logging is still off. The same
        // action must open it.
        std::ofstream(log) << "a line of an earlier run\n";
        {
            RecordingOpener opener;
            zyn::OpenerOverride useIt(opener);
            view();
            EXPECT_EQ(opener.opened, std::vector<std::string>{log});
        }
        // Each way starts with the file missing, so it has to go before the next round.
        std::filesystem::remove(log);
        EXPECT_FALSE(LogFile::IsLoggingEnabled()) << "viewing switches nothing on";
    }
}

// With numbered names, after Ctrl+L switched logging off, View offered the
// next number, a file nobody wrote; it opens the one this run wrote.
TEST_F(MainFrameStart, ViewingTheNumberedLogFileAfterLoggingWasSwitchedOffOpensTheOneThisRunWrote)
{
    const auto restore = qScopeGuard([saved = OutputSettings::GetInstance()] { OutputSettings::GetInstance() = saved; });
    StartShell({});
    zyn::test::TempDir dir;
    OutputSettings& settings = OutputSettings::GetInstance();
    // With numbered names on, a number is put before the extension: run.log becomes run000.log for
    // the first file. Writing the line below creates it.
    settings.logFileName = (dir / "run.log").string().c_str();
    settings.logToFile = true;
    settings.logToProjDir = false;
    settings.incrementLogFilename = true;
    settings.logToFileOffForRun.Empty();
    tostream("Some Link") << "a line for the log file" << std::endl;
    ASSERT_TRUE(std::filesystem::exists(dir / "run000.log"));

    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_LOG_TOGGLE_LOGGING));
    EXPECT_FALSE(LogFile::IsLoggingEnabled());
    RecordingOpener opener;
    zyn::OpenerOverride useIt(opener);
    // No answers are scripted, because the view is expected to open the file without asking or
    // telling anything.
    zyn::test::ScriptedMessageBox boxes;
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_LOG_VIEW));
    EXPECT_EQ(opener.opened, std::vector<std::string>{(dir / "run000.log").string()});
    // The next number would be 001. Neither switching logging off nor viewing may create that
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir / "run001.log"));
    LogFile::DestroyInstance(); // lets go of the file before the folder goes
}

// File > Exit while another program keeps the settings file open for
// writing: the close's saves go on behind the window, and the end's last
// try of them fails. One box says so, true for a program that ends: which
// settings are lost and why. It used to be two, the first saying that
// settings changed "from now on" are not kept until the file can be
// written. The box is a real window here, pictured under screenshots/.
TEST_F(MainFrameStart, FileExitWithTheSettingsHeldTellsInOneBoxWhichSettingsAreLost)
{
    StartShell({});
    const std::filesystem::path file = m_profile.path();
    // Opening for appending makes sure the file exists without changing what is in it, so that the
    // other process has something to hold.
    std::ofstream(file, std::ios::app).close();
    // The holder is a separate process with the file open for writing, and its process number is
    // expected in the text of the box. The ASSERT after it stops the test if the file is not
    // really held.
    zyn::test::HolderProcess writer(zyn::test::Holding(file, O_WRONLY | O_APPEND));
    ASSERT_TRUE(writer.held());
    Frame().show();

    zyn::QtMessageBoxService windowBoxes;
    zyn::MessageBoxServiceOverride useWindowBoxes(windowBoxes);
    std::vector<std::string> shown;
    // The box blocks the code that shows it, but its own event loop keeps timers running. The poll
    // can therefore find the box from inside, note its text and accept it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll,
                     [&]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box)
                             return;
                         shown.push_back(box->text().toStdString());
                         // Just the first box is pictured. A second one would still be noted and
                         // accepted, so the test would fail on the count and not hang.
                         if (shown.size() == 1)
                         {
                             ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
                             const QString shot =
                                 QDir(QStringLiteral("screenshots"))
                                     .absoluteFilePath(QStringLiteral("exit-settings-lost-box.png"));
                             EXPECT_TRUE(box->grab().save(shot, "PNG")) << shot.toStdString();
                             std::printf("screenshot: %s\n", shot.toUtf8().constData());
                         }
                         box->accept();
                     });
    poll.start(10);
    // Queued, so the exit command runs once Run() has started its loop and leaves that loop in the
    // usual way.
    QTimer::singleShot(0, &Frame(), [this] { zyn::DispatchCommand(Frame(), mainframe::ID_APP_EXIT); });
    {
        // Keeps the test from waiting for ever if the exit does not end the loop. Not having fired
        // shows that Run() returned because of the command.
        const zyn::test::MainLoopGuard guard(zyn::test::kEventWaitMs, 99);
        EXPECT_EQ(App().Run(), 0);
        EXPECT_FALSE(guard.fired());
    }
    poll.stop();
    ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    // rfind with position 0 can match at the very start alone, so this asks whether the text
    // begins with the given sentence.
    EXPECT_EQ(
        shown.front().rfind("The settings file " + file.string() +
                                " could not be written before the program ended: it is being written by "
                                "another program (process " +
                                std::to_string(writer.pid()) + ")",
                            0),
        0u)
        << shown.front();
    EXPECT_NE(shown.front().find("of the settings made in this run are lost: "), std::string::npos)
        << shown.front();
    // Names the setting by section and key. The window's placement is among the values saved when
    // the frame closes, so it must be in the list of lost ones.
    EXPECT_NE(shown.front().find("Settings/MainWindow"), std::string::npos) << shown.front();
    EXPECT_EQ(shown.front().find("from now on"), std::string::npos) << shown.front();
}

// Every box about the log file names it whole, also when the settings give
// it without its folder: the failure's notice and View > Log File. A try the
// user asks for (Ctrl+L) that fails again is told again in the same way. The
// boxes are real windows here, pictured under screenshots/.
TEST_F(MainFrameStart, TheLogFileBoxesNameTheWholePath)
{
    const auto restore = qScopeGuard([saved = OutputSettings::GetInstance()] { OutputSettings::GetInstance() = saved; });
    StartShell({});
    // Relative: taken from the current folder, where nothing is made, for
    // the folder is not there.
    const std::string relative = "no-such-folder-of-the-shell-test/logfile.txt";
    // The full path as the boxes must show it, made from the current folder in the same way a
    // relative file name is resolved when opened.
    const std::string whole = (std::filesystem::current_path() / relative).string();
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.logFileName = relative.c_str();
    settings.logToFile = true;
    settings.logToProjDir = false;
    settings.incrementLogFilename = false;
    settings.logToFileOffForRun.Empty();

    zyn::QtMessageBoxService windowBoxes;
    zyn::MessageBoxServiceOverride useWindowBoxes(windowBoxes);
    std::vector<std::string> shown;
    // The lambda writes to the local list above, while the frame and this timer live on after the
    // test body. This is why the timer is stopped further down.
    auto* poll = new QTimer(&Frame()); // goes with the frame
    QObject::connect(poll, &QTimer::timeout, poll,
                     [&]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box)
                             return;
                         shown.push_back(box->text().toStdString());
                         ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
                         const QString file = QDir(QStringLiteral("screenshots"))
                                                  .absoluteFilePath(QStringLiteral("log-file-box-%1.png")
                                                                        .arg(shown.size()));
                         EXPECT_TRUE(box->grab().save(file, "PNG")) << file.toStdString();
                         std::printf("screenshot: %s\n", file.toUtf8().constData());
                         box->accept();
                     });
    poll->start(10);
    const std::string failed = "Can't open log file " + whole +
                               ": No such file or directory. Logging to the file is off until it is switched on "
                               "again (Ctrl+L) or the program starts again.";

    // The first line written makes the log try to open its file, which fails because the folder is
    // missing. Logging is then off for this run, with the reason kept for later boxes.
    tostream("Some Link") << "a line for the log file" << std::endl;
    QCoreApplication::sendPostedEvents(); // the notice is told from the event loop
    ASSERT_EQ(shown, std::vector<std::string>{failed});

    RecordingOpener opener;
    zyn::OpenerOverride useIt(opener);
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_LOG_VIEW));
    EXPECT_TRUE(opener.opened.empty());
    ASSERT_EQ(shown.size(), 2u);
    // This box differs from the first: it gives the kept reason in brackets and then says that
    // there is nothing to open. The whole path appears in both places.
    EXPECT_EQ(shown[1], "Logging to the file is off after a failure in this run (Can't open log file " + whole +
                            ": No such file or directory), and there is no log file " + whole + " to open.");

    // Logging counts as off after the failure, so the toggle switches it on again. The file is not
    // tried yet; that happens with the next line written, which fails and is told once more.
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_LOG_TOGGLE_LOGGING));
    EXPECT_TRUE(LogFile::IsLoggingEnabled()) << "switched on again, for the next line to try";
    tostream("Some Link") << "another line" << std::endl;
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(shown.size(), 3u) << "the failed try is told as the first failure was";
    EXPECT_EQ(shown[2], failed);
    // Stops the poll before the list it writes to goes out of scope at the end of the body.
    poll->stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "no-such-folder-of-the-shell-test"));
}

using MainFrameScreenshot = ShellTest;

// Renders the main window offscreen into a PNG under the build folder for a
// person to look at: toolbar, project bar with its tool tree, output bar.
TEST_F(MainFrameScreenshot, RendersTheMainWindowIntoAPicture)
{
    StartShell({"ProjectorControl", "FlashLoader"});
    {
        // A scope of its own, so the stream is finished before the window is drawn.
        tostream log("ProjectorControl", 0);
        log << "Connected to the simulated projector." << std::endl;
        log << "Register 0x1000 = 0x0042" << std::endl;
    }
    Frame().resize(1024, 700);
    // Lets the new size, the layout and the logged lines reach the widgets before the picture is
    // taken.
    zyn::test::RunEventLoopFor(50);
    const QPixmap shot = Frame().grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(Frame().GetQVProjectBar()->GetTabCtrl()->height(), 0);
    EXPECT_TRUE(Frame().GetToolBar()->isVisible());
    EXPECT_TRUE(Frame().GetQVProjectBar()->isVisible());
    EXPECT_TRUE(Frame().GetQVOutputBar()->isVisible());
    // One tab for each of the two channels given at the start. The height checks around it catch a
    // bar that exists but was laid out with no room.
    EXPECT_EQ(Frame().GetQVOutputBar()->GetTabBar()->count(), 2);
    EXPECT_GT(Frame().GetQVOutputBar()->GetTabBar()->height(), 0);
    EXPECT_TRUE(Frame().GetQVOutputBar()->GetTabBar()->isVisible());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file =
        QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("main-frame.png"));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}

TEST(MainFrameStatusBar, PanesAreFilledByTheUpdateHandlersOfTheirId)
{
    auto frame = MakeFrame();
    // Reports all locks as off, so the caps lock pane is blank whatever the keyboard of the
    // machine says.
    frame->SetLockKeyProvider([] { return LockKeyState{}; });
    FrameStatusBar* bar = frame->GetFrameStatusBar();
    // Replaces the standard panes with three others. The position in this list is the pane's
    // index: 0x9001 is at 1, and an id that is not listed gives -1.
    bar->SetIndicators({0, 0x9001, 0xE701});
    // A handler registered for an id fills the pane that has this id when the update pass asks for
    // it. Adding a pane therefore takes an indicator id and a handler, with no change to the bar.
    frame->OnUpdate(0x9001, [](zyn::CmdUI& ui) { ui.SetText("Line 3"); });
    bar->GetUpdater().UpdateCommandUI(true);
    EXPECT_EQ(bar->GetPane(1)->text(), QStringLiteral("Line 3"));
    EXPECT_EQ(bar->GetPane(2)->text(), QString()) << "caps lock off";
    EXPECT_EQ(bar->CommandToIndex(0x9001), 1);
    EXPECT_EQ(bar->CommandToIndex(0x9002), -1);
}

TEST(MainFrameStatusBar, TheLockPanesShowWhichLocksAreOn)
{
    auto frame = MakeFrame();
    LockKeyState state;
    // Captured by reference, so changing the local state changes what the next update pass reads.
    // The panes are looked up by id, which keeps the test independent of their order.
    frame->SetLockKeyProvider([&state] { return state; });
    FrameStatusBar* bar = frame->GetFrameStatusBar();
    struct Case
    {
        LockKeyState keys;
        const char* caps;
        const char* num;
        const char* scroll;
    } cases[] = {
        {{false, false, false}, "", "", ""},
        {{true, false, false}, "CAP", "", ""},
        {{false, true, false}, "", "NUM", ""},
        {{false, false, true}, "", "", "SCRL"},
        {{true, true, true}, "CAP", "NUM", "SCRL"},
        {{false, false, false}, "", "", ""}, // all off again: blank again
    };
    for (const Case& c : cases)
    {
        state = c.keys;
        // The panes change at an update pass and not when a key changes. The last case goes back
        // to all off, to show that the texts are also taken away.
        bar->GetUpdater().UpdateCommandUI(true);
        EXPECT_EQ(bar->GetPane(bar->CommandToIndex(mainframe::kIndicatorCaps))->text(), QString::fromUtf8(c.caps));
        EXPECT_EQ(bar->GetPane(bar->CommandToIndex(mainframe::kIndicatorNum))->text(), QString::fromUtf8(c.num));
        EXPECT_EQ(bar->GetPane(bar->CommandToIndex(mainframe::kIndicatorScroll))->text(),
                  QString::fromUtf8(c.scroll));
    }
}

TEST(MainFrameToolBar, EveryButtonHasAPictureAtAnySize)
{
    auto frame = MakeFrame();
    int buttons = 0;
    for (QAction* action : frame->GetToolBar()->actions())
    {
        if (action->isSeparator())
            continue;
        ++buttons;
        const QIcon icon = action->icon();
        ASSERT_FALSE(icon.isNull()) << zyn::CommandIdOf(*action);
        for (int size : {16, 32, 64})
        {
            // Drawn at the size asked for, with a picture on it.
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            EXPECT_EQ(image.width(), size);
            int painted = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            // More than an eighth of the pixels must be painted, which is over 32 of the 256 at
            // size 16 and over 512 of the 4096 at size 64. An empty or nearly empty picture fails.
            EXPECT_GT(painted, size * size / 8) << zyn::CommandIdOf(*action) << " at " << size;
        }
    }
    EXPECT_EQ(buttons, 7);
    // The pictures differ from one another.
    std::set<QString> distinct;
    for (QAction* action : frame->GetToolBar()->actions())
        if (!action->isSeparator())
        {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            action->icon().pixmap(32, 32).save(&buffer, "PNG");
            distinct.insert(QString::fromLatin1(bytes.toBase64()));
        }
    EXPECT_EQ(distinct.size(), 7u);

    // The buttons at twice their size, as on a high-density screen.
    frame->GetToolBar()->setIconSize(QSize(32, 32));
    frame->GetToolBar()->adjustSize();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("toolbar-32px.png"));
    ASSERT_TRUE(frame->GetToolBar()->grab().save(file, "PNG"));
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}

using OutputBarCommands = ShellTest;

// Review writes the pane to a file for the desktop's program; where there is
// none, refused at once or found missing by the launcher afterwards, a box
// names the file written, so the user can open it another way.
TEST_F(OutputBarCommands, ReviewWithoutADesktopProgramNamesTheFileItWrote)
{
    StartShell({"Alpha"});
    {
        tostream log("Alpha", 0);
        log << "reviewed line" << std::endl;
    }
    FlushLogListeners();
    Frame().GetQVOutputBar()->SelectPane("Alpha");
    RecordingOpener opener;
    zyn::OpenerOverride useOpener(opener);
    // Two answers for the two boxes expected, one per round. The counts of boxes and opened files
    // run on over both rounds.
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
    // Checks the round with the given index: one more box and one more file than before, the box
    // naming that file, and the file holding the line. It removes the file itself, after reading
    // it.
    const auto expectNamed = [&](std::size_t box)
    {
        ASSERT_EQ(boxes.shown().size(), box + 1) << "nothing said";
        ASSERT_EQ(opener.opened.size(), box + 1);
        const std::string file = opener.opened.back();
        EXPECT_EQ(boxes.shown()[box].text.str(),
                  "No program on this desktop opens the review file\n'" + file + "'.");
        std::ifstream in(file, std::ios::binary);
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("reviewed line"),
                  std::string::npos);
        std::filesystem::remove(file);
    };
    // First round: the opener refuses at once, so the box must be there when the command returns.
    opener.refuse = true;
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_OUTPUT_REVIEW));
    expectNamed(0);

    opener.refuse = false;
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_OUTPUT_REVIEW));
    EXPECT_EQ(boxes.shown().size(), 1u) << "nothing said while the launcher may still find a program";
    // Second round: the opener accepted, but was given a callback for a failure found later.
    // Calling it plays the launcher that finds no program, and the box must come then.
    ASSERT_TRUE(opener.lateFailures.back());
    opener.lateFailures.back()();
    expectNamed(1);
}

// The output bar: a tab per announced channel, each with the lines written
// to it; the frame hands the select-all, copy and clear commands to it.
TEST_F(OutputBarCommands, TheFrameForwardsCopyAndClearToTheActivePane)
{
    StartShell({"Alpha"});
    {
        tostream log("Alpha", 0);
        log << "first line" << std::endl << "second line" << std::endl;
    }
    FlushLogListeners(); // what idle time does
    QVOutputBar* bar = Frame().GetQVOutputBar();
    bar->SelectPane("Alpha");
    LogViewCtrl* pane = bar->GetActivePane();
    ASSERT_NE(pane, nullptr);
    std::string text;
    pane->GetText(false, text);
    // The pane gives its text with a carriage return and a line feed after each line, though the
    // stream was fed plain line ends.
    EXPECT_EQ(text, "first line\r\nsecond line\r\n");

    // Emptied before each copy, so text left from an earlier step cannot pass for the result.
    QApplication::clipboard()->clear();
    // The commands go to the frame, which hands them to the active pane. Copy takes the selection,
    // so everything is selected first; the copy-all command further down does it in one step.
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_EDIT_SELECT_ALL));
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_EDIT_COPY));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first line\r\nsecond line\r\n"));
    QApplication::clipboard()->clear();
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_OUTPUT_COPY_ALL));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first line\r\nsecond line\r\n"));

    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_OUTPUT_CLEAR));
    text.clear();
    pane->GetText(false, text);
    EXPECT_TRUE(text.empty());
    // Clearing must empty the channel's stored lines too and not just the view, or the text would
    // still be held there.
    ASSERT_NE(FindLogChannel("Alpha"), nullptr);
    EXPECT_EQ(FindLogChannel("Alpha")->GetLineCount(), 0u);
}
