// The command executor end to end: a panel change reaches the simulated
// projector over the serial bridge on a pseudo-terminal, or the I2C tester's
// wire log, and replies come back into the fields the windows show.
#include "projector/ExecutorTestSupport.h"

#include "links/core/I2CTester.h"
#include "links/serial/CSerI2C.h"
#include "links/serial/CSerial.h"
#include "platform/MessageBoxService.h"
#include "sim/Journal.h"
#include "support/HelpPageTerms.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using zyn::sim::Fault;

namespace
{
using Lines = std::vector<std::string>;

// A demo controller with 16-bit register numbers (the serial bridge sends
// read sub-addresses in two bytes): status 0x100 (bit 0 busy, bit 7 error),
// control 0x110 (power, mute), brightness 0x120 written only while powered,
// gamma 0x122 (16-bit), write-only texts: a path 0x130 (";"-terminated) and
// a label 0x140 (zero-terminated, then a constant byte).
constexpr const char* kDevice = R"(<projector>
  <i2c addr="0x36" delay="20" timeout="1000" ready="(pc_status & 1) == 0" error="pc_status & 0x80">
    <command id="status" dir="r" read="0x100" pri="5"><byte var="pc_status"/></command>
    <command id="Power" read="0x110" write="0x110" pri="10" StatusOnRead="no">
      <byte>
        <var id="pc_power" writemask="0x01" readmask="0x01"/>
        <var id="pc_mute" writemask="0x01" readmask="0x02" shiftby="-1"/>
      </byte>
    </command>
    <command id="Brightness" read="0x120" write="0x120" if="pc_power" pri="20" StatusOnRead="no">
      <byte var="pc_brightness"/>
    </command>
    <command id="Gamma" read="0x122" write="0x122" pri="30" StatusOnRead="no">
      <int16 var="pc_gamma" endian="big"/>
    </command>
    <command id="Path" dir="w" write="0x130" pri="40"><string var="pc_path" end=";"/></command>
    <command id="Label" dir="w" write="0x140" pri="50"><string var="pc_label" end="\0"/><byte value="0xEE"/></command>
  </i2c>
</projector>)";

class SerialBridgeExecutorTest : public zyn::test::ExecutorFixture
{
protected:
    SerialBridgeExecutorTest()
    {
        projector.profile.profile().WriteProfileInt("Serial", "Port", 3);
        projector.model.SetSubaddressWidth(0x36, 2);
        link = std::make_unique<CSerI2C>(&linkLog.stream);
        host.transport = link.get();
        EXPECT_TRUE(Load(kDevice, {"pc_power", "pc_mute", "pc_brightness", "pc_gamma"}));
        projector.journal.Clear();
    }
    ~SerialBridgeExecutorTest() override
    {
        host.transport = nullptr;
        link.reset();
    }

    // The bus traffic as the device saw it: "W 01 10 01" for a write of 01 to
    // register 0x110, "R 01 00 1" for a one-byte read at register 0x100.
    Lines Bus() const
    {
        Lines out;
        for (const zyn::sim::Request& request : projector.journal.Entries())
        {
            if (request.type == 0x02)
                out.push_back("W " + zyn::test::HexBytes(request.write.data(), static_cast<int>(request.write.size())));
            else if (request.type == 0x04)
                out.push_back("R " + zyn::test::HexBytes(request.write.data(), static_cast<int>(request.write.size())) +
                              " " + std::to_string(request.readCount));
        }
        return out;
    }

    zyn::test::SimulatedSerialProjector projector{3};
    zyn::test::PumpingClock pumping{projector.peer};
    zyn::test::RecordedLog linkLog;
    std::unique_ptr<CSerI2C> link;
};

TEST_F(SerialBridgeExecutorTest, ChangeRunsExactlyItsCommandsInPriorityOrder)
{
    F("pc_brightness")->SetValue(Value(0x80));
    Change("pc_power", Value(1));
    // Power (10) then Brightness (20, its condition reads pc_power); Gamma
    // does not use the field. Each write: ready poll, write, error check.
    EXPECT_EQ(Bus(), (Lines{"R 01 00 1", "W 01 10 01", "R 01 00 1", "R 01 00 1", "W 01 20 80", "R 01 00 1"}));
    EXPECT_EQ(projector.model.Peek(0x36, 0x110), 0x01);
    EXPECT_EQ(projector.model.Peek(0x36, 0x120), 0x80);

    projector.journal.Clear();
    Change("pc_gamma", Value(0x00DCu));
    EXPECT_EQ(Bus(), (Lines{"R 01 00 1", "W 01 22 00 dc", "R 01 00 1"}));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(linkLog.buffer.raw.empty()) << linkLog.buffer.raw;
}

TEST_F(SerialBridgeExecutorTest, FailingConditionSkipsTheCommand)
{
    F("pc_brightness")->SetValue(Value(0x80));
    Change("pc_power", Value(0));
    Change("pc_brightness", Value(0x90));
    EXPECT_EQ(Bus(), (Lines{"R 01 00 1", "W 01 10 00", "R 01 00 1"})) << "no brightness write while off";
    EXPECT_EQ(projector.model.Peek(0x36, 0x120), 0x00);
}

TEST_F(SerialBridgeExecutorTest, ReadStoresDecodedValuesAndTheWindowsRefresh)
{
    projector.model.Poke(0x36, 0x110, std::vector<std::uint8_t>{0x03});
    projector.model.Poke(0x36, 0x120, std::vector<std::uint8_t>{0x42, 0x00, 0x01, 0x2C});
    pages.RequestRefresh(&window);
    EXPECT_EQ(static_cast<int>(Get("pc_power")), 1);
    EXPECT_EQ(static_cast<int>(Get("pc_mute")), 1);
    EXPECT_EQ(static_cast<unsigned int>(Get("pc_brightness")), 0x42u);
    EXPECT_EQ(static_cast<unsigned int>(Get("pc_gamma")), 300u);
    std::sort(window.changed.begin(), window.changed.end());
    EXPECT_EQ(window.changed, (Lines{"pc_brightness", "pc_gamma", "pc_mute", "pc_power"}))
        << "the fields the window shows";
    EXPECT_EQ(Get("pc_status"), Value(0u));
    for (const std::string& line : Bus())
        EXPECT_EQ(line[0], 'R') << "nothing read is written back: " << line;
}

// The serial link with "Enable Debug Logging" in its third state (Debug 2)
// runs without its port: every reply reads as zeros, an invalid response, so
// every read of the panel fails and Projector Control says so.
TEST_F(SerialBridgeExecutorTest, WithoutItsPortEveryReadFails)
{
    zyn::test::ExpectPageSays("preferences.html",
                              "the serial link reports \"Error: Invalid response in IICRead.\" for each read, "
                              "which Projector Control shows as \"SendRead(FAILED(1))\"");
    projector.profile.profile().WriteProfileInt("Serial", "Debug", 2);
    host.transport = nullptr;
    link = std::make_unique<CSerI2C>(&linkLog.stream);
    host.transport = link.get();
    projector.journal.Clear();
    pages.RequestRefresh(&window);
    EXPECT_TRUE(projector.journal.Entries().empty()) << "nothing reached the device";
    EXPECT_TRUE(linkLog.buffer.Contains("Error: Invalid response in IICRead."));
    EXPECT_NE(host.log.buffer.raw.find("SendRead(FAILED(1))"), std::string::npos) << host.log.buffer.raw;
    EXPECT_EQ(static_cast<int>(Get("pc_power")), 0) << "no value came back";
}

TEST_F(SerialBridgeExecutorTest, NackIsLoggedAndAnErrorStatusDropsTheQueueWithOneBox)
{
    F("pc_brightness")->SetValue(Value(0x80));
    // The device refuses every write and then flags the error.
    projector.faults.Always(Fault::Nack(0x02, 0x00), [](const zyn::sim::Request& r) { return r.type == 0x02; });
    projector.model.Poke(0x36, 0x100, 0x80);
    boxes.Answer(zyn::IDOK);
    Change("pc_power", Value(1));
    EXPECT_EQ(Bus(), (Lines{"R 01 00 1", "W 01 10 01", "R 01 00 1"})) << "Brightness was dropped";
    EXPECT_TRUE(I2CConsumer::GetInstance()->GetPending().empty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Command \"Power\": Projector error (\"pc_status & 0x80\")");
    const Lines raw = host.log.buffer.RawLines();
    EXPECT_NE(host.log.buffer.raw.find("Write Cmd:Power, addr:36, subAddr:110 01 <E>Write(FAILED(1))</>"),
              std::string::npos)
        << host.log.buffer.raw;
    EXPECT_EQ(raw.end()[-2], "<E>Command \"Power\": Projector error (\"pc_status & 0x80\")") << "in the error colour";
    EXPECT_TRUE(linkLog.buffer.Contains("Error: NACK received (Unknown Command)"));

    // A refused write alone is no error: the queue goes on. The field the
    // device did not take goes back to what the device holds, so Brightness,
    // which is written only while the power is on, is written.
    projector.model.Poke(0x36, 0x100, 0x00);
    projector.journal.Clear();
    window.changed.clear();
    Change("pc_power", Value(0));
    EXPECT_EQ(Bus(), (Lines{"R 01 00 1", "W 01 10 00", "R 01 00 1", "R 01 00 1", "W 01 20 80", "R 01 00 1"}));
    EXPECT_EQ(static_cast<int>(Get("pc_power")), 1);
    EXPECT_EQ(window.changed, (Lines{"pc_power", "pc_power"})) << "the window hears of the change and of its end";
    EXPECT_EQ(boxes.shown().size(), 1u);
}

// A text's escapes are replaced once more when it is sent, and a zero
// terminator is sent where it stands: the device gets exactly these bytes,
// no stray zero at the end and no byte where the terminator belongs.
TEST_F(SerialBridgeExecutorTest, TextsReachTheDeviceByteForByte)
{
    struct Case
    {
        const char* field;
        const char* text;
        const char* write;
    };
    const Case cases[] = {
        {"pc_path", "C:\\temp", "W 01 30 43 3a 09 65 6d 70 3b"},
        {"pc_path", "a\\nb", "W 01 30 61 0a 62 3b"},
        {"pc_label", "AB", "W 01 40 41 42 00 00 ee"},
        {"pc_label", "", "W 01 40 00 00 ee"},
    };
    for (const Case& c : cases)
    {
        projector.journal.Clear();
        Change(c.field, Value(c.text));
        EXPECT_EQ(Bus(), (Lines{"R 01 00 1", c.write, "R 01 00 1"})) << c.field << " = " << c.text;
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(SerialBridgeExecutorTest, BusyDeviceIsPolledUntilReady)
{
    // Busy for the first two polls.
    int polls = 0;
    projector.model.SetReadHook([&](std::uint8_t, std::uint16_t reg, std::uint8_t stored) -> std::uint8_t {
        if (reg == 0x100)
            return ++polls <= 2 ? 0x01 : 0x00;
        return stored;
    });
    waiter->waits.clear();
    Change("pc_gamma", Value(0x00DCu));
    EXPECT_EQ(Bus(), (Lines{"R 01 00 1", "R 01 00 1", "R 01 00 1", "W 01 22 00 dc", "R 01 00 1"}));
    EXPECT_EQ(waiter->waits, (std::vector<std::uint32_t>{20, 20})) << "the device's delay between polls";
}

// The same panel on the I2C tester: writes are its wire log, reads come
// from its script.
class TesterExecutorTest : public zyn::test::ExecutorFixture
{
protected:
    void Start(const std::string& script)
    {
        const std::string path = (dir / "device.i2c").string();
        std::ofstream(path) << script;
        I2CTester::ChooserOverride chooser([path] { return CString(path.c_str()); });
        link = std::make_unique<I2CTester>(&wire.stream);
        wire.buffer.raw.clear();
        host.transport = link.get();
        ASSERT_TRUE(Load(kDevice, {"pc_power", "pc_mute", "pc_brightness", "pc_gamma"}));
    }
    ~TesterExecutorTest() override { host.transport = nullptr; }

    // The register writes: SendData lines not followed by the ReadStr of a
    // combined write-then-read.
    Lines Writes() const
    {
        Lines out;
        const Lines lines = wire.buffer.Lines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("SendData", 0) == 0 && (i + 1 == lines.size() || lines[i + 1].rfind("ReadStr", 0) != 0))
                out.push_back(lines[i]);
        return out;
    }

    zyn::test::TempDir dir;
    zyn::test::RecordedLog wire;
    std::unique_ptr<I2CTester> link;
};

TEST_F(TesterExecutorTest, ChangeWritesTheExpectedBytesInPriorityOrder)
{
    // Status reads answer "ready, no error".
    Start("ReadStr 37 0 1 00\nReadStr 37 0 1 00\nReadStr 37 0 1 00\nReadStr 37 0 1 00\n");
    F("pc_brightness")->SetValue(Value(0x80));
    F("pc_mute")->SetValue(Value(1));
    Change("pc_power", Value(1));
    EXPECT_EQ(Writes(), (Lines{"SendData({03}, 36, 110, 1)", "SendData({80}, 36, 120, 1)"}));
    EXPECT_FALSE(wire.buffer.Contains("Error")) << wire.buffer.raw;
}

TEST_F(TesterExecutorTest, ReadCommandsFillTheFieldsFromTheScript)
{
    // ReadPower: ready poll, then the register; Brightness the same.
    Start("ReadStr 37 0 1 00\nReadStr 37 0 1 02\nReadStr 37 0 1 00\nReadStr 37 0 1 7f\n");
    I2CConsumer::GetInstance()->ReadCommands(&commands, "Power");
    I2CConsumer::GetInstance()->ReadCommands(&commands, "Brightness");
    EXPECT_EQ(static_cast<int>(Get("pc_power")), 0);
    EXPECT_EQ(static_cast<int>(Get("pc_mute")), 1);
    EXPECT_EQ(window.changed, (Lines{"pc_mute", "pc_power"})) << "Brightness skipped: power is off";
    EXPECT_FALSE(wire.buffer.Contains("Error")) << wire.buffer.raw;
}
} // namespace
