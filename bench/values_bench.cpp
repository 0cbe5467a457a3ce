// Figures for the expression language and the regular-expression engine:
// evaluating a panel-style formula against a symbol table, and a find over a
// log-sized text.
#include "values/Expression.h"
#include "values/RegExp.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace
{
class MapTable : public ISymbolTemplate<Value>
{
public:
    std::map<std::string, Value> symbols;
    Value LookupSymbol(const CString& name) const override
    {
        auto it = symbols.find(name.str());
        if (it == symbols.end())
            throw CString("Can't find: ") + name;
        return it->second;
    }
};

// Ten operators over identifiers and numbers, as a panel's enable rule or a
// register field's formula looks.
void BM_EvaluateTenOperators(benchmark::State& state)
{
    MapTable table;
    table.symbols["gain"] = Value(12u);
    table.symbols["offset"] = Value(3u);
    table.symbols["mode"] = Value(2u);
    table.symbols["limit"] = Value(200u);
    const char* text = "(gain * 4 + offset) << 1 > limit / 2 && mode == 2 || ~offset & 0xFF";
    Expression e(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Evaluate(&table));
}
BENCHMARK(BM_EvaluateTenOperators);

std::string LogText(std::size_t bytes)
{
    std::string text;
    unsigned line = 0;
    while (text.size() < bytes)
    {
        text += "12:00:0" + std::to_string(line % 10) + " I2C write addr=0x" +
                std::to_string(40 + line % 50) + " sub=" + std::to_string(line % 256) +
                " data=[01 02 03 04] ok\r\n";
        ++line;
    }
    text.resize(bytes);
    return text;
}

// A search over 1 MB that finds nothing until the last line, so every start
// position is tried.
void BM_RegExpSearchOneMegabyte(benchmark::State& state)
{
    std::string text = LogText(1 << 20);
    text += "Error: NACK at sub=17";
    RegExp re;
    if (re.Parse("error: {\\w} at sub={\\z}", false) != 0)
    {
        state.SkipWithError("pattern did not compile");
        return;
    }
    RegExpMatchContext context;
    for (auto _ : state)
    {
        const bool found = re.Match(text.c_str(), &context);
        benchmark::DoNotOptimize(found);
        if (!found)
            state.SkipWithError("no match");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RegExpSearchOneMegabyte)->Unit(benchmark::kMillisecond);
} // namespace
