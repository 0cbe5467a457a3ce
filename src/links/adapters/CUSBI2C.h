#pragma once

#include "links/adapters/DapiApi.h"
#include "links/core/GPIO_Interface.h"
#include "links/core/I2C.h"
#include "links/core/VendorLibrary.h"

#include <memory>
#include <string>

class tostream;

// The DeVaSys USB-I2C/IO adapter (type 3), reached only through the vendor's
// library loaded at run time. Every transfer is one or more transaction
// records handed to the library's read and write calls. The library file is
// the "Library" setting of the "Devasys" section.
class CUSBI2C : public I2C, public GPIO_Interface
{
public:
    // The factory passes no log: the transport writes to its own channel.
    // Tests hand in a log to read what it writes.
    explicit CUSBI2C(tostream* log = nullptr);
    ~CUSBI2C() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    std::uint8_t TypeID() override { return 3; }
    CString GetDescription() override;
    bool CanSetI2CSpeed() override;
    void SetI2CSpeed(int kHz) override;
    int GetI2CSpeed() override;
    int GetDriverType() override { return 2; }
    int GetMaxMsgSize() override { return m_maxTransfer; }
    void* QueryInterface(const char* name) override;

    int ConfigGpio(int configuration) override;
    int GetGpioConfig(int* configuration) override;
    int ReadGpio(int* levels) override;
    int WriteGpio(int levels, int mask) override;

    bool IsLibraryLoaded() const { return m_dll.IsLoaded(); }
    bool IsDeviceOpen() const { return m_device != kDapiNoDevice; }
    std::uint16_t DllVersion() const { return m_dllVersion; }
    std::uint16_t DriverVersion() const { return m_driverVersion; }
    std::uint16_t FirmwareVersion() const { return m_firmwareVersion; }

    // "unknown" for 0, else major.minor from the high and low byte ("3.06").
    static std::string FormatVersion(std::uint16_t version);
    // The clock divider byte for a speed in kHz; false when the speed cannot
    // be made.
    static bool DividerFor(int kHz, std::uint8_t& divider);

protected:
    // What the Orvane twin does differently in the parts it shares: its
    // channel, no reset after a failed transfer, and its words in the
    // transfer trace.
    struct Variant
    {
        const char* channel;
        bool resetOnErrorSetting;
        const char* transferTrace;
    };
    CUSBI2C(tostream* log, const Variant& variant);

    void ReadSettings();
    void BindDll();
    int OpenDevice();
    int CloseDevice();
    int WriteTransaction();
    int ReadTransaction();
    std::string FirmwareDiagnostics();
    void ComputeMaxTransfer();
    void PrepareTransaction(std::uint8_t addr, int count);
    void LengthError(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len);
    void SubaddressError(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len);
    void SubaddressError(std::uint8_t addr, int subaddr, std::uint8_t value);
    void TraceCurrentSpeed(const char* label);

    Variant m_variant;
    VendorLibrary m_dll;
    DapiHandle m_device = kDapiNoDevice;
    DapiTransaction m_transaction{};
    std::unique_ptr<tostream> m_traceLog;
    std::unique_ptr<tostream> m_errorLog;
    int m_debug = 0;
    int m_speed = 100;
    int m_resetOnError = 0;
    int m_maxTransfer = 64;
    std::uint16_t m_dllVersion = 0;
    std::uint16_t m_driverVersion = 0;
    std::uint16_t m_firmwareVersion = 0;

    DapiGetDllVersionFn* m_getDllVersion = nullptr;
    DapiGetDriverVersionFn* m_getDriverVersion = nullptr;
    DapiGetFirmwareVersionFn* m_getFirmwareVersion = nullptr;
    DapiOpenDeviceInstanceFn* m_openDeviceInstance = nullptr;
    DapiCloseDeviceInstanceFn* m_closeDeviceInstance = nullptr;
    DapiReadI2cFn* m_readI2c = nullptr;
    DapiWriteI2cFn* m_writeI2c = nullptr;
    DapiSetPropertyFn* m_setProperty = nullptr;
    DapiGetPropertyFn* m_getProperty = nullptr;
    DapiUncalledFn* m_detectDevice = nullptr;
    DapiUncalledFn* m_getDeviceCount = nullptr;
    DapiUncalledFn* m_getDeviceInfo = nullptr;
    DapiUncalledFn* m_openDeviceBySerialId = nullptr;
    DapiUncalledFn* m_getSerialId = nullptr;
    DapiGetLastFirmwareErrorFn* m_getLastFirmwareError = nullptr;
    DapiReadDebugBufferFn* m_readDebugBuffer = nullptr;
    DapiConfigIoPortsFn* m_configIoPorts = nullptr;
    DapiGetIoConfigFn* m_getIoConfig = nullptr;
    DapiReadIoPortsFn* m_readIoPorts = nullptr;
    DapiWriteIoPortsFn* m_writeIoPorts = nullptr;
};
