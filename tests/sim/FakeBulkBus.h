#pragma once

#include "links/usb/BulkBackend.h"
#include "sim/Responder.h"

#include <deque>
#include <string>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zyn::sim
{
// A simulated projector on bulk pipes under the bulk-pipe layer: what goes
// out on an out pipe is fed to a protocol responder, whose answers wait to be
// read from the in pipe in packets of at most 64 bytes. As on the bus, one
// read never runs past the end of one answer, and a read with nothing
// waiting times out (at once: there is nobody to wait for).
class FakeBulkBus : public std::enable_shared_from_this<FakeBulkBus>
{
public:
    // Where the simulated projector sits on the bus ("bus-address").
    static constexpr const char* kLocation = "1-2";

    FakeBulkBus(Responder& responder, int vendorId, int productId);

    std::unique_ptr<BulkBackend> MakeBackend();
    // The device vanishes or returns without a word (a transfer finds out).
    void SetPresent(bool present);
    // The device is plugged in or pulled out, and a backend watching its ids
    // hears of it at once, as libusb's hot-plug callback would tell it.
    void Plug();
    void Unplug();
    // Another device of the same ids comes or goes at `location`: the watcher
    // hears of it, the simulated projector stays as it is, and the other
    // device is never opened (the backend opens the projector or nothing).
    void PlugOther(const std::string& location);
    void UnplugOther(const std::string& location);
    bool Watched() const;

    // Every out transfer: endpoint and bytes.
    std::vector<std::pair<int, std::vector<std::uint8_t>>> Written() const;
    int Opens() const;

private:
    friend class FakeBulkDeviceImpl;
    void Tell(bool arrival, const std::string& location);

    friend class FakeBulkBackendImpl;

    Responder& m_responder;
    int m_vendorId;
    int m_productId;
    mutable std::mutex m_mutex;
    bool m_present = true;
    BulkBackend::ChangeHandler m_watcher;
    int m_opens = 0;
    std::deque<std::vector<std::uint8_t>> m_pending; // packets
    std::vector<std::pair<int, std::vector<std::uint8_t>>> m_written;
};
} // namespace zyn::sim
