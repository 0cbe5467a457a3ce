#pragma once

#include "platform/CString.h"

#include <cstdint>
#include <vector>

// One flash part: its identification codes, size, programming algorithm and
// where its sectors start.
struct FlashDeviceRecord
{
    static constexpr std::uint8_t kDefaultEraseOpcode = 0x20;
    static constexpr std::uint32_t kDefaultEraseBytes = 4096;
    // The most sectors a part may have. Real parts have a few thousand; the
    // largest serial parts with 4 KB sectors reach tens of thousands.
    static constexpr std::uint32_t kMaxSectors = 65536;

    CString manufacturerName;
    std::uint32_t manufacturerId = 0;
    std::uint64_t manufacturerLongId = 0;
    CString deviceName;
    std::uint32_t deviceId = 0;
    std::uint64_t deviceLongId = 0;
    std::uint32_t sizeInMegabits = 0;
    // Written to the device before erasing; for a serial part the table's
    // value minus 10.
    std::uint32_t algorithm = 0;
    std::uint32_t sizeInBytes = 0;
    std::vector<std::uint32_t> sectorStarts;
    bool serial = false;
    // The optional number after a serial part's sector list; nothing reads it.
    std::uint32_t trailingValue = 0;
    std::uint8_t eraseOpcode = kDefaultEraseOpcode;
    std::uint32_t eraseBytes = kDefaultEraseBytes;

    void Reset() { *this = FlashDeviceRecord{}; }

    // The sector's last byte: the next start minus 1, for the last sector the
    // size minus 1. A sector whose start is at or past the size (a table row
    // may end its list with the size itself) has length 0 and ends at its
    // own start.
    std::uint32_t SectorEnd(std::size_t index) const;
    std::uint32_t SectorLength(std::size_t index) const;
};
