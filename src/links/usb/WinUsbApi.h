#pragma once

#include "links/usb/BulkBackend.h"
#include "links/usb/UsbApi.h"

#include <memory>

// The projector through a vendor-specific interface with bulk pipes: bridge
// frames go out on pipe 1 (2 for channel 1) and come back on the matching in
// pipe, in 64-byte pieces.
class WinUsbApi final : public UsbApi
{
public:
    static WinUsbApi& Instance();

    // The system's USB support (libusb unless replaced). Replacing it closes
    // the layer first.
    void SetBackend(std::unique_ptr<BulkBackend> backend);

    UsbApi* Open(int vendorId, int productId) override;
    void Close() override;
    bool IsOpen() const override { return m_device != nullptr; }

    int Read(int pipe, std::uint8_t* buf, int len) override;
    int Read00(std::uint8_t* buf, int len, std::uint8_t* setup) override;
    int Read81(std::uint8_t* buf, int len) override { return Read(0x81, buf, len); }
    void ResetDevice() override;
    int ResetPipe(int pipe) override;
    // The synchronous transfers have nothing in flight to abort.
    void StopTransfer(int) override {}
    void StopTransfer00() override {}
    void StopTransfer01() override {}
    void StopTransfer81() override {}
    int Write(int pipe, const std::uint8_t* buf, int len) override;
    int Write00(const std::uint8_t* buf, int len, std::uint8_t* setup) override;
    int Write01(const std::uint8_t* buf, int len) override { return Write(1, buf, len); }
    int GetMaxPacketSize(int pipe) override;
    void GetName(char* out) override;
    int HidRequest(std::uint8_t* request) override { return PipeHidRequest(request); }
    int FrameRequest(std::uint8_t*) override { return 0; }

private:
    WinUsbApi() = default;
    ~WinUsbApi() override;
    BulkBackend& Backend();
    bool Attached();
    int Failed();
    // A device of the open ids came or went: one that arrives while the
    // layer has lost its device is opened and announced; the layer's own
    // device leaving is let go of and announced. Nothing else is announced.
    void OnDeviceChange(bool arrival, const std::string& location);
    // The device in use is gone: close it and tell every process.
    void LetGo();

    std::unique_ptr<BulkBackend> m_backend;
    std::unique_ptr<BulkDevice> m_device;
    int m_vendorId = 0;
    int m_productId = 0;
    std::string m_location; // of the open device, to match its removal
};
