#pragma once

#include "links/usb/HidBackend.h"
#include "sim/HidCommandResponder.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zyn::sim
{
// Simulated HID devices under the HID layer. Each device answers the reports
// written to it through a handler (by default a HID command responder over a
// projector model); its replies queue up as input reports for the layer's
// reader thread. A device can be unplugged while open: its reads then fail
// as a vanished hidraw node's do, and the layer's watcher is told.
class FakeHidBus : public std::enable_shared_from_this<FakeHidBus>
{
public:
    using Piece = HidCommandResponder::Piece;
    using Handler = std::function<std::vector<Piece>(const Piece& written)>;

    // The back end to hand to UsbHidApi::SetBackend; it shares this bus.
    std::unique_ptr<HidBackend> MakeBackend();

    void AddDevice(HidDeviceInfo info, Handler handler, bool openable = true);
    // Unplugs: open handles fail their reads, the watcher hears of it.
    void Unplug(const std::string& path);
    // Tells the watcher of a removal with this path without unplugging
    // anything (a notice may spell the path differently).
    void NotifyRemoval(HidDeviceInfo info);
    void Plug(const std::string& path);

    // An input report the device sends unasked.
    void Inject(const std::string& path, const Piece& piece);
    // The input reports the device sent that no one has read yet.
    std::size_t UnreadInput(const std::string& path) const;
    // Every report written to the device, report id first.
    std::vector<std::vector<std::uint8_t>> Written(const std::string& path) const;
    int OpenCount(const std::string& path) const;

private:
    friend class FakeHidBackendImpl;
    friend class FakeHidDeviceImpl;
    struct Device
    {
        HidDeviceInfo info;
        Handler handler;
        bool openable = true;
        bool present = true;
        int opens = 0;
        std::deque<Piece> input;
        std::vector<std::vector<std::uint8_t>> written;
    };
    Device* Find(const std::string& path);
    const Device* Find(const std::string& path) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_inputReady;
    std::vector<std::unique_ptr<Device>> m_devices;
    HidBackend::ChangeHandler m_watcher;
};
} // namespace zyn::sim
