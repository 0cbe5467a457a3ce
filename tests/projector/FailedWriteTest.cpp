// A panel's controls show what the board holds: a change whose write fails
// (the link refuses it, the board raises its error bit, a download holds the
// link) is put back on the control that made it, and a change that was
// written stays. Every kind of control bound to a field that a write sends.
#include "DemoPanelSupport.h"
#include "projector/DemoPanelShell.h"

#include "layout/pages/LayoutPage.h"
#include "layout/widgets/EditWidget.h"
#include "links/core/LinkClaims.h"
#include "projector/tool/ProjrCtrlView.h"
#include "sim/BusI2C.h"
#include "sim/DemoController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace zyn::test;
using Bytes = std::vector<std::uint8_t>;

// One control of each kind a user changes, each written by a command of its
// own to a register of the demo controller.
constexpr const char* kPanel = R"(<failpanel>
  <ui autopages="false">
    <default font="9.Sans"/>
    <page id="Demo">
      <checkbox id="pc_power" x="8" y="8" text="Power on" value="off"/>
      <radio id="pc_hdmi" x="8" y="b+8" text="HDMI" value="on"/>
      <radio id="pc_vga" x="r+12" y="t" text="VGA" value="off" style="~group"/>
      <droplist id="pc_input" x="8" y="b+8" width="150" list="HDMI|VGA|Test pattern" values="0|1|2" value="0"/>
      <slider id="pc_brightness" x="8" y="b+8" width="220" height="auto" lo="0" hi="255" value="128"/>
      <edit id="pc_gamma" x="8" y="b+8" width="70" format="decimal2" lo="1.00" hi="4.00" value="2.20"/>
      <edit id="pc_name" x="8" y="b+8" width="150" format="text" value="DEMO"/>
    </page>
  </ui>
  <i2c addr="0x36" delay="20" timeout="1000" ready="(pc_status & 1) == 0" error="pc_status & 0x80">
    <command id="status" dir="r" read="0x00" pri="5"><byte var="pc_status"/></command>
    <command id="Power" dir="w" write="0x10" pri="10"><byte var="pc_power"/></command>
    <command id="Source" dir="w" write="0x11" pri="11">
      <byte><var id="pc_hdmi" writemask="0x01"/><var id="pc_vga" writemask="0x01" shiftby="-1"/></byte>
    </command>
    <command id="Input" dir="w" write="0x12" pri="12"><byte var="pc_input"/></command>
    <command id="Brightness" dir="w" write="0x20" pri="20"><byte var="pc_brightness"/></command>
    <command id="Gamma" dir="w" write="0x22" pri="30"><int16 var="pc_gamma" endian="big"/></command>
    <command id="Name" dir="w" write="0x30" pri="40"><string var="pc_name" maxlen="16" end="\0"/></command>
  </i2c>
</failpanel>
)";

class FailedWriteTest : public DemoPanelShell
{
protected:
    FailedWriteTest()
    {
        makeLink = [this]
        {
            auto bus = std::make_unique<zyn::sim::BusI2C>(model, journal);
            link = bus.get();
            return bus;
        };
    }
    template <class W> W* Control(const char* id) { return PanelControl<W>(*page, id); }

    zyn::sim::BusI2C* link = nullptr; // owned by the tool
};

// The ways a write fails, and none.
enum class Outcome
{
    Written,
    LinkRefuses,
    BoardError,
    DownloadHoldsTheLink,
};

const char* Name(Outcome outcome)
{
    switch (outcome)
    {
    case Outcome::Written:
        return "written";
    case Outcome::LinkRefuses:
        return "the link refuses the write";
    case Outcome::BoardError:
        return "the board raises its error bit";
    case Outcome::DownloadHoldsTheLink:
        return "a download holds the link";
    }
    return "?";
}

TEST_F(FailedWriteTest, AControlShowsWhatTheBoardHoldsAfterAFailedWrite)
{
    const std::filesystem::path panel = dir / "controls.projector";
    std::ofstream(panel) << kPanel;
    UseFiles({panel.string()});
    Open();
    ASSERT_NE(link, nullptr);

    struct Bound
    {
        const char* kind;
        std::function<void()> change; // as the user makes it
        std::function<std::string()> shown;
        std::string before;
        std::string after;
        std::uint8_t reg;
        Bytes written;
        int writes = 1; // of its own command, each told when the board flags it
    };
    const std::vector<Bound> controls = {
        {"check box", [&] { Control<QCheckBox>("pc_power")->click(); },
         [&] { return std::string(Control<QCheckBox>("pc_power")->isChecked() ? "ticked" : "not ticked"); },
         "not ticked", "ticked", 0x10, {0x01}},
        {"radio button", [&] { Control<QRadioButton>("pc_vga")->click(); },
         [&]
         {
             return std::string(Control<QRadioButton>("pc_hdmi")->isChecked() ? "HDMI" : "") +
                    (Control<QRadioButton>("pc_vga")->isChecked() ? "VGA" : "");
         },
         "HDMI", "VGA", 0x11, {0x02}, 2},
        {"drop-down list", [&] { Control<QComboBox>("pc_input")->setCurrentIndex(2); },
         [&] { return Control<QComboBox>("pc_input")->currentText().toStdString(); }, "HDMI", "Test pattern", 0x12,
         {0x02}},
        {"slider", [&] { Control<QSlider>("pc_brightness")->setValue(200); },
         [&] { return std::to_string(Control<QSlider>("pc_brightness")->value()); }, "128", "200", 0x20, {200}},
        {"number edit", [&] { TypeInto(*page, "pc_gamma", "2.50"); },
         [&] { return PanelEdit(*page, "pc_gamma")->text().toStdString(); }, "2.2", "2.5", 0x22, {0x00, 0xfa}},
        {"text edit", [&] { TypeInto(*page, "pc_name", "HALL"); },
         [&] { return PanelEdit(*page, "pc_name")->text().toStdString(); }, "DEMO", "HALL", 0x30,
         {'H', 'A', 'L', 'L', 0x00, 0x00}},
    };
    // The failures first: each leaves the control as it was, so the next
    // change is a change again.
    const Outcome outcomes[] = {Outcome::LinkRefuses, Outcome::BoardError, Outcome::DownloadHoldsTheLink,
                                Outcome::Written};
    for (const Bound& control : controls)
        for (const Outcome outcome : outcomes)
        {
            SCOPED_TRACE(std::string(control.kind) + ", " + Name(outcome));
            ASSERT_EQ(control.shown(), control.before);
            std::optional<zyn::LinkClaims::Claim> download;
            switch (outcome)
            {
            case Outcome::Written:
                break;
            case Outcome::LinkRefuses:
                link->FailWith(1);
                break;
            case Outcome::BoardError:
                controller.RaiseErrorAfterWrites(1);
                for (int i = 0; i < control.writes; ++i)
                    boxes.Answer(zyn::IDOK);
                break;
            case Outcome::DownloadHoldsTheLink:
                download = GetLinkClaims().Take(tool->GetCurrentLinkIdentity(), "the Flash Loader");
                ASSERT_TRUE(download->IsHeld());
                break;
            }
            control.change();
            EXPECT_EQ(control.shown(), outcome == Outcome::Written ? control.after : control.before);
            if (outcome == Outcome::Written)
            {
                EXPECT_EQ(controller.Registers(control.reg, static_cast<int>(control.written.size())),
                          control.written);
            }
            link->FailWith(0);
            download.reset();
            if (outcome == Outcome::BoardError)
            {
                EXPECT_EQ(boxes.remaining(), 0u) << "the failure is told";
                const std::uint8_t softReset = 0xF0;
                controller.BusWrite(zyn::sim::DemoController::kAddress, &softReset, 1); // the error bit goes
            }
        }
}

// Sending by hand ("Send Changed Data"): a change whose write fails goes back
// to what the board held before the changes sent, however often it was
// changed on the panel meanwhile.
TEST_F(FailedWriteTest, AFailedSendByHandPutsBackWhatTheBoardHeldBefore)
{
    Open();
    ASSERT_NE(link, nullptr);
    Control<QCheckBox>("pc_power")->click(); // on: the brightness is sent too
    ASSERT_TRUE(Command(ProjrCtrlView::kToggleMode));
    auto* brightness = Control<QSlider>("pc_brightness");
    brightness->setValue(150);
    brightness->setValue(200);
    link->FailWith(1);
    ASSERT_TRUE(Command(ProjrCtrlView::kSendChanged));
    EXPECT_EQ(brightness->value(), 128);
    EXPECT_EQ(controller.Register(0x20), 128);

    link->FailWith(0);
    brightness->setValue(200);
    ASSERT_TRUE(Command(ProjrCtrlView::kSendChanged));
    EXPECT_EQ(brightness->value(), 200);
    EXPECT_EQ(controller.Register(0x20), 200);
}

// The demo panel: "Power on" clicked while the link refuses every write
// stays unticked, and so does "Mute", which only a powered board takes.
TEST_F(FailedWriteTest, ARefusedPowerWriteLeavesPowerOnUnticked)
{
    Open();
    ASSERT_NE(link, nullptr);
    auto* power = Control<QCheckBox>("pc_power");
    ASSERT_NE(power, nullptr);
    link->FailWith(1);
    power->click();
    EXPECT_FALSE(power->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("pc_mute")->isEnabled()) << "the panel goes by the power as the board has it";
    EXPECT_EQ(controller.Register(0x10), 0x00);
    SaveShot(Frame(), "projector-refused-power-write.png");

    link->FailWith(0);
    power->click();
    EXPECT_TRUE(power->isChecked());
    EXPECT_EQ(controller.Register(0x10), 0x01);
}
} // namespace
