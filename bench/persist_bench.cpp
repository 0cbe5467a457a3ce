// Parsing speed of the mark-up reader on a generated panel file of about
// 5 MB: pages of widgets with quoted and bare attributes, text and comments.
#include "persist/markup/Parser.h"
#include "persist/markup/Tag.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
std::string GeneratePanel(std::size_t targetBytes)
{
    std::string text = "<projector>\r\n<ui>\r\n";
    int page = 0;
    while (text.size() < targetBytes)
    {
        text += "  <page name=\"Page " + std::to_string(++page) + "\" merge=across>\r\n";
        text += "    <!-- controls of page " + std::to_string(page) + " -->\r\n";
        for (int i = 0; i < 40; ++i)
        {
            const std::string n = std::to_string(i);
            text += "    <slider field=\"pc_gain_" + n + "\" x=" + n + " y=12 width=120 min=-10 max=+10.5";
            text += " style=\"horz & ticks\"/>\r\n";
            text += "    <text field=\"pc_label_" + n + "\">Gain of channel " + n + " in dB</text>\r\n";
        }
        text += "  </page>\r\n";
    }
    text += "</ui>\r\n</projector>\r\n";
    return text;
}

void BM_ParsePanel(benchmark::State& state)
{
    const std::string panel = GeneratePanel(5 * 1024 * 1024);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zyn_bench_" + std::to_string(::getpid()) + ".projector");
    std::ofstream(path, std::ios::binary) << panel;
    for (auto _ : state)
    {
        Parser parser;
        const bool ok = parser.ParseFile(path.c_str());
        if (!ok)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parser.GetRoot());
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(panel.size()));
}
BENCHMARK(BM_ParsePanel)->Unit(benchmark::kMillisecond);
} // namespace
