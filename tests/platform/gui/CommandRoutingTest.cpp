/*
 * Exercises the way a numbered command travels from a menu, toolbar or caller through a chain of
 * targets to the first handler that takes it. The same route answers update requests, which decide
 * whether an element is enabled, checked or renamed. The first tests use bare targets and
 * journals. The later ones attach the routing to Qt actions, menus, toolbars and status panes,
 * which are refreshed by a direct call, when a menu is about to show, or by the idle driver.
 */
#include "platform/gui/AppObject.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/CommandTarget.h"
#include "support/GuiApplication.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using zyn::CmdMsg;
using zyn::CommandTarget;

// A target that records which of its handlers ran, in one shared journal.
class RecordingTarget : public CommandTarget
{
public:
    // The journal is held by reference and shared between targets, so it must outlive them.
    RecordingTarget(std::string name, std::vector<std::string>& journal) : m_name(std::move(name)), m_journal(journal)
    {
    }
    void Handle(std::uint32_t id)
    {
        // The handler captures this, so the target must stay at its address for as long as the
        // handler can run.
        OnCommand(id, [this, id] { m_journal.push_back(m_name + ":" + std::to_string(id)); });
    }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

// A target routing along a chain the way frames do: the others first, then
// its own table.
class ChainTarget : public CommandTarget
{
public:
    // Pointers are not owned, and null entries are allowed.
    std::vector<CommandTarget*> chain;
    bool OnCmdMsg(std::uint32_t id, CmdMsg kind, zyn::CmdUI* ui) override
    {
        // The own table is asked only when nobody on the chain has taken the message, because the
        // or stops at the first true.
        return zyn::RouteCmdMsg(chain, id, kind, ui) || CommandTarget::OnCmdMsg(id, kind, ui);
    }
};

// Command 100 is handled by view and doc, and the earlier one, view, gets it. Command 200 passes
// view, which has no entry, and stops at doc before app. Command 400 has no handler, so dispatch
// returns false.
TEST(CommandRouting, FirstHandlerOnTheChainWinsAndTargetsWithoutHandlerPassOn)
{
    std::vector<std::string> journal;
    RecordingTarget view("view", journal), doc("doc", journal), app("app", journal);
    view.Handle(100);
    doc.Handle(100);
    doc.Handle(200);
    app.Handle(200);
    app.Handle(300);
    ChainTarget root;
    // The null in the middle checks that routing steps over an empty place and still reaches doc
    // and app.
    root.chain = {&view, nullptr, &doc, &app};

    EXPECT_TRUE(zyn::DispatchCommand(root, 100));
    EXPECT_TRUE(zyn::DispatchCommand(root, 200));
    EXPECT_TRUE(zyn::DispatchCommand(root, 300));
    EXPECT_FALSE(zyn::DispatchCommand(root, 400));
    EXPECT_EQ(journal, (std::vector<std::string>{"view:100", "doc:200", "app:300"}));
}

TEST(CommandRouting, RangesAndReplacedHandlers)
{
    std::vector<std::uint32_t> seen;
    CommandTarget target;
    // Both ends belong to the range: 57616 and 57631 run the handler below, while their neighbours
    // 57615 and 57632 do not.
    target.OnCommandRange(57616, 57631, [&](std::uint32_t id) { seen.push_back(id); });
    target.OnCommand(57620, [&] { seen.push_back(1); }); // a later, narrower entry wins
    target.OnCommand(500, [&] { seen.push_back(2); });
    target.OnCommand(500, [&] { seen.push_back(3); }); // registering again replaces

    // Six commands leave four entries: the two outside the range add nothing, 57620 adds 1 from
    // the narrower entry, and 500 adds 3 from the handler registered last.
    for (std::uint32_t id : {57615u, 57616u, 57620u, 57631u, 57632u, 500u})
        zyn::DispatchCommand(target, id);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{57616, 1, 57631, 3}));
    EXPECT_TRUE(target.HasOwnHandler(57625));
    EXPECT_FALSE(target.HasOwnHandler(57632));
    // A probe asks whether a handler exists, so it needs no update object and must have no side
    // effect.
    EXPECT_TRUE(target.OnCmdMsg(57625, CmdMsg::Probe, nullptr));
    EXPECT_EQ(seen.size(), 4u) << "a probe must not run the handler";
}

TEST(CommandRouting, UpdateStateDecidedByUpdateHandlerOrByAnyCommandHandler)
{
    CommandTarget doc, app;
    app.OnCommand(1, [] {});
    doc.OnUpdate(1, [](zyn::CmdUI& ui) { ui.Enable(false); }); // update beats the command handler
    app.OnCommand(2, [] {}); // no update handler: enabled
    doc.OnUpdate(3, [](zyn::CmdUI& ui) { ui.SetCheck(1); }); // checks only, no command: disabled
    app.OnCommand(4, [] {});
    doc.OnUpdate(4, [](zyn::CmdUI& ui) { ui.SetText("Four"); }); // renames only: enabled by the handler
    // 5: nothing anywhere: disabled.
    ChainTarget root;
    // doc comes first, so its update handlers are met before the command handlers in app.
    root.chain = {&doc, &app};

    struct Case
    {
        std::uint32_t id;
        bool enabled;
        int check;
        const char* text;
    };
    // A check of -1 and an empty text mean that no handler set them. Case 3 shows that setting a
    // check does not enable an element, and case 4 that setting only the text leaves the decision
    // to whether a command handler exists.
    const Case cases[] = {{1, false, -1, ""}, {2, true, -1, ""}, {3, false, 1, ""}, {4, true, -1, "Four"},
                          {5, false, -1, ""}};
    for (const Case& c : cases)
    {
        zyn::CmdUIState state(c.id);
        // The last argument asks for elements without any handler to be disabled.
        zyn::DoUpdate(root, state, true);
        EXPECT_EQ(state.enabled, c.enabled) << c.id;
        EXPECT_EQ(state.check, c.check) << c.id;
        EXPECT_STREQ(state.text, c.text) << c.id;
        // The direct question must agree with what a full update of an element decides.
        EXPECT_EQ(zyn::IsCommandEnabled(root, c.id), c.enabled) << c.id;
    }

    // Without disable-if-no-handler (the class library's popup menus), an
    // element nobody handles keeps its state.
    zyn::CmdUIState untouched(5);
    zyn::DoUpdate(root, untouched, false);
    EXPECT_TRUE(untouched.enabled);
    EXPECT_FALSE(untouched.EnableChanged());
}

TEST(CommandRouting, ActionsCarryIdsAndRouteWhenTriggered)
{
    zyn::test::EnsureApplication();
    std::vector<std::string> journal;
    RecordingTarget app("app", journal);
    app.Handle(57600);
    QObject context;
    QAction* action = zyn::MakeCommandAction(&context, 57600, "&New");
    QAction* stray = zyn::MakeCommandAction(&context, 57601, "&Open");
    zyn::ConnectCommand(*action, app, &context);
    zyn::ConnectCommand(*stray, app, &context);

    EXPECT_EQ(zyn::CommandIdOf(*action), 57600u);
    QAction plain;
    // Zero stands for an action that carries no command.
    EXPECT_EQ(zyn::CommandIdOf(plain), 0u);
    action->trigger();
    stray->trigger(); // nobody handles 57601: nothing happens
    EXPECT_EQ(journal, (std::vector<std::string>{"app:57600"}));
}

TEST(CommandRouting, ActionUpdateAppliesEnableCheckAndText)
{
    zyn::test::EnsureApplication();
    CommandTarget app;
    // The update handler reads this by reference on each pass, so changing it and updating again
    // is enough to change the action.
    bool checked = true;
    app.OnCommand(10, [] {});
    app.OnUpdate(10, [&](zyn::CmdUI& ui) {
        ui.SetCheck(checked ? 1 : 0);
        ui.SetText("&Output");
    });
    app.OnUpdate(11, [](zyn::CmdUI& ui) { ui.Enable(false); });
    QMenu menu;
    QAction* output = menu.addAction("x");
    zyn::SetCommandId(*output, 10);
    QAction* off = menu.addAction("y");
    zyn::SetCommandId(*off, 11);
    // Nothing is registered for 12, so it is the true passed to UpdateActions that disables this
    // action, whereas 11 is disabled by its own handler.
    QAction* orphan = menu.addAction("z");
    zyn::SetCommandId(*orphan, 12);
    // A separator is a QAction in the menu too, one without a command, and the update has to cope
    // with it.
    menu.addSeparator();

    zyn::UpdateActions(menu, app, true);
    EXPECT_TRUE(output->isEnabled());
    // The action was never made checkable here; setting a check from the update handler does that.
    EXPECT_TRUE(output->isCheckable());
    EXPECT_TRUE(output->isChecked());
    EXPECT_EQ(output->text(), "&Output");
    EXPECT_FALSE(off->isEnabled());
    EXPECT_FALSE(orphan->isEnabled());

    checked = false;
    zyn::UpdateActions(menu, app, true);
    EXPECT_FALSE(output->isChecked());
    EXPECT_EQ(zyn::FindCommandAction(menu, 11), off);
    EXPECT_EQ(zyn::FindCommandAction(menu, 99), nullptr);
}

TEST(CommandRouting, MenuIsUpdatedWhenAboutToShow)
{
    zyn::test::EnsureApplication();
    CommandTarget app;
    QMenu menu;
    QAction* action = menu.addAction("Copy");
    zyn::SetCommandId(*action, 57634);
    QObject context;
    zyn::ConnectMenuUpdates(menu, app, &context);
    // Connecting alone changes nothing; the state is worked out each time the menu is about to
    // show. That is why a handler added between two showings takes effect at the second.
    ASSERT_TRUE(action->isEnabled());
    emit menu.aboutToShow();
    EXPECT_FALSE(action->isEnabled());
    app.OnCommand(57634, [] {});
    emit menu.aboutToShow();
    EXPECT_TRUE(action->isEnabled());
}

TEST(CommandRouting, ToolbarActionWithoutHandlerIsDisabledAfterAnIdlePass)
{
    zyn::test::EnsureApplication();
    zyn::AppObject app;
    app.OnCommand(57600, [] {});
    app.OnUpdate(59137, [](zyn::CmdUI& ui) { ui.SetText("CAP"); });
    QToolBar bar;
    QAction* handled = zyn::MakeCommandAction(&bar, 57600, "New");
    QAction* unhandled = zyn::MakeCommandAction(&bar, 57601, "Open");
    bar.addAction(handled);
    bar.addAction(unhandled);
    bar.show();
    QLabel pane("initial");
    zyn::StatusPanesUpdater panes(app);
    panes.AddPane(pane, 59137);
    zyn::ActionsUpdater bars(bar, app);
    // Both updaters are registered by reference. They are local objects declared after app and so
    // are destroyed before it, which is why they are removed again at the end.
    app.AddCommandUISource(bars);
    app.AddCommandUISource(panes);

    app.GetIdleDriver().Start();
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return !unhandled->isEnabled(); }));
    app.GetIdleDriver().Stop();
    EXPECT_TRUE(handled->isEnabled());
    // Command 59137 has an update handler but no command handler. For a pane that does not count
    // as disabled, so its text is shown.
    EXPECT_EQ(pane.text(), "CAP");
    app.RemoveCommandUISource(bars);
    app.RemoveCommandUISource(panes);
}

TEST(CommandRouting, DisabledStatusPaneShowsNoTextUntilEnabledAgain)
{
    zyn::test::EnsureApplication();
    CommandTarget app;
    bool on = false;
    // The text is set on every pass, even while disabled, so an empty pane comes from the disabled
    // state and not from a missing text.
    app.OnUpdate(1, [&](zyn::CmdUI& ui) {
        ui.SetText("NUM");
        ui.Enable(on);
    });
    QLabel pane;
    zyn::StatusPanesUpdater panes(app);
    panes.AddPane(pane, 1);
    panes.UpdateCommandUI(true);
    EXPECT_EQ(pane.text(), "");
    on = true;
    panes.UpdateCommandUI(true);
    EXPECT_EQ(pane.text(), "NUM");

    // A pane nobody updates keeps its text.
    QLabel fixed("Ready");
    panes.AddPane(fixed, 2);
    panes.UpdateCommandUI(true);
    EXPECT_EQ(fixed.text(), "Ready");
}
} // namespace
