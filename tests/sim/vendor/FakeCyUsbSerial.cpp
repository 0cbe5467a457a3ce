// The fake Cypress USB-Serial library: exports the library's 39 entry points
// and FakeCy_Control, nothing else. A variant built with -DOMIT_<name> leaves
// one entry point out.

#include "links/adapters/CyUsbSerialAbi.h"
#include "sim/vendor/FakeCyControl.h"

#include <algorithm>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
FakeCyControl g_control;
int g_handleTag = 0;

CyHandle OurHandle()
{
    return &g_handleTag;
}

bool IsOurs(CyHandle handle)
{
    return handle == OurHandle() && g_control.openHandles > 0;
}

int PlannedFailure()
{
    ++g_control.transferCalls;
    if (g_control.failTransfers <= 0)
        return 0;
    --g_control.failTransfers;
    return g_control.failStatus;
}
} // namespace

FAKE_EXPORT FakeCyControl* FakeCy_Control()
{
    return &g_control;
}

FAKE_EXPORT CyStatus CyGetListofDevices(std::uint8_t* count)
{
    *count = static_cast<std::uint8_t>(g_control.deviceCount);
    return g_control.listStatus;
}

FAKE_EXPORT CyStatus CyGetDeviceInfo(std::uint8_t index, CyDeviceInfo* info)
{
    if (index >= std::min(g_control.deviceCount, 4))
        return 5;
    const FakeCyDevice& device = g_control.devices[index];
    *info = CyDeviceInfo{};
    info->vid = device.vid;
    info->pid = device.pid;
    info->numInterfaces = 1;
    std::strcpy(info->manufacturerName, "Simulated");
    std::strcpy(info->productName, "USB-Serial bridge");
    std::memcpy(info->serialNum, device.serial, sizeof device.serial);
    info->deviceType[0] = device.type;
    info->deviceClass[0] = 255;
    info->deviceBlock = 0;
    return 0;
}

FAKE_EXPORT CyStatus CyOpen(std::uint8_t index, std::uint8_t, CyHandle* handle)
{
    ++g_control.openCalls;
    if (g_control.openStatus != 0)
        return g_control.openStatus;
    g_control.openIndex = index;
    ++g_control.openHandles;
    *handle = OurHandle();
    return 0;
}

FAKE_EXPORT CyStatus CyClose(CyHandle handle)
{
    ++g_control.closeCalls;
    if (!IsOurs(handle))
        return 14;
    --g_control.openHandles;
    return 0;
}

FAKE_EXPORT CyStatus CyGetLibraryVersion(CyHandle, CyVersion* version)
{
    *version = CyVersion{1, 0, 3, 7};
    return 0;
}

FAKE_EXPORT CyStatus CyGetFirmwareVersion(CyHandle handle, CyVersion* version)
{
    if (!IsOurs(handle))
        return 14;
    *version = CyVersion{1, 2, 0, 9};
    return 0;
}

FAKE_EXPORT CyStatus CyGetI2cConfig(CyHandle handle, CyI2cConfig* config)
{
    if (!IsOurs(handle))
        return 14;
    config->frequency = g_control.frequency;
    config->isMaster = true;
    return 0;
}

FAKE_EXPORT CyStatus CySetI2cConfig(CyHandle handle, CyI2cConfig* config)
{
    if (!IsOurs(handle))
        return 14;
    if (g_control.setConfigStatus != 0)
        return g_control.setConfigStatus;
    g_control.frequency = config->frequency;
    return 0;
}

FAKE_EXPORT CyStatus CyI2cWrite(CyHandle handle, CyI2cDataConfig* config, CyDataBuffer* buffer,
                                std::uint32_t timeout)
{
    g_control.lastAddr = config->slaveAddress;
    g_control.lastStop = config->isStopBit;
    g_control.lastNak = config->isNakBit;
    g_control.lastTimeout = timeout;
    if (const int status = PlannedFailure())
        return status;
    if (!IsOurs(handle))
        return 14;
    // The simulator speaks 8-bit addresses.
    return g_control.write(g_control.context, static_cast<std::uint8_t>(config->slaveAddress << 1),
                           buffer->buffer, static_cast<int>(buffer->length));
}

FAKE_EXPORT CyStatus CyI2cRead(CyHandle handle, CyI2cDataConfig* config, CyDataBuffer* buffer,
                               std::uint32_t timeout)
{
    g_control.lastAddr = config->slaveAddress;
    g_control.lastStop = config->isStopBit;
    g_control.lastNak = config->isNakBit;
    g_control.lastTimeout = timeout;
    g_control.lastReadLength = static_cast<int>(buffer->length);
    if (const int status = PlannedFailure())
        return status;
    if (!IsOurs(handle))
        return 14;
    return g_control.read(g_control.context, static_cast<std::uint8_t>((config->slaveAddress << 1) | 1),
                          buffer->buffer, static_cast<int>(buffer->length));
}

FAKE_EXPORT CyStatus CySetSpiConfig(CyHandle handle, CySpiConfig* config)
{
    if (!IsOurs(handle))
        return 14;
    if (g_control.setSpiStatus != 0)
        return g_control.setSpiStatus;
    g_control.spi = *config;
    return 0;
}

FAKE_EXPORT CyStatus CySpiReadWrite(CyHandle handle, CyDataBuffer* read, CyDataBuffer* write,
                                    std::uint32_t timeout)
{
    g_control.lastTimeout = timeout;
    g_control.lastReadLength = read != nullptr ? static_cast<int>(read->length) : -1;
    if (const int status = PlannedFailure())
        return status;
    if (!IsOurs(handle))
        return 14;
    if (write != nullptr)
        if (const int status =
                g_control.write(g_control.context, 0, write->buffer, static_cast<int>(write->length)))
            return status;
    if (read != nullptr)
        return g_control.read(g_control.context, 1, read->buffer, static_cast<int>(read->length));
    return 0;
}

FAKE_EXPORT CyStatus CyGetGpioValue(CyHandle handle, std::uint8_t pin, std::uint8_t* value)
{
    ++g_control.gpioCalls;
    if (!IsOurs(handle) || pin >= 32)
        return 14;
    if (const int status = g_control.pinStatus[pin])
    {
        g_control.pinStatus[pin] = 0;
        return status;
    }
    *value = g_control.pins[pin];
    return 0;
}

#ifndef OMIT_CySetGpioValue
FAKE_EXPORT CyStatus CySetGpioValue(CyHandle handle, std::uint8_t pin, std::uint8_t value)
{
    ++g_control.gpioCalls;
    if (!IsOurs(handle) || pin >= 32)
        return 14;
    g_control.pins[pin] = value;
    g_control.gpioWrites[pin] = value + 1;
    return 0;
}
#endif

// Bound by the transports, never called.
FAKE_EXPORT CyStatus CyGetDeviceInfoVidPid()
{
    return 0;
}
FAKE_EXPORT CyStatus CyCyclePort()
{
    return 0;
}
FAKE_EXPORT CyStatus CySetEventNotification()
{
    return 0;
}
FAKE_EXPORT CyStatus CyAbortEventNotification()
{
    return 0;
}
FAKE_EXPORT CyStatus CyResetDevice()
{
    return 0;
}
FAKE_EXPORT CyStatus CyProgUserFlash()
{
    return 0;
}
FAKE_EXPORT CyStatus CyReadUserFlash()
{
    return 0;
}
FAKE_EXPORT CyStatus CyGetSignature()
{
    return 0;
}
FAKE_EXPORT CyStatus CyGetUartConfig()
{
    return 0;
}
FAKE_EXPORT CyStatus CySetUartConfig()
{
    return 0;
}
FAKE_EXPORT CyStatus CyUartRead()
{
    return 0;
}
FAKE_EXPORT CyStatus CyUartWrite()
{
    return 0;
}
FAKE_EXPORT CyStatus CyUartSetHwFlowControl()
{
    return 0;
}
FAKE_EXPORT CyStatus CyUartGetHwFlowControl()
{
    return 0;
}
FAKE_EXPORT CyStatus CyUartSetRts()
{
    return 0;
}
FAKE_EXPORT CyStatus CyUartClearRts()
{
    return 0;
}
FAKE_EXPORT CyStatus CyUartSetDtr()
{
    return 0;
}
FAKE_EXPORT CyStatus CyUartClearDtr()
{
    return 0;
}
FAKE_EXPORT CyStatus CyUartSetBreak()
{
    return 0;
}
FAKE_EXPORT CyStatus CyI2cReset()
{
    return 0;
}
FAKE_EXPORT CyStatus CyGetSpiConfig()
{
    return 0;
}
FAKE_EXPORT CyStatus CyJtagEnable()
{
    return 0;
}
FAKE_EXPORT CyStatus CyJtagDisable()
{
    return 0;
}
FAKE_EXPORT CyStatus CyJtagWrite()
{
    return 0;
}
FAKE_EXPORT CyStatus CyJtagRead()
{
    return 0;
}
