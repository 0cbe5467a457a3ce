#pragma once

#include "links/adapters/I2CProApi.h"
#include "links/core/VendorLibrary.h"

// The binding of the USB-to-I2C Pro adapter library. It counts as loaded
// only when every one of its 21 entry points is there, the ones the
// transports never call included. Two process-wide instances exist: one for
// the plain link, one for its Orvane twin; each is loaded and unloaded on its
// own. The library file is the "Library" setting of the "I2CPro" section.
class I2CProLibrary
{
public:
    enum class User
    {
        Plain,
        Orvane
    };
    static I2CProLibrary& Instance(User user);

    ~I2CProLibrary();
    I2CProLibrary(const I2CProLibrary&) = delete;
    I2CProLibrary& operator=(const I2CProLibrary&) = delete;

    // Does nothing when a module is loaded.
    void Load();
    // The library file and where it is set, for messages.
    static std::string FileAndSetting();
    // Calls the library's shutdown first when it has one.
    void Unload();
    bool IsComplete() const;
    bool IsLoaded() const { return m_module.IsLoaded(); }

    I2CProGetFirmwareRevisionFn* GetFirmwareRevision = nullptr;
    I2CProGetDllVersionFn* Get_DLL_Version = nullptr;
    I2CProUncalledFn* GetHardwareInfo = nullptr;
    I2CProGetNumberOfDevicesFn* GetNumberOfDevices = nullptr;
    I2CProGetSerialNumbersFn* GetSerialNumbers = nullptr;
    I2CProSelectBySerialNumberFn* SelectBySerialNumber = nullptr;
    I2CProUncalledFn* GetI2CFrequency = nullptr;
    I2CProSetI2CFrequencyFn* SetI2CFrequency = nullptr;
    I2CProEnableI2CFn* Enable_I2C = nullptr;
    I2CProUncalledFn* Disable_I2C = nullptr;
    I2CProUncalledFn* I2CGetIgnoreAck = nullptr;
    I2CProIgnoreAckFn* I2CIgnoreAck = nullptr;
    I2CProReadFn* I2CRead = nullptr;
    I2CProUncalledFn* I2CReadArray = nullptr;
    I2CProUncalledFn* I2CReadByte = nullptr;
    I2CProReceiveByteFn* I2CReceiveByte = nullptr;
    I2CProUncalledFn* I2CSendByte = nullptr;
    I2CProUncalledFn* I2CWrite = nullptr;
    I2CProWriteArrayFn* I2CWriteArray = nullptr;
    I2CProWriteByteFn* I2CWriteByte = nullptr;
    I2CProShutdownFn* ShutdownProcedure = nullptr;

private:
    I2CProLibrary() = default;
    void ClearEntryPoints();

    VendorLibrary m_module;
};
