#pragma once

#include <cstdint>

// A device interface class identifier: 16 bytes laid out as the usual
// 32-16-16-8x8 groups.
struct GUID
{
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};
