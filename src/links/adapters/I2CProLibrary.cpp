#include "links/adapters/I2CProLibrary.h"

namespace
{
constexpr const char* kI2CProLibrarySection = "I2CPro";
constexpr const char* kI2CProLibrary = "libusbtoi2cpro.so";
} // namespace

I2CProLibrary& I2CProLibrary::Instance(User user)
{
    static I2CProLibrary plain;
    static I2CProLibrary orvane;
    return user == User::Plain ? plain : orvane;
}

I2CProLibrary::~I2CProLibrary()
{
    Unload();
}

std::string I2CProLibrary::FileAndSetting()
{
    return VendorLibrary::FileAndSetting(kI2CProLibrarySection, "Library", kI2CProLibrary);
}

void I2CProLibrary::Load()
{
    if (m_module.IsLoaded())
        return;
    if (!m_module.Load(VendorLibrary::ConfiguredFile(kI2CProLibrarySection, "Library", kI2CProLibrary)))
        return;
    m_module.Bind("GetFirmwareRevision", GetFirmwareRevision);
    m_module.Bind("Get_DLL_Version", Get_DLL_Version);
    m_module.Bind("GetHardwareInfo", GetHardwareInfo);
    m_module.Bind("GetNumberOfDevices", GetNumberOfDevices);
    m_module.Bind("GetSerialNumbers", GetSerialNumbers);
    m_module.Bind("SelectBySerialNumber", SelectBySerialNumber);
    m_module.Bind("GetI2CFrequency", GetI2CFrequency);
    m_module.Bind("SetI2CFrequency", SetI2CFrequency);
    m_module.Bind("Enable_I2C", Enable_I2C);
    m_module.Bind("Disable_I2C", Disable_I2C);
    m_module.Bind("I2CGetIgnoreAck", I2CGetIgnoreAck);
    m_module.Bind("I2CIgnoreAck", I2CIgnoreAck);
    m_module.Bind("I2CRead", I2CRead);
    m_module.Bind("I2CReadArray", I2CReadArray);
    m_module.Bind("I2CReadByte", I2CReadByte);
    m_module.Bind("I2CReceiveByte", I2CReceiveByte);
    m_module.Bind("I2CSendByte", I2CSendByte);
    m_module.Bind("I2CWrite", I2CWrite);
    m_module.Bind("I2CWriteArray", I2CWriteArray);
    m_module.Bind("I2CWriteByte", I2CWriteByte);
    m_module.Bind("ShutdownProcedure", ShutdownProcedure);
}

void I2CProLibrary::Unload()
{
    if (m_module.IsLoaded() && ShutdownProcedure != nullptr)
        ShutdownProcedure();
    m_module.Unload();
    ClearEntryPoints();
}

void I2CProLibrary::ClearEntryPoints()
{
    GetFirmwareRevision = nullptr;
    Get_DLL_Version = nullptr;
    GetHardwareInfo = nullptr;
    GetNumberOfDevices = nullptr;
    GetSerialNumbers = nullptr;
    SelectBySerialNumber = nullptr;
    GetI2CFrequency = nullptr;
    SetI2CFrequency = nullptr;
    Enable_I2C = nullptr;
    Disable_I2C = nullptr;
    I2CGetIgnoreAck = nullptr;
    I2CIgnoreAck = nullptr;
    I2CRead = nullptr;
    I2CReadArray = nullptr;
    I2CReadByte = nullptr;
    I2CReceiveByte = nullptr;
    I2CSendByte = nullptr;
    I2CWrite = nullptr;
    I2CWriteArray = nullptr;
    I2CWriteByte = nullptr;
    ShutdownProcedure = nullptr;
}

bool I2CProLibrary::IsComplete() const
{
    return m_module.IsLoaded() && GetFirmwareRevision != nullptr && Get_DLL_Version != nullptr &&
           GetHardwareInfo != nullptr && GetNumberOfDevices != nullptr && GetSerialNumbers != nullptr &&
           SelectBySerialNumber != nullptr && GetI2CFrequency != nullptr && SetI2CFrequency != nullptr &&
           Enable_I2C != nullptr && Disable_I2C != nullptr && I2CGetIgnoreAck != nullptr &&
           I2CIgnoreAck != nullptr && I2CRead != nullptr && I2CReadArray != nullptr &&
           I2CReadByte != nullptr && I2CReceiveByte != nullptr && I2CSendByte != nullptr &&
           I2CWrite != nullptr && I2CWriteArray != nullptr && I2CWriteByte != nullptr &&
           ShutdownProcedure != nullptr;
}
