// Figures for the sequence database: loading a 50,000-entry ".seqdbx" file
// (file read, id prefixes, record-to-entry conversion) and filtering it with
// the log written, each next to the record database's own load or filter of
// the same records as the peer, and the floor of the load: the same file
// read and parsed with nothing built.
#include "platform/settings/Profile.h"
#include "records/SeqDB.h"

#include "ArchiveParseFloor.h"
#include "DatabaseBenchSettings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <sstream>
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

constexpr int kEntries = 50000;

struct BenchSettings : zyn::bench::DatabaseBenchSettings
{
    BenchSettings() : DatabaseBenchSettings("seqdb") {}
};

// A database of the standard record form with a filter of three tests.
bool WriteDatabase(const std::string& path)
{
    XmlDB::Schema schema;
    const std::pair<const char*, FD::DBTableFieldType> fields[] = {
        {"id", FD::FieldTypeString},         {"num_seqs", FD::FieldTypeInteger},
        {"num_bps", FD::FieldTypeInteger},   {"bitweights", FD::FieldTypeString},
        {"target_time", FD::FieldTypeInteger}, {"load_time", FD::FieldTypeDouble},
        {"rank", FD::FieldTypeDouble},       {"comment", FD::FieldTypeString},
        {"is_neg_pulse_seq", FD::FieldTypeBool}, {"sequences", FD::FieldTypeString},
        {"pwm_gain", FD::FieldTypeDouble},   {"is_bdp", FD::FieldTypeInteger},
    };
    for (const auto& [name, type] : fields)
        schema.AddEntry(FD(name, type, 0, true));
    XmlDB::File file;
    file.SetSchema(schema);
    XmlDB::Record record(12);
    for (int i = 0; i < kEntries; ++i)
    {
        const int seqs = 1 + i % 4;
        record.SetValue(0, CString::Formatted("e%d", i));
        record.SetValue(1, seqs);
        record.SetValue(2, 6);
        record.SetValue(3, CString("32.000000 16.000000 8.000000 4.000000 2.000000 1.000000"));
        record.SetValue(4, 100 + i % 50);
        record.SetValue(5, 0.5 + (i % 10) * 0.125);
        record.SetValue(6, static_cast<double>(i % 97));
        record.SetValue(7, CString("generated"));
        record.SetValue(8, i % 5 == 0);
        std::string sequences;
        for (int s = 0; s < seqs; ++s)
            sequences += (s ? "|" : "") + std::string("0 1 G2(gc) 3 4[2.5] 5");
        record.SetValue(9, CString(sequences.c_str()));
        record.SetValue(10, 1.0);
        record.SetValue(11, 0);
        if (!file.AddRecord(record))
            return false;
    }
    XmlDB::Filter filter("bench");
    filter.AddCriterion("num_seqs == bsb_num_ccs");
    filter.AddCriterion("!(target_time > bsb_color_target_time)");
    filter.AddCriterion("rank < 50");
    file.AddFilter(filter);
    return file.Save(CString(path.c_str()));
}

const SeqDB::Symbols kSymbols = {{"bsb_num_ccs", Value(2)}, {"bsb_color_target_time", Value(140)}};

void BM_SeqDBLoad50k(benchmark::State& state)
{
    BenchSettings settings;
    const std::string path = settings.File("bench.seqdbx");
    if (!WriteDatabase(path))
    {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state)
    {
        SeqDB db;
        db.Load(path);
        if (db.GetNumEntries() != kEntries)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db);
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    state.counters["entries_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kEntries, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SeqDBLoad50k)->Unit(benchmark::kMillisecond)->MinTime(kLoadSeconds);

// The peer of the load: the record database file alone, without prefixes and
// entries.
void BM_RecordFileLoad50k(benchmark::State& state)
{
    BenchSettings settings;
    const std::string path = settings.File("bench.seqdbx");
    if (!WriteDatabase(path))
    {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state)
    {
        XmlDB::File file;
        if (!file.Load(CString(path.c_str())) || file.GetNumRecords() != kEntries)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(file);
    }
}
BENCHMARK(BM_RecordFileLoad50k)->Unit(benchmark::kMillisecond)->MinTime(kLoadSeconds);

// The floor of both loads above: their file through the archive filters and
// libxml2 alone.
void BM_SeqDBLoad50kFloor(benchmark::State& state)
{
    BenchSettings settings;
    const std::string path = settings.File("bench.seqdbx");
    if (!WriteDatabase(path))
    {
        state.SkipWithError("write failed");
        return;
    }
    std::size_t xmlBytes = 0;
    for (auto _ : state)
        if (!zyn::bench::ParseFloor(path, &xmlBytes))
            state.SkipWithError("parse failed");
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    state.counters["xml_bytes"] = static_cast<double>(xmlBytes);
    state.counters["entries_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kEntries, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SeqDBLoad50kFloor)->Unit(benchmark::kMillisecond)->MinTime(kLoadSeconds);

const SeqDB& Loaded()
{
    static const SeqDB db = [] {
        BenchSettings settings;
        const std::string path = settings.File("bench.seqdbx");
        SeqDB loaded;
        if (WriteDatabase(path))
            loaded.Load(path);
        return loaded;
    }();
    return db;
}

void BM_SeqDBFilter50kWithLog(benchmark::State& state)
{
    const SeqDB& db = Loaded();
    CString unused;
    int kept = 0;
    std::size_t logBytes = 0;
    for (auto _ : state)
    {
        std::ostringstream log;
        const SeqDB result = db.Filter("bench", &kSymbols, nullptr, unused, log);
        kept = result.GetNumEntries();
        logBytes = log.str().size();
    }
    state.counters["entries"] = db.GetNumEntries();
    state.counters["kept"] = kept;
    state.counters["log_bytes"] = static_cast<double>(logBytes);
}
BENCHMARK(BM_SeqDBFilter50kWithLog)->Unit(benchmark::kMillisecond);

// The peer: the record database's filter of the same records, without the
// log and the conversion of the kept records to entries.
void BM_RecordFilter50k(benchmark::State& state)
{
    const SeqDB& db = Loaded();
    XmlDB::Filter filter;
    db.file.GetFilter("bench", filter);
    int kept = 0;
    for (auto _ : state)
    {
        XmlDB::Table::RejectionList rejected;
        kept = db.file.Filter(filter, &kSymbols, nullptr, rejected).GetNumRecords();
    }
    state.counters["kept"] = kept;
}
BENCHMARK(BM_RecordFilter50k)->Unit(benchmark::kMillisecond);
} // namespace
