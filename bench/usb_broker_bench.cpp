// Round trips through the cross-process USB broker against a simulated HID
// projector: a 2-byte register read (one report out, one back).
//
// BM_RoundTripFromSecondProcess: this process asks; a second process (forked
// from this one) owns the device and serves the request. The figure a second
// copy of the suite sees.
// BM_RoundTripInOwner: the same request from the owning process itself, the
// device and simulator cost without the broker's hand-over.
// The broker's added latency per request is the difference of the two.
// BM_SmallActionFromSecondProcess / BM_SmallActionInOwner: the same pair for
// the packet-size request, which the layer answers without touching the
// device: the broker's own cost with no device work in it.
#include "links/usb/UsbHidApi.h"
#include "links/usb/WinUsbApi.h"
#include "links/usb/ZynUsb.h"
#include "sim/FakeBulkBus.h"
#include "sim/FakeHidBus.h"
#include "sim/HidCommandResponder.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace
{
constexpr int kVendor = 0x2A5E;
constexpr int kProduct = 0x0100;

struct NoDevice final : zyn::sim::Responder
{
    std::vector<zyn::sim::ReplyChunk> Feed(const std::uint8_t*, std::size_t) override { return {}; }
    void Reset() override {}
};

// A simulated projector under this process's HID layer.
struct Projector
{
    std::shared_ptr<zyn::sim::FakeHidBus> bus = std::make_shared<zyn::sim::FakeHidBus>();
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::HidCommandResponder responder{model, journal};
    NoDevice nobody;

    Projector()
    {
        bus->AddDevice({"/dev/hidraw7", "1-2", kVendor, kProduct, 0},
                       [this](const zyn::sim::HidCommandResponder::Piece& piece) { return responder.Feed(piece); });
        responder.SetReadLength(2);
        UsbHidApi::Instance().SetBackend(bus->MakeBackend());
        WinUsbApi::Instance().SetBackend(std::make_shared<zyn::sim::FakeBulkBus>(nobody, -1, -1)->MakeBackend());
    }
};

std::string Suffix(const char* what)
{
    return std::string("_bench_") + what + "_" + std::to_string(getpid());
}

// The owning process, forked once; it serves until this process goes.
class Owner
{
public:
    static Owner& Instance()
    {
        static Owner owner;
        return owner;
    }
    const std::string& Names() const { return m_suffix; }
    bool Ready() const { return m_ready; }

    ~Owner()
    {
        if (m_child > 0)
        {
            kill(m_child, SIGTERM);
            waitpid(m_child, nullptr, 0);
        }
        zyn::usb::SetBrokerNamespace(m_suffix);
        zyn::usb::UnlinkBrokerObjects();
        zyn::usb::SetBrokerNamespace(Suffix("local"));
        zyn::usb::UnlinkBrokerObjects();
    }

private:
    Owner() : m_suffix(Suffix("remote"))
    {
        // The broker and the layers must outlive this object, which cleans
        // up through them at exit.
        zyn::usb::BrokerNamespace();
        UsbHidApi::Instance();
        WinUsbApi::Instance();
        int ready[2];
        if (pipe(ready) != 0)
            return;
        const pid_t parent = getpid();
        m_child = fork();
        if (m_child == 0)
        {
            close(ready[0]);
            zyn::usb::SetBrokerNamespace(m_suffix);
            Projector projector;
            const char ok = ZynUsbOpen(kVendor, kProduct) != nullptr ? '1' : '0';
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            while (getppid() == parent)
                zyn::usb::Pump(100);
            _exit(0);
        }
        close(ready[1]);
        char ok = '0';
        pollfd p{ready[0], POLLIN, 0};
        m_ready = poll(&p, 1, 10000) == 1 && read(ready[0], &ok, 1) == 1 && ok == '1';
        close(ready[0]);
    }

    std::string m_suffix;
    pid_t m_child = -1;
    bool m_ready = false;
};

void RoundTrips(benchmark::State& state)
{
    const std::uint8_t request[2] = {0x10, 0x00};
    std::uint8_t reply[580];
    for (auto _ : state)
    {
        const int result = ZynUsbTransact(nullptr, 0, 1, request, 2, reply, sizeof reply);
        if (result != 2)
        {
            state.SkipWithError(ZynUsbLastError());
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}

void SmallActions(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (ZynUsbGetMaxPacketSize(nullptr, 1) != 64)
        {
            state.SkipWithError(ZynUsbLastError());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

bool JoinOwner(benchmark::State& state)
{
    Owner& owner = Owner::Instance();
    if (!owner.Ready())
    {
        state.SkipWithError("the owning process did not start");
        return false;
    }
    zyn::usb::SetBrokerNamespace(owner.Names());
    UsbHidApi::Instance().SetBackend(std::make_shared<zyn::sim::FakeHidBus>()->MakeBackend());
    if (ZynUsbOpen(kVendor, kProduct) == nullptr || zyn::usb::IsOwner())
    {
        state.SkipWithError("the second process did not reach the owner's device");
        return false;
    }
    return true;
}

void BM_SmallActionFromSecondProcess(benchmark::State& state)
{
    if (JoinOwner(state))
        SmallActions(state);
}
BENCHMARK(BM_SmallActionFromSecondProcess)->UseRealTime();

void BM_SmallActionInOwner(benchmark::State& state)
{
    Owner::Instance();
    zyn::usb::SetBrokerNamespace(Suffix("local"));
    Projector projector;
    if (ZynUsbOpen(kVendor, kProduct) == nullptr || !zyn::usb::IsOwner())
    {
        state.SkipWithError("no device in the owning process");
        return;
    }
    SmallActions(state);
    ZynUsbClose(nullptr);
    UsbHidApi::Instance().SetBackend(std::make_shared<zyn::sim::FakeHidBus>()->MakeBackend());
}
BENCHMARK(BM_SmallActionInOwner)->UseRealTime();

void BM_RoundTripFromSecondProcess(benchmark::State& state)
{
    if (!JoinOwner(state))
        return;
    RoundTrips(state);
}
BENCHMARK(BM_RoundTripFromSecondProcess)->UseRealTime();

void BM_RoundTripInOwner(benchmark::State& state)
{
    Owner::Instance(); // the same processes exist in both runs
    zyn::usb::SetBrokerNamespace(Suffix("local"));
    Projector projector;
    if (ZynUsbOpen(kVendor, kProduct) == nullptr || !zyn::usb::IsOwner())
    {
        state.SkipWithError("no device in the owning process");
        return;
    }
    RoundTrips(state);
    ZynUsbClose(nullptr);
    UsbHidApi::Instance().SetBackend(std::make_shared<zyn::sim::FakeHidBus>()->MakeBackend());
}
BENCHMARK(BM_RoundTripInOwner)->UseRealTime();
} // namespace
