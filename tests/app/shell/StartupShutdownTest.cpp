/*
 * Runs the application object through start-up, main loop and shut-down with fake tools and frame,
 * and compares the journal of steps and calls with the expected order. Hooks, arguments and the
 * tools to load are set first; Start then builds and starts the application, while Make only
 * builds it, for tests that run a failing start themselves. The journal, the tools and the
 * recorded exit codes belong to the fixture and outlive one application, so a test with several
 * runs clears what it checks in between. Further tests cover saving, recent files, the command
 * line and message boxes in batch runs.
 */
#include "app/SpineFixture.h"

#include "log/core/OutputSettings.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"
#include "support/EventWait.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

using namespace spine_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace
{
// The reference order of start-up. A step that is added, moved or renamed has to be changed here
// and in the full journal of the first test below, which lists the steps again with the calls
// between them.
const std::vector<std::string> kAllSteps = {
    "step:common controls",
    "step:registry root",
    "step:object system",
    "step:busy dialogs off",
    "step:XML check",
    "step:class factories",
    "step:message filter",
    "step:sockets",
    "step:command line",
    "step:suite configuration",
    "step:process flags",
    "step:tools to show",
    "step:splash switch",
    "step:controls and recent files",
    "step:options",
    "step:output settings",
    "step:document templates",
    "step:main frame",
    "step:error log",
    "step:tools",
    "step:bar layout",
    "step:show main frame",
    "step:project",
    "step:tool tree",
    "step:frame title",
    "step:init done",
};

// Gives the steps from the first up to and including the named one: "step:XML check" gives the
// first five. A name that is not in the list gives the whole list, because the loop then never
// breaks.
std::vector<std::string> StepsUpTo(const std::string& last)
{
    std::vector<std::string> steps;
    for (const std::string& step : kAllSteps)
    {
        steps.push_back(step);
        if (step == last)
            break;
    }
    return steps;
}
} // namespace

TEST_F(SpineTest, StartupRunsEveryStepInOrderAndHandsTheProjectToEachTool)
{
    toolsToLoad = "ToolA,ToolB";
    Start();

    // The whole journal is compared, so an additional call fails the test just as a missing one
    // does. The frame exists before the tools, because each tool is added to the bar before it is
    // initialised. The project is handed out only after all tools are initialised and the frame is
    // shown.
    EXPECT_THAT(journal.lines, ElementsAreArray(std::vector<std::string>{
                                   "step:common controls",
                                   "step:registry root",
                                   "registry(Corvant,ZYN Quillane)",
                                   "step:object system",
                                   "step:busy dialogs off",
                                   "step:XML check",
                                   "step:class factories",
                                   "step:message filter",
                                   "step:sockets",
                                   "step:command line",
                                   "step:suite configuration",
                                   "step:process flags",
                                   "step:tools to show",
                                   "step:splash switch",
                                   "step:controls and recent files",
                                   "step:options",
                                   "step:output settings",
                                   "step:document templates",
                                   "step:main frame",
                                   "frame.created",
                                   "step:error log",
                                   "step:tools",
                                   "ToolA.created",
                                   "bar.add(ToolA,-1)",
                                   "ToolA.Initialize(20)",
                                   "ToolB.created",
                                   "bar.add(ToolB,-1)",
                                   "ToolB.Initialize(20)",
                                   "step:bar layout",
                                   "frame.RestoreBarLayout",
                                   "step:show main frame",
                                   "frame.ShowFrame",
                                   "step:project",
                                   "ToolA.SetProject(project)",
                                   "ToolB.SetProject(project)",
                                   "step:tool tree",
                                   "frame.RefreshToolTree(project,null,null)",
                                   "step:frame title",
                                   "frame.OnUpdateFrameTitle(true)",
                                   "step:init done",
                               }));
    EXPECT_TRUE(app->IsInitDone());
    ASSERT_NE(app->GetProject(), nullptr);
    EXPECT_EQ(Tool("ToolA")->lastProject, app->GetProject());
    ASSERT_NE(app->GetErrorLog(), nullptr);
    EXPECT_EQ(app->GetErrorLog()->GetName(), "Error Log");
    EXPECT_EQ(app->GetProcessFlags(), 4u);
    EXPECT_FALSE(app->IsInternalEdition());
}

TEST_F(SpineTest, EachStartupFailureEndsAtItsStepWithItsExitCode)
{
    struct Case
    {
        const char* what;
        // Makes one hook fail and leaves the others as the fixture set them.
        std::function<void(CProjMgrApp::Hooks&)> inject;
        std::string lastStep;
        int exitCode;
        int boxes; // boxes the start-up itself shows
    };
    const std::vector<Case> cases = {
        {"object system", [](CProjMgrApp::Hooks& h) { h.initObjectSystem = [] { return false; }; },
         "step:object system", 9, 1},
        {"XML check", [](CProjMgrApp::Hooks& h) { h.checkXml = [] { return false; }; }, "step:XML check", 12,
         0},
        {"main frame",
         [](CProjMgrApp::Hooks& h) { h.createMainFrame = [](CProjMgrApp&) { return nullptr; }; },
         "step:main frame", 10, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        journal.lines.clear();
        // Make takes the hooks as they are at that moment, so they can be put back right after it.
        // Without that, the next case would run with this case's fault as well.
        CProjMgrApp::Hooks saved = hooks;
        c.inject(hooks);
        zyn::test::ScriptedMessageBox boxes;
        // One answer is queued for each box the start-up is expected to show.
        for (int i = 0; i < c.boxes; ++i)
            boxes.Answer(zyn::IDOK);
        Make();
        hooks = saved;

        EXPECT_EQ(app->RunApplication(), c.exitCode);
        // A step is entered in the journal before its work is done, so the failing step is the
        // last one listed.
        EXPECT_THAT(journal.With("step:"), ElementsAreArray(StepsUpTo(c.lastStep)));
        EXPECT_THAT(journal.With("Tool"), IsEmpty()); // no tool created, initialised or given a project
        EXPECT_FALSE(journal.Has("frame.created"));
        EXPECT_EQ(app->GetMainFrame(), nullptr);
        EXPECT_EQ(app->GetProject(), nullptr);
        EXPECT_EQ(boxes.shown().size(), static_cast<std::size_t>(c.boxes));
        if (c.exitCode == 9)
        {
            EXPECT_EQ(boxes.shown().at(0).text, "MFC/OLE Initialization failed.");
        }
        app.reset();
    }
}

TEST_F(SpineTest, AnExceptionDuringStartupShowsTheSeriousErrorBox)
{
    // This replaces the fixture's own hook, so it has to write the journal line itself. The
    // exception comes at the bar layout: the tools exist by then, but the frame has not been shown
    // and there is no project yet.
    hooks.onStartupStep = [this](CProjMgrApp::StartupStep step)
    {
        journal.Add(std::string("step:") + CProjMgrApp::StartupStepName(step));
        if (step == CProjMgrApp::StartupStep::BarLayout)
            throw std::runtime_error("broken");
    };

    {
        SCOPED_TRACE("Cancel ends the process with 86");
        zyn::test::ScriptedMessageBox boxes{zyn::IDCANCEL};
        Make();
        EXPECT_FALSE(app->InitInstance());
        // The fixture records the exit code instead of ending the test process, so the code after
        // the termination still runs and can be checked.
        EXPECT_THAT(terminated, ElementsAre(86));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].caption, "ZYN Quillane (TM)");
        // The low byte holds the buttons and the icon. Other flags of the box are left out of the
        // comparison.
        EXPECT_EQ(boxes.shown()[0].type & 0xFFu, zyn::MB_ICONERROR | zyn::MB_RETRYCANCEL);
        // Position 0 means that the text starts with this sentence; what follows it is not
        // checked.
        EXPECT_TRUE(boxes.shown()[0].text.Find("A serious error has occurred.") == 0);
        EXPECT_EQ(app->ExitInstance(), 86);
        app.reset();
    }
    {
        SCOPED_TRACE("Retry shows the initialisation box and start-up fails");
        // The 86 from the Cancel part is still recorded and would otherwise be taken for a
        // termination in this part.
        terminated.clear();
        journal.lines.clear();
        // Two answers for two boxes: Retry for the serious error, then OK for the message that the
        // program must close.
        zyn::test::ScriptedMessageBox boxes{zyn::IDRETRY, zyn::IDOK};
        Make();
        EXPECT_FALSE(app->InitInstance());
        EXPECT_THAT(terminated, IsEmpty());
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(boxes.shown()[1].text,
                  "Error occurred during initialization, ZYN Quillane cannot continue and must close");
        EXPECT_FALSE(journal.Has("frame.ShowFrame"));

        // The tools exist but never had a project: shut-down hands out no null project.
        journal.lines.clear();
        app->ExitInstance();
        // The only line from the tool is its destruction. Since the project step was never
        // reached, no SetProject(null) may come before it.
        EXPECT_THAT(journal.With("ToolA."), ElementsAre("ToolA.destroyed"));
    }
}

TEST_F(SpineTest, UnlimitedOutputLastsOneRun)
{
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.unlimitedOutput = true;
    settings.SaveToRegistry();
    // The default of 7 is neither 0 nor 1, so a value missing from the store cannot pass for a
    // stored one, here or after the start.
    ASSERT_EQ(profile.profile().GetProfileInt("Settings", "UnlimitedOutput", 7), 1u);

    Start();

    // Start-up has to clear the switch in memory and in the store. Otherwise the next run would
    // still be unlimited.
    EXPECT_FALSE(settings.unlimitedOutput);
    EXPECT_EQ(profile.profile().GetProfileInt("Settings", "UnlimitedOutput", 7), 0u);
}

// Another program keeps the settings file open for writing and writes
// nothing (`exec 3>>file; sleep` in a shell). Start-up's save of the output
// settings must not hold the window for it: the start comes through with
// the change in the store, and the change lands once that program lets go.
// A batch run with a window (-buildall) is such a start too: only a run
// nobody sees waits the save out.
class SpineSettingsHeldAtStart : public SpineTest
{
protected:
    // A child process holds the settings file open while the start runs. The steps have to stay in
    // this order: set the old value, wait until the child has the file, start, check that the save
    // is pending, let the child go, and check that the file has the new value.
    void StartAndLandOnceTheWriterLetsGo()
    {
        OutputSettings& settings = OutputSettings::GetInstance();
        settings.unlimitedOutput = true;
        settings.SaveToRegistry();
        const std::filesystem::path file = profile.profile().FileName();
        // Reads the file itself and not the profile, because the two differ as long as a save is
        // pending.
        const auto fileText = [&file]
        {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        // Two pipes between the processes: the child reports on "answers" that it has the file
        // open, and "orders" keeps it waiting until the parent closes its end.
        int orders[2];
        int answers[2];
        ASSERT_EQ(::pipe(orders), 0);
        ASSERT_EQ(::pipe(answers), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        // The child closes its copy of the write end first. If it kept that end open, its own read
        // would never see the end of the pipe.
        if (writer == 0)
        {
            ::close(orders[1]);
            const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
            // The answer is sent even when the file could not be opened, so that the parent fails
            // on the 'n' and does not wait for a reply.
            char answer = fd >= 0 ? 'y' : 'n';
            char order = 0;
            // The read blocks until the parent closes the pipe and then returns 0, which counts as
            // success here. _Exit ends the child without running the exit handlers and static
            // destructors it copied from the test process, and its end closes the settings file.
            std::_Exit(::write(answers[1], &answer, 1) == 1 && ::read(orders[0], &order, 1) >= 0 ? 0 : 1);
        }
        ::close(orders[0]);
        ::close(answers[1]);
        char held = 0;
        // Blocks until the child has tried to open the file. Without this wait the start could
        // save before the file was held, and nothing would be tested.
        ASSERT_EQ(::read(answers[0], &held, 1), 1);
        ASSERT_EQ(held, 'y');

        // Were start-up held for the writer, it would wait out the save's
        // bound (40 s) and come back with the file as it was and nothing
        // pending.
        Start();
        EXPECT_FALSE(settings.unlimitedOutput);
        // The store already answers 0 while the file still says 1. This difference is the pending
        // save.
        EXPECT_EQ(profile.profile().GetProfileInt("Settings", "UnlimitedOutput", 7), 0u);
        EXPECT_TRUE(profile.profile().SavesPending());
        EXPECT_NE(fileText().find("UnlimitedOutput=1"), std::string::npos) << fileText();

        ::close(orders[1]);
        ::close(answers[0]);
        // Once the child has been waited for, its descriptor is closed and nothing holds the file
        // any more, so the save can land.
        ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
        EXPECT_TRUE(zyn::test::PollUntil([this] { return !profile.profile().SavesPending(); }));
        EXPECT_NE(fileText().find("UnlimitedOutput=0"), std::string::npos) << fileText();
    }
};

TEST_F(SpineSettingsHeldAtStart, AStartIsNotHeldByAProgramWritingTheSettingsAndItsSaveLandsOnceItLetsGo)
{
    StartAndLandOnceTheWriterLetsGo();
}

TEST_F(SpineSettingsHeldAtStart, NorIsABatchRunWithAWindow)
{
    // The arguments are read during start-up, so they have to be set before the helper calls
    // Start.
    arguments = {"-buildall", "/nosplash"};
    StartAndLandOnceTheWriterLetsGo();
    // Shows that the run above really was a batch run and not a second ordinary start.
    EXPECT_TRUE(app->IsBatch());
}

TEST_F(SpineTest, ShutdownRunsInOrder)
{
    toolsToLoad = "ToolA,ToolB";
    Start();
    // Drops the start-up lines, so that the comparison below sees the shut-down alone.
    journal.lines.clear();

    EXPECT_EQ(app->ExitInstance(), 0);

    // Each tool gets the null project before the first one is destroyed, and leaves the bar before
    // it is destroyed itself. The frame goes after the tools, so it is still there when they are
    // taken off the bar.
    EXPECT_THAT(journal.lines, ElementsAreArray(std::vector<std::string>{
                                   "exit:macro stop",
                                   "exit:message filter",
                                   "exit:project",
                                   "ToolA.SetProject(null)",
                                   "ToolB.SetProject(null)",
                                   "exit:tools",
                                   "bar.remove(ToolA)",
                                   "ToolA.destroyed",
                                   "bar.remove(ToolB)",
                                   "ToolB.destroyed",
                                   "exit:error log",
                                   "exit:log file",
                                   "exit:output bar",
                                   "frame.destroyed",
                                   "exit:project bar",
                                   "exit:page registry",
                                   "exit:hidden document",
                                   "exit:framework",
                               }));
    EXPECT_EQ(app->GetProject(), nullptr);
    EXPECT_EQ(app->GetErrorLog(), nullptr);
    EXPECT_FALSE(app->IsInitDone());
    EXPECT_TRUE(app->GetToolInfos().empty());
}

TEST_F(SpineTest, AnExceptionDuringShutdownIsSwallowed)
{
    Start();
    // Set after Start, so that the project handed out at start-up gets through and only the null
    // project at shut-down throws.
    behaviour["ToolA"].during = [](const std::string& call)
    {
        if (call == "SetProject")
            throw std::runtime_error("cannot let go of the project");
    };
    // Starts as -1, so that a 0 afterwards can only be the value ExitInstance returned.
    int code = -1;
    EXPECT_NO_THROW(code = app->ExitInstance());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app->GetProject(), nullptr);
    // Taken back so that later calls to the fake tool do not throw during the clean-up.
    behaviour["ToolA"].during = nullptr;
}

TEST_F(SpineTest, TheProjectIsGoneBeforeTheNullProjectIsHandedOut)
{
    toolsToLoad = "ToolA";
    std::vector<bool> seen;
    // The tools step comes after the null project was handed out and before the tools are
    // destroyed, so this is the moment to copy what ToolA saw.
    hooks.onExitStep = [&](CProjMgrApp::ExitStep step)
    {
        if (step == CProjMgrApp::ExitStep::Tools)
            seen = Tool("ToolA")->hostHadProjectAtSetProject;
    };
    Start();
    app->ExitInstance();
    // One entry for each SetProject call: at start-up the host had its project, and at the null
    // project it no longer did.
    EXPECT_THAT(seen, ElementsAre(true, false));
}

// Run is called without a start before it. It finds no main frame, returns 0 and still goes
// through shut-down to its last step.
TEST_F(SpineTest, RunWithoutMainFrameEndsAtOnce)
{
    Make();
    EXPECT_EQ(app->Run(), 0);
    EXPECT_TRUE(journal.Has("exit:framework"));
}

TEST_F(SpineTest, AnExceptionInTheMainLoopAsksRetryOrCancel)
{
    toolsToLoad = "";
    {
        SCOPED_TRACE("Retry goes on with the loop");
        zyn::test::ScriptedMessageBox boxes{zyn::IDRETRY};
        Start();
        bool afterwards = false;
        // The timer fires once Run has entered the loop, so the exception comes out of an event
        // handler and not out of the start.
        QTimer::singleShot(0, [] { throw std::runtime_error("handler failed"); });
        // This timer can only fire if the loop goes on after the exception. Its exit code of 3
        // then shows that Run ended through it.
        QTimer::singleShot(30,
                           [&]
                           {
                               afterwards = true;
                               QCoreApplication::exit(3);
                           });
        EXPECT_EQ(app->Run(), 3);
        EXPECT_TRUE(afterwards);
        EXPECT_THAT(terminated, IsEmpty());
        EXPECT_EQ(boxes.shown().size(), 1u);
        app.reset();
    }
    {
        SCOPED_TRACE("Cancel ends with 86");
        zyn::test::ScriptedMessageBox boxes{zyn::IDCANCEL};
        Start();
        QTimer::singleShot(0, [] { throw std::runtime_error("handler failed"); });
        // If Cancel did not end the loop, the guard would, and the check for 86 would fail instead
        // of the test hanging.
        const zyn::test::MainLoopGuard guard(zyn::test::kEventWaitMs, 3); // in case it does not end
        EXPECT_EQ(app->Run(), 86);
        EXPECT_FALSE(guard.fired());
        EXPECT_THAT(terminated, ElementsAre(86));
    }
}

TEST_F(SpineTest, CloseAllDocumentsClosesEveryActiveTool)
{
    Start();
    // The inactive tool must be left out, so only ToolA and ToolC are closed, in the order they
    // were loaded.
    app->SetToolActive(Tool("ToolB"), 0);
    journal.lines.clear();
    app->CloseAllDocuments(true);
    EXPECT_THAT(journal.lines, ElementsAre("ToolA.CloseTool", "ToolC.CloseTool"));
}

TEST_F(SpineTest, SaveAllModified)
{
    // Sets the inherited member directly, so the project is frozen as soon as it exists.
    struct FrozenProject : QVProject
    {
        FrozenProject() { m_frozen = 1; }
    };
    enum class Begin
    {
        NotStarted,
        Started,
        // Start-up faults (Retry) after the tools got the project, so init-done stays clear.
        FaultAfterProject,
    };
    // The names in "modified", "inactive" and "refusing" are set up on the fake tools before the
    // call. "answer" is what SaveAllModified must return, and "saves" are the Save calls it must
    // make, in order.
    struct Case
    {
        const char* what;
        bool frozen;
        Begin start;
        std::vector<std::string> modified;
        std::vector<std::string> inactive;
        std::vector<std::string> refusing;
        bool answer;
        std::vector<std::string> saves;
    };
    // Where nobody may be asked, ToolA is modified and would refuse, yet the answer is true: had
    // it been asked, the answer would be false. In the refusal case ToolA saves, ToolB refuses and
    // ToolC is never reached.
    const std::vector<Case> cases = {
        {"frozen project asks nobody", true, Begin::Started, {"ToolA", "ToolB"}, {}, {"ToolA"}, true, {}},
        {"not started", false, Begin::NotStarted, {}, {}, {}, true, {}},
        {"start-up never done", false, Begin::FaultAfterProject, {"ToolA", "ToolB"}, {}, {"ToolA"}, true, {}},
        {"modified tools saved in order",
         false,
         Begin::Started,
         {"ToolA", "ToolC"},
         {},
         {},
         true,
         {"ToolA.Save", "ToolC.Save"}},
        {"a refusal stops at once",
         false,
         Begin::Started,
         {"ToolA", "ToolB", "ToolC"},
         {},
         {"ToolB"},
         false,
         {"ToolA.Save", "ToolB.Save"}},
        {"inactive tools are not asked",
         false,
         Begin::Started,
         {"ToolA", "ToolB"},
         {"ToolA"},
         {"ToolA"},
         true,
         {"ToolB.Save"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set anew for every tool in each case, so that a refusal does not carry over into the
        // next one. A tool answers true unless it is in the refusing list.
        for (auto& [name, b] : behaviour)
            b.saveAnswer = std::find(c.refusing.begin(), c.refusing.end(), name) == c.refusing.end();
        hooks.createProject = [frozen = c.frozen]() -> std::unique_ptr<QVProject>
        {
            if (frozen)
                return std::make_unique<FrozenProject>();
            return std::make_unique<QVProject>();
        };
        // Copied after createProject is set, so that putting it back removes only the fault added
        // below.
        CProjMgrApp::Hooks saved = hooks;
        std::optional<zyn::test::ScriptedMessageBox> boxes;
        if (c.start == Begin::FaultAfterProject)
        {
            // The failing start shows two boxes: Retry for the error and OK for the closing
            // message. The other cases expect none and script none.
            boxes.emplace(std::initializer_list<int>{zyn::IDRETRY, zyn::IDOK});
            // The tool tree step comes right after the project step. A fault there leaves tools
            // that have a project in an application that never finished its start.
            hooks.onStartupStep = [](CProjMgrApp::StartupStep step)
            {
                if (step == CProjMgrApp::StartupStep::ToolTree)
                    throw std::runtime_error("broken");
            };
        }
        Make();
        hooks = saved;
        if (c.start == Begin::Started)
        {
            EXPECT_TRUE(app->InitInstance());
        }
        if (c.start == Begin::FaultAfterProject)
        {
            EXPECT_FALSE(app->InitInstance());
            // Confirms that the fault came late enough. Without a project this case would be the
            // same as "not started".
            ASSERT_NE(app->GetProject(), nullptr);
        }
        for (const std::string& name : c.modified)
            app->SetToolModified(Tool(name), 1);
        for (const std::string& name : c.inactive)
            app->SetToolActive(Tool(name), 0);
        // The tools' start-up lines are dropped, so what is left under "Tool" are the Save calls.
        journal.lines.clear();
        EXPECT_EQ(app->SaveAllModified(), c.answer);
        EXPECT_EQ(journal.With("Tool"), c.saves);
        // The application goes before the fixture's list of tools is emptied, and the next case
        // then fills that list with its own.
        app.reset();
        tools.clear();
    }
}

TEST_F(SpineTest, RecentFilesTakeOnlyProjectFilesAndAreKeptAtExit)
{
    // Stored before the start, because start-up is when the list is read.
    profile.profile().WriteProfileString("Recent File List", "File1", "/old/one.project");
    Start();
    ASSERT_EQ(app->GetRecentFileList().Files().size(), 1u);

    // Only a.project and e.project are taken: the ending must match exactly, so upper case,
    // "projects" and "projectclass" are passed over.
    for (const char* path :
         {"/p/a.project", "/p/b.PROJECT", "/p/c.projects", "/p/d.projectclass", "/p/e.project"})
        app->AddToRecentFileList(path);
    app->AddToRecentFileList("/p/a.project"); // again: moves to the top
    // The newest comes first. After the loop the list is e, a, one; adding a.project again moves
    // it to the front and gives a, e, one without a second entry.
    EXPECT_EQ(app->GetRecentFileList().Files(),
              (std::vector<CString>{"/p/a.project", "/p/e.project", "/old/one.project"}));

    // The list is written to the store at exit, numbered from File1 for the newest, so the entry
    // that was File1 before is now File3.
    app->ExitInstance();
    EXPECT_EQ(profile.profile().GetProfileString("Recent File List", "File1", ""), "/p/a.project");
    EXPECT_EQ(profile.profile().GetProfileString("Recent File List", "File3", ""), "/old/one.project");
}

TEST_F(SpineTest, RecentFilesHoldNineEntries)
{
    Start();
    // Twelve paths, 0 to 11, go into a list of nine. The newest, 11, is at the front, 3 is the
    // last one kept, and 0, 1 and 2 have dropped out.
    for (int i = 0; i < 12; ++i)
        app->AddToRecentFileList(CString::Formatted("/p/%d.project", i));
    ASSERT_EQ(app->GetRecentFileList().Files().size(), 9u);
    EXPECT_EQ(app->GetRecentFileList().Files().front(), "/p/11.project");
    EXPECT_EQ(app->GetRecentFileList().Files().back(), "/p/3.project");
}

TEST_F(SpineTest, AFailedStartKeepsTheStoredRecentFiles)
{
    profile.profile().WriteProfileString("Recent File List", "File1", "/old/one.project");
    // The XML check comes before the step that reads the recent files, so the list is still empty
    // when the start fails. Writing it at exit would wipe the stored entries.
    hooks.checkXml = [] { return false; };
    Make();
    EXPECT_EQ(app->RunApplication(), 12);
    EXPECT_EQ(profile.profile().GetProfileString("Recent File List", "File1", ""), "/old/one.project");
}

TEST_F(SpineTest, TheCommandLineSetsTheBatchFlagAndTheSplashSwitch)
{
    Start();
    EXPECT_FALSE(app->IsBatch());
    EXPECT_TRUE(app->GetSplashSwitch());
    // The first application and its tools have to go before the second start with other arguments.
    app.reset();
    tools.clear();

    arguments = {"-buildall", "/nosplash"};
    Start();
    EXPECT_TRUE(app->IsBatch());
    EXPECT_FALSE(app->GetSplashSwitch());
    zyn::test::ScriptedMessageBox boxes;
    // No answer is scripted, because in a batch run the call must return IDIGNORE without showing
    // a box.
    EXPECT_EQ(app->MessageBoxUnlessBatch("Continue?", zyn::MB_YESNO), zyn::IDIGNORE);
    EXPECT_TRUE(boxes.shown().empty());
}

// With a window a flag nobody knows is ignored, and the "Error Log" says so,
// once for each; the known ones around it still count. A file named there
// that is not there is told as missing (a slash word no option knows is
// such a path); one that is there is passed over as before.
TEST_F(SpineTest, AFlagNobodyKnowsIsNamedAsIgnoredAndAMissingFileAsMissingInTheErrorLog)
{
    zyn::test::TempDir folder;
    std::ofstream(folder / "there.bf") << "echo hello\n";
    // Has to listen before Start, since the lines are written during start-up.
    ChannelLines errorLog("Error Log");
    // Eight arguments give five lines. "/nosplash", the existing there.bf and "-runbatch:z.bf" say
    // nothing. A second dash or "=" in place of ":" makes an option unknown, while the misspelt
    // word after a slash is taken for a path.
    arguments = {"--runbatch:x.bf", "/nosplash",          "-nosuchoption",
                 "/home/u/nosuch",  "-runbatch=y.bf",     "/rnubatch:a.bf",
                 CString((folder / "there.bf").c_str()), "-runbatch:z.bf"};
    Start();
    // The known switch still counts although unknown flags stand on both sides of it.
    EXPECT_FALSE(app->GetSplashSwitch());
    EXPECT_THAT(errorLog.lines,
                ElementsAre("--runbatch:x.bf is ignored: the suite knows no such option.\n",
                            "-nosuchoption is ignored: the suite knows no such option.\n",
                            "-runbatch=y.bf is ignored: the suite knows no such option.\n",
                            "The file /home/u/nosuch named on the command line is missing: No such file or "
                            "directory.\n",
                            "The file /rnubatch:a.bf named on the command line is missing: No such file or "
                            "directory.\n"));
}

// A name the "Error Log" tells is named readably (a byte that is no UTF-8 as
// "\xfc"), and one that is there under such bytes is found there; an empty
// argument is named as one.
TEST_F(SpineTest, TheErrorLogNamesAnEmptyArgumentAsOneAndANameOfAnyBytesReadably)
{
    zyn::test::TempDir folder;
    // The byte 0xfc alone is not valid UTF-8. The hex escape ends at the "r" because that is no
    // hex digit; a letter from a to f there would be read as part of the escape.
    std::ofstream(folder / "j\xfcrgen.bf") << "echo hello\n";
    ChannelLines errorLog("Error Log");
    const std::string missing = (folder / "x\xfcy.bf").string();
    arguments = {CString((folder / "j\xfcrgen.bf").string()), CString(missing), CString(""), "-bad\xfc"};
    Start();
    // The log shows the byte as the four characters \xfc, hence the doubled backslash. The first
    // argument has no line: its file is found under the raw byte.
    EXPECT_THAT(errorLog.lines,
                ElementsAre("-bad\\xfc is ignored: the suite knows no such option.\n",
                            "The file " + (folder / "x\\xfcy.bf").string() +
                                " named on the command line is missing: No such file or directory.\n",
                            "An empty argument on the command line names no file.\n"));
}

TEST_F(SpineTest, TheProgramsConfigurationAsksForTheThreeSuiteTools)
{
    Make();
    // Calls the program's own hook directly on an application that was only built. The tools it
    // names are not loaded, so the configuration can be checked without them.
    CProjMgrApp::DefaultHooks().applySuiteConfig(*app);
    EXPECT_EQ(app->GetConfig().m_toolsToLoad, "ProjrCtrlTool,ProjMgrIF,VeskLoaderTool");
    EXPECT_EQ(app->GetConfig().m_toolsToShow, "");
}

TEST_F(SpineTest, MessageBoxUnlessBatch)
{
    Make();
    // A single answer for two calls: the first call uses it, and the second must return without
    // asking, as the unchanged count at the end shows.
    zyn::test::ScriptedMessageBox boxes{zyn::IDNO};
    EXPECT_EQ(app->MessageBoxUnlessBatch("Overwrite?", zyn::MB_YESNO), zyn::IDNO);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Overwrite?");

    app->SetBatch(true);
    EXPECT_EQ(app->MessageBoxUnlessBatch("Overwrite?", zyn::MB_YESNO), zyn::IDIGNORE);
    EXPECT_EQ(boxes.shown().size(), 1u); // nothing shown
}
