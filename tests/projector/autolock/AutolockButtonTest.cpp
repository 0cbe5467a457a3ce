// The autolock test driven from a panel's "alfdvt" buttons in the suite's
// main window, over a simulated signal generator and projector: Run/Step
// tests the input file's format on the bus, waits for the signal to settle,
// polls the autolock and writes the result file; Reset is refused while a
// step runs; what the user types meanwhile is taken in before the device is
// asked; Stop ends the step and the next Run/Step tests the entry again.
#include "projector/FunctionTestSupport.h"
#include "projector/ProjectorShell.h"

#include "app/shell/QVOutputBar.h"

#include "layout/pages/LayoutPage.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/ButtonWidget.h"
#include "layout/widgets/EditWidget.h"
#include "layout/widgets/IWidget.h"
#include "log/LogTestSupport.h"
#include "log/core/LogListeners.h"
#include "log/view/LogViewCtrl.h"
#include "projector/autolock/AlfDvtTest.h"
#include "projector/autolock/BuiltInButtonCommands.h"
#include "sim/AutolockBench.h"
#include "sim/BusI2C.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QLineEdit>

#include <cstdio>

namespace
{
using namespace zyn::test;
using testing::ElementsAre;
using testing::HasSubstr;
using Lines = std::vector<std::string>;
using zyn::sim::AutolockBench;

// The bus as the journal tells it: "<address> W <bytes>" for a write,
// "<address> R <count>" for a read.
Lines AddressedBus(const zyn::sim::Journal& journal)
{
    // Bit 0 of the address is masked off, so 0x50 and 0x51 both print as "50". Only type 0x02
    // lists its bytes; other types are listed as reads with their count.
    Lines lines;
    for (const zyn::sim::Request& request : journal.Entries())
    {
        const std::string address = format("%02x ", request.addr & 0xFE);
        if (request.type == 0x02)
            lines.push_back(address + "W " +
                            HexBytes(request.write.data(), static_cast<int>(request.write.size())));
        else
            lines.push_back(address + "R " + std::to_string(request.readCount));
    }
    return lines;
}

// The test's settings page and the commands that reach the generator (0x50)
// and the projector (0x36). The status poll names the projector input the
// page's "pc_alfdvt_port" holds.
std::string Panel(const std::string& input, const std::string& folder, int projectorDelay)
{
    // The raw string is cut in three places to insert the input path, the result folder and the
    // projector's delay. They go into the markup unescaped, so the paths must not hold quotes or
    // ampersands. The generator's own delay stays 0, which makes projectorDelay the only pause a
    // test can add to the commands.
    return R"xml(<autolockpanel>
  <ui>
    <default font="9.Sans"/>
    <default type="text" format="text"/>
    <page id="Autolock">
      <text x="8" y="10" width="130" value="Input file"/>
      <edit id="pc_alfdvt_infile" x="r+6" y="t" width="330" format="text" value=")xml" +
           input + R"xml("/>
      <text x="8" y="b+8" width="130" value="Result folder"/>
      <edit id="pc_alfdvt_outdir" x="r+6" y="t" width="330" format="text" value=")xml" +
           folder + R"xml("/>
      <text x="8" y="b+8" width="130" value="Iterations"/>
      <edit id="pc_alfdvt_iterations" x="r+6" y="t" width="60" format="integer" value="1"/>
      <text x="8" y="b+8" width="130" value="Lock time-out (ms)"/>
      <edit id="pc_alfdvt_timeout" x="r+6" y="t" width="60" format="integer" value="2000"/>
      <text x="8" y="b+8" width="130" value="Projector input"/>
      <edit id="pc_alfdvt_port" x="r+6" y="t" width="60" format="integer" value="1"/>
      <button id="b_step" x="8" y="b+14" text="Run/Step" action="alfdvt" options="RUNSTEP"/>
      <button id="b_reset" x="r+6" y="t" text="Reset" action="alfdvt" options="RESET"/>
      <button id="b_stop" x="r+6" y="t" text="Stop" action="cancel"/>
    </page>
  </ui>
  <i2c addr="0x50" delay="0">
    <command id="AlfDvtEnableOutputs" dir="w" write="0x01"><byte var="pc_alfdvt_outputsenable"/></command>
    <command id="AlfDvtCheckFormatExists" dir="w" write="0x02">
      <string var="pc_alfdvt_formatname" maxlen="8" end=";"/><string var="pc_alfdvt_imagename" maxlen="8" end="\0"/>
    </command>
    <command id="AlfDvtSetSignalFormat" dir="w" write="0x03">
      <string var="pc_alfdvt_formatname" maxlen="8" end=";"/><string var="pc_alfdvt_imagename" maxlen="8" end="\0"/>
    </command>
    <command id="AlfDvtReadResponse" dir="r" read="0x04">
      <string var="pc_alfdvt_generator_response1" maxlen="8" end="\0"/>
      <string var="pc_alfdvt_generator_response2" maxlen="4" end="\0"/>
    </command>
  </i2c>
  <i2c addr="0x36" delay=")xml" +
           std::to_string(projectorDelay) + R"xml(">
    <command id="AlfDvtGetAppVersion" dir="r" read="0x01">
      <byte var="pc_alfdvt_appver_maj"/><byte var="pc_alfdvt_appver_min"/><byte var="pc_alfdvt_appver_patch"/>
    </command>
    <command id="AlfDvtReadStatus" dir="r" read="0x10">
      <byte usage="parameter" var="pc_alfdvt_port"/>
      <byte var="pc_alfdvt_alg_status"/>
      <int16 var="pc_alfdvt_hres" endian="big"/><int16 var="pc_alfdvt_vert_freq" endian="big"/>
      <byte var="pc_alfdvt_vsyncs_until_res"/>
    </command>
  </i2c>
</autolockpanel>
)xml";
}

// The second line names panel fields, each followed by its type, and the entry below fills the
// same pairs: pc_alfdvt_hres gets 640 with "#1". The names must match the ids in Panel, because
// its commands send and read those fields.
constexpr const char* kInput =
    "x,0\n"
    "pc_alfdvt_formatname,string,pc_alfdvt_standard,string,pc_alfdvt_imagename,string,"
    "pc_alfdvt_hres,int,pc_alfdvt_vert_freq,int,pc_alfdvt_vsyncs_until_res,int\n"
    "VGA,,VESA,,Bars,,640,#1,6000,%1,30,*\n";

// The entry line of kInput word for word, with the verdict put before it and the measured figures
// after it. A change to that entry has to be made here too.
constexpr const char* kPassLine = "Pass,VGA,,VESA,,Bars,,640,#1,6000,%1,30,*,vsyncs=,30,seconds=,0.500000";

// Joins the suite's shell to a simulated bench on the bus. The constructor prepares the input
// file, the link factory and the bench before Open starts the suite. A click then runs a whole
// step before it returns; its pauses go to the virtual waiter, whose "during" callback is where a
// test plays the user. The waiter exists only after Open.
class AutolockButtonTest : public ProjectorShell
{
protected:
    AutolockButtonTest()
    {
        input = WriteText(dir / "input.txt", kInput);
        makeLink = [this] { return std::make_unique<zyn::sim::BusI2C>(model, journal); };
        // The same 640, 6000 and 30 that kInput asks for, so the entry passes once the autolock
        // has measured the signal.
        bench.AddFormat("VGA", {640, 6000, 30});
        bench.AddImage("Bars");
        bench.QueueMessage("READY"); // left over from the generator's power-up
        RegisterLogListener(AlfDvtTest::kLogChannel, &status);
    }
    // The listener is a member, so it has to be unregistered before the members are destroyed.
    ~AutolockButtonTest() override { UnregisterLogListener(AlfDvtTest::kLogChannel, &status); }

    void Open(int projectorDelay = 0)
    {
        // The file list is saved before the suite starts, since the tool is to find the panel in
        // it.
        const std::string file = WriteText(
            dir / "autolock.projector", Panel(input, (dir.path().string() + "/"), projectorDelay));
        UseFiles({file});
        Start();
        Show();
        Frame().resize(900, 640);
        Frame().show();
        ASSERT_TRUE(Select("Autolock"));
        page = dynamic_cast<LayoutPage*>(View()->GetCurrentPage());
        ASSERT_NE(page, nullptr);
        // Starting and showing the panel may itself use the bus and the log. Once the events have
        // run, both records are emptied, so the tests can compare complete lists from the first
        // click on.
        RunEventLoopFor(20);
        journal.Clear();
        StatusLines(); // only what the buttons write from here on
    }

    IWidget* Widget(const char* id)
    {
        for (IWidget* widget : page->GetWidgets())
            if (widget->GetTag()->id == id)
                return widget;
        // An unknown id fails the test but returns null, which Click and TypeOnly check before
        // they use the widget.
        ADD_FAILURE() << "no widget " << id;
        return nullptr;
    }
    void Click(const char* id)
    {
        if (IWidget* widget = Widget(id))
            dynamic_cast<ButtonWidget*>(widget->GetWnd())->click();
    }
    // Types into an edit field without pressing Enter: the field does not
    // hear of it until the page's edits are committed.
    void TypeOnly(const char* id, const char* text)
    {
        auto* edit = Widget(id) ? dynamic_cast<EditWidget*>(Widget(id)->GetWnd()) : nullptr;
        ASSERT_NE(edit, nullptr);
        auto* line = qobject_cast<QLineEdit*>(edit->GetEditor());
        ASSERT_NE(line, nullptr);
        // QLineEdit::setText emits neither textEdited nor editingFinished, unlike typing followed
        // by Enter, so the new text stays in the editor alone.
        line->setText(QString::fromUtf8(text));
    }
    // Reads the shared field list and not the editor, so it shows a typed value only after that
    // value was committed.
    int FieldInt(const char* name) { return static_cast<int>(FieldList::GetInstance().Find(name)->GetValue()); }

    // The lines written to "AlfDvt Status" since the last call.
    Lines StatusLines()
    {
        // Lines still on their way to the listener are delivered first; otherwise they would turn
        // up in the next call's result.
        FlushLogListeners();
        Lines lines;
        const std::string prefix = std::string("line ") + AlfDvtTest::kLogChannel + ":";
        for (const std::string& event : status.events)
            if (event.rfind(prefix, 0) == 0)
            {
                // Cuts the channel prefix and one trailing newline, so "passed.\n" becomes
                // "passed." and a bare newline becomes an empty string, which the expected lists
                // contain as "".
                std::string line = event.substr(prefix.size());
                if (!line.empty() && line.back() == '\n')
                    line.pop_back();
                lines.push_back(line);
            }
        // Drops the events of other kinds and channels along with the lines just returned.
        status.events.clear();
        return lines;
    }
    // The name is made from the pinned time: 14:06:09 on 2024-03-05 gives "2024-03-05_1406-09". It
    // holds on any machine only while both utc and calendar are in place.
    std::string ResultFile() const { return ReadText(dir / "AlfDVT_2024-03-05_1406-09.txt"); }

    ScopedTimeZone utc{"UTC0"};
    FixedCalendarClock calendar{1709647569}; // 2024-03-05 14:06:09
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    // The bench works on model, which therefore has to be declared before it.
    AutolockBench bench{model};
    RecordingListener status;
    std::string input;
    LayoutPage* page = nullptr;
};

TEST_F(AutolockButtonTest, RunStepTestsTheFormatOnTheBusAndWritesItsResult)
{
    Open();
    // Starts as true, and the two below as empty and null, so the checks fail if the callback
    // never reaches the pauses it waits for.
    bool outputsOnWhileSettling = true;
    std::string outputWhileSettling;
    IAutolockTest* testDuringStep = nullptr;
    // The callback gets the length of the pause and tells the phases apart by it: 1500 ms is the
    // settling time, 500 ms the gap between polls. If the test's timing changes, these numbers
    // must follow.
    waiter->during = [&](std::uint32_t ms)
    {
        if (ms == 1500)
        {
            outputsOnWhileSettling = bench.OutputsOn();
            outputWhileSettling = bench.Output();
            // The user corrects the projector input while the signal
            // settles, without pressing Enter.
            TypeOnly("pc_alfdvt_port", "2");
        }
        else if (ms == 500)
        {
            // Between two polls the buttons are pressed again.
            Click("b_reset");
            // This second press must not start another step; the bus list below would show its
            // extra traffic. The test object is looked up after both presses, so it covers Reset
            // and Run/Step alike.
            Click("b_step");
            testDuringStep = BuiltInButtonCommands::GetAutolockTest();
        }
    };
    Click("b_step");

    const std::string formatAndImage = "56 47 41 3b 42 61 72 73 00 00"; // "VGA;Bars"
    // The read counts follow from the panel's fields: 3 version bytes, 8 + 4 = 12 for the
    // generator's two strings, and 1 + 2 + 2 + 1 = 6 for the status. In "36 W 10 02" the 02 is the
    // projector input sent as a parameter; the page starts with 1, so it shows that the typed
    // value was used from the first poll on.
    EXPECT_EQ(AddressedBus(journal), (Lines{"36 W 01", "36 R 3", // application version, while setting up
                                   "50 W 01 00",        // outputs off
                                   "50 W 04", "50 R 12", "50 W 04", "50 R 12", // the banner, then nothing
                                   "50 W 02 " + formatAndImage,                // has it the format and image?
                                   "50 W 04", "50 R 12",                       // "1;1"
                                   "50 W 03 " + formatAndImage,                // put them out
                                   "50 W 01 01",                               // outputs on
                                   "36 W 10 02", "36 R 6",                     // processing
                                   "36 W 10 02", "36 R 6",                     // locked
                                   "36 W 10 02", "36 R 6"}));                  // measured
    // Virtual time, so the step doesn't really take two seconds. The 1500 ms pause falls between
    // sending the format and switching the outputs on, as the two checks below confirm.
    EXPECT_EQ(waiter->waits, (std::vector<std::uint32_t>{50, 1500, 500}));
    EXPECT_FALSE(outputsOnWhileSettling) << "the signal settles with the outputs off";
    EXPECT_EQ(outputWhileSettling, "VGA");
    EXPECT_EQ(FieldInt("pc_alfdvt_port"), 2) << "the typed input was taken in before the status polls";

    // Compared with null only: the finished test no longer exists here, so the pointer must not be
    // followed.
    EXPECT_NE(testDuringStep, nullptr) << "Reset while the step ran left the test alone";
    EXPECT_EQ(BuiltInButtonCommands::GetAutolockTest(), nullptr) << "the finished test is gone";
    EXPECT_EQ(AlfDvtTest::GetInstance(), nullptr);
    // The refusal ends up on the "Testing" line because that line is still open while the step
    // runs; the verdict then starts a line of its own.
    EXPECT_THAT(StatusLines(),
                ElementsAre("Autolock Device Verification Test v1.1",
                            "Testing VGA (VESA) with Bars... Cannot reset test while running. Hit \"stop\" first.",
                            "passed.", "",
                            "Test completed: 1 out of 1 formats passed. 0 formats/images not found or tested."));
    // The application version is the one version the panel has a read for; API and ASIC are
    // expected as zeros.
    EXPECT_THAT(ResultFile(), HasSubstr(", App v1.4.2, API v0.0.0, ASIC v0, Signal generator: Unspecified, "));
    EXPECT_THAT(ResultFile(), HasSubstr(std::string("\nForward Test\n") + kPassLine +
                                        "\n-----------Iteration complete------------\n"
                                        "Pass = 1  Fail = 0  Not found = 0\n"));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(AutolockButtonTest, StopEndsTheStepAndTheNextRunStepTestsTheEntryAgain)
{
    Open();
    TypeOnly("pc_alfdvt_port", "2"); // taken in by the click
    waiter->during = [&](std::uint32_t ms)
    {
        // The waiter has already noted the current pause when it calls back, so 50 and 1500 make a
        // size of 2. As the list keeps growing, the settling pause of the second step no longer
        // matches, and that step runs through.
        if (ms == 1500 && bench.Output() == "VGA" && waiter->waits.size() == 2)
            Click("b_stop");
    };
    Click("b_step");
    // The last write is the one that sets the format; the outputs were not switched on and the
    // status was not polled.
    EXPECT_EQ(AddressedBus(journal).back(), "50 W 03 56 47 41 3b 42 61 72 73 00 00") << "nothing after the stop";
    // Unlike a finished test, a stopped one is kept, and the next Run/Step carries on with it.
    ASSERT_NE(BuiltInButtonCommands::GetAutolockTest(), nullptr) << "a stopped test stays";
    EXPECT_EQ(BuiltInButtonCommands::GetAutolockTest()->GetState(), AlfDvtTest::kIdle);
    EXPECT_THAT(StatusLines(), ElementsAre("Autolock Device Verification Test v1.1",
                                           "Testing VGA (VESA) with Bars... stopped.  Hit run/step to continue..."));
    EXPECT_THAT(ResultFile(), testing::Not(HasSubstr("Pass,")));

    // The stop request outlives the step it ended, so the tool's idle work is called by hand
    // before the next click.
    tool->OnIdle(1); // clears the stop request
    journal.Clear();
    Click("b_step");
    // The version read "36 W 01" doesn't come again, because the set-up belongs to the test object
    // that was kept. For the same reason the title line is absent from the status lines below.
    EXPECT_EQ(AddressedBus(journal).front(), "50 W 01 00") << "the interrupted entry again, from its start";
    EXPECT_EQ(BuiltInButtonCommands::GetAutolockTest(), nullptr);
    EXPECT_THAT(StatusLines(),
                ElementsAre("Testing VGA (VESA) with Bars... passed.", "",
                            "Test completed: 1 out of 1 formats passed. 0 formats/images not found or tested."));
    EXPECT_THAT(ResultFile(), HasSubstr(std::string("\n") + kPassLine + "\n-----------Iteration"));
}

TEST_F(AutolockButtonTest, ButtonsPressedWhileTheTestIsSetUpLeaveItAlone)
{
    // Each projector command pauses first, so setting the test up waits
    // while the user may press the buttons.
    Open(5);
    TypeOnly("pc_alfdvt_port", "2");
    IAutolockTest* testAfterReset = nullptr;
    bool pressed = false;
    waiter->during = [&](std::uint32_t)
    {
        // Only the first pause acts. The flag is set before the buttons are pressed, so a pause
        // that comes up inside those clicks returns at once instead of pressing them again.
        if (std::exchange(pressed, true))
            return;
        Click("b_reset");
        testAfterReset = BuiltInButtonCommands::GetAutolockTest();
        Click("b_step");
    };
    Click("b_step");
    ASSERT_TRUE(pressed);
    EXPECT_NE(testAfterReset, nullptr) << "Reset during the set-up was refused";
    EXPECT_EQ(BuiltInButtonCommands::GetAutolockTest(), nullptr) << "the one step ran the test to its end";
    // Here the refusal stands on its own line, since no "Testing" line was open yet. That line
    // appears once, so the Run/Step pressed during the set-up started nothing.
    EXPECT_THAT(StatusLines(),
                ElementsAre("Autolock Device Verification Test v1.1",
                            "Cannot reset test while running. Hit \"stop\" first.",
                            "Testing VGA (VESA) with Bars... passed.", "",
                            "Test completed: 1 out of 1 formats passed. 0 formats/images not found or tested."));
    EXPECT_THAT(ResultFile(), HasSubstr(std::string("\nForward Test\n") + kPassLine + "\n"));
}

TEST_F(AutolockButtonTest, AMissingInputFileAbortsTheTest)
{
    Open();
    // Only typed, not committed; the error below names this file, which shows that the click takes
    // the page's edits in before it sets the test up.
    TypeOnly("pc_alfdvt_infile", (dir.path().string() + "/missing.txt").c_str());
    Click("b_step");
    EXPECT_EQ(BuiltInButtonCommands::GetAutolockTest(), nullptr);
    EXPECT_THAT(StatusLines(), ElementsAre("Autolock Device Verification Test v1.1", "",
                                           "Error: Cannot open " + dir.path().string() + "/missing.txt for read",
                                           "Error: Failed to initialize test object.  Test aborted"));
    // The version is read before the input file is opened, so these two requests appear even
    // though the test aborts. The generator at 50 is not addressed.
    EXPECT_EQ(AddressedBus(journal), (Lines{"36 W 01", "36 R 3"})) << "only the version for the result file's header";
}

TEST_F(AutolockButtonTest, TheFirstClickBringsTheStatusPaneToTheFront)
{
    Open();
    TypeOnly("pc_alfdvt_port", "2");
    Click("b_step");
    ASSERT_NE(Frame().GetQVOutputBar(), nullptr);
    // The pane may come to the front only after further events, so the loop runs until it does.
    // The active pane can be null in the meantime.
    EXPECT_TRUE(RunEventLoopUntil(
        [&]
        {
            const LogViewCtrl* front = Frame().GetQVOutputBar()->GetActivePane();
            return front != nullptr && front->GetChannelName() == AlfDvtTest::kLogChannel;
        }));
    const LogViewCtrl* pane = Frame().GetQVOutputBar()->GetActivePane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetChannelName(), AlfDvtTest::kLogChannel);

    const QPixmap shot = Frame().grab();
    ASSERT_FALSE(shot.isNull());
    // mkpath also succeeds when the folder is already there. The path is relative, so the picture
    // lands under the working folder of the test program.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("autolock-panel.png"));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
} // namespace
