// One command of twenty data tags, as a panel file defines it: encoding the
// bound field values into the command's bytes, and decoding a reply of the
// same layout back into variables. Reports the time per command.
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "projector/commands/I2CParser.h"
#include "projector/commands/TagCommand.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
// Twenty data tags over every kind: plain and bit-field bytes, both byte
// orders, floating point, a terminated text and raw bytes.
constexpr const char* kCommandFile = R"(<bench>
<i2c addr="0x36">
<command id="Bench" read="0x10" write="0x10">
  <byte var="pc_b0"/>
  <byte><var id="pc_power" writemask="0x01" readmask="0x01"/><var id="pc_mute" writemask="0x01" readmask="0x02" shiftby="-1"/><var id="pc_input" writemask="0x03" readmask="0x30" shiftby="-4"/></byte>
  <int16 var="pc_w0"/>
  <int16 var="pc_w1" endian="big"/>
  <int16 var="pc_w2" signed="yes"/>
  <int32 var="pc_d0"/>
  <int32 var="pc_d1" endian="big"/>
  <float var="pc_f0"/>
  <double var="pc_g0" endian="big"/>
  <byte var="pc_b1"/>
  <byte var="pc_b2" signed="yes"/>
  <int16><var id="pc_hi" writemask="0xFF" readmask="0xFF00" shiftby="-8"/><var id="pc_lo" writemask="0xFF" readmask="0x00FF"/></int16>
  <int32 var="pc_d2"/>
  <float var="pc_f1" endian="big"/>
  <string var="pc_name" maxlen="16" end="\0"/>
  <binary var="pc_blob" maxlen="8"/>
  <byte var="pc_b3"/>
  <int16 var="pc_w3"/>
  <int32 var="pc_d3" signed="yes"/>
  <byte var="pc_b4"/>
</command>
</i2c>
</bench>)";

struct BenchCommand
{
    BenchCommand()
    {
        FieldList& fields = FieldList::GetInstance();
        const char* const numbers[] = {"pc_b0", "pc_power", "pc_mute", "pc_input", "pc_w0", "pc_w1",
                                       "pc_w2", "pc_d0",    "pc_d1",   "pc_b1",    "pc_b2", "pc_hi",
                                       "pc_lo", "pc_d2",    "pc_b3",   "pc_w3",    "pc_d3", "pc_b4"};
        unsigned int next = 1;
        for (const char* name : numbers)
            fields.SetValue(name, Value(next++));
        fields.SetValue("pc_f0", Value(1.5f));
        fields.SetValue("pc_f1", Value(-2.25f));
        fields.SetValue("pc_g0", Value(2.2));
        // 14 characters and the two-byte zero marker fill the 16 bytes a
        // read expects, so the written bytes are also a well-formed reply.
        fields.SetValue("pc_name", Value("PROJECTOR HALL"));
        fields.SetValue("pc_blob", Value(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)));

        I2CParser parser;
        if (parser.ParseText(kCommandFile, "bench.projector"))
            root = parser.TakeRoot();
        if (root)
            command = dynamic_cast<TagCommand*>(root->FindTag("bench.i2c.command"));
    }
    ~BenchCommand() { FieldList::DeleteInstance(); }

    std::unique_ptr<Tag> root;
    TagCommand* command = nullptr;
    FieldProducer producer{FieldProducer::kImmediate};
};

void BM_EncodeTwentyTagCommand(benchmark::State& state)
{
    BenchCommand bench;
    if (!bench.command)
    {
        state.SkipWithError("the command did not parse");
        return;
    }
    const int size = bench.command->GetSize(0, 0);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size), 0);
    for (auto _ : state)
    {
        // As the executor does it: size, a zero-filled buffer, encode.
        const int n = bench.command->GetSize(0, 0);
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        benchmark::DoNotOptimize(bench.command->Encode(&bench.producer, buffer.data(), n, 0));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = size;
}
BENCHMARK(BM_EncodeTwentyTagCommand);

void BM_DecodeTwentyTagCommand(benchmark::State& state)
{
    BenchCommand bench;
    if (!bench.command)
    {
        state.SkipWithError("the command did not parse");
        return;
    }
    // The reply: the bytes the command writes (the same layout as a read).
    const int readSize = bench.command->GetSize(1, 1);
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(readSize), 0);
    bench.command->Encode(&bench.producer, reply.data(), readSize, 0);
    const std::vector<std::uint8_t> received = reply;
    {
        VariableMap check;
        if (bench.command->Decode(check, reply.data(), readSize) != readSize)
        {
            state.SkipWithError("the reply does not decode whole");
            return;
        }
    }
    for (auto _ : state)
    {
        // A byte tag ORs into the reply buffer, so each read gets a fresh copy.
        reply = received;
        VariableMap variables;
        benchmark::DoNotOptimize(bench.command->Decode(variables, reply.data(), readSize));
        benchmark::DoNotOptimize(variables.size());
    }
    state.counters["bytes"] = readSize;
}
BENCHMARK(BM_DecodeTwentyTagCommand);
} // namespace
