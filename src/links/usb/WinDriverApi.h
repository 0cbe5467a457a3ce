#pragma once

#include "links/usb/UsbApi.h"

// The third way to the projector, through a commercial driver kit that has no
// Linux edition: opening always fails with a text that says so, and every
// other operation answers as on a layer with no device.
class WinDriverApi final : public UsbApi
{
public:
    static WinDriverApi& Instance();

    UsbApi* Open(int vendorId, int productId) override;
    void Close() override {}
    bool IsOpen() const override { return false; }

    int Read(int, std::uint8_t*, int) override { return NotAttached(); }
    int Read00(std::uint8_t*, int, std::uint8_t*) override { return NotAttached(); }
    int Read81(std::uint8_t*, int) override { return NotAttached(); }
    void ResetDevice() override {}
    int ResetPipe(int) override { return NotAttached(); }
    void StopTransfer(int) override {}
    void StopTransfer00() override {}
    void StopTransfer01() override {}
    void StopTransfer81() override {}
    int Write(int, const std::uint8_t*, int) override { return NotAttached(); }
    int Write00(const std::uint8_t*, int, std::uint8_t*) override { return NotAttached(); }
    int Write01(const std::uint8_t*, int) override { return NotAttached(); }
    int GetMaxPacketSize(int) override { return NotAttached(); }
    void GetName(char* out) override;
    int HidRequest(std::uint8_t* request) override { return PipeHidRequest(request); }
    int FrameRequest(std::uint8_t*) override { return 0; }

    static constexpr const char* kUnavailable =
        "Jungo WinDriver is not available on this system: its driver kit exists only for Windows";

private:
    WinDriverApi() = default;
    static int NotAttached();
};
