/*
 * Checks how a command travels from the main frame to the objects that may handle it, and what the
 * frame does itself for bars, help, window commands and exit. Recording targets at several levels
 * append their names to one shared trace, so a test can compare the path a command took with the
 * expected order. RoutedFrame wires such targets into a real frame and puts the keyboard focus
 * inside the active child before a test dispatches anything. Other tests send commands to a plain
 * or fixture frame and look at the widgets, the enabled state or the opened files afterwards. The
 * last one watches an MDI child through an event filter while it is being deleted.
 */
#include "app/ShellFixture.h"

#include "app/help/ContextHelpMode.h"
#include "app/help/HelpAssistDlg.h"
#include "app/shell/MainFrameResources.h"
#include "app/RecordingOpener.h"
#include "support/TempDir.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/gui/View.h"
#include "support/GuiApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QToolBar>

#include <fstream>
#include <string>
#include <vector>

using namespace shelltest;

using MainFrameShell = ShellTest;

namespace
{
using Trace = std::vector<std::string>;

// What one level of the route does: records that it was asked for a
// command, and handles it when told to.
struct Level
{
    Level(std::string name, Trace& trace) : name(std::move(name)), trace(trace) {}
    bool Ask(zyn::CmdMsg kind)
    {
        // Update queries also come through OnCmdMsg. Recording only real commands keeps them out
        // of the trace, and they are passed on even when handles is set.
        if (kind == zyn::CmdMsg::Command)
            trace.push_back(name);
        return handles && kind == zyn::CmdMsg::Command;
    }
    std::string name;
    // A reference, since all levels of a test write to the same trace; the trace must outlive
    // them.
    Trace& trace;
    bool handles = false;
};

// Records first and then falls back to the handler table of CommandTarget, so handlers added with
// OnCommand still run on a Recorder whose handles flag is false.
class Recorder : public zyn::CommandTarget, public Level
{
public:
    Recorder(std::string name, Trace& trace) : Level(std::move(name), trace) {}
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* ui) override
    {
        return Ask(kind) || CommandTarget::OnCmdMsg(id, kind, ui);
    }
};

class RecordingWidget : public QLineEdit, public Recorder
{
public:
    RecordingWidget(Trace& trace, QWidget* parent) : QLineEdit(parent), Recorder("focus", trace) {}
};

// Takes Level directly instead of Recorder because zyn::View brings its own OnCmdMsg, which has to
// stay the fallback for the route to continue.
class RecordingView : public zyn::View, public Level
{
public:
    RecordingView(std::string name, Trace& trace) : Level(std::move(name), trace) {}
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* ui) override
    {
        return Ask(kind) || zyn::View::OnCmdMsg(id, kind, ui);
    }
};

class RecordingChild : public zyn::MdiChildFrame, public Level
{
public:
    explicit RecordingChild(Trace& trace) : Level("child", trace) {}
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* ui) override
    {
        return Ask(kind) || zyn::MdiChildFrame::OnCmdMsg(id, kind, ui);
    }
};

// A frame with a recording target at every level of the route and the focus
// inside the active MDI child's view.
struct AppReady
{
    // Sits in a base class because bases are constructed before members: the Qt application has to
    // exist before RoutedFrame's member initializers create widgets.
    AppReady() { zyn::test::EnsureApplication(); }
};

struct RoutedFrame : AppReady
{
    // Member order matters. The trace comes first because the targets keep a reference to it, and
    // the frame comes after the targets so that it is destroyed before them.
    Trace trace;
    Recorder app{"app", trace};
    Recorder extra{"extra", trace};
    RecordingView ownView{"frame view", trace};
    std::unique_ptr<CMainFrame> frame = MakeFrame(&app);
    RecordingChild* child = nullptr;
    RecordingView* childView = nullptr;
    RecordingWidget* focus = nullptr;

    RoutedFrame()
    {
        child = new RecordingChild(trace); // owned by the MDI area
        childView = new RecordingView("child view", trace);
        // The view is the parent of this widget, so Qt deletes it together with the view.
        focus = new RecordingWidget(trace, childView);
        child->SetView(childView);
        frame->GetMdiArea()->addSubWindow(child);
        child->show();
        frame->SetExtraCommandTarget(&extra);
        frame->SetActiveView(&ownView);
        frame->show();
        frame->activateWindow();
        // activateWindow is only a request to the window system. Setting the active window
        // directly makes Qt treat the frame as active, which a widget needs to become the focus
        // widget.
        QApplication::setActiveWindow(frame.get());
        frame->GetMdiArea()->setActiveSubWindow(child);
        // Comes after the subwindow is activated, since activation can move the focus itself.
        focus->setFocus();
        zyn::test::RunEventLoopUntil([this] { return QApplication::focusWidget() == focus; });
    }
};
} // namespace

TEST(MainFrameRouting, AsksEachLevelInOrderAndStopsAtTheFirstThatHandles)
{
    constexpr std::uint32_t kCommand = 40001;
    RoutedFrame f;
    // Without the focus in place the traces below would differ for a reason unrelated to routing,
    // so the test stops here.
    ASSERT_EQ(QApplication::focusWidget(), f.focus);

    // Nobody handles it: every level is asked in route order; the view is
    // asked twice, as part of the focus chain and again by its child frame.
    EXPECT_FALSE(zyn::DispatchCommand(*f.frame, kCommand));
    EXPECT_EQ(f.trace, (Trace{"focus", "child view", "child", "child view", "frame view", "extra", "app"}));

    // The frame's own table comes after the bars and before the application.
    bool ownRan = false;
    f.frame->OnCommand(kCommand, [&] { ownRan = true; });
    f.trace.clear();
    EXPECT_TRUE(zyn::DispatchCommand(*f.frame, kCommand));
    EXPECT_TRUE(ownRan);
    EXPECT_EQ(f.trace, (Trace{"focus", "child view", "child", "child view", "frame view", "extra"}));

    f.trace.clear();
    // The trace looks the same as in the previous step, because "extra" is recorded in both. The
    // false ownRan is what shows that the extra target now ends the route ahead of the frame's
    // table.
    f.extra.handles = true;
    ownRan = false;
    EXPECT_TRUE(zyn::DispatchCommand(*f.frame, kCommand));
    EXPECT_FALSE(ownRan);
    EXPECT_EQ(f.trace, (Trace{"focus", "child view", "child", "child view", "frame view", "extra"}));

    f.trace.clear();
    // The extra target still handles the command too, so a trace of just "focus" shows that the
    // earlier level wins.
    f.focus->handles = true;
    EXPECT_TRUE(zyn::DispatchCommand(*f.frame, kCommand));
    EXPECT_EQ(f.trace, Trace{"focus"});
}

TEST(MainFrameRouting, BarIdsShowAndHideTheirBar)
{
    Trace trace;
    Recorder app("app", trace);
    auto frame = MakeFrame(&app);
    QToolBar* toolBar = frame->GetToolBar();
    // isHidden tells whether the bar itself was hidden. isVisible would be false here in any case,
    // as the frame is never shown.
    ASSERT_FALSE(toolBar->isHidden());

    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::kToolBarId));
    EXPECT_TRUE(toolBar->isHidden());
    zyn::CmdUIState state(mainframe::kToolBarId);
    zyn::DoUpdate(*frame, state, true);
    // The command stays enabled while the bar is hidden, unchecked, so that it can bring the bar
    // back.
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.check, 0);

    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::kToolBarId));
    EXPECT_FALSE(toolBar->isHidden());
    EXPECT_TRUE(trace.empty()); // the bars answered before the application
}

TEST(MainFrameRouting, NestedRoutingAnswersOnlyTheHelpCommands)
{
    Trace trace;
    Recorder app("app", trace);
    auto frame = MakeFrame(&app);
    // A help folder of our own with the top-level help file F1 opens.
    zyn::test::TempDir helpFolder;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(helpFolder / "zynplen.hix")
        << "<helpindex><toplevel><count>1</count><item><file>top.chm</file></item></toplevel>"
           "<link><count>0</count></link></helpindex>";
    std::ofstream(helpFolder / "top.chm") << "x";
    // The dialog instance and the program folder are static state shared between tests, so both
    // are reset here and again at the end.
    HelpAssistDlg::DestroyInstance();
    HelpAssistDlg::SetProgramFolder(CString(helpFolder.path().string()));
    RecordingOpener opener;
    zyn::OpenerOverride useOpener(opener);

    std::vector<bool> nested;
    // Runs while the outer dispatch of 40002 is still in progress, so each dispatch inside it is a
    // nested one.
    app.OnCommand(40002,
                  [&]
                  {
                      nested.push_back(zyn::DispatchCommand(*frame, mainframe::ID_EDIT_SELECT_ALL));
                      nested.push_back(zyn::DispatchCommand(*frame, 40003));
                      nested.push_back(zyn::DispatchCommand(*frame, mainframe::ID_CONTEXT_HELP));
                      nested.push_back(zyn::DispatchCommand(*frame, mainframe::ID_HELP));
                      nested.push_back(CMainFrame::IsRouting());
                  });
    // 40003 has a handler, so its false result in the nested call comes from the nesting and not
    // from a missing handler.
    app.OnCommand(40003, [] {});
    EXPECT_TRUE(zyn::DispatchCommand(*frame, 40002));
    // In call order: select all and 40003 are refused, both help commands are answered, and
    // IsRouting is true inside the handler.
    EXPECT_EQ(nested, (std::vector<bool>{false, false, true, true, true}));
    EXPECT_FALSE(CMainFrame::IsRouting());
    // Both help requests reached the help handling: Shift+F1 waits for a
    // click, F1 opened the top-level help.
    EXPECT_TRUE(frame->GetContextHelpMode().IsActive());
    frame->GetContextHelpMode().Stop();
    EXPECT_EQ(opener.opened, std::vector<std::string>{(helpFolder / "top.chm").string()});
    HelpAssistDlg::DestroyInstance();
    HelpAssistDlg::SetProgramFolder(CString());
}

TEST(MainFrameRouting, CommandsWithoutHandlerAreDisabledAndWindowCommandsNeedAChild)
{
    // No application target is passed, so what is enabled below is answered without one.
    auto frame = MakeFrame();
    const std::uint32_t needChild[] = {mainframe::ID_CLOSE, mainframe::ID_CLOSE_ALL,
                                       mainframe::ID_WINDOW_CASCADE, mainframe::ID_WINDOW_TILE_HORZ};
    for (std::uint32_t id : {mainframe::ID_FILE_NEW, mainframe::ID_FILE_OPEN, mainframe::ID_FILE_PRINT})
        EXPECT_FALSE(zyn::IsCommandEnabled(*frame, id)) << id;
    for (std::uint32_t id : needChild)
        EXPECT_FALSE(zyn::IsCommandEnabled(*frame, id)) << id;
    EXPECT_TRUE(zyn::IsCommandEnabled(*frame, mainframe::ID_HELP));
    EXPECT_TRUE(zyn::IsCommandEnabled(*frame, mainframe::ID_APP_EXIT));

    QMdiArea* area = frame->GetMdiArea();
    frame->resize(800, 600);
    frame->show();
    std::vector<zyn::MdiChildFrame*> children;
    for (int i = 0; i < 2; ++i)
    {
        auto* child = new zyn::MdiChildFrame(); // owned by the MDI area
        area->addSubWindow(child);
        child->resize(300, 200);
        child->show();
        children.push_back(child);
    }
    area->setActiveSubWindow(children.front());
    for (std::uint32_t id : needChild)
        EXPECT_TRUE(zyn::IsCommandEnabled(*frame, id)) << id;

    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::ID_WINDOW_TILE_HORZ));
    // QRect::intersects is false for rectangles that merely touch, so tiled windows may share a
    // border.
    EXPECT_FALSE(children[0]->geometry().intersects(children[1]->geometry())) << "tiled side by side";
    // Windows with more to show than a title bar: cascaded, they overlap,
    // the later one a title bar lower.
    for (zyn::MdiChildFrame* child : children)
        child->setMinimumSize(300, 200);
    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::ID_WINDOW_CASCADE));
    EXPECT_TRUE(children[0]->geometry().intersects(children[1]->geometry())) << "cascaded over each other";
    EXPECT_NE(children[0]->pos(), children[1]->pos());
}

TEST_F(MainFrameShell, ExitClosesTheMainWindow)
{
    StartShell({"Alpha"});
    // Shown first, so that the final visibility check can only pass if the command took the window
    // away.
    Frame().show();
    ASSERT_TRUE(zyn::IsCommandEnabled(Frame(), mainframe::ID_APP_EXIT));
    EXPECT_TRUE(zyn::DispatchCommand(Frame(), mainframe::ID_APP_EXIT));
    EXPECT_FALSE(Frame().isVisible());
}

// The edit update handlers sit with the application at the end of the route.
TEST_F(MainFrameShell, CopyIsEnabledOnlyWithASelectionAndPasteOnlyWithClipboardText)
{
    StartShell({});
    auto* edit = new QLineEdit(QStringLiteral("some text"), Frame().centralWidget()); // owned there
    edit->show();
    Frame().activateWindow();
    QApplication::setActiveWindow(&Frame());
    edit->setFocus();
    zyn::test::RunEventLoopUntil([&] { return QApplication::focusWidget() == edit; });
    ASSERT_EQ(QApplication::focusWidget(), edit);

    // Starts from a known state, whatever gaining the focus did to the selection.
    edit->deselect();
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), mainframe::ID_EDIT_COPY));
    edit->selectAll();
    EXPECT_TRUE(zyn::IsCommandEnabled(Frame(), mainframe::ID_EDIT_COPY));

    // The clipboard is shared with other tests and possibly other programs, so its content is set
    // explicitly for both cases.
    QApplication::clipboard()->clear();
    EXPECT_FALSE(zyn::IsCommandEnabled(Frame(), mainframe::ID_EDIT_PASTE));
    QApplication::clipboard()->setText(QStringLiteral("x"));
    EXPECT_TRUE(zyn::IsCommandEnabled(Frame(), mainframe::ID_EDIT_PASTE));
}

TEST(MainFrameRouting, CloseAllStopsAtAChildThatStays)
{
    class Stubborn : public zyn::MdiChildFrame
    {
    protected:
        // An ignored close event makes QWidget::close fail and leaves the window open.
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };
    auto frame = MakeFrame();
    QMdiArea* area = frame->GetMdiArea();
    frame->show();
    auto* stubborn = new Stubborn(); // owned by the MDI area
    area->addSubWindow(stubborn);
    stubborn->show();
    auto* normal = new zyn::MdiChildFrame(); // owned by the MDI area
    area->addSubWindow(normal);
    normal->show();
    area->setActiveSubWindow(normal);

    EXPECT_TRUE(zyn::DispatchCommand(*frame, mainframe::ID_CLOSE_ALL)); // returns: no endless loop
    // Waits for one window or fewer, so the loop also ends if both children go; the assertion on
    // the size then reports it.
    zyn::test::RunEventLoopUntil([&] { return area->subWindowList().size() <= 1; });
    const QList<QMdiSubWindow*> left = area->subWindowList();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.front(), stubborn);
}

TEST(MainClientWnd, AChildIsDisabledAndHiddenBeforeItGoes)
{
    // Sees the deletion after the MDI area did (filters run newest first).
    class Probe : public QObject
    {
    public:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::DeferredDelete)
            {
                // The cast holds because the filter is installed on the MDI child alone, which is
                // a widget.
                auto* sub = static_cast<QWidget*>(watched);
                seen = true;
                enabled = sub->isEnabled();
                hidden = sub->isHidden();
            }
            // Lets the event through, so the deletion goes ahead.
            return false;
        }
        bool seen = false;
        // Both defaults are the opposite of what the test expects, so values that were never
        // updated cannot pass.
        bool enabled = true;
        bool hidden = false;
    } probe;
    auto frame = MakeFrame();
    frame->show();
    auto* child = new zyn::MdiChildFrame(); // owned by the MDI area
    // Installed before the child joins the area: a filter the area adds later runs earlier, and
    // the probe then sees the state it left behind.
    child->installEventFilter(&probe);
    frame->GetMdiArea()->addSubWindow(child);
    child->show();
    // Posts the DeferredDelete event the probe waits for; a plain delete would not send it. The
    // child must not be touched after the event loop has run, so the results are read from the
    // probe.
    child->deleteLater();
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return probe.seen; }));
    EXPECT_FALSE(probe.enabled);
    EXPECT_TRUE(probe.hidden);
}
