// The autolock test on the product's runner: the command executor runs the
// named commands of a ".projector" file over a recording transport.
#include "AutolockTestSupport.h"
#include "projector/ExecutorTestSupport.h"

#include "projector/executor/ProjectorCommandRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
using Lines = std::vector<std::string>;

class AutolockDeviceTest : public zyn::test::ExecutorFixture
{
protected:
    AutolockDeviceTest() { host.transport = &link; }

    zyn::test::FakeI2C link;
    zyn::test::ScopedTimeZone utc{"UTC0"};
    zyn::test::FixedCalendarClock calendar{1709647569};
    zyn::test::TempDir folder;
    int commits = 0;
    ProjectorCommandRunner runner{[this] { ++commits; }};
};

TEST_F(AutolockDeviceTest, NamedCommandsRunOnTheExecutor)
{
    ASSERT_TRUE(Load(R"(<projector><i2c addr="0x36" delay="0">
      <command id="AlfDvtGetAppVersion" dir="r" read="0x80">
        <byte var="pc_alfdvt_appver_maj"/><byte var="pc_alfdvt_appver_min"/><byte var="pc_alfdvt_appver_patch"/>
      </command>
      <command id="AlfDvtEnableOutputs" dir="w" write="0x81"><byte var="pc_alfdvt_outputsenable"/></command>
      <command id="AlfDvtCheckFormatExists" dir="w" write="0x82">
        <string var="pc_alfdvt_formatname" maxlen="4" end="\0"/>
      </command>
      <command id="AlfDvtReadResponse" dir="r" read="0x83">
        <string var="pc_alfdvt_generator_response2" maxlen="4"/>
      </command>
      <command id="AlfDvtReadStatus" dir="r" read="0x84">
        <byte var="pc_alfdvt_alg_status"/><int16 var="pc_alfdvt_hres" endian="big"/>
      </command>
    </i2c></projector>)"));
    const std::string input = zyn::test::WriteText(
        folder / "input.txt",
        "x,0\npc_alfdvt_formatname,string,a,string,b,string,pc_alfdvt_hres,int\nVGA,,s,,i,,640,#1\n");
    FieldList& fields = FieldList::GetInstance();
    fields.SetValue("pc_alfdvt_infile", Value(input.c_str()));
    fields.SetValue("pc_alfdvt_outdir", Value((folder.path().string() + "/").c_str()));
    fields.SetValue("pc_alfdvt_iterations", Value(1));

    link.replies = {{0, {2, 3, 4}},          // application version
                    {0, {0, 0, 0, 0}},       // nothing left in the generator
                    {0, {'1', ';', '1', 0}}, // format and image found
                    {0, {2, 0x02, 0x81}},    // locked
                    {0, {2, 0x02, 0x81}}};   // measured 641
    AlfDvtTest test(runner, host.log.stream);
    ASSERT_TRUE(test.Init());
    EXPECT_FALSE(test.RunStep());

    EXPECT_EQ(link.calls, (Lines{"SendRead 36 80 [] 3", "SendData 36 81 [00]", "SendRead 36 83 [] 4",
                                 "SendData 36 82 [56 47 41 00 00]", "SendRead 36 83 [] 4",
                                 "SendData 36 81 [01]", "SendRead 36 84 [] 3", "SendRead 36 84 [] 3"}));
    EXPECT_EQ(waiter->waits, (std::vector<std::uint32_t>{50, 1500}));
    EXPECT_EQ(commits, 2);
    const std::string result = zyn::test::ReadText(folder / "AlfDVT_2024-03-05_1406-09.txt");
    EXPECT_THAT(result,
                testing::HasSubstr(", App v2.3.4, API v0.0.0, ASIC v0, Signal generator: Unspecified, "));
    EXPECT_THAT(result, testing::HasSubstr("\nPass,VGA,,s,,i,,640,#1\n"));

    // The tool's cancel flag is the runner's.
    EXPECT_FALSE(runner.IsCancelRequested());
    host.SetCancel(true);
    EXPECT_TRUE(runner.IsCancelRequested());
    host.SetCancel(false);
}
} // namespace
