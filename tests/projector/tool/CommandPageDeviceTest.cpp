// The whole road on a projector page: a click in the page reaches the
// simulated projector as bytes over the serial bridge, and a refresh brings
// the device's registers back into the page's controls.
#include "projector/ExecutorTestSupport.h"

#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/IWidget.h"
#include "links/serial/CSerI2C.h"
#include "projector/tool/I2CPage.h"
#include "support/GuiApplication.h"

#include <QCheckBox>
#include <QSlider>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{
using Lines = std::vector<std::string>;

constexpr const char* kFile = R"(<projector>
  <ui>
    <page id="Demo">
      <checkbox id="pc_power" x="8" y="8" text="Power on" value="off"/>
      <slider id="pc_brightness" x="8" y="b+8" width="200" height="auto" lo="0" hi="255" value="0"/>
    </page>
  </ui>
  <i2c addr="0x36" delay="20" timeout="1000" ready="(pc_status & 1) == 0">
    <command id="status" dir="r" read="0x100" pri="5"><byte var="pc_status"/></command>
    <command id="Power" read="0x110" write="0x110" pri="10" StatusOnRead="no">
      <byte><var id="pc_power" writemask="0x01" readmask="0x01"/></byte>
    </command>
    <command id="Brightness" read="0x120" write="0x120" if="pc_power" pri="20" StatusOnRead="no">
      <byte var="pc_brightness"/>
    </command>
  </i2c>
</projector>)";

class CommandPageDeviceTest : public zyn::test::ExecutorFixture
{
protected:
    CommandPageDeviceTest()
    {
        zyn::test::EnsureApplication();
        projector.profile.profile().WriteProfileInt("Serial", "Port", 3);
        projector.model.SetSubaddressWidth(0x36, 2);
        link = std::make_unique<CSerI2C>(&linkLog.stream);
        host.transport = link.get();

        std::ostringstream errors;
        parser = std::make_unique<I2CParser>(&errors);
        EXPECT_TRUE(parser->ParseText(kFile, "demo.projector")) << errors.str();
        zyn::test::RegisterCommandsUnder(*parser->GetRoot());
        TagPosition position = parser->GetUI()->GetFirstChildPosition();
        page = std::make_unique<I2CPage>(&pages, parser.get(), parser->GetUI()->GetNextPage(position));
        window = std::make_unique<QWidget>();
        EXPECT_TRUE(page->CreatePage(window.get()));
        projector.journal.Clear();
    }
    ~CommandPageDeviceTest() override
    {
        page.reset();
        I2CConsumer::GetInstance()->Clear();
        host.transport = nullptr;
        link.reset();
    }

    template <class W> W* Control(const char* id)
    {
        for (IWidget* widget : page->GetWidgets())
            if (widget->GetTag()->id == id)
                return dynamic_cast<W*>(widget->GetWnd());
        return nullptr;
    }

    Lines Writes() const
    {
        Lines out;
        for (const zyn::sim::Request& request : projector.journal.Entries())
            if (request.type == 0x02)
                out.push_back(zyn::test::HexBytes(request.write.data(), static_cast<int>(request.write.size())));
        return out;
    }

    zyn::test::SimulatedSerialProjector projector{3};
    zyn::test::PumpingClock pumping{projector.peer};
    zyn::test::RecordedLog linkLog;
    std::unique_ptr<CSerI2C> link;
    std::unique_ptr<I2CParser> parser;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<I2CPage> page;
};

TEST_F(CommandPageDeviceTest, ClicksReachTheDeviceAndReadsReachTheControls)
{
    auto* power = Control<QCheckBox>("pc_power");
    auto* brightness = Control<QSlider>("pc_brightness");
    ASSERT_NE(power, nullptr);
    ASSERT_NE(brightness, nullptr);

    power->click();
    EXPECT_EQ(Writes(), (Lines{"01 10 01", "01 20 00"})) << "Power, then Brightness now that it is on";
    EXPECT_EQ(projector.model.Peek(0x36, 0x110), 0x01);

    // The device changes on its own; the page asks for fresh values.
    projector.journal.Clear();
    projector.model.Poke(0x36, 0x120, 0x99);
    pages.RequestRefresh(page.get());
    EXPECT_TRUE(power->isChecked());
    EXPECT_EQ(brightness->value(), 0x99);
    EXPECT_TRUE(Writes().empty()) << "the values read are not written back";

    // Power read as off first: Brightness, conditional on it, is not read.
    projector.model.Poke(0x36, 0x110, 0x00);
    projector.model.Poke(0x36, 0x120, 0x42);
    pages.RequestRefresh(page.get());
    EXPECT_FALSE(power->isChecked());
    EXPECT_EQ(brightness->value(), 0x99);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(boxes.shown().empty());
}
} // namespace
