// The command executor on a recording transport and virtual time: which
// commands a change runs and in what order, the bytes they send, reads
// stored back through the producers, waits, errors and recorded lines.
#include "projector/ExecutorTestSupport.h"

#include "platform/MessageBoxService.h"
#include "projector/executor/CommandSet.h"

#include <gtest/gtest.h>

using zyn::test::FakeI2C;

namespace
{
using Lines = std::vector<std::string>;

// The default attributes set only the address and the delay, so commands run without a ready poll
// or an error check unless a test passes its own. A test that passes attributes replaces the whole
// string and must give addr= and delay= again.
std::string Device(const std::string& body, const std::string& attributes = R"(addr="0x36" delay="20")")
{
    return "<projector><i2c " + attributes + ">\n" + body + "\n</i2c></projector>";
}

// The fake link keeps each transfer as a line of text, such as "SendData 36 01 [07]" for address,
// sub-address and data, so tests compare whole sequences of bus traffic as strings. Replies and
// send statuses are queued on it before the command runs.
class CommandExecutorTest : public zyn::test::ExecutorFixture
{
protected:
    // The member link is already constructed when this body runs, so the host gets the address of
    // a live object before a test calls Load.
    CommandExecutorTest() { host.transport = &link; }
    FakeI2C link;
};

// The commands are registered out of order on purpose. Priority 10 goes first, the two without
// pri= fall between 10 and 90 and keep their registration order, and -1 goes after 90. The command
// on y stays out because only x changed.
TEST_F(CommandExecutorTest, ChangeRunsItsCommandsByPriorityThenRegistrationOrder)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="late" write="0x04" pri="-1"><byte var="x"/></command>
      <command id="ninety" write="0x03" pri="90"><byte var="x"/></command>
      <command id="plain" write="0x02"><byte var="x"/></command>
      <command id="ten" write="0x01" pri="10"><byte var="x"/></command>
      <command id="plain2" write="0x05"><byte var="x"/></command>
      <command id="other" write="0x06"><byte var="y"/></command>)")));
    Change("x", Value(7));
    EXPECT_EQ(link.calls, (Lines{"SendData 36 01 [07]", "SendData 36 02 [07]", "SendData 36 05 [07]",
                                 "SendData 36 03 [07]", "SendData 36 04 [07]"}));
    EXPECT_TRUE(I2CConsumer::GetInstance()->GetPending().empty());
    EXPECT_FALSE(I2CConsumer::GetInstance()->IsBusy());
    // Each write waited the device's delay first.
    EXPECT_EQ(waiter->waits, (std::vector<std::uint32_t>(5, 20)));
}

// The deferred mode holds both changes back until SendChangedFields, and the command that both
// fields belong to is then queued once, not once per field.
TEST_F(CommandExecutorTest, TwoFieldsOfOneCommandChangedTogetherWriteItOnce)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="ctl" write="0x10"><byte><var id="a" writemask="1"/><var id="b" writemask="1" shiftby="-1"/></byte></command>)")));
    pages.SetMode(FieldProducer::kDeferred);
    pages.SetFieldAndNotify(F("a"), Value(1));
    pages.SetFieldAndNotify(F("b"), Value(1));
    EXPECT_TRUE(link.calls.empty());
    pages.SendChangedFields();
    // Both fields share one byte: a gives bit 0, and b with shiftby="-1" moves left by one when
    // written, so 1 | 2 = 03.
    EXPECT_EQ(link.calls, (Lines{"SendData 36 10 [03]"}));
}

// A command refers to its field without regard to case, but the lookup from a changed field to its
// commands compares the spelling. The change of POWER therefore finds nothing under "Power", while
// a run by id works and sends the field's value.
TEST_F(CommandExecutorTest, IndexMatchesTheFieldsFirstSpellingExactly)
{
    // The field must exist under this spelling before Load, since the first spelling is the one
    // that stays and the command's "Power" is then resolved to it.
    F("POWER");
    ASSERT_TRUE(Load(Device(R"(<command id="pwr" write="0x10"><byte var="Power"/></command>)")));
    EXPECT_TRUE(host.log.buffer.Contains("uses the field Power, which exists as POWER")) << host.log.buffer.raw;
    Change("POWER", Value(1));
    EXPECT_TRUE(link.calls.empty());
    // The id still reaches it.
    I2CConsumer::GetInstance()->WriteCommands(&commands, "pwr");
    EXPECT_EQ(link.calls, (Lines{"SendData 36 10 [01]"}));
}

// Each case loads a one-command device, sets x to 5 and runs the command by its id. An empty wire
// list means that the run made no transfer at all.
TEST_F(CommandExecutorTest, WhatAWriteSends)
{
    struct Case
    {
        const char* command;
        Lines wire;
    };
    const Case cases[] = {
        // The first encoded byte is the sub-address without a write attribute.
        {R"(<command id="c" dir="w"><byte value="0x10"/><byte value="0x20"/><byte var="x"/></command>)",
         {"SendData 36 10 [20 05]"}},
        // A sub-address alone writes it with no data, once.
        {R"(<command id="c" dir="w" write="0xF0"/>)", {"SendData 36 f0 []"}},
        // Neither data nor sub-address: nothing goes out.
        {R"(<command id="c" dir="w"><setvar var="done" value="1"/></command>)", {}},
        // A read-only command is not written.
        {R"(<command id="c" dir="r" read="0x01"><byte var="x"/></command>)", {}},
        // A false condition skips it.
        {R"(<command id="c" write="0x01" if="x == 6"><byte var="x"/></command>)", {}},
        {R"(<command id="c" write="0x01" if="x == 5"><byte var="x"/></command>)", {"SendData 36 01 [05]"}},
    };
    for (const Case& c : cases)
    {
        link.calls.clear();
        // All cases use the id "c", so the previous registration is removed before the next Load.
        I2CConsumer::GetInstance()->Clear();
        ASSERT_TRUE(Load(Device(c.command)));
        // The value is set on the field itself and not through a producer, so the explicit
        // WriteCommands below is the only thing that starts a write.
        F("x")->SetValue(Value(5));
        I2CConsumer::GetInstance()->WriteCommands(&commands, "c");
        EXPECT_EQ(link.calls, c.wire) << c.command;
    }
    // Only the third case sets this field and no later case touches it, so it can be checked after
    // the loop.
    EXPECT_EQ(Get("done"), Value(1)) << "the steps ran without a transfer";
}

// The 1200 bytes exceed the 512 that go out in one piece, so they are split into 512 + 512 + 176.
// Each piece repeats the same sub-address instead of advancing it.
TEST_F(CommandExecutorTest, LongWritesGoOutInChunksToOneSubAddress)
{
    ASSERT_TRUE(Load(Device(R"(<command id="blob" write="5"><binary var="data" maxlen="1200"/></command>)")));
    F("data")->SetValue(Value(std::string(1200, '\x11')));
    // Turns each recorded call into its address part and its byte count. "SendData 36 05 [" is 16
    // characters long; n bytes as hex pairs with spaces between take 3n - 1 more and the closing
    // bracket makes it 3n, so 1536 remaining characters mean 512 bytes.
    auto chunks = [&] {
        Lines sizes;
        for (const std::string& call : link.calls)
            sizes.push_back(call.substr(0, 14) + " " + std::to_string((call.size() - 16) / 3)); // "xx " each
        return sizes;
    };
    I2CConsumer::GetInstance()->WriteCommands(&commands, "blob");
    EXPECT_EQ(chunks(), (Lines{"SendData 36 05 512", "SendData 36 05 512", "SendData 36 05 176"}))
        << "bytes per chunk";
    EXPECT_TRUE(host.log.buffer.Contains("Write(OK)"));

    // The second chunk fails: the third is not sent, the line says why.
    link.calls.clear();
    // Statuses are used up one per send, in order: the first chunk succeeds and the second returns
    // 3. The failed chunk is still recorded, which is why two calls are expected and not one.
    link.sendStatus = {0, 3};
    I2CConsumer::GetInstance()->WriteCommands(&commands, "blob");
    EXPECT_EQ(link.calls.size(), 2u);
    EXPECT_NE(host.log.buffer.raw.find("<E>Write(FAILED(3))</>"), std::string::npos) << host.log.buffer.raw;

    // A transport with a smaller limit gets smaller chunks (the USB-to-I2C
    // Pro adapter's 500 bytes are all data).
    link.calls.clear();
    link.SetType(8);
    link.maxMessage = 500;
    I2CConsumer::GetInstance()->WriteCommands(&commands, "blob");
    EXPECT_EQ(link.calls.size(), 3u);
    // For this type the full 500 bytes are used as data, with nothing taken off for the
    // sub-address: 500 + 500 + 200 = 1200.
    EXPECT_EQ(chunks(), (Lines{"SendData 36 05 500", "SendData 36 05 500", "SendData 36 05 200"}));
}

// What a link reports as its message size holds its own framing (the
// sub-address, an Orvane frame's header and checksum), and the Orvane USB link
// reports none: a chunk of the full size would be refused by the link.
TEST_F(CommandExecutorTest, LongWritesGoOutInChunksEachLinkTakesInOneRequest)
{
    // One link type with the message size it reports, the sub-address written to, and the data
    // bytes expected in each full chunk.
    struct Case
    {
        std::uint8_t type;
        int maxMessage;
        const char* subAddress;
        int chunk;
    };
    // The chunk is the reported size less the framing, and at most 512. For type 3 the sub-address
    // counts: 64 - 1 = 63, or 64 - 2 = 62 for 0x1234, while 1088 is cut to 512. Type 14 loses six
    // bytes (64 to 58), type 15 four (261 to 257) and type 8 none. A size of -1 means no limit is
    // reported: type 12 then uses 508, types 5 and 6 use 512.
    const Case cases[] = {
        {3, 64, "5", 63},          {3, 64, "0x1234", 62},  {3, 1088, "5", 512}, {12, -1, "5", 508},
        {14, 64, "5", 58},         {14, 1088, "5", 512},   {15, 261, "5", 257}, {8, 500, "5", 500},
        {5, -1, "5", 512},         {6, -1, "5", 512},
    };
    // Bytes that tell the pieces apart, so a lost or repeated byte shows.
    std::string data(1200, '\0');
    // The values run from 1 to 251 and repeat after 251 bytes. None of the chunk sizes is a
    // multiple of 251, so a chunk sent twice or taken from the wrong offset has different
    // contents.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(1 + i % 251);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << ", message size " << c.maxMessage
                                        << ", sub-address " << c.subAddress);
        I2CConsumer::GetInstance()->Clear();
        ASSERT_TRUE(Load(Device(std::string(R"(<command id="blob" write=")") + c.subAddress +
                                R"("><binary var="data" maxlen="1200"/></command>)")));
        F("data")->SetValue(Value(data));
        link.calls.clear();
        link.SetType(c.type);
        link.maxMessage = c.maxMessage;
        I2CConsumer::GetInstance()->WriteCommands(&commands, "blob");

        Lines expected;
        std::string bytes;
        // The last piece is shorter because substr stops at the end of the data. With chunks of
        // 63, nineteen full ones cover 1197 bytes and a twentieth carries the remaining 3.
        for (std::size_t offset = 0; offset < data.size(); offset += static_cast<std::size_t>(c.chunk))
        {
            const std::string piece = data.substr(offset, static_cast<std::size_t>(c.chunk));
            bytes += piece;
            // Base 0 lets stoi read both "5" and "0x1234". The width of two pads the first to 05
            // and leaves the second as 1234.
            expected.push_back(format("SendData 36 %02x [", std::stoi(c.subAddress, nullptr, 0)) +
                               zyn::test::HexBytes(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                                   static_cast<int>(piece.size())) +
                               "]");
        }
        EXPECT_EQ(link.calls, expected);
        // The expected pieces join up to the full data, and the calls equal those pieces, so
        // together the two checks show that no byte is lost, repeated or moved.
        EXPECT_EQ(bytes, data);
    }
}

// The status inside FAILED() is hexadecimal as well and printed as an unsigned 32-bit number, so
// -1 appears as ffffffff. A failed write still lists the bytes it tried to send.
TEST_F(CommandExecutorTest, WriteLogLineIsHexadecimalFromTheAddressOn)
{
    ASSERT_TRUE(Load(Device(R"(<command id="Power" write="0x10"><byte var="x"/><byte value="0xab"/></command>)")));
    link.sendStatus = {-1};
    Change("x", Value(1));
    link.sendStatus = {0};
    Change("x", Value(2));
    EXPECT_EQ(LogLines(), (Lines{"Write Cmd:Power, addr:36, subAddr:10 01 ab Write(FAILED(ffffffff))",
                                 "Write Cmd:Power, addr:36, subAddr:10 02 ab Write(OK)"}));
}

// Runs two writes and three reads by id with recording on and compares the whole recorded text,
// including the \r\n line ends.
TEST_F(CommandExecutorTest, RecordingWritesTheBatchLines)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="status" dir="r" read="0x00" pri="1"><byte var="st"/></command>
      <command id="ctl" write="0x10"><byte value="1"/><byte value="2"/></command>
      <command id="wide" dir="w" write="0x1234"><byte value="0xff"/></command>
      <command id="plainread" dir="r"><byte var="a"/><byte var="b"/></command>
      <command id="temp" dir="r" read="0x40"><byte usage="parameter" value="1"/><int16 var="t"/></command>
      <command id="far" dir="r" read="0x123" StatusOnRead="no"><byte var="f"/></command>)",
                            R"(addr="0x36" delay="0")")));
    host.recording = true;
    // One reply per read, in the order of the ids below. The writes use none, because the device
    // has no ready or error expression that would need a status poll.
    link.replies = {{0, {0x12, 0x34}}, {0, {0x00, 0x01, 0x02}}, {0, {0xAA}}};
    auto* consumer = I2CConsumer::GetInstance();
    for (const char* id : {"ctl", "wide"})
        consumer->WriteCommands(&commands, id);
    for (const char* id : {"plainread", "temp", "far"})
        consumer->ReadCommands(&commands, id);
    // A write lists address, sub-address and data; a sub-address above ff is padded to four digits
    // and marked L. R gives the read address, the byte count and the reply. SR gives the
    // sub-address, the number of parameter bytes, the parameters, the reply length and the reply:
    // "01 01 03 00 01 02" is one parameter 01, then three bytes back. The reply to "far" is a
    // single byte because StatusOnRead="no" leaves the status byte out.
    EXPECT_EQ(host.recorder.str(), "# Write: ctl\r\nW 36 10 01 02\r\n"
                                   "# Write: wide\r\nW 36 1234L ff\r\n"
                                   "# Read: plainread\r\nR 37 02 12 34\r\n"
                                   "# Read: temp\r\nSR 36 40 01 01 03 00 01 02\r\n"
                                   "# Read: far\r\nSR 36 0123L 00 01 aa\r\n");
    // The status command's own read is not recorded; the values arrived.
    EXPECT_EQ(Get("a"), Value(0x12u));
    // The reply 00 01 02 splits into the status byte 00 and the bytes 01 02 of the int16, which
    // without endian= give 0x0201.
    EXPECT_EQ(static_cast<unsigned int>(Get("t")), 0x0201u) << "after the status byte, least significant first";
    EXPECT_EQ(Get("f"), Value(0xAAu));
}

// The reply 00 80 is decoded across two commands: the first byte goes to the status command's st,
// the second to level. The read length of 2 is the sum of both.
TEST_F(CommandExecutorTest, ReadsDecodeStatusFirstAndStoreThroughTheCommandProducer)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="status" dir="r" read="0x00"><byte var="st"/></command>
      <command id="bright" read="0x20" write="0x20"><byte var="level"/></command>)"),
                     {"level"}));
    link.replies = {{0, {0x00, 0x80}}};
    commands.SetFieldAndNotify(F("level"), Value(0)); // known to the windows
    // Setting level above may have left entries of its own, so both records are emptied here and
    // the checks see the refresh alone.
    window.changed.clear();
    link.calls.clear();
    pages.RequestRefresh(&window);
    // Status bytes come first in the one reply; the status command reads
    // none of its own here (no ready expression to wait for).
    EXPECT_EQ(link.calls, (Lines{"SendRead 36 20 [] 2"}));
    EXPECT_EQ(Get("level"), Value(0x80u));
    EXPECT_EQ(window.changed, (Lines{"level"})) << "the windows refresh";
    EXPECT_EQ(LogLines().back(), "Read Cmd:bright, addr:37, subAddr:20 SendRead(OK) Rcvd: 00 80");
    // The stored value is not echoed back to the device.
    EXPECT_EQ(link.calls.size(), 1u);
}

// Covers a read without a sub-address, one that fails, and one with a hold expression. The device
// has a ready expression, so the recorded calls show which of these paths poll the status.
TEST_F(CommandExecutorTest, ReadPaths)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="status" dir="r" read="0x00"><byte var="st"/></command>
      <command id="raw" dir="r"><byte var="a"/><log run="after">after raw\n</log></command>
      <command id="held" dir="r" read="0x40" hold="st == 0"><byte usage="parameter" value="1"/><byte var="h"/></command>)",
                            R"(addr="0x36" delay="20" ready="st == 0")")));
    auto* consumer = I2CConsumer::GetInstance();

    // No sub-address: a 10 ms pause, no ready wait, one plain read.
    link.replies = {{0, {0x42}}};
    consumer->ReadCommands(&commands, "raw");
    EXPECT_EQ(link.calls, (Lines{"ReadStr 37 1"}));
    EXPECT_EQ(waiter->waits, (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(Get("a"), Value(0x42u));

    // A failed read stores nothing and still runs the after-steps.
    link.calls.clear();
    // The reply carries a byte along with the failure status 4. The field must keep 0x42, which
    // shows that the data of a failed read is not decoded.
    link.replies = {{4, {0x99}}};
    consumer->ReadCommands(&commands, "raw");
    EXPECT_EQ(Get("a"), Value(0x42u));
    EXPECT_EQ(LogLines().end()[-2], "Read Cmd:raw, addr:37, Read(FAILED(4))");
    EXPECT_EQ(LogLines().back(), "after raw");

    // Hold-off: ready wait, parameters sent, wait for the hold expression
    // (busy once), then the read.
    link.calls.clear();
    waiter->waits.clear();
    // The replies in order: ready poll, first hold poll (busy), second hold poll (free), then the
    // status byte and the value. The SendData with the parameter uses none of them.
    link.replies = {{0, {0x00}}, {0, {0x01}}, {0, {0x00}}, {0, {0x00, 0x77}}};
    consumer->ReadCommands(&commands, "held");
    // With a hold expression the transfer is split: the parameter is written to the sub-address
    // first, and the result is fetched later by a plain read without one.
    EXPECT_EQ(link.calls, (Lines{"SendRead 36 00 [] 1", "SendData 36 40 [01]", "SendRead 36 00 [] 1",
                                 "SendRead 36 00 [] 1", "ReadStr 37 2"}));
    // Ready at once: no delay; busy once during the hold: one delay; then
    // the pause before the read.
    EXPECT_EQ(waiter->waits, (std::vector<std::uint32_t>{20, 10}));
    EXPECT_EQ(Get("h"), Value(0x77u)) << "decoded after the status byte";
}

// Cancel during the hold-off wait of a recorded read: the read never got its
// reply, so it leaves no line at all, and the next command's record starts on
// a line of its own. Every line of the file is whole.
TEST_F(CommandExecutorTest, ACancelledHoldOffReadLeavesTheRecordingWellFormed)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="status" dir="r" read="0x00"><byte var="st"/></command>
      <command id="held" dir="r" read="0x40" hold="st == 0"><byte usage="parameter" value="1"/><byte var="h"/></command>
      <command id="ctl" dir="w" write="0x10"><byte var="x"/></command>)",
                            R"(addr="0x36" delay="20" ready="st == 0")")));
    host.recording = true;
    auto* consumer = I2CConsumer::GetInstance();

    // Ready at once, parameters sent, then busy: Cancel is pressed in the
    // hold-off wait.
    link.replies = {{0, {0x00}}, {0, {0x01}}};
    // The fallback answers once the queued replies are used up, so the device stays busy and only
    // Cancel can end the hold-off wait quickly.
    link.fallback = {0x01};
    waiter->during = [&](std::uint32_t) { host.SetCancel(true); };
    consumer->ReadCommands(&commands, "held");
    // A poll comes before each wait. The first hold poll is busy, Cancel is set during the wait
    // that follows, and one more poll goes out before the command gives up; the ReadStr for the
    // result is never sent.
    EXPECT_EQ(link.calls, (Lines{"SendRead 36 00 [] 1", "SendData 36 40 [01]", "SendRead 36 00 [] 1",
                                 "SendRead 36 00 [] 1"}));
    EXPECT_EQ(host.recorder.str(), "") << "no half line";

    waiter->during = nullptr;
    // A cancel flag left set would stop the next command in its ready wait too.
    host.SetCancel(false);
    // This one reply satisfies the ready poll of the write. Without it the fallback would answer
    // busy and the write would not go out.
    link.replies = {{0, {0x00}}};
    F("x")->SetValue(Value(5));
    consumer->WriteCommands(&commands, "ctl");
    EXPECT_EQ(host.recorder.str(), "# Write: ctl\r\nW 36 10 05\r\n");

    // A hold-off read that completes is recorded whole, reply included.
    link.replies = {{0, {0x00}}, {0, {0x00}}, {0, {0x00, 0x66}}};
    host.recorder.str("");
    consumer->ReadCommands(&commands, "held");
    // The split transfer is recorded as one SR line, in the same form as a combined read: one
    // parameter 01, then two bytes back, 00 and 66.
    EXPECT_EQ(host.recorder.str(), "# Read: held\r\nSR 36 40 01 01 02 00 66\r\n");
}

TEST_F(CommandExecutorTest, WithoutTransportAWriteSendsNothingAndAReadStoresNothing)
{
    host.transport = nullptr;
    ASSERT_TRUE(Load(Device(R"(<command id="c" read="0x20" write="0x20"><byte var="level"/></command>)")));
    // A value other than zero is needed here, or a read that stored zeros would go unnoticed.
    F("level")->SetValue(Value(9));
    I2CConsumer::GetInstance()->WriteCommands(&commands, "c");
    I2CConsumer::GetInstance()->ReadCommands(&commands, "c");
    EXPECT_EQ(Get("level"), Value(9)) << "no zeros the device never sent";
    EXPECT_EQ(LogLines(), (Lines{"Write Cmd:c, addr:36, subAddr:20 09 (no transport)",
                                 "Read Cmd:c, addr:37, subAddr:20 (no transport)"}));
}

// The status never turns ready, so "first" gives up after 1000 ms of virtual time without writing.
// The error also removes "second", which is already queued by the same change.
TEST_F(CommandExecutorTest, ReadyTimeoutReportsDropsTheQueueAndShowsOneBox)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="status" dir="r" read="0x00"><byte var="st"/></command>
      <command id="first" dir="w" write="0x01" pri="1"><byte var="x"/></command>
      <command id="second" dir="w" write="0x02" pri="2"><byte var="x"/></command>)",
                            R"(addr="0x36" delay="100" timeout="1000" ready="(st & 1) == 0")")));
    // At a delay of 100 and a timeout of 1000 there are about ten waits, so twenty busy replies
    // last beyond the timeout.
    for (int i = 0; i < 20; ++i)
        link.replies.push_back({0, {0x01}}); // busy for ever
    // The answer has to be queued before the change, because the box comes up while Change is
    // still running.
    boxes.Answer(zyn::IDOK);
    Change("x", Value(1));
    for (const std::string& call : link.calls)
        EXPECT_EQ(call, "SendRead 36 00 [] 1") << "only status polls, no write";
    EXPECT_TRUE(I2CConsumer::GetInstance()->GetPending().empty()) << "second dropped";
    EXPECT_FALSE(I2CConsumer::GetInstance()->IsBusy());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Command \"first\": Timeout waiting for projector to be ready");
    EXPECT_NE(host.log.buffer.raw.find("<E>Command \"first\": Timeout waiting for projector to be ready\n</>"),
              std::string::npos)
        << host.log.buffer.raw;
    EXPECT_GE(clock.GetTickCount(), 1000u);
}

// Each case holds one mistake in the command's description. Load accepts all of them, and the
// error appears only when the command runs.
TEST_F(CommandExecutorTest, ErrorTextsCarryTheCommandPrefix)
{
    struct Case
    {
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        {R"(<command id="pwr" write="1" if="x +"><byte var="x"/></command>)", "Command \"pwr\": Bad \"if\" expression: x +\n"},
        {R"(<command id="pwr" write="1"><setvar value="1"/></command>)", "Command \"pwr\": SetVar missing var= or value= attribute."},
        {R"(<command id="pwr" write="1"><loop var="i" from="1"/></command>)", "Command \"pwr\": Loop to= is not specified"},
        {R"(<command id="pwr" write="1"><loop var="i" to="3"/></command>)", "Command \"pwr\": Loop var= or from= is not specified"},
    };
    for (const Case& c : cases)
    {
        I2CConsumer::GetInstance()->Clear();
        ASSERT_TRUE(Load(Device(c.body)));
        boxes.Answer(zyn::IDOK);
        I2CConsumer::GetInstance()->WriteCommands(&commands, "pwr");
        // The check must stop the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(boxes.shown().empty());
        // Only the start of the text is compared, so a box may add details after it. The boxes of
        // earlier cases stay in the list, which makes back() the one for this case.
        EXPECT_EQ(boxes.shown().back().text.str().substr(0, std::string(c.text).size()), c.text) << c.body;
    }
}

// A command may run itself through a nested element while a condition lets
// it; one that would never stop is ended at the nesting bound with its reason.
TEST_F(CommandExecutorTest, ACommandRunningItselfStopsAtTheNestingBound)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="down" dir="w"><setvar var="n" value="n - 1"/><command id="down" if="n > 0"/></command>
      <command id="forever" dir="w"><loop var="i" from="1" to="2"><command id="forever"/></loop></command>)")));
    // Each run lowers n by one before it tests the condition, so starting at the bound takes
    // exactly that many nested runs to reach 0. This is the deepest recursion that still passes.
    FieldList::GetInstance().SetValue("n", Value(TagCommand::kMaxNesting));
    I2CConsumer::GetInstance()->WriteCommands(&commands, "down");
    EXPECT_EQ(Get("n"), Value(0)) << "a bounded recursion runs to its end";
    EXPECT_TRUE(boxes.shown().empty());

    boxes.Answer(zyn::IDOK);
    I2CConsumer::GetInstance()->WriteCommands(&commands, "forever");
    // There is one box although every level has a second loop turn left: the error ends all the
    // levels at once instead of letting each go on with its loop.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "Command \"forever\": Nested <command id=\"forever\"> runs itself more than 16 deep");
    EXPECT_FALSE(I2CConsumer::GetInstance()->IsBusy());

    // The bound counts runs in progress: the next run starts afresh.
    FieldList::GetInstance().SetValue("n", Value(3));
    I2CConsumer::GetInstance()->WriteCommands(&commands, "down");
    EXPECT_EQ(Get("n"), Value(0));
    EXPECT_EQ(boxes.shown().size(), 1u);
}

// With no ready expression the write goes out first, and the only status read is the error check
// after it. The 80 in that reply matches st & 0x80, so "second" is never sent.
TEST_F(CommandExecutorTest, ProjectorErrorAfterAWriteDropsWhatIsPending)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="status" dir="r" read="0x00"><byte var="st"/></command>
      <command id="first" dir="w" write="0x01" pri="1"><byte var="x"/><log run="after">after\n</log></command>
      <command id="second" dir="w" write="0x02" pri="2"><byte var="x"/></command>)",
                            R"(addr="0x36" delay="0" error="st & 0x80")")));
    link.replies = {{0, {0x80}}};
    boxes.Answer(zyn::IDOK);
    Change("x", Value(1));
    EXPECT_EQ(link.calls, (Lines{"SendData 36 01 [01]", "SendRead 36 00 [] 1"}));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Command \"first\": Projector error (\"st & 0x80\")");
    EXPECT_FALSE(host.log.buffer.Contains("after")) << "no after-steps after an error";
    EXPECT_EQ(Get("st"), Value(0x80u)) << "values stored before the error stay";

    // The tester never raises it.
    zyn::test::FakeI2C tester(6);
    host.transport = &tester;
    tester.replies = {{0, {0x80}}, {0, {0x80}}};
    Change("x", Value(2));
    // Both commands run to their end, each with one write and one status read, although both
    // replies have the error bit set.
    EXPECT_EQ(tester.calls.size(), 4u);
}

// The hook runs while "slow" is waiting, so its changes arrive when the consumer is busy. They are
// only queued, and the outer run sends them after "slow": y at 10 before z at 90, although z
// changed first.
TEST_F(CommandExecutorTest, ChangeDuringAWaitJoinsTheQueueByPriority)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="slow" dir="w" write="0x01" pri="50"><byte var="x"/></command>
      <command id="urgent" dir="w" write="0x02" pri="10"><byte var="y"/></command>
      <command id="lazy" dir="w" write="0x03" pri="90"><byte var="z"/></command>)")));
    bool once = false;
    waiter->during = [&](std::uint32_t) {
        // The commands queued here wait as well and call this hook again, so the flag keeps the
        // changes to a single time.
        if (once)
            return;
        once = true;
        // The user changes two more fields while "slow" waits.
        Change("z", Value(3));
        Change("y", Value(2));
        EXPECT_TRUE(link.calls.empty()) << "no write inside a write";
        EXPECT_TRUE(I2CConsumer::GetInstance()->IsBusy());
    };
    Change("x", Value(1));
    EXPECT_EQ(link.calls, (Lines{"SendData 36 01 [01]", "SendData 36 02 [02]", "SendData 36 03 [03]"}));
}

// "one" has left the queue by the time its wait is cancelled, so it is lost, and only "two"
// remains pending. The later change of z adds "three" and runs both by priority.
TEST_F(CommandExecutorTest, CancelStopsTheQueueAndKeepsWhatIsPending)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="one" dir="w" write="0x01" pri="1"><byte var="x"/></command>
      <command id="two" dir="w" write="0x02" pri="2"><byte var="x"/></command>
      <command id="three" dir="w" write="0x03" pri="3"><byte var="z"/></command>)")));
    waiter->during = [&](std::uint32_t) {
        if (link.calls.empty())
            host.SetCancel(true);
    };
    Change("x", Value(1));
    EXPECT_TRUE(link.calls.empty()) << "the cancelled ready wait sends nothing";
    EXPECT_EQ(I2CConsumer::GetInstance()->GetPending().size(), 1u);
    EXPECT_TRUE(boxes.shown().empty());
    host.SetCancel(false);
    // The hook sets the flag as long as nothing has been sent, so it must go as well, or the next
    // wait would be cancelled again.
    waiter->during = nullptr;
    Change("z", Value(1)); // the next change runs what stayed
    EXPECT_EQ(link.calls, (Lines{"SendData 36 02 [01]", "SendData 36 03 [01]"}));
}

// Nested elements run inside the outer command: the loop writes i * 16, that is 10, 20 and 30 in
// hexadecimal. No command has the id "level", so that element is taken as a field name and reads
// both commands that carry it, at 20 and 21. The unknown id "nothing" is logged and raises no box
// here.
TEST_F(CommandExecutorTest, StepsLoopsAndNestedCommands)
{
    ASSERT_TRUE(Load(Device(R"(
      <command id="bright" read="0x20" write="0x20"><byte var="level"/></command>
      <command id="reader" dir="r" read="0x21"><byte var="level"/></command>
      <command id="sweep" dir="w">
        <loop var="i" from="1" to="3"><setvar var="level" value="i * 16"/><command id="bright"/></loop>
        <loop var="j" from="5" to="3"><setvar var="never" value="1"/></loop>
        <command id="level" dir="read"/>
        <command id="nothing"/>
      </command>)")));
    I2CConsumer::GetInstance()->WriteCommands(&commands, "sweep");
    EXPECT_EQ(link.calls, (Lines{"SendData 36 20 [10]", "SendData 36 20 [20]", "SendData 36 20 [30]",
                                 "SendRead 36 20 [] 1", "SendRead 36 21 [] 1"}));
    // A loop variable ends one past the last turn, so i is 4 after 1 to 3. A loop whose start is
    // above its end makes no turn but still sets its variable, so j is 5.
    EXPECT_EQ(Get("i"), Value(4));
    EXPECT_EQ(Get("j"), Value(5));
    EXPECT_FALSE(FieldList::GetInstance().Find("never")->HasValue());
    EXPECT_EQ(waiter->polls, 2) << "events are let through between turns";
    EXPECT_NE(host.log.buffer.raw.find("<E>Error: nested <command> refers to unknown <command id=\"nothing\">\n</>"),
              std::string::npos)
        << host.log.buffer.raw;
}

// Load reports an unexpected child by throwing a CString. For a tag inside a data element the text
// names that parent as well as the command.
TEST_F(CommandExecutorTest, RegistrationRefusesUnexpectedChildren)
{
    struct Case
    {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {R"(<command id="c"><byte><bogus/></byte></command>)", "Unexpected tag <bogus> found under <byte> in command: c"},
        {R"(<command id="c"><bogus/></command>)", "Unexpected tag <bogus> found under command: c"},
    };
    for (const Case& c : cases)
    {
        try
        {
            Load(Device(c.body));
            // Reached only when Load did not throw, so a description that is wrongly accepted
            // fails the test instead of passing unnoticed.
            ADD_FAILURE() << "registered: " << c.body;
        }
        catch (const CString& error)
        {
            EXPECT_EQ(error, c.error);
        }
    }
}

// The key combines priority and registration number, so sorting by it gives the run order. The
// entries go in unsorted and without commands, since only their keys are compared here: 0 comes
// first, the two at 50 follow by number, 3 before 7, and -1 is last.
TEST(CommandSetTest, NegativePriorityRunsLastAndEqualOnesKeepTheirNumber)
{
    CommandSet set;
    set.insert({CommandSetEntry::MakeKey(-1, 0), nullptr});
    set.insert({CommandSetEntry::MakeKey(50, 7), nullptr});
    set.insert({CommandSetEntry::MakeKey(50, 3), nullptr});
    set.insert({CommandSetEntry::MakeKey(0, 9), nullptr});
    std::vector<std::uint64_t> keys;
    for (const auto& entry : set)
        keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::uint64_t>{CommandSetEntry::MakeKey(0, 9), CommandSetEntry::MakeKey(50, 3),
                                                 CommandSetEntry::MakeKey(50, 7), CommandSetEntry::MakeKey(-1, 0)}));
}
} // namespace
