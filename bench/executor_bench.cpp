// The command executor's cost per command: 10,000 panel changes, each
// running one command that writes 4 bytes, through the I2C tester and
// through the serial bridge to the simulated projector on a pseudo-terminal.
// Each pair has a run of the transport alone (the same 10,000 SendData
// calls), so the difference is what the executor adds per command: finding
// the command, the queue, the condition, encoding, the log line.
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldProducerGroup.h"
#include "links/core/I2CTester.h"
#include "links/serial/CSerI2C.h"
#include "links/serial/SerialPortPath.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/settings/Profile.h"
#include "projector/commands/I2CParser.h"
#include "projector/commands/TagCommand.h"
#include "projector/executor/I2CConsumer.h"
#include "sim/CMessageResponder.h"
#include "sim/PtyPeer.h"

#include "ProjectorBenchHost.h"

#include "SerialBenchSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{
using zyn::bench::BenchHost;
using zyn::bench::BenchSettings;
using zyn::bench::CountingLog;
using zyn::bench::TurnClock;

constexpr int kChanges = 10000;

constexpr const char* kFile = R"(<bench>
<i2c addr="0x36" delay="0">
  <command id="Level" dir="w" write="0x120"><int32 var="pc_level" endian="big"/></command>
</i2c>
</bench>)";

// The projector-control document's wiring around one loaded file.
class Panel
{
public:
    explicit Panel(I2C* link) : m_host(link)
    {
        FieldList::DeleteInstance();
        I2CConsumer::DeleteInstance();
        m_commands.SetNotifyOwn(false);
        m_pages.AddGroup(&m_group);
        m_commands.AddGroup(&m_group);
        I2CConsumer::GetInstance()->SetProducer(&m_commands);
        I2CParser parser;
        if (!parser.ParseText(kFile, "bench.projector"))
            return;
        m_root = parser.TakeRoot();
        TagCommand* command = FindCommand(*m_root);
        if (!command)
            return;
        I2CConsumer::GetInstance()->RegisterCommand(command);
        m_field = FieldList::GetInstance().Find("pc_level");
    }
    ~Panel()
    {
        I2CConsumer::DeleteInstance();
        m_root.reset();
        FieldList::DeleteInstance();
    }

    static TagCommand* FindCommand(const Tag& tag)
    {
        TagPosition position = tag.GetFirstChildPosition();
        while (Tag* child = tag.GetNextChild(position))
        {
            if (auto* command = dynamic_cast<TagCommand*>(child))
                return command;
            if (TagCommand* found = FindCommand(*child))
                return found;
        }
        return nullptr;
    }

    bool Ready() const { return m_field != nullptr; }
    // A user's change in the panel; every value differs from the last.
    void Change(int value) { m_pages.SetFieldAndNotify(m_field, Value(value)); }
    std::size_t LogCharacters() const { return m_host.buffer.characters; }

private:
    BenchHost m_host;
    FieldProducer m_pages{FieldProducer::kImmediate};
    FieldProducer m_commands{FieldProducer::kImmediate};
    FieldProducerGroup m_group;
    std::unique_ptr<Tag> m_root;
    Field* m_field = nullptr;
};

void Report(benchmark::State& state)
{
    state.counters["commands_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kChanges, benchmark::Counter::kIsRate);
    state.counters["us_per_command"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kChanges * 1e-6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The tester with its own log swallowed, as the tool's tester writes to a
// channel of its own.
struct Tester
{
    Tester() : chooser([] { return CString(); }), link(&log) {}
    CountingLog logBuffer;
    tostream log{&logBuffer};
    I2CTester::ChooserOverride chooser;
    I2CTester link;
};

void BM_ExecutorOverTester(benchmark::State& state)
{
    Tester tester;
    Panel panel(&tester.link);
    if (!panel.Ready())
    {
        state.SkipWithError("the panel file did not load");
        return;
    }
    int value = 0;
    for (auto _ : state)
        for (int i = 0; i < kChanges; ++i)
            panel.Change(++value);
    Report(state);
    // One "SendData({..}, 36, 120, 4)" line per change on the tester's log.
    if (tester.logBuffer.characters < static_cast<std::size_t>(kChanges) * 20 || panel.LogCharacters() == 0)
        state.SkipWithError("the writes did not reach the tester");
}

void BM_TesterAlone(benchmark::State& state)
{
    Tester tester;
    std::uint8_t data[4] = {0, 0, 0, 0};
    for (auto _ : state)
        for (int i = 0; i < kChanges; ++i)
        {
            data[3] = static_cast<std::uint8_t>(i);
            benchmark::DoNotOptimize(tester.link.SendData(data, 0x36, 0x120, 4));
        }
    Report(state);
}

struct Simulator
{
    Simulator()
    {
        model.SetSubaddressWidth(0x36, 2);
    }
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;
    zyn::sim::CMessageResponder responder{model, journal, faults};
    zyn::sim::PtyPeer peer{&responder};
    BenchSettings settings{"executor", peer.SlavePath()};
    TurnClock turns{peer};
    CSerI2C link{nullptr};
};

void BM_ExecutorOverSerialBridge(benchmark::State& state)
{
    Simulator sim;
    Panel panel(&sim.link);
    if (!panel.Ready())
    {
        state.SkipWithError("the panel file did not load");
        return;
    }
    int value = 0;
    for (auto _ : state)
        for (int i = 0; i < kChanges; ++i)
            panel.Change(++value);
    Report(state);
    const auto last = sim.model.Peek(0x36, 0x120, 4);
    const std::vector<std::uint8_t> expected{static_cast<std::uint8_t>(value >> 24),
                                             static_cast<std::uint8_t>(value >> 16),
                                             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    if (last != expected || sim.model.BytesWritten() != static_cast<std::uint64_t>(value) * 4)
        state.SkipWithError("the writes did not reach the device");
}

void BM_SerialBridgeAlone(benchmark::State& state)
{
    Simulator sim;
    std::uint8_t data[4] = {0, 0, 0, 0};
    int failures = 0;
    for (auto _ : state)
        for (int i = 0; i < kChanges; ++i)
        {
            data[3] = static_cast<std::uint8_t>(i);
            failures += sim.link.SendData(data, 0x36, 0x120, 4);
        }
    Report(state);
    if (failures != 0)
        state.SkipWithError("writes failed");
}
} // namespace

BENCHMARK(BM_ExecutorOverTester)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TesterAlone)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExecutorOverSerialBridge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerialBridgeAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
