// Whole downloads of the small-projector loader against the simulated ASIC
// and its SPI NOR part: identification, erase, page programming, alignment.
#include "flash/vesk/VeskLoader.h"

#include "flash/devices/FlashDeviceTable.h"
#include "flash/vesk/VeskChipAccess.h"
#include "flash/vesk/VeskLoaderException.h"
#include "log/LogTestSupport.h"
#include "log/streams/tostream.h"
#include "sim/VeskSim.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using zyn::sim::SpiNorFlash;
using zyn::sim::VeskSim;
using zyn::test::FakeClock;
using zyn::test::RecordingStreambuf;
using zyn::test::TempDir;

class RecordingProgress final : public VeskLoaderProgress
{
public:
    void SetStatus(const CString& text) override { statuses.push_back(text.str()); }
    void SetProgressRange(int high) override { ranges.push_back(high); }
    void SetProgressPos(int pos) override { last = pos; }

    std::vector<std::string> statuses;
    std::vector<int> ranges;
    int last = 0;
};

class VeskLoaderTest : public testing::Test
{
protected:
    VeskLoaderTest() { table.LoadBuiltIn(true); }

    // An image whose bytes differ from their neighbours.
    std::vector<std::uint8_t> WriteImage(std::size_t size, unsigned seed = 3)
    {
        std::vector<std::uint8_t> image(size);
        std::uint32_t x = seed;
        for (auto& b : image)
        {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 16);
        }
        std::ofstream(imagePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return image;
    }

    // One download through a fresh access object, as the tool makes one per run.
    bool Run(VeskSim& sim, std::uint32_t start, std::uint32_t end, std::uint32_t rangeEnd = 0)
    {
        VeskChipAccess chip(sim, 0x36, log);
        VeskLoader loader(chip, log, progress, table);
        const bool ok = loader.Run(imagePath.string().c_str(), start, end, rangeEnd);
        error = loader.GetErrorText().str();
        misaligned = loader.IsMisaligned();
        sectorSize = loader.GetSectorSize();
        opcode = loader.GetEraseOpcode();
        return ok;
    }

    static std::vector<std::uint32_t> ErasedAt(VeskSim& sim)
    {
        std::vector<std::uint32_t> at;
        for (const SpiNorFlash::Erase& e : sim.Flash().Erases())
            at.push_back(e.address);
        return at;
    }

    static void ExpectClean(VeskSim& sim)
    {
        EXPECT_TRUE(sim.Flash().Violations().empty()) << sim.Flash().Violations().front();
        EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
    }

    FakeClock clock{1000};
    FlashDeviceTable table;
    TempDir folder;
    std::filesystem::path imagePath = folder / "vesk.bin";
    RecordingStreambuf logBuffer;
    tostream log{&logBuffer};
    RecordingProgress progress;
    std::string error;
    bool misaligned = false;
    std::uint32_t sectorSize = 0;
    std::uint8_t opcode = 0;
};

TEST_F(VeskLoaderTest, ACompleteDownloadLeavesTheFlashEqualToTheImage)
{
    VeskSim sim{VeskSim::Config{}}; // Winbond W25X80AL: 4 KB sectors erased with 0x20
    std::fill(sim.Flash().Memory().begin(), sim.Flash().Memory().end(), std::uint8_t{0x5A});
    const auto image = WriteImage(0x2345); // not a whole number of pages, nor of words

    ASSERT_TRUE(Run(sim, 0, 0x2345)) << error;

    const auto& flash = sim.Flash().Memory();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // The rest of the last sector is blank; beyond it the old contents stay.
    EXPECT_TRUE(std::all_of(flash.begin() + 0x2345, flash.begin() + 0x3000, [](auto b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(flash.begin() + 0x3000, flash.end(), [](auto b) { return b == 0x5A; }));
    EXPECT_THAT(ErasedAt(sim), ElementsAre(0u, 0x1000u, 0x2000u));
    EXPECT_EQ(sim.Flash().Erases()[0].opcode, 0x20);
    EXPECT_EQ(sim.Flash().Programs().size(), 36u);
    EXPECT_EQ(sim.Flash().Programs().back().length, 0x45u);
    // One write enable before every erase and every page.
    EXPECT_EQ(sim.Flash().WriteEnables(), 3 + 36);
    ExpectClean(sim);

    EXPECT_EQ(sim.Register(0x16), 7u);
    EXPECT_EQ(sim.Register(0x1F), 0u);
    EXPECT_EQ(sim.Writes(0x16), 2);
    EXPECT_THAT(progress.statuses,
                ElementsAre("Erasing flash..", "Erasing Address 0x0", "Erasing Address 0x1000", "Erasing Address 0x2000",
                            "Downloading data..", "Downloading Complete"));
    EXPECT_THAT(progress.ranges, ElementsAre(2, 35)); // whole sectors and pages, as counted
    EXPECT_EQ(progress.last, 36);
    const std::string& text = logBuffer.transcript;
    EXPECT_THAT(text, HasSubstr("VeskLoader::IdentifyVeskASIC\nDevice ID: 82 = KQZ3458-8\n"));
    EXPECT_THAT(text, HasSubstr("VeskLoader::IdentifyFlashDevice\n---- ReadFlashMfgDevID\nMFG id:239, DEV id:12308\n"));
    EXPECT_THAT(text, HasSubstr("{BeginWarning}Identified flash device as: Winbond W25X80AL\n{SetNormal}"));
    EXPECT_THAT(text, HasSubstr("VeskLoader::EraseFlashDevice\nVeskLoader::DownloadFlashImage\nopened file"
                                + imagePath.string() + "\n"));
}

TEST_F(VeskLoaderTest, AThousandBytesGoAsThreeWholePagesAndOneOf232)
{
    VeskSim sim{VeskSim::Config{}};
    const auto image = WriteImage(1000);
    ASSERT_TRUE(Run(sim, 0, 1000)) << error;

    std::vector<std::uint32_t> lengths, addresses;
    for (const SpiNorFlash::Program& p : sim.Flash().Programs())
    {
        lengths.push_back(p.length);
        addresses.push_back(p.address);
    }
    EXPECT_THAT(lengths, ElementsAre(256u, 256u, 256u, 232u));
    EXPECT_THAT(addresses, ElementsAre(0u, 0x100u, 0x200u, 0x300u));
    ASSERT_EQ(sim.FifoWords().size(), 250u);
    EXPECT_THAT(sim.FifoWords()[0], ElementsAre(image[3], image[2], image[1], image[0]));
    EXPECT_THAT(sim.FifoWords()[249], ElementsAre(image[999], image[998], image[997], image[996]));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), sim.Flash().Memory().begin()));
    ExpectClean(sim);
}

TEST_F(VeskLoaderTest, ARangeDownloadRewritesOnlyItsSectors)
{
    VeskSim sim{VeskSim::Config{}};
    const auto first = WriteImage(0x8000, 1);
    ASSERT_TRUE(Run(sim, 0, 0x8000)) << error;
    const auto second = WriteImage(0x8000, 2);
    const std::size_t erasesBefore = sim.Flash().Erases().size();

    ASSERT_TRUE(Run(sim, 0x2000, 0x5000, 0x5000)) << error;

    const auto& flash = sim.Flash().Memory();
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 0x2000, flash.begin()));
    EXPECT_TRUE(std::equal(second.begin() + 0x2000, second.begin() + 0x5000, flash.begin() + 0x2000));
    EXPECT_TRUE(std::equal(first.begin() + 0x5000, first.end(), flash.begin() + 0x5000));
    const std::vector<std::uint32_t> erased = ErasedAt(sim);
    EXPECT_THAT(std::vector<std::uint32_t>(erased.begin() + static_cast<long>(erasesBefore), erased.end()),
                ElementsAre(0x2000u, 0x3000u, 0x4000u));
    ExpectClean(sim);
}

TEST_F(VeskLoaderTest, AMisalignedStartIsRefusedWithTheSectorSizeOfThePart)
{
    VeskSim::Config config;
    config.flash.manufacturer = 0x20; // Numonyx M25P32: 64 KB sectors erased with 0xD8
    config.flash.device = 0x2016;
    config.flash.size = 0x400000;
    VeskSim sim{config};
    WriteImage(0x20000);

    EXPECT_FALSE(Run(sim, 0x1000, 0x11000, 0x11000));
    EXPECT_EQ(error, "start address or end address not aligned to sector boundary");
    EXPECT_TRUE(misaligned);
    EXPECT_EQ(sectorSize, 65536u);
    EXPECT_THAT(logBuffer.transcript, HasSubstr("start address or end address not aligned to sector boundary\n"
                                                "Sector boundary is 65536 bytes\n"));
    EXPECT_TRUE(sim.Flash().Erases().empty());
    EXPECT_TRUE(sim.Flash().Programs().empty());
    EXPECT_TRUE(progress.statuses.empty());

    // Aligned start, misaligned range end: refused as well.
    EXPECT_FALSE(Run(sim, 0x10000, 0x18000, 0x18000));
    EXPECT_TRUE(misaligned);
    // Both on 64 KB boundaries: erased with the part's own opcode.
    ASSERT_TRUE(Run(sim, 0x10000, 0x20000, 0x20000)) << error;
    EXPECT_THAT(ErasedAt(sim), ElementsAre(0x10000u));
    EXPECT_EQ(sim.Flash().Erases()[0].opcode, 0xD8);
    ExpectClean(sim);
}

// A flash part the table does not know has no trusted geometry: the
// download fails with the warning's text before anything is erased, and
// never reports completion.
TEST_F(VeskLoaderTest, APartMissingFromTheTableFailsTheDownloadBeforeTheFlashIsTouched)
{
    VeskSim::Config config;
    config.flash.manufacturer = 0x12;
    config.flash.device = 0x3456;
    VeskSim sim{config};
    std::fill(sim.Flash().Memory().begin(), sim.Flash().Memory().end(), std::uint8_t{0x5A});
    WriteImage(0x1800);

    EXPECT_FALSE(Run(sim, 0, 0x1800));
    EXPECT_EQ(error, "Cannot find information for this flash device");
    EXPECT_FALSE(misaligned);
    EXPECT_THAT(logBuffer.transcript, HasSubstr("MFG id:18, DEV id:13398\n"
                                                "Warning: Cannot find information for this flash device\n"));
    EXPECT_TRUE(sim.Flash().Erases().empty());
    EXPECT_TRUE(std::all_of(sim.Flash().Memory().begin(), sim.Flash().Memory().end(),
                            [](auto b) { return b == 0x5A; }));
    EXPECT_THAT(progress.statuses, testing::Not(testing::Contains("Downloading Complete")));
    EXPECT_NE(sim.Register(0x16), 7u) << "the flash stays out of run mode";
    ExpectClean(sim);
}

TEST_F(VeskLoaderTest, FailuresEndTheRunWithTheirText)
{
    struct Case
    {
        const char* name;
        std::function<void(VeskSim&)> fault;
        const char* error;
        bool erased; // whether sectors were erased before the failure
    };
    const Case cases[] = {
        {"missing image", [this](VeskSim&) { std::filesystem::remove(imagePath); },
         nullptr /* names the path */, false},
        {"write NACK", [](VeskSim& s) { s.FailWrite(8, 1); }, "WriteRegister: reg:0x8, value:0, write failed", false},
        // A flash part that stays busy answers no id: it cannot be identified.
        {"busy flash", [](VeskSim& s) { s.Flash().BusyForever(); }, "Cannot find information for this flash device",
         false},
        {"FIFO error while programming",
         [](VeskSim& s) { s.RaiseFlagsOn(0x02, 0x02); },
         "EnableFlashWrites: flash device FIFO error", true},
    };
    for (const Case& c : cases)
    {
        WriteImage(0x1000);
        VeskSim sim{VeskSim::Config{}};
        c.fault(sim);
        progress.statuses.clear();
        EXPECT_FALSE(Run(sim, 0, 0x1000)) << c.name;
        if (c.error)
            EXPECT_EQ(error, c.error) << c.name;
        else
            EXPECT_EQ(error, "image file doesn't exist: " + imagePath.string());
        EXPECT_FALSE(misaligned) << c.name;
        EXPECT_EQ(!sim.Flash().Erases().empty(), c.erased) << c.name;
        EXPECT_NE(sim.Register(0x16), 7u) << c.name;
        EXPECT_THAT(progress.statuses, testing::Not(testing::Contains("Downloading Complete"))) << c.name;
    }
}

TEST_F(VeskLoaderTest, AnUnknownAsicIsNamedAndTheDownloadGoesOn)
{
    VeskSim::Config config;
    config.asicId = 0x77;
    VeskSim sim{config};
    WriteImage(0x100);
    ASSERT_TRUE(Run(sim, 0, 0x100)) << error;
    EXPECT_THAT(logBuffer.transcript, HasSubstr("Device ID: 77 = Unknown Vesk ASIC: 0x77\n"));
}

TEST_F(VeskLoaderTest, ImageSizeOfAMissingFileThrows)
{
    WriteImage(123);
    EXPECT_EQ(VeskLoader::GetImageSize(imagePath.string().c_str()), 123u);
    const std::string missing = (folder / "none.bin").string();
    try
    {
        VeskLoader::GetImageSize(missing.c_str());
        ADD_FAILURE() << "no exception";
    }
    catch (const VeskLoaderException& e)
    {
        EXPECT_EQ(std::string(e.what()), "image file doesn't exist: " + missing);
    }
    // A folder is no image either.
    EXPECT_THROW(VeskLoader::GetImageSize(folder.path().string().c_str()), VeskLoaderException);
}
} // namespace
