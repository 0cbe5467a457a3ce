// Window > Cascade and Tile with the suite's own tool windows open: the
// Projector Control window on the demo panel, the Flash Loader and the Vesk
// Loader. After either, each window has the size that shows its content,
// inside the work area of the main window as far as it fits, and the active
// one is on top and whole; after Cascade where the area has room every title
// bar can be seen and clicked, whichever window was active.
#include "app/shell/CMainFrame.h"
#include "app/shell/MainFrameResources.h"
#include "flash/loader/CFlashLdrView.h"
#include "flash/loader/ProjMgrIF.h"
#include "flash/vesk/VeskLoaderTool.h"
#include "flash/vesk/VeskLoaderView.h"
#include "platform/gui/Document.h"
#include "platform/gui/MdiChildFrame.h"
#include "projector/DemoPanelSupport.h"
#include "projector/ProjectorShell.h"
#include "support/HelpPageTerms.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionTitleBar>

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

class ArrangedWindows : public zyn::test::ProjectorShell
{
protected:
    ArrangedWindows()
    {
        setup.toolsToLoad = CString(ProjrCtrlTool::kClassName) + "," + ProjMgrIF::kClassName + "," +
                            VeskLoaderTool::kClassName;
    }

    // The suite on a large screen, the main window at `size`, with the demo
    // panel open in Projector Control and the Flash Loader opened after it
    // (which maximises it, as the tools open their windows).
    void OpenBoth(QSize size = QSize(1200, 860))
    {
        UseFiles({zyn::test::SourceFile("samples/demo.projector")});
        Start();
        Frame().SetWorkAreaProvider([](const QRect&) { return QRect(0, 0, 1600, 1200); });
        Frame().resize(size);
        Frame().show();
        Show();
        ASSERT_TRUE(ProjMgrIF::Get()->ShowTool());
        zyn::test::DeliverPendingEvents();
        projector = ToolFrame();
        ASSERT_NE(projector, nullptr);
        flash = FlashFrame();
        ASSERT_NE(flash, nullptr);
        // Each names a minimum that holds its content, more than a title bar.
        for (QMdiSubWindow* window : {projector, flash})
        {
            SCOPED_TRACE(window->windowTitle().toStdString());
            ASSERT_NE(window->widget(), nullptr);
            EXPECT_GT(window->minimumSizeHint().height(), window->height() - window->widget()->height() + 90);
            EXPECT_GT(window->minimumSizeHint().width(), 250);
        }
    }
    // The three: the Vesk Loader opened last.
    void OpenAll(QSize size = QSize(1200, 860))
    {
        OpenBoth(size);
        ASSERT_TRUE(VeskLoaderTool::Get() && VeskLoaderTool::Get()->ShowTool());
        zyn::test::DeliverPendingEvents();
        ASSERT_NE(VeskLoaderTool::Get()->GetView(), nullptr);
        vesk = VeskLoaderTool::Get()->GetView()->GetParentFrame();
        ASSERT_NE(vesk, nullptr);
    }
    QMdiSubWindow* FlashFrame() const
    {
        zyn::Document* document = ProjMgrIF::Get() ? ProjMgrIF::Get()->GetDocument() : nullptr;
        if (!document || document->GetViews().empty())
            return nullptr;
        return document->GetViews().front()->GetParentFrame();
    }
    void Arrange(std::uint32_t command)
    {
        ASSERT_TRUE(Command(command));
        zyn::test::DeliverPendingEvents();
    }
    std::vector<QMdiSubWindow*> Open() const
    {
        std::vector<QMdiSubWindow*> open{projector, flash};
        if (vesk)
            open.push_back(vesk);
        return open;
    }
    // The size that shows a window's content whole.
    static QSize Needs(const QMdiSubWindow& window)
    {
        return window.sizeHint().expandedTo(window.minimumSizeHint());
    }
    // Every tool window at the size that shows its content, its content laid
    // out at no less than its own minimum, inside the work area; one larger
    // than the area starts at its edge and reaches past it.
    void ExpectUsable()
    {
        const QRect area = Frame().GetMdiArea()->viewport()->rect();
        for (QMdiSubWindow* window : Open())
        {
            SCOPED_TRACE(window->windowTitle().toStdString() + " at " + Describe(window->geometry()) +
                         " in " + Describe(area));
            EXPECT_TRUE(window->isVisible());
            EXPECT_FALSE(window->isMinimized());
            EXPECT_GE(window->width(), Needs(*window).width());
            EXPECT_GE(window->height(), Needs(*window).height());
            if (window->width() <= area.width())
                EXPECT_TRUE(window->x() >= area.left() && window->geometry().right() <= area.right());
            else
                EXPECT_EQ(window->x(), area.left());
            if (window->height() <= area.height())
                EXPECT_TRUE(window->y() >= area.top() && window->geometry().bottom() <= area.bottom());
            else
                EXPECT_EQ(window->y(), area.top());
            const QWidget* content = window->widget();
            EXPECT_GE(content->width(), content->minimumSizeHint().width());
            EXPECT_GE(content->height(), content->minimumSizeHint().height());
        }
    }
    // `window` on top of the others and whole: wherever it lies in the work
    // area, a click lands on it.
    void ExpectOnTopAndWhole(QMdiSubWindow* window)
    {
        SCOPED_TRACE(window->windowTitle().toStdString() + " at " + Describe(window->geometry()));
        QMdiArea* mdi = Frame().GetMdiArea();
        EXPECT_EQ(mdi->subWindowList(QMdiArea::StackingOrder).back(), window);
        EXPECT_GE(window->width(), Needs(*window).width());
        EXPECT_GE(window->height(), Needs(*window).height());
        // Short of the rounded corners of its frame.
        const QRect seen = window->geometry().intersected(mdi->viewport()->rect()).adjusted(6, 6, -6, -6);
        for (int x = seen.left(); x <= seen.right(); x += std::min(20, std::max(1, seen.right() - x)))
            for (int y = seen.top(); y <= seen.bottom(); y += std::min(20, std::max(1, seen.bottom() - y)))
            {
                QMdiSubWindow* hit = WindowAt(x, y);
                ASSERT_EQ(hit, window) << "at " << x << "," << y << ": " << TitleOf(hit);
            }
    }

    // The tool window under the point of the work area, or null.
    QMdiSubWindow* WindowAt(int x, int y)
    {
        QWidget* hit = Frame().GetMdiArea()->viewport()->childAt(x, y);
        while (hit && !qobject_cast<QMdiSubWindow*>(hit))
            hit = hit->parentWidget();
        return static_cast<QMdiSubWindow*>(hit);
    }
    static std::string TitleOf(const QWidget* window)
    {
        return window ? window->windowTitle().toStdString() : std::string("nothing");
    }
    // The y of the middle of the window's title bar.
    static int TitleBarMiddle(const QMdiSubWindow& window)
    {
        QStyleOptionTitleBar title;
        title.initFrom(&window);
        title.titleBarFlags = Qt::SubWindow;
        return window.y() + window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, &window) / 2;
    }

    // Every title bar in sight: at points along it, from its left end past
    // the window's icon to its right end short of the buttons, the window
    // under the mouse is that window.
    void ExpectEveryTitleBarInSight()
    {
        for (QMdiSubWindow* window : Open())
        {
            SCOPED_TRACE(window->windowTitle().toStdString() + " at " + Describe(window->geometry()));
            const int y = TitleBarMiddle(*window);
            for (const int x :
                 {window->x() + 40, window->x() + window->width() / 2, window->geometry().right() - 90})
            {
                QMdiSubWindow* hit = WindowAt(x, y);
                EXPECT_EQ(hit, window) << "at " << x << "," << y << " the title bar of " << TitleOf(hit);
            }
        }
    }

    // Part of every title bar shows: at some point along it the window
    // under the mouse is that window.
    void ExpectEveryTitleBarPartlyInSight()
    {
        const int right = Frame().GetMdiArea()->viewport()->width() - 1;
        for (QMdiSubWindow* window : Open())
        {
            SCOPED_TRACE(window->windowTitle().toStdString() + " at " + Describe(window->geometry()));
            const int y = TitleBarMiddle(*window);
            int shown = 0;
            for (int x = std::max(0, window->x()); x <= std::min(window->geometry().right(), right); ++x)
                shown += WindowAt(x, y) == window ? 1 : 0;
            EXPECT_GE(shown, 40) << "pixels of the title bar in sight";
        }
    }

    ScopedToolClass flashClass{ProjMgrIF::kClassName, [] { return std::make_unique<ProjMgrIF>(); }};
    ScopedToolClass veskClass{VeskLoaderTool::kClassName, [] { return std::make_unique<VeskLoaderTool>(); }};
    QMdiSubWindow* projector = nullptr;
    QMdiSubWindow* flash = nullptr;
    QMdiSubWindow* vesk = nullptr;
};

TEST_F(ArrangedWindows, CascadeGivesEachWindowItsContent)
{
    OpenBoth();
    Arrange(mainframe::ID_WINDOW_CASCADE);
    ExpectUsable();
    // There is room for each at the size that shows it whole: the demo page
    // and its status column, the Flash Loader's form.
    for (QMdiSubWindow* window : {projector, flash})
    {
        SCOPED_TRACE(window->windowTitle().toStdString());
        EXPECT_GE(window->width(), window->sizeHint().width());
        EXPECT_GE(window->height(), window->sizeHint().height());
    }
    // The demo page whole beside its status column, without scrolling.
    EXPECT_GE(View()->width(), View()->GetCurrentPage()->GetNaturalSize().width());
    EXPECT_GE(View()->height(), View()->GetCurrentPage()->GetNaturalSize().height());
    // Overlapping, each title bar in sight.
    EXPECT_NE(projector->pos(), flash->pos());
    zyn::test::SaveShot(Frame(), "window-cascade.png");
    // The one behind, brought forward: the page shows.
    Frame().GetMdiArea()->setActiveSubWindow(projector);
    zyn::test::DeliverPendingEvents();
    zyn::test::SaveShot(Frame(), "window-cascade-projector-in-front.png");
}

// The three tool windows in the main window's large and small size, each
// active in turn: after Cascade the active one is on top and every title bar
// shows.
TEST_F(ArrangedWindows, CascadeLeavesEveryTitleBarInSight)
{
    zyn::test::ExpectPageSays("main-window.html",
                              "The active window stays active and goes on top, the last in the "
                              "cascade, so every title bar can be seen and clicked.");
    OpenAll();
    const struct
    {
        const char* name;
        QSize size;
    } sizes[] = {{"large", QSize(1200, 860)}, {"small", QSize(940, 860)}};
    for (const auto& size : sizes)
    {
        Frame().resize(size.size);
        zyn::test::DeliverPendingEvents();
        for (QMdiSubWindow* active : Open())
        {
            SCOPED_TRACE(std::string(size.name) + ", " + active->windowTitle().toStdString() + " active");
            Frame().GetMdiArea()->setActiveSubWindow(active);
            zyn::test::DeliverPendingEvents();
            Arrange(mainframe::ID_WINDOW_CASCADE);
            EXPECT_EQ(Frame().GetMdiArea()->activeSubWindow(), active);
            ExpectUsable();
            ExpectEveryTitleBarInSight();
            const std::string name = std::string("window-cascade-") + size.name + "-" +
                                     (active == projector ? "projector"
                                      : active == flash   ? "flash"
                                                          : "vesk") +
                                     "-active.png";
            zyn::test::SaveShot(Frame(), name.c_str());
        }
    }
}

// Room for both side by side at their sizes: the tiles do not overlap and
// fill the area.
TEST_F(ArrangedWindows, TileGivesEachWindowTheSizeItNeeds)
{
    zyn::test::ExpectPageSays(
        "main-window.html",
        "Tile puts the windows side by side in rows, the active one first, filling the work "
        "area");
    zyn::test::ExpectPageSays("main-window.html",
                              "Either way every window keeps at least the size it needs to show "
                              "its content and stays inside the work area as far as it fits.");
    OpenBoth(QSize(1420, 900));
    Frame().GetMdiArea()->setActiveSubWindow(flash);
    Arrange(mainframe::ID_WINDOW_TILE_HORZ);
    ExpectUsable();
    EXPECT_FALSE(projector->geometry().intersects(flash->geometry()))
        << Describe(projector->geometry()) << " and " << Describe(flash->geometry());
    const QRect area = Frame().GetMdiArea()->viewport()->rect();
    EXPECT_EQ(projector->width() + flash->width(), area.width());
    EXPECT_EQ(projector->height(), area.height());
    EXPECT_EQ(flash->pos(), area.topLeft()) << "the active one first";
    zyn::test::SaveShot(Frame(), "window-tile.png");

    // Cascade, then Tile again: the same.
    Arrange(mainframe::ID_WINDOW_CASCADE);
    Arrange(mainframe::ID_WINDOW_TILE_HORZ);
    ExpectUsable();
    EXPECT_FALSE(projector->geometry().intersects(flash->geometry()));
}

// A main window too small for both side by side: each window still keeps
// the size it needs and stays inside the area; they overlap, the active one
// on top and whole, and part of every title bar shows.
TEST_F(ArrangedWindows, InASmallWorkAreaTheWindowsKeepTheirSizeAndOverlap)
{
    OpenBoth(QSize(940, 860));
    for (const std::uint32_t command : {mainframe::ID_WINDOW_TILE_HORZ, mainframe::ID_WINDOW_CASCADE})
    {
        SCOPED_TRACE(command);
        Arrange(command);
        ExpectUsable();
        EXPECT_TRUE(projector->geometry().intersects(flash->geometry()));
        ExpectOnTopAndWhole(flash);
        ExpectEveryTitleBarPartlyInSight();
        if (command == mainframe::ID_WINDOW_TILE_HORZ)
            zyn::test::SaveShot(Frame(), "window-tile-small.png");
    }
}

// The main window at the size it has on a first start: the work area is too
// short for the Flash Loader alone. Whichever window is active, Cascade
// leaves it on top, whole and at its size, the area scrolling to what it
// cannot show; the others' title bars show beside it. With the Flash Loader
// active that takes the fallback: no order keeps every title bar in sight.
TEST_F(ArrangedWindows, CascadeAtTheDefaultSizeLeavesTheActiveWindowOnTopAndWhole)
{
    zyn::test::ExpectPageSays(
        "main-window.html",
        "where it is still too short, they keep their places and the active window goes on "
        "top, whole, into the bottom right corner of the work area, so the other title bars "
        "show above it and to its left.");
    zyn::test::ExpectPageSays("main-window.html",
                              "a window larger than the work area starts at its top or left "
                              "edge, and the work area scrolls to the rest of it.");
    OpenAll(CMainFrame::kDefaultSize);
    QMdiArea* mdi = Frame().GetMdiArea();
    ASSERT_LT(mdi->viewport()->height(), Needs(*flash).height()) << "the short area this test is about";
    for (QMdiSubWindow* active : {flash, projector, vesk})
    {
        SCOPED_TRACE(active->windowTitle().toStdString() + " active");
        mdi->setActiveSubWindow(active);
        zyn::test::DeliverPendingEvents();
        Arrange(mainframe::ID_WINDOW_CASCADE);
        EXPECT_EQ(mdi->activeSubWindow(), active);
        ExpectUsable();
        ExpectOnTopAndWhole(active);
        ExpectEveryTitleBarPartlyInSight();
        if (active == flash)
        {
            // Too tall to go last in a true cascade: in the bottom right
            // corner, from the top as it is taller than the area.
            const QRect area = mdi->viewport()->rect();
            EXPECT_EQ(flash->geometry().right(), area.right());
            EXPECT_EQ(flash->y(), area.top());
            // Its Start Download in sight; scrolled, the rest of it.
            QPushButton* start = nullptr;
            for (QPushButton* button : flash->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Start &Download"))
                    start = button;
            ASSERT_NE(start, nullptr);
            const QRect button(start->mapTo(mdi->viewport(), QPoint(0, 0)), start->size());
            EXPECT_TRUE(mdi->viewport()->rect().contains(button)) << Describe(button);
            EXPECT_GE(mdi->verticalScrollBar()->maximum(),
                      flash->geometry().bottom() - mdi->viewport()->rect().bottom());
            zyn::test::SaveShot(Frame(), "window-cascade-default-size-flash-active.png");
        }
    }
}

// Maximised on a laptop's screen, the Projector Control window on its Batch
// Files page, the Flash Loader active: Tile gives every window the size it
// needs (the Batch Files page whole, without scroll bars); the area cannot
// hold them side by side, so they overlap as Cascade lays them, the Flash
// Loader on top and whole, the others' title bars in sight beside it. Runs
// in a process of its own with a 1366x768 screen.
TEST_F(ArrangedWindows, TileMaximisedKeepsTheSizeEachWindowNeeds)
{
    zyn::test::ExpectPageSays(
        "main-window.html", "where the work area cannot hold them side by side at the size that shows their "
                            "content, Tile lays them over each other as Cascade does.");
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->size() != QSize(1366, 768))
        GTEST_SKIP()
            << "needs a 1366x768 screen (QT_QPA_PLATFORM=offscreen:configfile=tests/demo/laptop-screen.json)";
    OpenAll();
    Frame().SetWorkAreaProvider([screen](const QRect&) { return screen->availableGeometry(); });
    Frame().showMaximized();
    zyn::test::DeliverPendingEvents();
    QMdiArea* mdi = Frame().GetMdiArea();
    mdi->setActiveSubWindow(projector);
    ASSERT_TRUE(Select("Batch Files"));
    mdi->setActiveSubWindow(flash);
    zyn::test::DeliverPendingEvents();
    Arrange(mainframe::ID_WINDOW_TILE_HORZ);
    EXPECT_TRUE(Frame().isMaximized());
    EXPECT_EQ(mdi->activeSubWindow(), flash);
    ExpectUsable();
    ExpectOnTopAndWhole(flash);
    ExpectEveryTitleBarPartlyInSight();
    // The page whole beside its status column: nothing to scroll, nothing
    // cut.
    const QSize page = View()->GetCurrentPage()->GetNaturalSize();
    EXPECT_GE(View()->width(), page.width());
    EXPECT_GE(View()->height(), page.height());
    zyn::test::SaveShot(Frame(), "window-tile-maximised-three-tools.png");
    // As Cascade lays them.
    std::vector<QRect> tiled;
    for (QMdiSubWindow* window : Open())
        tiled.push_back(window->geometry());
    Arrange(mainframe::ID_WINDOW_CASCADE);
    for (std::size_t i = 0; i < tiled.size(); ++i)
        EXPECT_EQ(Open()[i]->geometry(), tiled[i]) << Open()[i]->windowTitle().toStdString();
}
} // namespace
