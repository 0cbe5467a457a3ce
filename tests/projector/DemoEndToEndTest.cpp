// The demo panel end to end in the suite's main window: clicks, slider moves
// and typed values reach the simulated demo controller as exactly the
// expected bus transactions, "Read all" brings its registers into the
// widgets, and a recorded session replays through the batch interpreter
// against a fresh controller with the same writes and the same registers.
#include "BatchTestSupport.h"
#include "DemoPanelSupport.h"
#include "projector/DemoPanelShell.h"
#include "ProjectorShell.h"

#include "layout/pages/LayoutPage.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/ButtonWidget.h"
#include "layout/widgets/EditWidget.h"
#include "layout/widgets/IWidget.h"
#include "projector/batch/BatchFilePage.h"
#include "projector/tool/ProjControl_I2CPage.h"
#include "projector/tool/StatusView.h"
#include "sim/BusI2C.h"
#include "sim/DemoController.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{
using namespace zyn::test;
using Lines = std::vector<std::string>;

// The bus as the journal tells it: "W <bytes>" for a write to the
// controller, "R <count>" for a read.
Lines Bus(const zyn::sim::Journal& journal)
{
    Lines lines;
    for (const zyn::sim::Request& request : journal.Entries())
        if (request.type == 0x02)
            lines.push_back("W " + HexBytes(request.write.data(), static_cast<int>(request.write.size())));
        else
            lines.push_back("R " + std::to_string(request.readCount));
    return lines;
}

// The writes that carry data: the register a read or a status poll names
// left out.
Lines Writes(const zyn::sim::Journal& journal)
{
    Lines lines;
    for (const std::string& line : Bus(journal))
        if (line.rfind("W ", 0) == 0 && line.size() > 4)
            lines.push_back(line);
    return lines;
}

class DemoEndToEndTest : public DemoPanelShell
{
protected:
    template <class W> W* Control(const char* id) { return PanelControl<W>(*page, id); }
    void Type(const char* id, const char* text) { TypeInto(*page, id, text); }
    // The user's session: power on, brightness 200, gamma 2.50, the name.
    void Session()
    {
        Control<QCheckBox>("pc_power")->click();
        Control<QSlider>("pc_brightness")->setValue(200);
        Type("pc_gamma", "2.50");
        Type("pc_name", "HALL");
    }

};

TEST_F(DemoEndToEndTest, ChangesOnThePanelReachTheControllerAsExactlyTheseTransactions)
{
    Open();
    Session();
    // Each write waits for the status to say ready and checks it afterwards.
    const Lines ready = {"W 00", "R 1"};
    Lines expected;
    auto write = [&](const Lines& bytes)
    {
        expected.insert(expected.end(), ready.begin(), ready.end());
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        expected.insert(expected.end(), ready.begin(), ready.end());
    };
    write({"W 10 01"}); // power on: Power, then Brightness now that it is on
    write({"W 20 80"});
    write({"W 20 c8"});                // the slider
    write({"W 22 00 fa"});             // 2.50 in hundredths, big-endian
    write({"W 30 48 41 4c 4c 00 00"}); // the text and its two zero bytes
    EXPECT_EQ(Bus(journal), expected);
    EXPECT_EQ(controller.Register(0x10), 0x01);
    EXPECT_EQ(controller.Register(0x20), 200);
    EXPECT_EQ(controller.Registers(0x22, 2), (std::vector<std::uint8_t>{0x00, 0xfa}));
    EXPECT_EQ(static_cast<int>(FieldList::GetInstance().Find("pc_powercount")->GetValue()), 1)
        << "the power click counted once";
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(DemoEndToEndTest, ReadAllFillsTheWidgetsFromTheRegisters)
{
    Open();
    controller.SetRegister(0x10, 0x13); // power, mute, VGA
    controller.SetRegister(0x20, 0x55);
    controller.SetRegister(0x22, 0x01);
    controller.SetRegister(0x23, 0x2c); // 3.00
    for (int i = 0; i < 6; ++i)
        controller.SetRegister(static_cast<std::uint8_t>(0x30 + i), static_cast<std::uint8_t>("LOBBY\0"[i]));
    controller.SetTemperature(1, -52);

    ASSERT_NE(Button("Read all"), nullptr);
    Button("Read all")->click();
    EXPECT_EQ(Writes(journal), Lines{}) << "reading writes nothing back";
    EXPECT_TRUE(Control<QCheckBox>("pc_power")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>("pc_mute")->isChecked());
    EXPECT_EQ(Control<QComboBox>("pc_input")->currentText().toStdString(), "VGA");
    EXPECT_EQ(Control<QSlider>("pc_brightness")->value(), 0x55);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Control<EditWidget>("pc_gamma")->GetEditor())->text().toStdString(),
              "3")
        << "decimal2 shows %.15g of the hundredths";
    EXPECT_EQ(qobject_cast<QLineEdit*>(Control<EditWidget>("pc_name")->GetEditor())->text().toStdString(),
              "LOBBY");

    // The hold-off read of the temperature lands in the status column.
    Button("Read temperature")->click();
    EXPECT_DOUBLE_EQ(static_cast<double>(FieldList::GetInstance().Find("pc_temp")->GetValue()) / 10.0, -5.2);
    ASSERT_NE(ToolFrame(), nullptr);
    ASSERT_EQ(ToolFrame()->GetStatusViews().size(), 1u);
    bool shown = false;
    for (QLabel* label : ToolFrame()->GetStatusViews()[0]->findChildren<QLabel*>())
        shown = shown || label->text() == QStringLiteral("-5.2");
    EXPECT_TRUE(shown) << "the status pane shows the temperature";

    Button("Soft reset")->click();
    EXPECT_EQ(controller.SoftResets(), 1);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(DemoEndToEndTest, ARecordedSessionReplaysWithTheSameResults)
{
    Open();
    const std::filesystem::path file = dir / "session.bf";
    ASSERT_TRUE(View()->StartRecording(file.string().c_str()));
    Session();
    Button("Read all")->click();
    Button("Read temperature")->click();
    ASSERT_TRUE(Command(ProjrCtrlView::kStopRecording));
    const Lines sessionWrites = Writes(journal);
    const std::vector<std::uint8_t> registers = controller.Registers(0x10, 0x30);

    std::ifstream in(file, std::ios::binary);
    const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(recorded.substr(0, 59), "# Write: Power\r\nW 36 10 01\r\n# Write: Brightness\r\nW 36 20 80");
    EXPECT_NE(recorded.find("# Read: Power\r\nSR 36 10 00 02 00 01\r\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("# Read: ReadTemp\r\nSR 36 40 01 01 03 00 00 eb\r\n"), std::string::npos)
        << recorded;

    // A fresh controller, and the file run by the interpreter.
    zyn::sim::ProjectorModel freshModel;
    zyn::sim::Journal freshJournal;
    zyn::sim::DemoController fresh{freshModel};
    zyn::sim::BusI2C freshLink(freshModel, freshJournal);
    TestHost batchHost;
    batchHost.transport = &freshLink;
    FakeBatchView batchView;
    FakeBatchEvents events;
    BatchInterpreter interpreter(&batchView, events);
    interpreter.Options().stopOnFirstError = true;
    EXPECT_EQ(interpreter.RunBatchFile(file.string().c_str()), BatchInterpreter::kCompleted);

    EXPECT_EQ(Writes(freshJournal), sessionWrites);
    EXPECT_EQ(fresh.Registers(0x10, 0x30), registers);
    const Lines log = batchHost.log.buffer.Lines();
    const auto validated = std::count_if(log.begin(), log.end(),
                                         [](const std::string& line)
                                         { return line.find("Data validated") != std::string::npos; });
    EXPECT_EQ(validated, 5) << "Power, Brightness, Gamma, Name and the temperature read back as recorded";
    EXPECT_THAT(log, testing::Not(testing::Contains(testing::HasSubstr("Bad Data"))));
}

TEST_F(DemoEndToEndTest, ScreenshotsOfTheDemoPanelInTheMainWindow)
{
    Open();
    Button("Read all")->click();
    Button("Read temperature")->click();
    RunEventLoopFor(50);
    SaveShot(Frame(), "demo-panel.png");

    ASSERT_TRUE(Select("I2C Command"));
    auto* manual = dynamic_cast<ProjControl_I2CPage*>(View()->GetCurrentPage());
    ASSERT_NE(manual, nullptr);
    manual->GetAddressEdit()->setText(QStringLiteral("0x36"));
    manual->GetSubAddressEdit()->setText(QStringLiteral("0x20"));
    manual->GetDataEdit()->setText(QStringLiteral("0xC8"));
    manual->GetBytesCombo()->setCurrentIndex(1);
    RunEventLoopFor(50);
    SaveShot(Frame(), "manual-i2c-page.png");

    ASSERT_TRUE(Select("Batch Files"));
    auto* batch = dynamic_cast<BatchFilePage*>(View()->GetCurrentPage());
    ASSERT_NE(batch, nullptr);
    batch->AddRecentFile(SourceFile("samples/demo.bf").c_str());
    batch->SetStatus("Batchfile completed");
    RunEventLoopFor(50);
    SaveShot(Frame(), "batch-page.png");
}
} // namespace
