/*
 * Tests the serial link that wraps register reads and writes in checksummed frames, against a
 * simulated projector on a pseudo-terminal. A test queues a fault if it wants one, calls the link,
 * then compares the frame in the journal, the registers in the model, the log lines and the sleeps
 * the link asked for. The fixture runs on a virtual clock, so timeouts are measured exactly and
 * cost no real time; the last test uses real time and a device thread. Profile settings are
 * written before the link is built, because its constructor opens the port.
 */
#include "links/serial/CSerI2C.h"
#include "links/serial/SerialPortPath.h"

#include "links/LinkTestSupport.h"
#include "log/core/LogChannel.h"
#include "platform/MessageBoxService.h"
#include "support/EventWait.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <numeric>
#include <sys/stat.h>

using zyn::sim::Fault;
using zyn::test::ByteVector;

namespace
{
// Sums modulo 256, leaving out the first byte, so the frame must not be empty. For 02 14 00 05 00
// 36 1A D0 D1 D2 the sum from 14 on is 0x2DC, which gives 0xDC.
std::uint8_t Checksum(const std::vector<std::uint8_t>& frame)
{
    // Everything after the type byte.
    return static_cast<std::uint8_t>(std::accumulate(frame.begin() + 1, frame.end(), 0u));
}

// Takes the frame by value, so the caller's copy stays as it is. The sum is taken before the push
// and does not include itself.
std::vector<std::uint8_t> WithChecksum(std::vector<std::uint8_t> frame)
{
    frame.push_back(Checksum(frame));
    return frame;
}

// The serial bridge on COM3 to the simulated projector, on virtual time.
class SerialBridgeTest : public testing::Test
{
protected:
    SerialBridgeTest() { projector.profile.profile().WriteProfileInt("Serial", "Port", 3); }
    // The links of a test are gone by now, so a port still counted here was leaked.
    ~SerialBridgeTest() override { EXPECT_EQ(CSerial::UseCount(), 0); }

    // Opening the port logs in debug mode and sleeps for the break pulse. Both are cleared here,
    // so a test sees just what its own calls cause; tests that examine the opening build CSerI2C
    // directly.
    std::unique_ptr<CSerI2C> Make()
    {
        auto link = std::make_unique<CSerI2C>(&log.stream);
        log.buffer.raw.clear();
        projector.journal.Clear();
        clock.ClearSleeps();
        return link;
    }
    std::vector<std::string> Errors() const { return log.buffer.Lines(); }
    // Looks for one sleep of exactly this length; shorter sleeps adding up to it do not count.
    bool Slept(std::uint32_t ms) const
    {
        const auto& s = clock.Sleeps();
        return std::find(s.begin(), s.end(), ms) != s.end();
    }

    zyn::test::SimulatedSerialProjector projector{3};
    // Built on the projector's peer, so it has to stay declared after the projector.
    zyn::test::PumpingClock clock{projector.peer};
    zyn::test::RecordedLog log;
};
} // namespace

TEST_F(SerialBridgeTest, WriteGoesOutAsGoldenFrameAndReachesTheRegisters)
{
    auto link = Make();
    const auto data = ByteVector({0xd0, 0xd1, 0xd2});
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0x1A, 3), 0);
    ASSERT_EQ(projector.journal.Size(), 1u);
    // Type 02, serial byte 14, flags 00, then the payload length with its low byte first: 05 00
    // covers the address, the sub-address and three data bytes. The checksum follows the payload
    // and is not counted in the length.
    EXPECT_EQ(projector.journal.Last().raw,
              WithChecksum(ByteVector({0x02, 0x14, 0x00, 0x05, 0x00, 0x36, 0x1A, 0xd0, 0xd1, 0xd2})));
    EXPECT_TRUE(projector.journal.Last().checksumOk) << "the device accepts the frame";
    EXPECT_EQ(projector.model.Peek(0x36, 0x1A, 3), data);
    EXPECT_TRUE(Errors().empty());

    EXPECT_EQ(link->SendByteToAddr(0x36, 0x20, 0x7E), 0);
    EXPECT_EQ(projector.journal.Last().raw, WithChecksum(ByteVector({0x02, 0x14, 0x00, 0x03, 0x00, 0x36, 0x20, 0x7E})));
    EXPECT_EQ(projector.model.Peek(0x36, 0x20), 0x7E);

    // Send takes the bytes at the pointer itself, not at image + sub-address.
    const auto image = ByteVector({0xA0, 0xA1, 0xA2, 0xA3});
    EXPECT_EQ(link->Send(image.data(), 0x36, 0x02, 2), 0);
    EXPECT_EQ(projector.journal.Last().raw, WithChecksum(ByteVector({0x02, 0x14, 0x00, 0x04, 0x00, 0x36, 0x02, 0xA0, 0xA1})));
}

TEST_F(SerialBridgeTest, WriteToAWideSubaddressSendsItHighByteFirst)
{
    // The model must expect two sub-address bytes, or it would take 0x34 for data.
    projector.model.SetSubaddressWidth(0x36, 2);
    auto link = Make();
    const auto data = ByteVector({0x55});
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0x1234, 1), 0);
    // A sub-address above 0xFF goes out as two bytes where 0x1A above took one, so the length is 1
    // + 2 + 1 = 4. Its high byte comes first, unlike the length field.
    EXPECT_EQ(projector.journal.Last().raw, WithChecksum(ByteVector({0x02, 0x14, 0x00, 0x04, 0x00, 0x36, 0x12, 0x34, 0x55})));
    EXPECT_EQ(projector.model.Peek(0x36, 0x1234), 0x55);
}

TEST_F(SerialBridgeTest, SendReadAlwaysSendsATwoByteSubaddress)
{
    projector.model.SetSubaddressWidth(0x36, 2);
    projector.model.Poke(0x36, 0x0010, ByteVector({0xA1, 0xA2}));
    projector.model.Poke(0x36, 0x1234, ByteVector({0xB1, 0xB2, 0xB3}));
    auto link = Make();

    std::uint8_t buf[3] = {};
    EXPECT_EQ(link->SendRead(0x37, 0x10, nullptr, 0, buf, 2), 0);
    // The address 0x37 goes out as 0x36, with the low bit cleared. After it come the count to
    // write (2, the sub-address), the count to read (2), and 0x10 widened to 00 10. Plain writes
    // send such a small sub-address as one byte.
    EXPECT_EQ(projector.journal.Last().raw,
              WithChecksum(ByteVector({0x04, 0x14, 0x00, 0x05, 0x00, 0x36, 0x02, 0x02, 0x00, 0x10})));
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 2), ByteVector({0xA1, 0xA2}));

    EXPECT_EQ(link->SendReadEx(0x36, 0x1234, nullptr, 0, buf, 3), 0);
    EXPECT_EQ(projector.journal.Last().raw,
              WithChecksum(ByteVector({0x04, 0x14, 0x00, 0x05, 0x00, 0x36, 0x02, 0x03, 0x12, 0x34})));
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 3), ByteVector({0xB1, 0xB2, 0xB3}));
}

TEST_F(SerialBridgeTest, PlainReadsContinueFromTheDevicePointer)
{
    projector.model.Poke(0x36, 0x40, ByteVector({1, 2, 3, 4, 5}));
    auto link = Make();
    const auto sub = ByteVector({});
    EXPECT_EQ(link->SendData(sub.data(), 0x36, 0x40, 0), 0); // sets the pointer
    EXPECT_EQ(link->ReadByte(0x37), 1);
    // The write count is 0 and no sub-address follows, so the device answers from wherever its
    // pointer stands. This read moves it from 0x40 to 0x41, which is why ReadStr below starts at
    // the value 2.
    EXPECT_EQ(projector.journal.Last().raw, WithChecksum(ByteVector({0x04, 0x14, 0x00, 0x03, 0x00, 0x36, 0x00, 0x01})));
    std::uint8_t buf[4] = {};
    EXPECT_EQ(link->ReadStr(0x37, buf, 4), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), ByteVector({2, 3, 4, 5}));
}

TEST_F(SerialBridgeTest, LongReadUsesTheLongFormAndSkipsThreeReplyBytes)
{
    std::vector<std::uint8_t> image(300);
    // The values wrap after 255 and run on from 0 to 43. Neighbouring bytes differ, so a reply
    // copied from one byte too early or too late would not match.
    std::iota(image.begin(), image.end(), 0);
    projector.model.Poke(0x36, 0, image);
    auto link = Make();
    std::vector<std::uint8_t> buf(300);
    EXPECT_EQ(link->ReadStr(0x37, buf.data(), 300), 0);
    // 300 does not fit a one-byte count, so flag 0x10 is set and both counts take two bytes, low
    // byte first: 00 00 to write and 2C 01 (0x012C = 300) to read. The reply's count is wider by a
    // byte as well, hence three bytes ahead of the data instead of two.
    EXPECT_EQ(projector.journal.Last().raw,
              WithChecksum(ByteVector({0x04, 0x14, 0x10, 0x05, 0x00, 0x36, 0x00, 0x00, 0x2C, 0x01})));
    EXPECT_EQ(buf, image);
}

TEST_F(SerialBridgeTest, LongWriteSetsTheLongFlag)
{
    const std::vector<std::uint8_t> data(300, 0x3C);
    auto link = Make();
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0x00, 300), 0);
    ASSERT_EQ(projector.journal.Size(), 1u);
    const auto raw = projector.journal.Last().raw;
    // The payload is 1 + 1 + 300 = 302 bytes, or 0x012E, sent as 2E 01.
    EXPECT_EQ(std::vector<std::uint8_t>(raw.begin(), raw.begin() + 5), ByteVector({0x02, 0x14, 0x10, 0x2E, 0x01}));
    EXPECT_EQ(projector.model.Peek(0x36, 299), 0x3C);
}

namespace
{
// One refusal by the device: its two reason bytes, the log line they must give, and whether the
// link sleeps 600 ms afterwards.
struct NackCase
{
    std::uint8_t b0, b1;
    const char* line;
    bool pause;
};
} // namespace

TEST_F(SerialBridgeTest, NackReasonsAndThePauseAfterThem)
{
    // Reasons are listed from the low bit up, first byte before second: 0x21 is 0x01 + 0x20,
    // followed by 0x04 of the second byte. In the last row just bits without a text are set, so
    // the bare message remains. The pause is left out wherever 0x20 is set in the first byte, even
    // beside a reason that pauses when alone.
    const NackCase cases[] = {
        {0x21, 0x04, "Error: NACK received (System Busy) (Invalid Access Privileges) (Framing Error)", false},
        {0x01, 0x00, "Error: NACK received (System Busy)", true},
        {0x02, 0x00, "Error: NACK received (Unknown Command)", true},
        {0x04, 0x00, "Error: NACK received (Function Not Available)", true},
        {0x08, 0x00, "Error: NACK received (Checksum Error)", true},
        {0x10, 0x00, "Error: NACK received (Soft Overrun)", true},
        {0x20, 0x00, "Error: NACK received (Invalid Access Privileges)", false},
        {0x40, 0x00, "Error: NACK received (Message Timeout)", true},
        {0x00, 0x01, "Error: NACK received (Parity Error)", true},
        {0x00, 0x02, "Error: NACK received (Overrun Error)", true},
        {0x00, 0x04, "Error: NACK received (Framing Error)", true},
        {0x80, 0xF8, "Error: NACK received", true},
    };
    auto link = Make();
    const auto data = ByteVector({1});
    for (const NackCase& c : cases)
    {
        // Log and sleeps start empty for each row; a 600 ms pause left from the row before would
        // otherwise be found again.
        log.buffer.raw.clear();
        clock.ClearSleeps();
        projector.faults.Push(Fault::Nack(c.b0, c.b1));
        EXPECT_EQ(link->SendData(data.data(), 0x36, 0, 1), 1) << c.line;
        EXPECT_EQ(Errors(), (std::vector<std::string>{c.line, "Error: Invalid response in IICWrite."}));
        // RawLines keeps the colour markup that Lines leaves out. Finding the tag at position 0
        // makes this a test of the line's beginning.
        EXPECT_EQ(log.buffer.RawLines().front().rfind("<E>", 0), 0u) << "in the error colour";
        EXPECT_EQ(Slept(600), c.pause) << c.line;
    }
}

TEST_F(SerialBridgeTest, BadChecksumIsNoResponse)
{
    auto link = Make();
    projector.faults.Push(Fault::BadChecksum());
    const auto data = ByteVector({1});
    // A frame with a wrong checksum is dropped, so the write ends as if nothing had come. A
    // refusal that arrives intact gives "Invalid response" instead.
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0, 1), 1);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Error: Received message checksum incorrect.",
                                                  "Error: No response in IICWrite."}));
    projector.faults.Push(Fault::BadChecksum());
    std::uint8_t buf[1];
    EXPECT_EQ(link->ReadStr(0x37, buf, 1), 1);
    EXPECT_EQ(Errors().back(), "Error: No response in IICRead.");
}

TEST_F(SerialBridgeTest, RepliesThatDoNotMatchTheRequest)
{
    auto link = Make();
    const auto data = ByteVector({1});
    std::uint8_t buf[2] = {};
    struct Case
    {
        Fault fault;
        bool read;
        const char* line;
    };
    // Type 0x05 belongs to a read reply, so it is refused as the answer to a write. Any serial
    // byte other than the 0x14 of the request, tried here with 0x15 and 0x00, is refused as well.
    const Case cases[] = {
        {Fault::WrongFlags('A'), false, "Error: IICWrite failed (cmd3:A)."},
        {Fault::WrongFlags('B'), true, "Error: IICRead failed (cmd3:B)."},
        {Fault::WrongType(0x05), false, "Error: Invalid response in IICWrite."},
        {Fault::WrongType(0x03), true, "Error: Invalid response in IICRead."},
        {Fault::WrongSerial(0x15), false, "Error: Invalid response in IICWrite."},
        {Fault::WrongSerial(0x00), true, "Error: Invalid response in IICRead."},
    };
    for (const Case& c : cases)
    {
        log.buffer.raw.clear();
        projector.faults.Push(c.fault);
        const int status = c.read ? link->ReadStr(0x37, buf, 2) : link->SendData(data.data(), 0x36, 0, 1);
        EXPECT_EQ(status, 1) << c.line;
        // A single line: the reply arrived whole and with a good checksum, so the layer that
        // receives frames has nothing to report.
        EXPECT_EQ(Errors(), std::vector<std::string>{c.line});
    }
}

TEST_F(SerialBridgeTest, ReadReplyShorterThanTheBytesAskedForIsRefused)
{
    auto link = Make();
    // A valid read reply carrying one data byte where four were asked for.
    projector.faults.Push(Fault::Raw(WithChecksum(ByteVector({0x05, 0x14, 0x00, 0x03, 0x00, 0x36, 0x04, 0xEE}))));
    // Known values, so that a partial copy of the reply would show as 0xEE in the first place.
    std::uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(link->ReadStr(0x37, buf, 4), 1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Invalid response in IICRead."});
    // The length is checked before anything is copied, and a refused read leaves the caller's
    // buffer as it was.
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), ByteVector({1, 2, 3, 4}));
}

TEST_F(SerialBridgeTest, TruncatedReplyTimesOutWithTheCountReceived)
{
    auto link = Make();
    // Read reply: 5 header bytes, payload 36 04 + 4 data bytes, checksum;
    // only the header and three payload bytes arrive.
    projector.faults.Push(Fault::Truncate(8));
    std::uint8_t buf[4];
    const std::uint32_t start = clock.GetTickCount();
    EXPECT_EQ(link->ReadStr(0x37, buf, 4), 1);
    // The payload is 2 + 4 = 6 bytes. Of the 8 bytes that arrive 5 are header, which leaves 3 of
    // 6; header bytes are not part of the count.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Error: Timeout - Response incomplete (3 of 6 bytes received)",
                                                  "Error: No response in IICRead."}));
    // Virtual time: the default timeout of 2000 ms has to pass in full, and the upper bound allows
    // for the last polls.
    EXPECT_GT(clock.GetTickCount() - start, 2000u);
    EXPECT_LT(clock.GetTickCount() - start, 2100u);

    // The stale rest of a reply never spoils the next exchange.
    projector.faults.Push(Fault::Truncate(3));
    const auto data = ByteVector({1});
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0, 1), 1);
    EXPECT_EQ(Errors().back(), "Error: No response in IICWrite.");
    // No fault is queued now. The link has to discard what the cut reply left on the line, or
    // those bytes would be read as the start of this one.
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0, 1), 0);
}

TEST_F(SerialBridgeTest, SilentDeviceTimesOutAfterTheResponseTimeout)
{
    projector.profile.profile().WriteProfileInt("Serial", "ReadTimeout", 300);
    auto link = Make();
    projector.faults.Push(Fault::Silence());
    const auto data = ByteVector({1});
    const std::uint32_t start = clock.GetTickCount();
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0, 1), 1);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Error: Timeout - No response received.",
                                                  "Error: No response in IICWrite."}));
    const std::uint32_t waited = clock.GetTickCount() - start;
    // The extra 50 ms counts towards the timeout. The first twelve sleeps take 11 + 50 = 61 ms,
    // and 1 ms polls fill the rest until more than 300 ms have passed.
    EXPECT_GT(waited, 300u);
    EXPECT_LT(waited, 310u);
    // 1 ms polls, with one extra 50 ms sleep after the eleventh.
    const auto& sleeps = clock.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 50u), 1);
    ASSERT_GE(sleeps.size(), 12u);
    EXPECT_EQ(sleeps[11], 50u);
}

TEST_F(SerialBridgeTest, ReplyAnnouncingMoreThanTheFrameBufferIsRefused)
{
    auto link = Make();
    // The length field alone decides: the link refuses as soon as the header announces more than
    // it can hold. The limit of 63482 is the 63488-byte frame less 5 header bytes and the
    // checksum.
    projector.faults.Push(Fault::AnnounceLength(0xFFFF));
    std::uint8_t buf[1];
    EXPECT_EQ(link->ReadStr(0x37, buf, 1), 1);
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "Error: Response announces 65535 bytes, more than the 63482-byte frame buffer holds.",
                            "Error: No response in IICRead."}));
}

TEST_F(SerialBridgeTest, CountLimitsAreCheckedBeforeAnythingIsSent)
{
    auto link = Make();
    // Larger than the biggest count below, so the pointers cover what the calls ask for.
    const std::vector<std::uint8_t> data(70000, 0);
    std::vector<std::uint8_t> buf(70000);
    struct Case
    {
        std::function<int()> call;
        const char* line;
    };
    // The 63481 bytes miss by one: with address and sub-address, 5 header bytes and the checksum
    // they make 63489, while 63480 would fill the frame exactly. SendRead adds its two sub-address
    // bytes to the 65529, which gives 65531 against a limit of 65530. The calls are stored as
    // functions so that they run inside the loop, after the log is cleared.
    const Case cases[] = {
        {[&] { return link->SendData(data.data(), 0x36, 0, 65535); },
         "Error: Cannot send more than 65534 bytes in one transaction!"},
        {[&] { return link->SendData(data.data(), 0x36, 0, 63481); },
         "Error: IICWrite of 63481 bytes does not fit one frame of 63488 bytes."},
        {[&] { return link->ReadStr(0x37, buf.data(), 65533); },
         "Error: IICRead cannot send more than 65530 bytes or receive more than 65532 bytes in one transaction!"},
        {[&] { return link->SendRead(0x36, 0, data.data(), 65529, buf.data(), 1); },
         "Error: IICRead cannot send more than 65530 bytes or receive more than 65532 bytes in one transaction!"},
    };
    for (const Case& c : cases)
    {
        log.buffer.raw.clear();
        EXPECT_EQ(c.call(), 1) << c.line;
        EXPECT_EQ(Errors(), std::vector<std::string>{c.line});
    }
    // The journal stays empty over all four calls, so a refused request leaves no partial frame on
    // the line.
    EXPECT_EQ(projector.journal.Size(), 0u);
}

TEST_F(SerialBridgeTest, DownloadWithoutWriteResponseDoesNotWaitForTheReply)
{
    auto link = Make();
    link->SetWriteResponseInDriver(false);
    EXPECT_FALSE(link->GetWriteResponseInDriver());
    const auto data = ByteVector({7, 8});
    EXPECT_EQ(link->SendDataDownload(data.data(), 0x36, 0x10, 2), 0);
    // The link sleeps between looks for a reply, so no sleep at all means it returned right after
    // writing.
    EXPECT_TRUE(clock.Sleeps().empty()) << "no reply polling";
    // The device answers anyway; the next exchange drops that stale reply.
    projector.peer.Pump();
    // Both requests carry serial byte 0x14, so the stale reply could not be told from the right
    // one by its contents. The link has to empty the line before it sends.
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0x12, 2), 0);
    EXPECT_EQ(projector.journal.Size(), 2u);
    EXPECT_EQ(projector.journal.Entries()[0].raw,
              WithChecksum(ByteVector({0x02, 0x14, 0x00, 0x04, 0x00, 0x36, 0x10, 7, 8})))
        << "the serial byte stays 0x14: this link has no serial numbers";
    // The first write fills registers 0x10 and 0x11, the second 0x12 and 0x13.
    EXPECT_EQ(projector.model.Peek(0x36, 0x10, 4), ByteVector({7, 8, 7, 8}));

    link->SetWriteResponseInDriver(true);
    EXPECT_EQ(link->SendDataDownload(data.data(), 0x36, 0x10, 2), 0);
    EXPECT_FALSE(clock.Sleeps().empty());
}

TEST_F(SerialBridgeTest, BreakPulseAfterEveryOpen)
{
    projector.profile.profile().WriteProfileInt("Serial", "Debug", 1);
    // Built directly, because Make would clear the trace and the sleeps this test is about.
    auto link = std::make_unique<CSerI2C>(&log.stream);
    const std::string trace = log.buffer.Plain();
    const auto setBreak = trace.find("CSerial::SetBreak()");
    const auto clearBreak = trace.find("CSerial::ClearBreak()");
    ASSERT_NE(setBreak, std::string::npos);
    ASSERT_NE(clearBreak, std::string::npos);
    EXPECT_LT(setBreak, clearBreak);
    // The "Serial" defaults reach the port.
    for (const char* line : {"CSerial::SetBufferSizes(10000, 10000)\n", "CSerial::SetTimeouts(2000, 2000)\n",
                             "CSerial::Open(3, 115200, 0, 8, 0, 1, 1)\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    EXPECT_EQ(log.buffer.RawLines().front(), "<B>Debug mode: </B>1");
    // More than 2 ms, then more than 250 ms, in 1 ms sleeps.
    EXPECT_EQ(clock.SleptMs(), 3u + 251u);
    EXPECT_EQ(link->GetDescription(), CString("Serial Port 3"));
    EXPECT_EQ(link->TypeID(), 4);

    clock.ClearSleeps();
    EXPECT_EQ(link->Reset(), 1);
    // Reset opens the port anew and repeats the whole pulse: 3 + 251 = 254 sleeps of 1 ms.
    EXPECT_EQ(clock.Sleeps().size(), 254u);
}

TEST_F(SerialBridgeTest, MissingPortIsReportedOnceAndTriedAgainAtEveryOperation)
{
    projector.profile.profile().WriteProfileInt("Serial", "Port", 5);
    projector.profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM5", "/dev/zyn-no-such-line");
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});

    CSerI2C link(&log.stream);
    EXPECT_FALSE(link.IsPortOpen());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Error: Cannot open COM5 port to projector\n\nPlease see \"Serial "
                                             "Errors\" output window for more information."));
    // The mask picks the icon out of the type, so the choice of buttons does not matter here.
    EXPECT_EQ(boxes.shown()[0].type & zyn::MB_ICONMASK, zyn::MB_ICONWARNING);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Cannot open COM5:, lastError: 2.  Open failed.",
                                                  "COM5 is /dev/zyn-no-such-line: No such file or directory",
                                                  "Error: Cannot open COM5 port to projector"}));

    // Each operation tries again; the same failure is not told again.
    log.buffer.raw.clear();
    const auto data = ByteVector({1});
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0, 1), 1) << "a closed port is a failure";
    EXPECT_EQ(link.ReadByte(0x37), 0);
    // Reset tries to open too, and 0 tells that the port is still closed.
    EXPECT_EQ(link.Reset(), 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    EXPECT_EQ(boxes.shown().size(), 1u);

    // The port appears: the next operation opens it, with no box.
    projector.MapPort(5);
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0, 1), 0);
    EXPECT_TRUE(link.IsPortOpen());
    EXPECT_EQ(boxes.shown().size(), 1u);
    // One frame in all: the failed attempts above sent nothing.
    EXPECT_EQ(projector.journal.Size(), 1u);
}

// A run without windows echoes "Serial Errors" on standard error: the box,
// written there too, points to those lines, not to a window nobody has.
TEST_F(SerialBridgeTest, WithoutWindowsTheBoxPointsToTheEchoedLines)
{
    projector.profile.profile().WriteProfileInt("Serial", "Port", 5);
    projector.profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM5", "/dev/zyn-no-such-line");
    // Declared before the service that writes to it, so the file is closed after that service is
    // gone. The deleter is fclose, which also removes a file made by tmpfile.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> echo(std::tmpfile(), &std::fclose);
    ASSERT_NE(echo, nullptr);
    zyn::BatchMessageBoxService headless(echo.get());
    // Has to be in place before the link is built, because the box comes from its constructor.
    const zyn::MessageBoxServiceOverride noWindows(headless);
    CSerI2C link(&log.stream);
    EXPECT_FALSE(link.IsPortOpen());
    // The stream was written to and is now read, which needs a repositioning in between; it also
    // goes back to the start.
    std::rewind(echo.get());
    char text[512] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, echo.get());
    EXPECT_EQ(std::string(text, length),
              "ZYN Quillane(TM) Plen: Error: Cannot open COM5 port to projector\n\nSee the "
              "\"Serial Errors\" lines above for more information.\n");
}

TEST_F(SerialBridgeTest, ALineThatGoesAwayIsLetGoAndTriedAgainAtTheNextOperation)
{
    auto link = Make();
    const auto data = ByteVector({1});
    ASSERT_EQ(link->SendData(data.data(), 0x36, 0, 1), 0);
    zyn::sim::PtyPeer back; // the board's next terminal, made while the first lives: another number

    // Noted while the terminal still exists; the expected refusal further down names this old
    // path.
    const std::string line = projector.peer.SlavePath();
    projector.peer.Unplug();
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0, 1), 1);
    EXPECT_FALSE(link->IsPortOpen());
    EXPECT_EQ(CSerial::UseCount(), 0) << "the port is closed at once";
    // The loss is logged by the port and the failed write by the link. The link does not try to
    // open the port again within the same call.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Lost COM3:, lastError: 5.  Port closed.", "Error: IICWrite failed."}));

    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    log.buffer.raw.clear();
    EXPECT_EQ(link->ReadByte(0x37), 0);
    // This second attempt fails for the same reason, and the comparison below shows that it adds
    // neither a line nor a box.
    EXPECT_EQ(link->ReadByte(0x37), 0);
    // The terminal is gone for good: its number is the next program's.
    std::vector<std::string> expected = zyn::test::OtherTerminalRefused(3, line);
    expected.insert(expected.end(),
                    {"Error: Cannot open COM3 port to projector", "Error: COM port to projector is not open."});
    EXPECT_EQ(Errors(), expected);
    EXPECT_EQ(boxes.shown().size(), 1u);

    projector.profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM3", back.SlavePath().c_str());
    // Reset succeeds on the new path, with no need to build another link.
    EXPECT_EQ(link->Reset(), 1) << "open again";
    EXPECT_TRUE(link->IsPortOpen());
    // Destroys the link now. `back` was declared after it and would otherwise go first, taking the
    // terminal away under an open port.
    link.reset();
}

namespace
{
// When the node at `path` last changed.
timespec ChangeTime(const std::string& path)
{
    struct stat st
    {
    };
    // A non-fatal check, because a fatal one needs a function that returns nothing.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The status change time moves with chmod, chown and touch alike; the modification time would
    // miss the first two.
    return st.st_ctim;
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Applies `change` to the node at `path` until its change time shows it: a
// change within the clock's tick may leave the time as it was, and then
// nothing would have changed for a look at the node.
void ChangeNode(const std::string& path, const std::function<int(const char*, const struct stat&)>& change)
{
    const timespec before = ChangeTime(path);
    // Each round looks at the node afresh and applies the change again. The time is compared with
    // the one taken before the first round, so a change that fell within the same tick is simply
    // repeated.
    const bool seen = zyn::test::PollUntil(
        [&]
        {
            struct stat st
            {
            };
            EXPECT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(change(path.c_str(), st), 0) << std::strerror(errno);
            return !SameTime(ChangeTime(path), before);
        });
    ASSERT_TRUE(seen) << "the node's change time never moved";
}
} // namespace

// The board's program keeps its terminal while somebody changes the node
// (a chmod or chown to what it already is, a touch): it is the same
// terminal. A failed write resets the link, as a batch file does after one,
// and the next write reaches the board.
TEST_F(SerialBridgeTest, AChangedNodeIsStillTheBoardsTerminal)
{
    // The mask 07777 keeps the permission bits and drops the file type that st_mode also holds. A
    // null time pointer sets both times of the node to now, as touch does.
    const struct
    {
        const char* change;
        std::function<int(const char*, const struct stat&)> apply;
    } changes[] = {
        {"chmod to its own mode",
         [](const char* path, const struct stat& st) { return ::chmod(path, st.st_mode & 07777); }},
        {"chown to its own owner",
         [](const char* path, const struct stat& st) { return ::chown(path, st.st_uid, st.st_gid); }},
        {"touch",
         [](const char* path, const struct stat&) { return ::utimensat(AT_FDCWD, path, nullptr, 0); }},
    };
    // Differs in each round (0x20, 0x21, 0x22). The model outlives the links, so a fixed value
    // could be left over from the round before.
    std::uint8_t value = 0x20;
    for (const auto& c : changes)
    {
        auto link = Make();
        const auto first = ByteVector({0x10});
        ASSERT_EQ(link->SendData(first.data(), 0x36, 0x40, 1), 0) << c.change;
        // The link already holds this terminal open, so a later opening has an earlier state of
        // the node to be compared with.
        ChangeNode(projector.peer.SlavePath(), c.apply);
        log.buffer.raw.clear();
        projector.faults.Push(Fault::Nack(0x01, 0x00));
        const auto refused = ByteVector({0x00});
        EXPECT_EQ(link->SendData(refused.data(), 0x36, 0x40, 1), 1) << c.change;
        // The decisive step: Reset closes and opens the port, and must accept the node in spite of
        // its new change time.
        EXPECT_EQ(link->Reset(), 1) << c.change;
        const auto data = ByteVector({value});
        EXPECT_EQ(link->SendData(data.data(), 0x36, 0x40, 1), 0) << c.change;
        EXPECT_EQ(projector.model.Peek(0x36, 0x40), value) << c.change;
        // Both lines belong to the refused write; Reset and the write after it add none.
        EXPECT_EQ(Errors(), (std::vector<std::string>{"Error: NACK received (System Busy)",
                                                      "Error: Invalid response in IICWrite."}))
            << c.change;
        ++value;
    }
}

TEST_F(SerialBridgeTest, WithoutALogErrorsGoToTheSerialErrorsChannel)
{
    projector.profile.profile().WriteProfileInt("Serial", "Port", 6);
    projector.profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM6", "/dev/zyn-no-such-line");
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    // Channels outlive a single test, so one left from before would bring its old lines into the
    // count.
    RemoveLogChannel("Serial Errors");
    // With no stream given, the link has to find or create the channel by itself.
    CSerI2C link(nullptr);
    LogChannel* channel = FindLogChannel("Serial Errors");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetLineCount(), 3u) << "the port's two lines and the transport's line";
}

TEST_F(SerialBridgeTest, DebugModeTwoRunsWithoutAPortAndFindsAnEmptyReply)
{
    projector.profile.profile().WriteProfileInt("Serial", "Debug", 2);
    projector.profile.profile().WriteProfileInt("Serial", "Port", 8); // no such line, none needed
    auto link = Make();
    // In this mode the link counts as open although COM8 is mapped to nothing and no error box is
    // scripted.
    EXPECT_TRUE(link->IsPortOpen());
    const auto data = ByteVector({1});
    log.buffer.raw.clear();
    // Fails with an invalid response and not with a timeout: the link goes on to examine a reply
    // that was never received. The journal confirms that no frame reached the projector.
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0, 1), 1);
    EXPECT_TRUE(log.buffer.Contains("Error: Invalid response in IICWrite.\n"));
    EXPECT_EQ(projector.journal.Size(), 0u);
}

TEST(SerialBridgeRealTime, DeviceAnsweringFromItsOwnThread)
{
    // Real time and a device with its own thread, as on a real line: the
    // reply is polled for until it is there.
    zyn::test::SimulatedSerialProjector projector{3};
    projector.profile.profile().WriteProfileInt("Serial", "Port", 3);
    // From here the device answers on its own thread, and nothing has to pump it.
    projector.peer.Start();
    zyn::test::RecordedLog log;
    CSerI2C link(&log.stream);
    const auto data = ByteVector({0x11, 0x22, 0x33, 0x44});
    projector.faults.Push(Fault::Delay(30));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x80, 4), 0);
    // Just a lower bound, since under real time the scheduler may add any delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(link.SendData(nullptr, 0x36, 0x80, 0), 0); // back to register 0x80
    std::uint8_t buf[4] = {};
    EXPECT_EQ(link.ReadStr(0x37, buf, 4), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), data);
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
    // Ends the device thread before the link, the log and the projector are destroyed.
    projector.peer.Stop();
}
