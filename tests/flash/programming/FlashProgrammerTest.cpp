/*
 * Runs FlashProgrammer against FlashSim, a simulated device that records its register traffic, and
 * checks what ends up in flash, on the host link and in front of the user. Settings, clock, sink
 * and image files come from the fixture, so a test writes settings and an image first, builds a
 * simulator and a programmer on it, then calls Start or a single step. Results are read back from
 * the simulator (trace, erased sectors, flash bytes, flag), from the sink (status, log, warnings)
 * and from ScriptedMessageBox, which supplies the answers to message boxes and keeps those shown.
 * Later tests in the file cover failures, refusals before any device traffic, and warnings given
 * once per download.
 */
#include "flash/FlashTestSupport.h"
#include "links/adapters/I2CPro.h"
#include "support/FifoWait.h"

#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace
{
using namespace flashtest;

// Follows one whole command-line download from entry to restart, checking flash contents, host
// state and the exact order of register traffic. Other tests look at single steps of this same
// sequence, so a deliberate change of protocol order shows up here first.
TEST_F(FlashProgrammerTest, CompleteDownloadWritesTheRegionAndLeavesTheRestAlone)
{
    FlashSim sim(SimConfig());
    // A fill that is neither 0xFF nor erased lets the checks below tell three states apart:
    // untouched bytes stay 0x5A, erased bytes read 0xFF, and programmed bytes match the image.
    std::fill(sim.Flash().begin(), sim.Flash().end(), std::uint8_t{0x5A}); // old contents
    // This value reappears in the traffic as "W34 90 01": 400 is 0x0190, sent low byte first.
    settings.profile().WriteProfileInt("FlashLoader", "I2CDeviceSpeed", 400);
    const auto image = WriteImage(0x2C000);
    FlashProgrammer p = Programmer(sim);
    ScriptedMessageBox boxes; // none expected: a command-line run asks nothing

    EXPECT_EQ(p.Start(Options()), 0);

    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
    // The image ends at 0x2C000, inside the sector that starts at 0x20000 and runs to 0x30000, so
    // that sector is the last one erased. The sector at 0 is left out, which is why the image is
    // compared from 0x4000 on.
    EXPECT_EQ(sim.Erased(), (std::vector<std::uint32_t>{0x4000, 0x6000, 0x8000, 0x10000, 0x20000}));
    const auto& flash = sim.Flash();
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 0x4000, [](auto b) { return b == 0x5A; }));
    EXPECT_TRUE(std::equal(image.begin() + 0x4000, image.end(), flash.begin() + 0x4000));
    // Erased but past the image: blank. Beyond the last erased sector: as before.
    EXPECT_TRUE(std::all_of(flash.begin() + 0x2C000, flash.begin() + 0x30000, [](auto b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(flash.begin() + 0x30000, flash.end(), [](auto b) { return b == 0x5A; }));

    EXPECT_FALSE(sim.InProgrammingMode());
    EXPECT_EQ(sim.Restarts(), 1);
    EXPECT_EQ(sim.DeviceSpeed(), 100); // a restarted device starts slow again
    EXPECT_EQ(sim.GetI2CSpeed(), 100); // the host's speed is back
    EXPECT_TRUE(sim.GetWriteResponseInDriver());
    EXPECT_EQ(sim.GetFlag(), 1);
    // One entry per mode write: the flag is 1 for the write that enters programming mode and 0 for
    // the two that restart the device. It has to be back at 1 afterwards, as checked just above.
    EXPECT_EQ(sim.FlagAtModeWrites(), (std::vector<int>{1, 0, 0}));
    std::uint32_t sum = 0;
    // The sum starts at 0x4000 because the checksum covers exactly the bytes that were sent,
    // 0x28000 of them, and not the skipped first sector.
    for (std::size_t i = 0x4000; i < image.size(); ++i)
        sum += image[i];
    EXPECT_EQ(p.ExpectedChecksum(), sum);
    EXPECT_EQ(sink.returned, CString::Formatted("0x%.8X", sum).str());
    EXPECT_EQ(sink.status, "Download complete.");
    EXPECT_TRUE(sink.enabled);
    EXPECT_TRUE(sink.Logged("Setting I2C speed to 400KHz on device."));
    EXPECT_TRUE(sink.Logged("Setting I2C speed to 400KHz on PC. (supported on device)"));
    EXPECT_TRUE(sink.Logged("Flash Manufacturer = Sim, Device = Sim256A, Size = 2 Mbit, Number of sectors = 7"));
    EXPECT_TRUE(sink.Logged("Waiting to enter programming mode: 3500(ms)"));

    // The order of the register traffic.
    std::vector<std::string> want{"reset", "R2", "W20 55", "W20 AA", "W30 01", "reset", "R2", "W34 90 01", "R11",
                                  "W23 00", "W15 0C", "R10", "W15 0D", "R10", "W2F 03"};
    // Each sector gets an address write, an erase command and a status poll. The address goes low
    // byte first in three bytes: 0x6000 becomes "W29 00 60 00" and 0x10000 becomes "W29 00 00 01".
    for (std::uint32_t s : {0x4000u, 0x6000u, 0x8000u, 0x10000u, 0x20000u})
    {
        want.push_back(CString::Formatted("W29 %02X %02X %02X", s & 0xFF, (s >> 8) & 0xFF, s >> 16).str());
        want.push_back("W28 01");
        want.push_back("R1");
    }
    // Address 0x4000 and size 0x28000 ("00 80 02", low byte first) are sent twice, once for the
    // data and once for the checksum command. The unlock pair is repeated before the checksum and
    // again before the restart, so an earlier unlock is not relied on for either.
    for (const char* e : {"W29 00 40 00", "W2C 00 80 02", "W25 data", "W20 55", "W20 AA", "W29 00 40 00",
                          "W2C 00 80 02", "W26 01", "R1", "W15 00", "R10", "R1", "W20 55", "W20 AA", "W30 01",
                          "W30 02"})
        want.push_back(e);
    // Condensed folds repeated neighbours, so the number of polls or data blocks does not matter
    // here, only their order. That folding also hides the second mode read, which is why the raw
    // trace is looked at next.
    EXPECT_EQ(Condensed(sim.Trace()), want);
    // The mode is read twice before the unlock (50 ms apart).
    EXPECT_EQ(sim.Trace()[1], "R2");
    EXPECT_EQ(sim.Trace()[2], "R2");
}

// A device already in programming mode must not be sent through entry again: one kind of read
// settles it, with no link reset, no unlock and no mode write.
TEST_F(FlashProgrammerTest, EntryIsSkippedWhenTheDeviceIsAlreadyInProgrammingMode)
{
    FlashSim sim(SimConfig());
    sim.StartInProgrammingMode();
    WriteImage(0x8000);
    FlashProgrammer p = Programmer(sim);
    const std::uint32_t before = clock.GetTickCount();
    EXPECT_EQ(p.EnterProgrammingMode(), 0);
    // A real entry takes the 3500 ms delay plus more than a second of fixed waits, so staying
    // under 1000 ms shows that the delay was skipped as well.
    EXPECT_LT(clock.GetTickCount() - before, 1000u);
    EXPECT_EQ(sim.ModeEntries(), 0);
    EXPECT_EQ(Condensed(sim.Trace()), (std::vector<std::string>{"R2"}));
}

// Without a stored value the delay follows the transport type; a stored EnterPMDelay takes
// precedence, as the last case shows with 1234 ms on type 5 instead of 10000.
TEST_F(FlashProgrammerTest, ProgrammingModeDelayDependsOnTheTransport)
{
    const struct
    {
        int type;
        int stored; // -1: no setting
        int delay;
    } cases[] = {{3, -1, 3500}, {4, -1, 5000}, {5, -1, 10000}, {10, -1, 10000}, {8, -1, 3500}, {5, 1234, 1234}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        // The settings outlive a loop pass, so a value stored by one case would otherwise override
        // the transport default expected by the next.
        settings.profile().DeleteKey("FlashLoader", "EnterPMDelay");
        if (c.stored >= 0)
            settings.profile().WriteProfileInt("FlashLoader", "EnterPMDelay", c.stored);
        FlashSim::Config config = SimConfig();
        config.typeId = static_cast<std::uint8_t>(c.type);
        // The simulated device answers again at once, so even the 1234 ms delay is long enough and
        // entry succeeds in every case.
        config.offlineAfterEnterMs = 0;
        FlashSim sim(config);
        FlashProgrammer p = Programmer(sim);
        sink.log.clear();
        sink.seconds.clear();
        const std::uint32_t before = clock.GetTickCount();
        EXPECT_EQ(p.EnterProgrammingMode(), 0);
        const std::uint32_t took = clock.GetTickCount() - before;
        // 50 ms between the mode reads, 2 x 250 ms unlock, 500 ms, then the delay.
        EXPECT_GE(took, static_cast<std::uint32_t>(c.delay) + 1050);
        // The upper bound leaves 350 ms of slack for polling. For a delay of 3500 the accepted
        // span is 4550 up to, but not including, 4900 ms.
        EXPECT_LT(took, static_cast<std::uint32_t>(c.delay) + 1400);
        EXPECT_TRUE(sink.Logged(CString::Formatted("Waiting to enter programming mode: %d(ms)", c.delay).str()));
        EXPECT_TRUE(sink.Logged("(see Edit > Preferences > Flash Loader to adjust delay)"));
        // Whole seconds are shown, rounded down: 3500 ms starts the countdown at 3 and 1234 ms
        // starts it at 1.
        EXPECT_EQ(sink.seconds.front(), CString::Formatted("%d Seconds Remaining", c.delay / 1000).str());
        // The countdown text is cleared once the wait is over.
        EXPECT_EQ(sink.second, "");
    }
}

// The device stays away for 20000 ms while the default delay for this transport is 3500 ms, so the
// wait ends before it can answer. Entry must then report failure instead of assuming that the mode
// was reached.
TEST_F(FlashProgrammerTest, EntryFailsWhenTheDeviceStaysOfflineLongerThanTheDelay)
{
    FlashSim::Config config = SimConfig();
    config.offlineAfterEnterMs = 20000;
    FlashSim sim(config);
    FlashProgrammer p = Programmer(sim);
    EXPECT_NE(p.EnterProgrammingMode(), 0);
}

// Walks the fallbacks of the ID lookup: long IDs when both device and table support them, then the
// full 32-bit IDs, then their low 16 bits. For the last step, 0x00C20001 and 0x0022225B have no
// entry of their own and are found as 0x1 and 0x225B.
TEST_F(FlashProgrammerTest, FlashIdsAreFoundByLongIdsFullIdsOrTheirLow16Bits)
{
    struct Case
    {
        const char* name;
        const char* table;
        bool deviceLongIds;
        std::uint32_t manufacturer;
        std::uint32_t device;
        const char* found; // null: unsupported
        // Lines that must be among those logged; an empty list checks none, and extra log lines do
        // not fail the case.
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"long ids", kLongTable, true, 0, 0, "SimLong",
         {"Setting Long ID on device.", "Setting Long ID on PC.",
          "Device Long Flash Manufacturer ID = 0x1122334455667788, Device ID = 0x8877665544332211",
          "Found Support for Flash Manufacturer ID = 0x1122334455667788, Device ID = 0x8877665544332211"}},
        {"long ids unknown, 32-bit ids known", kLongTable, true, 0x0001, 0x22BA, "SimLong", {}},
        {"version 1 table", kTable, true, 0x0001, 0x22BA, "Sim256A",
         {"Not Setting Long ID on device. (not supported in FlashDeviceParameters.txt file)",
          "Not Setting Long ID on PC.", "Flash Manufacturer ID = 0x1, Device ID = 0x22ba"}},
        {"device without long ids", kLongTable, false, 0x0001, 0x22BA, "SimLong",
         {"Not Setting Long ID on device. (not supported on device)"}},
        {"low 16 bits", kTable, false, 0x00C20001, 0x0022225B, "Sim256Low",
         {"Flash Manufacturer ID = 0xc20001, Device ID = 0x22225b",
          "Found: Flash Manufacturer ID = 0x1, Device ID = 0x225b"}},
        {"unsupported", kTable, false, 0x00C2, 0x1234, nullptr, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteTable(c.table);
        FlashSim::Config config = SimConfig();
        config.supportsLongIds = c.deviceLongIds;
        // Case names steer the setup here and in the trace check below, so renaming a case changes
        // what it tests. The other cases report 0x99, which makes a long-ID lookup miss and forces
        // the fallback to the 32-bit IDs.
        config.manufacturerLongId = std::string(c.name) == "long ids" ? 0x1122334455667788ull : 0x99;
        config.deviceLongId = 0x8877665544332211ull;
        config.manufacturerId = c.manufacturer;
        config.deviceId = c.device;
        config.offlineAfterEnterMs = 0;
        FlashSim sim(config);
        sim.StartInProgrammingMode();
        FlashProgrammer p = Programmer(sim);
        sink.log.clear();
        // The table has to be loaded before the features are configured, since long IDs are
        // switched on only if the table supports them too; with the version 1 table they stay off
        // even on a capable device.
        ASSERT_EQ(p.Table().Load(Options().libraryPath, false), 0);
        ASSERT_EQ(p.ConfigureFeatures(), 0);
        if (c.found)
        {
            // No answers are queued because a part that is found must not raise a message box.
            ScriptedMessageBox boxes;
            EXPECT_EQ(p.ReadFlashId(), 0);
            ASSERT_TRUE(p.Device().has_value());
            EXPECT_EQ(p.Device()->deviceName, c.found);
        }
        else
        {
            // An unsupported part raises one box naming both IDs and the table file, and
            // ReadFlashId reports failure after it has been answered.
            ScriptedMessageBox boxes{zyn::IDOK};
            EXPECT_NE(p.ReadFlashId(), 0);
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, "Error: Unsupported flash device, MFG= 0xc2, DEV= 0x1234\n"
                                             "No parameters in file: "
                                                 + Options().libraryPath + "FlashDeviceParameters.txt");
        }
        for (const std::string& line : c.logged)
            EXPECT_TRUE(sink.Logged(line)) << line;
        if (std::string(c.name) == "long ids unknown, 32-bit ids known")
        {
            // The long-id bit is taken back on the device before the 32-bit reads.
            const auto trace = Condensed(sim.Trace());
            EXPECT_EQ(std::count(trace.begin(), trace.end(), "W23 02"), 1);
            EXPECT_EQ(std::count(trace.begin(), trace.end(), "W23 00"), 1);
            EXPECT_EQ(std::count(trace.begin(), trace.end(), "R16"), 2);
        }
    }
}

// The block size depends on the transport type and, for some types, on the largest message. Type
// 14 fits the message size less 6 with a cap of 250: 200 gives 194, while 512 gives 250 and not
// 506. Types 4 and 0 give 512 whatever small message size is passed here, including 0.
TEST(FlashBlockSize, FollowsTheTransportType)
{
    const struct
    {
        int type;
        int maxMsg;
        int block;
    } cases[] = {{3, 512, 256}, {3, 256, 48}, {5, 64, 56},   {8, 64, 256},  {10, 64, 506}, {12, 64, 506},
                 {14, 512, 250}, {14, 200, 194}, {15, 300, 295}, {4, 64, 512}, {0, 0, 512}};
    for (const auto& c : cases)
        EXPECT_EQ(FlashProgrammer::BlockSizeFor(c.type, c.maxMsg), c.block) << c.type << " " << c.maxMsg;
}

TEST_F(FlashProgrammerTest, RangeDownloadOverNativeUsbGoesIn56ByteBlocks)
{
    // A part with a 4 KB sector at 0x10000, so the range is sector-aligned.
    WriteTable("\"Sim\", 0x0001, \"Sim256A\", 0x22BA, 2, 3, 0x40000, 8, 0, 0x4000, 0x6000, 0x8000, 0x10000, "
               "0x11000, 0x20000, 0x30000\n");
    FlashSim::Config config = SimConfig();
    // These starts must agree with the table row above: the programmer picks sectors from the
    // table while the simulator erases by its own list, so a mismatch would erase a different span
    // than the one expected.
    config.sectorStarts = {0, 0x4000, 0x6000, 0x8000, 0x10000, 0x11000, 0x20000, 0x30000};
    config.typeId = 5;
    config.maxMsgSize = 64;
    FlashSim sim(config);
    const auto image = WriteImage(0x30000);
    FlashProgrammer p = Programmer(sim);
    FlashDownloadOptions o = Options(FlashDownloadOptions::Range);
    o.rangeStart = 0x10000;
    // The end of the range is inclusive, so 0x10000 to 0x10FFF is 0x1000 bytes, exactly the 4 KB
    // sector.
    o.rangeEnd = 0x10FFF;
    EXPECT_EQ(p.Start(o), 0);
    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
    // 73 blocks of 56 bytes carry 4088 of the 4096 bytes, which leaves a last block of 8. The
    // short block must be sent at its real length and not padded.
    std::vector<int> want(73, 56);
    want.push_back(8);
    EXPECT_EQ(sim.DataWriteLengths(), want);
    EXPECT_EQ(sim.Erased(), (std::vector<std::uint32_t>{0x10000}));
    EXPECT_TRUE(std::equal(image.begin() + 0x10000, image.begin() + 0x11000, sim.Flash().begin() + 0x10000));
    // Sector numbers count from 0 in the table, where 0x10000 is the fifth start and therefore
    // number 4.
    EXPECT_TRUE(sink.Logged("Rewriting sectors 4 to 4"));
    EXPECT_TRUE(sink.Logged("Waiting to enter programming mode: 10000(ms)"));
    EXPECT_FALSE(sim.InProgrammingMode()); // from the command line: restarted without asking
}

// Checks both sides of the 16 MB boundary: 0xFF0000 still fits in three address bytes, while
// 0x1000000 needs a fourth. With three bytes the latter would be sent as address 0.
TEST_F(FlashProgrammerTest, AddressesAndSizesTakeFourBytesFrom16MB)
{
    FlashSim::Config config = SimConfig();
    // 17 MB, just large enough to hold sectors on both sides of the boundary.
    config.flashSize = 0x1100000;
    config.sectorStarts = {0, 0xFF0000, 0x1000000, 0x1010000};
    config.expectedAlgorithm.reset();
    config.offlineAfterEnterMs = 0;
    FlashSim sim(config);
    sim.StartInProgrammingMode();
    FlashProgrammer p = Programmer(sim);
    ASSERT_EQ(p.EraseSector(0x1000000), 0);
    ASSERT_EQ(p.EraseSector(0xFF0000), 0);
    const auto trace = Condensed(sim.Trace());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "W29 00 00 00 01"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "W29 00 00 FF"), trace.end());
}

// One way for a download to fail, together with everything the user and the device should be left
// with afterwards.
struct FailureCase
{
    const char* name;
    // Runs on the fresh simulator before Start and arms the fault. It stays empty where the fault
    // lies in the image size or the device ID, which the loop sets by case name.
    std::function<void(FlashSim&)> setup;
    // The boxes expected, in order. A text ending in '*' has to match only as a prefix; any other
    // must match whole.
    std::vector<std::string> boxes;
    const char* status;
    // False just for the two faults that stop the entry itself; after that the device stays in
    // programming mode, since a failed download does not restart it.
    bool leftInProgrammingMode;
};

// Breaks the download at one step after another and demands the same cleanup each time: exit code
// 4, view enabled, link speed, write response, flag and long-ID mode back as they were.
TEST_F(FlashProgrammerTest, EveryFailureRestoresTheHostAndLeavesTheDeviceKnown)
{
    // The second argument of FailWrite picks which write to that register is refused. The size
    // register 0x2C is written once for the data and once for the checksum, so 1 ends in "Download
    // incomplete." and 2 in "Checksum verification failed.", although both show the same box.
    const FailureCase cases[] = {
        {"mode write refused", [](FlashSim& s) { s.FailWrite(0x30); },
         {"Error: Unable to enter device programming mode."}, "Download Failed", false},
        {"unlock refused", [](FlashSim& s) { s.FailWrite(0x20); },
         {"Error: Unable to enter device programming mode."}, "Download Failed", false},
        {"speed write refused", [](FlashSim& s) { s.FailWrite(0x34); },
         {"Error: Unable to configure device features."}, "Download Failed", true},
        {"feature write refused", [](FlashSim& s) { s.FailWrite(0x23); },
         {"Error: Unable to configure device features."}, "Download Failed", true},
        {"id read fails", [](FlashSim& s) { s.FailSelectReads(); },
         {"Error: Unable to read Flash manufacturer and device IDs."}, "Download Failed", true},
        {"unknown part", [](FlashSim&) {},
         {"Error: Unsupported flash device, MFG= 0x1, DEV= 0x9999\nNo parameters in file: *",
          "Error: Unable to read Flash manufacturer and device IDs."},
         "Download Failed", true},
        {"erase refused", [](FlashSim& s) { s.FailWrite(0x28, 2); },
         {"Error: Erasing flash failed."}, "Erase Failed", true},
        {"busy bit stuck", [](FlashSim& s) { s.BusyNeverClears(); },
         {"Error: Erasing flash failed."}, "Erase Failed", true},
        {"status read 0", [](FlashSim& s) { s.FailStatusRead(2); },
         {"Error: Erasing flash failed."}, "Erase Failed", true},
        {"data size refused", [](FlashSim& s) { s.FailWrite(0x2C, 1); },
         {"Error: Failed sending data size."}, "Download incomplete.", true},
        {"data refused", [](FlashSim& s) { s.FailWrite(0x25, 3); },
         {"Error: Error sending flash data."}, "Download incomplete.", true},
        {"checksum size refused", [](FlashSim& s) { s.FailWrite(0x2C, 2); },
         {"Error: Failed sending data size."}, "Checksum verification failed.", true},
        {"checksum command refused", [](FlashSim& s) { s.FailWrite(0x26); },
         {"Error: Checksum verification failed.  Status = 0 received while waiting for busy bit to clear."},
         "Checksum verification failed.", true},
        {"corrupted byte", [](FlashSim& s) { s.CorruptAfterProgram(0x9000); },
         {"Error: Checksum verification failed.  Expected doesn't match Returned Checksum."},
         "Checksum verification failed.", true},
        {"image larger than the part", [](FlashSim&) {},
         {"Error: Flash image is larger than flash device size."}, "Download Failed", true},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool tooLarge = std::string(c.name) == "image larger than the part";
        // 0x48000 bytes exceed the 0x40000 bytes of the 2 Mbit part; the other cases use an image
        // that fits.
        WriteImage(tooLarge ? 0x48000 : 0x2C000);
        settings.profile().WriteProfileInt("FlashLoader", "I2CDeviceSpeed", 400);
        // Five seconds bounds the wait in the case whose busy bit never clears, and is the number
        // its log line must name.
        settings.profile().WriteProfileInt("FlashLoader", "BusyTimeout", 5);
        FlashSim::Config config = SimConfig();
        if (std::string(c.name) == "unknown part")
            config.deviceId = 0x9999;
        FlashSim sim(config);
        c.setup(sim);
        // Gives the link a known speed before the download raises it to 400, so that finding 100
        // at the end shows it was put back.
        sim.SetI2CSpeed(100);
        FlashProgrammer p = Programmer(sim);
        ScriptedMessageBox boxes;
        // One OK is queued per expected box; the count is compared after the run, before the texts
        // are indexed.
        for (std::size_t i = 0; i < c.boxes.size(); ++i)
            boxes.Answer(zyn::IDOK);
        sink.statuses.clear();

        EXPECT_EQ(p.Start(Options()), 4);

        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), c.boxes.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
        {
            const std::string& want = c.boxes[i];
            if (!want.empty() && want.back() == '*')
            {
                // Searching backwards from position 0 can match only at the very start, so this is
                // a starts-with test. The text of that box goes on with a path that differs from
                // run to run.
                EXPECT_EQ(shown[i].text.str().rfind(want.substr(0, want.size() - 1), 0), 0u) << shown[i].text.str();
            }
            else
            {
                EXPECT_EQ(shown[i].text.str(), want);
            }
            EXPECT_TRUE(sink.Logged(shown[i].text.str()));
        }
        EXPECT_EQ(sink.status, c.status);
        EXPECT_EQ(sink.pos, 0) << "the bar shows nothing done";
        EXPECT_EQ(p.ExitCode(), 4);
        EXPECT_TRUE(sink.enabled);
        EXPECT_EQ(sim.InProgrammingMode(), c.leftInProgrammingMode);
        // No restart is attempted after a failure, so the mode checked above is the one the
        // failing step left behind.
        EXPECT_EQ(sim.Restarts(), 0);
        EXPECT_EQ(sim.GetI2CSpeed(), 100);
        EXPECT_TRUE(sim.GetWriteResponseInDriver());
        EXPECT_FALSE(p.LongIdMode());
        EXPECT_EQ(sim.GetFlag(), 1);
        // Only a verified image becomes the cache.
        EXPECT_FALSE(std::filesystem::exists(images / "FlashLoaderCache"));
        if (std::string(c.name) == "busy bit stuck")
        {
            EXPECT_TRUE(sink.Logged("Error: the device stayed busy for more than 5 seconds."));
        }
    }
}

// With this driver type the download turns off the driver's write response while data is sent. A
// failure that comes later must still turn it back on, or the host would go on without it after
// the download.
TEST_F(FlashProgrammerTest, SkippedWriteResponseIsTurnedBackOnAfterAFailure)
{
    FlashSim::Config config = SimConfig();
    config.driverType = 1;
    FlashSim sim(config);
    // 0x5000 lies inside the downloaded span 0x4000 to 0x10000, so the fault surfaces at the
    // checksum, after the data phase in which the response was skipped.
    sim.CorruptAfterProgram(0x5000);
    WriteImage(0x10000);
    FlashProgrammer p = Programmer(sim);
    ScriptedMessageBox boxes{zyn::IDOK};
    // The sink calls this from inside Start, which makes it possible to look at the link in the
    // middle of a download.
    sink.onStatus = [&](const std::string& s) {
        if (s == "Downloading...")
        {
            EXPECT_FALSE(sim.GetWriteResponseInDriver()); // skipped while the device allows it
        }
    };
    EXPECT_EQ(p.Start(Options()), 4);
    EXPECT_TRUE(sink.Logged("Setting Skip Software Write Response on device."));
    EXPECT_TRUE(sink.Logged("Setting Skip Software Write Response on PC."));
    EXPECT_TRUE(sim.GetWriteResponseInDriver());
}

// The size was checked while the file still held 0x10000 bytes; cutting it to 0x6000 as the data
// phase begins makes a later read come up short. The download must stop with an error and not send
// bytes it never read, and the device stays in programming mode.
TEST_F(FlashProgrammerTest, AnImageThatShrinksDuringTheDownloadEndsIt)
{
    FlashSim sim(SimConfig());
    WriteImage(0x10000);
    FlashProgrammer p = Programmer(sim);
    ScriptedMessageBox boxes{zyn::IDOK};
    sink.onStatus = [&](const std::string& s) {
        if (s == "Downloading...")
            std::filesystem::resize_file(imagePath, 0x6000);
    };
    EXPECT_EQ(p.Start(Options()), 4);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Error: Could not read the flash image file.");
    EXPECT_TRUE(sim.InProgrammingMode());
}

// The timer runs on during the download, so only its remainder is waited for, plus one second.
// With a timer of 5 s, five sector erases of 4000 ms take 20 s, so nothing remains and the wait is
// the single extra second.
TEST_F(FlashProgrammerTest, AutoRestartWaitsForWhatIsLeftOfTheTimerPlusOneSecond)
{
    const struct
    {
        int stored; // -1: missing
        std::uint32_t eraseMs;
        bool longDownload;
    } cases[] = {{-1, 300, false}, {5, 4000, true}, {0, 300, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        settings.profile().DeleteKey("FlashLoader", "AutorestartTimer");
        if (c.stored >= 0)
            settings.profile().WriteProfileInt("FlashLoader", "AutorestartTimer", c.stored);
        FlashSim::Config config = SimConfig();
        config.eraseBusyMs = c.eraseMs;
        FlashSim sim(config);
        WriteImage(0x2C000);
        FlashProgrammer p = Programmer(sim);
        sink.onStatus = [&](const std::string& status) {
            // Entering programming mode has a countdown of its own, starting at 3 seconds. Without
            // this reset its values would be taken for the restart countdown and break the check
            // that 2 is never shown.
            if (status.rfind("Auto-restart delay...", 0) == 0)
                sink.seconds.clear(); // only the restart countdown
        };
        EXPECT_EQ(p.Start(Options()), 0);
        if (c.longDownload)
        {
            EXPECT_EQ(p.AutoRestartDelay(), 0);
            // One second of countdown.
            EXPECT_NE(std::find(sink.seconds.begin(), sink.seconds.end(), "1 Seconds Remaining"), sink.seconds.end());
            EXPECT_EQ(std::find(sink.seconds.begin(), sink.seconds.end(), "2 Seconds Remaining"), sink.seconds.end());
        }
        else
        {
            // The missing timer counts as 30 seconds, and the short erases of this case use up
            // less than 10 of them.
            EXPECT_GT(p.AutoRestartDelay(), 20);
            EXPECT_LE(p.AutoRestartDelay(), 30);
            // The default is also written back: reading with a fallback of 0 gives 30 only if the
            // value is now stored.
            EXPECT_EQ(settings.profile().GetProfileInt("FlashLoader", "AutorestartTimer", 0), 30u);
            // The countdown begins at the remaining delay plus one, so a delay of 25 would first
            // show "26 Seconds Remaining".
            const std::string first = CString::Formatted("%d Seconds Remaining", p.AutoRestartDelay() + 1).str();
            EXPECT_NE(std::find(sink.seconds.begin(), sink.seconds.end(), first), sink.seconds.end());
        }
        EXPECT_FALSE(sim.InProgrammingMode());
    }
}

// A run that was not started from the command line confirms twice: a yes/no question first, then
// the exit from programming mode. Cancelling the second keeps the device in that mode, yet Start
// still returns 0 because the download itself succeeded.
TEST_F(FlashProgrammerTest, RangeDownloadByHandAsksBeforeLeavingProgrammingMode)
{
    for (const int answer : {zyn::IDCANCEL, zyn::IDOK})
    {
        SCOPED_TRACE(answer);
        FlashSim sim(SimConfig());
        WriteImage(0x30000);
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options(FlashDownloadOptions::Range);
        o.fromCommandLine = false;
        o.rangeStart = 0x20000;
        o.rangeEnd = 0x2FFFF;
        ScriptedMessageBox boxes{zyn::IDYES, answer};
        // The sink is shared by both passes, so lines logged in the first could satisfy the checks
        // of the second.
        sink.log.clear();
        EXPECT_EQ(p.Start(o), 0);
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(boxes.shown()[0].type & zyn::MB_TYPEMASK, zyn::MB_YESNO);
        EXPECT_EQ(boxes.shown()[1].text, "Ready to exit programming mode?");
        EXPECT_TRUE(sink.Logged("Ready to exit programming mode?"));
        EXPECT_TRUE(sink.Logged(answer == zyn::IDOK ? "User Confirmed." : "User cancelled."));
        EXPECT_EQ(sim.InProgrammingMode(), answer == zyn::IDCANCEL);
        EXPECT_TRUE(sim.Errors().empty());
    }
}

// Collects the reasons for Start to give up early: a reversed range, a declined confirmation and
// unusable image files. All of them share one simulator, whose trace must still be empty at the
// end.
TEST_F(FlashProgrammerTest, StartRefusesBeforeTouchingTheDevice)
{
    FlashSim sim(SimConfig());
    WriteImage(0x10000);
    {
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options(FlashDownloadOptions::Range);
        o.rangeStart = 0x8000;
        o.rangeEnd = 0x7FFF;
        ScriptedMessageBox boxes{zyn::IDOK};
        EXPECT_EQ(p.Start(o), 4);
        EXPECT_EQ(boxes.shown()[0].text, "The starting location can't be greater than or same as ending location.");
        EXPECT_EQ(sink.status, "Invalid download range specified");
    }
    {
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options();
        o.fromCommandLine = false;
        // The No answers the confirmation, the OK closes the notice that the download was
        // cancelled.
        ScriptedMessageBox boxes{zyn::IDNO, zyn::IDOK};
        EXPECT_EQ(p.Start(o), 4);
        EXPECT_EQ(boxes.shown()[1].text, "Flash download cancelled.");
        EXPECT_EQ(sink.status, "Download Cancelled");
    }
    // An image that cannot be downloaded says why. A FIFO under the name is
    // refused at once, never waited on. A name that is no UTF-8 is told with
    // its byte as "\xfc", as standard error tells it.
    std::filesystem::create_directory(images / "folder.img");
    std::ofstream(images / "empty.img", std::ios::binary).flush();
    const std::filesystem::path fifo = images / "fifo.img";
    // Opening a FIFO to read normally blocks until a writer appears, and none ever does here. The
    // file type therefore has to be checked without such an open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        const char* name;
        const char* text;
        const char* reason;
        const char* shown = nullptr; // the name as told, when not as it is
    } unusable[] = {
        {"missing.img", "Error: Could not open file: ", ": No such file or directory"},
        {"m\xfc.img", "Error: Could not open file: ", ": No such file or directory", "m\\xfc.img"},
        {"folder.img", "Error: The flash image is not a file: ", ": Is a directory"},
        {"fifo.img", "Error: The flash image is not a file: ", ": not a regular file (a FIFO)"},
        {"empty.img", "Error: The flash image file is empty: ", ""},
    };
    for (const auto& c : unusable)
    {
        SCOPED_TRACE(c.name);
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options();
        o.imagePath = (images / c.name).string().c_str();
        ScriptedMessageBox boxes{zyn::IDOK};
        // Started on a thread of its own only where it could wait.
        const int code = c.name == std::string("fifo.img")
                             ? zyn::test::WithinSecondsOf(fifo, [&] { return p.Start(o); })
                             : p.Start(o);
        EXPECT_EQ(code, 4);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text.str(),
                  c.text + (images / (c.shown ? c.shown : c.name)).string() + c.reason);
        EXPECT_EQ(sink.status, "Download Failed");
    }
    // Not even a link reset is allowed before these checks have passed; the trace would show it,
    // as it does at the start of a normal download.
    EXPECT_TRUE(sim.Trace().empty());
}

// An exception thrown by the view takes a different path from a reported failure: Start catches
// it, shows its text as an error box and returns 8 instead of 4. The host must be restored all the
// same.
TEST_F(FlashProgrammerTest, AnErrorEscapingTheDownloadGivesExitCode8AndRestoresTheHost)
{
    FlashSim::Config config = SimConfig();
    // This driver type has the write response switched off by the time the exception is thrown, so
    // the check below proves that it is really restored and was not merely left alone.
    config.driverType = 1;
    FlashSim sim(config);
    WriteImage(0x10000);
    FlashProgrammer p = Programmer(sim);
    sink.onStatus = [](const std::string& s) {
        if (s == "Downloading...")
            throw std::runtime_error("view went away");
    };
    ScriptedMessageBox boxes{zyn::IDOK};
    EXPECT_EQ(p.Start(Options()), 8);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "view went away");
    EXPECT_EQ(boxes.shown()[0].type & zyn::MB_ICONMASK, zyn::MB_ICONERROR);
    EXPECT_EQ(sink.status, "Download Failed") << "not the step it reached";
    EXPECT_EQ(sink.pos, 0);
    EXPECT_TRUE(sim.GetWriteResponseInDriver());
    // A flag left set here would make the programmer look busy after Start has returned.
    EXPECT_FALSE(p.DownloadInProgress());
    EXPECT_TRUE(sink.enabled);
}

// Restart lowers the flag to 0 around its two mode writes. When the second write is refused it
// must report failure and still raise the flag to 1; the device remains in programming mode, as
// the restart did not take place.
TEST_F(FlashProgrammerTest, RestartPutsTheFlagBackEvenWhenItsModeWriteFails)
{
    FlashSim sim(SimConfig());
    sim.StartInProgrammingMode();
    sim.FailWrite(0x30, 2);
    FlashProgrammer p = Programmer(sim);
    EXPECT_NE(p.Restart(), 0);
    EXPECT_EQ(sim.FlagAtModeWrites(), (std::vector<int>{0})); // the second write was refused
    EXPECT_EQ(sim.GetFlag(), 1);
    EXPECT_TRUE(sim.InProgrammingMode());

    FlashSim idle(SimConfig());
    FlashProgrammer q = Programmer(idle);
    EXPECT_EQ(q.Restart(), 0); // not in programming mode: nothing to do
    // A status read is all the traffic there is: no reset, no unlock and no mode write is sent to
    // a device that is not in programming mode.
    EXPECT_EQ(Condensed(idle.Trace()), (std::vector<std::string>{"R1"}));
}

TEST_F(FlashProgrammerTest, ChecksumRequestsUnlockFirstAndNativeUsbWarnsOnAFailedPoll)
{
    FlashSim::Config config = SimConfig();
    config.typeId = 5;
    FlashSim sim(config);
    sim.StartInProgrammingMode();
    std::fill(sim.Flash().begin(), sim.Flash().begin() + 0x100, std::uint8_t{0x02});
    FlashProgrammer p = Programmer(sim);
    std::uint32_t sum = 0;
    EXPECT_EQ(p.RequestChecksum(0x80, 0x100, sum), 0);
    // The second argument is a length, so the sum runs from 0x80 to 0x17F: 0x80 bytes of 0x02 give
    // 0x100 and 0x80 blank bytes of 0xFF give 0x7F80, together 0x8080.
    EXPECT_EQ(sum, 0x80u * 2 + 0x80u * 0xFF);
    EXPECT_TRUE(sim.Errors().empty());

    // Armed after the first request so that one passes; the next busy wait then reads a status of
    // 0.
    sim.FailStatusRead(0);
    ScriptedMessageBox boxes{zyn::IDOK};
    EXPECT_NE(p.RequestChecksum(0, 0x100, sum), 0);
    EXPECT_EQ(boxes.shown()[0].text,
              "Error: Checksum read failed.  Status = 0 received while waiting for busy bit to clear.");
    // The list is compared whole: this transport adds its read-timeout note to the error box, and
    // a direct checksum request gives no unlock-value warning, which belongs to a download.
    EXPECT_EQ(sink.warnings,
              (std::vector<std::string>{
                  "Note: timed-out waiting for sector-erase or checksum, is read timeout setting too small?"}));
}
// The checksum step reports why its busy wait failed: a device that stays
// busy sent no status at all.
TEST_F(FlashProgrammerTest, AChecksumWaitThatRunsOutSaysItTimedOut)
{
    struct Case
    {
        const char* name;
        bool verify; // VerifyChecksum, else RequestChecksum
        void (*setup)(FlashSim&);
        const char* box;
    };
    // VerifyChecksum and RequestChecksum share the reasons but word the start of the box
    // differently. A refused checksum command is told like a status of 0, because in neither case
    // did a timeout run out.
    const Case cases[] = {
        {"request, stays busy", false, [](FlashSim& s) { s.BusyNeverClears(); },
         "Error: Checksum read failed.  Timed out while waiting for busy bit to clear."},
        {"verify, stays busy", true, [](FlashSim& s) { s.BusyNeverClears(); },
         "Error: Checksum verification failed.  Timed out while waiting for busy bit to clear."},
        {"request, status 0", false, [](FlashSim& s) { s.FailStatusRead(0); },
         "Error: Checksum read failed.  Status = 0 received while waiting for busy bit to clear."},
        {"verify, status 0", true, [](FlashSim& s) { s.FailStatusRead(0); },
         "Error: Checksum verification failed.  Status = 0 received while waiting for busy bit to clear."},
        {"verify, command refused", true, [](FlashSim& s) { s.FailWrite(0x26); },
         "Error: Checksum verification failed.  Status = 0 received while waiting for busy bit to clear."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Keeps the wait of the stuck-busy cases at two seconds.
        settings.profile().WriteProfileInt("FlashLoader", "BusyTimeout", 2);
        FlashSim sim(SimConfig());
        sim.StartInProgrammingMode();
        c.setup(sim);
        FlashProgrammer p = Programmer(sim);
        ScriptedMessageBox boxes{zyn::IDOK};
        std::uint32_t sum = 0;
        EXPECT_NE(c.verify ? p.VerifyChecksum() : p.RequestChecksum(0, 0x100, sum), 0);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, c.box);
    }
}
} // namespace

namespace
{
using namespace flashtest;

// An adapter whose library is missing says so on every link reset, and one
// download resets the link several times: the user sees the box once.
TEST_F(FlashProgrammerTest, AMissingAdapterLibraryIsReportedOncePerDownload)
{
    // Nothing exists under this name, so the adapter's attempt to load its library fails each time
    // the link is reset.
    settings.profile().WriteProfileString("I2CPro", "Library", (library / "missing-adapter.so").string().c_str());
    I2CPro link(nullptr);
    WriteImage(0x8000);
    // Built directly on the real adapter class, because the missing library is the adapter's own
    // error and the simulator would not raise it.
    FlashProgrammer p(link, sink, settings.profile());
    const std::string libraryBox = "ERROR: USB-to-I2C Pro library ";
    {
        // The library box, then the download's own failure.
        ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
        EXPECT_EQ(p.Start(Options()), 4);
        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].text.str().rfind(libraryBox, 0), 0u) << shown[0].text.str();
        EXPECT_NE(shown[1].text.str().rfind(libraryBox, 0), 0u) << shown[1].text.str();
        EXPECT_EQ(sink.status, "Download Failed");
    }
    // The next download tells again.
    ScriptedMessageBox again{zyn::IDOK, zyn::IDOK};
    // The same programmer runs again, so whatever suppresses the repeated box has to be reset by
    // each Start and not kept for the life of the object. The scope above ends the first script,
    // which keeps the two counts apart.
    p.Start(Options());
    ASSERT_EQ(again.shown().size(), 2u);
    EXPECT_EQ(again.shown().front().text.str().rfind(libraryBox, 0), 0u);
}
} // namespace

namespace
{
using namespace flashtest;

// The default unlock values are placeholders: each download says so once
// (also a failed one); with the device's own values set there is no warning
// and those values reach the device.
TEST_F(FlashProgrammerTest, PlaceholderUnlockValuesAreNamedOncePerDownload)
{
    WriteImage(0x8000);
    {
        FlashSim sim(SimConfig());
        FlashProgrammer p = Programmer(sim);
        ScriptedMessageBox boxes;
        EXPECT_EQ(p.Start(Options()), 0);
        EXPECT_EQ(std::count(sink.warnings.begin(), sink.warnings.end(),
                             FlashProgrammer::kPlaceholderUnlockWarning),
                  1);
    }
    // Both downloads write to the same sink; without this the warning of the first would be
    // counted for the second.
    sink.warnings.clear();
    settings.profile().WriteProfileInt("FlashLoader", "UnlockValue1", 0x3C);
    settings.profile().WriteProfileInt("FlashLoader", "UnlockValue2", 0xC3);
    // The simulator has to expect the same two values as the settings. The empty error list at the
    // end, together with the successful download, shows that they were the ones sent.
    FlashSim::Config config = SimConfig();
    config.unlock1 = 0x3C;
    config.unlock2 = 0xC3;
    FlashSim sim(config);
    FlashProgrammer p = Programmer(sim);
    ScriptedMessageBox boxes;
    EXPECT_EQ(p.Start(Options()), 0);
    EXPECT_EQ(std::count(sink.warnings.begin(), sink.warnings.end(), FlashProgrammer::kPlaceholderUnlockWarning),
              0);
    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
}
} // namespace
