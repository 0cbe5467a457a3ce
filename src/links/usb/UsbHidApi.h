#pragma once

#include "links/usb/HidBackend.h"
#include "links/usb/UsbApi.h"
#include "links/usb/ZynUsb.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The projector through the HID class: 65-byte reports (report id 0 and 64
// bytes). A reader thread takes every input report: pieces of a reply go to
// the reply queue, debug reports (07 A5) outside a reply go to the debug
// callback. Requests are cut into 64-byte pieces; replies are put together
// from the queue, and a reply whose sequence number is not the request's is
// an old one and passed over.
class UsbHidApi final : public UsbApi
{
public:
    using Report = std::array<std::uint8_t, HidDevice::kReportSize>;

    static UsbHidApi& Instance();

    // The system's HID support (hidapi unless replaced). Replacing it closes
    // the layer first.
    void SetBackend(std::unique_ptr<HidBackend> backend);
    HidBackend& Backend();

    UsbApi* Open(int vendorId, int productId) override;
    void Close() override;
    bool IsOpen() const override { return m_device != nullptr; }

    int Read(int pipe, std::uint8_t* buf, int len) override;
    int Read00(std::uint8_t*, int, std::uint8_t*) override { return -1; }
    int Read81(std::uint8_t* buf, int len) override { return Read(0x81, buf, len); }
    void ResetDevice() override { Flush(); }
    int ResetPipe(int) override
    {
        Flush();
        return 1;
    }
    void StopTransfer(int) override { Flush(); }
    void StopTransfer00() override { Flush(); }
    void StopTransfer01() override { Flush(); }
    void StopTransfer81() override { Flush(); }
    int Write(int pipe, const std::uint8_t* buf, int len) override;
    int Write00(const std::uint8_t*, int, std::uint8_t*) override { return -1; }
    int Write01(const std::uint8_t* buf, int len) override { return Write(1, buf, len); }
    int GetMaxPacketSize(int) override { return 64; }
    void GetName(char* out) override;
    int HidRequest(std::uint8_t* request) override;
    int FrameRequest(std::uint8_t* request) override;

    // Lists the attached devices of these ids, chooses one as Open would and
    // hands out the list; false when none is attached.
    bool ListDevices(ZynUsbDeviceList** out, int vendorId, int productId);
    // The location the next Open prefers; false for null.
    bool SetSelection(const char* location);
    int SelectedIndex() const { return m_selectedIndex; }
    const std::string& DevicePath() const { return m_path; }

    void SetDebugCallback(ZynUsbDebugCallback callback);

    // A device came or went (from the back end's monitor).
    void OnDeviceChange(bool arrival, const HidDeviceInfo& device);

private:
    UsbHidApi();
    ~UsbHidApi() override;

    std::string FindDevicePath(int vendorId, int productId);
    bool OpenDevicePath(const std::string& path);
    void CloseDevicePath();
    void ReaderThread(HidDevice* device);
    void Queue(const Report& report);
    Report PopReport();
    int WriteReport(const Report& report);
    int WaitReport(Report& report);
    void Flush();
    // Sends `size` bytes from `data` as reports of 64-byte pieces.
    bool SendPieces(const std::uint8_t* data, int size);

    std::unique_ptr<HidBackend> m_backend;
    std::unique_ptr<HidDevice> m_device;
    std::string m_path;
    int m_vendorId = 0;
    int m_productId = 0;
    std::thread m_reader;
    std::atomic<bool> m_quit{false};

    std::mutex m_queueMutex;
    std::condition_variable m_queueEvent;
    std::deque<Report> m_queue;

    std::mutex m_callbackMutex;
    ZynUsbDebugCallback m_debugCallback;

    ZynUsbDeviceList m_devices;
    std::string m_selection;
    int m_selectedIndex = -1;
};
