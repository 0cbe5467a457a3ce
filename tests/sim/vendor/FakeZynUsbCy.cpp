// The fake Vul USB register-access library: exports the library's three entry
// points and FakeVul_Control, nothing else. A variant built with
// -DOMIT_<name> leaves one entry point out.

#include "links/adapters/VulUsbApi.h"
#include "sim/vendor/FakeVulControl.h"

#include <thread>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
FakeVulControl g_control;

void LogDuringCall()
{
    if (g_control.logLine == nullptr || g_control.callback == nullptr || g_control.callbackEnabled == 0)
        return;
    if (!g_control.logFromThread)
    {
        g_control.callback(g_control.logLine);
        return;
    }
    std::thread logger([callback = g_control.callback, line = g_control.logLine] { callback(line); });
    logger.join();
}

std::uint16_t PlannedStatus()
{
    if (g_control.failCalls <= 0)
        return 0;
    --g_control.failCalls;
    return g_control.failStatus;
}
} // namespace

FAKE_EXPORT FakeVulControl* FakeVul_Control()
{
    return &g_control;
}

#ifndef OMIT_RegisterWrite
FAKE_EXPORT std::uint16_t RegisterWrite(std::uint32_t address, std::uint32_t value)
{
    ++g_control.writeCalls;
    g_control.lastAddress = address;
    g_control.lastValue = value;
    LogDuringCall();
    const std::uint16_t status = PlannedStatus();
    if (status == 0 && g_control.write != nullptr)
        g_control.write(g_control.context, address, value);
    return status;
}
#endif

#ifndef OMIT_RegisterRead
FAKE_EXPORT std::uint16_t RegisterRead(std::uint32_t address, std::uint32_t* value)
{
    ++g_control.readCalls;
    g_control.lastAddress = address;
    LogDuringCall();
    const std::uint16_t status = PlannedStatus();
    if (status == 0 && g_control.read != nullptr)
        *value = g_control.read(g_control.context, address);
    return status;
}
#endif

#ifndef OMIT_SetLoggingCallback
FAKE_EXPORT void SetLoggingCallback(std::uint32_t enable, VulLogCallbackFn* callback)
{
    ++g_control.setCallbackCalls;
    g_control.callbackEnabled = enable;
    g_control.callback = callback;
}
#endif
