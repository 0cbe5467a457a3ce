// The output pane under load: painting a pane of 1,000,000 lines scrolled to
// the middle, appending into a visible pane (lines per second with the
// throttled refresh and the idle flush included), and the literal and
// regular-expression searches over 1,000,000 lines.
#include "log/core/LogChannel.h"
#include "log/core/LogColors.h"
#include "log/core/LogListeners.h"
#include "log/core/OutputSettings.h"
#include "log/streams/tostream.h"
#include "log/view/LogViewCtrl.h"
#include "platform/settings/Profile.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
constexpr int kLines = 1000000;

void UseScratchSettings(bool unlimited)
{
    static bool profileDone = false;
    if (!profileDone)
    {
        profileDone = true;
        const auto file = std::filesystem::temp_directory_path() / "zyn_logview_bench_settings.ini";
        std::filesystem::remove(file);
        zyn::ReplaceProfile(std::make_unique<zyn::Profile>(file));
    }
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.outputLines = 2000;
    settings.unlimitedOutput = unlimited;
    settings.redrawDelay = 300;
}

QApplication& App()
{
    static int argc = 1;
    static char name[] = "logview_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// One line of a busy register trace; every tenth has a coloured value, every
// hundredth is a warning.
void WriteTraceLine(tostream& out, LogChannel& channel, int i)
{
    if (i % 100 == 0)
        out << LogWarning << "Warning: slow reply " << i << LogNormal << '\n';
    else if (i % 10 == 0)
    {
        out << "Read 0x1000 = ";
        channel.SetTextColor(LogColor::Rgb(0, 0x80, 0));
        out << "0x0042" << LogNormal << " line " << i << '\n';
    }
    else
        out << "Write 0x42 <- 01 0a ff 7e line " << i << '\n';
}

// A pane over a channel of a million lines, built once.
struct BigPane
{
    BigPane()
    {
        App();
        UseScratchSettings(true);
        tostream out("Bench Big");
        LogChannel& channel = GetLogChannel("Bench Big");
        for (int i = 0; i < kLines; ++i)
            WriteTraceLine(out, channel, i);
        pane = std::make_unique<LogViewCtrl>("Bench Big");
        pane->resize(1000, 600);
        pane->show();
        pane->OnFlush();
        for (const TextBlock& block : channel.Blocks())
            bytes += block.UsableEnd();
    }
    std::unique_ptr<LogViewCtrl> pane;
    std::size_t bytes = 0;
};

BigPane& Big()
{
    static BigPane big;
    return big;
}

void BM_PaintMillionLinesScrolledToTheMiddle(benchmark::State& state)
{
    LogViewCtrl& pane = *Big().pane;
    const int middle = pane.GetCounts().lines / 2 * pane.GetLineHeight();
    pane.verticalScrollBar()->setValue(middle);
    const QRect viewport(0, pane.verticalScrollBar()->value(), pane.viewport()->width(), pane.viewport()->height());
    QImage image(viewport.size(), QImage::Format_RGB32);
    for (auto _ : state)
    {
        QPainter painter(&image);
        painter.translate(0, -viewport.y());
        pane.Paint(painter, viewport);
    }
    state.counters["lines"] = pane.GetCounts().lines;
}
BENCHMARK(BM_PaintMillionLinesScrolledToTheMiddle)->Unit(benchmark::kMillisecond);

void BM_SearchLiteral(benchmark::State& state)
{
    LogViewCtrl& pane = *Big().pane;
    for (auto _ : state)
        benchmark::DoNotOptimize(pane.FindText(0, INT_MAX, "no such text", false, false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Big().bytes));
}
BENCHMARK(BM_SearchLiteral)->Unit(benchmark::kMillisecond);

void BM_SearchRegex(benchmark::State& state)
{
    LogViewCtrl& pane = *Big().pane;
    for (auto _ : state)
        benchmark::DoNotOptimize(pane.FindText(0, INT_MAX, "regex:0x\\h+ = 0x77", false, false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Big().bytes));
}
BENCHMARK(BM_SearchRegex)->Unit(benchmark::kMillisecond);

// Lines written into a visible pane with trimming on; the pane refreshes at
// most once per redraw delay while text arrives and once more at idle time.
// The counter "max_refresh_ms" is the longest single refresh: the view keeps
// up when that stays far below the delay.
void BM_AppendIntoVisiblePane(benchmark::State& state)
{
    App();
    UseScratchSettings(false);
    const int lines = static_cast<int>(state.range(0));
    double longest = 0;
    for (auto _ : state)
    {
        tostream out("Bench Append");
        LogChannel& channel = GetLogChannel("Bench Append");
        LogViewCtrl pane("Bench Append");
        pane.resize(1000, 600);
        pane.show();
        for (int i = 0; i < lines; ++i)
            WriteTraceLine(out, channel, i);
        const auto start = std::chrono::steady_clock::now();
        pane.OnFlush();
        const auto end = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["idle_flush_ms"] = longest;
}
BENCHMARK(BM_AppendIntoVisiblePane)->Arg(500000)->Unit(benchmark::kMillisecond);
} // namespace
