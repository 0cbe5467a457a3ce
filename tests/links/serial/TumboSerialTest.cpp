/*
 * Tests the TumboBoard serial link end to end against a simulated board on a pseudo-terminal, and
 * its frame format and error texts on their own. An operation reads the temporary profile, opens
 * the mapped port, sends one frame and waits for the reply. The fixture's clock is tied to the
 * board's end of the line, so waiting costs no real time. Faults are queued before the call they
 * should spoil. The journal shows which bytes reached the board, the model what it stored, and the
 * log what the user is told. After an operation the port must be closed again.
 */
#include "links/serial/TumboSerial.h"
#include "links/serial/SerialPortPath.h"
#include "links/serial/TumboMessage.h"
#include "sim/TumboResponder.h"

#include "links/LinkTestSupport.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

using zyn::sim::Fault;
using zyn::test::ByteVector;

namespace
{
constexpr const char* kSection = "Serial - TumboBoard";

// An evaluation board on a pseudo-terminal, reachable as COM `port`.
struct TumboBoard
{
    // The body runs after the members are built, so the pseudo-terminal already has a path to map.
    // Two settings are needed: one gives COM `port` its device, the other tells the link to use
    // that number.
    explicit TumboBoard(int port = 3)
    {
        profile.profile().WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(port).c_str(),
                                             peer.SlavePath().c_str());
        profile.profile().WriteProfileInt(kSection, "Port", port);
    }

    zyn::test::TempProfile profile;
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    // Holds on to the model, journal and faults above it, and the peer below is given its address.
    // Members are built in this order and destroyed in reverse, so this order must stay.
    zyn::sim::TumboResponder responder{model, journal, faults};
    zyn::sim::PtyPeer peer{&responder};
};

class TumboSerialTest : public testing::Test
{
protected:
    // Runs for each test of the fixture, while the link still exists: a destructor's body comes
    // before the destruction of its members. A test that leaves the port open therefore fails even
    // if it never checks.
    ~TumboSerialTest() override { ExpectPortClosed(); }

    // Looks at the link and at the static state of CSerial, which belongs to no single link. A
    // port number of 0 means that none is open.
    void ExpectPortClosed() const
    {
        EXPECT_FALSE(link.IsPortOpen());
        EXPECT_EQ(CSerial::UseCount(), 0);
        EXPECT_EQ(CSerial::OpenPortNumber(), 0);
    }

    TumboBoard board;
    // Needs the peer, so it is declared after the board. Likewise the link comes after the log
    // whose stream it writes to, and is destroyed before it.
    zyn::test::PumpingClock clock{board.peer};
    zyn::test::RecordedLog log;
    TumboSerial link{&log.stream};
};

// A clock whose sleeps fail, as anything the link calls may.
class FailingClock final : public zyn::Clock
{
public:
    // Time stands still here, so a wait can't end by reaching its time-out. Only the exception
    // from Sleep ends it.
    std::uint32_t GetTickCount() override { return 0; }
    void Sleep(std::uint32_t) override { throw std::runtime_error("interrupted"); }

private:
    zyn::ClockOverride m_override{*this};
};
} // namespace

// The checksum is the sum of the other bytes modulo 256. For the frame below: 02 + 02 + 01 + 02 +
// 00 + 12 + 34 = 4D in hex. The frame holds the type, the subaddress with its low byte first, byte
// 3, the payload length with its low byte first, the payload and the checksum.
TEST(TumboMessageTest, ChecksumLeavesOutByteThree)
{
    TumboMessage frame;
    const auto data = ByteVector({0x12, 0x34});
    frame.Build(TumboMessage::kTypeWrite, 0x0102, data.data(), 2);
    frame.SetChecksum();
    EXPECT_EQ(std::vector<std::uint8_t>(frame.Data(), frame.Data() + frame.FrameSize()),
              ByteVector({0x02, 0x02, 0x01, 0x00, 0x02, 0x00, 0x12, 0x34, 0x4D}));
    frame.Data()[3] = 0x55;
    EXPECT_TRUE(frame.IsChecksumValid()) << "byte 3 is not summed";
    // Raises the sum by 2 while the stored checksum stays 4D, so the frame no longer matches.
    frame.Data()[0] = 0x04;
    EXPECT_FALSE(frame.IsChecksumValid()) << "the type byte is";

    // The largest payload a reply can announce fits with its checksum.
    frame.Build(TumboMessage::kTypeReadData, 0, nullptr, TumboMessage::kMaxPayload);
    frame.SetChecksum();
    // Six header bytes, the payload and one checksum byte: 65542 in all. The size must not be held
    // in 16 bits, though the length field is.
    EXPECT_EQ(frame.FrameSize(), 6 + 65535 + 1);
    EXPECT_TRUE(frame.IsChecksumValid());
}

// Follows one write through all its stages: the exact request bytes, the value stored on the
// board, and a silent log on success. The device address 0x36 doesn't appear in the frame.
TEST_F(TumboSerialTest, GoldenRequestAndReply)
{
    const auto data = ByteVector({0x12, 0x34});
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x0102, 2), 0);
    EXPECT_EQ(board.journal.Last().raw, ByteVector({0x02, 0x02, 0x01, 0x00, 0x02, 0x00, 0x12, 0x34, 0x4D}));
    EXPECT_EQ(board.model.Peek(0x36, 0x0102, 2), data);
    ASSERT_FALSE(clock.Sleeps().empty());
    EXPECT_EQ(clock.Sleeps().front(), 0u) << "the first look for the reply only yields";

    // The board's own bytes for "write done" are taken as they stand.
    board.faults.Push(Fault::Raw(ByteVector({0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x06})));
    // The raw reply repeats the subaddress 0x0102, announces no payload and ends in its sum: 03 +
    // 02 + 01 = 06.
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x0102, 2), 0);
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
    EXPECT_EQ(link.GetDescription(), CString("TumboBoard Serial Port 3"));
    EXPECT_EQ(link.TypeID(), 11);
}

TEST_F(TumboSerialTest, EachWriteOperationSendsItsFrame)
{
    // One byte more than is sent, so a wrong length would show as CC in the frame. The subaddress
    // 0x0010 lies far beyond these three bytes; adding it to the pointer would read outside the
    // image. The sum in that case wraps: 179 in hex is kept as 79.
    const auto image = ByteVector({0xAA, 0xBB, 0xCC});
    const auto data = ByteVector({0x12, 0x34});
    struct Case
    {
        const char* name;
        std::function<int()> call;
        std::vector<std::uint8_t> frame;
    };
    const Case cases[] = {
        // The serial links send from the image pointer itself, not from image + subaddr.
        {"Send", [&] { return link.Send(image.data(), 0x36, 0x0010, 2); },
         ByteVector({0x02, 0x10, 0x00, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x79})},
        {"SendDataDownload", [&] { return link.SendDataDownload(data.data(), 0x36, 0x0102, 2); },
         ByteVector({0x02, 0x02, 0x01, 0x00, 0x02, 0x00, 0x12, 0x34, 0x4D})},
        {"SendByteToAddr", [&] { return link.SendByteToAddr(0x36, 0x0020, 0x7F); },
         ByteVector({0x02, 0x20, 0x00, 0x00, 0x01, 0x00, 0x7F, 0xA2})},
        {"SendData empty", [&] { return link.SendData(nullptr, 0x36, 0x0005, 0); },
         ByteVector({0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x07})},
        {"SendRead",
         [&]
         {
             // The four bytes asked for appear nowhere in the request. Its length field counts
             // only the one byte sent along.
             std::uint8_t buf[4] = {};
             const auto sent = ByteVector({0x01});
             return link.SendRead(0x37, 0x0304, sent.data(), 1, buf, 4);
         },
         ByteVector({0x04, 0x04, 0x03, 0x00, 0x01, 0x00, 0x01, 0x0D})},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so a size of 1 proves that the call sent exactly one frame.
        board.journal.Clear();
        EXPECT_EQ(c.call(), 0) << c.name;
        ASSERT_EQ(board.journal.Size(), 1u) << c.name;
        EXPECT_EQ(board.journal.Last().raw, c.frame) << c.name;
        ExpectPortClosed();
    }
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
}

TEST_F(TumboSerialTest, ReadCopiesTheSmallerOfAskedAndAnswered)
{
    board.model.Poke(0x36, 0x0200, ByteVector({0x01, 0x02, 0x03, 0x04}));
    // The request doesn't say how many bytes are wanted, so the board's answer has a length of its
    // own. The link must cut it to fit the caller's buffer.
    board.responder.SetReadLength(4);
    struct Case
    {
        int readLen;
        std::vector<std::uint8_t> expected;
    };
    for (const Case& c : {Case{2, ByteVector({0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})},
                          Case{8, ByteVector({0x01, 0x02, 0x03, 0x04, 0xEE, 0xEE, 0xEE, 0xEE})},
                          Case{0, ByteVector({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})}})
    {
        // The EE filler shows which bytes were written. Asking for 2 leaves six of them, asking
        // for 8 leaves the last four because only four came, and asking for 0 succeeds without
        // touching the buffer.
        std::vector<std::uint8_t> buf(8, 0xEE);
        EXPECT_EQ(link.SendRead(0x37, 0x0200, nullptr, 0, buf.data(), c.readLen), 0) << c.readLen;
        EXPECT_EQ(buf, c.expected) << c.readLen;
    }
}

TEST_F(TumboSerialTest, BoardErrorListIsWrittenOutAndFails)
{
    // Two codes in one reply: each gets its own line, and one without a known text is still
    // reported by number.
    board.faults.Push(Fault::Nack(0x09, 0x0C));
    const auto data = ByteVector({0x12, 0x34});
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x0102, 2), 1);
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Error: error received after request: ", "\t0x09 - Checksum error",
                                        "\t0xc - Unrecognized error code"}));
    EXPECT_EQ(log.buffer.raw.rfind("<E>", 0), 0u) << "in an error section";
    EXPECT_EQ(board.model.Peek(0x36, 0x0102, 2), ByteVector({0, 0})) << "the board refused the write";

    log.buffer.raw.clear();
    board.faults.Push(Fault::Nack(0x06, 0x00));
    std::uint8_t buf[4] = {};
    EXPECT_EQ(link.SendRead(0x37, 0x0102, nullptr, 0, buf, 4), 1);
    EXPECT_TRUE(log.buffer.Contains("\t0x06 - Device busy (hardware busy)\n"));
}

// Known codes are shown with two digits, unknown ones as plain hex without padding, so 0x0C reads
// "0xc". The table keeps codes as int so that a failure prints a number and not a character.
TEST(TumboErrorTextTest, KnownAndUnknownCodes)
{
    const std::pair<int, const char*> cases[] = {
        {0x01, "0x01 - Unknown failure"},         {0x05, "0x05 - Device failed (hardware failure)"},
        {0x0A, "0x0A - Packet format error"},     {0x0B, "0x0B - Continuation flags incorrect"},
        {0x0C, "0xc - Unrecognized error code"},  {0x00, "0x0 - Unrecognized error code"},
        {0xFF, "0xff - Unrecognized error code"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(TumboSerial::DescribeError(static_cast<std::uint8_t>(code)), CString(text)) << code;
}

TEST_F(TumboSerialTest, LengthsOutOfRangeAreRefusedBeforeAnythingIsSent)
{
    const std::vector<std::uint8_t> big(65535, 0x5A);
    // Far smaller than the lengths asked for below. That is fine only because the link refuses the
    // call before it reads a reply.
    std::vector<std::uint8_t> buf(16, 0);
    const std::string writeText = "Error: Cannot send more than 65534 bytes in one transaction!";
    const std::string readText =
        "Error: cannot send more than 65534 bytes or receive more than 65534 bytes in one transaction!";
    struct Case
    {
        const char* name;
        std::function<int()> call;
        const std::string& text;
    };
    const Case cases[] = {
        {"write 65535", [&] { return link.SendData(big.data(), 0x36, 0, 65535); }, writeText},
        {"write -1", [&] { return link.SendData(big.data(), 0x36, 0, -1); }, writeText},
        {"read sending 65535", [&] { return link.SendRead(0x37, 0, big.data(), 65535, buf.data(), 4); },
         readText},
        {"read asking 65535", [&] { return link.SendRead(0x37, 0, nullptr, 0, buf.data(), 65535); },
         readText},
        {"read asking -1", [&] { return link.SendRead(0x37, 0, nullptr, 0, buf.data(), -1); }, readText},
        {"read sending -1", [&] { return link.SendRead(0x37, 0, big.data(), -1, buf.data(), 4); }, readText},
    };
    for (const Case& c : cases)
    {
        log.buffer.raw.clear();
        EXPECT_EQ(c.call(), 1) << c.name;
        EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{c.text}) << c.name;
        ExpectPortClosed();
    }
    // The board takes in what is on the line only when pumped. Without this the journal would be
    // empty even if something had been sent.
    board.peer.Pump();
    EXPECT_EQ(board.journal.Size(), 0u);
    EXPECT_TRUE(board.peer.Take().empty());
}

TEST_F(TumboSerialTest, SilenceTimesOutWithTwoTexts)
{
    board.faults.Push(Fault::Silence());
    const auto data = ByteVector({0x01});
    const std::uint32_t start = clock.Fake().GetTickCount();
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 1), 1);
    EXPECT_EQ(log.buffer.Lines(), (std::vector<std::string>{"Error: Timeout - No response received.",
                                                            "Error: No response received after request."}));
    // The pauses between looks grow by 10 ms, up to the read time-out.
    const std::vector<std::uint32_t>& sleeps = clock.Sleeps();
    ASSERT_GE(sleeps.size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(sleeps.begin(), sleeps.begin() + 4),
              (std::vector<std::uint32_t>{0, 10, 20, 30}));
    const std::uint32_t waited = clock.Fake().GetTickCount() - start;
    // The time-out is looked at between pauses, so the wait may overrun by up to the last one.
    // With steps of 10 ms the pauses up to 190 add up to 1900, and the next one of 200 brings
    // 2100.
    EXPECT_GT(waited, 2000u);
    EXPECT_LE(waited, 2000u + sleeps.back());
}

TEST_F(TumboSerialTest, BrokenRepliesFailWithTheirText)
{
    board.model.Poke(0x36, 0x0040, ByteVector({1, 2, 3, 4}));
    struct Case
    {
        const char* name;
        Fault fault;
        bool read;
        std::vector<std::string> lines;
    };
    // A whole reply to the read has 6 + 4 + 1 = 11 bytes, so cutting it to 8 leaves the header and
    // two data bytes. A damaged reply counts as none and adds a second line, while an intact one
    // of the wrong type gives a single line.
    const Case cases[] = {
        {"bad checksum",
         Fault::BadChecksum(),
         false,
         {"Error: Received response checksum incorrect.", "Error: No response received after request."}},
        {"cut short",
         Fault::Truncate(8),
         true,
         {"Error: Timeout - Response incomplete (2 of 4 bytes received)",
          "Error: No response received after request."}},
        {"write answered as read", Fault::WrongType(0x05), false, {"Error: Invalid response received."}},
        {"read answered as write", Fault::WrongType(0x03), true, {"Error: Invalid response received."}},
    };
    for (const Case& c : cases)
    {
        log.buffer.raw.clear();
        board.faults.Push(c.fault);
        std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const auto data = ByteVector({0x09});
        const int result = c.read ? link.SendRead(0x37, 0x0040, nullptr, 0, buf, 4)
                                  : link.SendData(data.data(), 0x36, 0x0050, 1);
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(log.buffer.Lines(), c.lines) << c.name;
        // A failed read must leave the caller's buffer as it was, even when part of the data
        // arrived.
        EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), ByteVector({0xEE, 0xEE, 0xEE, 0xEE})) << c.name;
        ExpectPortClosed();
    }
}

TEST_F(TumboSerialTest, ReadStrAndReadByteAreNotOffered)
{
    std::uint8_t buf[4] = {};
    EXPECT_EQ(link.ReadStr(0x37, buf, 4), 1);
    EXPECT_EQ(link.ReadByte(0x37), 0);
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Error: TumboBoard does not support ReadStr api.",
                                        "Error: TumboBoard does not support ReadByte api."}));
    board.peer.Pump();
    EXPECT_EQ(board.journal.Size(), 0u);
}

// The port is tried before anything else: ReadByte adds no "does not support" line here. Error 2
// is ENOENT, which the second line puts into words.
TEST_F(TumboSerialTest, PortThatCannotOpenIsReportedOnceAndTriedAtEveryOperation)
{
    board.profile.profile().WriteProfileInt(kSection, "Port", 9);
    board.profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", "/dev/zyn-no-such-line");
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    const auto data = ByteVector({0x01});
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 1), 1);
    EXPECT_EQ(link.ReadByte(0x37), 0);
    EXPECT_EQ(link.Reset(), 1);
    EXPECT_EQ(log.buffer.Lines(),
              (std::vector<std::string>{"Cannot open COM9:, lastError: 2.  Open failed.",
                                        "COM9 is /dev/zyn-no-such-line: No such file or directory",
                                        "Error: Cannot open COM9 port to TumboBoard",
                                        "Error: COM port to TumboBoard is not open."}))
        << "every operation opens the port; the same failure is told once";
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, CString("Error: Cannot open COM9 port to TumboBoard\n\n"
                                     "Please see \"Serial Errors\" output window for more information."));
    EXPECT_EQ(shown[0].type, zyn::MB_OK | zyn::MB_ICONWARNING);
    EXPECT_EQ(link.GetDescription(), CString("TumboBoard Serial Port 9"));

    // Once the port opened, a failure afterwards is news again.
    board.profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", board.peer.SlavePath().c_str());
    // This success is what makes the link forget the failure it has already told. Without it the
    // next Reset would fail without a second box.
    EXPECT_EQ(link.Reset(), 0);
    board.profile.profile().WriteProfileString(zyn::kSerialPortsSection, "COM9", "/dev/zyn-no-such-line");
    boxes.Answer(zyn::IDOK);
    EXPECT_EQ(link.Reset(), 1);
    EXPECT_EQ(boxes.shown().size(), 2u);
}

// The description keeps the number of the last port tried, even after it is closed, and is 0 until
// then. Reset itself sends the board nothing.
TEST_F(TumboSerialTest, ResetOpensThePortAndClosesItAgain)
{
    EXPECT_EQ(link.GetDescription(), CString("TumboBoard Serial Port 0")) << "no port opened yet";
    EXPECT_EQ(link.Reset(), 0);
    EXPECT_EQ(link.GetDescription(), CString("TumboBoard Serial Port 3"));
    board.peer.Pump();
    EXPECT_EQ(board.journal.Size(), 0u);
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
}

TEST_F(TumboSerialTest, PortIsClosedWhenAnOperationThrows)
{
    const auto data = ByteVector({0x01});
    {
        // Lives only in this block, so the retry below has the fixture's clock again. The first
        // look for the reply already sleeps, with 0 ms, so the exception comes after the request
        // went out.
        FailingClock failing;
        EXPECT_THROW(link.SendData(data.data(), 0x36, 0x10, 1), std::runtime_error);
    }
    ExpectPortClosed();
    // The board answered meanwhile; the next operation finds the port
    // usable and ignores the stale reply.
    board.peer.Pump();
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 1), 0);
}

TEST_F(TumboSerialTest, SettingsAreReadAtEveryOpen)
{
    // Written after the link was built, so the value can only count if the link reads it when it
    // opens the port. Pauses of 10, 20, 30, 40 and 50 ms add up to 150, still below the 200
    // checked.
    board.profile.profile().WriteProfileInt(kSection, "ReadTimeout", 100);
    board.faults.Push(Fault::Silence());
    const auto data = ByteVector({0x01});
    const std::uint32_t start = clock.Fake().GetTickCount();
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 1), 1);
    EXPECT_LT(clock.Fake().GetTickCount() - start, 200u) << "the new read time-out counts";

    // Tracing to the log when "Debug" is on.
    board.profile.profile().WriteProfileInt(kSection, "Debug", 1);
    log.buffer.raw.clear();
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 1), 0);
    EXPECT_TRUE(log.buffer.Contains("CSerial::Open(3, 115200, 0, 8, 0, 1, 1)")) << log.buffer.Plain();
}

// Uses no fixture, because its clock would replace the real one. The peer is started instead of
// pumped, and the lower bound of 50 ms proves that the link really waited for the delayed reply.
TEST(TumboSerialRealTime, LateReplyWithinTheTimeOutSucceeds)
{
    TumboBoard board;
    board.peer.Start();
    zyn::test::RecordedLog log;
    TumboSerial link(&log.stream);
    board.faults.Push(Fault::Delay(50));
    const auto data = ByteVector({0x11, 0x22});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x0300, 2), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(board.model.Peek(0x36, 0x0300, 2), data);
    EXPECT_TRUE(log.buffer.raw.empty()) << log.buffer.raw;
    EXPECT_EQ(CSerial::UseCount(), 0);
    board.peer.Stop();
}
