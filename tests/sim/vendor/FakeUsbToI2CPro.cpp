// The fake USB-to-I2C Pro library: exports the library's 21 entry points and
// FakeI2CPro_Control, nothing else. A variant built with -DOMIT_<name> leaves
// one entry point out.

#include "links/adapters/I2CProApi.h"
#include "sim/vendor/FakeI2CProControl.h"

#include <algorithm>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
FakeI2CProControl g_control;

// A failure planned by the test, else 0.
int PlannedFailure()
{
    ++g_control.transferCalls;
    if (g_control.failTransfers <= 0)
        return 0;
    --g_control.failTransfers;
    return g_control.failCode;
}
} // namespace

FAKE_EXPORT FakeI2CProControl* FakeI2CPro_Control()
{
    return &g_control;
}

FAKE_EXPORT std::uint8_t GetFirmwareRevision()
{
    return g_control.firmwareRevision;
}

FAKE_EXPORT int Get_DLL_Version()
{
    return g_control.dllVersion;
}

FAKE_EXPORT int GetNumberOfDevices()
{
    ++g_control.searchCalls;
    if (g_control.emptySearches > 0)
    {
        --g_control.emptySearches;
        return 0;
    }
    return g_control.deviceCount;
}

FAKE_EXPORT int GetSerialNumbers(int* serials)
{
    const int count = std::clamp(g_control.deviceCount, 0, 8);
    std::copy(g_control.serials, g_control.serials + count, serials);
    return count;
}

FAKE_EXPORT int SelectBySerialNumber(int serial)
{
    g_control.selected = serial;
    return g_control.selectResult;
}

FAKE_EXPORT int SetI2CFrequency(int kHz)
{
    g_control.lastFrequencyKHz = kHz;
    return g_control.frequencyHz != 0 ? g_control.frequencyHz : kHz * 1000;
}

FAKE_EXPORT int Enable_I2C()
{
    ++g_control.enableCalls;
    return g_control.enableResult;
}

FAKE_EXPORT int I2CIgnoreAck(int ignore)
{
    g_control.lastIgnoreAck = ignore;
    return g_control.ignoreAckResult;
}

FAKE_EXPORT std::uint8_t I2CRead(int addr, int count, std::uint8_t* buffer, int stop)
{
    g_control.lastAddr = addr;
    g_control.lastCount = count;
    g_control.lastStop = stop;
    if (const int code = PlannedFailure())
        return static_cast<std::uint8_t>(code);
    return static_cast<std::uint8_t>(g_control.read(g_control.context, addr, buffer, count));
}

FAKE_EXPORT std::uint8_t I2CReceiveByte(int addr, std::uint8_t* value)
{
    g_control.lastAddr = addr;
    g_control.lastCount = 1;
    if (const int code = PlannedFailure())
        return static_cast<std::uint8_t>(code);
    return static_cast<std::uint8_t>(g_control.read(g_control.context, addr, value, 1));
}

FAKE_EXPORT std::uint8_t I2CWriteArray(int addr, int subaddr, int count, const std::uint8_t* data)
{
    g_control.lastAddr = addr;
    g_control.lastSub = subaddr;
    g_control.lastCount = count;
    if (const int code = PlannedFailure())
        return static_cast<std::uint8_t>(code);
    // On the bus: the sub-address byte, then the data.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(subaddr)};
    bytes.insert(bytes.end(), data, data + std::max(count, 0));
    return static_cast<std::uint8_t>(
        g_control.write(g_control.context, addr, bytes.data(), static_cast<int>(bytes.size())));
}

FAKE_EXPORT std::uint8_t I2CWriteByte(int addr, int subaddr, int value)
{
    g_control.lastAddr = addr;
    g_control.lastSub = subaddr;
    g_control.lastCount = 1;
    if (const int code = PlannedFailure())
        return static_cast<std::uint8_t>(code);
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(subaddr), static_cast<std::uint8_t>(value)};
    return static_cast<std::uint8_t>(g_control.write(g_control.context, addr, bytes, 2));
}

FAKE_EXPORT void ShutdownProcedure()
{
    ++g_control.shutdownCalls;
}

// Bound by the transport, never called.
FAKE_EXPORT int GetHardwareInfo()
{
    return 0;
}
FAKE_EXPORT int GetI2CFrequency()
{
    return 0;
}
FAKE_EXPORT int Disable_I2C()
{
    return 0;
}
FAKE_EXPORT int I2CGetIgnoreAck()
{
    return 0;
}
FAKE_EXPORT int I2CReadArray()
{
    return 0;
}
FAKE_EXPORT int I2CReadByte()
{
    return 0;
}
#ifndef OMIT_I2CSendByte
FAKE_EXPORT int I2CSendByte()
{
    return 0;
}
#endif
FAKE_EXPORT int I2CWrite()
{
    return 0;
}
