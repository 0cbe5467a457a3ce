#pragma once

#include "links/CyGPIO.h"
#include "links/CyUsbSerialApi.h"
#include "links/I2C.h"
#include "platform/CString.h"

#include <functional>
#include <memory>
#include <vector>

class tostream;

// I2C through a Cypress USB-Serial bridge (type 16), over the vendor library
// loaded at run time (reloaded at every Reset). Each transfer makes "Retries"
// attempts with a full re-open after every failed one. Settings come from the
// "CyUSBI2C" section.
class CyI2C : public I2C, public CyGPIO
{
public:
    explicit CyI2C(tostream* log = nullptr);
    ~CyI2C() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    std::uint8_t TypeID() override { return 16; }
    CString GetDescription() override;
    bool CanSetI2CSpeed() override { return true; }
    void SetI2CSpeed(int kHz) override;
    int GetI2CSpeed() override { return m_speed; }
    int GetDriverType() override { return 2; }
    int GetMaxMsgSize() override { return 2048; }
    const GUID* GetDeviceInterfaceGuid() override;
    bool IsDevicePresent() override { return m_handle != nullptr; }
    void SetIgnoreAck(int) override {}
    void* QueryInterface(const char* name) override;

    CyHandle GetHandle() override { return m_handle; }
    CyUsbSerialApi& GetApi() override { return m_api; }
    tostream& GetTraceStream() override { return *m_traceLog; }
    tostream& GetErrorStream() override { return *m_errorLog; }
    void Reopen() override { Reset(); }
    int GetRetries() override { return m_retries; }

    // The index of the device to open, or -1. Interface type 3 is I2C, 2 SPI.
    static int CyFindDevice(CyUsbSerialApi& api, tostream& trace, tostream& errors, int vid, int pid,
                            int instance, const CString& serial, int interfaceType);

private:
    void ReadSettings();
    void Close();
    void OpenDevice();
    // Up to "Retries" attempts, each failure logged and followed by Reset.
    bool Attempts(const char* failure, const std::function<int()>& attempt);
    int Write(std::uint8_t addr, std::vector<std::uint8_t>& bytes);
    // The sub-address bytes, low first; false when it needs more than two.
    bool SubaddressBytes(int subaddr, std::vector<std::uint8_t>& bytes);

    int m_speed = 100;
    CString m_serial;
    int m_debug = 0;
    int m_retries = 5;
    int m_vid = 0;
    int m_pid = 0;
    int m_instance = 0;
    int m_timeout = 500;
    std::unique_ptr<tostream> m_traceLog;
    std::unique_ptr<tostream> m_errorLog;
    CyHandle m_handle = nullptr;
    CyUsbSerialApi m_api;
};
