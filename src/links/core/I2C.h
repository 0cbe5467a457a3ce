#pragma once

#include "links/core/Guid.h"
#include "platform/CString.h"

#include <cstdint>
#include <string>

// The abstract device link. Tools hold an I2C* and know nothing of the link
// behind it. Status results: 0 is success, anything else a failure;
// ReadByte answers the byte read (0 when the read fails).
class I2C
{
public:
    I2C() = default;
    virtual ~I2C();
    I2C(const I2C&) = delete;
    I2C& operator=(const I2C&) = delete;

    virtual int Reset() = 0;
    // Writes the len bytes found at image + subaddr to register subaddr.
    virtual int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) = 0;
    virtual int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) = 0;
    virtual int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) = 0;
    virtual int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) = 0;
    virtual int ReadByte(std::uint8_t addr) = 0;
    virtual int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) = 0;
    // Write (the sub-address and data) then read, with a 10 ms pause between.
    virtual int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                         int readLen);
    virtual int SendReadEx(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                           int readLen);
    virtual std::uint8_t TypeID() = 0;
    virtual CString GetDescription() = 0;
    virtual int SelectDevice(std::string device);
    virtual void SetPort(std::uint8_t port);
    virtual void SetTimeout(int timeout);
    virtual void SetSpeedSetting(int speed);
    virtual bool CanSetI2CSpeed();
    virtual void SetI2CSpeed(int kHz);
    virtual int GetI2CSpeed();
    virtual void SetWriteResponseInDriver(bool writeResponse);
    virtual bool GetWriteResponseInDriver();
    virtual int GetDriverType();
    virtual int GetMaxMsgSize();
    virtual const GUID* GetDeviceInterfaceGuid();
    virtual bool IsDevicePresent();
    virtual void SetIgnoreAck(int ignore);
    virtual void* QueryInterface(const char* name);
    // Whether a transaction on this link's line has not ended yet: one that
    // waits for its reply lets other code run meanwhile, which must neither
    // start another transaction on the line (it is refused) nor destroy the
    // link under it.
    virtual bool IsInTransaction();

    // Cleared by the flash loader around the chip's programming mode.
    void SetFlag(int flag) { m_flag = flag; }
    int GetFlag() const { return m_flag; }
    int GetIgnoreAck() const { return m_ignoreAck; }

protected:
    int m_flag = 1;
    int m_ignoreAck = 0;
};

// Told when the link settings change; the owner rebuilds its transport.
class I2CSettingsListener
{
public:
    virtual ~I2CSettingsListener() = default;
    virtual void OnI2CSettingsChanged() = 0;
};
