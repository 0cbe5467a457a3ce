/*
 * Checks the services around the application's main object: loading the macro library, the exit
 * codes of a crash, edit commands, the open-source page, the log toggle, the XML check, and small
 * contracts of the project and its exception. Tests on the SpineTest fixture put replacements into
 * hooks before Start(), or set callbacks on app, then send a command through DispatchCommand and
 * compare what the replacements recorded. OpenerOverride and ScriptedMessageBox stand in for
 * desktop programs and message boxes while they are in scope. A test that starts the application
 * once per case resets app and clears tools at the end of each round, so that the next one begins
 * afresh. Tests in which the process has to end run that part in a child process.
 */
#include "app/SpineFixture.h"
#include "app/RecordingOpener.h"
#include "app/help/HelpWindow.h"

#include "app/shell/end/CrashGuard.h"
#include "app/shell/MacroHook.h"
#include "app/shell/ModuleDirectory.h"
#include "app/shell/XmlSupportCheck.h"
#include "app/widgets/Opener.h"
#include "persist/archive/ArchiveFile.h"
#include "platform/MessageBoxService.h"
#include "platform/QVException.h"
#include "project/QVProject.h"
#include "support/AsAnotherUser.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace spine_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---------------------------------------------------------------------------
// The macro recorder

namespace
{
// A global, because the entry point is handed out as a plain function address and cannot carry an
// object with it. It outlives a case, so a test that counts sets it back to zero first.
int g_stopCalls = 0;
void FakeEntry() {}
void FakeStop()
{
    ++g_stopCalls;
}

// A library without a file behind it. It logs opening and closing but not the symbol lookups, so a
// refused load reads as exactly two entries: "open <path>", "close".
struct FakeLibrary
{
    // Read at each lookup, so it has to be filled before Load is called.
    std::set<std::string> exported;
    std::vector<std::string> calls;
    // Only its address is used, as a handle that is not null; the value is never read.
    int handle = 0;

    // The three functions keep a pointer to this object, so it has to outlive any hook that still
    // holds the loader and may yet call close.
    MacroHook::Loader Loader()
    {
        MacroHook::Loader loader;
        loader.open = [this](const std::string& path) -> void*
        {
            calls.push_back("open " + path);
            return &handle;
        };
        loader.symbol = [this](void*, const char* name) -> void*
        {
            // A missing name gives null, as dlsym does; this is how a case takes an entry point
            // away.
            if (!exported.count(name))
                return nullptr;
            // Only "Stop" gets the counting function. The other names share one that does nothing,
            // since the tests just need them to be found.
            return reinterpret_cast<void*>(std::string(name) == "Stop" ? &FakeStop : &FakeEntry);
        };
        loader.close = [this](void*) { calls.push_back("close"); };
        return loader;
    }
};
} // namespace

TEST_F(SpineTest, MacroHookNeedsAllFourEntryPoints)
{
    struct Case
    {
        const char* what;
        std::set<std::string> exported;
        bool bound;
    };
    const std::vector<Case> cases = {
        {"complete", {"Play", "Stop", "Record", "GetState"}, true},
        {"no Stop", {"Play", "Record", "GetState"}, false},
        {"no GetState", {"Play", "Stop", "Record"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this the count from the complete case would still stand in the cases that expect
        // 0.
        g_stopCalls = 0;
        auto library = std::make_shared<FakeLibrary>();
        library->exported = c.exported;
        // Has to be set before Start(), during which the hook is loaded. The lambda shares
        // ownership of the library, so the loader's pointer stays good as long as the lambda is
        // kept.
        hooks.loadMacroHook = [library](MacroHook& hook)
        { hook.Load("/opt/zyn/libMacroHook.so", library->Loader()); };
        Start();
        EXPECT_EQ(app->GetMacroHook().IsBound(), c.bound);
        // One absent entry point is enough to refuse the library, and the handle is given back
        // within the load. A bound library has no such early close; its close is looked for
        // further down, after the application is gone.
        if (!c.bound)
        {
            EXPECT_THAT(library->calls,
                        ElementsAre("open /opt/zyn/libMacroHook.so", "close")); // unloaded at once
        }
        app->ExitInstance();
        // Leaving the application stops the macro library once if it was bound. An unbound hook
        // must not reach Stop, even in the case where the library does export it.
        EXPECT_EQ(g_stopCalls, c.bound ? 1 : 0);
        app.reset();
        tools.clear();
        // Holds for both outcomes: the refused library was closed during the load, the bound one
        // by the time the application is destroyed.
        EXPECT_EQ(library->calls.back(), "close");
    }
}

TEST(MacroHookLoad, OnlyAPathIsLoadedNeverABareName)
{
    FakeLibrary library;
    library.exported = {"Play", "Stop", "Record", "GetState"};
    MacroHook hook;
    // The fake would supply all four names, so only the missing slash can be the reason for the
    // refusal. The empty call list shows that open was not even tried; dlopen would search the
    // system's library folders for a bare name.
    EXPECT_FALSE(hook.Load("libMacroHook.so", library.Loader()));
    EXPECT_THAT(library.calls, IsEmpty());
    EXPECT_EQ(MacroHook::DefaultPath(), GetModuleDirectory().str() + "libMacroHook.so");
}

TEST(MacroHookLoad, AMissingLibraryLeavesNothingBound)
{
    MacroHook hook;
    // No loader is passed here, so this goes through the default one and a path that does not
    // exist.
    EXPECT_FALSE(hook.Load("/nonexistent/libMacroHook.so"));
    EXPECT_FALSE(hook.IsBound());
    // Stopping an unbound hook has to be harmless; the check is simply that the call returns.
    hook.Stop();
}

TEST(ModuleDirectory, EndsWithASlash)
{
    const CString folder = GetModuleDirectory();
    // Stops the test here if the folder is empty, because the next line would then index at -1.
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder[folder.GetLength() - 1], '/');
    // The two functions differ by exactly one slash, so callers can append a file name directly to
    // the first, as DefaultPath is expected to do.
    EXPECT_EQ(GetModuleDirectoryNoSlash() + "/", folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder.str()));
}

// ---------------------------------------------------------------------------
// Crashes

TEST(CrashGuardDeathTest, ACrashSignalEndsTheProcessWith86)
{
    // In this style the child starts the test program anew and runs this test up to the death
    // statement, instead of carrying on from a bare fork, which is risky once other threads exist.
    // GoogleTest restores its flags after each test, so every death test sets it again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE})
    {
        // The handlers are installed inside the child, so the test process keeps its own.
        // ExitedWithCode does not accept a process killed by the signal itself: the handler has to
        // turn the signal into exit code 86 and write the message to stderr.
        EXPECT_EXIT(
            {
                crash::InstallHandlers();
                std::raise(signal);
            },
            testing::ExitedWithCode(86), "the program ends \\(exit code 86\\)");
    }
}

// A write to a pipe whose reader has gone fails with EPIPE instead of ending
// the process, and a program started from it still gets SIGPIPE's default
// (a shell pipeline it runs stops when its reader goes).
TEST(CrashGuardDeathTest, AWriteToAGoneReaderFailsAndAStartedProgramKeepsTheDefault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // SIGPIPE is set to its default first, since the test may have inherited it as ignored. The
    // shell then sends SIGPIPE to itself ($$ is its own process id). An ignored signal stays
    // ignored across exec, so the shell would survive and WIFSIGNALED would be false; a caught one
    // goes back to its default. The child exits with 0 if both halves hold, 1 if either fails and
    // 3 if there is no pipe.
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_DFL);
            crash::InstallHandlers();
            int ends[2];
            if (::pipe(ends) != 0)
                std::_Exit(3);
            ::close(ends[0]);
            const bool failed = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
            const int started = std::system("kill -PIPE $$");
            const bool defaulted = started != -1 && WIFSIGNALED(started) && WTERMSIG(started) == SIGPIPE;
            std::_Exit(failed && defaulted ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CrashGuardDeathTest, TerminateEndsTheProcessWith86)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without a terminate handler the child would end by SIGABRT, which ExitedWithCode does not
    // accept whatever the number.
    EXPECT_EXIT(
        {
            crash::InstallHandlers();
            std::terminate();
        },
        testing::ExitedWithCode(86), "unhandled exception");
}

// ---------------------------------------------------------------------------
// Edit commands

namespace
{
// A shown window with edit widgets of two kinds, to move the focus between. The widgets are
// children of the window and are deleted with it.
struct EditWindow
{
    QWidget window;
    QLineEdit* line;
    QPlainTextEdit* plain;
    // Never given the focus by the test; text turning up here would mean that a command went to
    // the wrong widget.
    QLineEdit* other;

    EditWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        line = new QLineEdit(&window);
        plain = new QPlainTextEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(line);
        layout->addWidget(plain);
        layout->addWidget(other);
        window.show();
        // Qt gives a widget the focus only while its window is the active one, so without this
        // Focus() would have no effect.
        QApplication::setActiveWindow(&window);
    }
    void Focus(QWidget* widget)
    {
        widget->setFocus();
        // Lets pending focus and activation events arrive before the caller looks at the focus
        // widget.
        QApplication::processEvents();
    }
};

// Asks for the enabled state of the edit commands without running them. The map is a snapshot:
// after a change of text, selection or clipboard it has to be taken again.
std::map<std::uint32_t, bool> States(CProjMgrApp& app)
{
    std::map<std::uint32_t, bool> states;
    for (std::uint32_t id : {CProjMgrApp::ID_EDIT_CLEAR, CProjMgrApp::ID_EDIT_COPY, CProjMgrApp::ID_EDIT_CUT,
                             CProjMgrApp::ID_EDIT_PASTE, CProjMgrApp::ID_EDIT_SELECT_ALL,
                             CProjMgrApp::ID_EDIT_UNDO, CProjMgrApp::ID_EDIT_REDO})
        states[id] = zyn::IsCommandEnabled(app, id);
    return states;
}
} // namespace

TEST_F(SpineTest, EditCommandsGoToTheFocusedEditWidget)
{
    using A = CProjMgrApp;
    Make();
    EditWindow w;
    // The clipboard outlives a single test, and text left in it would enable Paste below.
    QApplication::clipboard()->clear();

    // The focus outside any edit widget: all disabled.
    QApplication::setActiveWindow(nullptr);
    w.window.clearFocus();
    QApplication::processEvents();
    // The check runs only if the focus has really gone. Where the platform leaves a widget
    // focused, the commands may rightly be enabled.
    if (!QApplication::focusWidget())
    {
        for (const auto& [id, enabled] : States(*app))
            EXPECT_FALSE(enabled) << id;
    }
    QApplication::setActiveWindow(&w.window);

    w.line->setText("hello world");
    w.Focus(w.line);
    // Nothing below means anything without the focus, so the test stops here rather than report a
    // string of misleading failures.
    ASSERT_EQ(QApplication::focusWidget(), w.line);
    w.line->deselect();
    auto states = States(*app);
    EXPECT_FALSE(states[A::ID_EDIT_COPY]);
    EXPECT_FALSE(states[A::ID_EDIT_CUT]);
    EXPECT_FALSE(states[A::ID_EDIT_CLEAR]);
    EXPECT_FALSE(states[A::ID_EDIT_PASTE]); // empty clipboard
    EXPECT_TRUE(states[A::ID_EDIT_SELECT_ALL]);
    // The cursor goes to the front so that a Clear acting like the Delete key would take the "h"
    // and be noticed. At the end of the text such a mistake would delete nothing and pass.
    w.line->setCursorPosition(0);
    zyn::DispatchCommand(*app, A::ID_EDIT_CLEAR); // nothing selected: nothing deleted
    EXPECT_EQ(w.line->text(), "hello world");

    w.line->setSelection(0, 5);
    EXPECT_TRUE(zyn::IsCommandEnabled(*app, A::ID_EDIT_COPY));
    EXPECT_TRUE(zyn::DispatchCommand(*app, A::ID_EDIT_COPY));
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    // The clipboard was empty when Paste was found disabled; the "hello" just copied is what
    // enables it.
    EXPECT_TRUE(zyn::IsCommandEnabled(*app, A::ID_EDIT_PASTE));

    w.line->setSelection(5, 1); // the blank
    zyn::DispatchCommand(*app, A::ID_EDIT_CLEAR);
    EXPECT_EQ(w.line->text(), "helloworld");
    EXPECT_TRUE(zyn::IsCommandEnabled(*app, A::ID_EDIT_UNDO));
    // One undo puts the blank back and one redo takes it out again, so the Clear counts as a
    // single step.
    zyn::DispatchCommand(*app, A::ID_EDIT_UNDO);
    EXPECT_EQ(w.line->text(), "hello world");
    EXPECT_TRUE(zyn::IsCommandEnabled(*app, A::ID_EDIT_REDO));
    zyn::DispatchCommand(*app, A::ID_EDIT_REDO);
    EXPECT_EQ(w.line->text(), "helloworld");

    // Another kind of edit widget.
    w.plain->setPlainText("abc");
    w.Focus(w.plain);
    ASSERT_EQ(QApplication::focusWidget(), w.plain);
    zyn::DispatchCommand(*app, A::ID_EDIT_SELECT_ALL);
    EXPECT_TRUE(w.plain->textCursor().hasSelection());
    // Cut replaces the "hello" left in the clipboard from the line edit, so finding "abc" there
    // proves that the text came from this widget.
    zyn::DispatchCommand(*app, A::ID_EDIT_CUT);
    EXPECT_EQ(w.plain->toPlainText(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "abc");
    // The first paste leaves the cursor behind "abc" with nothing selected, so the second adds to
    // it and gives "abcabc" rather than replacing it.
    zyn::DispatchCommand(*app, A::ID_EDIT_PASTE);
    zyn::DispatchCommand(*app, A::ID_EDIT_PASTE);
    EXPECT_EQ(w.plain->toPlainText(), "abcabc");

    // Commands reach the focused widget only, never another edit.
    EXPECT_EQ(w.other->text(), "");
}

// ---------------------------------------------------------------------------
// The open-source manifest

TEST_F(SpineTest, OpenSourceInformationOpensTheManifestNextToTheProgram)
{
    Make();
    RecordingOpener opener;
    // Declared after the opener it points to, so it is undone before that opener is destroyed.
    zyn::OpenerOverride useIt(opener);
    const std::string folder = GetModuleDirectory().str();
    const std::string manifest = folder + "ZYN_Quillane_Plen_Manifest.html";
    // The build puts the real manifest there: it is set aside and comes back.
    struct SetAside
    {
        std::string path;
        std::string kept;
        bool had = false;
        explicit SetAside(std::string p) : path(std::move(p))
        {
            kept = path + ".kept";
            // If there was no manifest to begin with, nothing is moved, and the destructor must
            // not try to rename a file that does not exist.
            had = std::filesystem::exists(path);
            if (had)
                std::filesystem::rename(path, kept);
        }
        ~SetAside()
        {
            if (had)
                std::filesystem::rename(kept, path);
        }
    } setAside(manifest);

    {
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        // The command counts as handled even though the file is missing: the user gets a box with
        // the name and folder, and the opener is not asked.
        EXPECT_TRUE(zyn::DispatchCommand(*app, CProjMgrApp::ID_OPEN_SOURCE_INFO));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text.str(),
                  "Cannot find 'ZYN_Quillane_Plen_Manifest.html'\nin directory '" + folder + "'");
        EXPECT_THAT(opener.opened, IsEmpty());
    }

    std::ofstream(manifest) << "<html></html>\n";
    EXPECT_TRUE(zyn::DispatchCommand(*app, CProjMgrApp::ID_OPEN_SOURCE_INFO));
    std::filesystem::remove(manifest);
    EXPECT_THAT(opener.opened, ElementsAre(manifest));
}

// Without a program on the desktop for it, the manifest shows in our own
// window, which goes with the application.
TEST_F(SpineTest, OpenSourceInformationShowsInOurOwnWindowWithoutADesktopOpener)
{
    Make();
    RecordingOpener opener;
    // The opener still records what it is asked to open but reports failure, which is what sends
    // the command on to its own window.
    opener.refuse = true;
    zyn::OpenerOverride useIt(opener);
    const std::string manifest = GetModuleDirectory().str() + "ZYN_Quillane_Plen_Manifest.html";
    ASSERT_TRUE(std::filesystem::exists(manifest)) << "the build puts it beside the program";
    EXPECT_TRUE(zyn::DispatchCommand(*app, CProjMgrApp::ID_OPEN_SOURCE_INFO));
    EXPECT_THAT(opener.opened, ElementsAre(manifest));
    // A QPointer turns null when its widget is destroyed, so the last line can ask whether the
    // window is gone without touching a dead object.
    QPointer<HelpWindow> window;
    // Hidden help windows are passed over, so only one that is on screen counts.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* help = dynamic_cast<HelpWindow*>(widget); help && help->isVisible())
            window = help;
    ASSERT_TRUE(window);
    // The page is expected with symbolic links resolved, so the manifest's path is made canonical
    // before comparing.
    EXPECT_EQ(std::filesystem::path(window->CurrentPage().str()), std::filesystem::canonical(manifest));
    window->resize(900, 600);
    // The folder is relative to the directory the test runs in. Saving fails if it does not exist,
    // so it is made first.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString shot = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("open-source-own-window.png"));
    ASSERT_TRUE(window->grab().save(shot, "PNG"));
    std::printf("screenshot: %s\n", shot.toUtf8().constData());
    // Destroying the application has to take the window with it.
    app.reset();
    EXPECT_FALSE(window);
}

TEST_F(SpineTest, CommandsWithoutABuiltDialogStayDisabled)
{
    Make();
    // Nothing in this test registers a preferences dialog, unlike the log toggle test, which hands
    // one to SetPreferencesDialog.
    EXPECT_FALSE(zyn::IsCommandEnabled(*app, CProjMgrApp::ID_PREFERENCES));
    // About and the credits are the application's own.
    for (std::uint32_t id : {CProjMgrApp::ID_APP_ABOUT, CProjMgrApp::ID_CREDITS})
        EXPECT_TRUE(zyn::IsCommandEnabled(*app, id)) << id;
    // The log toggle goes to the log file, which is always there.
    EXPECT_TRUE(zyn::IsCommandEnabled(*app, CProjMgrApp::ID_LOG_TOGGLE));
}

// ---------------------------------------------------------------------------
// The log toggle command

TEST_F(SpineTest, LogToggleBranchesOnTheModifiersHeld)
{
    // One press of the log toggle: the keys held, what the log control answers and the calls
    // expected from it.
    struct Case
    {
        const char* what;
        Qt::KeyboardModifiers held;
        CString path;
        // What toggleLogging returns. True asks the command to go on to the preferences at the
        // output page, so the last case gives "toggle" and then "preferences(1)"; false ends with
        // "toggle" alone.
        bool toggleAnswer;
        std::vector<std::string> calls;
    };
    zyn::test::TempDir dir;
    // The Shift cases need a real file, because a log file that does not exist is answered with a
    // box instead of being opened. The other cases never open "/l.txt", so it need not exist.
    const CString log((dir / "log.txt").c_str());
    std::ofstream(dir / "log.txt") << "a line\n";
    const std::vector<Case> cases = {
        {"Shift opens the file", Qt::ShiftModifier, log, false, {"open " + log.str()}},
        {"Shift wins over Ctrl", Qt::ShiftModifier | Qt::ControlModifier, log, false, {"open " + log.str()}},
        {"Ctrl empties the file",
         Qt::ControlModifier,
         "/l.txt",
         false,
         {"empty", "frame.status(Log file reset)"}},
        {"Alt opens the preferences at the output page",
         Qt::AltModifier,
         "/l.txt",
         false,
         {"preferences(1)"}},
        {"plain toggles", Qt::NoModifier, "/l.txt", false, {"toggle"}},
        {"plain toggle without a file name asks for one",
         Qt::NoModifier,
         "",
         true,
         {"toggle", "preferences(1)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> calls;
        hooks.keyboardModifiers = [held = c.held] { return held; };
        Start();
        // Starting the application may write status lines of its own; they are dropped so that
        // only those of the command are compared.
        journal.lines.clear();
        app->SetPreferencesDialog(
            [&](bool outputPage)
            { calls.push_back(std::string("preferences(") + (outputPage ? "1" : "0") + ")"); });
        CProjMgrApp::LogFileControl control;
        control.isLoggingEnabled = [] { return true; };
        control.toggleLogging = [&, answer = c.toggleAnswer]
        {
            calls.push_back("toggle");
            return answer;
        };
        control.empty = [&] { calls.push_back("empty"); };
        control.fileToView = [path = c.path] { return path; };
        app->SetLogFileControl(control);
        RecordingOpener opener;
        zyn::OpenerOverride useIt(opener);

        EXPECT_TRUE(zyn::DispatchCommand(*app, CProjMgrApp::ID_LOG_TOGGLE));
        // The list is put together by source, not by time: opened files first, then the callbacks
        // in the order they ran, then status lines. So Ctrl gives "empty" followed by
        // "frame.status(Log file reset)". The comparison shows what happened, but not when a file
        // was opened relative to the callbacks.
        for (const std::string& path : opener.opened)
            calls.insert(calls.begin(), "open " + path);
        for (const std::string& line : journal.With("frame.status"))
            calls.push_back(line);
        EXPECT_EQ(calls, c.calls);
        // The callbacks refer to this round's calls vector, so the application holding them goes
        // before the vector does.
        app.reset();
        tools.clear();
    }
}

// Shift with the log toggle and no program that opens the file: the box
// names the file, at once or when the desktop's launcher gives up later.
TEST_F(SpineTest, ALogFileNoProgramOpensIsNamed)
{
    hooks.keyboardModifiers = [] { return Qt::ShiftModifier; };
    Start();
    zyn::test::TempDir dir;
    const CString log((dir / "log.txt").c_str());
    std::ofstream(dir / "log.txt") << "a line\n";
    CProjMgrApp::LogFileControl control;
    control.fileToView = [log] { return log; };
    app->SetLogFileControl(control);
    RecordingOpener opener;
    zyn::OpenerOverride useIt(opener);
    // One answer for the refusal at once and one for the late failure.
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
    const std::string named = "No program on this desktop opens the log file\n'" + log.str() + "'.";

    opener.refuse = true;
    EXPECT_TRUE(zyn::DispatchCommand(*app, CProjMgrApp::ID_LOG_TOGGLE));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.str(), named);

    // Now the opener accepts the file but keeps the callback for a failure reported later.
    opener.refuse = false;
    EXPECT_TRUE(zyn::DispatchCommand(*app, CProjMgrApp::ID_LOG_TOGGLE));
    EXPECT_EQ(boxes.shown().size(), 1u) << "nothing said while the launcher may still find a program";
    ASSERT_TRUE(opener.lateFailures.back());
    // Plays the launcher giving up afterwards; only then may the second box appear, with the same
    // text as the first.
    opener.lateFailures.back()();
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text.str(), named);
}

// With nothing to open, View of the log file says why rather than doing
// nothing: logging is off (for this run only, and why), has not written the
// file yet, or writes into the project's folder and no project is open. Each
// names the file it looked for.
TEST_F(SpineTest, ViewingALogFileThatIsNotThereSaysWhy)
{
    hooks.keyboardModifiers = [] { return Qt::ShiftModifier; };
    Start();
    zyn::test::TempDir dir;
    // The folder exists but the file is never written, so each case that uses this path finds
    // nothing to open.
    const std::string log = (dir / "log.txt").string();
    // The box depends on three answers of the log control. An empty path means that no file name
    // is known, so the text names the project's folder instead. With logging off, a reason in
    // offForRun is added in brackets; an empty one gives the shorter sentence.
    const struct
    {
        const char* what;
        std::string path;
        bool logging;
        CString offForRun;
        std::string told;
    } cases[] = {
        {"off", log, false, "", "Logging to the file is off, and there is no log file " + log + " to open."},
        {"off for this run",
         log,
         false,
         "Can't open log file " + CString(log.c_str()) + ": No such file or directory",
         "Logging to the file is off after a failure in this run (Can't open log file " + log +
             ": No such file or directory), and there is no log file " + log + " to open."},
        {"on, nothing written yet", log, true, "",
         "The log file " + log + " does not exist yet: logging writes it with the next line of output."},
        {"into the project's folder without a project", "", true, "",
         "There is no log file to open: logging writes it into the project's folder, and no project is open."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CProjMgrApp::LogFileControl control;
        control.isLoggingEnabled = [logging = c.logging] { return logging; };
        control.fileToView = [path = c.path] { return CString(path.c_str()); };
        control.offForRun = [why = c.offForRun] { return why; };
        app->SetLogFileControl(control);
        RecordingOpener opener;
        zyn::OpenerOverride useIt(opener);
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        EXPECT_TRUE(zyn::DispatchCommand(*app, CProjMgrApp::ID_LOG_TOGGLE));
        // The file is looked for before any program is asked, so the opener has nothing recorded.
        EXPECT_TRUE(opener.opened.empty());
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text.str(), c.told);
    }
}

TEST_F(SpineTest, LogToggleIsCheckedWhileLogging)
{
    Make();
    bool logging = false;
    CProjMgrApp::LogFileControl control;
    // Reads the variable at each call, so the check mark follows the state as it is now rather
    // than as it was when the control was set.
    control.isLoggingEnabled = [&] { return logging; };
    control.toggleLogging = [&]
    {
        logging = !logging;
        // False means that no preferences are needed after the switch.
        return false;
    };
    app->SetLogFileControl(control);
    auto check = [&]
    {
        // A new state object for each question, so that a check mark set earlier cannot carry over
        // into the next answer.
        zyn::CmdUIState state(CProjMgrApp::ID_LOG_TOGGLE);
        zyn::DoUpdate(*app, state, true);
        EXPECT_TRUE(state.enabled);
        return state.check;
    };
    EXPECT_EQ(check(), 0);
    zyn::DispatchCommand(*app, CProjMgrApp::ID_LOG_TOGGLE);
    EXPECT_EQ(check(), 1);
}

// ---------------------------------------------------------------------------
// XML library check

TEST(XmlSupportCheck, PassesQuietlyAndFailsWithOneBox)
{
    EXPECT_TRUE(CheckXmlSupport());

    // Each fault is set on its own, so either one is enough to fail the check, and one scripted
    // answer suffices because just one box may come up.
    for (XmlCheckFaults faults : {XmlCheckFaults{true, false}, XmlCheckFaults{false, true}})
    {
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        EXPECT_FALSE(CheckXmlSupport(faults));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].caption, "Error");
        EXPECT_NE(boxes.shown()[0].text.Find("libxml2"), -1);
    }
}

// ---------------------------------------------------------------------------
// Project and exception

TEST(QVProjectEmpty, IsEmptyAndNotFrozen)
{
    QVProject project;
    EXPECT_EQ(project.IsFrozen(), 0);
    EXPECT_EQ(project.GetDirectory(), "");
    EXPECT_EQ(project.GetLastLibraryPath(), "");
}

TEST(QVProjectEmpty, DirectoryAlwaysEndsWithASlash)
{
    // Backslashes become slashes, and a slash is added only if the path does not end with one:
    // "C:\work\proj" gives "C:/work/proj/", while "/home/u/proj/" stays as it is.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", ""}, // never the root of the file system
        {"/home/u/proj", "/home/u/proj/"},
        {"/home/u/proj/", "/home/u/proj/"},
        {"C:\\work\\proj", "C:/work/proj/"},
    };
    for (const auto& [given, expected] : cases)
    {
        QVProject project;
        project.SetDirectory(given);
        EXPECT_EQ(project.GetDirectory(), expected) << given;
    }
}

TEST(QVExceptionByValue, CarriesItsTextAndReportsIt)
{
    try
    {
        throw QVException("Cannot open archive for input: /tmp/x.project");
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "Cannot open archive for input: /tmp/x.project");
        // Catching by reference keeps the whole object, so the cast finds the derived type again.
        // Catching std::exception by value would cut it down to the base.
        const auto* qv = dynamic_cast<const QVException*>(&e);
        ASSERT_NE(qv, nullptr);
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        // The return value is the button chosen in the box.
        EXPECT_EQ(qv->ReportError(), zyn::IDOK);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, qv->GetMessage());
    }
}

TEST(QVExceptionByValue, ErrorMessageIsCutToTheBufferAndAnEmptyOneShowsNothing)
{
    const QVException error("Cannot open");
    struct Case
    {
        unsigned int max;
        const char* expected;
    };
    // The size counts the closing null. "Cannot open" has 11 characters, so 12 just holds it; 7
    // leaves room for the 6 of "Cannot", and 1 for the null alone.
    for (const Case& c : {Case{64, "Cannot open"}, Case{12, "Cannot open"}, Case{7, "Cannot"}, Case{1, ""}})
    {
        char buffer[64];
        // Filled with something other than zeros, so that the end of the string has to come from
        // GetErrorMessage and not from the buffer.
        std::memset(buffer, 'x', sizeof buffer);
        // Starts at a value other than 0 to show that the call really writes to it.
        unsigned int help = 99;
        EXPECT_TRUE(error.GetErrorMessage(buffer, c.max, &help));
        EXPECT_STREQ(buffer, c.expected) << c.max;
        EXPECT_EQ(help, 0u);
    }
    // With no buffer and size 0 there is nowhere to write even a null, and the call still
    // succeeds. The help argument may be left out.
    EXPECT_TRUE(error.GetErrorMessage(nullptr, 0));

    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    // An empty message returns 1 without showing a box, so the one scripted answer is still there
    // for the next call, where the extra argument makes the fallback text appear.
    EXPECT_EQ(QVException("").ReportError(), 1);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(QVException("").ReportError(zyn::MB_OK, 1234), zyn::IDOK);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, CString("No error message is available."));
}

// Archive open failures come up through persistence as the model's own error, so
// the projects, help index and databases above catch them like any other.
TEST(QVExceptionByValue, UnopenableArchivesThrowIt)
{
    zyn::test::TempDir dir;
    // An ordinary file used as a folder in one of the paths below, so that creating something
    // under it has to fail.
    std::ofstream(dir.path() / "plain-file") << "x";
    const std::filesystem::path locked = dir.path() / "locked";
    std::filesystem::create_directory(locked);
    // The owner may list and enter the folder but not create files in it.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root writes into any folder: as root the archives are opened as
    // nobody, whose folders these are made.
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? zyn::test::kNobody : ::geteuid();
    if (root)
    {
        // Changing the owner needs root, so this is done only then. Both folders go to the user
        // who opens the archives: the owner's permissions set above have to be the ones that apply
        // to that user.
        ASSERT_EQ(::chown(dir.path().c_str(), user, user), 0);
        ASSERT_EQ(::chown(locked.c_str(), user, user), 0);
    }
    struct Case
    {
        std::filesystem::path path;
        bool output;
        const char* prefix;
    } cases[] = {
        {dir.path() / "missing.project", false, "Cannot open archive for input: "},
        {dir.path() / "plain-file" / "x.project", true, "Cannot open file for output: "},
        {locked / "x.project", true, "Cannot open file for output: "},
    };
    // The outcome comes back as a string and is compared out here. "opened" matches no expected
    // message, and an empty optional equals no string, so both an archive that opens and a missing
    // answer fail the case.
    for (const Case& c : cases)
    {
        const std::optional<std::string> thrown =
            zyn::test::AnswerAsUser(user,
                                    [&]() -> std::string
                                    {
                                        // Only the opening is inside the try block, so the message
                                        // compared is that of the open call and not of creating
                                        // the object.
                                        ArchiveFile file(CString(c.path.string()));
                                        try
                                        {
                                            if (c.output)
                                                file.OpenOutputArchive(0);
                                            else
                                                file.OpenInputArchive(0);
                                            return "opened";
                                        }
                                        catch (const QVException& e)
                                        {
                                            return e.GetMessage().str();
                                        }
                                    });
        EXPECT_EQ(thrown, std::string(c.prefix) + c.path.string());
    }
    // The refused output must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(locked / "x.project"));
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}
