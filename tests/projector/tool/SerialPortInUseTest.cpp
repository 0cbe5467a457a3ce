// The Communications page marks the serial link's port "(In-use)" while this
// suite's own link holds it: only while a tool has the link open. At start no
// tool holds it, the Projector Control window opens it, and File > Close All
// frees it again.
#include "app/options/COptions.h"
#include "app/options/CommPage.h"
#include "app/shell/MainFrameResources.h"
#include "links/LinkTestSupport.h"
#include "links/core/LinkInterfaceTable.h"
#include "links/serial/CSerI2C.h"
#include "links/serial/CSerial.h"
#include "platform/gui/ControlIds.h"
#include "projector/DemoPanelSupport.h"
#include "projector/ProjectorShell.h"
#include "support/HelpPageTerms.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <string>

namespace
{
class SerialPortInUse : public zyn::test::ProjectorShell
{
protected:
    SerialPortInUse()
    {
        makeLink = [] { return std::make_unique<CSerI2C>(); };
    }
    // COM3's line of the port list, as the Preferences dialog shows it now.
    std::string PortLine()
    {
        COptions options;
        CommPage page(nullptr, CString());
        page.SetOptions(&options);
        page.InitOnce();
        page.SelectInterface(kLinkSerial);
        const auto* ports = static_cast<QListWidget*>(zyn::FindControl(page, CommPage::kPortList));
        for (int i = 0; i < ports->count(); ++i)
            if (ports->item(i)->text().startsWith(QStringLiteral("COM3:")))
                return ports->item(i)->text().toStdString();
        return "COM3 not listed";
    }

    // The projector's serial line as COM3 (its own settings replace the
    // shell's, which are empty yet).
    zyn::test::SimulatedSerialProjector projector{3};
};

TEST_F(SerialPortInUse, OnlyWhileAToolHoldsTheLink)
{
    zyn::test::ExpectPageSays("preferences.html",
                              "\"(In-use)\" when it is held: by another program, or by this suite's own link while "
                              "a tool has it open (in the demo while the Projector Control window is open; at "
                              "start and after File > Close All no tool holds it)");
    projector.profile.profile().WriteProfileInt("Serial", "Port", 3);
    UseFiles({zyn::test::SourceFile("samples/demo.projector")});
    Start();
    Frame().show();
    EXPECT_EQ(PortLine(), "COM3:") << "at start no tool holds the link";
    EXPECT_EQ(CSerial::UseCount(), 0);

    Show();
    ASSERT_GT(CSerial::UseCount(), 0) << "the Projector Control window opened the link";
    EXPECT_EQ(PortLine(), "COM3:\t(In-use)");

    ASSERT_TRUE(Command(mainframe::ID_CLOSE_ALL));
    zyn::test::RunEventLoopUntil([] { return CSerial::UseCount() == 0; });
    EXPECT_EQ(CSerial::UseCount(), 0);
    EXPECT_EQ(PortLine(), "COM3:") << "after Close All";
}
} // namespace
