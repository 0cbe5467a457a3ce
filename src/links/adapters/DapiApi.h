#pragma once

// Our declarations of the DeVaSys USB-I2C/IO library's entry points and its
// transaction record, as far as the transports use them. Plain C ABI.

#include <cstdint>

extern "C"
{

    using DapiHandle = std::intptr_t;
    inline constexpr DapiHandle kDapiNoDevice = -1;

// The record handed to the read and write calls. The 1090 data bytes hold
// the largest transfer (1088) plus a two-byte sub-address.
#pragma pack(push, 1)
    struct DapiTransaction
    {
        std::uint8_t type;       // always 0
        std::uint8_t address;    // as the caller gave it
        std::uint16_t reserved;  // not used, 0
        std::uint16_t count;     // bytes to write or read, little-endian
        std::uint8_t data[1090]; // write: sub-address then data; read: the bytes read
    };
#pragma pack(pop)
    static_assert(sizeof(DapiTransaction) == 1096);

    using DapiGetDllVersionFn = std::uint16_t();
    using DapiGetDriverVersionFn = std::uint16_t();
    using DapiGetFirmwareVersionFn = int(DapiHandle, std::uint16_t*);
    using DapiOpenDeviceInstanceFn = DapiHandle(const char*, int);
    using DapiCloseDeviceInstanceFn = int(DapiHandle);
    using DapiReadI2cFn = int(DapiHandle, DapiTransaction*);
    using DapiWriteI2cFn = int(DapiHandle, DapiTransaction*);
    using DapiSetPropertyFn = void(DapiHandle, int property, std::uint8_t value);
    using DapiGetPropertyFn = void(DapiHandle, std::uint8_t* value, int property);
    using DapiUncalledFn = int();
    using DapiGetLastFirmwareErrorFn = int(DapiHandle, int*);
    using DapiReadDebugBufferFn = int(char* buffer, DapiHandle, int size);
    using DapiConfigIoPortsFn = int(DapiHandle, int);
    using DapiGetIoConfigFn = int(DapiHandle, int*);
    using DapiReadIoPortsFn = int(DapiHandle, int*);
    using DapiWriteIoPortsFn = int(DapiHandle, int levels, int mask);
}
