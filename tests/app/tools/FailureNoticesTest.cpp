// The settings store and the log file tell their failures through the
// shell. While the main window is up each is a line of the "Error Log"; from
// the moment it closes or the loop ends nobody reads that pane and nothing
// queued to the loop runs any more, so each is a box. Either way once.
#include "app/ShellFixture.h"
#include "app/SpineFixture.h"

#include "log/core/LogFile.h"
#include "log/core/OutputSettings.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"
#include "support/FullDisk.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace
{
// The process-wide settings, for the lifetime of this object, in a file that
// cannot be written (a folder in its place). They tell through the reporter
// of the settings they stand in for.
class UnwritableSettings
{
public:
    UnwritableSettings()
    {
        std::filesystem::create_directory(m_dir / "settings.ini");
        m_previous = zyn::ReplaceProfile(std::make_unique<zyn::Profile>(m_dir / "settings.ini"));
    }
    ~UnwritableSettings() { zyn::ReplaceProfile(std::move(m_previous)); }
    UnwritableSettings(const UnwritableSettings&) = delete;
    UnwritableSettings& operator=(const UnwritableSettings&) = delete;

    // How the store tells the failure.
    std::string Told() const
    {
        return "Could not write the settings file " + (m_dir / "settings.ini").string() + ": Is a directory.";
    }

private:
    zyn::test::TempDir m_dir;
    std::unique_ptr<zyn::Profile> m_previous;
};

void SaveAChoice()
{
    zyn::GetProfile().WriteProfileInt("SomeTool", "Choice", 1);
}

std::vector<std::string> ShownTexts(const zyn::test::ScriptedMessageBox& boxes)
{
    std::vector<std::string> texts;
    for (const auto& shown : boxes.shown())
        texts.push_back(shown.text.str());
    return texts;
}
} // namespace

namespace spine_test
{
TEST_F(SpineTest, AFailureIsToldInTheErrorLogWhileTheLoopRunsAndInABoxOnTheWayOut)
{
    struct Case
    {
        const char* when;
        // With the settings unwritable from before the loop to the end:
        // sets up what fails and what ends the loop.
        std::function<void()> duringRun;
        // Else with them unwritable once Run() has returned.
        std::function<void()> afterRun;
        bool inBox; // else a line of the "Error Log"
    };
    const auto endLoop = [] { QCoreApplication::exit(0); };
    const Case cases[] = {
        {"while the loop runs",
         [&]
         {
             QTimer::singleShot(0,
                                [&]
                                {
                                    SaveAChoice();
                                    QTimer::singleShot(0, endLoop); // after what the save queued
                                });
         },
         {},
         false},
        {"as the loop ends",
         [&]
         {
             QTimer::singleShot(0,
                                [&]
                                {
                                    SaveAChoice();
                                    endLoop();
                                });
         },
         {},
         true},
        {"as a tool lets go of the project on the way out",
         [&]
         {
             behaviour["ToolA"].during = [](const std::string& call)
             {
                 if (call == "SetProject")
                     SaveAChoice();
             };
             QTimer::singleShot(0, endLoop);
         },
         {},
         true},
        {"on another thread once the loop has ended", {}, [] { std::thread(SaveAChoice).join(); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.when);
        ChannelLines errorLog("Error Log");
        zyn::test::ScriptedMessageBox boxes;
        if (c.inBox)
            boxes.Answer(zyn::IDOK);
        Start();
        std::optional<UnwritableSettings> settings;
        if (c.duringRun)
        {
            settings.emplace();
            c.duringRun();
        }
        else
            QTimer::singleShot(0, endLoop);
        EXPECT_EQ(app->Run(), 0);
        if (c.afterRun)
        {
            settings.emplace();
            c.afterRun();
        }
        const std::string told = settings->Told();
        settings.reset();
        app.reset();
        behaviour["ToolA"].during = nullptr;
        if (c.inBox)
        {
            EXPECT_THAT(ShownTexts(boxes), ElementsAre(StartsWith(told)));
            EXPECT_THAT(errorLog.lines, IsEmpty());
        }
        else
        {
            EXPECT_THAT(ShownTexts(boxes), IsEmpty());
            EXPECT_THAT(errorLog.lines, ElementsAre(StartsWith(told)));
        }
    }
}

// A log file that fails is told with a box besides its line while the window
// is up; once nobody reads the "Error Log", the box alone.
TEST_F(SpineTest, ALogFileFailureIsOneBoxOnTheWayOut)
{
    const CString failure = "Could not write the log file /full/disk.log: No space left on device.";
    for (const bool loopEnds : {false, true})
    {
        SCOPED_TRACE(loopEnds ? "as the loop ends" : "while the loop runs");
        ChannelLines errorLog("Error Log");
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        Start();
        QTimer::singleShot(0,
                           [&]
                           {
                               app->GetHelper().LogFileFailed(failure);
                               if (loopEnds)
                                   QCoreApplication::exit(0);
                               else
                                   QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
                           });
        EXPECT_EQ(app->Run(), 0);
        app.reset();
        EXPECT_THAT(ShownTexts(boxes), ElementsAre(failure.str()));
        if (loopEnds)
            EXPECT_THAT(errorLog.lines, IsEmpty());
        else
            EXPECT_THAT(errorLog.lines, ElementsAre(failure.str() + "\n"));
    }
}

// The boxes of a person at the window: while one is up, the program goes on
// writing output (a link's lines), as here one line each.
class BoxesWhileOutputGoesOn final : public zyn::MessageBoxService
{
public:
    int Show(const CString& text, const CString&, unsigned int) override
    {
        texts.push_back(text.str());
        tostream("Some Link") << "a line written while the box is up" << std::endl;
        return zyn::IDOK;
    }

    std::vector<std::string> texts;

private:
    zyn::MessageBoxServiceOverride m_override{*this};
};

// A box runs an event loop of its own, in which output goes on. Shown from
// inside the log listener that found the log file failing, it made that
// listener take the next line while it was still handling the failure, and
// count the one failure twice. So a failure is never shown from inside the
// telling, even once shut-down has begun: shut-down shows it at its next
// step, outside every listener, once.
TEST_F(SpineTest, ALogFileFailureOnTheWayOutIsShownOutsideItsListenerAndCountedOnce)
{
    zyn::test::FullDisk disk;
    const std::string path = (disk / "log.txt").string();
    const auto restore =
        qScopeGuard([saved = OutputSettings::GetInstance()] { OutputSettings::GetInstance() = saved; });
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.logFileName = path.c_str();
    settings.logToFile = true;
    settings.flushToFile = true;
    settings.logToProjDir = false;
    settings.incrementLogFilename = false;
    settings.logToFileOffForRun.Empty();
    BoxesWhileOutputGoesOn boxes;
    Start();
    tostream("Some Link") << "a line that fits" << std::endl;
    ASSERT_TRUE(std::filesystem::exists(path));
    std::size_t boxesDuringTheLine = 0;
    unsigned failuresAfterTheLine = 0;
    // The tools let go of the project on the way out, and the last line one
    // writes is refused.
    behaviour["ToolA"].during = [&](const std::string& call)
    {
        if (call != "SetProject")
            return;
        disk.Fill();
        tostream("Some Link") << std::string(8192, 'x') << std::endl;
        disk.Free();
        boxesDuringTheLine = boxes.texts.size();
        failuresAfterTheLine = LogFile::Failures();
    };
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(app->Run(), 0);
    app.reset();
    behaviour["ToolA"].during = nullptr;
    EXPECT_EQ(boxesDuringTheLine, 0u) << "shown from inside the log listener";
    EXPECT_EQ(failuresAfterTheLine, 1u);
    EXPECT_THAT(boxes.texts, ElementsAre(StartsWith("Can't write to log file " + path)));
}
} // namespace spine_test

namespace shelltest
{
// The "Error Log" goes with the main window: a save that fails as it closes
// (its bar layout, its place) is told in a box, though the loop would still
// deliver a line to the pane nobody sees any more.
TEST_F(ShellTest, ASaveThatFailsAsTheMainWindowClosesIsToldInABox)
{
    StartShell({"Alpha"});
    spine_test::ChannelLines errorLog("Error Log");
    const UnwritableSettings settings;
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    EXPECT_TRUE(Frame().close());
    QCoreApplication::sendPostedEvents(); // what the loop would still run
    EXPECT_THAT(ShownTexts(boxes), ElementsAre(StartsWith(settings.Told())));
    EXPECT_THAT(errorLog.lines, IsEmpty());
}
} // namespace shelltest
