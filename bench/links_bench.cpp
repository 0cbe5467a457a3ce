// Register writes through the serial bridge to the simulated projector on a
// pseudo-terminal: 10,000 writes of 16 bytes each.
//
// BM_SerialBridgeWrites: real time, the device answering from its own
// thread; the bridge polls for the reply with 1 ms sleeps as it does on a
// real line, so this is the figure a user sees.
// BM_SerialBridgeWritesNoPollSleep: the same exchanges, but every poll sleep
// gives the device its turn at once instead of sleeping: the cost of framing,
// the terminal and the device model alone.
#include "links/serial/CSerI2C.h"
#include "links/serial/SerialPortPath.h"
#include "platform/Clock.h"
#include "platform/settings/Profile.h"
#include "sim/CMessageResponder.h"
#include "sim/PtyPeer.h"

#include "SerialBenchSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{
constexpr int kWrites = 10000;
constexpr int kBytes = 16;

using zyn::bench::BenchSettings;
using zyn::bench::TurnClock;

void RunWrites(benchmark::State& state, bool threaded)
{
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    zyn::sim::CMessageResponder responder(model, journal, faults);
    zyn::sim::PtyPeer peer(&responder);
    BenchSettings settings("links", peer.SlavePath());
    std::unique_ptr<TurnClock> turns;
    if (threaded)
        peer.Start();
    else
        turns = std::make_unique<TurnClock>(peer);

    CSerI2C link(nullptr);
    std::uint8_t data[kBytes];
    for (int i = 0; i < kBytes; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    int failures = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kWrites; ++i)
        {
            data[0] = static_cast<std::uint8_t>(i);
            failures += link.SendData(data, 0x36, (i * kBytes) & 0xF0, kBytes);
        }
    }
    peer.Stop();
    state.counters["writes_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWrites, benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
    if (failures != 0 || model.BytesWritten() != static_cast<std::uint64_t>(state.iterations()) * kWrites * kBytes)
        state.SkipWithError("writes failed or did not reach the device");
}

void BM_SerialBridgeWrites(benchmark::State& state)
{
    RunWrites(state, true);
}

void BM_SerialBridgeWritesNoPollSleep(benchmark::State& state)
{
    RunWrites(state, false);
}
} // namespace

BENCHMARK(BM_SerialBridgeWrites)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerialBridgeWritesNoPollSleep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
