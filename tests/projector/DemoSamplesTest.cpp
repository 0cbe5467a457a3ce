// The files in samples/ work together: the demo batch file with its chained
// part runs against the I2C tester on its script, and the demo panel's
// "Read all" and "Read temperature" take exactly the answers of demo.i2c.
#include "BatchTestSupport.h"
#include "ProjectorShell.h"

#include "layout/pages/LayoutPage.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/ButtonWidget.h"
#include "layout/widgets/EditWidget.h"
#include "layout/widgets/IWidget.h"
#include "links/core/I2CTester.h"

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

namespace
{
using namespace zyn::test;
using Lines = std::vector<std::string>;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

class DemoBatchFileTest : public testing::Test
{
protected:
    DemoBatchFileTest()
    {
        // Run from a copy, so the run log is not written into the sources.
        std::filesystem::create_directories(dir / "parts");
        std::filesystem::copy_file(SourceFile("samples/demo.bf"), dir / "demo.bf");
        std::filesystem::copy_file(SourceFile("samples/parts/demo-part2.bf"), dir / "parts/demo-part2.bf");
        host.transport = &tester;
    }

    TempDir dir;
    FakeClock clock;
    TestHost host;
    RecordedLog testerLog;
    I2CTester::ChooserOverride script{[] { return CString(SourceFile("samples/demo-batch.i2c").c_str()); }};
    I2CTester tester{&testerLog.stream};
    FakeBatchView view;
    FakeBatchEvents events;
    BatchInterpreter interpreter{&view, events};
};

TEST_F(DemoBatchFileTest, RunsEveryCommandAgainstTheTesterScript)
{
    int pauses = 0;
    view.response = "pattern looks right";
    events.onPaused = [&]
    {
        ++pauses;
        interpreter.Resume();
    };
    EXPECT_EQ(interpreter.RunBatchFile((dir / "demo.bf").string().c_str()), BatchInterpreter::kCompleted);
    EXPECT_EQ(pauses, 1);
    const Lines log = host.log.buffer.Lines();
    EXPECT_THAT(log, Contains(" Demo batch file: start"));
    EXPECT_THAT(log, Contains(" In the chained file"));
    EXPECT_THAT(log, Contains(" Demo batch file: done"));
    EXPECT_THAT(log, Contains("RESPONSE: pattern looks right"));
    EXPECT_THAT(log, Not(Contains(" never reached")));
    EXPECT_THAT(log, Not(Contains(HasSubstr("***"))));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line)
                            { return line.find("Data validated") != std::string::npos; }),
              2);
    EXPECT_THAT(log, Contains("Data = 0x00 0x00 0xEB "));
    EXPECT_THAT(testerLog.buffer.Plain(), Not(HasSubstr("Error")));
    const std::string writes = testerLog.buffer.Plain();
    for (const char* call :
         {"SendData({01}, 36, 10, 1)", "SendData({00 dc}, 36, 22, 2)",
          "SendData({44 45 4d 4f 00}, 36, 30, 5)", "SendData({00 02 41 42}, 36, 31, 4)",
          "SendData({05}, 36, 1234, 1)", "SendData({}, 36, f0, 0)", "SendData({03}, 36, 10, 1)"})
        EXPECT_NE(writes.find(call), std::string::npos) << call;
    EXPECT_TRUE(std::filesystem::exists(dir / "demo.log"));
}

class DemoPanelOnTheTesterTest : public ProjectorShell
{
protected:
    DemoPanelOnTheTesterTest()
    {
        UseFiles({SourceFile("samples/demo.projector")});
        makeLink = [this] { return std::make_unique<I2CTester>(&testerLog.stream); };
    }
    template <class W> W* Control(LayoutPage& page, const char* id)
    {
        for (IWidget* widget : page.GetWidgets())
            if (widget->GetTag()->id == id)
                return dynamic_cast<W*>(widget->GetWnd());
        return nullptr;
    }
    void Click(LayoutPage& page, const char* text)
    {
        for (IWidget* widget : page.GetWidgets())
            if (auto* button = dynamic_cast<ButtonWidget*>(widget->GetWnd());
                button && button->text() == text)
                return button->click();
        ADD_FAILURE() << text;
    }

    RecordedLog testerLog;
    I2CTester::ChooserOverride script{[] { return CString(SourceFile("samples/demo.i2c").c_str()); }};
};

TEST_F(DemoPanelOnTheTesterTest, ReadAllAndReadTemperatureTakeTheScriptedAnswers)
{
    Start();
    Show();
    ASSERT_TRUE(Select("Demo"));
    auto* page = dynamic_cast<LayoutPage*>(View()->GetCurrentPage());
    ASSERT_NE(page, nullptr);
    Click(*page, "Read all");
    Click(*page, "Read temperature");
    EXPECT_THAT(testerLog.buffer.Plain(), Not(HasSubstr("Error")));
    EXPECT_TRUE(Control<QCheckBox>(*page, "pc_power")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(*page, "pc_mute")->isChecked());
    EXPECT_EQ(Control<QComboBox>(*page, "pc_input")->currentText().toStdString(), "VGA");
    EXPECT_EQ(Control<QSlider>(*page, "pc_brightness")->value(), 0x80);
    EXPECT_EQ(
        qobject_cast<QLineEdit*>(Control<EditWidget>(*page, "pc_name")->GetEditor())->text().toStdString(),
        "DEMO");
    EXPECT_EQ(static_cast<int>(FieldList::GetInstance().Find("pc_temp")->GetValue()), 235);
    EXPECT_TRUE(boxes.shown().empty());
}
} // namespace
