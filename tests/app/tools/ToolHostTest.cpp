/*
 * Checks how the application hosts its tools: it creates them from a list of class names, keeps a
 * ToolInfo record for each, and passes them projects, notifications, commands and idle time. The
 * fake tools write their calls to the journal, and behaviour[name] makes one handle a command,
 * throw, or act in the middle of a call. A test usually calls Start, clears the journal, triggers
 * one pass and compares the lines in order. Tests that start the application several times reset
 * app and then clear the tools map before the next Start.
 */
#include "app/SpineFixture.h"

#include "log/core/LogChannel.h"
#include "log/core/LogListeners.h"
#include "log/streams/tostream.h"
#include "project/QVProject.h"
#include "support/GuiApplication.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QTreeWidget>
#include <QTreeWidgetItem>

using namespace spine_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace
{
// The tests also use kCommand + 1, as a command that nobody handles.
constexpr std::uint32_t kCommand = 33000;

// Turns "ToolA.created" into "ToolA" and keeps the journal's order, so the result shows the order
// of creation as well. rfind with position 0 is a prefix test that leaves out lines of other
// objects.
std::vector<std::string> CreatedTools(const Journal& journal)
{
    std::vector<std::string> created;
    for (const std::string& line : journal.lines)
    {
        const auto dot = line.find(".created");
        if (dot != std::string::npos && line.rfind("Tool", 0) == 0)
            created.push_back(line.substr(0, dot));
    }
    return created;
}
} // namespace

TEST_F(SpineTest, ToolsAreCreatedFromTheConfiguredClassNames)
{
    struct Case
    {
        const char* list;
        std::vector<std::string> created;
    };
    // Commas and blanks both separate names, and empty pieces are dropped: " ToolA,,ToolB " gives
    // two tools. Creation follows the order of the list, and an unknown name is passed over
    // without stopping the names after it.
    const std::vector<Case> cases = {
        {"ToolA,ToolC", {"ToolA", "ToolC"}},
        {" ToolA,,ToolB ", {"ToolA", "ToolB"}},
        {"ToolB ToolA", {"ToolB", "ToolA"}},
        {"toola,TOOLB,ToolC", {"ToolC"}}, // class names are matched exactly
        {"ToolA,NoSuchTool,ToolB", {"ToolA", "ToolB"}},
        {"", {}},
        {" , ,", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.list);
        journal.lines.clear();
        // Must be set before Start, which creates the tools from it.
        toolsToLoad = c.list;
        Start();
        EXPECT_EQ(CreatedTools(journal), c.created);
        EXPECT_EQ(app->GetToolInfos().size(), c.created.size());
        for (ToolInfo* info : app->GetToolInfos())
            EXPECT_EQ(info->active, 1);
        // The application goes first, then the fixture's names, so the next round cannot find a
        // tool of the last one.
        app.reset();
        tools.clear();
    }
}

TEST_F(SpineTest, ActivationAddsAndRemovesTheOutputPaneAfterTheExistingOnes)
{
    // Replaces the frame factory so that one pane exists before any tool is activated. The hook
    // must be set before Start; ownership goes to the caller, and the fixture keeps only the plain
    // pointer.
    hooks.createMainFrame = [this](CProjMgrApp&) -> std::unique_ptr<zyn::IMainFrame>
    {
        auto made = std::make_unique<FakeMainFrame>(journal);
        made->outputBar.GetPane("Existing", true, -1);
        frame = made.get();
        return made;
    };
    Start();
    EXPECT_THAT(frame->outputBar.Names(), ElementsAre("Existing", "ToolA", "ToolB", "ToolC"));

    ToolInfo* b = app->FindToolInfo(Tool("ToolB"));
    // SetActive returns the state before the call: 1 when switching off, 0 when it was already
    // off, and 0 again when switching back on.
    EXPECT_EQ(b->SetActive(0), 1);
    EXPECT_THAT(frame->outputBar.Names(), ElementsAre("Existing", "ToolA", "ToolC"));
    EXPECT_EQ(b->SetActive(0), 0); // unchanged: nothing happens
    EXPECT_EQ(b->SetActive(1), 0);
    // A pane that comes back is added at the end, so ToolB now stands after ToolC and not in its
    // old place.
    EXPECT_THAT(frame->outputBar.Names(), ElementsAre("Existing", "ToolA", "ToolC", "ToolB"));
}

TEST_F(SpineTest, ASecondProjectHandOutClearsEachToolsChannelFirst)
{
    toolsToLoad = "ToolA,ToolB";
    // The stream writes to the channel with the tool's name, the same one GetLogChannel returns
    // below.
    tostream toolLog("ToolA");
    toolLog << "written during start-up" << std::endl;
    const int before = static_cast<int>(GetLogChannel("ToolA").GetLineCount());
    ASSERT_GT(before, 0);

    Start();
    SpineTool* a = Tool("ToolA");
    // The tool notes its channel's line count each time SetProject is called, so this list holds
    // one number per hand-out.
    EXPECT_THAT(a->channelLinesAtSetProject, ElementsAre(before)); // the first hand-out clears nothing

    toolLog << "written while the first project was open" << std::endl;
    QVProject second;
    app->SetProjectOnTools(&second);
    // The 0 proves the order: the channel was already empty when the tool received the second
    // project.
    EXPECT_THAT(a->channelLinesAtSetProject, ElementsAre(before, 0));
    EXPECT_EQ(a->lastProject, &second);

    toolLog << "more" << std::endl;
    app->SetProjectOnTools(nullptr); // handing out no project clears nothing
    // Exactly one line is left, the "more" written after the last clearing.
    EXPECT_EQ(a->channelLinesAtSetProject.back(), 1);
    // Gives the tools the application's own project again; the last hand-out was null, and the
    // project before it is a local of this test.
    app->SetProjectOnTools(app->GetProject());
}

TEST_F(SpineTest, InactiveToolsGetNoProjectAndNoNotifications)
{
    Start();
    app->SetToolActive(Tool("ToolB"), 0);
    journal.lines.clear();

    QVProject other;
    app->SetProjectOnTools(&other);
    app->NotifyTools(Tool("ToolA"), 7);
    // Three tools less the inactive ToolB get the project. The notification also skips its sender
    // ToolA, which leaves ToolC.
    EXPECT_THAT(journal.lines, ElementsAre("ToolA.SetProject(project)", "ToolC.SetProject(project)",
                                           "ToolC.OnToolNotify(ToolA,7)"));
    // "other" ends with this test, so the tools must let go of it first.
    app->SetProjectOnTools(app->GetProject());
}

TEST_F(SpineTest, NotifyToolsSkipsTheSenderAndSwallowsExceptions)
{
    Start();
    behaviour["ToolA"].throwOnNotify = true;
    journal.lines.clear();
    app->NotifyTools(Tool("ToolB"), 3);
    // ToolA's line is there because the call is noted before it throws. ToolC's line shows that
    // the pass went on after the exception.
    EXPECT_THAT(journal.lines, ElementsAre("ToolA.OnToolNotify(ToolB,3)", "ToolC.OnToolNotify(ToolB,3)"));

    // The project relays it unchanged.
    journal.lines.clear();
    // A null sender matches no tool, so nobody is skipped and all three are called.
    app->GetProject()->NotifyTools(nullptr, 4);
    EXPECT_THAT(journal.With("Tool"), ElementsAre("ToolA.OnToolNotify(null,4)", "ToolB.OnToolNotify(null,4)",
                                                  "ToolC.OnToolNotify(null,4)"));
}

TEST_F(SpineTest, StateFlagsFollowTheTreeStateImage)
{
    Start();
    frame->tree = std::make_unique<QTreeWidget>();
    auto* item = new QTreeWidgetItem(frame->tree.get(), QStringList{"ToolA"});
    ToolInfo* info = app->FindToolInfo(Tool("ToolA"));
    // The test links the record to the item itself; the state image is stored in the data of this
    // item's column 0.
    info->treeItem = item;
    auto image = [&] { return item->data(0, ToolInfo::kTreeStateRole).toInt(); };

    // The setter returns 1 for a tool that the host knows, and it refreshes the image on its own.
    // The images checked here fit 1 + modified + 2 * status + 4 * sub-status: modified alone gives
    // 2, with the status 4, with all three 8.
    EXPECT_EQ(app->SetToolModified(Tool("ToolA"), 1), 1);
    EXPECT_EQ(image(), 2);
    EXPECT_EQ(app->SetToolStatusFlag(Tool("ToolA"), 1), 1);
    EXPECT_EQ(image(), 4);
    // Written straight into the record, past any setter, so the image has to be refreshed by hand.
    info->subStatus = 1;
    info->UpdateTreeState();
    EXPECT_EQ(image(), 8);
    EXPECT_EQ(app->GetToolSubStatusFlag(Tool("ToolA")), 1);

    // Clearing the status clears the sub-status with it.
    app->SetToolStatusFlag(Tool("ToolA"), 0);
    EXPECT_EQ(info->subStatus, 0);
    EXPECT_EQ(image(), 2);
    app->SetToolModified(Tool("ToolA"), 0);
    EXPECT_EQ(image(), 1);

    // Without the tree the item is not touched.
    QTreeWidgetItem loose;
    // The order matters: the tree owns the old item and deletes it in reset(), so the record is
    // pointed at another item first.
    info->treeItem = &loose;
    frame->tree.reset();
    // The flag is still set and 1 returned; only the image is left alone, so the item has no data
    // under this role.
    EXPECT_EQ(app->SetToolModified(Tool("ToolA"), 1), 1);
    EXPECT_FALSE(loose.data(0, ToolInfo::kTreeStateRole).isValid());
    // "loose" lives on the stack, so the record must drop it before the test returns.
    info->treeItem = nullptr;
}

TEST_F(SpineTest, FlagQueriesByToolAndForAnyTool)
{
    Start();
    // A complete tool that was never given to the host. It borrows ToolA's behaviour entry only
    // because the constructor needs one.
    SpineTool stranger("Stranger", journal, behaviour["ToolA"]);

    // A null tool asks whether any tool has the flag: 0 at first, and 1 as soon as ToolB is
    // modified.
    EXPECT_EQ(app->IsToolModified(nullptr), 0);
    app->SetToolModified(Tool("ToolB"), 1);
    app->SetToolStatusFlag(Tool("ToolC"), 1);
    EXPECT_EQ(app->IsToolModified(nullptr), 1);
    EXPECT_EQ(app->IsToolModified(Tool("ToolA")), 0);
    EXPECT_EQ(app->IsToolModified(Tool("ToolB")), 1);
    EXPECT_EQ(app->GetToolStatusFlag(nullptr), 1);
    EXPECT_EQ(app->GetToolSubStatusFlag(nullptr), 0);

    // A tool the host does not know.
    EXPECT_EQ(app->SetToolModified(&stranger, 1), 0);
    EXPECT_EQ(app->SetToolStatusFlag(&stranger, 1), 0);
    EXPECT_EQ(app->IsToolModified(&stranger), 0);
    EXPECT_EQ(app->GetToolStatusFlag(&stranger), 0);
    EXPECT_EQ(app->GetToolSubStatusFlag(&stranger), 0);
    EXPECT_FALSE(app->IsToolActive(&stranger));
    EXPECT_EQ(app->SetToolActive(&stranger, 0), 0);

    // Through the project.
    QVProject* project = app->GetProject();
    EXPECT_EQ(project->SetToolModified(Tool("ToolA"), 1), 1);
    EXPECT_EQ(project->IsToolModified(Tool("ToolA")), 1);
    // The status was set through the application above, so the project reads the host's records
    // and keeps no copy of its own.
    EXPECT_EQ(project->GetToolStatusFlag(Tool("ToolC")), 1);
    // Returns the state before the call, and ToolC was still active.
    EXPECT_EQ(project->SetToolActive(Tool("ToolC"), 0), 1);
    EXPECT_FALSE(app->IsToolActive(Tool("ToolC")));
    EXPECT_EQ(project->GetToolReservedFlag(Tool("ToolA")), 0);
}

TEST_F(SpineTest, FindActiveToolByExactName)
{
    Start();
    EXPECT_EQ(app->FindActiveTool("ToolB"), Tool("ToolB"));
    EXPECT_EQ(app->GetProject()->FindActiveTool("ToolB"), Tool("ToolB"));
    EXPECT_EQ(app->FindActiveTool("toolb"), nullptr);
    EXPECT_EQ(app->FindActiveTool("Nobody"), nullptr);
    app->SetToolActive(Tool("ToolB"), 0);
    // A deactivated tool is not found, although it is still loaded.
    EXPECT_EQ(app->FindActiveTool("ToolB"), nullptr);
}

TEST_F(SpineTest, UnloadToolRemovesItsRecordPaneAndTool)
{
    Start();
    app->UnloadTool(Tool("ToolB"));
    EXPECT_TRUE(journal.Has("ToolB.destroyed"));
    EXPECT_TRUE(journal.Has("bar.remove(ToolB)"));
    EXPECT_EQ(app->GetToolInfos().size(), 2u);
    // The tool has been destroyed, so its name must leave the fixture's map too, or Tool("ToolB")
    // would still find it.
    tools.erase("ToolB");

    SpineTool stranger("Stranger", journal, behaviour["ToolA"]);
    // Neither an unknown tool nor null changes the list; the count stays at 2.
    app->UnloadTool(&stranger);
    app->UnloadTool(nullptr);
    EXPECT_EQ(app->GetToolInfos().size(), 2u);
}

TEST_F(SpineTest, WithoutTheApplicationTheProjectAnswersAsForAnUnknownTool)
{
    // Start is not called here, so the project has no application to pass its calls on to.
    QVProject project;
    EXPECT_EQ(project.FindActiveTool("ToolA"), nullptr);
    EXPECT_EQ(project.SetToolModified(nullptr, 1), 0);
    EXPECT_EQ(project.IsToolModified(nullptr), 0);
    project.NotifyTools(nullptr, 1);
}

// While ToolA is being called it unloads ToolB. Each kind of pass must then leave out ToolB, which
// no longer exists, and still reach ToolC. A pass over a plain copy of the list made at the start
// would call the destroyed tool.
TEST_F(SpineTest, AToolUnloadedByAnotherDuringAPassIsNotCalledAgain)
{
    struct Case
    {
        const char* call;
        std::function<void(CProjMgrApp&)> pass;
        std::vector<std::string> called;
    };
    // The name in the first column must equal the one the fake tool passes to its "during" hook,
    // since it decides in which call ToolB is unloaded. No tool handles kCommand here, so the
    // command pass goes on to the last one.
    const std::vector<Case> cases = {
        {"OnIdle", [](CProjMgrApp& a) { a.OnIdle(1); }, {"ToolA.OnIdle(1)", "ToolC.OnIdle(1)"}},
        {"OnCmdMsg",
         [](CProjMgrApp& a) { a.OnCmdMsg(kCommand, zyn::CmdMsg::Command, nullptr); },
         {"ToolA.OnCmdMsg(33000)", "ToolC.OnCmdMsg(33000)"}},
        {"OnToolNotify",
         [](CProjMgrApp& a) { a.NotifyTools(nullptr, 1); },
         {"ToolA.OnToolNotify(null,1)", "ToolC.OnToolNotify(null,1)"}},
        {"CloseTool", [](CProjMgrApp& a) { a.CloseAllDocuments(false); }, {"ToolA.CloseTool", "ToolC.CloseTool"}},
        {"Save", [](CProjMgrApp& a) { a.SaveAllModified(); }, {"ToolA.Save", "ToolC.Save"}},
        {"SetProject",
         [](CProjMgrApp& a) { a.SetProjectOnTools(a.GetProject()); },
         {"ToolA.SetProject(project)", "ToolC.SetProject(project)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        Start();
        for (const char* name : {"ToolA", "ToolB", "ToolC"})
            app->SetToolModified(Tool(name), 1);
        // Runs inside ToolA's own calls. The name is copied into a std::string because the hook is
        // stored in the fixture. The check on Tool("ToolB") makes a repeated call do nothing once
        // the name has been erased.
        behaviour["ToolA"].during = [this, call = std::string(c.call)](const std::string& now)
        {
            if (now == call && Tool("ToolB"))
            {
                app->UnloadTool(Tool("ToolB"));
                tools.erase("ToolB");
            }
        };
        journal.lines.clear();

        c.pass(*app);

        std::vector<std::string> called;
        // A pass can cause other calls as well, so only lines that contain the name of the call
        // are compared.
        for (const std::string& line : journal.With("Tool"))
            if (line.find(c.call) != std::string::npos)
                called.push_back(line);
        EXPECT_EQ(called, c.called);
        EXPECT_TRUE(journal.Has("ToolB.destroyed"));
        // Removed before the application is destroyed, so that calls made during shutdown do not
        // run the hook.
        behaviour["ToolA"].during = nullptr;
        app.reset();
        tools.clear();
    }
}

// ---------------------------------------------------------------------------
// Routing

TEST_F(SpineTest, RoutingAsksTheActiveToolFirstThenTheOthersInOrder)
{
    Start();
    // ToolA never handles the command, while ToolB and ToolC both would. Routing ends at the first
    // one that does, so the list of asked tools shows where it began: from the top it is A, B, and
    // with ToolC active it is C alone.
    behaviour["ToolB"].handles = {kCommand};
    behaviour["ToolC"].handles = {kCommand};

    struct Case
    {
        const char* what;
        std::function<void(FakeMainFrame&)> setup;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases = {
        {"no active tool", [](FakeMainFrame&) {}, {"ToolA", "ToolB"}},
        {"project bar tab", [this](FakeMainFrame& f) { f.selectedTabTool = Tool("ToolC"); }, {"ToolC"}},
        {"tool view overrides the tab",
         [this](FakeMainFrame& f)
         {
             // The tab says ToolC and the view says ToolA. If the tab won, only ToolC would be
             // asked. ToolA is active and also first in the list, yet it is asked just once.
             f.selectedTabTool = Tool("ToolC");
             f.activeChild = {zyn::IMainFrame::ActiveChild::ToolView, Tool("ToolA")};
         },
         {"ToolA", "ToolB"}},
        {"a child without tool view means no active tool",
         [this](FakeMainFrame& f)
         {
             // The selected tab must not count while such a child is active; otherwise ToolC would
             // be asked first.
             f.selectedTabTool = Tool("ToolC");
             f.activeChild = {zyn::IMainFrame::ActiveChild::NoToolView, nullptr};
         },
         {"ToolA", "ToolB"}},
        {"a tool view with no tool",
         [](FakeMainFrame& f) {
             f.activeChild = {zyn::IMainFrame::ActiveChild::ToolView, nullptr};
         },
         {"ToolA", "ToolB"}},
        // Last: the deactivation stays.
        {"an inactive tool is still asked",
         [this](FakeMainFrame&) { app->SetToolActive(Tool("ToolA"), 0); },
         {"ToolA", "ToolB"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both sources of the active tool are reset, so a case starts with none and sets only what
        // it needs.
        frame->selectedTabTool = nullptr;
        frame->activeChild = {};
        c.setup(*frame);
        journal.lines.clear();
        EXPECT_TRUE(app->OnCmdMsg(kCommand, zyn::CmdMsg::Command, nullptr));
        std::vector<std::string> asked;
        for (const std::string& line : journal.With("Tool"))
            if (line.find(".OnCmdMsg") != std::string::npos)
                asked.push_back(line.substr(0, line.find('.')));
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(SpineTest, AThrowingToolLogsOneLineAndEndsRoutingAmongTheTools)
{
    struct Case
    {
        const char* what;
        std::string thrower;
        std::string activeTab; // the project bar's selected tool, "" for none
        std::string wouldHandle;
    };
    // In both cases the tool that would handle the command comes after the thrower: ToolB after
    // ToolA in list order, and ToolA after ToolC because the active tool is asked first.
    const std::vector<Case> cases = {
        {"a tool asked in list order", "ToolA", "", "ToolB"},
        {"the active tool, asked first", "ToolC", "ToolC", "ToolA"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Start();
        // Starts listening after Start, so lines written during start-up are not counted.
        ChannelLines errorLog("Error Log");
        // Goes through every entry because the behaviour outlives a case: the thrower and handler
        // of the case before must be switched off.
        for (auto& [name, b] : behaviour)
        {
            b.throwOnCommand = name == c.thrower;
            b.handles.clear();
        }
        behaviour[c.wouldHandle].handles = {kCommand};
        frame->selectedTabTool = c.activeTab.empty() ? nullptr : Tool(c.activeTab);
        int appHandled = 0;
        // Registered again in each case, as every Start makes a new application with its own
        // command table.
        app->OnCommand(kCommand, [&] { ++appHandled; });
        journal.lines.clear();

        // True although a tool threw: the exception ends the search among the tools, and the
        // application's own handler then takes the command.
        EXPECT_TRUE(zyn::DispatchCommand(*app, kCommand));

        // A tool that would have handled it is not asked; the application's own table is.
        EXPECT_THAT(journal.With(c.wouldHandle + "."), IsEmpty());
        EXPECT_EQ(appHandled, 1);
        EXPECT_THAT(errorLog.lines,
                    ElementsAre("Tool \"" + c.thrower + "\" caused an exception while calling OnCmdMsg.\n"));

        // Without a handler of its own the command is simply not handled.
        EXPECT_FALSE(zyn::DispatchCommand(*app, kCommand + 1));
        // The thrower was asked about this second command too and threw again, which adds one more
        // line.
        EXPECT_EQ(errorLog.lines.size(), 2u);
        app.reset();
        tools.clear();
    }
}

TEST_F(SpineTest, ToolsHandleUpdatesToo)
{
    Start();
    behaviour["ToolC"].handles = {kCommand};
    // ToolC is the last in order, so the query has to pass ToolA and ToolB before it finds a
    // handler.
    EXPECT_TRUE(zyn::IsCommandEnabled(*app, kCommand));
    EXPECT_FALSE(zyn::IsCommandEnabled(*app, kCommand + 1)); // nobody has it: disabled
}

// ---------------------------------------------------------------------------
// Idle

TEST_F(SpineTest, IdleGoesToEveryToolAndSurvivesAThrowingOne)
{
    Start();
    app->SetToolActive(Tool("ToolC"), 0); // inactive tools still get idle time
    behaviour["ToolA"].throwOnIdle = true;
    journal.lines.clear();

    // For count 0 the result is true, which asks for another idle call, and no tool has been
    // called yet.
    EXPECT_TRUE(app->OnIdle(0)); // count 0 belongs to the framework alone
    EXPECT_THAT(journal.lines, IsEmpty());

    // False means that nobody wants more idle time. A tool that throws counts as not wanting any,
    // and the tools after it are still called.
    EXPECT_FALSE(app->OnIdle(1));
    EXPECT_THAT(journal.lines, ElementsAre("ToolA.OnIdle(1)", "ToolB.OnIdle(1)", "ToolC.OnIdle(1)"));

    behaviour["ToolC"].wantsIdle = true;
    // One tool that wants more is enough, even an inactive one.
    EXPECT_TRUE(app->OnIdle(2));
}

TEST_F(SpineTest, IdleFlushesTheLogListeners)
{
    // Counts flushes only; the other notifications keep the behaviour of the base.
    struct FlushCounter : ILogNotify
    {
        int flushes = 0;
        void OnFlush() override { ++flushes; }
    } counter;
    RegisterLogListener("", &counter);
    Start();
    app->OnIdle(0);
    // No flush for count 0: flushing starts with count 1, as the calls to the tools do.
    EXPECT_EQ(counter.flushes, 0);
    app->OnIdle(1);
    EXPECT_EQ(counter.flushes, 1);
    // The counter is a local object, so it must be unregistered before it goes out of scope.
    UnregisterLogListener("", &counter);
}

TEST_F(SpineTest, IdleDrivenByTheEventLoop)
{
    toolsToLoad = "ToolA";
    Start();
    // As long as a tool wants idle time the loop calls again with a higher count, so count 2 is
    // reached without any further event.
    behaviour["ToolA"].wantsIdle = true;
    // The loop ends once the tool has idled with count 2.
    behaviour["ToolA"].during = [&](const std::string& call)
    {
        // The journal is searched for the count because the hook is told only the name of the
        // call. exit(0) then makes Run return 0.
        if (call == "OnIdle" && journal.Has("ToolA.OnIdle(2)"))
            QCoreApplication::exit(0);
    };
    hooks.terminate = nullptr;
    const zyn::test::MainLoopGuard guard(zyn::test::kEventWaitMs, 1); // in case it does not
    EXPECT_EQ(app->Run(), 0);
    EXPECT_GE(journal.With("ToolA.OnIdle").size(), 2u);
    EXPECT_TRUE(journal.Has("ToolA.OnIdle(1)"));
    EXPECT_TRUE(journal.Has("ToolA.OnIdle(2)"));
}

// ---------------------------------------------------------------------------
// The tool base

TEST(QVToolBase, DefaultsAnswerNothingAndSayWhatIsMissing)
{
    spine_test::Journal journal;
    spine_test::ToolBehaviour behaviour;
    // SpineTool overrides these two methods for its journal. Calling QVTool's versions by name
    // brings the defaults back, so the base itself is checked.
    struct Plain : spine_test::SpineTool
    {
        using SpineTool::SpineTool;
        void OnToolNotify(QVTool* sender, int code) override { QVTool::OnToolNotify(sender, code); }
        bool OnIdle(long count) override { return QVTool::OnIdle(count); }
    } tool("Plain", journal, behaviour);

    EXPECT_FALSE(tool.OnIdle(1));
    EXPECT_EQ(tool.GetToolInterface("anything"), nullptr);
    EXPECT_TRUE(tool.GetPreferencePages().empty());

    // Only output written between the two capture calls is compared. Each default prints one line
    // with the tool's name, in the order of the calls.
    testing::internal::CaptureStdout();
    tool.SetCacheEnable(true);
    tool.ClearCache();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Tool Plain does not implement SetCacheEnable()\nTool Plain does not implement ClearCache()\n");
}
