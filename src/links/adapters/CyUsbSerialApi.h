#pragma once

#include "links/adapters/CyUsbSerialAbi.h"
#include "links/core/VendorLibrary.h"

// The binding of the Cypress USB-Serial library. It counts as complete only
// when all 39 entry points are there, the ones never called included. Each
// transport holds its own. The library file is the "Library" setting of the
// transport's section.
class CyUsbSerialApi
{
public:
    // Does nothing when a module is loaded.
    void Load(const char* section);
    // The library file of a section and where it is set, for messages.
    static std::string FileAndSetting(const char* section);
    void Unload();
    void Clear();
    bool IsComplete() const;

    CyGetListofDevicesFn* CyGetListofDevices = nullptr;
    CyGetDeviceInfoFn* CyGetDeviceInfo = nullptr;
    CyUncalledFn* CyGetDeviceInfoVidPid = nullptr;
    CyOpenFn* CyOpen = nullptr;
    CyCloseFn* CyClose = nullptr;
    CyUncalledFn* CyCyclePort = nullptr;
    CySetGpioValueFn* CySetGpioValue = nullptr;
    CyGetGpioValueFn* CyGetGpioValue = nullptr;
    CyUncalledFn* CySetEventNotification = nullptr;
    CyUncalledFn* CyAbortEventNotification = nullptr;
    CyGetVersionFn* CyGetLibraryVersion = nullptr;
    CyGetVersionFn* CyGetFirmwareVersion = nullptr;
    CyUncalledFn* CyResetDevice = nullptr;
    CyUncalledFn* CyProgUserFlash = nullptr;
    CyUncalledFn* CyReadUserFlash = nullptr;
    CyUncalledFn* CyGetSignature = nullptr;
    CyUncalledFn* CyGetUartConfig = nullptr;
    CyUncalledFn* CySetUartConfig = nullptr;
    CyUncalledFn* CyUartRead = nullptr;
    CyUncalledFn* CyUartWrite = nullptr;
    CyUncalledFn* CyUartSetHwFlowControl = nullptr;
    CyUncalledFn* CyUartGetHwFlowControl = nullptr;
    CyUncalledFn* CyUartSetRts = nullptr;
    CyUncalledFn* CyUartClearRts = nullptr;
    CyUncalledFn* CyUartSetDtr = nullptr;
    CyUncalledFn* CyUartClearDtr = nullptr;
    CyUncalledFn* CyUartSetBreak = nullptr;
    CyI2cConfigFn* CyGetI2cConfig = nullptr;
    CyI2cConfigFn* CySetI2cConfig = nullptr;
    CyI2cTransferFn* CyI2cRead = nullptr;
    CyI2cTransferFn* CyI2cWrite = nullptr;
    CyUncalledFn* CyI2cReset = nullptr;
    CyUncalledFn* CyGetSpiConfig = nullptr;
    CySetSpiConfigFn* CySetSpiConfig = nullptr;
    CySpiReadWriteFn* CySpiReadWrite = nullptr;
    CyUncalledFn* CyJtagEnable = nullptr;
    CyUncalledFn* CyJtagDisable = nullptr;
    CyUncalledFn* CyJtagWrite = nullptr;
    CyUncalledFn* CyJtagRead = nullptr;

private:
    VendorLibrary m_module;
};
