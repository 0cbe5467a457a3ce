#pragma once

#include "links/adapters/CyGPIO.h"
#include "links/adapters/CyUsbSerialApi.h"
#include "links/core/I2C.h"
#include "platform/CString.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class tostream;

// What the two Cypress USB-Serial links share: the vendor library (reloaded
// at every Reset), the device search, open with retries, close, transfer
// attempts with a re-open after each failure, and the bridge's GPIO pins.
class CyBridgeLink : public I2C, public CyGPIO
{
public:
    ~CyBridgeLink() override;

    int Reset() override;
    // Writes go through SendData; the image form is not offered.
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    bool CanSetI2CSpeed() override { return true; }
    int GetI2CSpeed() override { return m_speed; }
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

protected:
    // Reads the settings both links have from `section`.
    CyBridgeLink(tostream* log, const char* section, const char* channel, int defaultSpeed);

    // Searches and opens the device; the links add their own set-up.
    virtual void OpenDevice() = 0;
    // The search and open both links make; false when nothing was opened.
    bool OpenMatchingDevice(int interfaceType, const char* notFound);
    void Close();
    void Error(const std::string& text);
    // Up to "Retries" attempts, each failure logged and followed by Reset.
    bool Attempts(const char* failure, const std::function<int()>& attempt);
    // The sub-address bytes, low first; false (reported) beyond two bytes.
    bool SubaddressBytes(int subaddr, std::vector<std::uint8_t>& bytes);

    const char* m_section;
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
