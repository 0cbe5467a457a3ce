#include "project/DMDTimingData.h"

#include "persist/archive/CArchive.h"
#include "persist/archive/xml_archive_exception.h"
#include "project/QVProject.h"

#include <cstring>

DMDTimingData::DMDTimingData(const QVProject* project, void* context) : m_project(project), m_context(context)
{
    if (!project)
        return;
    switch (project->GetAsicIndex())
    {
    case 6:
        m_defaultClock = 25.0;
        return;
    case 7:
    case 8:
        m_defaultClock = 33.33333;
        return;
    case 9:
    case 10:
    case 16:
    case 17:
        m_defaultClock = 37.33333;
        m_rzt3975Layout = true;
        return;
    default:
        break;
    }
    if (project->IsRzt993xChip() || project->IsQuor4938Chip())
    {
        m_defaultClock = 37.5;
        m_clock375Rzt993x = true;
    }
    else if (project->IsRzt993xHvChip())
    {
        m_defaultClock = 37.5;
        m_clock375Rzt993xHv = true;
    }
}

DMDTimingData::~DMDTimingData() = default;

std::unique_ptr<DMDTimingData> DMDTimingData::CreateObject(const char* className)
{
    if (!className || std::strcmp(className, kClassName) != 0)
        return nullptr;
    return std::make_unique<DMDTimingData>(nullptr, nullptr);
}

void DMDTimingData::CheckTableCount(std::uint32_t count, std::size_t present)
{
    if (count > present)
        throw zyn::archive::xml_archive_exception(zyn::archive::xml_archive_exception::xml_text_to_data);
}

namespace
{
// A count read from the data: never negative, and no more records than the
// bytes left can hold, checked before anything is stored.
std::int32_t ReadCount(CArchive& ar, std::uint64_t recordSize)
{
    std::int32_t count = 0;
    ar >> count;
    if (count < 0)
        ar.ThrowException(CArchiveException::badIndex);
    ar.EnsureAvailable(static_cast<std::uint64_t>(count), recordSize);
    return count;
}

template <class Table>
std::int32_t TableSize(const Table& table)
{
    return static_cast<std::int32_t>(table.size());
}
} // namespace

// Binary layout, version v (written as 6):
//   i32 version; u8 RST_OPCODE_ENABLE, u8 DMD_BLK_CNT, u8 DRC_BLKSIZE_SUPERBLOCK_MODE,
//   u16 VCC2_CTL, u8 RST_PLS_CNT, u8 RST_PLS_WIDTH, u16 PARK_DLY, u32 FMT_CTL;
//   v>=2 u32 FMT_FDC_CTRL1; v>=3 u16 DMD_X, u16 DMD_Y, u32 FMT_SBSIZE;
//   v>=4 three i32 DAD values; the load-time table of the chip's layout;
//   the reset-waveform table; v>=5 i32 rLVDSREV and the memory-bandwidth table.
void DMDTimingData::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar << kVersion;
        ar << m_RSC_RST_OPCODE_ENABLE << m_RSC_DMD_BLK_CNT << m_RSC_DRC_BLKSIZE_SUPERBLOCK_MODE << m_RSC_VCC2_CTL
           << m_RSC_RST_PLS_CNT << m_RSC_RST_PLS_WIDTH << m_RSC_PARK_DLY << m_FMT_CTL;
        ar << m_FMT_FDC_CTRL1;
        ar << m_DMD_X << m_DMD_Y << m_FMT_SBSIZE;
        ar << m_DAD_ADJ_SHADOW_ENA << m_DAD_GLB_SHADOW_ENA << m_DAD_UNUSED_RST_CFG;
        SerializeLoadTimeTable(ar, kVersion);
        ar << TableSize(m_vecRWC_LUT);
        for (const RWC_LUT& lut : m_vecRWC_LUT)
            for (std::uint16_t value : lut.RWC)
                ar << value;
        ar << m_rLVDSREV;
        ar << TableSize(m_vecLoadTimeDepMemBWRegisters);
        for (const LOAD_TIME_DEP_MEM_BW_REG& reg : m_vecLoadTimeDepMemBWRegisters)
            ar << reg.DMD_LoadTime << reg.UMC_RTR_FMT_WR_SLICE_ALLO << reg.UMC_RTR_FMT_RD_SLICE_ALLO
               << reg.UMC_RTR_PROC_RD_WR_SLICE_ALLO << reg.UMC_RTR_REF_SLICE_ALLO;
        return;
    }

    std::int32_t version = 0;
    ar >> version;
    if (version < 1 || version > kVersion)
        throw CArchiveException(CArchiveException::none);
    ar >> m_RSC_RST_OPCODE_ENABLE >> m_RSC_DMD_BLK_CNT >> m_RSC_DRC_BLKSIZE_SUPERBLOCK_MODE >> m_RSC_VCC2_CTL >>
        m_RSC_RST_PLS_CNT >> m_RSC_RST_PLS_WIDTH >> m_RSC_PARK_DLY >> m_FMT_CTL;
    if (version >= 2)
        ar >> m_FMT_FDC_CTRL1;
    if (version >= 3)
        ar >> m_DMD_X >> m_DMD_Y >> m_FMT_SBSIZE;
    if (version >= 4)
        ar >> m_DAD_ADJ_SHADOW_ENA >> m_DAD_GLB_SHADOW_ENA >> m_DAD_UNUSED_RST_CFG;
    SerializeLoadTimeTable(ar, version);

    const std::int32_t luts = ReadCount(ar, sizeof(RWC_LUT::RWC));
    for (std::int32_t i = 0; i < luts; ++i)
    {
        RWC_LUT lut;
        for (std::uint16_t& value : lut.RWC)
            ar >> value;
        m_vecRWC_LUT.push_back(lut);
    }

    if (version >= 5)
    {
        ar >> m_rLVDSREV;
        const std::int32_t count = ReadCount(ar, 10);
        for (std::int32_t i = 0; i < count; ++i)
        {
            LOAD_TIME_DEP_MEM_BW_REG reg;
            ar >> reg.DMD_LoadTime >> reg.UMC_RTR_FMT_WR_SLICE_ALLO >> reg.UMC_RTR_FMT_RD_SLICE_ALLO >>
                reg.UMC_RTR_PROC_RD_WR_SLICE_ALLO >> reg.UMC_RTR_REF_SLICE_ALLO;
            m_vecLoadTimeDepMemBWRegisters.push_back(reg);
        }
    }
}

void DMDTimingData::SerializeLoadTimeTable(CArchive& ar, std::int32_t version)
{
    if (ar.IsStoring())
    {
        if (m_rzt3975Layout)
        {
            ar << TableSize(m_vecLoadTimeDepRegsRZT3975);
            for (const FMT_LOAD_TIME_REGS_RZT3975& row : m_vecLoadTimeDepRegsRZT3975)
                ar << row.FMT_LoadTime << row.FMT_FDC_CTRL2 << row.FMT_FDC_BLK_LUT[0] << row.FMT_FDC_BLK_LUT[1];
        }
        else
        {
            ar << TableSize(m_vecLoadTimeDepRegisters);
            for (const LOAD_TIME_DEP_REGISTERS& row : m_vecLoadTimeDepRegisters)
                ar << row.FMT_LoadTime << row.FMT_ROW_CYCLE << row.FMT_FDC_CTRL3 << row.FMT_FDC_BLK_LUT[0]
                   << row.FMT_FDC_BLK_LUT[1];
        }
        return;
    }

    // Version 1 held one 32-bit value where the load time (and row cycle)
    // are now; it is read and dropped.
    const bool oldHead = version < 2;
    if (m_rzt3975Layout)
    {
        const std::int32_t count = ReadCount(ar, oldHead ? 16 : 14);
        for (std::int32_t i = 0; i < count; ++i)
        {
            FMT_LOAD_TIME_REGS_RZT3975 row;
            if (oldHead)
            {
                std::uint32_t dropped = 0;
                ar >> dropped;
            }
            else
                ar >> row.FMT_LoadTime;
            ar >> row.FMT_FDC_CTRL2 >> row.FMT_FDC_BLK_LUT[0] >> row.FMT_FDC_BLK_LUT[1];
            m_vecLoadTimeDepRegsRZT3975.push_back(row);
        }
        return;
    }
    const std::int32_t count = ReadCount(ar, oldHead ? 14 : 13);
    for (std::int32_t i = 0; i < count; ++i)
    {
        LOAD_TIME_DEP_REGISTERS row;
        if (oldHead)
        {
            std::uint32_t dropped = 0;
            ar >> dropped;
        }
        else
            ar >> row.FMT_LoadTime >> row.FMT_ROW_CYCLE;
        ar >> row.FMT_FDC_CTRL3 >> row.FMT_FDC_BLK_LUT[0] >> row.FMT_FDC_BLK_LUT[1];
        m_vecLoadTimeDepRegisters.push_back(row);
    }
}
