#include "links/adapters/CyUsbSerialApi.h"

namespace
{
constexpr const char* kCyUsbSerialLibrary = "libcyusbserial.so";
} // namespace

std::string CyUsbSerialApi::FileAndSetting(const char* section)
{
    return VendorLibrary::FileAndSetting(section, "Library", kCyUsbSerialLibrary);
}

void CyUsbSerialApi::Load(const char* section)
{
    if (m_module.IsLoaded())
        return;
    if (!m_module.Load(VendorLibrary::ConfiguredFile(section, "Library", kCyUsbSerialLibrary)))
        return;
    m_module.Bind("CyGetListofDevices", CyGetListofDevices);
    m_module.Bind("CyGetDeviceInfo", CyGetDeviceInfo);
    m_module.Bind("CyGetDeviceInfoVidPid", CyGetDeviceInfoVidPid);
    m_module.Bind("CyOpen", CyOpen);
    m_module.Bind("CyClose", CyClose);
    m_module.Bind("CyCyclePort", CyCyclePort);
    m_module.Bind("CySetGpioValue", CySetGpioValue);
    m_module.Bind("CyGetGpioValue", CyGetGpioValue);
    m_module.Bind("CySetEventNotification", CySetEventNotification);
    m_module.Bind("CyAbortEventNotification", CyAbortEventNotification);
    m_module.Bind("CyGetLibraryVersion", CyGetLibraryVersion);
    m_module.Bind("CyGetFirmwareVersion", CyGetFirmwareVersion);
    m_module.Bind("CyResetDevice", CyResetDevice);
    m_module.Bind("CyProgUserFlash", CyProgUserFlash);
    m_module.Bind("CyReadUserFlash", CyReadUserFlash);
    m_module.Bind("CyGetSignature", CyGetSignature);
    m_module.Bind("CyGetUartConfig", CyGetUartConfig);
    m_module.Bind("CySetUartConfig", CySetUartConfig);
    m_module.Bind("CyUartRead", CyUartRead);
    m_module.Bind("CyUartWrite", CyUartWrite);
    m_module.Bind("CyUartSetHwFlowControl", CyUartSetHwFlowControl);
    m_module.Bind("CyUartGetHwFlowControl", CyUartGetHwFlowControl);
    m_module.Bind("CyUartSetRts", CyUartSetRts);
    m_module.Bind("CyUartClearRts", CyUartClearRts);
    m_module.Bind("CyUartSetDtr", CyUartSetDtr);
    m_module.Bind("CyUartClearDtr", CyUartClearDtr);
    m_module.Bind("CyUartSetBreak", CyUartSetBreak);
    m_module.Bind("CyGetI2cConfig", CyGetI2cConfig);
    m_module.Bind("CySetI2cConfig", CySetI2cConfig);
    m_module.Bind("CyI2cRead", CyI2cRead);
    m_module.Bind("CyI2cWrite", CyI2cWrite);
    m_module.Bind("CyI2cReset", CyI2cReset);
    m_module.Bind("CyGetSpiConfig", CyGetSpiConfig);
    m_module.Bind("CySetSpiConfig", CySetSpiConfig);
    m_module.Bind("CySpiReadWrite", CySpiReadWrite);
    m_module.Bind("CyJtagEnable", CyJtagEnable);
    m_module.Bind("CyJtagDisable", CyJtagDisable);
    m_module.Bind("CyJtagWrite", CyJtagWrite);
    m_module.Bind("CyJtagRead", CyJtagRead);
}

void CyUsbSerialApi::Unload()
{
    m_module.Unload();
    Clear();
}

void CyUsbSerialApi::Clear()
{
    CyGetListofDevices = nullptr;
    CyGetDeviceInfo = nullptr;
    CyGetDeviceInfoVidPid = nullptr;
    CyOpen = nullptr;
    CyClose = nullptr;
    CyCyclePort = nullptr;
    CySetGpioValue = nullptr;
    CyGetGpioValue = nullptr;
    CySetEventNotification = nullptr;
    CyAbortEventNotification = nullptr;
    CyGetLibraryVersion = nullptr;
    CyGetFirmwareVersion = nullptr;
    CyResetDevice = nullptr;
    CyProgUserFlash = nullptr;
    CyReadUserFlash = nullptr;
    CyGetSignature = nullptr;
    CyGetUartConfig = nullptr;
    CySetUartConfig = nullptr;
    CyUartRead = nullptr;
    CyUartWrite = nullptr;
    CyUartSetHwFlowControl = nullptr;
    CyUartGetHwFlowControl = nullptr;
    CyUartSetRts = nullptr;
    CyUartClearRts = nullptr;
    CyUartSetDtr = nullptr;
    CyUartClearDtr = nullptr;
    CyUartSetBreak = nullptr;
    CyGetI2cConfig = nullptr;
    CySetI2cConfig = nullptr;
    CyI2cRead = nullptr;
    CyI2cWrite = nullptr;
    CyI2cReset = nullptr;
    CyGetSpiConfig = nullptr;
    CySetSpiConfig = nullptr;
    CySpiReadWrite = nullptr;
    CyJtagEnable = nullptr;
    CyJtagDisable = nullptr;
    CyJtagWrite = nullptr;
    CyJtagRead = nullptr;
}

bool CyUsbSerialApi::IsComplete() const
{
    return m_module.IsLoaded() && CyGetListofDevices != nullptr && CyGetDeviceInfo != nullptr &&
           CyGetDeviceInfoVidPid != nullptr && CyOpen != nullptr && CyClose != nullptr &&
           CyCyclePort != nullptr && CySetGpioValue != nullptr && CyGetGpioValue != nullptr &&
           CySetEventNotification != nullptr && CyAbortEventNotification != nullptr &&
           CyGetLibraryVersion != nullptr && CyGetFirmwareVersion != nullptr && CyResetDevice != nullptr &&
           CyProgUserFlash != nullptr && CyReadUserFlash != nullptr && CyGetSignature != nullptr &&
           CyGetUartConfig != nullptr && CySetUartConfig != nullptr && CyUartRead != nullptr &&
           CyUartWrite != nullptr && CyUartSetHwFlowControl != nullptr && CyUartGetHwFlowControl != nullptr &&
           CyUartSetRts != nullptr && CyUartClearRts != nullptr && CyUartSetDtr != nullptr &&
           CyUartClearDtr != nullptr && CyUartSetBreak != nullptr && CyGetI2cConfig != nullptr &&
           CySetI2cConfig != nullptr && CyI2cRead != nullptr && CyI2cWrite != nullptr &&
           CyI2cReset != nullptr && CyGetSpiConfig != nullptr && CySetSpiConfig != nullptr &&
           CySpiReadWrite != nullptr && CyJtagEnable != nullptr && CyJtagDisable != nullptr &&
           CyJtagWrite != nullptr && CyJtagRead != nullptr;
}
