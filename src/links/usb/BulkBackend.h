#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the bulk-pipe layer needs of the system's USB support, so the layer
// can run over libusb or over a simulated projector.
class BulkDevice
{
public:
    virtual ~BulkDevice() = default;
    // One bulk transfer on an endpoint (bit 7 set: in). Bytes moved, or -1.
    virtual int Transfer(int endpoint, std::uint8_t* data, int len, int timeoutMs) = 0;
    // A control transfer with an 8-byte setup packet; bytes moved or -1.
    virtual int Control(const std::uint8_t* setup, std::uint8_t* data, int len, int timeoutMs) = 0;
    // 0 on success, -1 on failure.
    virtual int ClearHalt(int endpoint) = 0;
    virtual int MaxPacketSize(int endpoint) = 0;
    virtual std::string LastError() = 0;
    // True once a transfer failed because the device is no longer there.
    virtual bool Gone() = 0;
    // Where the device sits on the bus ("bus-address"), to match removals;
    // empty when the backend cannot tell.
    virtual std::string Location() { return {}; }
};

class BulkBackend
{
public:
    virtual ~BulkBackend() = default;
    // Interface 0 of the first device of these ids that can be claimed.
    virtual std::unique_ptr<BulkDevice> Open(int vendorId, int productId) = 0;
    virtual std::string LastError() = 0;

    // A device of the watched ids arrived (true) or left (false), with its
    // Location() (empty when unknown).
    using ChangeHandler = std::function<void(bool arrival, const std::string& location)>;
    // Tells of devices of these ids coming and going, on the thread that runs
    // the application's event loop; null stops. Replaces any earlier watch.
    virtual void Watch(int vendorId, int productId, ChangeHandler handler) = 0;
};

// libusb-1.0: vendor-specific interface 0, kernel driver detached while held.
std::unique_ptr<BulkBackend> MakeLibusbBackend();
