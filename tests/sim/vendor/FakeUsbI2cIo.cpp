// The fake DeVaSys USB-I2C/IO library: exports the library's entry points
// and FakeDapi_Control, nothing else. Built once whole and once per variant
// with -DOMIT_<name> leaving one entry point out.

#include "links/adapters/DapiApi.h"
#include "sim/vendor/FakeDapiControl.h"

#include <algorithm>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
FakeDapiControl g_control;

bool IsOurs(DapiHandle device)
{
    return g_control.openDevices > 0 && device == g_control.handle;
}
} // namespace

FAKE_EXPORT FakeDapiControl* FakeDapi_Control()
{
    return &g_control;
}

FAKE_EXPORT std::uint16_t DAPI_GetDllVersion()
{
    return g_control.dllVersion;
}

FAKE_EXPORT std::uint16_t DAPI_GetDriverVersion()
{
    return g_control.driverVersion;
}

FAKE_EXPORT int DAPI_GetFirmwareVersion(DapiHandle device, std::uint16_t* version)
{
    if (!IsOurs(device) || g_control.firmwareVersionResult == 0)
        return 0;
    *version = g_control.firmwareVersion;
    return 1;
}

FAKE_EXPORT DapiHandle DAPI_OpenDeviceInstance(const char* name, int instance)
{
    ++g_control.openCalls;
    if (name == nullptr || std::strcmp(name, "UsbI2cIo") != 0 || instance != g_control.instance)
        return kDapiNoDevice;
    ++g_control.openDevices;
    return g_control.handle;
}

FAKE_EXPORT int DAPI_CloseDeviceInstance(DapiHandle device)
{
    ++g_control.closeCalls;
    if (!IsOurs(device))
        return 0;
    --g_control.openDevices;
    return 1;
}

FAKE_EXPORT int DAPI_ReadI2c(DapiHandle device, DapiTransaction* transaction)
{
    ++g_control.readCalls;
    if (!IsOurs(device) || g_control.read == nullptr)
        return -1;
    if (g_control.failReads > 0)
    {
        --g_control.failReads;
        return -1;
    }
    const int count = std::min<int>(transaction->count, sizeof transaction->data);
    return g_control.read(g_control.context, transaction->address, transaction->data, count);
}

FAKE_EXPORT int DAPI_WriteI2c(DapiHandle device, DapiTransaction* transaction)
{
    ++g_control.writeCalls;
    if (!IsOurs(device) || g_control.write == nullptr)
        return -1;
    if (g_control.failWrites > 0)
    {
        --g_control.failWrites;
        return -1;
    }
    const int count = std::min<int>(transaction->count, sizeof transaction->data);
    return g_control.write(g_control.context, transaction->address, transaction->data, count);
}

#ifndef OMIT_DAPI_SetProperty
FAKE_EXPORT void DAPI_SetProperty(DapiHandle device, int property, std::uint8_t value)
{
    ++g_control.setPropertyCalls;
    g_control.lastProperty = property;
    if (IsOurs(device) && property == 26)
        g_control.divider = value;
}
#endif

#ifndef OMIT_DAPI_GetProperty
FAKE_EXPORT void DAPI_GetProperty(DapiHandle device, std::uint8_t* value, int property)
{
    if (IsOurs(device) && property == 26)
        *value = g_control.divider;
}
#endif

// Bound by the transport, never called.
FAKE_EXPORT int DAPI_DetectDevice()
{
    return 0;
}
FAKE_EXPORT int DAPI_GetDeviceCount()
{
    return 0;
}
FAKE_EXPORT int DAPI_GetDeviceInfo()
{
    return 0;
}
FAKE_EXPORT int DAPI_OpenDeviceBySerialId()
{
    return 0;
}
FAKE_EXPORT int DAPI_GetSerialId()
{
    return 0;
}

FAKE_EXPORT int DAPI_GetLastFirmwareError(DapiHandle device, int* code)
{
    if (!IsOurs(device) || g_control.firmwareError == 0)
        return 0;
    *code = g_control.firmwareError;
    return 1;
}

FAKE_EXPORT int DAPI_ReadDebugBuffer(char* buffer, DapiHandle device, int size)
{
    if (!IsOurs(device))
        return 0;
    // Copies what fits but claims the count it was told to claim, which may
    // be more than the buffer holds.
    std::memcpy(buffer, g_control.debugText,
                static_cast<std::size_t>(std::min<int>(size, sizeof g_control.debugText)));
    return g_control.debugCount;
}

FAKE_EXPORT int DAPI_ConfigIoPorts(DapiHandle device, int configuration)
{
    ++g_control.gpioCalls;
    if (!IsOurs(device))
        return 0;
    g_control.ioConfig = configuration;
    return 1;
}

FAKE_EXPORT int DAPI_GetIoConfig(DapiHandle device, int* configuration)
{
    ++g_control.gpioCalls;
    if (!IsOurs(device))
        return 0;
    *configuration = g_control.ioConfig;
    return 1;
}

FAKE_EXPORT int DAPI_ReadIoPorts(DapiHandle device, int* levels)
{
    ++g_control.gpioCalls;
    if (!IsOurs(device))
        return 0;
    *levels = g_control.ioLevels;
    return 1;
}

FAKE_EXPORT int DAPI_WriteIoPorts(DapiHandle device, int levels, int mask)
{
    ++g_control.gpioCalls;
    if (!IsOurs(device))
        return 0;
    g_control.lastWriteLevels = levels;
    g_control.lastWriteMask = mask;
    g_control.ioLevels = (g_control.ioLevels & ~mask) | (levels & mask);
    return 1;
}
