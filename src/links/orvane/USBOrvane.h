#pragma once

#include "links/core/I2C.h"

#include <cstdint>
#include <string>

class CHidOrvaneMsg;
class ManualResetEvent;
class QObject;
class tostream;

// The Orvane-line projectors on USB (type 12), reached through the
// cross-process broker: every operation is one Orvane frame sent over HID
// reports with the broker's raw request. Several such projectors may be
// attached; SelectDevice picks the one the next opening of the link takes.
//
// The link, the streams, the events and the driver reference count are shared
// by every object of this class in the process, and kept apart from those of
// the native USB link.
class USBOrvane : public I2C
{
public:
    static constexpr const char* kEventMessage = "WM_USB_EVENT Msg";
    // Posted to the main window when a device comes (wParam 1) or goes (0).
    static constexpr const char* kAttachDetachMessage = "WM_USB_HID_ATTACHDETACH_EVENT  Msg";
    static constexpr int kMaxCount = 508;

    USBOrvane(int vendorId, int productId, tostream* log = nullptr);
    ~USBOrvane() override;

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
    std::uint8_t TypeID() override { return 12; }
    CString GetDescription() override;
    // Whether the HID layer took the location.
    int SelectDevice(std::string location) override;
    void SetWriteResponseInDriver(bool writeResponse) override { m_writeResponse = writeResponse; }
    bool GetWriteResponseInDriver() override { return m_writeResponse; }
    int GetDriverType() override { return 1; }

    // Set when a device attaches or detaches; created on first call and reset
    // by whoever waits on them.
    virtual ManualResetEvent* GetAttachEvent();
    virtual ManualResetEvent* GetDetachEvent();

    // 0 on success, 1 on failure.
    int OrvaneUsbWrite(std::uint8_t command, const std::uint8_t* data, int count);
    int OrvaneUsbWriteNoReply(std::uint8_t command, const std::uint8_t* data, int count);
    int OrvaneUsbRead(std::uint8_t command, const std::uint8_t* writeData, int writeCount, std::uint8_t* buf,
                      int readCount);
    // The reply frame's size, 0 (no reply expected, or no link), -1 broker
    // failure, -2 checksum error, -3 NACK or acknowledge with an error code.
    int OrvaneUsbTransact(CHidOrvaneMsg& message, bool expectReply);

    static bool OpenUsbLink();
    static void CloseUsbLink();
    static bool ReopenUsbLink();
    static bool IsLinkOpen();
    // The window the attach/detach message goes to (the main frame); null
    // for none. A window that goes away forgets itself first, so the watcher
    // never posts to it once it is being destroyed.
    static void SetMainWindow(QObject* window);
    static void ForgetMainWindow(QObject* window);
    // Runs on the watcher thread.
    static void UsbEventCallback(int code);
    // The GUI side of the event message.
    static void OnUsbEvent(std::uintptr_t code);

private:
    int Write(std::uint8_t command, const std::uint8_t* data, int count, bool expectReply);
    static void Error(const char* text);
    static void RequestFailed();

    int m_readDelay = 0;
    bool m_useSerialNumbers = true;
    bool m_writeResponse = true;
    bool m_driverOpen = false;
};
