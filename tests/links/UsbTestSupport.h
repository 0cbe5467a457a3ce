#pragma once

#include "links/usb/UsbHidApi.h"
#include "links/usb/WinUsbApi.h"
#include "links/usb/ZynUsb.h"
#include "sim/FakeBulkBus.h"
#include "sim/FakeHidBus.h"
#include "sim/HidCommandResponder.h"
#include "sim/Journal.h"
#include "sim/ProjectorModel.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

namespace zyn::test
{
// Gives the broker's shared objects names of their own for one test, and
// removes them afterwards, so parallel test runs never meet.
class BrokerNamespace
{
public:
    BrokerNamespace()
    {
        static std::atomic<int> counter{0};
        m_suffix = "_t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        usb::SetBrokerNamespace(m_suffix);
    }
    ~BrokerNamespace()
    {
        usb::UnlinkBrokerObjects();
        usb::SetBrokerNamespace("");
    }
    BrokerNamespace(const BrokerNamespace&) = delete;
    BrokerNamespace& operator=(const BrokerNamespace&) = delete;
    const std::string& Suffix() const { return m_suffix; }

private:
    std::string m_suffix;
};

// Puts both USB layers on empty simulated buses, so no test ever reaches the
// machine's own devices.
inline void IsolateUsbLayers()
{
    struct NoDevice final : sim::Responder
    {
        std::vector<sim::ReplyChunk> Feed(const std::uint8_t*, std::size_t) override { return {}; }
        void Reset() override {}
    };
    static NoDevice nobody;
    UsbHidApi::Instance().SetBackend(std::make_shared<sim::FakeHidBus>()->MakeBackend());
    UsbHidApi::Instance().SetTimeouts(10000, 10000);
    WinUsbApi::Instance().SetBackend(std::make_shared<sim::FakeBulkBus>(nobody, -1, -1)->MakeBackend());
    WinUsbApi::Instance().SetTimeouts(10000, 10000);
}

// One simulated HID projector on a fake bus.
struct SimulatedHidProjector
{
    static constexpr int kVendor = 0x2A5E;
    static constexpr int kProduct = 0x0100;
    static constexpr const char* kPath = "/dev/hidraw7";

    SimulatedHidProjector()
    {
        bus->AddDevice({kPath, "1-2", kVendor, kProduct, 0},
                       [this](const sim::HidCommandResponder::Piece& piece)
                       { return responder.Feed(piece); });
    }

    std::shared_ptr<sim::FakeHidBus> bus = std::make_shared<sim::FakeHidBus>();
    sim::ProjectorModel model;
    sim::Journal journal;
    sim::HidCommandResponder responder{model, journal};
};
} // namespace zyn::test
