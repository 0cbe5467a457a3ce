// The third, filled state of a serial link's "Enable Debug Logging" (Debug 2):
// the link runs without its port. Nothing is opened or sent, what would be
// sent is traced, and every reply reads as zeros: the generic serial link
// takes them for the answer, the framed links find no valid reply in them.
#include "links/orvane/OrvaneCSerI2C.h"
#include "links/serial/CGenericSerial.h"
#include "links/serial/CSerI2C.h"
#include "links/serial/CSerial.h"
#include "links/serial/SerialPortPath.h"
#include "links/serial/TumboSerial.h"

#include "links/LinkTestSupport.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
TEST(SerialLinkWithoutItsPort, NothingIsSentAndEveryReplyReadsAsZeros)
{
    const struct
    {
        const char* name;
        const char* section;
        std::function<std::unique_ptr<I2C>(tostream*)> make;
        const char* writeError; // null: the write succeeds
        const char* readError;  // null: the read answers zeros
    } links[] = {
        {"serial", "Serial", [](tostream* log) { return std::make_unique<CSerI2C>(log); },
         "Error: Invalid response in IICWrite.", "Error: Invalid response in IICRead."},
        {"Orvane serial", "OrvaneSerial", [](tostream* log) { return std::make_unique<OrvaneCSerI2C>(log); },
         "Error: Invalid response in Orvane UART Write.", "Error: Invalid response in Orvane UART Read."},
        {"TumboBoard serial", "Serial - TumboBoard",
         [](tostream* log) { return std::make_unique<TumboSerial>(log); }, "Error: Invalid response received.",
         "Error: Invalid response received."},
        {"Generic serial", "Serial - Generic", [](tostream* log) { return std::make_unique<CGenericSerial>(log); },
         nullptr, nullptr},
    };
    for (const auto& link : links)
    {
        SCOPED_TRACE(link.name);
        zyn::test::TempProfile profile;
        zyn::test::FakeClock clock;
        zyn::test::ScriptedMessageBox boxes;
        // A port that names no device: none is needed.
        profile.profile().WriteProfileInt(link.section, "Port", 9);
        profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", "/dev/zyn-no-such-line");
        profile.profile().WriteProfileInt(link.section, "Debug", 2);
        zyn::test::RecordedLog log;
        const std::unique_ptr<I2C> transport = link.make(&log.stream);
        const std::uint8_t data[] = {0x5a};
        log.buffer.Clear();
        EXPECT_EQ(transport->SendData(data, 0x36, 0x10, 1) == 0, link.writeError == nullptr);
        EXPECT_TRUE(log.buffer.Contains("CSerial::SendData({")) << "what would be sent is traced";
        if (link.writeError)
        {
            EXPECT_TRUE(log.buffer.Contains(link.writeError)) << log.buffer.Plain();
        }
        std::uint8_t buffer[4] = {0xff, 0xff, 0xff, 0xff};
        log.buffer.Clear();
        const int read = transport->SendRead(0x36, 0x10, nullptr, 0, buffer, 4);
        if (link.readError)
        {
            EXPECT_NE(read, 0);
            EXPECT_TRUE(log.buffer.Contains(link.readError)) << log.buffer.Plain();
        }
        else
        {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), std::vector<std::uint8_t>(4, 0));
        }
        EXPECT_EQ(CSerial::UseCount(), 0) << "no port is taken";
        EXPECT_TRUE(boxes.shown().empty());
    }
}
} // namespace
