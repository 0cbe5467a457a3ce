// Opening, filtering and saving a project class of 20,000 keys in the
// project-class editor. Filtering runs on every pause in typing, so one refill
// of the list must stay well inside the time a user waits between keys.
#include "project/CProjectclassDoc.h"
#include "project/CProjectclassList.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
constexpr int kGroups = 200;
constexpr int kKeysPerGroup = 100; // 20,000 keys

QApplication& App()
{
    static int argc = 1;
    static char name[] = "projectclass_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = []
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

std::string ClassText()
{
    std::ostringstream out;
    out << "<projectclass><seqrange>";
    for (int g = 0; g < kGroups; ++g)
    {
        out << "<group" << g << ">";
        for (int k = 0; k < kKeysPerGroup; ++k)
            out << "<seq" << k << ">value " << g * 7 + k << (k % 10 == 0 ? "<!--every tenth-->" : "")
                << "</seq" << k << ">";
        out << "</group" << g << ">";
    }
    out << "</seqrange></projectclass>";
    return out.str();
}

// The stored (enciphered) file of the class, written once.
const std::filesystem::path& StoredClass()
{
    static const std::filesystem::path path = []
    {
        const auto dir = std::filesystem::temp_directory_path() / "zyn-projectclass-bench";
        std::filesystem::create_directories(dir);
        const auto plain = dir / "plain.projectclass";
        {
            std::ofstream out(plain, std::ios::binary | std::ios::trunc);
            out << ClassText();
        }
        CProjectclassDoc doc;
        doc.GetDB().Load(plain.string().c_str(), false);
        doc.RebuildItems();
        const auto stored = dir / "big.projectclass";
        doc.SaveTo(CString(stored.string()));
        return stored;
    }();
    return path;
}
} // namespace

static void BM_OpenProjectclass(benchmark::State& state)
{
    const CString path(StoredClass().string());
    for (auto _ : state)
    {
        CProjectclassDoc doc;
        if (!doc.OnOpenDocument(path) || doc.GetItems().size() != kGroups * kKeysPerGroup)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(doc.GetItems().size());
    }
}
BENCHMARK(BM_OpenProjectclass)->Unit(benchmark::kMillisecond);

// One refill as a pause in typing runs it, with the list on screen: the rows
// are chosen, handed to the table and the visible part painted.
static void BM_FilterRefill(benchmark::State& state)
{
    App();
    CProjectclassDoc doc;
    doc.OnOpenDocument(CString(StoredClass().string()));
    CProjectclassList list;
    list.resize(900, 600);
    list.show();
    list.Attach(&doc);
    QApplication::processEvents();
    // A pattern, a plain text, and no filter at all (every key shown).
    const char* filters[] = {"re:group1{\\d}\\.seq", "value 12", ""};
    const char* filter = filters[state.range(0)];
    for (auto _ : state)
    {
        list.SetFilter(filter, CProjectclassList::kFilterAll, true);
        list.viewport()->repaint();
        benchmark::DoNotOptimize(list.RowCount());
    }
    state.counters["rows"] = list.RowCount();
}
BENCHMARK(BM_FilterRefill)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

static void BM_SaveProjectclass(benchmark::State& state)
{
    CProjectclassDoc doc;
    doc.OnOpenDocument(CString(StoredClass().string()));
    const CString out((StoredClass().parent_path() / "saved.projectclass").string());
    for (auto _ : state)
        if (!doc.SaveTo(out))
            state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveProjectclass)->Unit(benchmark::kMillisecond);
