/*
 * Drives a QVOutputBar through its command ids and compares its widgets, the stored settings and
 * the status texts with what is expected. The fixture builds a new bar for each test, with a
 * scripted answer in place of the filter dialog. A test adds a pane, writes to the pane's log
 * channel, flushes the listeners or runs the event loop, then sends a command and reads the
 * result. OutputSettings is a singleton and the profile holds the stored values, so a search
 * changes both as well as the bar. The last tests also hold the help page against the visible bar
 * and save a picture of it.
 */
#include "app/shell/QVOutputBar.h"

#include "log/LogTestSupport.h"
#include "log/core/LogChannel.h"
#include "log/core/LogListeners.h"
#include "log/streams/tostream.h"
#include "log/view/LogFilterDlg.h"
#include "log/view/LogViewCtrl.h"
#include "support/GuiApp.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/ScriptedMessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>

#include <cstdio>

namespace zyn::test
{
namespace
{
// Owns the bar, the fake host that records status texts and opened files, and the scripted filter
// dialog. The dialog callback captures this, so the bar must not outlive the fixture's members.
class OutputBarTest : public LogTest
{
protected:
    OutputBarTest()
    {
        // Qt needs its application object before the first widget is constructed, so this comes
        // before the bar.
        GuiApp();
        m_bar = std::make_unique<QVOutputBar>();
        m_bar->resize(900, 260);
        // Stands in for the modal dialog: it counts the run, keeps the tags it was offered, hands
        // back dialogAnswer and returns true as an accepted dialog would. A test sets dialogAnswer
        // before it sends ID_FILTER.
        m_bar->SetFilterDialog(
            [this](const std::deque<std::string>& tags, LogViewFilter& filter)
            {
                ++dialogRuns;
                dialogTags = tags;
                filter = dialogAnswer;
                return true;
            });
    }
    // The bar goes first, while the dialog members its callback refers to are still alive. Left to
    // member destruction, those declared after m_bar would be gone before it.
    ~OutputBarTest() override { m_bar.reset(); }

    QVOutputBar& Bar() { return *m_bar; }
    // Passing true makes GetPane create the pane if it is missing; with false a missing pane gives
    // null. The new pane is also selected, so the commands that follow act on it.
    LogViewCtrl& AddPane(const std::string& suffix = "")
    {
        const std::string name = ChannelName(suffix);
        auto* pane = static_cast<LogViewCtrl*>(Bar().GetPane(name.c_str(), true, -1));
        Bar().SelectPane(name.c_str());
        return *pane;
    }
    void Command(std::uint32_t id) { EXPECT_TRUE(DispatchCommand(Bar(), id)) << id; }
    // Puts the text and flags straight into the shared settings, then sends the same command as
    // the button. ID_FIND_NEXT follows the current find mode, so this searches for text only while
    // the bar is in text mode.
    void Find(const char* text, bool matchCase = false, bool word = false)
    {
        OutputSettings::GetInstance().lastFind = {text, matchCase, word};
        Command(QVOutputBar::ID_FIND_NEXT);
    }
    std::vector<std::string> FindBoxItems()
    {
        std::vector<std::string> items;
        for (int i = 0; i < Bar().GetFindBox()->count(); ++i)
            items.push_back(Bar().GetFindBox()->itemText(i).toStdString());
        return items;
    }

    FakeLogHost m_host;
    std::unique_ptr<QVOutputBar> m_bar;
    int dialogRuns = 0;
    std::deque<std::string> dialogTags;
    LogViewFilter dialogAnswer;
};

TEST_F(OutputBarTest, FindHistoryKeepsOneEntryPerTextAndFlagsNewestFirst)
{
    AddPane();
    Find("alpha");
    Find("alpha");
    // Repeating a search with the same text and flags adds no second entry.
    EXPECT_EQ(OutputSettings::GetInstance().findHistory.size(), 1u);
    // The same text with another flag counts as a different entry, so "alpha" appears twice in the
    // list below.
    Find("alpha", true);
    Find("beta", true, true);
    Find("gamma", false, true);
    EXPECT_EQ(FindBoxItems(),
              (std::vector<std::string>{"gamma (word)", "beta (case, word)", "alpha (case)", "alpha"}));
    for (int i = 0; i < 25; ++i)
        Find(("text " + std::to_string(i)).c_str());
    const auto& history = OutputSettings::GetInstance().findHistory;
    // The history is capped at 21 entries. After texts 0 to 24 the newest is 24 and the oldest
    // kept is 24 - 20 = 4; the four earlier searches have dropped out too.
    ASSERT_EQ(history.size(), 21u);
    EXPECT_EQ(history.front().text, "text 24");
    EXPECT_EQ(history.back().text, "text 4");
    EXPECT_EQ(Bar().GetFindBox()->count(), 21);
    // Stored at once.
    EXPECT_EQ(m_profile.profile().GetProfileString("Settings", "LastFindString20", ""), CString("text 4"));

    // Choosing an entry makes it the find text with its flags.
    OutputSettings::GetInstance().findHistory[3].matchCase = true;
    // Changing the index in code would not emit activated, so the signal is sent directly, as a
    // user's choice would.
    emit Bar().GetFindBox()->activated(3);
    EXPECT_EQ(OutputSettings::GetInstance().lastFind.text, "text 21");
    EXPECT_TRUE(Bar().GetCaseCheck()->isChecked());
    // The posted combo update.
    RunEventLoopUntil([&] { return Bar().GetFindBox()->currentText() == QStringLiteral("text 21"); });
    EXPECT_EQ(Bar().GetFindBox()->currentText().toStdString(), "text 21");
}

TEST_F(OutputBarTest, StatusTextsOfTheFindModes)
{
    LogViewCtrl& pane = AddPane();
    tostream out(pane.GetChannelName().c_str());
    out << "one\n" << LogWarning << "careful" << LogNormal << "\n";
    pane.GetChannel().BeginTag("alpha");
    out << "tagged\n";
    pane.GetChannel().EndTag("alpha");
    pane.GetChannel().SetTextLevel(3, 0);
    out << "verbose\n";
    // The written lines have to reach the pane before the searches can find them.
    FlushLogListeners();

    Find("one");
    Find("absent");
    // A mode command only switches the mode and reports nothing; the ID_FIND_NEXT after it does
    // the search. That is why eight commands leave five status texts.
    Command(QVOutputBar::ID_FIND_WARNINGS);
    Command(QVOutputBar::ID_FIND_NEXT);
    Command(QVOutputBar::ID_FIND_TAGS);
    Command(QVOutputBar::ID_FIND_NEXT);
    Command(QVOutputBar::ID_FIND_LEVEL);
    Command(QVOutputBar::ID_FIND_NEXT);
    EXPECT_EQ(m_host.status, (std::vector<CString>{"Found text!", "Not found!", "Found Warning/Error!",
                                                   "Found Tags: alpha", "Found Log Level: Verbose"}));
}

// Find selects the whole next line that holds a match, from the line after
// the selected one round to the top, and the status bar says only that it
// found text.
TEST_F(OutputBarTest, FindSelectsTheWholeNextLineWithAMatch)
{
    // Ties the wording of the help page to the behaviour tested below, so a change to either one
    // has to be made to both.
    zyn::test::ExpectPageSays("output-window.html",
                              "the next line of the pane that holds a match is selected, the whole line, and "
                              "scrolled into view, and the status bar says \"Found text!\" (or, with a beep, \"Not "
                              "found!\"). The search goes on from the line after the selected one and wraps round "
                              "to the top.");
    LogViewCtrl& pane = AddPane();
    tostream out(pane.GetChannelName().c_str());
    out << "one\n" << "two alpha here\n" << "three\n" << "four alpha\n";
    FlushLogListeners();
    const int line = pane.GetLineHeight();
    for (const int expected : {1, 3, 1})
    {
        Find("alpha");
        // Caret and selection are in pixels, hence the multiplication by the line height.
        EXPECT_EQ(pane.GetCaretLine(), expected * line);
        EXPECT_EQ(pane.GetSelection().top(), expected * line);
        EXPECT_EQ(pane.GetSelection().height(), line) << "one line";
        EXPECT_EQ(pane.GetSelection().left(), 0) << "from the start of the line";
        EXPECT_EQ(m_host.status.back(), "Found text!");
    }
}

TEST_F(OutputBarTest, RegexHelpShowsTheHelpAndDoesNotSearch)
{
    AddPane();
    // Must exist before the search, because it answers the message box that would otherwise wait
    // for a user.
    ScriptedMessageBox boxes{IDOK};
    Find("REGEX:help");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "RegEx Help");
    EXPECT_EQ(boxes.shown()[0].text, QVOutputBar::RegexHelpText());
    EXPECT_EQ(boxes.shown()[0].type & MB_ICONMASK, MB_ICONINFORMATION);
    // A search that ran would have left either a found or a not found text here.
    EXPECT_TRUE(m_host.status.empty());
    const std::string help = QVOutputBar::RegexHelpText();
    // Adding or removing a line of the help text changes this count.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 28);
    EXPECT_NE(help.find("\\q  - A quoted string: (\\\"[^\\\"]*\\\")|(\\'[^\\']*\\')\n"), std::string::npos);
}

TEST_F(OutputBarTest, FindModes)
{
    ASSERT_EQ(Bar().GetFindMenu()->actions().size(), 3);
    EXPECT_EQ(Bar().GetFindMenu()->actions().back()->text(), QStringLiteral("Find Tagged Output"));
    Command(QVOutputBar::ID_FIND_WARNINGS);
    EXPECT_EQ(Bar().GetFindButton()->text(), QStringLiteral("Find Warnings/Errors"));
    EXPECT_FALSE(Bar().GetFindBox()->isEnabled());
    EXPECT_FALSE(Bar().GetCaseCheck()->isEnabled());
    EXPECT_EQ(m_profile.profile().GetProfileInt("Settings", "FindMode", 0), 1u);

    const struct
    {
        int stored;
        int mode;
        // Modes 3 and 0 are restored as stored. The values 7 and -1 lie outside the known modes
        // and fall back to 0, text search.
        const char* text;
    } starts[] = {{3, 3, "Find Log Level"}, {0, 0, "Find Text"}, {7, 0, "Find Text"}, {-1, 0, "Find Text"}};
    for (const auto& start : starts)
    {
        m_profile.profile().WriteProfileInt("Settings", "FindMode", start.stored);
        // The mode is read during construction, so the profile is written first and a second bar
        // is made for each case.
        QVOutputBar bar;
        EXPECT_EQ(bar.GetFindMode(), start.mode) << start.stored;
        EXPECT_EQ(bar.GetFindButton()->text().toStdString(), start.text);
        EXPECT_EQ(bar.GetFindBox()->isEnabled(), start.mode == 0);
    }
}

TEST_F(OutputBarTest, FilterButtonOpensTheDialogOrTurnsTheFilterOff)
{
    LogViewCtrl& pane = AddPane();
    pane.GetChannel().BeginTag("alpha");
    pane.GetChannel().BeginTag("beta");
    dialogAnswer.tagFilter = true;
    dialogAnswer.tagMask = 2;
    // With no filter active the command opens the dialog, which is offered the channel's tags in
    // the order they were begun.
    Command(QVOutputBar::ID_FILTER);
    EXPECT_EQ(dialogRuns, 1);
    EXPECT_EQ(dialogTags, (std::deque<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(pane.GetFilter().IsActive());
    EXPECT_TRUE(Bar().GetFilterButton()->isChecked());

    // With a filter active the same command clears it without asking, so dialogRuns stays at 1.
    Command(QVOutputBar::ID_FILTER);
    EXPECT_EQ(dialogRuns, 1);
    EXPECT_FALSE(pane.GetFilter().IsActive());
    EXPECT_FALSE(Bar().GetFilterButton()->isChecked());
}

TEST_F(OutputBarTest, TabsFollowTitlesAndRemoval)
{
    LogViewCtrl& first = AddPane("A");
    AddPane("B");
    ASSERT_EQ(Bar().GetTabBar()->count(), 2);
    first.GetChannel().SetTitle("New title");
    // The new title reaches the tab through the event loop, not within SetTitle, so the test has
    // to wait for it.
    RunEventLoopUntil([&] { return Bar().GetTabBar()->tabText(0) == QStringLiteral("New title"); });
    EXPECT_EQ(Bar().GetTabBar()->tabText(0), QStringLiteral("New title"));

    // A message for a pane that went away finds nothing.
    const std::string nameB = ChannelName("B");
    // Leaves a title change pending for the pane that is removed on the next line; running the
    // loop afterwards delivers it when the pane is gone.
    GetLogChannel(nameB).SetTitle("B2");
    Bar().RemovePane(nameB.c_str());
    RunEventLoopFor(10);
    EXPECT_EQ(Bar().GetTabBar()->count(), 1);
    // Removing the pane takes its log channel away as well.
    EXPECT_EQ(FindLogChannel(nameB), nullptr);
    EXPECT_EQ(Bar().GetPane(nameB.c_str(), false, -1), nullptr);

    // SelectPane accepts a tab's title as well as the channel name used elsewhere.
    Bar().SelectPane("New title");
    EXPECT_EQ(Bar().GetActivePane(), &first);
}

TEST_F(OutputBarTest, LevelButtonNeedsLevelsEnabled)
{
    LogViewCtrl& pane = AddPane();
    EXPECT_FALSE(Bar().GetLevelButton()->isEnabled());
    EXPECT_EQ(Bar().GetLevelButton()->text(), QStringLiteral("Level: Normal"));
    pane.GetChannel().EnableLevels(true);
    // The levels were enabled on the channel, so the bar is told to read the pane's state again.
    Bar().UpdateButtons();
    EXPECT_TRUE(Bar().GetLevelButton()->isEnabled());
    // The level is the offset from ID_LEVEL_FIRST, here 4. The button and the menu spell its name
    // with different capitals, and both spellings are checked.
    Command(QVOutputBar::ID_LEVEL_FIRST + 4);
    EXPECT_EQ(pane.GetChannel().GetLevel(), 4);
    EXPECT_EQ(Bar().GetLevelButton()->text(), QStringLiteral("Level: Very Verbose"));
    EXPECT_EQ(Bar().GetLevelMenu()->actions()[4]->text(), QStringLiteral("Very verbose"));
}

TEST_F(OutputBarTest, ReviewModeIsStoredAndUsed)
{
    AddPane();
    Command(QVOutputBar::ID_REVIEW_TEXT);
    EXPECT_EQ(Bar().GetReviewButton()->text(), QStringLiteral("Review (Text)"));
    EXPECT_EQ(m_profile.profile().GetProfileInt("Settings", "ReviewMode", 0), 1u);
    // Choosing the mode opened nothing; this command writes the file and passes its path to the
    // host. The file is real, so the test deletes it at the end.
    Command(QVOutputBar::ID_REVIEW);
    ASSERT_EQ(m_host.opened.size(), 1u);
    EXPECT_EQ(std::filesystem::path(m_host.opened[0].str()).extension(), ".txt");
    std::filesystem::remove(m_host.opened[0].str());
}

// The help page says what the bar and its Filter Settings show: the filter
// offers tags only.
TEST_F(OutputBarTest, TheHelpPageNamesWhatTheBarAndItsFilterShow)
{
    AddPane();
    // Docked and shown, so its tool bar lays out every button.
    QMainWindow window;
    window.setCentralWidget(new QWidget(&window)); // owned by the window
    window.addDockWidget(Qt::BottomDockWidgetArea, m_bar.get());
    window.resize(1400, 400);
    window.show();
    RunEventLoopFor(20);
    const std::deque<std::string> tags{"Link", "Flash"};
    LogFilterDlg filter(tags, LogViewFilter());
    // Built while the bar is still docked and visible, since taking away its parent hides it.
    ShownTerms shown{&Bar(), &filter};
    // Docking made the window the bar's parent. Without this the window would delete the bar at
    // the end of the test and the fixture would delete it again.
    m_bar->setParent(nullptr); // the fixture deletes it
    ExpectPageDescribes(
        "output-window.html", shown,
        {"View > Log File", "Log file", "View", "Output - Memory / Log", "Output - Font / Speed"});
}

TEST_F(OutputBarTest, Screenshot)
{
    LogViewCtrl& pane = AddPane();
    AddPane("Other");
    Bar().SelectPane(pane.GetChannelName().c_str());
    pane.GetChannel().SetTitle("I2C Tester");
    tostream out(pane.GetChannelName().c_str());
    out << "Connected to the I2C tester on /dev/ttyUSB0\n";
    out << "Write 0x42 <- ";
    pane.GetChannel().SetTextColor(LogColor::Rgb(0, 0x80, 0));
    out << "0x01 0x0a 0xff" << LogNormal << " ";
    pane.GetChannel().SetTextColor(LogColor::Rgb(0, 0, 0xff));
    out << "(blue)" << LogNormal << " and ";
    pane.GetChannel().SetBackColor(LogColor::Rgb(0xff, 0xff, 0));
    out << "highlighted" << LogNormal << "\n";
    {
        // The braces end each banner's lifetime before the next output is written.
        LogWarningBanner warning(out, "The device answered slowly");
        out << "Retry 1 of 3\n";
    }
    {
        LogErrorBanner error(out, "No acknowledge from device 0x42");
        out << "Register 0x1000 could not be written\n";
    }
    out << LogBold << "Done" << LogPlain << " with tab\tstops\n";
    // Docked at the bottom of a window, as in the application.
    QMainWindow window;
    window.setCentralWidget(new QWidget(&window)); // owned by the window
    window.addDockWidget(Qt::BottomDockWidgetArea, m_bar.get());
    window.resize(900, 360);
    window.resizeDocks({m_bar.get()}, {300}, Qt::Vertical);
    window.show();
    FlushLogListeners();
    // Gives the window time to lay out and paint before the picture is taken.
    RunEventLoopFor(50);
    const QPixmap shot = Bar().grab();
    // Done before the assertions, because a failing ASSERT returns at once and the window would
    // then delete the bar that the fixture owns.
    m_bar->setParent(nullptr); // the fixture deletes it
    ASSERT_FALSE(shot.isNull());
    // The folder is relative to the working directory. The picture is saved for viewing and is not
    // compared with a reference.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("output-bar.png"));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
} // namespace
} // namespace zyn::test
