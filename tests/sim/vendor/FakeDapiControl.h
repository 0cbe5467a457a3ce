#pragma once

// The control record of the fake DeVaSys library (libfake_usbi2cio.so), got
// from its one extra export FakeDapi_Control. The test sets what the adapter
// answers and wires the bus calls to the device simulator; the fake counts
// what the transport asked of it.

#include <cstdint>

struct FakeDapiControl
{
    // Versions the library, driver and adapter report.
    std::uint16_t dllVersion = 0x0304;
    std::uint16_t driverVersion = 0x0300;
    std::uint16_t firmwareVersion = 0x0500;
    int firmwareVersionResult = 1; // 0: the adapter cannot be asked

    // The instance number the adapter answers at, -1 for none.
    int instance = 0;
    std::intptr_t handle = 0x1234;

    // The clock divider (property 26).
    std::uint8_t divider = 0x60;
    int setPropertyCalls = 0;
    int lastProperty = -1;

    // The next so many reads or writes fail with -1 before reaching the bus.
    int failWrites = 0;
    int failReads = 0;

    // Debug buffer text and the count the library claims for it.
    char debugText[64] = {};
    int debugCount = 0;
    int firmwareError = 0; // non-zero: reported as the last firmware error

    // GPIO ports.
    int ioConfig = 0;
    int ioLevels = 0;
    int lastWriteLevels = -1;
    int lastWriteMask = -1;

    // Calls seen.
    int openCalls = 0;
    int closeCalls = 0;
    int readCalls = 0;
    int writeCalls = 0;
    int gpioCalls = 0;
    int openDevices = 0;

    // The bus: answer the count moved or a negative failure.
    void* context = nullptr;
    int (*write)(void* context, std::uint8_t addr, const std::uint8_t* data, int count) = nullptr;
    int (*read)(void* context, std::uint8_t addr, std::uint8_t* data, int count) = nullptr;
};

extern "C"
{
    using FakeDapiControlFn = FakeDapiControl*();
}
