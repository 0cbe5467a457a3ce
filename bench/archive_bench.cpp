// Saving and loading 100,000 small objects through our XML archive and through
// Boost's own XML archive, plain and compressed, in the same run; and loading
// a document of 10 objects, the size of most settings files.
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"
#include "persist/streams/CompressionExtractor.h"
#include "persist/streams/CompressionInserter.h"
#include "persist/streams/FilteringIstream.h"
#include "persist/streams/FilteringOstream.h"

#include <benchmark/benchmark.h>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kObjects = 100000;
constexpr int kSmall = 10;

struct Item
{
    int id = 0;
    unsigned flags = 0;
    double value = 0;
    std::string name;

    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& boost::serialization::make_nvp("id", id);
        ar& boost::serialization::make_nvp("flags", flags);
        ar& boost::serialization::make_nvp("value", value);
        ar& boost::serialization::make_nvp("name", name);
    }
};

std::vector<Item> MakeItems(int count)
{
    std::vector<Item> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<std::size_t>(i)] = {i, static_cast<unsigned>(i * 7), i / 3.0, "item " + std::to_string(i)};
    return v;
}

const std::vector<Item>& Items()
{
    static const std::vector<Item> items = MakeItems(kObjects);
    return items;
}

const std::vector<Item>& SmallItems()
{
    static const std::vector<Item> items = MakeItems(kSmall);
    return items;
}

// Our archive as the file holder builds it (flags 0: declaration, root, class
// information), optionally behind the compression filter.
std::string SaveOurs(bool compressed, const std::vector<Item>& items)
{
    std::ostringstream out;
    if (compressed)
    {
        FilteringOstream<CompressionInserter> z(out, 0x8000, -1);
        {
            zyn::archive::xml_oarchive ar(z, 0);
            ar << boost::serialization::make_nvp("items", items);
        }
        z.finish();
    }
    else
    {
        zyn::archive::xml_oarchive ar(out, 0);
        ar << boost::serialization::make_nvp("items", items);
    }
    return out.str();
}

std::string SaveBoost(bool compressed, const std::vector<Item>& items)
{
    std::ostringstream out;
    if (compressed)
    {
        FilteringOstream<CompressionInserter> z(out, 0x8000, -1);
        {
            boost::archive::xml_oarchive ar(z);
            ar << boost::serialization::make_nvp("items", items);
        }
        z.finish();
    }
    else
    {
        boost::archive::xml_oarchive ar(out);
        ar << boost::serialization::make_nvp("items", items);
    }
    return out.str();
}

template <class Archive>
std::vector<Item> Load(const std::string& stored, bool compressed, unsigned flags)
{
    std::vector<Item> items;
    std::istringstream in(stored);
    if (compressed)
    {
        FilteringIstream<CompressionExtractor> z(in, 0x4000);
        Archive ar(z, flags);
        ar >> boost::serialization::make_nvp("items", items);
    }
    else
    {
        Archive ar(in, flags);
        ar >> boost::serialization::make_nvp("items", items);
    }
    return items;
}

using SaveFunction = std::string (*)(bool, const std::vector<Item>&);

void Save(benchmark::State& state, SaveFunction save)
{
    const bool compressed = state.range(0) != 0;
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const std::string stored = save(compressed, Items());
        bytes = stored.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.counters["bytes"] = static_cast<double>(bytes);
}

template <class Archive>
void LoadBench(benchmark::State& state, SaveFunction save, unsigned flags, const std::vector<Item>& expected)
{
    const bool compressed = state.range(0) != 0;
    const std::string stored = save(compressed, expected);
    for (auto _ : state)
    {
        const std::vector<Item> items = Load<Archive>(stored, compressed, flags);
        if (items.size() != expected.size() || items.back().name != expected.back().name)
            state.SkipWithError("load gave other objects");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(expected.size()));
}

void BM_SaveOurs(benchmark::State& state)
{
    Save(state, SaveOurs);
}
void BM_SaveBoost(benchmark::State& state)
{
    Save(state, SaveBoost);
}
void BM_LoadOurs(benchmark::State& state)
{
    LoadBench<zyn::archive::xml_iarchive>(state, SaveOurs, 0, Items());
}
void BM_LoadBoost(benchmark::State& state)
{
    LoadBench<boost::archive::xml_iarchive>(state, SaveBoost, 0, Items());
}
void BM_LoadSmallOurs(benchmark::State& state)
{
    LoadBench<zyn::archive::xml_iarchive>(state, SaveOurs, 0, SmallItems());
}
void BM_LoadSmallBoost(benchmark::State& state)
{
    LoadBench<boost::archive::xml_iarchive>(state, SaveBoost, 0, SmallItems());
}
} // namespace

// Argument: 0 plain, 1 compressed.
BENCHMARK(BM_SaveOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBoost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBoost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSmallOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSmallBoost)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
