// Figures for the record database: filtering 100,000 records with three
// tests, sorting with two tests (a bubble sort by contract, so its cost grows
// with the square of the records: it is measured on the records a filter
// keeps and on a few sizes), and saving and loading the 100,000-record file,
// next to the floor of that load: the same file read and parsed with nothing
// built.
#include "platform/settings/Profile.h"
#include "records/File.h"

#include "ArchiveParseFloor.h"
#include "DatabaseBenchSettings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// A load and its floor each run for at least this long, so that their
// figures are averages of several runs in the same conditions rather than
// one first load, which alone also pays the allocator for sorting out what
// the setup freed.
constexpr double kLoadSeconds = 3.0;
using FD = XmlDB::FieldDescriptor;

XmlDB::File MakeDatabase(int count)
{
    XmlDB::Schema schema;
    schema.AddEntry(FD("id", FD::FieldTypeInteger, 0, true));
    schema.AddEntry(FD("value", FD::FieldTypeDouble, 0, true));
    schema.AddEntry(FD("name", FD::FieldTypeString, 0, true));
    schema.AddEntry(FD("flag", FD::FieldTypeBool, 0, true));
    schema.AddEntry(FD("group", FD::FieldTypeInteger, 0, true));
    schema.AddEntry(FD("tags", FD::FieldTypeListString, 0, true));
    schema.AddEntry(FD("score", FD::FieldTypeDouble, 0, true, "value * 2 + id"));
    XmlDB::File file;
    file.SetSchema(schema);
    XmlDB::Record record(6);
    for (int i = 0; i < count; ++i)
    {
        // A scrambled order, so the sort has work to do.
        const int id = static_cast<int>((static_cast<unsigned>(i) * 7919u) % static_cast<unsigned>(count));
        record.SetValue(0, id);
        record.SetValue(1, (id * 37 % 1000) + 0.25);
        record.SetValue(2, ("lamp " + std::to_string(id)).c_str());
        record.SetValue(3, id % 3 != 0);
        record.SetValue(4, id % 2);
        record.SetValue(5, std::vector<CString>{"RGB", CString(std::to_string(id % 10).c_str())});
        file.AddRecord(record);
    }
    return file;
}

const XmlDB::File& Database()
{
    static const XmlDB::File file = MakeDatabase(100000);
    return file;
}

XmlDB::Filter MakeFilter(std::initializer_list<const char*> tests)
{
    XmlDB::Filter filter("bench");
    for (const char* t : tests)
        filter.AddCriterion(t);
    return filter;
}

XmlDB::Sorter TwoTestSorter()
{
    XmlDB::Sorter sorter("bench");
    // Groups first (their difference is -1, 0 or 1), then value ascending.
    sorter.AddTest("a(\"group\") - b(\"group\")");
    sorter.AddTest("a(\"value\") > b(\"value\") ? 1 : -1");
    return sorter;
}

// Tests actually evaluated: a rejected record stops at its first failed test.
std::int64_t TestsEvaluated(int records, int tests, const XmlDB::Table::RejectionList& rejected)
{
    std::int64_t count = static_cast<std::int64_t>(records - static_cast<int>(rejected.size())) * tests;
    for (const auto& [record, failed] : rejected)
        count += failed + 1;
    return count;
}

void BM_Filter100kThreeTests(benchmark::State& state)
{
    const XmlDB::File& db = Database();
    const XmlDB::Filter filter = MakeFilter({"id % 7 != 3", "value < 950.0", "flag || group == 1"});
    XmlDB::Table::RejectionList rejected;
    std::int64_t tests = 0;
    int kept = 0;
    for (auto _ : state)
    {
        const XmlDB::File result = db.Filter(filter, nullptr, nullptr, rejected);
        kept = result.GetNumRecords();
        tests += TestsEvaluated(db.GetNumRecords(), filter.GetNumTests(), rejected);
    }
    state.counters["kept"] = kept;
    state.counters["record_tests_per_s"] =
        benchmark::Counter(static_cast<double>(tests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Filter100kThreeTests)->Unit(benchmark::kMillisecond);

// The same with a computed field in the tests (evaluated per record).
void BM_Filter100kComputedField(benchmark::State& state)
{
    const XmlDB::File& db = Database();
    const XmlDB::Filter filter = MakeFilter({"score > 100", "id % 7 != 3", "flag"});
    XmlDB::Table::RejectionList rejected;
    std::int64_t tests = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(db.Filter(filter, nullptr, nullptr, rejected));
        tests += TestsEvaluated(db.GetNumRecords(), filter.GetNumTests(), rejected);
    }
    state.counters["record_tests_per_s"] =
        benchmark::Counter(static_cast<double>(tests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Filter100kComputedField)->Unit(benchmark::kMillisecond);

// Filter the 100,000 records with three tests down to 1,000, and sort those
// with two tests.
void BM_FilterAndSort100k(benchmark::State& state)
{
    const XmlDB::File& db = Database();
    const XmlDB::Filter filter = MakeFilter({"id % 100 == 0", "value >= 0", "group == 0 || group == 1"});
    const XmlDB::Sorter sorter = TwoTestSorter();
    int kept = 0;
    for (auto _ : state)
    {
        const XmlDB::File sorted = db.Filter(filter, nullptr, nullptr).Sort(sorter, nullptr, nullptr);
        kept = sorted.GetNumRecords();
        benchmark::DoNotOptimize(sorted);
    }
    state.counters["sorted"] = kept;
}
BENCHMARK(BM_FilterAndSort100k)->Unit(benchmark::kMillisecond);

// The sort alone on the first n records: n(n-1)/2 comparisons each.
void BM_SortTwoTests(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const XmlDB::File db = MakeDatabase(n);
    const XmlDB::Sorter sorter = TwoTestSorter();
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Sort(sorter, nullptr, nullptr));
    state.counters["comparisons_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n * (n - 1) / 2.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SortTwoTests)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

struct BenchSettings : zyn::bench::DatabaseBenchSettings
{
    BenchSettings() : DatabaseBenchSettings("records") {}
};

void BM_Save100k(benchmark::State& state)
{
    BenchSettings settings;
    const XmlDB::File& db = Database();
    const CString path(settings.File("bench.xdb"));
    for (auto _ : state)
        if (!db.Save(path))
            state.SkipWithError("save failed");
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path.str()));
    state.counters["records_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * db.GetNumRecords(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Save100k)->Unit(benchmark::kMillisecond);

void BM_Load100k(benchmark::State& state)
{
    BenchSettings settings;
    const CString path(settings.File("bench.xdb"));
    if (!Database().Save(path))
    {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state)
    {
        XmlDB::File db;
        if (!db.Load(path) || db.GetNumRecords() != 100000)
            state.SkipWithError("load failed");
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 100000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Load100k)->Unit(benchmark::kMillisecond)->MinTime(kLoadSeconds);

// The floor of the load above: its file through the archive filters and
// libxml2 alone.
void BM_Load100kFloor(benchmark::State& state)
{
    BenchSettings settings;
    const CString path(settings.File("bench.xdb"));
    if (!Database().Save(path))
    {
        state.SkipWithError("save failed");
        return;
    }
    std::size_t xmlBytes = 0;
    for (auto _ : state)
        if (!zyn::bench::ParseFloor(path.str(), &xmlBytes))
            state.SkipWithError("parse failed");
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path.str()));
    state.counters["xml_bytes"] = static_cast<double>(xmlBytes);
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 100000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Load100kFloor)->Unit(benchmark::kMillisecond)->MinTime(kLoadSeconds);
} // namespace
