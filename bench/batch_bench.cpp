// A batch file of 10,000 lines, 5,000 writes and 5,000 reads checked against
// their expected bytes, run by the batch interpreter with its event pump, its
// run log in a channel and in a ".log" file:
//   - through the I2C tester, whose script answers every read;
//   - against the simulated demo controller on a plain I2C bus;
//   - the same links alone (the 5,000 writes and reads without the
//     interpreter), so the difference is what the interpreter adds per line.
// Reports lines per second.
#include "links/core/I2CTester.h"
#include "log/streams/tostream.h"
#include "projector/batch/BatchEventPump.h"
#include "projector/batch/BatchInterpreter.h"
#include "sim/BusI2C.h"
#include "sim/DemoController.h"

#include "ProjectorBenchHost.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
using zyn::bench::BenchHost;
using zyn::bench::CountingLog;

constexpr int kPairs = 5000;
constexpr int kLines = 2 * kPairs;

// The interpreter's page: nothing to show.
class NoView final : public IBatchRunView
{
public:
    bool HasWindow() const override { return false; }
    void EnableRun(bool) override {}
    void EnableStop(bool) override {}
    void EnableResume(bool) override {}
    void FocusResume() override {}
    void SetStatus(const CString&) override {}
    void ShowOptions(const BatchOptions&) override {}
    bool CanPause() const override { return false; }
    CString AskPause(const CString&) override { return CString(); }
};

QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "batch_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The batch file, the tester script answering its reads, and the folder.
struct Files
{
    Files()
        : folder(std::filesystem::temp_directory_path() / ("zyn-batch-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(folder);
        std::ofstream batch(folder / "bench.bf", std::ios::binary);
        std::ofstream script(folder / "bench.i2c", std::ios::binary);
        char line[64];
        for (int i = 0; i < kPairs; ++i)
        {
            const int value = i & 0xFF;
            std::snprintf(line, sizeof line, "w 36 20 %02x\nr 37 2 00 %02x\n", value, value);
            batch << line;
            std::snprintf(line, sizeof line, "ReadStr 37 0 2 00 %02x\n", value);
            script << line;
        }
    }
    ~Files()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Batch() const { return (folder / "bench.bf").string(); }
    std::string Script() const { return (folder / "bench.i2c").string(); }

    std::filesystem::path folder;
};

void Report(benchmark::State& state, int lines)
{
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * lines, benchmark::Counter::kIsRate);
    state.counters["us_per_line"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * lines * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs the file once; false unless every read validated and the run completed.
bool RunOnce(BatchInterpreter& interpreter, const BenchHost& host, const std::string& path)
{
    const std::size_t before = host.buffer.characters;
    const int reason = interpreter.RunBatchFile(path.c_str());
    return reason == BatchInterpreter::kCompleted && host.buffer.characters > before;
}

void BM_BatchFileOverTester(benchmark::State& state)
{
    Application();
    Files files;
    CountingLog testerBuffer;
    tostream testerLog(&testerBuffer);
    bool ok = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The script is read from its start for every run.
        I2CTester::ChooserOverride chooser([&] { return CString(files.Script().c_str()); });
        auto tester = std::make_unique<I2CTester>(&testerLog);
        BenchHost host(tester.get());
        BatchEventPump pump;
        NoView view;
        BatchInterpreter interpreter(&view, pump);
        state.ResumeTiming();
        ok = RunOnce(interpreter, host, files.Batch()) && ok;
    }
    Report(state, kLines);
    if (!ok)
        state.SkipWithError("the run did not complete");
}

void BM_BatchFileOnSimulator(benchmark::State& state)
{
    Application();
    Files files;
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::DemoController controller(model);
    zyn::sim::BusI2C link(model, journal);
    BenchHost host(&link);
    BatchEventPump pump;
    NoView view;
    BatchInterpreter interpreter(&view, pump);
    interpreter.Options().stopOnFirstError = true; // a read that does not validate ends the run
    bool ok = true;
    for (auto _ : state)
    {
        journal.Clear();
        ok = RunOnce(interpreter, host, files.Batch()) && ok;
    }
    Report(state, kLines);
    if (!ok || journal.Size() != static_cast<std::size_t>(kLines))
        state.SkipWithError("the run did not complete");
}

void BM_TesterAlone(benchmark::State& state)
{
    Files files;
    CountingLog testerBuffer;
    tostream testerLog(&testerBuffer);
    for (auto _ : state)
    {
        state.PauseTiming();
        I2CTester::ChooserOverride chooser([&] { return CString(files.Script().c_str()); });
        I2CTester tester(&testerLog);
        state.ResumeTiming();
        std::uint8_t data = 0;
        std::uint8_t reply[2];
        for (int i = 0; i < kPairs; ++i)
        {
            data = static_cast<std::uint8_t>(i);
            benchmark::DoNotOptimize(tester.SendData(&data, 0x36, 0x20, 1));
            benchmark::DoNotOptimize(tester.ReadStr(0x37, reply, 2));
        }
    }
    Report(state, kLines);
}

void BM_SimulatorAlone(benchmark::State& state)
{
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::DemoController controller(model);
    zyn::sim::BusI2C link(model, journal);
    for (auto _ : state)
    {
        journal.Clear();
        std::uint8_t data = 0;
        std::uint8_t reply[2];
        for (int i = 0; i < kPairs; ++i)
        {
            data = static_cast<std::uint8_t>(i);
            benchmark::DoNotOptimize(link.SendData(&data, 0x36, 0x20, 1));
            benchmark::DoNotOptimize(link.ReadStr(0x37, reply, 2));
        }
    }
    Report(state, kLines);
}
} // namespace

BENCHMARK(BM_BatchFileOverTester)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchFileOnSimulator)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TesterAlone)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimulatorAlone)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
