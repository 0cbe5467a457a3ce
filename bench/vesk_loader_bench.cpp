// A 1 MB download through the small-projector loader into the simulated
// ASIC and its SPI NOR part, with every I2C transaction costing its modelled
// wire time at 400 kHz (9 clocks a byte including the address byte, plus 2).
//
// The figure is the host's overhead over the modelled time: wall time minus
// (wire time + the waits the loader asks for), relative to the latter.
//   - real time: the simulator spends each transaction's wire time by
//     busy-waiting, the loader's waits really sleep; what the wall clock
//     shows beyond the model is the host's own work (and sleep overshoot).
//     Once with a counting progress sink, once with the loader's window
//     (label, progress bar, pending messages dispatched per page).
//     On a loaded machine the busy-waits lose time to other processes;
//     that loss is reported apart and taken out in a second figure.
//   - virtual time: the wire time is only counted and the waits advance a
//     virtual clock, so the wall time is the host's work alone (plus the
//     simulator's), measured in well under a second.
#include "flash/devices/FlashDeviceTable.h"
#include "flash/vesk/VeskChipAccess.h"
#include "flash/vesk/VeskLoader.h"
#include "flash/vesk/VeskLoaderView.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "sim/VeskSim.h"

#include "WidgetBenchMain.h"

#include <benchmark/benchmark.h>


#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace
{
constexpr std::uint32_t kImageSize = 1 << 20;
constexpr int kBusKHz = 400;

// The real clock, counting the time the loader asks to sleep.
class CountingClock final : public zyn::Clock
{
public:
    std::uint32_t GetTickCount() override { return m_steady.GetTickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        m_requested += ms;
        m_steady.Sleep(ms);
    }
    std::uint64_t Requested() const { return m_requested; }

private:
    zyn::SteadyClock m_steady;
    std::atomic<std::uint64_t> m_requested{0};
};

// Time that moves only when the loader sleeps.
class VirtualClock final : public zyn::Clock
{
public:
    std::uint32_t GetTickCount() override { return m_tick; }
    void Sleep(std::uint32_t ms) override
    {
        m_tick += ms;
        m_requested += ms;
    }
    std::uint64_t Requested() const { return m_requested; }

private:
    std::atomic<std::uint32_t> m_tick{0};
    std::atomic<std::uint64_t> m_requested{0};
};

class CountingProgress final : public VeskLoaderProgress
{
public:
    void SetStatus(const CString&) override { ++calls; }
    void SetProgressRange(int) override { ++calls; }
    void SetProgressPos(int) override { ++calls; }
    int calls = 0;
};

// The image, written once and removed when the program ends. Its own
// destructor removes it: a handler registered while the path was being made
// would run after the path had gone.
class BenchImage
{
public:
    BenchImage()
        : m_path(std::filesystem::temp_directory_path()
                 / ("vesk_loader_bench_" + std::to_string(::getpid()) + ".bin"))
    {
        std::vector<char> image(kImageSize);
        std::uint32_t x = 5;
        for (char& b : image)
        {
            x = x * 1103515245u + 12345u;
            b = static_cast<char>(x >> 16);
        }
        std::ofstream(m_path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    ~BenchImage()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    BenchImage(const BenchImage&) = delete;
    BenchImage& operator=(const BenchImage&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

const std::filesystem::path& ImageFile()
{
    static const BenchImage image;
    return image.Path();
}

template <class ClockType>
void Download(benchmark::State& state, bool realTime, VeskLoaderProgress& progress)
{
    const std::filesystem::path image = ImageFile();
    FlashDeviceTable table;
    table.LoadBuiltIn(true);
    double wall = 0, wire = 0, waits = 0, lost = 0;
    for (auto _ : state)
    {
        ClockType clock;
        zyn::ClockOverride installed(clock);
        zyn::sim::VeskSim::Config config;
        config.realTimeWire = realTime;
        config.trace = false;
        zyn::sim::VeskSim sim(config);
        sim.SetI2CSpeed(kBusKHz);
        VeskChipAccess chip(sim, VeskChipAccess::kDefaultAddress, GetNullStream());
        VeskLoader loader(chip, GetNullStream(), progress, table);

        const auto start = std::chrono::steady_clock::now();
        const bool ok = loader.Run(image.string().c_str(), 0, kImageSize, 0);
        const auto end = std::chrono::steady_clock::now();
        if (!ok || !sim.Flash().Violations().empty() || !sim.Errors().empty())
        {
            state.SkipWithError("the download failed");
            return;
        }
        wall += std::chrono::duration<double>(end - start).count();
        wire += sim.WireSeconds();
        lost += sim.OverrunSeconds();
        waits += static_cast<double>(clock.Requested()) / 1000.0;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const double modelled = wire + waits;
    const double host = realTime ? wall - modelled : wall;
    state.counters["modelled_s"] = modelled / static_cast<double>(state.iterations());
    state.counters["wire_s"] = wire / static_cast<double>(state.iterations());
    state.counters["waits_s"] = waits / static_cast<double>(state.iterations());
    state.counters["wall_s"] = wall / static_cast<double>(state.iterations());
    state.counters["host_overhead_pct"] = 100.0 * host / modelled;
    if (realTime)
    {
        // The same without the time the busy-waits lost to other processes.
        state.counters["descheduled_s"] = lost / static_cast<double>(state.iterations());
        state.counters["host_overhead_busy_machine_corrected_pct"] = 100.0 * (host - lost) / modelled;
    }
}

void BM_Vesk1MB_RealTimeWire_CountingSink(benchmark::State& state)
{
    CountingProgress progress;
    Download<CountingClock>(state, true, progress);
}

void BM_Vesk1MB_RealTimeWire_LoaderWindow(benchmark::State& state)
{
    VeskLoaderView view;
    view.show();
    Download<CountingClock>(state, true, view);
}

void BM_Vesk1MB_VirtualWire_CountingSink(benchmark::State& state)
{
    CountingProgress progress;
    Download<VirtualClock>(state, false, progress);
}

void BM_Vesk1MB_VirtualWire_LoaderWindow(benchmark::State& state)
{
    VeskLoaderView view;
    view.show();
    Download<VirtualClock>(state, false, view);
}
} // namespace

BENCHMARK(BM_Vesk1MB_VirtualWire_CountingSink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Vesk1MB_VirtualWire_LoaderWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// About a minute each.
BENCHMARK(BM_Vesk1MB_RealTimeWire_CountingSink)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Vesk1MB_RealTimeWire_LoaderWindow)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    return zyn::bench::RunWithWidgets(argc, argv);
}
