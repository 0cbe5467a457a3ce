#pragma once

// The control record of the fake USB-to-I2C Pro library
// (libfake_usbtoi2cpro.so), got from its one extra export
// FakeI2CPro_Control. The bus calls go to the test, which hands them to the
// device simulator.

#include <cstdint>

struct FakeI2CProControl
{
    std::uint8_t firmwareRevision = 0x21;
    int dllVersion = 0x1234;

    // Adapters on the bus and how many searches find none first.
    int serials[8] = {1111};
    int deviceCount = 1;
    int emptySearches = 0;
    int searchCalls = 0;

    int selectResult = 1;
    int selected = 0;
    int enableResult = 1;
    int enableCalls = 0;

    // The frequency answered for a request, in Hz; 0: exactly the request.
    int frequencyHz = 0;
    int lastFrequencyKHz = -1;

    int ignoreAckResult = 0;
    int lastIgnoreAck = -1;

    // The result code of the next so many transfers.
    int failCode = 0;
    int failTransfers = 0;

    // What the last write call was handed.
    int lastAddr = -1;
    int lastSub = -1;
    int lastCount = -1;
    int lastStop = -1;
    int transferCalls = 0;

    int shutdownCalls = 0;

    // The bus: answer a result code (0 success).
    void* context = nullptr;
    int (*write)(void* context, int addr, const std::uint8_t* data, int count) = nullptr;
    int (*read)(void* context, int addr, std::uint8_t* data, int count) = nullptr;
};

extern "C"
{
    using FakeI2CProControlFn = FakeI2CProControl*();
}
