// Window > Cascade and Tile with the suite's own tool windows open: the
// Projector Control window on the demo panel, the Flash Loader and the Vesk
// Loader. After either, each window shows its content at no less than its
// minimum size, inside the work area of the main window; after Cascade every
// title bar can be seen and clicked, whichever window was active.
#include "app/shell/MainFrameResources.h"
#include "flash/loader/CFlashLdrView.h"
#include "flash/loader/ProjMgrIF.h"
#include "flash/vesk/VeskLoaderTool.h"
#include "flash/vesk/VeskLoaderView.h"
#include "platform/gui/Document.h"
#include "platform/gui/MdiChildFrame.h"
#include "projector/DemoPanelSupport.h"
#include "projector/ProjectorShell.h"

#include <QMdiArea>
#include <QMdiSubWindow>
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

    // The suite on a large screen, with the demo panel open in Projector
    // Control and the Flash Loader opened after it (which maximises it, as
    // the tools open their windows).
    void OpenBoth()
    {
        UseFiles({zyn::test::SourceFile("samples/demo.projector")});
        Start();
        Frame().SetWorkAreaProvider([](const QRect&) { return QRect(0, 0, 1280, 1024); });
        Frame().resize(1200, 860);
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
    void OpenAll()
    {
        OpenBoth();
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
    // Every tool window at least its minimum size, whole inside the work
    // area, its content laid out at no less than its own minimum.
    std::vector<QMdiSubWindow*> Open() const
    {
        std::vector<QMdiSubWindow*> open{projector, flash};
        if (vesk)
            open.push_back(vesk);
        return open;
    }
    void ExpectUsable()
    {
        const QRect area = Frame().GetMdiArea()->viewport()->rect();
        for (QMdiSubWindow* window : Open())
        {
            SCOPED_TRACE(window->windowTitle().toStdString() + " at " + Describe(window->geometry()) + " in " +
                         Describe(area));
            EXPECT_TRUE(window->isVisible());
            EXPECT_FALSE(window->isMinimized());
            EXPECT_GE(window->width(), window->minimumSizeHint().width());
            EXPECT_GE(window->height(), window->minimumSizeHint().height());
            EXPECT_TRUE(area.contains(window->geometry()));
            const QWidget* content = window->widget();
            EXPECT_GE(content->width(), content->minimumSizeHint().width());
            EXPECT_GE(content->height(), content->minimumSizeHint().height());
        }
    }

    // Every title bar in sight: at points along it, from its left end past
    // the window's icon to its right end short of the buttons, the window
    // under the mouse is that window.
    void ExpectEveryTitleBarInSight()
    {
        QWidget* viewport = Frame().GetMdiArea()->viewport();
        for (QMdiSubWindow* window : Open())
        {
            SCOPED_TRACE(window->windowTitle().toStdString() + " at " + Describe(window->geometry()));
            QStyleOptionTitleBar title;
            title.initFrom(window);
            title.titleBarFlags = Qt::SubWindow;
            const int height = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, window);
            const int y = window->y() + height / 2;
            for (const int x :
                 {window->x() + 40, window->x() + window->width() / 2, window->geometry().right() - 90})
            {
                QWidget* hit = viewport->childAt(x, y);
                while (hit && !qobject_cast<QMdiSubWindow*>(hit))
                    hit = hit->parentWidget();
                EXPECT_EQ(hit, window) << "at " << x << "," << y << " the title bar of "
                                       << (hit ? hit->windowTitle().toStdString() : std::string("nothing"));
            }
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

TEST_F(ArrangedWindows, TileGivesEachWindowATileOfAtLeastItsMinimum)
{
    OpenBoth();
    Arrange(mainframe::ID_WINDOW_TILE_HORZ);
    ExpectUsable();
    // The minimums fit side by side: the tiles do not overlap and fill the
    // area.
    EXPECT_FALSE(projector->geometry().intersects(flash->geometry()))
        << Describe(projector->geometry()) << " and " << Describe(flash->geometry());
    const QRect area = Frame().GetMdiArea()->viewport()->rect();
    EXPECT_EQ(projector->width() + flash->width(), area.width());
    EXPECT_EQ(projector->height(), area.height());
    zyn::test::SaveShot(Frame(), "window-tile.png");

    // Cascade, then Tile again: the same.
    Arrange(mainframe::ID_WINDOW_CASCADE);
    Arrange(mainframe::ID_WINDOW_TILE_HORZ);
    ExpectUsable();
    EXPECT_FALSE(projector->geometry().intersects(flash->geometry()));
}

// A main window too small for both minimums side by side: each window still
// keeps its minimum and stays inside the area; they overlap.
TEST_F(ArrangedWindows, InASmallWorkAreaTheWindowsKeepTheirMinimumAndOverlap)
{
    OpenBoth();
    Frame().resize(940, 860);
    zyn::test::DeliverPendingEvents();
    for (const std::uint32_t command : {mainframe::ID_WINDOW_TILE_HORZ, mainframe::ID_WINDOW_CASCADE})
    {
        SCOPED_TRACE(command);
        Arrange(command);
        ExpectUsable();
        EXPECT_TRUE(projector->geometry().intersects(flash->geometry()));
        if (command == mainframe::ID_WINDOW_TILE_HORZ)
            zyn::test::SaveShot(Frame(), "window-tile-small.png");
    }
}
} // namespace
