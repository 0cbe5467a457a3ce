#include "flash/devices/FlashDeviceTable.h"

#include "persist/archive/ArchiveFile.h"
#include "persist/archive/ArchiveFlags.h"
#include "persist/archive/xml_oarchive.h"
#include "platform/QVException.h"
#include "support/FuzzReplay.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
using zyn::test::ScriptedMessageBox;
using zyn::test::TempDir;

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Reads `text` and gives the exception text ("" when the read succeeded).
std::string ReadErrors(FlashDeviceTable& table, const std::string& text)
{
    try
    {
        table.ReadText(text, "t.txt");
    }
    catch (const QVException& e)
    {
        return e.GetMessage().GetString();
    }
    return {};
}

TEST(FlashDeviceTableText, GoodLinesStayAndEveryBadLineIsReportedWithItsNumber)
{
    FlashDeviceTable table;
    const std::string text = "// a comment line\n"                                     // 1
                             "   \t// only blanks and a comment\n"                      // 2
                             "\"Acme\", 0x01, \"P1\", 0x22, 4, 0, 0x80000, 2, 0, 0x4000\r\n" // 3
                             ", 0x01\n"                                                // 4
                             "\"Acme\"\n"                                              // 5
                             "\"Acme\", 1, \"P2\"\n"                                   // 6
                             "\"Acme\", 1, \"P2\", 2\n"                                // 7
                             "\"Acme\", 1, \"P2\", 2, 4\n"                             // 8
                             "\"Acme\", 1, \"P2\", 2, 4, 0\n"                          // 9
                             "\"Acme\", 1, \"P2\", 2, 4, 0, 0x80000\n"                 // 10
                             "\"Acme\", 1, \"P2\", 2, 4, 0, 0x80000, 3, 0, 0x4000\n"   // 11
                             "\"Acme\", 1, \"P3\", 3, 4, 0, 0x80000, 3, 0, 0x4000, 0x4000\n" // 12
                             "\"Acme\", 1, \"P4\", 4, 4, 0, 0x80000, 2, 0,, 0x4000\n"  // 13
                             "Version\n"                                               // 14
                             "Version 2\n"                                             // 15
                             "\"Acme\", 0x02, \"P6\", 0x23,  , 1, 0x100000, 1, 0\n";   // 16
    const std::string errors = ReadErrors(table, text);
    EXPECT_EQ(errors, "The following errors occurred while reading: t.txt\n"
                      "Line 4: Missing version header\n"
                      "Line 5: Missing manufacturer ID\n"
                      "Line 6: Missing device ID\n"
                      "Line 7: Missing size in Mbits\n"
                      "Line 8: Missing algorithm type\n"
                      "Line 9: Missing size in bytes\n"
                      "Line 10: Missing number of sectors\n"
                      "Line 11: Too few sector addresses\n"
                      "Line 12: Sector addresses not in ascending order.\n"
                      "(error occurred in sector number 2, text was \" 0x4000\")\n"
                      "Line 13: Too few sector addresses\n"
                      "Line 14: Missing version number\n"
                      "Line 15: Missing manufacturer ID");
    ASSERT_EQ(table.Records().size(), 2u);
    const FlashDeviceRecord& p1 = table.Records()[0];
    EXPECT_EQ(p1.manufacturerName, "Acme");
    EXPECT_EQ(p1.deviceName, "P1");
    EXPECT_EQ(p1.deviceId, 0x22u);
    EXPECT_EQ(p1.sizeInBytes, 0x80000u);
    EXPECT_EQ(p1.sectorStarts, (std::vector<std::uint32_t>{0, 0x4000}));
    EXPECT_FALSE(p1.serial);
    // A field of blanks is present and reads as 0.
    EXPECT_EQ(table.Records()[1].sizeInMegabits, 0u);
    EXPECT_EQ(table.Records()[1].algorithm, 1u);
}

TEST(FlashDeviceTableText, NumbersTakeTheirBaseFromTheirPrefix)
{
    FlashDeviceTable table;
    EXPECT_EQ(ReadErrors(table, "Acme, 010, \"x\" junk \"y\", 0x1F, 16, 2, 2097152, 3, 0, 020000, 0x8000tail\n"), "");
    ASSERT_EQ(table.Records().size(), 1u);
    const FlashDeviceRecord& r = table.Records()[0];
    EXPECT_EQ(r.manufacturerName, "Acme"); // unquoted names are used unchanged
    EXPECT_EQ(r.manufacturerId, 8u);       // leading 0: octal
    EXPECT_EQ(r.deviceName, "x");
    EXPECT_EQ(r.deviceId, 0x1Fu);
    EXPECT_EQ(r.sizeInBytes, 0x200000u);
    EXPECT_EQ(r.sectorStarts, (std::vector<std::uint32_t>{0, 0x2000, 0x8000}));
}

TEST(FlashDeviceTableText, SerialPartsKeepTheirTrailingValueAndLoseTenFromTheAlgorithm)
{
    FlashDeviceTable table;
    EXPECT_EQ(ReadErrors(table, "A, 1, S, 2, 32, 11, 0x20000, 2, 0, 0x10000, 256\n"
                                "A, 1, P, 3, 32, 1, 0x20000, 2, 0, 0x10000, 256\n"
                                "A, 1, T, 4, 32, 10, 0x20000, 2, 0, 0x10000\n"),
              "");
    ASSERT_EQ(table.Records().size(), 3u);
    EXPECT_TRUE(table.Records()[0].serial);
    EXPECT_EQ(table.Records()[0].algorithm, 1u);
    EXPECT_EQ(table.Records()[0].trailingValue, 256u);
    EXPECT_FALSE(table.Records()[1].serial);
    EXPECT_EQ(table.Records()[1].algorithm, 1u);
    EXPECT_EQ(table.Records()[1].trailingValue, 0u);
    EXPECT_TRUE(table.Records()[2].serial);
    EXPECT_EQ(table.Records()[2].algorithm, 0u);
    EXPECT_EQ(table.Records()[2].trailingValue, 0u);
}

TEST(FlashDeviceTableText, VersionTwoLinesCarryLongIds)
{
    FlashDeviceTable table;
    const std::string v2line = "A, 0x20, 0x1122334455667788, D, 0x2016, 0xAABBCCDDEEFF0011, 32, 0, 0x400000, 1, 0\n";
    EXPECT_EQ(ReadErrors(table, "Version, \"2\"\n" + v2line), "");
    EXPECT_EQ(table.GetVersion(), 2);
    ASSERT_EQ(table.Records().size(), 1u);
    const FlashDeviceRecord& r = table.Records()[0];
    EXPECT_EQ(r.manufacturerLongId, 0x1122334455667788ull);
    EXPECT_EQ(r.deviceName, " D");
    EXPECT_EQ(r.deviceLongId, 0xAABBCCDDEEFF0011ull);
    EXPECT_EQ(r.sizeInMegabits, 32u);
    EXPECT_EQ(table.FindLong(0x1122334455667788ull, 0xAABBCCDDEEFF0011ull), &r);
    EXPECT_EQ(table.FindLong(0x1122334455667788ull, 0), nullptr);

    // The same line read as version 1 is misread from the third field on.
    FlashDeviceTable v1;
    ReadErrors(v1, v2line);
    ASSERT_EQ(v1.Records().size(), 1u);
    EXPECT_EQ(v1.Records()[0].deviceName, " 0x1122334455667788");
    EXPECT_EQ(v1.Records()[0].manufacturerLongId, 0u);
}

TEST(FlashDeviceTableText, FindGivesTheFirstMatch)
{
    FlashDeviceTable table;
    ReadErrors(table, "A, 1, First, 2, 4, 0, 0x80000, 1, 0\nB, 1, Second, 2, 8, 0, 0x100000, 1, 0\n");
    ASSERT_NE(table.Find(1, 2), nullptr);
    EXPECT_EQ(table.Find(1, 2)->deviceName, " First");
    EXPECT_EQ(table.Find(2, 1), nullptr);
}

struct BuiltInRow
{
    const char* device;
    std::uint32_t manufacturerId;
    std::uint32_t deviceId;
    std::uint32_t megabits;
    std::uint32_t algorithm;
    std::uint32_t size;
    std::size_t sectors;
    char layout; // 'A', 'B' or '-' (irregular, checked on its own)
};

// Layout A: 16 KB, 8 KB, 8 KB, 32 KB boot sectors, then 64 KB sectors.
std::vector<std::uint32_t> LayoutA(std::uint32_t size)
{
    std::vector<std::uint32_t> s{0, 0x4000, 0x6000, 0x8000};
    for (std::uint32_t a = 0x10000; a <= size - 0x10000; a += 0x10000)
        s.push_back(a);
    return s;
}

// Layout B: eight 8 KB sectors, then 64 KB sectors.
std::vector<std::uint32_t> LayoutB(std::uint32_t size)
{
    std::vector<std::uint32_t> s;
    for (std::uint32_t a = 0; a <= 0xE000; a += 0x2000)
        s.push_back(a);
    for (std::uint32_t a = 0x10000; a <= size - 0x10000; a += 0x10000)
        s.push_back(a);
    return s;
}

TEST(FlashDeviceTableBuiltIn, TextTableHoldsEveryPartInOrder)
{
    const BuiltInRow rows[] = {
        {"Am29LV400B", 0x0001, 0x22BA, 4, 0, 0x80000, 11, 'A'},
        {"Am29LV800B", 0x0001, 0x225B, 8, 0, 0x100000, 19, 'A'},
        {"Am29DL800B", 0x0001, 0x22CB, 8, 0, 0x100000, 19, 'A'},
        {"Am29LV160D", 0x0001, 0x2249, 16, 0, 0x200000, 35, 'A'},
        {"MBM29LV400BC", 0x0004, 0x22BA, 4, 0, 0x80000, 11, 'A'},
        {"MBM29LV800BA", 0x0004, 0x225B, 8, 0, 0x100000, 19, 'A'},
        {"MBM29LV160BE", 0x0004, 0x2249, 16, 0, 0x200000, 35, 'A'},
        {"HY29LV160", 0x00AD, 0x2249, 16, 0, 0x200000, 35, 'A'},
        {"28F400B3", 0x0089, 0x8895, 4, 1, 0x80000, 15, 'B'},
        {"28F800B3", 0x0089, 0x8893, 8, 1, 0x100000, 23, 'B'},
        {"28F160B3", 0x0089, 0x8891, 16, 1, 0x200000, 39, 'B'},
        {"28F320B3", 0x0089, 0x8897, 32, 1, 0x400000, 71, 'B'},
        {"28F800C3", 0x0089, 0x88C1, 8, 1, 0x100000, 23, 'B'},
        {"28F160C3", 0x0089, 0x88C3, 16, 1, 0x200000, 39, 'B'},
        {"MX29LV800B", 0x00C2, 0x225B, 8, 0, 0x100000, 19, 'A'},
        {"S29GL032A", 0x0001, 0x227E, 32, 0, 0x400000, 71, 'B'},
        {"S29GL032A", 0x0001, 0x225F, 32, 0, 0x400000, 71, 'B'},
        {"M29W400BB", 0x0020, 0x00EF, 4, 0, 0x80000, 11, 'A'},
        {"M29W800AB", 0x0020, 0x005B, 8, 0, 0x100000, 19, 'A'},
        {"M29W160BB", 0x0020, 0x2249, 16, 0, 0x200000, 35, 'A'},
        {"M29W800DB", 0x0020, 0x225B, 8, 0, 0x100000, 19, 'A'},
        {"TC58FVB400", 0x0098, 0x004C, 4, 2, 0x80000, 11, 'A'},
        {"TC58FVB800", 0x0098, 0x00CE, 8, 2, 0x100000, 19, 'A'},
        {"TC58FVB160FT", 0x0098, 0x0043, 16, 0, 0x200000, 35, 'A'},
        {"TC58FYB160FT", 0x0098, 0x0023, 16, 0, 0x200000, 35, 'A'},
        {"MT28F400B3", 0x0089, 0x4471, 4, 1, 0x80000, 7, '-'},
        {"MT28F800B3", 0x0089, 0x889D, 8, 1, 0x100000, 11, '-'},
        {"MT28F160A3", 0x002C, 0x4491, 16, 1, 0x200000, 40, '-'},
        {"LH28F400BVE", 0x00B0, 0x005A, 4, 1, 0x80000, 15, 'B'},
        {"LH28F800BVE", 0x00B0, 0x004B, 8, 1, 0x100000, 23, 'B'},
        {"LH28F160BVHE", 0x00B0, 0x0049, 16, 1, 0x200000, 39, 'B'},
        {"AT49BV4096A", 0x161F, 0x1692, 4, 2, 0x80000, 4, '-'},
        {"AT49B(L)V8011", 0x001F, 0x00CB, 8, 2, 0x100000, 22, '-'},
        {"AT49BV1614", 0x001F, 0x00C0, 16, 2, 0x200000, 39, '-'},
        {"AT49B(L)V8192A", 0x001F, 0x00A0, 8, 2, 0x100000, 4, '-'},
        {"M25P32", 0x0020, 0x2016, 32, 0, 0x400000, 64, '-'},
    };
    FlashDeviceTable table;
    ASSERT_EQ(table.LoadBuiltIn(false), 0);
    EXPECT_EQ(table.GetSourceName(), "<Internal FlashDeviceParameters>");
    EXPECT_EQ(table.GetVersion(), 1);
    ASSERT_EQ(table.Records().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        const BuiltInRow& want = rows[i];
        const FlashDeviceRecord& r = table.Records()[i];
        SCOPED_TRACE(want.device);
        EXPECT_EQ(r.deviceName, want.device);
        EXPECT_EQ(r.manufacturerId, want.manufacturerId);
        EXPECT_EQ(r.deviceId, want.deviceId);
        EXPECT_EQ(r.sizeInMegabits, want.megabits);
        EXPECT_EQ(r.algorithm, want.algorithm);
        EXPECT_EQ(r.sizeInBytes, want.size);
        EXPECT_EQ(r.sectorStarts.size(), want.sectors);
        EXPECT_EQ(r.serial, i + 1 == std::size(rows));
        if (want.layout == 'A')
        {
            EXPECT_EQ(r.sectorStarts, LayoutA(want.size));
        }
        else if (want.layout == 'B')
        {
            EXPECT_EQ(r.sectorStarts, LayoutB(want.size));
        }
    }
    const auto& recs = table.Records();
    EXPECT_EQ(recs[25].sectorStarts, (std::vector<std::uint32_t>{0, 0x4000, 0x6000, 0x8000, 0x20000, 0x40000, 0x60000}));
    EXPECT_EQ(recs[26].sectorStarts.back(), 0xE0000u);
    // The last start of this part equals its size: a sector of no length.
    EXPECT_EQ(recs[27].sectorStarts.back(), 0x200000u);
    EXPECT_EQ(recs[27].SectorLength(39), 0u);
    EXPECT_EQ(recs[27].SectorLength(38), 0x10000u);
    EXPECT_EQ(recs[32].sectorStarts[7], 0x1C000u);
    EXPECT_EQ(recs[32].sectorStarts[8], 0x20000u);
    EXPECT_EQ(recs[33].sectorStarts[8], 0x10000u);
    EXPECT_EQ(recs[33].sectorStarts[9], 0x18000u);
    EXPECT_EQ(recs[33].sectorStarts.back(), 0x1E0000u);
    EXPECT_EQ(recs[35].trailingValue, 256u);
    EXPECT_EQ(recs[35].sectorStarts.back(), 0x3F0000u);
    EXPECT_EQ(recs[35].manufacturerName, "STM");
    EXPECT_EQ(recs[0].manufacturerName, "AMD");
    // Two makers share id 0x0001: the first row wins.
    EXPECT_EQ(table.Find(0x0001, 0x22BA)->deviceName, "Am29LV400B");
}

TEST(FlashDeviceTableBuiltIn, XmlTableHoldsFourMakers)
{
    FlashDeviceTable table;
    ASSERT_EQ(table.LoadBuiltIn(true), 0) << table.LastXmlError().GetString();
    const auto& r = table.Records();
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[0].manufacturerName, "Winbond");
    EXPECT_EQ(r[0].manufacturerId, 0xEFu);
    EXPECT_EQ(r[0].deviceName, "W25X10AL");
    EXPECT_EQ(r[0].sizeInBytes, 0x20000u);
    EXPECT_EQ(r[0].sectorStarts.size(), 32u);
    EXPECT_EQ(r[6].deviceId, 0x3017u);
    EXPECT_EQ(r[6].sizeInBytes, 0x800000u);
    EXPECT_EQ(r[8].manufacturerName, "Numonyx (STM)");
    EXPECT_EQ(r[8].deviceName, "M25P32");
    EXPECT_EQ(r[8].eraseOpcode, 0xD8);
    EXPECT_EQ(r[8].eraseBytes, 65536u);
    EXPECT_EQ(r[8].sectorStarts.size(), 64u);
    EXPECT_EQ(r[9].manufacturerId, 0xBFu);
    EXPECT_EQ(r[9].deviceId, 0x2541u);
    EXPECT_EQ(r[9].sizeInMegabits, 16u);
    EXPECT_EQ(r[10].deviceName, "MX25L8005");
    for (const FlashDeviceRecord& rec : r)
    {
        EXPECT_TRUE(rec.serial);
        EXPECT_EQ(rec.algorithm, 0u);
    }
}

const char* kSmallXml = "<?xml version=\"1.0\"?>\n"
                        "<flashdeviceparameters><manufacturer><name>M</name><id>0x12</id>"
                        "<device><name>D1</name><id>0x3456</id><size_in_megabits>1</size_in_megabits>"
                        "<erase_opcode>0x1D8</erase_opcode><erase_bytes>0x8000</erase_bytes></device>"
                        "<device><name>D2</name><id>7</id><size_in_megabits>2</size_in_megabits></device>"
                        "</manufacturer></flashdeviceparameters>\n";

void CheckSmallXml(const FlashDeviceTable& table)
{
    ASSERT_EQ(table.Records().size(), 2u);
    const FlashDeviceRecord& d1 = table.Records()[0];
    EXPECT_EQ(d1.manufacturerId, 0x12u);
    EXPECT_EQ(d1.deviceId, 0x3456u);
    EXPECT_EQ(d1.sizeInBytes, 0x20000u);
    EXPECT_EQ(d1.eraseOpcode, 0xD8); // the low byte
    EXPECT_EQ(d1.eraseBytes, 0x8000u);
    EXPECT_EQ(d1.sectorStarts, (std::vector<std::uint32_t>{0, 0x8000, 0x10000, 0x18000}));
    // Absent erase elements keep the defaults.
    const FlashDeviceRecord& d2 = table.Records()[1];
    EXPECT_EQ(d2.eraseOpcode, 0x20);
    EXPECT_EQ(d2.eraseBytes, 4096u);
    EXPECT_EQ(d2.sectorStarts.size(), 64u);
}

TEST(FlashDeviceTableXml, PlainAndEncipheredFilesReadAlike)
{
    TempDir dir;
    WriteFile(dir / "plain.xml", kSmallXml);
    FlashDeviceTable plain;
    ASSERT_EQ(plain.LoadXmlFile((dir / "plain.xml").string().c_str()), 0) << plain.LastXmlError().GetString();
    CheckSmallXml(plain);

    // The same table written through the archive with compression and
    // encryption.
    const std::string enciphered = (dir / "enc.xml").string();
    {
        using namespace zyn::archive;
        ArchiveFile file(enciphered.c_str());
        auto& ar = file.OpenOutputArchive(0x78000001u | flags::Compress | flags::Encrypt);
        const auto element = [&](const char* name, const char* text) {
            ar.save_start(name);
            ar.save(text);
            ar.save_end(name);
        };
        ar.save_start("flashdeviceparameters");
        ar.save_start("manufacturer");
        element("name", "M");
        element("id", "0x12");
        ar.save_start("device");
        element("name", "D1");
        element("id", "0x3456");
        element("size_in_megabits", "1");
        element("erase_opcode", "0x1D8");
        element("erase_bytes", "0x8000");
        ar.save_end("device");
        ar.save_start("device");
        element("name", "D2");
        element("id", "7");
        element("size_in_megabits", "2");
        ar.save_end("device");
        ar.save_end("manufacturer");
        ar.save_end("flashdeviceparameters");
        file.Close();
    }
    FlashDeviceTable enc;
    ASSERT_EQ(enc.LoadXmlFile(enciphered.c_str()), 0) << enc.LastXmlError().GetString();
    EXPECT_TRUE(ArchiveFile(enciphered.c_str()).IsEncrypted());
    CheckSmallXml(enc);
}

TEST(FlashDeviceTableXml, BadTablesFailWithAnErrorText)
{
    const struct
    {
        const char* name;
        std::string xml;
        const char* errorPart;
    } cases[] = {
        {"zero erase size",
         "<flashdeviceparameters><manufacturer><name>M</name><id>1</id><device><name>Z</name><id>2</id>"
         "<size_in_megabits>1</size_in_megabits><erase_bytes>0</erase_bytes></device></manufacturer>"
         "</flashdeviceparameters>",
         "erase_bytes is 0 for device Z"},
        {"size past 32 bits",
         "<flashdeviceparameters><manufacturer><name>M</name><id>1</id><device><name>H</name><id>2</id>"
         "<size_in_megabits>0x8000</size_in_megabits></device></manufacturer></flashdeviceparameters>",
         "too large for device H"},
        {"not xml", "this is not a table", "Error: "},
        {"trailing text in a number",
         "<flashdeviceparameters><manufacturer><name>M</name><id>1x</id></manufacturer></flashdeviceparameters>",
         "Error: "},
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "t.xml", c.xml);
        FlashDeviceTable table;
        EXPECT_EQ(table.LoadXmlFile((dir / "t.xml").string().c_str()), 3);
        EXPECT_NE(table.LastXmlError().str().find(c.errorPart), std::string::npos) << table.LastXmlError().GetString();
        EXPECT_EQ(table.LastXmlError().str().rfind("Error: ", 0), 0u);
    }
    FlashDeviceTable missing;
    EXPECT_EQ(missing.LoadXmlFile((dir / "none.xml").string().c_str()), 3);
}

// A 4 GB part erased byte by byte once grew a list of 4.3e9 sector starts
// (minutes, then out of memory); the row is refused like a zero erase size.
TEST(FlashDeviceTableXml, APartWithMoreSectorsThanTheBoundIsRefused)
{
    FlashDeviceTable fuzzed;
    const CString error = fuzzed.ReadXmlText(zyn::test::ReadFuzzCrashInput("flash_table", "tiny_erase_on_huge_part"));
    EXPECT_NE(error.str().find("erase_bytes 1 gives 4294836224 sectors (more than 65536) for device Tiny"),
              std::string::npos)
        << error.GetString();
    EXPECT_TRUE(fuzzed.Records().empty());

    auto table = [](const char* megabits, const char* eraseBytes) {
        return std::string("<flashdeviceparameters><manufacturer><name>M</name><id>1</id><device><name>P</name>"
                           "<id>2</id><size_in_megabits>") +
               megabits + "</size_in_megabits><erase_bytes>" + eraseBytes +
               "</erase_bytes></device></manufacturer></flashdeviceparameters>";
    };
    const struct
    {
        const char* megabits;
        const char* eraseBytes;
        std::size_t sectors; // 0: refused
    } cases[] = {
        {"256", "512", 65536}, // 32 MB in 512-byte sectors: exactly the bound
        {"256", "511", 0},     // one sector more
        {"512", "4096", 16384},
        {"1", "3", 43691}, // the last sector short: counted all the same
        {"16", "3", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.megabits) + " Mbit / " + c.eraseBytes);
        FlashDeviceTable read;
        const CString result = read.ReadXmlText(table(c.megabits, c.eraseBytes));
        if (c.sectors == 0)
        {
            EXPECT_NE(result.str().find("for device P"), std::string::npos) << result.GetString();
            EXPECT_TRUE(read.Records().empty());
        }
        else
        {
            EXPECT_TRUE(result.IsEmpty()) << result.GetString();
            ASSERT_EQ(read.Records().size(), 1u);
            EXPECT_EQ(read.Records()[0].sectorStarts.size(), c.sectors);
        }
    }
}

TEST(FlashDeviceTableLoad, LooksInTheFolderThenBesideTheProgramThenInside)
{
    TempDir library;
    TempDir program;
    const CString libFolder = (library.path().string() + "/").c_str();
    const CString progFolder = (program.path().string() + "/").c_str();
    const std::string row = "A, 1, Lib, 2, 4, 0, 0x80000, 1, 0\n";

    FlashDeviceTable table;
    table.SetProgramFolder(progFolder);
    EXPECT_EQ(table.Load(libFolder, false), 0);
    EXPECT_EQ(table.GetSourceName(), "<Internal FlashDeviceParameters>");
    EXPECT_EQ(table.Records().size(), 36u);

    WriteFile(program / "FlashDeviceParameters.txt", "A, 1, Prog, 2, 4, 0, 0x80000, 1, 0\n");
    EXPECT_EQ(table.Load(libFolder, false), 0);
    EXPECT_EQ(table.GetSourceName(), progFolder + "FlashDeviceParameters.txt");
    ASSERT_EQ(table.Records().size(), 1u);
    EXPECT_EQ(table.Records()[0].deviceName, " Prog");

    WriteFile(library / "FlashDeviceParameters.txt", row);
    EXPECT_EQ(table.Load(libFolder, false), 0);
    EXPECT_EQ(table.GetSourceName(), libFolder + "FlashDeviceParameters.txt");
    EXPECT_EQ(table.Records()[0].deviceName, " Lib");

    // A table with errors is reported and replaced by the next candidate.
    WriteFile(library / "FlashDeviceParameters.txt", row + "A, 1\n");
    {
        ScriptedMessageBox boxes{zyn::IDOK};
        EXPECT_EQ(table.Load(libFolder, false), 0);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "The following errors occurred while reading: " + libFolder
                                             + "FlashDeviceParameters.txt\nLine 2: Missing device name");
    }
    EXPECT_EQ(table.Records()[0].deviceName, " Prog");
}

TEST(FlashDeviceTableLoad, FormatVersionStartsAtOneForEveryAttempt)
{
    TempDir library;
    TempDir program;
    const CString libFolder = (library.path().string() + "/").c_str();
    FlashDeviceTable table;
    table.SetProgramFolder((program.path().string() + "/").c_str());
    // A version-2 table whose only record line is bad: without a fresh
    // version the built-in rows would be read with long ids and all fail.
    WriteFile(library / "FlashDeviceParameters.txt", "Version,2\nA, 1\n");
    ScriptedMessageBox boxes{zyn::IDOK};
    EXPECT_EQ(table.Load(libFolder, false), 0);
    EXPECT_EQ(table.GetSourceName(), "<Internal FlashDeviceParameters>");
    EXPECT_EQ(table.GetVersion(), 1);
    EXPECT_EQ(table.Records().size(), 36u);
}

TEST(FlashDeviceTableLoad, OpenFailuresOtherThanMissingAreShown)
{
    TempDir dir;
    FlashDeviceTable table;
    EXPECT_EQ(table.LoadTextFile((dir / "absent.txt").string().c_str()), 1);
    // A folder by the file's name exists but cannot be read as a file.
    std::filesystem::create_directory(dir / "FlashDeviceParameters.txt");
    ScriptedMessageBox boxes{zyn::IDOK};
    const int result = table.LoadTextFile((dir / "FlashDeviceParameters.txt").string().c_str());
    // fopen of a folder succeeds on Linux and the read fails instead.
    EXPECT_TRUE(result == 2 || result == 3) << result;
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST(FlashDeviceTableXml, LoadFallsBackToTheBuiltInXml)
{
    TempDir library;
    TempDir program;
    FlashDeviceTable table;
    table.SetProgramFolder((program.path().string() + "/").c_str());
    WriteFile(library / "VeskFlashDeviceParameters.xml", kSmallXml);
    EXPECT_EQ(table.Load((library.path().string() + "/").c_str(), true), 0);
    CheckSmallXml(table);
    std::filesystem::remove(library / "VeskFlashDeviceParameters.xml");
    EXPECT_EQ(table.Load((library.path().string() + "/").c_str(), true), 0);
    EXPECT_EQ(table.GetSourceName(), "<Internal FlashDeviceParameters>");
    EXPECT_EQ(table.Records().size(), 11u);
}
} // namespace
