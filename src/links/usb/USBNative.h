#pragma once

#include "links/core/I2C.h"

#include <cstdint>

class CMessage;
class ManualResetEvent;
class tostream;

// The default link: a projector on USB, reached through the cross-process
// broker. Over the HID class layer every operation is a short request (a
// 16-bit command and data, no device address); over the other layers it is a
// bridge frame with checksum, NACK, flags and serial checks.
//
// The link, the streams, the events and the driver reference count are shared
// by every object of this class in the process.
class USBNative : public I2C
{
public:
    static constexpr int kRequestSize = 580;
    static constexpr const char* kEventMessage = "WM_USB_EVENT Msg";

    USBNative(int vendorId, int productId, tostream* log = nullptr);
    ~USBNative() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    int SendReadEx(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                   int readLen) override;
    std::uint8_t TypeID() override;
    CString GetDescription() override;
    void SetWriteResponseInDriver(bool writeResponse) override { m_writeResponse = writeResponse; }
    bool GetWriteResponseInDriver() override { return m_writeResponse; }
    int GetDriverType() override { return 1; }

    // Set when the device attaches or detaches; created on first call and
    // reset by whoever waits on them.
    virtual ManualResetEvent* GetAttachEvent();
    virtual ManualResetEvent* GetDetachEvent();

    // Frame mode.
    int USBWrite(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count);
    int USBWriteNoReply(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count);
    int USBRead(std::uint8_t addr, const std::uint8_t* writeData, int writeCount, std::uint8_t* buf, int readCount);
    // HID mode.
    int SendRequest(std::uint16_t command, const std::uint8_t* data, int count);
    int SendRequestNoReply(std::uint16_t command, const std::uint8_t* data, int count);
    int ReadRequest(std::uint16_t command, const std::uint8_t* data, int count, std::uint8_t* buf, int readCount);

    // Bytes received, 0 (no reply, or no link), -1 broker failure,
    // -2 checksum error, -3 NACK.
    int TransactFrame(CMessage& frame, bool expectReply);
    int TransactRequest(std::uint8_t* buffer, int size, bool readFlag, bool expectReply);

    static bool OpenUsbLink();
    static void CloseUsbLink();
    static bool ReopenUsbLink();
    static bool IsLinkOpen();
    static bool IsHidMode();
    // Runs on the watcher thread.
    static void UsbEventCallback(int code);
    // The GUI side of the event message.
    static void OnUsbEvent(std::uintptr_t code);

private:
    int BuildAndSendRequest(std::uint16_t command, const std::uint8_t* data, int count, bool expectReply);
    static void Error(const char* text);

    int m_readDelay = 0;
    bool m_driverOpen = false;
    bool m_useSerialNumbers = true;
    bool m_writeResponse = true;
};
