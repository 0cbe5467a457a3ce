// Writes coloured lines into one log channel with trimming on (2000 lines
// kept), the way a busy transport trace does. Reports lines per second and
// the process's peak resident memory.
#include "log/core/ILogNotify.h"
#include "log/core/LogChannel.h"
#include "log/core/LogColors.h"
#include "log/core/LogListeners.h"
#include "log/core/OutputSettings.h"
#include "log/streams/tostream.h"
#include "platform/settings/Profile.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{
constexpr int kLines = 1000000;

// Keeps the benchmark away from the user's settings file.
void UseScratchSettings()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const auto file = std::filesystem::temp_directory_path() / "zyn_log_bench_settings.ini";
    std::filesystem::remove(file);
    zyn::ReplaceProfile(std::make_unique<zyn::Profile>(file));
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.outputLines = 2000;
    settings.unlimitedOutput = false;
}

void ReportPeakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Through a named stream, as every writer in the suite does it.
void BM_StreamColouredLines(benchmark::State& state)
{
    UseScratchSettings();
    for (auto _ : state)
    {
        RemoveLogChannel("Bench Stream");
        tostream log("Bench Stream", 256, 1);
        for (int i = 0; i < kLines; ++i)
        {
            log << LogError << "Error: " << LogNormal << "frame " << i << " answered 0x" << std::hex << 0x5a
                << std::dec << " after retry" << std::endl;
        }
        benchmark::DoNotOptimize(GetLogChannel("Bench Stream").GetLineCount());
    }
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(kLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ReportPeakMemory(state);
}
BENCHMARK(BM_StreamColouredLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// Straight into the channel: the cost of the store itself.
void BM_ChannelColouredLines(benchmark::State& state)
{
    UseScratchSettings();
    const std::string text = "frame 123456 answered 0x5a after retry\n";
    for (auto _ : state)
    {
        RemoveLogChannel("Bench Channel");
        LogChannel& channel = GetLogChannel("Bench Channel");
        for (int i = 0; i < kLines; ++i)
        {
            channel.SetTextColor(LogColor::Rgb(0xc0, 0, 0));
            for (char ch : text)
                channel.PutChar(ch);
            channel.SetNormal();
        }
        benchmark::DoNotOptimize(channel.GetLineCount());
    }
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(kLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ReportPeakMemory(state);
}
BENCHMARK(BM_ChannelColouredLines)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

namespace
{
// The same with the listeners a running suite has: one on every channel (the
// log file) and one on the channel (its pane), both doing nothing per call.
void BM_StreamColouredLinesWithListeners(benchmark::State& state)
{
    UseScratchSettings();
    struct Idle : ILogNotify
    {
    } all, pane;
    RegisterLogListener("", &all);
    RegisterLogListener("Bench Listeners", &pane);
    for (auto _ : state)
    {
        RemoveLogChannel("Bench Listeners");
        tostream log("Bench Listeners", 256, 1);
        for (int i = 0; i < kLines; ++i)
        {
            log << LogError << "Error: " << LogNormal << "frame " << i << " answered 0x" << std::hex << 0x5a
                << std::dec << " after retry" << std::endl;
        }
    }
    UnregisterLogListener("", &all);
    UnregisterLogListener("Bench Listeners", &pane);
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(kLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ReportPeakMemory(state);
}
BENCHMARK(BM_StreamColouredLinesWithListeners)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
