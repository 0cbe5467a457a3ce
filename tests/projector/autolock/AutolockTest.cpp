#include "AutolockTestSupport.h"
#include "support/FullDisk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using testing::ElementsAre;
using zyn::test::AutolockTest;
using zyn::test::Projection;

// Three formats: one the projector locks onto and measures right, one it
// measures 0.1 Hz off, one the generator does not have.
constexpr const char* kThreeFormats =
    "NTSC,1,PAL,2\n"
    "pc_alfdvt_formatname,string,pc_alfdvt_standard,enum,pc_alfdvt_imagename,string,pc_alfdvt_hres,int,"
    "pc_alfdvt_vert_freq,int,pc_alfdvt_vsyncs_until_res,int,pc_alfdvt_source,string\n"
    "VGA60,,NTSC,,Bars,,640,#2,6000,%1,30,*,HDMI,\n"
    "SVGA,,PAL,,Ramp,,800,,7500,,12,*,VGA,*\r\n"
    "XGA,,3,,Bars,,1024,-4,6000,,15,*,HDMI,\n";

class AutolockRunTest : public AutolockTest
{
protected:
    AutolockRunTest()
    {
        Input(kThreeFormats);
        bench.projections["VGA60"].measured = {{"pc_alfdvt_hres", Value(641)},
                                               {"pc_alfdvt_vert_freq", Value(6000)},
                                               {"pc_alfdvt_vsyncs_until_res", Value(30)},
                                               {"pc_alfdvt_source", Value("HDMI")}};
        bench.projections["SVGA"].measured = {{"pc_alfdvt_hres", Value(800)},
                                              {"pc_alfdvt_vert_freq", Value(7490)},
                                              {"pc_alfdvt_vsyncs_until_res", Value(12)},
                                              {"pc_alfdvt_source", Value("DVI")}};
        bench.missingFormats = {"XGA"};
    }
};

TEST_F(AutolockRunTest, AForwardRunWritesBothResultFiles)
{
    Setting("pc_alfdvt_generator", Value(2));
    Setting("pc_alfdvt_srop", Value("digital"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(AlfDvtTest::GetInstance(), test.get());
    EXPECT_FALSE(Step()) << "one iteration, no pauses: the first step ends the test";
    EXPECT_EQ(AlfDvtTest::GetInstance(), nullptr);

    EXPECT_EQ(
        ResultFile(),
        "Autolock DVT v1.1, started Tue March 05 2024, 14:06:09, App v2.3.4, API v1.0.7, ASIC vB2, "
        "Signal generator: 802F, " +
            input +
            "\n"
            ",NTSC,1,PAL,2\n"
            ",pc_alfdvt_formatname,string,pc_alfdvt_standard,enum,pc_alfdvt_imagename,string,pc_alfdvt_hres,"
            "int,pc_alfdvt_vert_freq,int,pc_alfdvt_vsyncs_until_res,int,pc_alfdvt_source,string\n"
            "Forward Test\n"
            "Pass,VGA60,,NTSC,,Bars,,640,#2,6000,%1,30,*,HDMI,,vsyncs=,30,seconds=,0.500000\n"
            "Fail 1,SVGA,,PAL,,Ramp,,800,,7500,,12,*,VGA,*,vsyncs=,12,seconds=,0.160214"
            ",,,,,,,800,,7490~,,12,,DVI,\n"
            "Fail -1,XGA,,3,,Bars,,1024,-4,6000,,15,*,HDMI,,Format XGA not found in signal generator\n"
            "-----------Iteration complete------------\n"
            "Pass = 1  Fail = 1  Not found = 1\n");
    EXPECT_EQ(SecondFile(), "Pass,VGA60,,NTSC,,Bars,,640,#2,6000,%1,30,*,HDMI,,vsyncs=,30,seconds=,0.500000\n"
                            "Fail 1,SVGA,,PAL,,Ramp,,800,,7500,,12,*,VGA,*,vsyncs=,12,seconds=,0.160214\n"
                            ",,,,,,,800,,7490~,,12,,DVI,\n"
                            "Fail -1,XGA,,3,,Bars,,1024,-4,6000,,15,*,HDMI,\n"
                            ",Format XGA not found in signal generator\n");
    EXPECT_THAT(
        log.buffer.Lines(),
        ElementsAre("Testing VGA60 (1) with Bars... passed.", "Testing SVGA (2) with Ramp... failed.",
                    "Testing XGA (3) with Bars... format not found.", "",
                    "Test completed: 1 out of 2 formats passed. 1 formats/images not found or tested."));
}

TEST_F(AutolockRunTest, TheCommandsOfOneEntry)
{
    Setting("pc_alfdvt_generator", Value(2));
    Setting("pc_alfdvt_srop", Value("digital"));
    Setting("pc_alfdvt_timeout", Value(1200));
    bench.projections["VGA60"].statuses = {1, 2};
    bench.onCall = [this](const std::string& call)
    {
        if (call == "R AlfDvtReadStatus" && bench.tested.size() == 2)
            bench.cancel = true; // stop at the second entry's first poll
    };
    ASSERT_TRUE(Start());
    bench.calls.clear();
    EXPECT_TRUE(Step());
    const std::vector<std::string> first(bench.calls.begin(), bench.calls.begin() + 15);
    EXPECT_THAT(first,
                ElementsAre("W AlfDvtEnableOutputs 0", "R AlfDvtReadResponse", "W AlfDvtCheckFormatExists",
                            "wait 50", "R AlfDvtReadResponse", "W AlfDvtSetSignalFormat",
                            "W AlfDvtSwitchAnalogDigitalSROP 2", "wait 1500", "W AlfDvtEnableOutputs 1",
                            "R AlfDvtReadStatus", "wait 500", "R AlfDvtReadStatus", "R AlfDvtReadStatus",
                            "W AlfDvtEnableOutputs 0", "R AlfDvtReadResponse"));
    // The test's own Int 2 still selects the digital input at the next entry.
    EXPECT_THAT(bench.CallsStartingWith("W AlfDvtSwitch"),
                ElementsAre("W AlfDvtSwitchAnalogDigitalSROP 2", "W AlfDvtSwitchAnalogDigitalSROP 2"));
    // Before each format check and each status poll: two polls at the
    // first entry, one at the second.
    EXPECT_EQ(bench.commits, 5);
}

TEST_F(AutolockTest, OrdersOfTwoIterations)
{
    Input("x,0\n"
          "pc_alfdvt_formatname,string,pc_alfdvt_standard,string,pc_alfdvt_imagename,string\n"
          "P,,std,,img,\n"
          "Q,,std,,img,\n"
          "R,,std,,img,\n"
          "S,,std,,img,\n");
    struct Case
    {
        int type;
        const char* headline;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {0, "Forward Test", {"P", "Q", "R", "S", "P", "Q", "R", "S"}},
        {1, "Backward Test", {"S", "R", "Q", "P", "S", "R", "Q", "P"}},
        // rand() from seed 1 gives 41, 18467, 6334, 26500 for the first
        // iteration and 19169, 15724, 11478, 29358 for the second.
        {3, "Random Test; seed = 1", {"Q", "S", "P", "R", "Q", "S", "R", "P"}},
        {4, "Test all against S", {"S", "P", "S", "Q", "S", "R", "S", "S", "P", "S", "Q", "S", "R", "S"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.headline);
        bench.tested.clear();
        Setting("pc_alfdvt_testtype", Value(c.type));
        Setting("pc_alfdvt_seed", Value(1));
        Setting("pc_alfdvt_iterations", Value(2));
        ASSERT_TRUE(Start());
        RunToEnd();
        EXPECT_EQ(bench.tested, c.order);
        const std::vector<std::string> lines = ResultLines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3], c.headline);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "-----------Iteration complete------------"), 2);
        EXPECT_EQ(lines.back(), "Pass = " + std::to_string(c.order.size()) + "  Fail = 0  Not found = 0");
    }
}

TEST_F(AutolockTest, RandomOrdersRepeatWithTheSeedAndTakeTheTimeForType2)
{
    Input("x,0\n"
          "pc_alfdvt_formatname,string,a,string,b,string\n"
          "P,,s,,i,\nQ,,s,,i,\nR,,s,,i,\nS,,s,,i,\nT,,s,,i,\n");
    Setting("pc_alfdvt_testtype", Value(3));
    Setting("pc_alfdvt_seed", Value(77));
    ASSERT_TRUE(Start());
    RunToEnd();
    const std::vector<std::string> first = bench.tested;
    bench.tested.clear();
    ASSERT_TRUE(Start());
    RunToEnd();
    EXPECT_EQ(bench.tested, first);
    EXPECT_NE(first, (std::vector<std::string>{"P", "Q", "R", "S", "T"}));

    Setting("pc_alfdvt_testtype", Value(2));
    ASSERT_TRUE(Start());
    RunToEnd();
    EXPECT_EQ(ResultLines()[3], "Random Test; seed = 1709647569");
}

TEST_F(AutolockTest, ToleranceKindsAroundAnExpected100)
{
    struct Case
    {
        const char* tolerance;
        int measured;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"#5", 95, true},   {"#5", 105, true},   {"#5", 94, false},   {"#5", 106, false},
        {"%10", 90, true},  {"%10", 110, true},  {"%10", 89, false},  {"%10", 111, false},
        {"+5", 100, true},  {"+5", 105, true},   {"+5", 99, false},   {"+5", 106, false},
        {"-5", 95, true},   {"-5", 100, true},   {"-5", 94, false},   {"-5", 101, false},
        {"*", -7000, true}, {"5", 100, true},    {"5", 101, false},   {"", 99, false},
        {"#2.5", 98, true}, {"#2.5", 102, true}, {"#2.5", 97, false}, {"# 3xyz", 103, true},
    };
    std::string text = "x,0\npc_alfdvt_formatname,string,a,string,b,string,pc_alfdvt_value,int\n";
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const std::string format = "F" + std::to_string(i);
        text += format + ",,s,,i,,100," + cases[i].tolerance + "\n";
        bench.projections[format].measured = {{"pc_alfdvt_value", Value(cases[i].measured)}};
    }
    // A negative expected value has a percent range too.
    text += "N,,s,,i,,-100,%10\n";
    bench.projections["N"].measured = {{"pc_alfdvt_value", Value(-95)}};
    Input(text);
    ASSERT_TRUE(Start());
    RunToEnd();

    const std::vector<std::string> lines = ResultLines();
    ASSERT_EQ(lines.size(), 4 + cases.size() + 1 + 2);
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const std::string& line = lines[4 + i];
        EXPECT_EQ(line.rfind(cases[i].passes ? "Pass," : "Fail 1,", 0), 0u)
            << cases[i].tolerance << " with " << cases[i].measured << ": " << line;
    }
    EXPECT_EQ(lines[4 + cases.size()].rfind("Pass,N,", 0), 0u);
}

TEST_F(AutolockTest, PollsFollowTheTimeOutAndAnUnlockedProjectorFails)
{
    Input("x,0\npc_alfdvt_formatname,string,a,string,b,string,pc_alfdvt_value,int\nF,,s,,i,,5,\n");
    bench.projections["F"] = Projection{{1}, {{"pc_alfdvt_value", Value(5)}}};
    struct Case
    {
        int timeout;
        std::size_t polls;
    };
    for (const Case c : {Case{0, 1}, Case{500, 1}, Case{501, 2}, Case{1200, 3}, Case{-700, 0}})
    {
        Setting("pc_alfdvt_timeout", Value(c.timeout));
        bench.calls.clear();
        ASSERT_TRUE(Start());
        RunToEnd();
        // One read per poll, then the measurement.
        EXPECT_EQ(bench.CallsStartingWith("R AlfDvtReadStatus").size(), c.polls + 1) << c.timeout;
        EXPECT_EQ(bench.CallsStartingWith("wait 500").size(), c.polls) << c.timeout;
    }
    // Every value matched, yet the projector never locked.
    EXPECT_EQ(ResultLines()[4],
              "Fail 1,F,,s,,i,,5,,,,,,,,5,,Failed to autolock before timeout: state=processing");
}

TEST_F(AutolockTest, AutolockStatesAfterThePolls)
{
    Input("x,0\npc_alfdvt_formatname,string,a,string,b,string\nS0,,s,,i,\nS3,,s,,i,\nS4,,s,,i,\nS9,,s,,i,\n");
    bench.projections["S0"].statuses = {0};
    bench.projections["S3"].statuses = {3};
    bench.projections["S4"].statuses = {4};
    bench.projections["S9"].statuses = {9};
    ASSERT_TRUE(Start());
    RunToEnd();
    const std::vector<std::string> lines = ResultLines();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[4], "Fail 1,S0,,s,,i,,,,,,,,Failed to autolock: state=stopped");
    EXPECT_EQ(lines[5], "Fail 1,S3,,s,,i,,,,,,,,Failed to autolock: state=ManualDefault");
    EXPECT_EQ(lines[6], "Fail 1,S4,,s,,i,,,,,,,,Failed to autolock: state=ManualSelected");
    EXPECT_EQ(lines[7], "Pass,S9,,s,,i,");
}

TEST_F(AutolockRunTest, StepModePausesAfterEveryFoundEntry)
{
    Setting("pc_alfdvt_stepmode", Value(1));
    Setting("pc_alfdvt_comments", Value("stripes at the left edge"));
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Step());
    EXPECT_EQ(test->GetState(), AlfDvtTest::kWaiting);
    EXPECT_EQ(bench.tested, (std::vector<std::string>{"VGA60"}));
    EXPECT_EQ(SecondFile(), "") << "nothing written before the confirmation";

    EXPECT_TRUE(Step()); // VGA60 confirmed as it is (Pass); SVGA measured, waits
    EXPECT_EQ(test->GetState(), AlfDvtTest::kWaiting);
    Setting("pc_alfdvt_imagequal1", Value(1)); // the user judges it Fail
    EXPECT_FALSE(Step());                      // SVGA written; XGA is not found and does not pause
    EXPECT_EQ(bench.tested, (std::vector<std::string>{"VGA60", "SVGA"}));

    const std::vector<std::string> lines = ResultLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "Pass,VGA60,,NTSC,,Bars,,640,#2,6000,%1,30,*,HDMI,,vsyncs=,30,seconds=,0.500000");
    EXPECT_EQ(lines[5], "Fail 1,SVGA,,PAL,,Ramp,,800,,7500,,12,*,VGA,*,vsyncs=,12,seconds=,0.160214"
                        ",,,,,,,800,,7490~,,12,,DVI,,ImageQual=Fail,stripes at the left edge");
    EXPECT_THAT(
        log.buffer.Lines(),
        testing::Contains("Testing VGA60 (1) with Bars... passed. Waiting for visual confirmation..."));
}

TEST_F(AutolockRunTest, PauseOnFailShowsExpectedAndReceived)
{
    Setting("pc_alfdvt_pauseonfail", Value(1));
    Setting("pc_alfdvt_imagequal2", Value(1));
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Step());
    EXPECT_EQ(bench.tested, (std::vector<std::string>{"VGA60", "SVGA"}));
    EXPECT_THAT(log.buffer.Lines(),
                ElementsAre("Testing VGA60 (1) with Bars... passed.",
                            "Testing SVGA (2) with Ramp... failed. Waiting for visual confirmation...",
                            "Expected:SVGA,,PAL,,Ramp,,800,,7500,,12,*,VGA,*,vsyncs=,12,seconds=,0.160214",
                            "Received:,,,,,,,800,,7490~,,12,,DVI,"));
    EXPECT_FALSE(Step());
    EXPECT_EQ(ResultLines()[5], "Fail 1,SVGA,,PAL,,Ramp,,800,,7500,,12,*,VGA,*,vsyncs=,12,seconds=,0.160214"
                                ",,,,,,,800,,7490~,,12,,DVI,,ImageQual=Unconfirmed,");
}

TEST_F(AutolockRunTest, ZeroIterationsTestNothing)
{
    Setting("pc_alfdvt_iterations", Value(0));
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Step());
    EXPECT_TRUE(bench.tested.empty());
    EXPECT_THAT(
        log.buffer.Lines(),
        ElementsAre("", "Test completed: 0 out of 0 formats passed. 0 formats/images not found or tested."));
    EXPECT_EQ(ResultLines().back(), "Pass = 0  Fail = 0  Not found = 0");
    EXPECT_EQ(ResultLines()[3], "Forward Test");
}

TEST_F(AutolockRunTest, CancelStopsAndTheNextStepRetestsTheEntry)
{
    bench.duringWait = [this](std::uint32_t ms)
    {
        if (ms == 1500 && bench.tested.size() == 2)
            bench.cancel = true;
    };
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Step());
    EXPECT_EQ(test->GetState(), AlfDvtTest::kIdle);
    EXPECT_EQ(log.buffer.Lines().back(),
              "Testing SVGA (2) with Ramp... stopped.  Hit run/step to continue...");
    EXPECT_EQ(ResultLines().size(), 5u) << "VGA60 written, SVGA not";

    // The user clears the cancel (the tool does at idle) and steps again.
    bench.cancel = false;
    bench.duringWait = nullptr;
    EXPECT_FALSE(Step());
    EXPECT_EQ(bench.tested, (std::vector<std::string>{"VGA60", "SVGA", "SVGA"}));
    EXPECT_EQ(ResultLines().back(), "Pass = 1  Fail = 1  Not found = 1");
}

TEST_F(AutolockRunTest, AStepDuringAStepDoesNothing)
{
    int nested = 0;
    bench.duringWait = [this, &nested](std::uint32_t)
    {
        // A click on Run/Step while a wait pumps messages.
        const std::size_t calls = bench.calls.size();
        EXPECT_TRUE(test->RunStep());
        EXPECT_EQ(bench.calls.size(), calls);
        ++nested;
    };
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Step());
    EXPECT_GT(nested, 0);
}

TEST_F(AutolockTest, AnnotationsAccumulateOverIterations)
{
    Input("x,0\n"
          "pc_alfdvt_formatname,string,a,string,b,string,pc_alfdvt_vert_freq,int,pc_alfdvt_vsyncs_until_res,"
          "int,"
          "pc_alfdvt_phase_setting,int\n"
          "F,,s,,i,,6000,*,0,*,0,*\n");
    bench.projections["F"].measured = {{"pc_alfdvt_vert_freq", Value(50)},
                                       {"pc_alfdvt_vsyncs_until_res", Value(3)},
                                       {"pc_alfdvt_phase_setting", Value(17)}};
    Setting("pc_alfdvt_iterations", Value(2));
    ASSERT_TRUE(Start());
    RunToEnd();
    // 3 vsyncs at 0.5 Hz take 6 s: whole hertz would divide by zero.
    const std::string once = ",vsyncs=,3,phase=,17,seconds=,6.000000";
    const std::vector<std::string> lines = ResultLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "Pass,F,,s,,i,,6000,*,0,*,0,*" + once);
    EXPECT_EQ(lines[6], "Pass,F,,s,,i,,6000,*,0,*,0,*" + once + once);
}

TEST_F(AutolockTest, NotFoundImagesAndTheDrainOfOldAnswers)
{
    Input(
        "x,0\npc_alfdvt_formatname,string,a,string,pc_alfdvt_imagename,string\nF,,s,,Gone,\nG,,s,,There,\n");
    bench.missingImages = {"Gone"};
    bench.pendingAnswers = {"OK", "READY"};
    ASSERT_TRUE(Start());
    RunToEnd();
    const std::vector<std::string> lines = ResultLines();
    EXPECT_EQ(lines[4], "Fail -1,F,,s,,Gone,,Image Gone not found in signal generator");
    EXPECT_EQ(lines[5], "Pass,G,,s,,There,");
    EXPECT_EQ(lines.back(), "Pass = 1  Fail = 0  Not found = 1");
    EXPECT_THAT(log.buffer.Lines(), testing::Contains("Testing F (s) with Gone... image not found."));
    // Two old answers and the empty read that ends the draining, then the
    // check's own answer, for each entry.
    EXPECT_EQ(bench.CallsStartingWith("R AlfDvtReadResponse").size(), 3u + 1u + 1u + 1u);
}

TEST_F(AutolockTest, AGeneratorThatNeverStopsAnsweringIsNotDrainedForever)
{
    Input("x,0\npc_alfdvt_formatname,string,a,string,b,string\nF,,s,,i,\n");
    bench.pendingAnswers = {"BUSY"};
    bench.endlessAnswers = true;
    ASSERT_TRUE(Start());
    RunToEnd();
    EXPECT_EQ(bench.CallsStartingWith("R AlfDvtReadResponse").size(),
              static_cast<std::size_t>(AlfDvtTest::kMaxDrainReads) + 1);

    // A cancel ends the draining at once.
    bench.calls.clear();
    int reads = 0;
    bench.onCall = [this, &reads](const std::string& call)
    {
        if (call == "R AlfDvtReadResponse" && ++reads == 3)
            bench.cancel = true;
    };
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Step());
    // The format check still reads its answer; then the step stops.
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(test->GetState(), AlfDvtTest::kIdle);
    EXPECT_EQ(bench.CallsStartingWith("W AlfDvtSetSignalFormat").size(), 1u);
}

TEST_F(AutolockTest, InitFailures)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::string message; // empty: no message
    };
    const std::string missing = (folder / "absent.txt").string();
    const std::vector<Case> cases = {
        {"empty input path", [] { Setting("pc_alfdvt_infile", Value("")); },
         "Error: No file specified for input"},
        {"missing input", [&] { Setting("pc_alfdvt_infile", Value(missing.c_str())); },
         "Error: Cannot open " + missing + " for read"},
        {"no column line", [&] { Input("x,0\n"); }, "Error: No data in " + input + " for read"},
        {"empty file", [&] { Input(""); }, "Error: No data in " + input + " for read"},
        {"no entry kept",
         [&] { Input("x,0\npc_alfdvt_formatname,string,a,string,b,string\n\nF,,,,i,\nG,,s\n,,,,,\n"); }, ""},
        {"fewer than three columns", [&] { Input("x,0\npc_alfdvt_formatname,string,a,string\nF,,s,\n"); },
         ""},
        {"bad test type",
         [&]
         {
             Input("x,0\npc_alfdvt_formatname,string,a,string,b,string\nF,,s,,i,\n");
             Setting("pc_alfdvt_testtype", Value(5));
         },
         "Invalid test type"},
        {"result folder missing", [&] { Setting("pc_alfdvt_outdir", Value((input + "/nowhere/").c_str())); },
         "Error: Cannot open " + input + "/nowhere/AlfDVT_2024-03-05_1406-09.txt for write"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Input("x,0\npc_alfdvt_formatname,string,a,string,b,string\nF,,s,,i,\n");
        Setting("pc_alfdvt_infile", Value(input.c_str()));
        Setting("pc_alfdvt_outdir", Value((folder.path().string() + "/").c_str()));
        Setting("pc_alfdvt_testtype", Value(0));
        c.arrange();
        log.buffer.Clear();
        EXPECT_FALSE(Start());
        std::vector<std::string> lines = log.buffer.Lines();
        std::erase(lines, "");
        if (c.message.empty())
        {
            EXPECT_THAT(lines, testing::IsEmpty());
        }
        else
        {
            EXPECT_THAT(lines, ElementsAre(c.message));
            EXPECT_NE(log.buffer.raw.find("<E>"), std::string::npos) << "in error style";
        }
    }
}

TEST_F(AutolockTest, SettingsAreCreatedWithTheirDefaults)
{
    FieldList::DeleteInstance();
    Setting("pc_alfdvt_outdir", Value((folder.path().string() + "/").c_str()));
    test = std::make_unique<AlfDvtTest>(bench, log.stream);
    EXPECT_FALSE(test->Init()); // "input.txt" in the working folder is not there
    EXPECT_THAT(log.buffer.Lines(), testing::Contains("Error: Cannot open input.txt for read"));
    const FieldList& fields = FieldList::GetInstance();
    ASSERT_NE(fields.Find("pc_alfdvt_infile"), nullptr);
    EXPECT_EQ(static_cast<CString>(fields.Find("pc_alfdvt_infile")->GetValue()).str(), "input.txt");
    ASSERT_NE(fields.Find("pc_alfdvt_generator"), nullptr);
    EXPECT_TRUE(fields.Find("pc_alfdvt_generator")->GetValue().IsType(Value::Type::Int));
    EXPECT_EQ(static_cast<CString>(fields.Find("pc_alfdvt_outdir")->GetValue()).str(),
              folder.path().string() + "/");
}

TEST_F(AutolockTest, AFullDiskPausesAtTheResultLineItRefusesAndTheNextStepGoesOnFromThere)
{
    zyn::test::FullDisk disk;
    Setting("pc_alfdvt_outdir", Value((disk.path().string() + "/").c_str()));
    // Enough entries that their result lines need more than the file's last
    // page: on a small disk that page takes some of them first. The
    // generator has none of the formats, so every entry counts as not found.
    constexpr int kEntries = 100;
    std::string text = "x,0\npc_alfdvt_formatname,string,a,string,b,string\n";
    std::vector<std::string> entryLines;
    for (int i = 0; i < kEntries; ++i)
    {
        const std::string format = "F" + std::to_string(i) + std::string(80, 'f');
        text += format + ",,s,,i,\n";
        entryLines.push_back("Fail -1," + format + ",,s,,i,,Format " + format + " not found in signal generator");
        bench.missingFormats.insert(format);
    }
    Input(text);
    ASSERT_TRUE(Start());
    const std::string resultPath = test->GetResultPath().str();
    const std::string secondPath = test->GetSecondResultPath().str();
    const auto resultLines = [&resultPath]
    {
        std::vector<std::string> split;
        std::istringstream in(zyn::test::ReadText(resultPath));
        for (std::string line; std::getline(in, line);)
            split.push_back(line);
        return split;
    };
    disk.Fill();

    EXPECT_TRUE(Step());
    EXPECT_EQ(test->GetState(), AlfDvtTest::kIdle);
    const std::vector<std::string> lines = log.buffer.Lines();
    const auto told = [&lines](const std::string& path, const std::string& consequence)
    {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line)
                             {
                                 return line.starts_with("Error: Cannot write to " + path + " (") &&
                                        line.ends_with(consequence);
                             });
    };
    EXPECT_EQ(told(resultPath, ", pausing test"), 1);
    EXPECT_LE(told(secondPath, ", continuing anyway"), 1) << "once, however many entries it refuses";
    EXPECT_TRUE(lines.back().ends_with("stopped.  Hit run/step to continue...")) << lines.back();
    EXPECT_NE(log.buffer.raw.find("<E>"), std::string::npos) << "in error style";
    // The file holds whole lines, the tested entries' up to the refused one.
    const std::string stopped = zyn::test::ReadText(resultPath);
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.back(), '\n');
    const std::vector<std::string> before = resultLines();
    ASSERT_GE(before.size(), 4u);
    const std::size_t written = before.size() - 4;
    ASSERT_LT(written, entryLines.size());
    EXPECT_EQ(std::vector<std::string>(before.begin() + 4, before.end()),
              std::vector<std::string>(entryLines.begin(), entryLines.begin() + static_cast<long>(written)));

    // Room again: the next step tests the refused entry again and goes on.
    disk.Free();
    log.buffer.Clear();
    EXPECT_FALSE(Step());
    const std::vector<std::string> after = resultLines();
    ASSERT_EQ(after.size(), 4u + kEntries + 2);
    EXPECT_EQ(std::vector<std::string>(after.begin() + 4, after.begin() + 4 + kEntries), entryLines);
    EXPECT_EQ(after[4 + kEntries], "-----------Iteration complete------------");
    EXPECT_EQ(after.back(), "Pass = 0  Fail = 0  Not found = 100") << "the refused entry counted once";
    EXPECT_EQ(bench.CallsStartingWith("W AlfDvtCheckFormatExists").size(), static_cast<std::size_t>(kEntries) + 1)
        << "the refused entry tested twice";
    const std::string second = zyn::test::ReadText(secondPath);
    EXPECT_TRUE(second.ends_with("\n,Format F99" + std::string(80, 'f') + " not found in signal generator\n"))
        << "the second file goes on with whole pairs of lines";
}
} // namespace
