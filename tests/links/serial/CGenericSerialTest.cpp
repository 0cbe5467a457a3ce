/*
 * Tests a serial link that puts bare data bytes on the line, with no address or framing, and reads
 * what is already waiting there. The fixture maps COM3 to a pseudo-terminal in a temporary
 * profile, and the link opens that port in its constructor, so settings an opening depends on are
 * written first. Tests then call the link, compare the bytes that reach the pseudo-terminal, and
 * compare the recorded log. Several tests remap the port under a living link, which picks up the
 * new path at its next attempt to open.
 */
#include "links/serial/CGenericSerial.h"
#include "links/serial/SerialPortPath.h"

#include "links/LinkTestSupport.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

using zyn::test::ByteVector;

namespace
{
// The members exist before the constructor body runs, so the pseudo-terminal already has a path to
// be written under COM3.
class GenericSerialTest : public testing::Test
{
protected:
    GenericSerialTest()
    {
        profile.profile().WriteProfileInt("Serial - Generic", "Port", 3);
        profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM3", line.SlavePath().c_str());
    }
    // Runs after the test body, when a link local to it is gone; a count above 0 means a port
    // object outlived its link.
    ~GenericSerialTest() override { EXPECT_EQ(CSerial::UseCount(), 0); }

    zyn::test::TempProfile profile;
    zyn::sim::PtyPeer line; // a plain byte device: the test plays it by hand
    zyn::test::RecordedLog log;
};
} // namespace

TEST_F(GenericSerialTest, WritesOnlyTheDataBytes)
{
    CGenericSerial link(&log.stream);
    const auto data = ByteVector({0x10, 0x20, 0x30});
    EXPECT_EQ(link.SendData(data.data(), 0x34, 0x10, 3), 0);
    EXPECT_EQ(link.Send(data.data(), 0x34, 0x01, 2), 0) << "no image offset";
    EXPECT_EQ(link.SendByteToAddr(0x34, 0x10, 0x7F), 0);
    EXPECT_EQ(link.SendDataDownload(data.data(), 0x34, 0x10, 1), 0);
    // The four calls give 3 + 2 + 1 + 1 = 7 bytes, so neither the address 0x34 nor a sub-address
    // went out. Send with sub-address 0x01 gave 0x10 0x20; taken as an offset into the data it
    // would have given 0x20 0x30.
    EXPECT_EQ(line.Take(), ByteVector({0x10, 0x20, 0x30, 0x10, 0x20, 0x7F, 0x10}));
    EXPECT_EQ(link.GetDescription(), CString("Generic Serial Port 3"));
    EXPECT_EQ(link.TypeID(), 7);
}

TEST_F(GenericSerialTest, ReadsTakeOnlyWhatHasArrived)
{
    CGenericSerial link(&log.stream);
    EXPECT_EQ(link.ReadByte(0x35), 0) << "nothing waiting: 0 at once";
    line.Send(ByteVector({0xA1, 0xA2, 0xA3}));
    std::uint8_t buf[8] = {};
    EXPECT_EQ(link.ReadStr(0x35, buf, 8), 0);
    // Eight bytes were asked for and three had come; the fourth keeps its initial 0. The status is
    // 0 for a short read too, so a caller cannot tell from it how much arrived.
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), ByteVector({0xA1, 0xA2, 0xA3, 0x00}));
    EXPECT_EQ(link.ReadStr(0x35, buf, 8), 0) << "nothing waiting is no failure";
    line.Send(ByteVector({0x5A}));
    EXPECT_EQ(link.ReadByte(0x35), 0x5A);
}

TEST_F(GenericSerialTest, SendReadReadsWhatIsAlreadyThere)
{
    CGenericSerial link(&log.stream);
    const auto data = ByteVector({0x01});
    std::uint8_t buf[4] = {};
    EXPECT_EQ(link.SendRead(0x34, 0, data.data(), 1, buf, 4), 0) << "a device that answers later: nothing read";
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(line.Take(), data);
    line.Send(ByteVector({0x99, 0x98}));
    // The reply is put on the line before the call, because the link does not wait for one after
    // writing.
    EXPECT_EQ(link.SendRead(0x34, 0, data.data(), 1, buf, 1), 0);
    EXPECT_EQ(buf[0], 0x99);
}

TEST_F(GenericSerialTest, DebugZeroKeepsTracesOutErrorsStillReported)
{
    CGenericSerial link(&log.stream);
    const auto data = ByteVector({1});
    link.SendData(data.data(), 0, 0, 1);
    // Checked before the port is changed, since the comparison below covers the whole log from
    // construction on.
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;

    profile.profile().WriteProfileInt("Serial - Generic", "Port", 4);
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM4", "/dev/zyn-no-such-line");
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    // The status is 1 although COM4 cannot be opened; the failure shows in the log. The serial
    // bridge's Reset returns 0 in that case.
    EXPECT_EQ(link.Reset(), 1);
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Cannot open COM4:, lastError: 2.  Open failed.",
                                        "COM4 is /dev/zyn-no-such-line: No such file or directory",
                                        "Error: Cannot open COM4 port to projector"}));
}

TEST_F(GenericSerialTest, DebugOneTracesThePort)
{
    // Must precede the constructor, whose opening of the port is the call being traced.
    profile.profile().WriteProfileInt("Serial - Generic", "Debug", 1);
    CGenericSerial link(&log.stream);
    EXPECT_TRUE(log.buffer.Contains("CSerial::Open(3, 2400, 0, 8, 0, 0, 0)"));
}

TEST_F(GenericSerialTest, MissingPortIsReportedOnceAndTriedAtEveryOperation)
{
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM3", "/dev/zyn-no-such-line");
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    CGenericSerial link(&log.stream);
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Cannot open COM3:, lastError: 2.  Open failed.",
                                        "COM3 is /dev/zyn-no-such-line: No such file or directory",
                                        "Error: Cannot open COM3 port to projector"}));
    // An assertion that ends the test, because the next check indexes the first box.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Error: Cannot open COM3 port to projector\n\nPlease see \"Serial "
                                             "Errors\" output window for more information."));

    // Each operation tries the port again; failing the same way, it fails
    // without a word: the failure was told (a run of thousands of commands
    // would repeat it with each).
    const auto data = ByteVector({1});
    log.buffer.raw.clear();
    // A closed port gives status 1 from a write, but 0 from ReadByte, the same value as an idle
    // line.
    EXPECT_EQ(link.SendData(data.data(), 0, 0, 1), 1);
    EXPECT_EQ(link.ReadByte(0), 0);
    EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{});
    EXPECT_EQ(boxes.shown().size(), 1u);

    // Another cause is news.
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM3", "/dev/null/no-such-line");
    // The constructor's box used up the first scripted answer, so the second box needs its own.
    boxes.Answer(zyn::IDOK);
    log.buffer.raw.clear();
    EXPECT_EQ(link.SendData(data.data(), 0, 0, 1), 1);
    // Error 20 replaces error 2 because /dev/null exists but is not a directory. The fourth line
    // comes from the write itself and is therefore missing after a failure in the constructor.
    EXPECT_EQ(log.buffer.Lines(), (std::vector<std::string>{"Cannot open COM3:, lastError: 20.  Open failed.",
                                                            "COM3 is /dev/null/no-such-line: Not a directory",
                                                            "Error: Cannot open COM3 port to projector",
                                                            "Error: COM port to projector is not open."}));
    EXPECT_EQ(boxes.shown().size(), 2u);

    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM3", line.SlavePath().c_str());
    // No Reset is needed: the write opens the remapped port and then sends its byte.
    EXPECT_EQ(link.SendData(data.data(), 0, 0, 1), 0);
    EXPECT_EQ(line.Take(), data);
}

TEST_F(GenericSerialTest, ALineThatGoesAwayIsLetGoAndOpenedAgainOnceItIsBack)
{
    // A second pseudo-terminal to unplug, which leaves the fixture's own for the return at the
    // end.
    zyn::sim::PtyPeer adapter;
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM3", adapter.SlavePath().c_str());
    CGenericSerial link(&log.stream);
    const auto data = ByteVector({1});
    // The port has to be open and working first, or the failure below would be one of opening, not
    // of losing a line.
    ASSERT_EQ(link.SendData(data.data(), 0, 0, 1), 0);

    adapter.Unplug();
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    EXPECT_EQ(link.SendData(data.data(), 0, 0, 1), 1);
    EXPECT_FALSE(link.IsPortOpen());
    EXPECT_EQ(CSerial::UseCount(), 0) << "the port is closed at once";
    // The next operations try the port again: the terminal is gone for
    // good (its number is the next program's), which is told once.
    EXPECT_EQ(link.SendData(data.data(), 0, 0, 1), 1);
    EXPECT_EQ(link.ReadByte(0), 0);
    std::vector<std::string> expected{"Lost COM3:, lastError: 5.  Port closed."};
    // Inside this loop `line` is a text line and hides the fixture's pseudo-terminal of the same
    // name.
    for (const std::string& line : zyn::test::OtherTerminalRefused(3, adapter.SlavePath()))
        expected.push_back(line);
    expected.insert(expected.end(),
                    {"Error: Cannot open COM3 port to projector", "Error: COM port to projector is not open."});
    // The log was not cleared, so this covers all three failing calls: the first write gives the
    // loss, the second write the refused opening, and ReadByte adds nothing.
    EXPECT_EQ(log.buffer.Lines(), expected);
    EXPECT_EQ(boxes.shown().size(), 1u);

    // Back (here on another terminal): the next operation goes out on it.
    profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM3", line.SlavePath().c_str());
    EXPECT_EQ(link.SendData(data.data(), 0, 0, 1), 0);
    EXPECT_TRUE(link.IsPortOpen());
    EXPECT_EQ(line.Take(), data);
}
