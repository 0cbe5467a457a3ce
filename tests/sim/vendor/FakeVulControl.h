#pragma once

// The control record of the fake Vul USB library (libfake_zynusbcy.so), got
// from its one extra export FakeVul_Control. Register calls go to the test,
// which hands them to the device simulator.

#include <cstdint>

struct FakeVulControl
{
    // The status of the next so many register calls (0 success).
    std::uint16_t failStatus = 0;
    int failCalls = 0;

    int writeCalls = 0;
    int readCalls = 0;
    std::uint32_t lastAddress = 0;
    std::uint32_t lastValue = 0;

    // The logging callback as the library holds it.
    void (*callback)(const char*) = nullptr;
    std::uint32_t callbackEnabled = 0;
    int setCallbackCalls = 0;

    // A line the library logs during each register call, from the calling
    // thread or from a thread of its own (joined before the call returns).
    const char* logLine = nullptr;
    bool logFromThread = false;

    // The registers behind the library, called when a call succeeds.
    void* context = nullptr;
    void (*write)(void* context, std::uint32_t address, std::uint32_t value) = nullptr;
    std::uint32_t (*read)(void* context, std::uint32_t address) = nullptr;
};

extern "C"
{
    using FakeVulControlFn = FakeVulControl*();
}
