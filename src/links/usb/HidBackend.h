#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the HID layer needs of the system's HID support, so the layer can run
// over hidapi or over a simulated projector.
struct HidDeviceInfo
{
    std::string path;
    std::string location; // where the device sits (USB port path), stable across replugs
    int vendorId = 0;
    int productId = 0;
    int interfaceNumber = 0;
};

class HidDevice
{
public:
    static constexpr int kReportSize = 65; // report id 0 + 64 data bytes

    virtual ~HidDevice() = default;
    // Writes one report (id at byte 0); bytes written or -1.
    virtual int Write(const std::uint8_t* report, int timeoutMs) = 0;
    // Reads the 64 data bytes of one input report; bytes read, 0 when none
    // came within timeoutMs, -1 when the device is gone or failed.
    virtual int Read(std::uint8_t* data, int timeoutMs) = 0;
    // Drops input reports already waiting.
    virtual void Flush() = 0;
    virtual std::string LastError() = 0;
};

class HidBackend
{
public:
    // arrival true: the device came; false: it went.
    using ChangeHandler = std::function<void(bool arrival, const HidDeviceInfo& device)>;

    virtual ~HidBackend() = default;
    // Devices of these ids, every interface.
    virtual std::vector<HidDeviceInfo> Enumerate(int vendorId, int productId) = 0;
    virtual std::unique_ptr<HidDevice> OpenPath(const std::string& path) = 0;
    virtual std::string LastError() = 0;
    // Device arrivals and removals, delivered on the thread that called
    // Watch (the owner's GUI thread). Null stops watching.
    virtual void Watch(ChangeHandler handler) = 0;
};

// Where a hidraw node's device sits: its USB port path ("1-2.3"), found by
// walking up from the node's device under `hidrawClass` (the sysfs class
// folder). The hidraw number changes on every replug; the port path does not,
// so it is what a user picks a device by. A device with no USB port (a
// virtual one) is known by its path.
std::string HidLocationOf(const std::string& path, const std::filesystem::path& hidrawClass);

// hidapi over hidraw, with a udev monitor for arrivals and removals.
std::unique_ptr<HidBackend> MakeHidapiBackend();
