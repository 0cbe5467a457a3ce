// Field changes through the panel wiring: a window producer and a command
// producer in one group, 50 consumers subscribed to the fields. Reports
// changes per second; every change reaches every consumer.
#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldProducerGroup.h"
#include "layout/fields/IConsumer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr int kChanges = 100000;
constexpr int kConsumers = 50;
constexpr int kFields = 10;

class CountingConsumer : public IConsumer
{
public:
    void OnFieldsRefresh(FieldProducer*, const FieldSet& fields) override { m_fields += fields.size(); }
    void OnFieldsChanged(FieldProducer*, const FieldSet& fields) override
    {
        ++m_calls;
        m_fields += fields.size();
    }
    std::uint64_t Calls() const { return m_calls; }

private:
    std::uint64_t m_calls = 0;
    std::uint64_t m_fields = 0;
};

// state.range(0): the mode of the window producer.
void BM_FieldChangesToFiftyConsumers(benchmark::State& state)
{
    FieldList list;
    FieldProducer windows(static_cast<int>(state.range(0)));
    FieldProducer commands(FieldProducer::kImmediate);
    commands.SetNotifyOwn(false);
    FieldProducerGroup group;
    group.Add(&windows);
    group.Add(&commands);

    std::vector<Field*> fields;
    for (int i = 0; i < kFields; ++i)
        fields.push_back(list.GetOrCreate(CString::Formatted("pc_bench_%d", i)));
    // Most consumers are windows; one is the command side.
    std::vector<std::unique_ptr<CountingConsumer>> consumers;
    for (int c = 0; c < kConsumers; ++c)
    {
        consumers.push_back(std::make_unique<CountingConsumer>());
        FieldProducer& at = c == 0 ? commands : windows;
        for (Field* field : fields)
            at.AddConsumer(consumers.back().get(), field);
    }

    unsigned int next = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kChanges; ++i)
            windows.SetFieldAndNotify(fields[static_cast<std::size_t>(i % kFields)], Value(++next), false);
        windows.SendChangedFields();
    }

    std::uint64_t calls = 0;
    for (const auto& consumer : consumers)
        calls += consumer->Calls();
    state.counters["changes_per_second"] =
        benchmark::Counter(static_cast<double>(kChanges), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["consumer_calls_per_change"] =
        static_cast<double>(calls) /
        (static_cast<double>(kChanges) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FieldChangesToFiftyConsumers)
    ->Arg(FieldProducer::kImmediate)
    ->Arg(FieldProducer::kDeferred)
    ->Unit(benchmark::kMillisecond);
} // namespace
