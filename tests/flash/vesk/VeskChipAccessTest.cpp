// Register access to the small-projector ASIC and the serial-flash
// operations through its flash controller, against the simulated ASIC and
// SPI NOR part, on virtual time.
#include "flash/vesk/VeskChipAccess.h"

#include "flash/vesk/VeskLoaderException.h"
#include "log/LogTestSupport.h"
#include "log/streams/tostream.h"
#include "sim/VeskSim.h"
#include "support/FakeClock.h"

#include <gmock/gmock.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using testing::ElementsAre;
using testing::HasSubstr;
using zyn::sim::VeskSim;
using zyn::test::FakeClock;
using zyn::test::RecordingStreambuf;

// The exception's text, or "" when none was thrown.
std::string Thrown(const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const VeskLoaderException& e)
    {
        return e.what();
    }
    return "";
}

// One simulated ASIC with its flash, the access object and its log.
struct Rig
{
    explicit Rig(VeskSim::Config config = {}) : sim(std::move(config)) {}

    VeskSim sim;
    RecordingStreambuf logBuffer;
    tostream log{&logBuffer};
    VeskChipAccess chip{sim, 0x36, log};
};

class VeskChipAccessTest : public testing::Test
{
protected:
    FakeClock clock{5000};
    Rig rig;
    VeskSim& sim = rig.sim;
    VeskChipAccess& chip = rig.chip;
};

TEST_F(VeskChipAccessTest, RegistersTravelMostSignificantByteFirstAndTheSelectorIsWrittenOncePerRegister)
{
    chip.WriteRegister(0x16, 0x01020304);
    EXPECT_EQ(chip.ReadRegister(0x16), 0x01020304u);
    EXPECT_EQ(chip.ReadRegister(0x16), 0x01020304u);
    EXPECT_EQ(chip.ReadRegister(3), 0x82u);
    EXPECT_EQ(chip.ReadRegister(0x16), 0x01020304u);
    EXPECT_THAT(sim.Trace(), ElementsAre("W 16 01020304", "S 16", "R 16 01020304", "R 16 01020304", "S 03",
                                         "R 03 00000082", "S 16", "R 16 01020304"));
    EXPECT_EQ(sim.SelectorWrites(), 3);
    EXPECT_TRUE(sim.Errors().empty());
}

TEST_F(VeskChipAccessTest, ParameterRegistersAreWrittenOnlyWhenTheirValueChanges)
{
    chip.ReadFlashStatus(0x1000);
    sim.ClearTrace();
    chip.ReadFlashStatus(0x1000);
    // Everything but the command is as the device has it already.
    EXPECT_THAT(sim.Trace(), ElementsAre("W 08 00000003", "S 07", "R 07 00000000", "S 03", "R 03 00000082", "S 04",
                                         "R 04 00000000", "W 08 00000000", "R 04 00000000"));
    sim.ClearTrace();
    chip.EnableFlashWrites(0x2000);
    EXPECT_THAT(sim.Trace(), ElementsAre("W 79 00002000", "W 77 00000000", "W 78 00000006", "W 08 00000005", "S 03",
                                         "R 03 00000082", "S 04", "R 04 00000000", "W 08 00000000", "R 04 00000000"));

    // A write that failed may or may not have landed: the next call sends it again.
    sim.FailWrite(0x79, 3);
    EXPECT_EQ(Thrown([&] { chip.EnableFlashWrites(0x3000); }), "WriteRegister: reg:0x79, value:0x3000, write failed");
    sim.ClearTrace();
    chip.EnableFlashWrites(0x3000);
    EXPECT_EQ(sim.Trace().front(), "W 79 00003000");
    EXPECT_TRUE(sim.Errors().empty());
}

TEST(VeskChipAccess, TransferFailuresNameTheRegisterAndTheValue)
{
    FakeClock clock;
    struct Case
    {
        std::function<void(VeskSim&)> fault;
        std::function<void(VeskChipAccess&)> step;
        const char* text;
    };
    const Case cases[] = {
        {[](VeskSim& s) { s.FailWrite(0x15); }, [](VeskChipAccess& c) { c.ReadRegister(3); },
         "ReadRegister: reg:0x3, setup write failed"},
        {[](VeskSim& s) { s.FailRead(1); }, [](VeskChipAccess& c) { c.ReadRegister(0x74); },
         "ReadRegister: reg:0x74, read failed"},
        {[](VeskSim& s) { s.FailWrite(8); }, [](VeskChipAccess& c) { c.WriteRegister(8, 3); },
         "WriteRegister: reg:0x8, value:0x3, write failed"},
        {[](VeskSim& s) { s.FailWrite(0x1F); }, [](VeskChipAccess& c) { c.WriteRegister(0x1F, 0); },
         "WriteRegister: reg:0x1f, value:0, write failed"},
        // A failure inside a flash operation surfaces unchanged.
        {[](VeskSim& s) { s.FailRead(2); }, [](VeskChipAccess& c) { c.ReadFlashMfgDevID(); },
         "ReadRegister: reg:0x3, read failed"},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        c.fault(rig.sim);
        EXPECT_EQ(Thrown([&] { c.step(rig.chip); }), c.text);
    }

    // A failed selector write leaves nothing selected: the next read selects again.
    Rig rig;
    rig.sim.FailWrite(0x15, 2);
    rig.chip.ReadRegister(3);
    EXPECT_NE(Thrown([&] { rig.chip.ReadRegister(4); }), "");
    EXPECT_EQ(rig.chip.ReadRegister(4), 0u);
    EXPECT_EQ(rig.sim.SelectorWrites(), 2);
}

TEST_F(VeskChipAccessTest, ABusyAsicIsPolledSixThousandTimesTenMillisecondsApartThenGivenUp)
{
    sim.AsicBusyForever();
    EXPECT_EQ(Thrown([&] { chip.WaitWhileBusy(); }), "The ASIC operation did not complete");
    EXPECT_EQ(sim.Reads(3), 6000);
    EXPECT_EQ(sim.Reads(4), 6000);
    EXPECT_EQ(clock.SleepCalls(), 5999);
    EXPECT_EQ(clock.SleptMs(), 59990u);
    EXPECT_THAT(rig.logBuffer.transcript,
                HasSubstr("{BeginError}Time out error. The ASIC operation did not complete\n{SetNormal}"));
}

TEST_F(VeskChipAccessTest, ABusyAsicThatFinishesReturnsItsStatus)
{
    sim.AsicBusyFor(3);
    EXPECT_EQ(chip.WaitWhileBusy(), 0x82u);
    EXPECT_EQ(sim.Reads(3), 4);
    EXPECT_EQ(clock.SleepCalls(), 3);
    EXPECT_EQ(rig.logBuffer.transcript, "");
}

TEST_F(VeskChipAccessTest, AFlashThatStaysBusyEndsInATimeOut)
{
    sim.Flash().BusyForever();
    EXPECT_EQ(Thrown([&] { chip.WaitWhileFlashBusy(0); }), "WaitWhileFlashBusy: flash busy time-out");
    EXPECT_EQ(sim.Reads(7), 6000); // one status transfer per poll
    EXPECT_EQ(clock.SleepCalls(), 5999);
}

TEST_F(VeskChipAccessTest, TheJedecIdGivesTheMakerInTheFirstByteAndTheDeviceInTheNextTwo)
{
    const VeskChipAccess::JedecId id = chip.ReadFlashMfgDevID();
    EXPECT_EQ(id.raw, 0xEF301400u);
    EXPECT_EQ(id.manufacturer, 0xEFu);
    EXPECT_EQ(id.device, 0x3014u);
    EXPECT_EQ(rig.logBuffer.transcript, "---- ReadFlashMfgDevID\n");
    EXPECT_EQ(sim.Register(0x77), 3u);
    EXPECT_EQ(sim.Register(0x78), 0x9Fu);
    EXPECT_EQ(sim.Register(0x74), 0u);
}

TEST(VeskChipAccess, ControllerFlagsAreClearedAndReportedWithTheOperation)
{
    FakeClock clock;
    struct Case
    {
        std::uint8_t opcode;
        std::uint32_t flags;
        std::function<void(VeskChipAccess&)> step;
        const char* text;
    };
    const Case cases[] = {
        {0x06, 0x02, [](VeskChipAccess& c) { c.EnableFlashWrites(0); }, "EnableFlashWrites: flash device FIFO error"},
        {0x06, 0x04, [](VeskChipAccess& c) { c.EnableFlashWrites(0); }, "EnableFlashWrites: flash abort error"},
        // Both: the FIFO error is the one reported.
        {0x05, 0x06, [](VeskChipAccess& c) { c.ReadFlashStatus(0); }, "ReadFlashStatus: flash device FIFO error"},
        {0x9F, 0x04, [](VeskChipAccess& c) { c.ReadFlashMfgDevID(); }, "ReadFlashMfgDevID: flash abort error"},
        // An erase reports through the status poll that follows it.
        {0x20, 0x02, [](VeskChipAccess& c) { c.EraseSector(0x1000, 0x20); },
         "ReadFlashStatus: flash device FIFO error"},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.sim.RaiseFlagsOn(c.opcode, c.flags);
        EXPECT_EQ(Thrown([&] { c.step(rig.chip); }), c.text);
        EXPECT_EQ(rig.sim.Flags(), 0u) << c.text;
        EXPECT_EQ(rig.sim.Trace().back(), "W 04 00000006") << c.text;
    }
}

// The bytes of a test image: every one different from its neighbours.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(0x11 + 37 * i);
    return bytes;
}

TEST_F(VeskChipAccessTest, APageGoesThroughTheFifoFourFileBytesAWordLowByteLast)
{
    const std::string image = Pattern(7);
    std::istringstream file(image);
    chip.EraseSector(0, 0x20);
    sim.ClearTrace();
    chip.ProgramPage(file, 0x40, 7);

    // b0..b3 travel as b3 b2 b1 b0; the short last group keeps the stale
    // high byte of the word before.
    const auto b = [&](int i) { return static_cast<std::uint8_t>(image[static_cast<std::size_t>(i)]); };
    ASSERT_EQ(sim.FifoWords().size(), 2u);
    EXPECT_THAT(sim.FifoWords()[0], ElementsAre(b(3), b(2), b(1), b(0)));
    EXPECT_THAT(sim.FifoWords()[1], ElementsAre(b(3), b(6), b(5), b(4)));
    // Write enable (after the erase's status polls only the read count and
    // the opcode change), then the program transfer with three address bytes.
    EXPECT_THAT(std::vector<std::string>(sim.Trace().begin(), sim.Trace().begin() + 4),
                ElementsAre("W 79 00000040", "W 77 00000000", "W 78 00000006", "W 08 00000005"));
    EXPECT_EQ(sim.Register(0x74), 3u);
    EXPECT_EQ(sim.Register(0x76), 7u);
    EXPECT_EQ(sim.Register(0x78), 0x02u);

    const auto& flash = sim.Flash().Memory();
    EXPECT_EQ(std::string(flash.begin() + 0x40, flash.begin() + 0x47), image);
    EXPECT_EQ(flash[0x47], 0xFF);
    EXPECT_TRUE(sim.Flash().Violations().empty()) << sim.Flash().Violations().front();
    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
}

TEST_F(VeskChipAccessTest, AnImageThatRunsOutMidPageStopsWithoutSendingStaleBytes)
{
    const std::string image = Pattern(10);
    std::istringstream file(image);
    chip.EraseSector(0, 0x20);
    EXPECT_EQ(Thrown([&] { chip.ProgramPage(file, 0x100, 16); }), "ProgramPage: image file read failed at 0x108");
    // The two whole words went out; the transfer was ended short, which the
    // controller reports as an abort, and the part kept only real bytes.
    EXPECT_EQ(sim.FifoWords().size(), 2u);
    const auto& flash = sim.Flash().Memory();
    EXPECT_EQ(std::string(flash.begin() + 0x100, flash.begin() + 0x108), image.substr(0, 8));
    EXPECT_TRUE(std::all_of(flash.begin() + 0x108, flash.begin() + 0x200, [](auto v) { return v == 0xFF; }));
    EXPECT_EQ(sim.Register(8), 0u);
}

TEST_F(VeskChipAccessTest, EveryProgramAndEraseIsPrecededByWriteEnable)
{
    const std::string image = Pattern(512);
    std::istringstream file(image);
    chip.EraseSector(0x3000, 0xD8); // a 64 KB block: the one holding 0x3000
    chip.ProgramPage(file, 0, 256);
    chip.WaitWhileFlashBusy(0);
    chip.ProgramPage(file, 0x100, 256);
    chip.WaitWhileFlashBusy(0);
    EXPECT_EQ(sim.Flash().WriteEnables(), 3);
    ASSERT_EQ(sim.Flash().Erases().size(), 1u);
    EXPECT_EQ(sim.Flash().Erases()[0].address, 0u);
    EXPECT_EQ(sim.Flash().Erases()[0].size, 0x10000u);
    EXPECT_EQ(std::string(sim.Flash().Memory().begin(), sim.Flash().Memory().begin() + 512), image);
    EXPECT_TRUE(sim.Flash().Violations().empty()) << sim.Flash().Violations().front();

    // The simulated part refuses a program without write enable, so a
    // missing one cannot go unnoticed.
    chip.WriteRegister(VeskChipAccess::kRegWriteCount, 4);
    chip.WriteRegister(VeskChipAccess::kRegAddressBytes, 3);
    chip.WriteRegister(VeskChipAccess::kRegFlashAddress, 0x8000);
    chip.WriteRegister(VeskChipAccess::kRegOpcode, 0x02);
    chip.WriteRegister(VeskChipAccess::kRegCommand, 4);
    chip.WriteRegister(VeskChipAccess::kRegWriteData, 0);
    chip.WriteRegister(VeskChipAccess::kRegCommand, 0);
    EXPECT_THAT(sim.Flash().Violations(), ElementsAre("opcode 02 at 008000 without write enable"));
    EXPECT_EQ(sim.Flash().Memory()[0x8000], 0xFF);
}

TEST(VeskChipAccess, AsicNames)
{
    const std::pair<int, const char*> cases[] = {{0x80, "KQZ3455-8"}, {0x81, "KQZ3455-3"}, {0x82, "KQZ3458-8"},
                                                 {0x88, "KQZ3451-8"}, {0x89, "KQZ3451-3"}, {0x8A, "KQZ3452-8"},
                                                 {0x8C, "KQZ3454-8"}, {0x83, "Unknown Vesk ASIC: 0x83"},
                                                 {0, "Unknown Vesk ASIC: 0"}};
    for (const auto& [id, name] : cases)
        EXPECT_EQ(VeskChipAccess::GetAsicName(id).str(), name);
}
} // namespace
