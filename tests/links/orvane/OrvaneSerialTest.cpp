#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/orvane/OrvaneCSerI2C.h"
#include "links/serial/SerialPortPath.h"
#include "sim/OrvaneDevice.h"

#include "links/LinkTestSupport.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

using zyn::sim::Fault;
using zyn::sim::OrvaneDevice;
using zyn::test::ByteVector;
using zyn::test::WithSum;

namespace
{
// An Orvane projector on a pseudo-terminal, reachable as COM3.
struct SimulatedOrvaneLine
{
    SimulatedOrvaneLine()
    {
        profile.profile().WriteProfileInt("OrvaneSerial", "Port", 3);
        profile.profile().WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(3).c_str(),
                                             peer.SlavePath().c_str());
    }

    zyn::test::TempProfile profile;
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    OrvaneDevice device{model, journal, faults};
    zyn::sim::OrvaneResponder responder{device};
    zyn::sim::PtyPeer peer{&responder};
};

class OrvaneSerialTest : public testing::Test
{
protected:
    ~OrvaneSerialTest() override { EXPECT_EQ(CSerial::UseCount(), 0); }

    std::unique_ptr<OrvaneCSerI2C> Make()
    {
        auto link = std::make_unique<OrvaneCSerI2C>(&log.stream);
        log.buffer.Clear();
        line.journal.Clear();
        clock.ClearSleeps();
        return link;
    }
    std::vector<std::string> Errors() const { return log.buffer.Lines(); }
    bool Slept(std::uint32_t ms) const
    {
        const auto& s = clock.Sleeps();
        return std::find(s.begin(), s.end(), ms) != s.end();
    }

    SimulatedOrvaneLine line;
    zyn::test::PumpingClock clock{line.peer};
    zyn::test::RecordedLog log;
};
} // namespace

TEST_F(OrvaneSerialTest, WritesAreGoldenFramesAddressedByCommand)
{
    auto link = Make();
    const auto data = ByteVector({0xd0, 0xd1});
    // The device address is never on the line.
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0x1A, 2), 0);
    ASSERT_EQ(line.journal.Size(), 1u);
    EXPECT_EQ(line.journal.Last().raw, WithSum(ByteVector({0x02, 0x1A, 0x02, 0x00, 0xd0, 0xd1})));
    EXPECT_EQ(line.journal.Last().raw.back(), (0x02 + 0x1A + 0x02 + 0xd0 + 0xd1) & 0xFF);
    EXPECT_TRUE(line.journal.Last().checksumOk);
    EXPECT_EQ(line.model.Peek(0x36, 0x1A, 2), data);

    // Only the sub-address's low byte is the command.
    EXPECT_EQ(link->SendByteToAddr(0x10, 0x1220, 0x7E), 0);
    EXPECT_EQ(line.journal.Last().raw, WithSum(ByteVector({0x02, 0x20, 0x01, 0x00, 0x7E})));
    // Send takes the bytes at the pointer itself, not at image + sub-address.
    const auto image = ByteVector({0xA0, 0xA1, 0xA2, 0xA3});
    EXPECT_EQ(link->Send(image.data(), 0x36, 0x02, 2), 0);
    EXPECT_EQ(line.journal.Last().raw, WithSum(ByteVector({0x02, 0x02, 0x02, 0x00, 0xA0, 0xA1})));
    EXPECT_TRUE(Errors().empty()) << log.buffer.raw;

    EXPECT_EQ(link->TypeID(), 13);
    EXPECT_EQ(link->GetDriverType(), 0);
    EXPECT_EQ(link->GetDescription(), CString("Serial Port 3"));
}

TEST_F(OrvaneSerialTest, ReadsSendTheStatusRequestOrTheCommandAndTakeTheReplyPayload)
{
    line.model.Poke(0x36, 0x50, ByteVector({0x11, 0x22, 0x33}));
    line.model.Poke(0x36, 0x34, ByteVector({0x9A, 0x9B}));
    auto link = Make();

    // SendRead: the command (low byte of the sub-address) and the bytes to
    // send first; the reply's payload is the data.
    line.device.SetReadLength(2);
    const auto params = ByteVector({0x01, 0x02});
    std::uint8_t two[2] = {};
    EXPECT_EQ(link->SendRead(0x37, 0x1234, params.data(), 2, two, 2), 0);
    EXPECT_EQ(line.journal.Last().raw, WithSum(ByteVector({0x04, 0x34, 0x02, 0x00, 0x01, 0x02})));
    EXPECT_EQ(std::vector<std::uint8_t>(two, two + 2), ByteVector({0x9A, 0x9B}));

    // ReadStr: the fixed status request 04 50 00 00 54.
    line.device.SetReadLength(3);
    std::uint8_t three[3] = {};
    EXPECT_EQ(link->ReadStr(0x37, three, 3), 0);
    EXPECT_EQ(line.journal.Last().raw, ByteVector({0x04, 0x50, 0x00, 0x00, 0x54}));
    EXPECT_EQ(std::vector<std::uint8_t>(three, three + 3), ByteVector({0x11, 0x22, 0x33}));

    line.device.SetReadLength(1);
    EXPECT_EQ(link->ReadByte(0x37), 0x11);
    EXPECT_EQ(line.journal.Last().raw, ByteVector({0x04, 0x50, 0x00, 0x00, 0x54}));
    EXPECT_TRUE(Errors().empty()) << log.buffer.raw;
}

namespace
{
struct ReplyCase
{
    const char* name;
    Fault fault;
    int status;                     // of ReadStr
    std::vector<std::uint8_t> data; // what ReadStr leaves in its buffer
    std::vector<std::string> errors;
};
} // namespace

TEST_F(OrvaneSerialTest, ReadRepliesTable)
{
    line.model.Poke(0x36, 0x50, ByteVector({0xC1, 0xC2, 0xC3, 0xC4}));
    const std::vector<ReplyCase> cases = {
        {"good", Fault::Delay(0), 0, {0xC1, 0xC2, 0xC3, 0xC4}, {}},
        {"bad checksum",
         Fault::BadChecksum(),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: Orvane UART Received message checksum incorrect.", "Error: No response in Orvane UART Read."}},
        // A valid frame with two of the four bytes asked for: what came, then zeros.
        {"short reply",
         Fault::Raw(OrvaneDevice::Frame(0x05, 0x50, {0xA1, 0xA2})),
         1,
         {0xA1, 0xA2, 0x00, 0x00},
         {"Error: Orvane UART Read returned 2 of 4 bytes."}},
        {"empty reply",
         Fault::Raw(OrvaneDevice::Frame(0x05, 0x50, {})),
         1,
         {0x00, 0x00, 0x00, 0x00},
         {"Error: Orvane UART Read returned 0 of 4 bytes."}},
        // The header and two payload bytes of 05 50 04 00 c1 c2 c3 c4 s.
        {"truncated",
         Fault::Truncate(6),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: Timeout - Orvane UART Response incomplete (2 of 4 bytes received)",
          "Error: No response in Orvane UART Read."}},
        {"silence",
         Fault::Silence(),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: Timeout - Orvane UART No response received.", "Error: No response in Orvane UART Read."}},
        {"nack",
         Fault::Nack(0x20, 0),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: Orvane UART NACK received", "Error: Invalid response in Orvane UART Read."}},
        {"write reply to a read",
         Fault::WrongType(0x03),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: Invalid response in Orvane UART Read."}},
        // More than any frame holds: not read past the buffer.
        {"announces 600 bytes",
         Fault::AnnounceLength(600),
         1,
         {0xEE, 0xEE, 0xEE, 0xEE},
         {"Error: Orvane UART Response announces 600 bytes, more than the 512-byte frame buffer holds.",
          "Error: No response in Orvane UART Read."}},
    };
    line.profile.profile().WriteProfileInt("OrvaneSerial", "ReadTimeout", 200);
    auto link = Make();
    line.device.SetReadLength(4);
    for (const ReplyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.buffer.Clear();
        line.faults.Push(c.fault);
        std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(link->ReadStr(0x37, buf, 4), c.status);
        EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), c.data);
        EXPECT_EQ(Errors(), c.errors);
    }
}

TEST_F(OrvaneSerialTest, ReadByteAnswersTheStatusByteOrZero)
{
    line.model.Poke(0x36, 0x50, 0x5A);
    auto link = Make();
    struct Case
    {
        const char* name;
        Fault fault;
        int value;
    };
    for (const Case& c : {Case{"good", Fault::Delay(0), 0x5A}, Case{"bad checksum", Fault::BadChecksum(), 0},
                          Case{"nack", Fault::Nack(0x20, 0), 0},
                          Case{"no data", Fault::Raw(OrvaneDevice::Frame(0x05, 0x50, {})), 0}})
    {
        SCOPED_TRACE(c.name);
        line.faults.Push(c.fault);
        EXPECT_EQ(link->ReadByte(0x37), c.value);
    }
}

TEST_F(OrvaneSerialTest, NackPausesUnlessAccessWasRefused)
{
    auto link = Make();
    const auto data = ByteVector({1});
    struct Case
    {
        std::uint8_t reason;
        bool pause;
    };
    for (const Case c : {Case{0x01, true}, Case{0x20, false}, Case{0x21, false}, Case{0x00, true}})
    {
        SCOPED_TRACE(static_cast<int>(c.reason));
        log.buffer.Clear();
        clock.ClearSleeps();
        line.faults.Push(Fault::Nack(c.reason, 0));
        EXPECT_EQ(link->SendData(data.data(), 0x36, 0x10, 1), 1);
        EXPECT_EQ(Errors(), (std::vector<std::string>{"Error: Orvane UART NACK received",
                                                      "Error: Invalid response in Orvane UART Write."}));
        EXPECT_EQ(log.buffer.RawLines().front().rfind("<E>", 0), 0u) << "in the error colour";
        EXPECT_EQ(Slept(600), c.pause);
    }
}

TEST_F(OrvaneSerialTest, CountsBeyondFiveHundredTwelveAreRefusedBeforeSending)
{
    auto link = Make();
    const std::vector<std::uint8_t> data(600, 0x3C);
    std::vector<std::uint8_t> buf(600);
    const char* writeText = "Error: Orvane UART Cannot send more than 512 bytes in one transaction!";
    const char* readText =
        "Error: Orvane UART Read cannot send more than 512 bytes or receive more than 512 bytes in one transaction!";
    struct Case
    {
        const char* name;
        std::function<int()> call;
        const char* line;
    };
    const Case cases[] = {
        {"write 513", [&] { return link->SendData(data.data(), 0x36, 0, 513); }, writeText},
        {"download 513", [&] { return link->SendDataDownload(data.data(), 0x36, 0, 513); }, writeText},
        {"read 513", [&] { return link->ReadStr(0x37, buf.data(), 513); }, readText},
        {"send 513 first", [&] { return link->SendRead(0x37, 0, data.data(), 513, buf.data(), 1); }, readText},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.buffer.Clear();
        EXPECT_EQ(c.call(), 1);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.line});
    }
    EXPECT_EQ(line.journal.Size(), 0u);
    EXPECT_EQ(line.peer.Take(), ByteVector({})) << "nothing went out on the line";

    EXPECT_EQ(link->SendData(data.data(), 0x36, 0, 512), 0);
    EXPECT_EQ(line.journal.Last().raw.size(), 517u);
    EXPECT_EQ(line.model.Peek(0x36, 511), 0x3C);
}

TEST_F(OrvaneSerialTest, DownloadWithoutWriteResponseSendsOnly)
{
    auto link = Make();
    link->SetWriteResponseInDriver(false);
    const auto data = ByteVector({7, 8});
    EXPECT_EQ(link->SendDataDownload(data.data(), 0x36, 0x10, 2), 0);
    EXPECT_TRUE(clock.Sleeps().empty()) << "no reply polling";
    line.peer.Pump();
    EXPECT_EQ(line.journal.Last().raw, WithSum(ByteVector({0x02, 0x10, 0x02, 0x00, 7, 8})));
    // The stale reply is dropped before the next exchange.
    link->SetWriteResponseInDriver(true);
    EXPECT_EQ(link->SendDataDownload(data.data(), 0x36, 0x12, 2), 0);
    EXPECT_FALSE(clock.Sleeps().empty());
    EXPECT_EQ(line.model.Peek(0x36, 0x10, 4), ByteVector({7, 8, 7, 8}));
}

TEST_F(OrvaneSerialTest, TheOrvaneSerialSectionSetsThePortUp)
{
    // The plain bridge's section does not count here.
    line.profile.profile().WriteProfileInt("Serial", "Port", 5);
    line.profile.profile().WriteProfileInt("OrvaneSerial", "Debug", 1);
    line.profile.profile().WriteProfileInt("OrvaneSerial", "Speed", 57600);
    auto link = std::make_unique<OrvaneCSerI2C>(&log.stream);
    EXPECT_TRUE(link->IsPortOpen());
    EXPECT_TRUE(log.buffer.Contains("CSerial::Open(3, 57600, 0, 8, 0, 1, 1)\n")) << log.buffer.Plain();
    EXPECT_TRUE(log.buffer.Contains("CSerial::SetBreak()"));
    EXPECT_EQ(clock.SleptMs(), 3u + 251u) << "the break pulse of the bridge";
}

TEST_F(OrvaneSerialTest, MissingPortIsReportedOnceAndTriedAtEveryOperation)
{
    line.profile.profile().WriteProfileInt("OrvaneSerial", "Port", 9);
    line.profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", "/dev/zyn-no-such-line");
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    OrvaneCSerI2C link(&log.stream);
    EXPECT_FALSE(link.IsPortOpen());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Error: Cannot open COM9 port to projector\n\nPlease see \"Serial "
                                             "Errors\" output window for more information."));
    log.buffer.Clear();
    const auto data = ByteVector({1});
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0, 1), 1) << "a closed port is a failure";
    EXPECT_EQ(link.ReadByte(0x37), 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{}) << "the same failure again is not reported again";
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(link.GetDescription(), CString("Serial Port 9"));

    // The port appears: the next operation opens it.
    line.profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", line.peer.SlavePath().c_str());
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0, 1), 0);
    EXPECT_TRUE(link.IsPortOpen());
    EXPECT_EQ(line.journal.Size(), 1u);
}

TEST(OrvaneSerialFactory, TypeThirteenIsTheOrvaneSerialLink)
{
    SimulatedOrvaneLine line;
    zyn::test::PumpingClock clock{line.peer};
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    std::unique_ptr<I2C> link = CreateI2CDriver(nullptr, 13);
    ASSERT_NE(dynamic_cast<OrvaneCSerI2C*>(link.get()), nullptr);
    EXPECT_TRUE(static_cast<OrvaneCSerI2C&>(*link).IsPortOpen());
}
