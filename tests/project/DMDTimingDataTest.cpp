#include "persist/archive/CArchive.h"
#include "persist/archive/xml_archive_exception.h"
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"
#include "project/DMDTimingData.h"
#include "project/QVProject.h"

#include <gmock/gmock.h>

#include <sstream>

using boost::serialization::make_nvp;

namespace
{
// "06 00 ff" -> the bytes.
std::string Hex(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out += static_cast<char>(std::stoi(byte, nullptr, 16));
    return out;
}

std::string U16Run(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
    {
        out += static_cast<char>(i & 0xFF);
        out += static_cast<char>((i >> 8) & 0xFF);
    }
    return out;
}

// A project on a fixed chip, without a project-class file.
class ChipProject : public QVProject
{
public:
    explicit ChipProject(int index) : m_index(index) {}
    int GetAsicIndex() const override { return m_index; }

private:
    int m_index;
};

std::string Store(DMDTimingData& data)
{
    std::ostringstream out;
    CArchive ar(out);
    data.Serialize(ar);
    ar.Close();
    return out.str();
}

void Load(DMDTimingData& data, const std::string& bytes)
{
    std::istringstream in(bytes);
    CArchive ar(in, "/t/timing.bin");
    data.Serialize(ar);
}

void Fill(DMDTimingData& data)
{
    data.m_RSC_RST_OPCODE_ENABLE = 1;
    data.m_RSC_DMD_BLK_CNT = 2;
    data.m_RSC_DRC_BLKSIZE_SUPERBLOCK_MODE = 3;
    data.m_RSC_VCC2_CTL = 0x0405;
    data.m_RSC_RST_PLS_CNT = 6;
    data.m_RSC_RST_PLS_WIDTH = 7;
    data.m_RSC_PARK_DLY = 0x0809;
    data.m_FMT_CTL = 0x0A0B0C0D;
    data.m_FMT_FDC_CTRL1 = 0x11223344;
    data.m_DMD_X = 1920;
    data.m_DMD_Y = 1080;
    data.m_FMT_SBSIZE = 0x55;
    data.m_DAD_ADJ_SHADOW_ENA = -1;
    data.m_DAD_GLB_SHADOW_ENA = 0;
    data.m_DAD_UNUSED_RST_CFG = 1;
    data.m_vecLoadTimeDepRegisters.push_back({0x0102, 0x03, 0x0405, {0x06070809, 0x0A0B0C0D}});
    data.m_vecLoadTimeDepRegsRZT3975.push_back({0x1112, 0x13141516, {0x1718191A, 0x1B1C1D1E}});
    RWC_LUT lut;
    for (int i = 0; i < 64; ++i)
        lut.RWC[i] = static_cast<std::uint16_t>(i);
    data.m_vecRWC_LUT.push_back(lut);
    data.m_rLVDSREV = 2;
    data.m_vecLoadTimeDepMemBWRegisters.push_back({1, 2, 3, 4, 5});
}

const std::string kHead = "01 02 03 05 04 06 07 09 08 0D 0C 0B 0A ";
const std::string kV6Middle = "44 33 22 11 80 07 38 04 55 00 00 00 FF FF FF FF 00 00 00 00 01 00 00 00 ";
const std::string kTail = "02 00 00 00 01 00 00 00 01 00 02 00 03 00 04 00 05 00";
} // namespace

TEST(DMDTimingDataBinary, GoldenVersion6Bytes)
{
    DMDTimingData data;
    Fill(data);
    EXPECT_EQ(Store(data), Hex("06 00 00 00 " + kHead + kV6Middle +
                               "01 00 00 00 02 01 03 05 04 09 08 07 06 0D 0C 0B 0A " // one load-time row
                               "01 00 00 00") +                                       // one waveform
                               U16Run(64) + Hex(kTail));

    // The RZT3975 layout carries the other table in the same place.
    ChipProject rzt3975(9);
    DMDTimingData layout(&rzt3975);
    Fill(layout);
    EXPECT_EQ(Store(layout), Hex("06 00 00 00 " + kHead + kV6Middle +
                                 "01 00 00 00 12 11 16 15 14 13 1A 19 18 17 1E 1D 1C 1B 01 00 00 00") +
                                 U16Run(64) + Hex(kTail));

    // And it reads back.
    DMDTimingData back;
    Load(back, Store(data));
    EXPECT_EQ(back.m_FMT_FDC_CTRL1, 0x11223344u);
    EXPECT_EQ(back.m_DMD_X, 1920);
    EXPECT_EQ(back.m_DAD_ADJ_SHADOW_ENA, -1);
    ASSERT_EQ(back.m_vecLoadTimeDepRegisters.size(), 1u);
    EXPECT_EQ(back.m_vecLoadTimeDepRegisters[0].FMT_FDC_BLK_LUT[1], 0x0A0B0C0Du);
    ASSERT_EQ(back.m_vecRWC_LUT.size(), 1u);
    EXPECT_EQ(back.m_vecRWC_LUT[0].RWC[63], 63);
    EXPECT_EQ(back.m_rLVDSREV, 2);
    ASSERT_EQ(back.m_vecLoadTimeDepMemBWRegisters.size(), 1u);
    EXPECT_EQ(back.m_vecLoadTimeDepMemBWRegisters[0].UMC_RTR_REF_SLICE_ALLO, 5);
}

TEST(DMDTimingDataBinary, HandMadeVersion1LeavesLaterMembersAlone)
{
    struct Case
    {
        int chip;
        std::string row;
    };
    // Version 1: one 32-bit value in place of the load time (and row cycle).
    const Case cases[] = {
        {1, "EF BE AD DE 05 04 09 08 07 06 0D 0C 0B 0A"},
        {10, "EF BE AD DE 16 15 14 13 1A 19 18 17 1E 1D 1C 1B"},
    };
    for (const Case& c : cases)
    {
        ChipProject chip(c.chip);
        DMDTimingData data(&chip);
        data.m_FMT_FDC_CTRL1 = 0xAAAA;
        data.m_DMD_X = 11;
        data.m_DMD_Y = 12;
        data.m_FMT_SBSIZE = 13;
        Load(data, Hex("01 00 00 00 " + kHead + "01 00 00 00 " + c.row + " 00 00 00 00"));
        EXPECT_EQ(data.m_FMT_CTL, 0x0A0B0C0Du);
        EXPECT_EQ(data.m_RSC_PARK_DLY, 0x0809);
        EXPECT_EQ(data.m_FMT_FDC_CTRL1, 0xAAAAu);
        EXPECT_EQ(data.m_DMD_X, 11);
        EXPECT_EQ(data.m_DMD_Y, 12);
        EXPECT_EQ(data.m_FMT_SBSIZE, 13u);
        EXPECT_EQ(data.m_DAD_GLB_SHADOW_ENA, -1);
        EXPECT_EQ(data.m_rLVDSREV, -1);
        if (c.chip == 10)
        {
            ASSERT_EQ(data.m_vecLoadTimeDepRegsRZT3975.size(), 1u);
            EXPECT_EQ(data.m_vecLoadTimeDepRegsRZT3975[0].FMT_LoadTime, 0);
            EXPECT_EQ(data.m_vecLoadTimeDepRegsRZT3975[0].FMT_FDC_CTRL2, 0x13141516u);
            EXPECT_TRUE(data.m_vecLoadTimeDepRegisters.empty());
        }
        else
        {
            ASSERT_EQ(data.m_vecLoadTimeDepRegisters.size(), 1u);
            EXPECT_EQ(data.m_vecLoadTimeDepRegisters[0].FMT_LoadTime, 0);
            EXPECT_EQ(data.m_vecLoadTimeDepRegisters[0].FMT_ROW_CYCLE, 0);
            EXPECT_EQ(data.m_vecLoadTimeDepRegisters[0].FMT_FDC_CTRL3, 0x0405);
            EXPECT_EQ(data.m_vecLoadTimeDepRegisters[0].FMT_FDC_BLK_LUT[0], 0x06070809u);
        }
    }
}

TEST(DMDTimingDataBinary, HandMadeVersion4HasNoBandwidthTable)
{
    DMDTimingData data;
    Load(data, Hex("04 00 00 00 " + kHead + kV6Middle + "00 00 00 00 00 00 00 00"));
    EXPECT_EQ(data.m_FMT_FDC_CTRL1, 0x11223344u);
    EXPECT_EQ(data.m_DMD_Y, 1080);
    EXPECT_EQ(data.m_FMT_SBSIZE, 0x55u);
    EXPECT_EQ(data.m_DAD_ADJ_SHADOW_ENA, -1);
    EXPECT_EQ(data.m_DAD_GLB_SHADOW_ENA, 0);
    EXPECT_EQ(data.m_DAD_UNUSED_RST_CFG, 1);
    EXPECT_EQ(data.m_rLVDSREV, -1);
    EXPECT_TRUE(data.m_vecLoadTimeDepMemBWRegisters.empty());

    // Version 3 stops before the DAD values, version 5 reads the rest.
    DMDTimingData v3;
    Load(v3, Hex("03 00 00 00 " + kHead + "44 33 22 11 80 07 38 04 55 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(v3.m_DMD_X, 1920);
    EXPECT_EQ(v3.m_DAD_UNUSED_RST_CFG, -1);
    DMDTimingData v5;
    Load(v5, Hex("05 00 00 00 " + kHead + kV6Middle + "00 00 00 00 00 00 00 00 07 00 00 00 00 00 00 00"));
    EXPECT_EQ(v5.m_rLVDSREV, 7);
}

TEST(DMDTimingDataBinary, RefusedVersionsAndBadCounts)
{
    for (const char* version : {"00 00 00 00", "07 00 00 00", "FF FF FF FF"})
    {
        DMDTimingData data;
        try
        {
            Load(data, Hex(std::string(version) + " " + kHead));
            ADD_FAILURE() << version;
        }
        catch (const CArchiveException& error)
        {
            EXPECT_EQ(error.m_cause, CArchiveException::none) << version;
            EXPECT_EQ(error.m_strFileName, CString("")) << version;
        }
        EXPECT_EQ(data.m_RSC_RST_OPCODE_ENABLE, 0);
    }

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"negative count", Hex("06 00 00 00 " + kHead + kV6Middle + "FF FF FF FF")},
        {"huge count", Hex("06 00 00 00 " + kHead + kV6Middle + "FF FF FF 7F 00 00")},
        {"huge waveform count", Hex("06 00 00 00 " + kHead + kV6Middle + "00 00 00 00 00 00 00 01")},
        {"truncated", Hex("06 00 00 00 " + kHead + "44 33")},
    };
    for (const Case& c : cases)
    {
        DMDTimingData data;
        EXPECT_THROW(Load(data, c.bytes), CArchiveException) << c.what;
        EXPECT_TRUE(data.m_vecLoadTimeDepRegisters.empty()) << c.what;
    }
}

TEST(DMDTimingDataChips, DefaultClockAndLayoutByChip)
{
    struct Case
    {
        int chip;
        double clock;
        bool rzt3975;
        bool clock993x;
        bool clockHv;
    };
    const Case cases[] = {
        {6, 25.0, false, false, false},     {7, 33.33333, false, false, false}, {8, 33.33333, false, false, false},
        {9, 37.33333, true, false, false},  {10, 37.33333, true, false, false}, {16, 37.33333, true, false, false},
        {17, 37.33333, true, false, false}, {18, 37.5, false, true, false},     {19, 37.5, false, true, false},
        {23, 37.5, false, true, false},     {20, 37.5, false, false, true},     {21, 37.5, false, false, true},
        {1, 0.0, false, false, false},      {22, 0.0, false, false, false},
    };
    for (const Case& c : cases)
    {
        ChipProject project(c.chip);
        const DMDTimingData data(&project);
        EXPECT_EQ(data.GetDefaultClock(), c.clock) << c.chip;
        EXPECT_EQ(data.UsesRzt3975Layout(), c.rzt3975) << c.chip;
        EXPECT_EQ(data.HasRzt993xClock(), c.clock993x) << c.chip;
        EXPECT_EQ(data.HasRzt993xHvClock(), c.clockHv) << c.chip;
    }
    const DMDTimingData none;
    EXPECT_EQ(none.GetDefaultClock(), 0.0);
    EXPECT_FALSE(none.UsesRzt3975Layout());
    EXPECT_EQ(none.m_DAD_ADJ_SHADOW_ENA, -1);
    EXPECT_EQ(none.m_rLVDSREV, -1);

    EXPECT_NE(DMDTimingData::CreateObject("DMDTimingData"), nullptr);
    EXPECT_EQ(DMDTimingData::CreateObject("dmdtimingdata"), nullptr);
    EXPECT_EQ(DMDTimingData::CreateObject(nullptr), nullptr);
}

namespace
{
std::string SaveXml(const DMDTimingData& data, unsigned flags)
{
    std::ostringstream out;
    {
        zyn::archive::xml_oarchive ar(out, flags);
        ar << make_nvp("DMDTimingData", data);
        ar.close();
    }
    return out.str();
}

void LoadXml(DMDTimingData& data, const std::string& text, unsigned flags)
{
    zyn::archive::xml_iarchive ar(std::string_view(text), flags);
    ar >> make_nvp("DMDTimingData", data);
}
} // namespace

TEST(DMDTimingDataXml, RoundTripAndElementLayout)
{
    DMDTimingData data;
    Fill(data);
    data.m_DMD_VBIAS_RWC_LUT = {7, 8};
    data.m_DMD_DRC_SWEEP_WIDTH_LUT = {200};
    data.m_PRK_RWC = {65535};
    data.m_DMD_PWR_DOWN = 1;
    data.m_DMD_TIMING_FILE_VERSION = 2.5;
    data.m_DMD_NUMBER_OF_ASICS = 2;

    const std::string xml = SaveXml(data, 0x78000001);
    EXPECT_THAT(xml, testing::HasSubstr("<Version>6</Version>"));
    EXPECT_THAT(xml, testing::Not(testing::HasSubstr("item_version")));
    EXPECT_LT(xml.find("<m_RSC_RST_OPCODE_ENABLE>1<"), xml.find("<m_DMD_NUMBER_OF_ASICS>2<"));
    EXPECT_LT(xml.find("<m_vecRWC_LUT>"), xml.find("<m_rLVDSREV>2<"));
    // A fixed array inside a record: its length, then its items.
    EXPECT_THAT(xml, testing::ContainsRegex("<FMT_FDC_BLK_LUT>\\s*<count>2</count>\\s*<item>101124105</item>"));
    EXPECT_THAT(xml, testing::ContainsRegex("<m_DMD_DRC_SWEEP_WIDTH_LUT>\\s*<count>1</count>\\s*<item>200</item>"));

    for (unsigned flags : {0x78000001u, 0x00000001u})
    {
        SCOPED_TRACE(flags);
        DMDTimingData back;
        back.m_vecRWC_LUT.resize(3); // replaced, not appended to
        LoadXml(back, SaveXml(data, flags), flags);
        EXPECT_EQ(back.m_FMT_CTL, 0x0A0B0C0Du);
        EXPECT_EQ(back.m_DAD_ADJ_SHADOW_ENA, -1);
        EXPECT_EQ(back.m_DAD_UNUSED_RST_CFG, 1);
        ASSERT_EQ(back.m_vecLoadTimeDepRegisters.size(), 1u);
        EXPECT_EQ(back.m_vecLoadTimeDepRegisters[0].FMT_ROW_CYCLE, 3);
        ASSERT_EQ(back.m_vecLoadTimeDepRegsRZT3975.size(), 1u);
        EXPECT_EQ(back.m_vecLoadTimeDepRegsRZT3975[0].FMT_FDC_BLK_LUT[1], 0x1B1C1D1Eu);
        ASSERT_EQ(back.m_vecRWC_LUT.size(), 1u);
        EXPECT_EQ(back.m_vecRWC_LUT[0].RWC[40], 40);
        ASSERT_EQ(back.m_vecLoadTimeDepMemBWRegisters.size(), 1u);
        EXPECT_EQ(back.m_vecLoadTimeDepMemBWRegisters[0].UMC_RTR_PROC_RD_WR_SLICE_ALLO, 4);
        EXPECT_THAT(back.m_DMD_VBIAS_RWC_LUT, testing::ElementsAre(7, 8));
        EXPECT_THAT(back.m_DMD_DRC_SWEEP_WIDTH_LUT, testing::ElementsAre(200));
        EXPECT_THAT(back.m_PRK_RWC, testing::ElementsAre(65535));
        EXPECT_EQ(back.m_DMD_PWR_DOWN, 1);
        EXPECT_EQ(back.m_DMD_TIMING_FILE_VERSION, 2.5);
        EXPECT_EQ(back.m_DMD_NUMBER_OF_ASICS, 2);
    }
}

TEST(DMDTimingDataXml, MissingElementsLeaveMembersAndTablesAlone)
{
    DMDTimingData back;
    back.m_DMD_PWR_DOWN = 9;
    back.m_PRK_RWC = {1, 2};
    back.m_rLVDSREV = 4;
    LoadXml(back, "<DMDTimingData><Version>3</Version><m_FMT_CTL>0x10</m_FMT_CTL></DMDTimingData>", 0x78000001);
    EXPECT_EQ(back.m_FMT_CTL, 16u);
    EXPECT_EQ(back.m_DMD_PWR_DOWN, 9);
    EXPECT_THAT(back.m_PRK_RWC, testing::ElementsAre(1, 2));
    EXPECT_EQ(back.m_rLVDSREV, 4);
}

TEST(DMDTimingDataXml, CountBeyondTheItemsIsRefused)
{
    DMDTimingData back;
    back.m_PRK_RWC = {1};
    EXPECT_THROW(LoadXml(back,
                         "<DMDTimingData><m_PRK_RWC><count>4000000000</count><item>1</item></m_PRK_RWC>"
                         "</DMDTimingData>",
                         0x78000001),
                 zyn::archive::xml_archive_exception);
    EXPECT_THAT(back.m_PRK_RWC, testing::ElementsAre(1));
}
