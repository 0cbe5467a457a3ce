// What the flash loader writes: the download region of each mode, the sector
// span with its alignment questions, the image cache and the partial download
// that rewrites only the sectors that changed since the cached image.
#include "flash/FlashTestSupport.h"

#include "flash/programming/FlashImageCache.h"
#include "support/FullDisk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace
{
using namespace flashtest;
namespace fs = std::filesystem;

// 512 KB in eight 64 KB sectors; a part whose last sector is longer than
// the one before it; the uniform part with a list that ends with the part's
// size itself, as one of the built-in rows does; and a part whose list leaves
// out its low half.
const char* kPartialUniformTable =
    "\"Sim\", 0x0001, \"Uniform\", 0x22BA, 4, 3, 0x80000, 8, 0, 0x10000, 0x20000, 0x30000, 0x40000, 0x50000, "
    "0x60000, 0x70000\n"
    "\"Sim\", 0x0001, \"LongTail\", 0x2277, 4, 3, 0x80000, 3, 0, 0x10000, 0x20000\n"
    "\"Sim\", 0x0001, \"EndsAtSize\", 0x2278, 4, 3, 0x80000, 9, 0, 0x10000, 0x20000, 0x30000, 0x40000, 0x50000, "
    "0x60000, 0x70000, 0x80000\n"
    "\"Sim\", 0x0001, \"NoLowSectors\", 0x2279, 4, 3, 0x80000, 2, 0x40000, 0x60000\n";

// Describes a simulated part of the same size as the rows of the table above, 0x80000 bytes. Tests
// that need another row change deviceId on the returned copy, and those that need another sector
// layout change sectorStarts too, so the defaults here stay those of the uniform part.
FlashSim::Config UniformConfig()
{
    FlashSim::Config c;
    c.flashSize = 0x80000;
    c.expectedAlgorithm = 3; // 64 KB sectors by default
    return c;
}

// Adds to the programmer fixture a sector table of its own and a view of the two things a download
// leaves behind: the files in the cache folder beside the image and the start and size pairs in
// the simulator's trace. The tests compare both with the simulated flash after a run.
class FlashPartialDownloadTest : public FlashProgrammerTest
{
protected:
    // The table has to be in place before a test makes its programmer. A boot size of 0x10000 puts
    // the start of a region that skips the boot loader on the second sector of the uniform part;
    // tests that need another size set bootLoaderSize in their own options.
    FlashPartialDownloadTest()
    {
        WriteTable(kPartialUniformTable);
        bootSize = 0x10000; // one sector of the uniform part
    }

    // Replaces the image file with exactly these bytes, so a test can change the image between two
    // downloads. The stream is a temporary that closes at the end of the statement, which puts the
    // data in the file before the programmer opens it.
    void WriteBytes(const std::vector<std::uint8_t>& image)
    {
        std::ofstream(imagePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    // Lists what lies in the cache folder, whatever its name. The order is that of the directory
    // iterator and so unspecified, which is why tests check for a single file before they use the
    // first entry.
    std::vector<fs::path> CacheFiles() const
    {
        std::vector<fs::path> files;
        const fs::path folder = images / "FlashLoaderCache";
        // Before the first stored copy there may be no folder, and directory_iterator throws on a
        // missing path. An absent folder therefore counts as an empty one.
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                files.push_back(entry.path());
        return files;
    }

    // Reads a whole file as bytes. A file that can't be opened gives an empty vector and no error,
    // so comparing the result with a non-empty image also shows that the file exists.
    static std::vector<std::uint8_t> Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A download of the whole image by the loader, so the cache holds it.
    void DownloadComplete(FlashSim& sim)
    {
        FlashProgrammer p = Programmer(sim);
        ASSERT_EQ(p.Start(Options(FlashDownloadOptions::Complete)), 0) << sink.status;
        // A failed ASSERT in a helper returns from the helper alone, and the calling test goes on.
        // The count makes sure that the partial download which follows starts from exactly one
        // cached image.
        ASSERT_EQ(CacheFiles().size(), 1u);
        // Drops the lines of this preparing run, so that a later Logged check can be met only by
        // the download under test.
        sink.log.clear();
    }

    // The start and size values the device was given, in order.
    static std::vector<std::pair<std::string, std::string>> Announced(const FlashSim& sim)
    {
        // Pairs a W29 entry with a W2C entry directly behind it and strips the four characters of
        // the prefix. The payload has its low byte first: "00 00 03" stands for 0x030000. The loop
        // tests i + 1 against the size because size() - 1 would wrap around on an empty trace.
        std::vector<std::pair<std::string, std::string>> out;
        const auto& trace = sim.Trace();
        for (std::size_t i = 0; i + 1 < trace.size(); ++i)
            if (trace[i].rfind("W29 ", 0) == 0 && trace[i + 1].rfind("W2C ", 0) == 0)
                out.emplace_back(trace[i].substr(4), trace[i + 1].substr(4));
        return out;
    }
};

// Runs ComputeRegion without a device transfer. A usable region returns 0 and is reported both by
// the programmer and to the sink; a refused one returns 1 with a text, which goes to a message box
// and the log or to the status line, depending on the Report argument.
TEST_F(FlashPartialDownloadTest, RegionFollowsTheModeAndRefusesWhatCannotBeWritten)
{
    struct Case
    {
        const char* name;
        int mode;
        // Counts in complete mode alone. The partial row leaves it false and its region still
        // starts behind the boot loader.
        bool skip;
        std::uint32_t boot, rangeStart, rangeEnd;
        std::size_t imageSize;
        int result;
        // Compared only in rows whose result is 0; the refused rows hold zeros as fillers.
        std::uint32_t start, length;
        const char* problem;
    };
    // Skipping a boot loader of 0x4000 in an image of 0x20000 leaves 0x1C000 bytes. A range end is
    // inclusive, so 0x10000 to 0x1FFFF is 0x10000 bytes, and an end past the image is cut back:
    // 0x18000 - 0x10000 leaves 0x8000. Equal start and end are refused even though an inclusive
    // end would name one byte, and so is a start at the image size, the first offset without data.
    const Case cases[] = {
        {"partial skips the boot loader", 0, false, 0x4000, 0, 0, 0x20000, 0, 0x4000, 0x1C000, nullptr},
        {"complete with skip", 1, true, 0x8000, 0, 0, 0x20000, 0, 0x8000, 0x18000, nullptr},
        {"complete without skip", 1, false, 0x8000, 0, 0, 0x20000, 0, 0, 0x20000, nullptr},
        {"range, end inclusive", 2, false, 0, 0x10000, 0x1FFFF, 0x40000, 0, 0x10000, 0x10000, nullptr},
        {"range past the image end", 2, false, 0, 0x10000, 0x7FFFF, 0x18000, 0, 0x10000, 0x8000, nullptr},
        {"range start equal to end", 2, false, 0, 0x10000, 0x10000, 0x40000, 1, 0, 0,
         "Error: The starting location can't be greater than the ending location."},
        {"range start at the image end", 2, false, 0, 0x20000, 0x2FFFF, 0x20000, 1, 0, 0,
         "Error: The starting location can't be greater than the image size."},
        {"boot loader as large as the image", 0, false, 0x20000, 0, 0, 0x20000, 1, 0, 0,
         "Error: Flash image must be larger than Boot Loader area."},
    };
    FlashSim sim(UniformConfig());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteImage(c.imageSize);
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options(c.mode);
        o.skipBootLoader = c.skip;
        o.bootLoaderSize = c.boot;
        o.rangeStart = c.rangeStart;
        o.rangeEnd = c.rangeEnd;
        p.SetOptions(o);
        // SetOptions comes before this, so what is found in the log afterwards was put there by
        // the ComputeRegion call below.
        sink.log.clear();
        {
            ScriptedMessageBox boxes;
            // An answer is scripted just for the rows that must be refused; the usable regions are
            // expected to need no box.
            if (c.problem)
                boxes.Answer(zyn::IDOK);
            EXPECT_EQ(p.ComputeRegion(FlashProgrammer::Report::Boxes), c.result);
            if (c.problem)
            {
                ASSERT_EQ(boxes.shown().size(), 1u);
                EXPECT_EQ(boxes.shown()[0].text, c.problem);
                EXPECT_TRUE(sink.Logged(c.problem));
            }
        }
        if (c.result == 0)
        {
            EXPECT_EQ(p.RegionStart(), c.start);
            EXPECT_EQ(p.RegionLength(), c.length);
            EXPECT_EQ(sink.regionStart, c.start);
            EXPECT_EQ(sink.regionLength, c.length);
        }
        else
        {
            // While the user types, the same problem goes to the status line only.
            ScriptedMessageBox none;
            // The result is the same as with boxes, but no answer is scripted here because this
            // report must not stop the user with a dialog.
            EXPECT_EQ(p.ComputeRegion(FlashProgrammer::Report::StatusLine), 1);
            EXPECT_EQ(sink.status, c.problem);
        }
    }
    // A missing or empty image is no region, and nothing is said.
    FlashProgrammer p = Programmer(sim);
    // Both halves of this check return 1 like the refusals above, so a caller can't tell from the
    // result whether a text was given. Here no box is scripted and none may come up.
    FlashDownloadOptions o = Options();
    o.imagePath = (images / "missing.img").string().c_str();
    p.SetOptions(o);
    EXPECT_EQ(p.ComputeRegion(FlashProgrammer::Report::Boxes), 1);
    WriteImage(0);
    p.SetOptions(Options());
    EXPECT_EQ(p.ComputeRegion(FlashProgrammer::Report::Boxes), 1);
}

// Takes range downloads through a complete run. An end that lies inside a sector would make the
// erase destroy bytes outside the range, so the loader asks whether it may widen the range to the
// sector and, on OK, writes the image's bytes for the whole sector.
TEST_F(FlashPartialDownloadTest, RangeDownloadErasesItsSectorsAndAsksAboutUnalignedEnds)
{
    struct Case
    {
        const char* name;
        std::uint32_t start, end;
        // The last answer in a row belongs to the closing box: the question about leaving
        // programming mode after a success, or the notice that the download was cancelled. The
        // answers before it are for the alignment questions, so the aligned row needs just one.
        std::vector<int> answers; // after the Yes to the start warning
        int exitCode;
        // The widened range as the sink is told of it, with an inclusive end: 0x10000 to 0x1FFFE
        // becomes {0x10000, 0x1FFFF}. Empty where nothing moves.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;
        std::vector<std::uint32_t> erased;
        // Unlike the range end, writtenTo is exclusive, so it can serve directly as an end
        // iterator.
        std::uint32_t writtenFrom, writtenTo; // flash equal to the image there
        const char* question;
    };
    const char* endQuestion = "The ending location doesn't align with a flash sector boundary.  Is it ok to rewrite "
                              "to the end of the sector?";
    const char* startQuestion = "The starting location doesn't align with a flash sector boundary.  Is it ok to "
                                "rewrite from the start of the sector?";
    // The image is 0x78000 bytes long. In the row that ends past it, the range is cut to the
    // image's end, which lies inside the sector at 0x70000, and yet no alignment question comes:
    // there is no image data behind that end to rewrite. That sector is still erased as a whole.
    const Case cases[] = {
        {"aligned", 0x10000, 0x1FFFF, {zyn::IDOK}, 0, {}, {0x10000}, 0x10000, 0x20000, nullptr},
        {"end moved", 0x10000, 0x1FFFE, {zyn::IDOK, zyn::IDOK}, 0, {{0x10000, 0x1FFFF}}, {0x10000}, 0x10000,
         0x20000, endQuestion},
        {"start moved", 0x10001, 0x1FFFF, {zyn::IDOK, zyn::IDOK}, 0, {{0x10000, 0x1FFFF}}, {0x10000}, 0x10000,
         0x20000, startQuestion},
        {"two sectors, end past the image", 0x60000, 0xFFFFF, {zyn::IDOK}, 0, {}, {0x60000, 0x70000}, 0x60000,
         0x78000, nullptr},
        {"end question cancelled", 0x10000, 0x2FFFE, {zyn::IDCANCEL, zyn::IDOK}, 4, {}, {}, 0, 0, endQuestion},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlashSim sim(UniformConfig());
        // The fill differs from the 0xFF of erased flash, so an untouched sector can be told from
        // one that was erased and left blank.
        std::fill(sim.Flash().begin(), sim.Flash().end(), std::uint8_t{0x5A});
        const auto before = sim.Flash();
        const auto image = WriteImage(0x78000);
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options(FlashDownloadOptions::Range);
        o.fromCommandLine = false;
        o.rangeStart = c.start;
        o.rangeEnd = c.end;
        // Yes answers the warning that opens the run, which is why the alignment question is
        // looked for at index 1 of the shown boxes and not at index 0.
        ScriptedMessageBox boxes{zyn::IDYES};
        for (int answer : c.answers)
            boxes.Answer(answer);
        sink.log.clear();
        sink.moves.clear();

        EXPECT_EQ(p.Start(o), c.exitCode);

        EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
        EXPECT_EQ(sink.moves, c.moves);
        EXPECT_EQ(sim.Erased(), c.erased);
        const auto shown = boxes.shown();
        if (c.question)
        {
            ASSERT_GE(shown.size(), 2u);
            EXPECT_EQ(shown[1].text, c.question);
        }
        if (c.exitCode != 0)
        {
            EXPECT_EQ(shown.back().text, "Flash download cancelled.");
            EXPECT_EQ(sink.status, "Download Cancelled");
            EXPECT_EQ(sim.Flash(), before);
            EXPECT_TRUE(CacheFiles().empty());
            // A cancelled row has an empty erased list, and the checks below call front() and
            // back() on it, which is undefined for an empty vector.
            continue;
        }
        EXPECT_EQ(shown.back().text, "Ready to exit programming mode?");
        // With 64 KB sectors the address shifted right by 16 is the sector number: 0x60000 and
        // 0x70000 give "Rewriting sectors 6 to 7".
        EXPECT_TRUE(sink.Logged(CString::Formatted("Rewriting sectors %d to %d", static_cast<int>(c.erased.front() >> 16),
                                                   static_cast<int>(c.erased.back() >> 16))
                                    .str()));
        // The region went to the device, nothing else changed.
        const auto& flash = sim.Flash();
        EXPECT_TRUE(std::equal(image.begin() + c.writtenFrom, image.begin() + c.writtenTo, flash.begin() + c.writtenFrom));
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + c.erased.front(), flash.begin()));
        // One past the last erased byte. For the row with two sectors this is 0x80000, so 0x78000
        // to 0x7FFFF must read 0xFF: erased with its sector but not covered by the image. In the
        // other rows writtenTo equals this value and the blank stretch is empty.
        const std::uint32_t erasedEnd = c.erased.back() + 0x10000;
        EXPECT_TRUE(std::all_of(flash.begin() + c.writtenTo, flash.begin() + erasedEnd, [](auto b) { return b == 0xFF; }));
        EXPECT_TRUE(std::equal(before.begin() + erasedEnd, before.end(), flash.begin() + erasedEnd));
        // The expected checksum follows a moved range, so the verify holds.
        EXPECT_EQ(p.RegionStart(), c.writtenFrom);
        // For the range cut at the image's end this is 0x78000 - 0x60000 = 0x18000, not the
        // 0x20000 bytes that were erased.
        EXPECT_EQ(p.RegionLength(), c.writtenTo - c.writtenFrom);
        // A range download keeps the whole image as the cache.
        ASSERT_EQ(CacheFiles().size(), 1u);
        EXPECT_EQ(Read(CacheFiles()[0]), image);
        // The images folder is shared by the rows. Without this the next row would not start from
        // an empty cache, and the cancelled row could not show that it stores nothing.
        fs::remove_all(images / "FlashLoaderCache");
    }
}

// Erase all widens the erase to the end of the part but not the data sent. It runs once with a
// sector list of eight starts and once with a ninth entry equal to the part size, and both must
// give the same erases.
TEST_F(FlashPartialDownloadTest, EraseAllClearsThePartBehindTheImageAndWritesOnlyTheImage)
{
    for (const std::uint32_t deviceId : {0x22BAu, 0x2278u})
    {
        SCOPED_TRACE(deviceId);
        FlashSim::Config config = UniformConfig();
        config.deviceId = deviceId;
        FlashSim sim(config);
        std::fill(sim.Flash().begin(), sim.Flash().end(), std::uint8_t{0x5A});
        const auto before = sim.Flash();
        const auto image = WriteImage(0x28000);
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options(FlashDownloadOptions::Complete);
        o.bootLoaderSize = 0x10000;
        o.eraseAll = true;
        ScriptedMessageBox boxes; // none expected

        EXPECT_EQ(p.Start(o), 0) << sink.status;

        // Every sector behind the boot loader, and no erase at the part's
        // size: nothing lies there.
        EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
        EXPECT_EQ(sim.Erased(),
                  (std::vector<std::uint32_t>{0x10000, 0x20000, 0x30000, 0x40000, 0x50000, 0x60000, 0x70000}));
        const auto& flash = sim.Flash();
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x10000, flash.begin()));
        EXPECT_TRUE(std::equal(image.begin() + 0x10000, image.end(), flash.begin() + 0x10000));
        EXPECT_TRUE(std::all_of(flash.begin() + 0x28000, flash.end(), [](auto b) { return b == 0xFF; }));
        // Adds up the data writes to show that the blank sectors behind the image are not filled
        // by sending bytes: the image of 0x28000 less the boot loader of 0x10000 gives 0x18000.
        int sent = 0;
        for (int n : sim.DataWriteLengths())
            sent += n;
        EXPECT_EQ(sent, 0x18000);
        // A zero-based index: the sector at 0x70000 is number 7. The extra entry of the second
        // table row must not raise it to 8.
        EXPECT_EQ(p.LastSector(), 7u);
    }
}

// The list of this part begins at 0x40000. Not skipping the boot loader puts the region's start at
// 0, so the search for the sector that holds it finds no start at or below that address. The run
// must end there, before an erase.
TEST_F(FlashPartialDownloadTest, ARegionBelowThePartsFirstSectorStopsWithItsMessage)
{
    FlashSim::Config config = UniformConfig();
    config.deviceId = 0x2279;
    FlashSim sim(config);
    WriteImage(0x50000);
    FlashProgrammer p = Programmer(sim);
    FlashDownloadOptions o = Options(FlashDownloadOptions::Complete);
    o.skipBootLoader = false;
    ScriptedMessageBox boxes{zyn::IDOK};
    EXPECT_EQ(p.Start(o), 4);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Error: no flash sector starts at or below 0x0.");
    EXPECT_TRUE(sink.Logged("Error: no flash sector starts at or below 0x0."));
    EXPECT_EQ(sink.status, "Download Failed");
    EXPECT_TRUE(sim.Erased().empty());
    // An early stop has to leave the driver setting and the sink in a usable state, just as a
    // finished run does; otherwise the next attempt would start from a half set up session.
    EXPECT_TRUE(sim.GetWriteResponseInDriver());
    EXPECT_TRUE(sink.enabled);
}

// A boot size of 0x4000 makes the region begin inside the first sector, 0 to 0xFFFF. Erasing that
// sector would take the boot loader with it, so this is an error and not a question as for a
// range. The proposed 64 KB is the next boundary, 0x10000.
TEST_F(FlashPartialDownloadTest, ABootLoaderSizeOffASectorBoundaryStopsBeforeErasing)
{
    for (const int mode : {FlashDownloadOptions::Partial, FlashDownloadOptions::Complete})
    {
        SCOPED_TRACE(mode);
        FlashSim sim(UniformConfig());
        WriteImage(0x40000);
        // A cache, so partial mode gets as far as the span.
        fs::create_directories(images / "FlashLoaderCache");
        // The loop comes here twice with the same file name, and copy_file without
        // overwrite_existing reports an error when the target exists.
        fs::copy_file(imagePath, images / "FlashLoaderCache" / "20240101_120000", fs::copy_options::overwrite_existing);
        // The flash gets the bytes of the cache copy, so the checksum comparison in partial mode
        // succeeds. Otherwise the run would stop at the offer of a complete download and not reach
        // the boot size check.
        std::copy_n(Read(imagePath).begin(), 0x40000, sim.Flash().begin());
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options(mode);
        o.bootLoaderSize = 0x4000; // 16 KB on a part whose first sector is 64 KB
        ScriptedMessageBox boxes{zyn::IDOK};
        // The fixture's sink outlives the iteration, so the count is set back for the exact
        // comparison with 1 below.
        sink.focusRequests = 0;
        EXPECT_EQ(p.Start(o), 4);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "Error: Selected Boot Loader size is not on a sector boundary\n"
                                         "Choose another size (try 64 KB) or un-check Skip Boot Loader box");
        EXPECT_EQ(sink.status, "Boot Loader Size Error");
        EXPECT_EQ(sink.focusRequests, 1);
        EXPECT_TRUE(sink.enabled);
        EXPECT_TRUE(sim.Erased().empty());
        EXPECT_TRUE(sim.GetWriteResponseInDriver());
        EXPECT_EQ(p.Options().mode, mode);
    }
}

// A complete download fills the flash and the cache with the first image; the image is then edited
// and downloaded in partial mode. The loader first checks that the device still matches the cache,
// then compares image and cache sector by sector, and erases and sends just the sectors that
// differ.
TEST_F(FlashPartialDownloadTest, PartialDownloadRewritesOnlyTheChangedSectors)
{
    FlashSim sim(UniformConfig());
    auto image = WriteImage(0x78000);
    DownloadComplete(sim);

    // Four bytes change inside the sector at 0x30000; the image also grows
    // into the last sector.
    for (std::size_t i = 0x30000; i < 0x30004; ++i)
        image[i] ^= 0xFF;
    // The cache ends at 0x78000, so the sector at 0x70000 differs because the image now has bytes
    // there which the cache lacks. The changed part of that sector begins at 0x78000, but it is
    // erased whole and sent again from 0x70000.
    image.resize(0x7C000, 0x33);
    WriteBytes(image);
    const auto before = sim.Flash();
    // Separates the two downloads: the erases, data writes and announcements checked below must be
    // those of the partial run alone.
    sim.ClearTrace();
    FlashProgrammer p = Programmer(sim);
    FlashDownloadOptions o = Options(FlashDownloadOptions::Partial);
    o.bootLoaderSize = 0x10000;
    EXPECT_EQ(p.Start(o), 0) << sink.status;

    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
    EXPECT_TRUE(sink.Logged("Changed sectors: 0x30000, 0x70000"));
    EXPECT_EQ(sim.Erased(), (std::vector<std::uint32_t>{0x30000, 0x70000}));
    EXPECT_EQ(p.ChangedSectors(), (std::vector<std::uint32_t>{0x30000, 0x70000}));
    // Exactly those sectors were sent: all of the first, the image's part of the last.
    EXPECT_EQ(Announced(sim).size(), 4u + 2u + 1u); // 4 cache pieces, 2 sectors, the verify
    EXPECT_EQ(Announced(sim)[4], (std::pair<std::string, std::string>{"00 00 03", "00 00 01"}));
    // Start 0x070000 and size 0x00C000, low byte first: the last sector is sent up to the image's
    // end at 0x7C000 and not up to the sector's end at 0x80000.
    EXPECT_EQ(Announced(sim)[5], (std::pair<std::string, std::string>{"00 00 07", "00 C0 00"}));
    int sentBytes = 0;
    for (int n : sim.DataWriteLengths())
        sentBytes += n;
    EXPECT_EQ(sentBytes, 0x10000 + 0xC000);
    EXPECT_TRUE(std::equal(image.begin() + 0x10000, image.end(), sim.Flash().begin() + 0x10000));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x30000, sim.Flash().begin()));
    // The sectors between the two changed ones. Together with the check from 0 to 0x30000 above,
    // this covers the flash that the partial run has to leave alone.
    EXPECT_TRUE(std::equal(before.begin() + 0x40000, before.begin() + 0x70000, sim.Flash().begin() + 0x40000));
    EXPECT_EQ(sink.status, "Download complete.");
    EXPECT_FALSE(sim.InProgrammingMode());
    EXPECT_EQ(p.Options().mode, FlashDownloadOptions::Partial);

    // One copy again: the new image.
    const auto files = CacheFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Read(files[0]), image);
}

// With nothing to send, the run still goes through its other stages: the device is checked against
// the cache in four pieces, the region is verified once, and the device is restarted.
TEST_F(FlashPartialDownloadTest, AnUnchangedImageSendsNothingButStillVerifiesAndRestarts)
{
    FlashSim sim(UniformConfig());
    WriteImage(0x40000);
    DownloadComplete(sim);
    sim.ClearTrace();
    // The preparing download may already have restarted the device, so the count is compared with
    // its value here rather than with 1.
    const int restarts = sim.Restarts();
    FlashProgrammer p = Programmer(sim);
    EXPECT_EQ(p.Start(Options(FlashDownloadOptions::Partial)), 0) << sink.status;
    EXPECT_TRUE(sink.Logged("No sectors have changed!"));
    EXPECT_TRUE(sim.Erased().empty());
    EXPECT_TRUE(sim.DataWriteLengths().empty());
    const auto trace = Condensed(sim.Trace());
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "W28 01"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "W25 data"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "W2F 03"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "W26 01"), 4 + 1); // cache pieces and the verify
    EXPECT_EQ(sim.Restarts(), restarts + 1);
}

// Partial mode depends on a cached copy that equals what the device holds. Without a copy, or with
// flash that differs from it, comparing sectors would say nothing about the device, so the user is
// offered a complete download instead. Cancel ends with code 4 and leaves flash and cache as they
// were.
TEST_F(FlashPartialDownloadTest, MissingOrMismatchedCacheOffersACompleteDownload)
{
    struct Case
    {
        const char* name;
        bool cache;     // a cache file exists
        bool mismatch;  // the flash no longer matches it
        int answer;
        int exitCode;
        const char* question;
        const char* status;
    };
    const char* missing = "Partial download not available due to missing cache file.\n\nContinue with full download?";
    const char* differs = "Partial download not available due to checksum mismatch between cache file and projector."
                          "\n\nContinue with full download?";
    const Case cases[] = {
        {"missing, cancelled", false, false, zyn::IDCANCEL, 4, missing, "Download Cancelled"},
        {"missing, complete instead", false, false, zyn::IDOK, 0, missing, "Download complete."},
        {"mismatch, cancelled", true, true, zyn::IDCANCEL, 4, differs, "Download Cancelled"},
        {"mismatch, complete instead", true, true, zyn::IDOK, 0, differs, "Download complete."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(images / "FlashLoaderCache");
        FlashSim sim(UniformConfig());
        const auto image = WriteImage(0x40000);
        if (c.cache)
        {
            fs::create_directories(images / "FlashLoaderCache");
            fs::copy_file(imagePath, images / "FlashLoaderCache" / "20240101_120000");
            std::copy(image.begin(), image.end(), sim.Flash().begin());
            // A single bit inside the compared region, 0x10000 to 0x3FFFF. A change below 0x10000
            // would lie in the boot loader, which the comparison skips.
            if (c.mismatch)
                sim.Flash()[0x2F000] ^= 0x01;
        }
        const auto cacheBefore = CacheFiles();
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options(FlashDownloadOptions::Partial);
        o.bootLoaderSize = 0x10000;
        o.eraseAll = true; // not for the complete download that replaces a partial one
        ScriptedMessageBox boxes{c.answer};
        sink.log.clear();

        EXPECT_EQ(p.Start(o), c.exitCode);

        ASSERT_GE(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, c.question);
        // The type value can carry icon and default button bits beside the button set; the mask
        // leaves just the buttons.
        EXPECT_EQ(boxes.shown()[0].type & zyn::MB_TYPEMASK, zyn::MB_OKCANCEL);
        EXPECT_TRUE(sink.Logged(c.answer == zyn::IDOK ? "User Confirmed." : "User cancelled."));
        EXPECT_EQ(sink.status, c.status);
        // The complete download runs with a changed mode, which must not stay in the options: the
        // next start would otherwise be a complete one without being asked for.
        EXPECT_EQ(p.Options().mode, FlashDownloadOptions::Partial); // the user's mode comes back
        EXPECT_TRUE(p.Options().eraseAll);
        EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
        if (c.answer == zyn::IDOK)
        {
            // The image ends at 0x40000, so the list stops at 0x30000 although eraseAll is set.
            // With erase all in force, the sectors 0x40000 to 0x70000 would be here as well.
            EXPECT_EQ(sim.Erased(), (std::vector<std::uint32_t>{0x10000, 0x20000, 0x30000}));
            EXPECT_TRUE(std::equal(image.begin() + 0x10000, image.end(), sim.Flash().begin() + 0x10000));
            ASSERT_EQ(CacheFiles().size(), 1u);
            EXPECT_EQ(Read(CacheFiles()[0]), image);
        }
        else
        {
            EXPECT_TRUE(sim.Erased().empty());
            // Compares names, so a cancelled run may neither drop the old copy nor store one under
            // a new time.
            EXPECT_EQ(CacheFiles(), cacheBefore);
            // Nothing was sent before the missing-cache question.
            if (!c.cache)
            {
                EXPECT_TRUE(sim.Trace().empty());
            }
        }
    }
}

// A checksum that can't be read is not the same as one that differs: there is no offer of a
// complete download, and the run ends with code 4.
TEST_F(FlashPartialDownloadTest, AFailedCacheChecksumStopsTheDownload)
{
    FlashSim sim(UniformConfig());
    WriteImage(0x40000);
    DownloadComplete(sim);
    sim.FailWrite(0x26, 0);
    FlashProgrammer p = Programmer(sim);
    ScriptedMessageBox boxes{zyn::IDOK, zyn::IDOK};
    EXPECT_EQ(p.Start(Options(FlashDownloadOptions::Partial)), 4);
    ASSERT_EQ(boxes.shown().size(), 2u);
    // Two levels report in turn, first the one that waits for the device and then its caller, so
    // the script holds two answers.
    EXPECT_EQ(boxes.shown()[0].text,
              "Error: Checksum read failed.  Status = 0 received while waiting for busy bit to clear.");
    EXPECT_EQ(boxes.shown()[1].text, "Error: Unable to read Flash checksum.");
    EXPECT_EQ(sink.status, "Download Failed");
    // This failure leaves the device in programming mode, whereas a successful partial download
    // takes it out.
    EXPECT_TRUE(sim.InProgrammingMode());
}

// Checks how the comparison of device and cache is split. The length is the cache size less the
// region's start, divided by the stored piece count and rounded down to an even number; the last
// piece takes the remainder.
TEST_F(FlashPartialDownloadTest, TheCacheIsCheckedInModulatorPieces)
{
    struct Case
    {
        std::size_t cacheSize;
        std::uint32_t regionStart;
        int modulator; // -1: not stored
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
    };
    // In the first row 0x400000 - 0x4000 = 0x3FC000, and a quarter of it is 0xFF000. In the odd
    // row 0x10007 / 2 = 0x8003 becomes 0x8002, which leaves 0x10007 - 0x8002 = 0x8005 for the last
    // piece. For the row of 5 bytes, 5 / 4 gives 1, too little for a piece, so the 5 bytes stay
    // together.
    const Case cases[] = {
        {0x400000, 0x4000, -1, {{0x4000, 0xFF000}, {0x103000, 0xFF000}, {0x202000, 0xFF000}, {0x301000, 0xFF000}}},
        {0x400000, 0x4000, 3, {{0x4000, 0x154000}, {0x158000, 0x154000}, {0x2AC000, 0x154000}}},
        // An odd piece is made even; the last piece takes what is left.
        {0x10007, 0, 2, {{0, 0x8002}, {0x8002, 0x8005}}},
        // Pieces of less than 2 bytes: one piece.
        {0x4005, 0x4000, 4, {{0x4000, 5}}},
        // No piece count, or a nonsensical one: one piece, never a division by 0.
        {0x8000, 0x4000, 0, {{0x4000, 0x4000}}},
        {0x8000, 0x4000, -5, {{0x4000, 0x4000}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.modulator);
        // The profile is shared by the rows, and a run without a stored count writes one. Deleting
        // the key first makes -1 really mean "not stored".
        settings.profile().DeleteKey("FlashLoader", "CheckSumModulator");
        if (c.modulator != -1)
            settings.profile().WriteProfileInt("FlashLoader", "CheckSumModulator", c.modulator);
        FlashSim::Config config = UniformConfig();
        config.flashSize = 0x400000;
        config.checksumBusyMs = 0;
        FlashSim sim(config);
        // VerifyDeviceAgainstCache is called directly here, without Start, so the simulator has to
        // be put in programming mode by hand.
        sim.StartInProgrammingMode();
        std::vector<std::uint8_t> cache(c.cacheSize);
        // The first term repeats after 256 bytes; the second changes every 512 bytes and breaks
        // that repetition, so stretches of the data differ from each other.
        for (std::size_t i = 0; i < cache.size(); ++i)
            cache[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
        std::copy(cache.begin(), cache.end(), sim.Flash().begin());
        // The same file serves as image and as cache: ComputeRegion needs an image for its region,
        // and the comparison is then given this path as the cache.
        WriteBytes(cache);
        FlashProgrammer p = Programmer(sim);
        FlashDownloadOptions o = Options(FlashDownloadOptions::Partial);
        o.bootLoaderSize = c.regionStart;
        p.SetOptions(o);
        // This sets the region start from which the comparison begins, so it has to come before
        // the call below.
        ASSERT_EQ(p.ComputeRegion(FlashProgrammer::Report::Boxes), 0);

        EXPECT_EQ(p.VerifyDeviceAgainstCache(imagePath.string().c_str()), 0);

        std::vector<std::pair<std::string, std::string>> want;
        // Formats an address the way the trace shows it, low byte first: 0x103000 becomes "00 30
        // 10".
        const auto le = [](std::uint32_t v) {
            return CString::Formatted("%02X %02X %02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF).str();
        };
        for (const auto& [start, length] : c.pieces)
            want.emplace_back(le(start), le(length));
        EXPECT_EQ(Announced(sim), want);
        EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
        if (c.modulator == -1)
        {
            // The default of 4 is stored on first use. The fallback of 0 passed here could not be
            // mistaken for it.
            EXPECT_EQ(settings.profile().GetProfileInt("FlashLoader", "CheckSumModulator", 0), 4u);
        }
    }
}

// Calls the two comparisons directly. The device check returns 0 for a match and 2 for a
// difference, an unusable cache or a missing one; the sector check treats a cache that is too
// short or absent as different, so in doubt a sector is rewritten.
TEST_F(FlashPartialDownloadTest, CacheComparisonFindsDifferencesAndShorterCaches)
{
    FlashSim::Config config = UniformConfig();
    config.flashSize = 0x20000;
    FlashSim sim(config);
    sim.StartInProgrammingMode();
    std::vector<std::uint8_t> cache(0x10000, 0x11);
    std::copy(cache.begin(), cache.end(), sim.Flash().begin());
    const fs::path cachePath = images / "cache.bin";
    std::ofstream(cachePath, std::ios::binary).write(reinterpret_cast<const char*>(cache.data()), 0x10000);
    WriteImage(0x18000);
    FlashProgrammer p = Programmer(sim);
    FlashDownloadOptions o = Options(FlashDownloadOptions::Partial);
    o.bootLoaderSize = 0x4000;
    p.SetOptions(o);
    ASSERT_EQ(p.ComputeRegion(FlashProgrammer::Report::Boxes), 0);
    // The image has 0x18000 bytes but the cache 0x10000. The device is compared over the cache's
    // extent, 0x4000 to 0xFFFF, so the flash behind it has no influence on the match.
    EXPECT_EQ(p.VerifyDeviceAgainstCache(cachePath.string().c_str()), 0);
    // The last byte that the cache covers, which shows that the comparison runs to its very end.
    sim.Flash()[0xFFFF] = 0x12;
    EXPECT_EQ(p.VerifyDeviceAgainstCache(cachePath.string().c_str()), 2);
    // A cache that ends before the region starts cannot match.
    std::filesystem::resize_file(cachePath, 0x3000);
    EXPECT_EQ(p.VerifyDeviceAgainstCache(cachePath.string().c_str()), 2);
    EXPECT_EQ(p.VerifyDeviceAgainstCache((images / "none").string().c_str()), 2);

    // Sector comparison, with the optional dump of the differing bytes.
    const CString image = imagePath.string().c_str();
    // The cache becomes the first 0x8000 bytes of the image. The vector returned by Read lives
    // until the end of the full statement, so its data pointer is valid during the write.
    std::ofstream(cachePath, std::ios::binary).write(reinterpret_cast<const char*>(Read(imagePath).data()), 0x8000);
    // 0x4000 + 0x4000 ends exactly at the cache's end and still counts as covered; the next call
    // reaches 0xA000 and does not.
    EXPECT_FALSE(p.SectorDiffers(image, cachePath.string().c_str(), 0x4000, 0x4000));
    EXPECT_TRUE(p.SectorDiffers(image, cachePath.string().c_str(), 0x6000, 0x4000)); // the cache ends at 0x8000
    EXPECT_TRUE(p.SectorDiffers(image, (images / "none").string().c_str(), 0, 0x10));
    // Differences were found above without a dump, because the setting is off unless it is stored.
    EXPECT_TRUE(sink.diffs.empty());
    settings.profile().WriteProfileInt("FlashLoader", "DumpSectorDiff", 1);
    auto changed = Read(imagePath);
    changed[0x4001] ^= 0x40;
    WriteBytes(changed);
    EXPECT_TRUE(p.SectorDiffers(image, cachePath.string().c_str(), 0x4000, 0x10));
    ASSERT_EQ(sink.diffs.size(), 1u);
    // The first half of a dump holds the image's bytes, the second the cache's. The sector starts
    // at 0x4000, so the changed byte at 0x4001 has index 1, and flipping the same bit again gives
    // the value still in the cache.
    EXPECT_EQ(sink.diffs[0].first, std::vector<std::uint8_t>(changed.begin() + 0x4000, changed.begin() + 0x4010));
    EXPECT_EQ(sink.diffs[0].second[1], static_cast<std::uint8_t>(changed[0x4001] ^ 0x40));
}

TEST_F(FlashPartialDownloadTest, SectorsEndWithAShortBlockAndTheLastSectorRunsToThePartsEnd)
{
    // Native USB sends 56-byte blocks: a 64 KB sector ends with one of 16.
    // The part's last sector is 0x60000 bytes long while the one before it
    // has 0x10000: a change deep inside it must be found and rewritten.
    FlashSim::Config config = UniformConfig();
    // The simulator gets the same starts as the LongTail row of the table. The last one, 0x20000,
    // has no successor, so its length must come from the part's size: 0x80000 - 0x20000 = 0x60000.
    config.sectorStarts = {0, 0x10000, 0x20000};
    config.deviceId = 0x2277;
    config.typeId = 5;
    config.maxMsgSize = 64;
    FlashSim sim(config);
    auto image = WriteImage(0x60000);
    DownloadComplete(sim);
    image[0x10020] ^= 0x01;
    // If the last sector were taken to be as long as the one before it, it would end at 0x30000
    // and this change would be missed.
    image[0x5F000] ^= 0x01;
    WriteBytes(image);
    sim.ClearTrace();
    FlashProgrammer p = Programmer(sim);
    FlashDownloadOptions o = Options(FlashDownloadOptions::Partial);
    o.bootLoaderSize = 0x10000;
    EXPECT_EQ(p.Start(o), 0) << sink.status;
    EXPECT_TRUE(sink.Logged("Changed sectors: 0x10000, 0x20000"));
    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
    EXPECT_TRUE(std::equal(image.begin() + 0x10000, image.end(), sim.Flash().begin() + 0x10000));
    // Blocks don't run across a sector's end. 0x10000 bytes make 1170 blocks of 56 and one of 16;
    // the image's 0x40000 bytes in the last sector make 4681 blocks of 56 and one of 8.
    std::vector<int> want(0x10000 / 56, 56);
    want.push_back(0x10000 % 56);
    want.insert(want.end(), 0x40000 / 56, 56);
    want.push_back(0x40000 % 56);
    EXPECT_EQ(sim.DataWriteLengths(), want);
}

// The cache may be replaced only after the verify has succeeded. Had a failed run stored the new
// image, the cache would describe contents that the device was not shown to hold.
TEST_F(FlashPartialDownloadTest, AFailedDownloadLeavesTheCacheAsItWas)
{
    FlashSim sim(UniformConfig());
    auto image = WriteImage(0x40000);
    DownloadComplete(sim);
    const auto files = CacheFiles();
    const auto cached = Read(files[0]);
    image[0x20000] ^= 0x01;
    WriteBytes(image);
    for (const int mode : {FlashDownloadOptions::Partial, FlashDownloadOptions::Complete})
    {
        SCOPED_TRACE(mode);
        // Set again for both modes. The byte goes wrong after it was programmed, so erase and data
        // writes succeed and the fault shows up in the final checksum alone.
        sim.CorruptAfterProgram(0x20010);
        FlashProgrammer p = Programmer(sim);
        ScriptedMessageBox boxes{zyn::IDOK};
        EXPECT_EQ(p.Start(Options(mode)), 4);
        EXPECT_EQ(boxes.shown().back().text,
                  "Error: Checksum verification failed.  Expected doesn't match Returned Checksum.");
        EXPECT_EQ(CacheFiles(), files);
        EXPECT_EQ(Read(files[0]), cached);
    }
}

// Goes through three downloads: one that fills the cache, one on a full disk and one with space
// again. Failing to store the copy is a warning and not a failed download, but the old copy must
// go too, since the device has moved on to the new image.
TEST_F(FlashPartialDownloadTest, ACacheThatCannotBeWrittenIsToldAndLeavesNoCopyToTrust)
{
    zyn::test::FullDisk disk;
    // Moves the image to the small disk. The cache folder lies beside the image, so it follows.
    imagePath = disk / "image.img";
    const fs::path folder = disk / "FlashLoaderCache";
    const auto names = [&folder]
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    };
    FlashSim sim(UniformConfig());
    auto image = WriteImage(0x18000);
    {
        FlashProgrammer p = Programmer(sim);
        ASSERT_EQ(p.Start(Options(FlashDownloadOptions::Complete)), 0) << sink.status;
    }
    ASSERT_EQ(names().size(), 1u);
    // A file of the user's, written while there is still room; it has to outlast both the failed
    // store and the later good one.
    std::ofstream(folder / "notes-for-the-board.txt") << "mine";
    image[0x12000] ^= 0x01;
    WriteBytes(image);
    sink.warnings.clear();

    // Comes after the changed image was written, so what fails for lack of space is the cached
    // copy and not the image.
    disk.Fill();
    {
        FlashProgrammer p = Programmer(sim);
        EXPECT_EQ(p.Start(Options(FlashDownloadOptions::Complete)), 0) << "the device holds the image";
    }
    const std::string told = "Warning: the image could not be kept in " + folder.string() +
                             "/; the next partial download will offer a complete one.";
    // Exactly one warning: the failure may be neither silent nor repeated.
    EXPECT_EQ(std::count(sink.warnings.begin(), sink.warnings.end(), told), 1);
    // Neither the old copy (the device no longer holds it) nor a part of the new one.
    EXPECT_EQ(names(), (std::set<std::string>{"notes-for-the-board.txt"}));
    EXPECT_EQ(Read(imagePath), image);
    EXPECT_EQ(Read(folder / "notes-for-the-board.txt"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));

    disk.Free();
    sink.warnings.clear();
    {
        FlashProgrammer p = Programmer(sim);
        ASSERT_EQ(p.Start(Options(FlashDownloadOptions::Complete)), 0) << sink.status;
    }
    EXPECT_EQ(std::count(sink.warnings.begin(), sink.warnings.end(), told), 0);
    const CString cached = FlashImageCache(imagePath.string().c_str()).FindCacheFile();
    ASSERT_FALSE(cached.IsEmpty());
    // The other file in the folder has a name that can stand in for a copy when there is none, so
    // the contents are compared as well as the path being non-empty.
    EXPECT_EQ(Read(cached.str()), image);
    EXPECT_EQ(names().size(), 2u);
}

// Tests the cache class by itself, with plain files in a temporary folder and neither device nor
// programmer. Times are passed to Store as fixed values, so the names of the copies can be
// foretold.
class FlashImageCacheTest : public testing::Test
{
protected:
    // Has to be declared before the two paths: members are initialised in the order of
    // declaration, and both are built from it.
    TempDir dir;
    fs::path image = dir / "image.img";
    fs::path folder = dir / "FlashLoaderCache";

    void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string Text(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A set makes the comparison independent of the iterator's order. Names starting with a dot
    // are included, so leftover temporaries show up too. The folder must exist, or the iterator
    // throws.
    std::set<std::string> Names(const fs::path& at) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(at))
            names.insert(entry.path().filename().string());
        return names;
    }
};

// Store makes the folder, adds a copy named by the time and removes what follows the cache's own
// naming, while FindCacheFile prefers the newest such copy and falls back to another file with a
// long enough name.
TEST_F(FlashImageCacheTest, StoresOneCopyNamedByTheTimeAndKeepsWhatIsNotItsOwn)
{
    Write(image, "first");
    const FlashImageCache cache(image.string().c_str());
    EXPECT_EQ(cache.Folder(), (folder.string() + "/").c_str());
    EXPECT_EQ(cache.FindCacheFile(), "");
    const std::time_t t1 = 1700000000;
    ASSERT_TRUE(cache.Store(t1));
    const std::string name1 = FlashImageCache::TimestampName(t1).str();
    EXPECT_EQ(Names(folder), (std::set<std::string>{name1}));

    // The user's own files stay, also one whose name is long enough to be
    // taken for a copy when there is no other.
    Write(folder / "notes-for-the-board.txt", "mine");
    Write(folder / "short", "mine");
    Write(image, "second");
    // An hour later, so the second copy gets another name and the removal of the first can be
    // seen.
    const std::time_t t2 = t1 + 3600;
    ASSERT_TRUE(cache.Store(t2));
    const std::string name2 = FlashImageCache::TimestampName(t2).str();
    EXPECT_EQ(Names(folder), (std::set<std::string>{name2, "notes-for-the-board.txt", "short"}));
    EXPECT_EQ(cache.FindCacheFile(), (folder / name2).string().c_str());
    EXPECT_EQ(Text(folder / name2), "second");

    // Of several copies the newest is taken; a copy cut short is not.
    Write(folder / "20200101_000000", "old");
    // Its date would make it the newest copy if the name were merely sorted. It is passed over
    // here and again further down, when no copy is left to choose.
    Write(folder / "29991231_235959.tmp", "partial");
    EXPECT_EQ(cache.FindCacheFile(), (folder / name2).string().c_str());
    fs::remove(folder / name2);
    EXPECT_EQ(cache.FindCacheFile(), (folder / "20200101_000000").string().c_str());
    fs::remove(folder / "20200101_000000");
    // The fallback takes the long name and skips both "short" and the .tmp file.
    EXPECT_EQ(cache.FindCacheFile(), (folder / "notes-for-the-board.txt").string().c_str());
    ASSERT_TRUE(cache.Store(t1));
    // The .tmp file is gone as well: Store clears a cut off copy away but leaves the two files of
    // the user's.
    EXPECT_EQ(Names(folder), (std::set<std::string>{name1, "notes-for-the-board.txt", "short"}));
}

// A link could lead reads, deletes and writes out of the image's folder. It is tried in three
// places: as the cache folder itself, as an entry that looks like a copy, and under the name that
// the next copy would get.
TEST_F(FlashImageCacheTest, FollowsNoLinks)
{
    Write(image, "image");
    TempDir elsewhere;
    Write(elsewhere / "20200101_000000", "someone else's");
    // The cache folder is a link to another folder: nothing in it is read,
    // deleted or written.
    fs::create_directory_symlink(elsewhere.path(), folder);
    const FlashImageCache cache(image.string().c_str());
    EXPECT_EQ(cache.FindCacheFile(), "");
    EXPECT_FALSE(cache.Store(1700000000));
    EXPECT_EQ(Names(elsewhere.path()), (std::set<std::string>{"20200101_000000"}));

    // A link inside the folder under a copy's name is neither taken nor deleted.
    fs::remove(folder);
    fs::create_directory(folder);
    fs::create_symlink(elsewhere / "20200101_000000", folder / "20210101_000000");
    EXPECT_EQ(cache.FindCacheFile(), "");
    ASSERT_TRUE(cache.Store(1700000000));
    EXPECT_TRUE(fs::is_symlink(folder / "20210101_000000"));
    EXPECT_EQ(Text(elsewhere / "20200101_000000"), "someone else's");
    EXPECT_EQ(cache.FindCacheFile(), (folder / FlashImageCache::TimestampName(1700000000).str()).string().c_str());

    // A link under the very name of the new copy is not written through.
    const std::string name = FlashImageCache::TimestampName(1700000100).str();
    fs::create_symlink(elsewhere / "20200101_000000", folder / name);
    // The store gives up instead of replacing the link or writing to its target, and the checks
    // that follow make sure that both are untouched.
    EXPECT_FALSE(cache.Store(1700000100));
    EXPECT_TRUE(fs::is_symlink(folder / name));
    EXPECT_EQ(Text(elsewhere / "20200101_000000"), "someone else's");
}

// A store that was killed leaves its copy under a temporary name; another
// store may be writing one right now.
TEST_F(FlashImageCacheTest, ACopyBeingWrittenIsNeverTakenAndOnlyAKilledStoresLeftoverGoes)
{
    Write(image, "image");
    fs::create_directory(folder);
    // Both leftovers have the same form of name, so a store can't tell them apart by name. The
    // lock taken below on the second is the difference between them.
    const std::string killed = ".20200101_000000.saving-a1B2c3";
    const std::string live = ".20200101_000001.saving-x9Y8z7";
    Write(folder / killed, "cut sh");
    Write(folder / live, "being wr");
    // A flock lock belongs to the open file description. A store that opens the file again gets
    // another description and meets the lock even though it runs in the same process. The
    // descriptor stays open until the checks are done, because closing it gives the lock up.
    const int held = ::open((folder / live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const FlashImageCache cache(image.string().c_str());
    EXPECT_EQ(cache.FindCacheFile(), "") << "no temporary stands in for a copy";
    ASSERT_TRUE(cache.Store(1700000000));
    const std::string name = FlashImageCache::TimestampName(1700000000).str();
    // The unlocked temporary was removed, while the locked one, which counts as still being
    // written, stays beside the new copy.
    EXPECT_EQ(Names(folder), (std::set<std::string>{live, name}));
    EXPECT_EQ(Text(folder / name), "image");
    ::close(held);
}

// When the new copy can't be made, the old one is dropped as well. A partial download then finds
// no cache and offers a complete one, rather than working from an image that is out of date.
TEST_F(FlashImageCacheTest, AnImageThatCannotBeCopiedLeavesNoStaleCopy)
{
    Write(image, "image");
    const FlashImageCache cache(image.string().c_str());
    ASSERT_TRUE(cache.Store(1700000000));
    fs::remove(image);
    EXPECT_FALSE(cache.Store(1700000100));
    EXPECT_EQ(cache.FindCacheFile(), "");
    EXPECT_TRUE(Names(folder).empty());
}

// The name has a fixed form, eight digits, an underscore and six digits. Store relies on this test
// to decide which files it may delete, so near misses have to be refused.
TEST(FlashImageCacheName, IsTheLocalTimeAndOnlyThatIsTheCachesOwn)
{
    std::tm t{};
    // The fields of std::tm count years from 1900 and months from 0, so 9 is October, the "10" in
    // the expected name.
    t.tm_year = 2018 - 1900;
    t.tm_mon = 9;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 23;
    t.tm_sec = 1;
    // A negative value lets mktime find out whether daylight saving time applies, so the hour
    // comes back as 14 in whatever time zone the test runs.
    t.tm_isdst = -1;
    EXPECT_EQ(FlashImageCache::TimestampName(std::mktime(&t)), "20181005_142301");
    EXPECT_TRUE(FlashImageCache::IsTimestampName("20181005_142301"));
    // In turn: a wrong separator, a date one digit short, a time one digit long, a letter among
    // the digits, and nothing at all.
    for (const char* name : {"20181005-142301", "2018100_142301", "20181005_1423011", "2018a005_142301", ""})
        EXPECT_FALSE(FlashImageCache::IsTimestampName(name)) << name;
    // A folder given with backslashes still ends up beside the image.
    EXPECT_EQ(FlashImageCache("C:\\boards\\a\\image.img").Folder(), "C:\\boards\\a/FlashLoaderCache/");
    // Without a folder in the path the result is relative, not "/FlashLoaderCache/", which would
    // point to the root of the file system.
    EXPECT_EQ(FlashImageCache("image.img").Folder(), "FlashLoaderCache/");
}
} // namespace
