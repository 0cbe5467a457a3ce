#pragma once

#include "persist/markup/Parser.h"
#include "persist/markup/Tag.h" // the parser member owns a tree

#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CArchive;
class QVProject;

// One load-time row of the formatter.
struct LOAD_TIME_DEP_REGISTERS
{
    std::uint16_t FMT_LoadTime = 0;
    std::uint8_t FMT_ROW_CYCLE = 0;
    std::uint16_t FMT_FDC_CTRL3 = 0;
    std::uint32_t FMT_FDC_BLK_LUT[2] = {0, 0};

    template <class Archive>
    void serialize(Archive& ar, unsigned /*version*/)
    {
        using boost::serialization::make_nvp;
        ar& make_nvp("FMT_LoadTime", FMT_LoadTime);
        ar& make_nvp("FMT_ROW_CYCLE", FMT_ROW_CYCLE);
        ar& make_nvp("FMT_FDC_CTRL3", FMT_FDC_CTRL3);
        ar& make_nvp("FMT_FDC_BLK_LUT", FMT_FDC_BLK_LUT);
    }
};

// The load-time row of the RZT3975 register layout.
struct FMT_LOAD_TIME_REGS_RZT3975
{
    std::uint16_t FMT_LoadTime = 0;
    std::uint32_t FMT_FDC_CTRL2 = 0;
    std::uint32_t FMT_FDC_BLK_LUT[2] = {0, 0};

    template <class Archive>
    void serialize(Archive& ar, unsigned /*version*/)
    {
        using boost::serialization::make_nvp;
        ar& make_nvp("FMT_LoadTime", FMT_LoadTime);
        ar& make_nvp("FMT_FDC_CTRL2", FMT_FDC_CTRL2);
        ar& make_nvp("FMT_FDC_BLK_LUT", FMT_FDC_BLK_LUT);
    }
};

// One reset waveform.
struct RWC_LUT
{
    std::uint16_t RWC[64] = {};

    template <class Archive>
    void serialize(Archive& ar, unsigned /*version*/)
    {
        ar& boost::serialization::make_nvp("RWC", RWC);
    }
};

// Memory-bandwidth slices for one load time.
struct LOAD_TIME_DEP_MEM_BW_REG
{
    std::uint16_t DMD_LoadTime = 0;
    std::uint16_t UMC_RTR_FMT_WR_SLICE_ALLO = 0;
    std::uint16_t UMC_RTR_FMT_RD_SLICE_ALLO = 0;
    std::uint16_t UMC_RTR_PROC_RD_WR_SLICE_ALLO = 0;
    std::uint16_t UMC_RTR_REF_SLICE_ALLO = 0;

    template <class Archive>
    void serialize(Archive& ar, unsigned /*version*/)
    {
        using boost::serialization::make_nvp;
        ar& make_nvp("DMD_LoadTime", DMD_LoadTime);
        ar& make_nvp("UMC_RTR_FMT_WR_SLICE_ALLO", UMC_RTR_FMT_WR_SLICE_ALLO);
        ar& make_nvp("UMC_RTR_FMT_RD_SLICE_ALLO", UMC_RTR_FMT_RD_SLICE_ALLO);
        ar& make_nvp("UMC_RTR_PROC_RD_WR_SLICE_ALLO", UMC_RTR_PROC_RD_WR_SLICE_ALLO);
        ar& make_nvp("UMC_RTR_REF_SLICE_ALLO", UMC_RTR_REF_SLICE_ALLO);
    }
};

// Timing and load-time register settings of a micromirror device and of the
// controller's formatter for it. Stored in a binary form (versions 1 to 6
// read, 6 written) and an XML form (export key "DMDTimingData").
class DMDTimingData
{
public:
    static constexpr std::int32_t kVersion = 6;
    static constexpr const char* kClassName = "DMDTimingData";

    // The default micromirror clock comes from the project's chip (0 without
    // a project); `context` is kept for the caller and not used here.
    explicit DMDTimingData(const QVProject* project = nullptr, void* context = nullptr);
    virtual ~DMDTimingData();
    DMDTimingData(const DMDTimingData&) = delete;
    DMDTimingData& operator=(const DMDTimingData&) = delete;

    // Creation by class name: a new object for "DMDTimingData", else null.
    static std::unique_ptr<DMDTimingData> CreateObject(const char* className);

    // The binary form. Reading raises CArchiveException for a version outside
    // 1..6 (cause 0), a negative count, or data that ends early.
    virtual void Serialize(CArchive& ar);

    double GetDefaultClock() const { return m_defaultClock; }
    // Whether the binary form carries the RZT3975 load-time table.
    bool UsesRzt3975Layout() const { return m_rzt3975Layout; }
    bool HasRzt993xClock() const { return m_clock375Rzt993x; }
    bool HasRzt993xHvClock() const { return m_clock375Rzt993xHv; }
    const QVProject* GetProject() const { return m_project; }
    void* GetContext() const { return m_context; }

    std::uint8_t m_RSC_RST_OPCODE_ENABLE = 0;
    std::uint8_t m_RSC_DMD_BLK_CNT = 0;
    std::uint8_t m_RSC_DRC_BLKSIZE_SUPERBLOCK_MODE = 0;
    std::uint16_t m_RSC_VCC2_CTL = 0;
    std::uint8_t m_RSC_RST_PLS_CNT = 0;
    std::uint8_t m_RSC_RST_PLS_WIDTH = 0;
    std::uint16_t m_RSC_PARK_DLY = 0;
    std::uint32_t m_FMT_CTL = 0;
    std::uint32_t m_FMT_FDC_CTRL1 = 0;
    std::uint16_t m_DMD_X = 0;
    std::uint16_t m_DMD_Y = 0;
    std::uint32_t m_FMT_SBSIZE = 0;
    std::int32_t m_DAD_ADJ_SHADOW_ENA = -1;
    std::int32_t m_DAD_GLB_SHADOW_ENA = -1;
    std::int32_t m_DAD_UNUSED_RST_CFG = -1;
    std::deque<LOAD_TIME_DEP_REGISTERS> m_vecLoadTimeDepRegisters;
    std::deque<FMT_LOAD_TIME_REGS_RZT3975> m_vecLoadTimeDepRegsRZT3975;
    std::vector<RWC_LUT> m_vecRWC_LUT;
    std::int32_t m_rLVDSREV = -1;
    std::vector<LOAD_TIME_DEP_MEM_BW_REG> m_vecLoadTimeDepMemBWRegisters;
    std::uint8_t m_CMB_EMBCLRCNT = 0;
    std::uint16_t m_FMT_DMD_SIZE = 0;
    std::uint8_t m_CFG_DMD_BLK_START = 0;
    std::uint8_t m_CFG_DMD_BLK_COUNT = 0;
    std::uint16_t m_DMD_INIT_IMG_X = 0;
    std::uint16_t m_DMD_INIT_IMG_Y = 0;
    std::uint16_t m_DMD_FMT_MEMORY_X = 0;
    std::uint16_t m_DMD_FMT_MEMORY_Y = 0;
    std::uint16_t m_DMD_FIRST_MIRROR_PIXEL = 0;
    std::uint16_t m_DMD_FIRST_MIRROR_LINE = 0;
    std::uint16_t m_FDC_CLRTIME = 0;
    std::int32_t m_FMT_SBMODE = 0;
    std::int32_t m_FMT_LDIWIDTH = 0;
    std::int32_t m_FMT_DLSPL = 0;
    std::uint32_t m_FMT_RSC_PARK_DELAY = 0;
    std::uint16_t m_DMD_CLK_FREQUENCY = 0;
    std::uint8_t m_DMD_FUSE_ID_LENGTH = 0;
    std::uint8_t m_DMD_REGISTER_WIDTH = 0;
    std::uint16_t m_DMD_DLL_GEAR_RATIO_OFFSET = 0;
    std::uint8_t m_DMD_NUMBER_OF_DMDS = 0;
    std::uint16_t m_DMD_MULTI_ASIC_OVERLAP = 0;
    std::uint8_t m_DMD_IS_PELLIS = 0;
    std::uint8_t m_DMD_IS_VORSK = 0;
    std::uint8_t m_DMD_OFFSET_VLTG = 0;
    std::uint16_t m_DMD_VORSK_TEMP_OFFSET = 0;
    std::uint16_t m_DMD_VORSK_FUNCTION_CTRL = 0;
    std::uint16_t m_DMD_VORSK_REGULATOR_TRIM = 0;
    std::uint16_t m_DMD_VORSK_BANDGAP_TRIM = 0;
    std::uint32_t m_DMD_VORSK_PWR_MGMT_CTRL = 0;
    std::uint8_t m_DMD_IS_TRP = 0;
    std::uint8_t m_DMD_READ_FUSE_ID = 0;
    std::uint8_t m_DMD_ROW_DBL_ENA = 0;
    std::uint8_t m_DMD_COLUMN_DBL_ENA = 0;
    std::uint8_t m_DMD_VBIAS_COMMAND_REQUIRED = 0;
    std::vector<std::uint16_t> m_DMD_VBIAS_RWC_LUT;
    std::vector<std::uint8_t> m_DMD_DRC_SWEEP_WIDTH_LUT;
    std::uint8_t m_DMD_PWR_DOWN = 0;
    std::vector<std::uint16_t> m_PRK_RWC;
    double m_DMD_TIMING_FILE_VERSION = 0;
    std::uint8_t m_DMD_NUMBER_OF_ASICS = 0;

    template <class Archive>
    void save(Archive& ar, unsigned /*version*/) const
    {
        const std::int32_t version = kVersion;
        ar << boost::serialization::make_nvp("Version", version);
        const_cast<DMDTimingData*>(this)->XmlMembers(ar);
    }

    template <class Archive>
    void load(Archive& ar, unsigned /*version*/)
    {
        std::int32_t version = 0; // read and not used
        ar >> boost::serialization::make_nvp("Version", version);
        XmlMembers(ar);
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    // Tables travel as "count" and one "item" per entry. On reading, a count
    // beyond the items present is refused before anything is allocated, and a
    // table whose element is missing stays as it was.
    template <class Archive, class Table>
    static void XmlTable(Archive& ar, const char* name, Table& table)
    {
        using boost::serialization::make_nvp;
        if constexpr (Archive::is_saving::value)
        {
            ar.save_start(name);
            const std::uint32_t count = static_cast<std::uint32_t>(table.size());
            ar << make_nvp("count", count);
            for (const auto& item : table)
                ar << make_nvp("item", item);
            ar.save_end(name);
        }
        else
        {
            ar.load_start(name);
            if (ar.current_present())
            {
                std::uint32_t count = 0;
                ar >> make_nvp("count", count);
                CheckTableCount(count, ar.count_elements("item"));
                Table loaded;
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    typename Table::value_type item{};
                    ar >> make_nvp("item", item);
                    loaded.push_back(item);
                }
                table = std::move(loaded);
            }
            ar.load_end(name);
        }
    }
    // Throws the archive's conversion error when `count` exceeds `present`.
    static void CheckTableCount(std::uint32_t count, std::size_t present);

    template <class Archive>
    void XmlMembers(Archive& ar)
    {
        using boost::serialization::make_nvp;
        ar& make_nvp("m_RSC_RST_OPCODE_ENABLE", m_RSC_RST_OPCODE_ENABLE);
        ar& make_nvp("m_RSC_DMD_BLK_CNT", m_RSC_DMD_BLK_CNT);
        ar& make_nvp("m_RSC_DRC_BLKSIZE_SUPERBLOCK_MODE", m_RSC_DRC_BLKSIZE_SUPERBLOCK_MODE);
        ar& make_nvp("m_RSC_VCC2_CTL", m_RSC_VCC2_CTL);
        ar& make_nvp("m_RSC_RST_PLS_CNT", m_RSC_RST_PLS_CNT);
        ar& make_nvp("m_RSC_RST_PLS_WIDTH", m_RSC_RST_PLS_WIDTH);
        ar& make_nvp("m_RSC_PARK_DLY", m_RSC_PARK_DLY);
        ar& make_nvp("m_FMT_CTL", m_FMT_CTL);
        ar& make_nvp("m_FMT_FDC_CTRL1", m_FMT_FDC_CTRL1);
        ar& make_nvp("m_DMD_X", m_DMD_X);
        ar& make_nvp("m_DMD_Y", m_DMD_Y);
        ar& make_nvp("m_FMT_SBSIZE", m_FMT_SBSIZE);
        ar& make_nvp("m_DAD_ADJ_SHADOW_ENA", m_DAD_ADJ_SHADOW_ENA);
        ar& make_nvp("m_DAD_GLB_SHADOW_ENA", m_DAD_GLB_SHADOW_ENA);
        ar& make_nvp("m_DAD_UNUSED_RST_CFG", m_DAD_UNUSED_RST_CFG);
        XmlTable(ar, "m_vecLoadTimeDepRegisters", m_vecLoadTimeDepRegisters);
        XmlTable(ar, "m_vecLoadTimeDepRegsRZT3975", m_vecLoadTimeDepRegsRZT3975);
        XmlTable(ar, "m_vecRWC_LUT", m_vecRWC_LUT);
        ar& make_nvp("m_rLVDSREV", m_rLVDSREV);
        XmlTable(ar, "m_vecLoadTimeDepMemBWRegisters", m_vecLoadTimeDepMemBWRegisters);
        ar& make_nvp("m_CMB_EMBCLRCNT", m_CMB_EMBCLRCNT);
        ar& make_nvp("m_FMT_DMD_SIZE", m_FMT_DMD_SIZE);
        ar& make_nvp("m_CFG_DMD_BLK_START", m_CFG_DMD_BLK_START);
        ar& make_nvp("m_CFG_DMD_BLK_COUNT", m_CFG_DMD_BLK_COUNT);
        ar& make_nvp("m_DMD_INIT_IMG_X", m_DMD_INIT_IMG_X);
        ar& make_nvp("m_DMD_INIT_IMG_Y", m_DMD_INIT_IMG_Y);
        ar& make_nvp("m_DMD_FMT_MEMORY_X", m_DMD_FMT_MEMORY_X);
        ar& make_nvp("m_DMD_FMT_MEMORY_Y", m_DMD_FMT_MEMORY_Y);
        ar& make_nvp("m_DMD_FIRST_MIRROR_PIXEL", m_DMD_FIRST_MIRROR_PIXEL);
        ar& make_nvp("m_DMD_FIRST_MIRROR_LINE", m_DMD_FIRST_MIRROR_LINE);
        ar& make_nvp("m_FDC_CLRTIME", m_FDC_CLRTIME);
        ar& make_nvp("m_FMT_SBMODE", m_FMT_SBMODE);
        ar& make_nvp("m_FMT_LDIWIDTH", m_FMT_LDIWIDTH);
        ar& make_nvp("m_FMT_DLSPL", m_FMT_DLSPL);
        ar& make_nvp("m_FMT_RSC_PARK_DELAY", m_FMT_RSC_PARK_DELAY);
        ar& make_nvp("m_DMD_CLK_FREQUENCY", m_DMD_CLK_FREQUENCY);
        ar& make_nvp("m_DMD_FUSE_ID_LENGTH", m_DMD_FUSE_ID_LENGTH);
        ar& make_nvp("m_DMD_REGISTER_WIDTH", m_DMD_REGISTER_WIDTH);
        ar& make_nvp("m_DMD_DLL_GEAR_RATIO_OFFSET", m_DMD_DLL_GEAR_RATIO_OFFSET);
        ar& make_nvp("m_DMD_NUMBER_OF_DMDS", m_DMD_NUMBER_OF_DMDS);
        ar& make_nvp("m_DMD_MULTI_ASIC_OVERLAP", m_DMD_MULTI_ASIC_OVERLAP);
        ar& make_nvp("m_DMD_IS_PELLIS", m_DMD_IS_PELLIS);
        ar& make_nvp("m_DMD_IS_VORSK", m_DMD_IS_VORSK);
        ar& make_nvp("m_DMD_OFFSET_VLTG", m_DMD_OFFSET_VLTG);
        ar& make_nvp("m_DMD_VORSK_TEMP_OFFSET", m_DMD_VORSK_TEMP_OFFSET);
        ar& make_nvp("m_DMD_VORSK_FUNCTION_CTRL", m_DMD_VORSK_FUNCTION_CTRL);
        ar& make_nvp("m_DMD_VORSK_REGULATOR_TRIM", m_DMD_VORSK_REGULATOR_TRIM);
        ar& make_nvp("m_DMD_VORSK_BANDGAP_TRIM", m_DMD_VORSK_BANDGAP_TRIM);
        ar& make_nvp("m_DMD_VORSK_PWR_MGMT_CTRL", m_DMD_VORSK_PWR_MGMT_CTRL);
        ar& make_nvp("m_DMD_IS_TRP", m_DMD_IS_TRP);
        ar& make_nvp("m_DMD_READ_FUSE_ID", m_DMD_READ_FUSE_ID);
        ar& make_nvp("m_DMD_ROW_DBL_ENA", m_DMD_ROW_DBL_ENA);
        ar& make_nvp("m_DMD_COLUMN_DBL_ENA", m_DMD_COLUMN_DBL_ENA);
        ar& make_nvp("m_DMD_VBIAS_COMMAND_REQUIRED", m_DMD_VBIAS_COMMAND_REQUIRED);
        XmlTable(ar, "m_DMD_VBIAS_RWC_LUT", m_DMD_VBIAS_RWC_LUT);
        XmlTable(ar, "m_DMD_DRC_SWEEP_WIDTH_LUT", m_DMD_DRC_SWEEP_WIDTH_LUT);
        ar& make_nvp("m_DMD_PWR_DOWN", m_DMD_PWR_DOWN);
        XmlTable(ar, "m_PRK_RWC", m_PRK_RWC);
        ar& make_nvp("m_DMD_TIMING_FILE_VERSION", m_DMD_TIMING_FILE_VERSION);
        ar& make_nvp("m_DMD_NUMBER_OF_ASICS", m_DMD_NUMBER_OF_ASICS);
    }

    void SerializeLoadTimeTable(CArchive& ar, std::int32_t version);

    const QVProject* m_project = nullptr;
    void* m_context = nullptr;
    double m_defaultClock = 0;
    bool m_rzt3975Layout = false;
    bool m_clock375Rzt993x = false;
    bool m_clock375Rzt993xHv = false;
    Parser m_parser;
};

BOOST_CLASS_EXPORT_KEY2(DMDTimingData, "DMDTimingData")
