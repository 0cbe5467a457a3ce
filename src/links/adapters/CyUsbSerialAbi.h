#pragma once

// Our declarations of the Cypress USB-Serial library's records and the entry
// points the transports call, written from the fields the transports use. A
// vendor library works with them only where its record layouts match.

#include <cstdint>

extern "C"
{

    using CyHandle = void*;
    using CyStatus = int; // 0 is success

    struct CyVersion
    {
        std::uint8_t majorVersion;
        std::uint8_t minorVersion;
        std::uint16_t patch;
        std::uint8_t buildNumber;
    };

    inline constexpr int kCyStringSize = 256;
    inline constexpr int kCyMaxInterfaces = 5;

    struct CyDeviceInfo
    {
        std::uint16_t vid;
        std::uint16_t pid;
        std::uint8_t numInterfaces;
        char manufacturerName[kCyStringSize];
        char productName[kCyStringSize];
        char serialNum[kCyStringSize];
        char deviceFriendlyName[kCyStringSize];
        int deviceType[kCyMaxInterfaces];  // 0 disabled, 1 UART, 2 SPI, 3 I2C, 4 JTAG, 5 manufacturing
        int deviceClass[kCyMaxInterfaces]; // 0 disabled, 2 CDC, 15 PHDC, 255 vendor
        int deviceBlock;                   // 0 SCB0, 1 SCB1, 2 manufacturing
    };

    struct CyI2cConfig
    {
        std::uint32_t frequency; // Hz
        std::uint8_t slaveAddress;
        bool isMaster;
        bool isClockStretch;
    };

    struct CyI2cDataConfig
    {
        std::uint8_t slaveAddress; // 7-bit
        bool isStopBit;
        bool isNakBit;
    };

    struct CyDataBuffer
    {
        std::uint8_t* buffer;
        std::uint32_t length;
        std::uint32_t transferCount;
    };

    struct CySpiConfig
    {
        std::uint32_t frequency; // Hz
        std::uint8_t dataWidth;
        int protocol;
        bool isMsbFirst;
        bool isMaster;
        bool isContinuousMode;
        bool isSelectPrecede;
        bool isCpha;
        bool isCpol;
    };

    using CyGetListofDevicesFn = CyStatus(std::uint8_t* count);
    using CyGetDeviceInfoFn = CyStatus(std::uint8_t index, CyDeviceInfo* info);
    using CyOpenFn = CyStatus(std::uint8_t index, std::uint8_t interfaceNumber, CyHandle* handle);
    using CyCloseFn = CyStatus(CyHandle);
    using CyGetVersionFn = CyStatus(CyHandle, CyVersion*);
    using CyI2cConfigFn = CyStatus(CyHandle, CyI2cConfig*);
    using CyI2cTransferFn = CyStatus(CyHandle, CyI2cDataConfig*, CyDataBuffer*, std::uint32_t timeout);
    using CySetSpiConfigFn = CyStatus(CyHandle, CySpiConfig*);
    using CySpiReadWriteFn = CyStatus(CyHandle, CyDataBuffer* read, CyDataBuffer* write,
                                      std::uint32_t timeout);
    using CyGetGpioValueFn = CyStatus(CyHandle, std::uint8_t pin, std::uint8_t* value);
    using CySetGpioValueFn = CyStatus(CyHandle, std::uint8_t pin, std::uint8_t value);
    using CyUncalledFn = CyStatus();
}
