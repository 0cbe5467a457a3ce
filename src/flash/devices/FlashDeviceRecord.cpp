#include "flash/devices/FlashDeviceRecord.h"

std::uint32_t FlashDeviceRecord::SectorLength(std::size_t index) const
{
    if (index >= sectorStarts.size())
        return 0;
    const std::uint32_t start = sectorStarts[index];
    const std::uint32_t next = index + 1 < sectorStarts.size() ? sectorStarts[index + 1] : sizeInBytes;
    return next > start ? next - start : 0;
}

std::uint32_t FlashDeviceRecord::SectorEnd(std::size_t index) const
{
    if (index >= sectorStarts.size())
        return 0;
    const std::uint32_t length = SectorLength(index);
    return length ? sectorStarts[index] + length - 1 : sectorStarts[index];
}
