// Figures for the expression language and the regular-expression engine:
// evaluating a panel-style formula against a symbol table, and finds over a
// log-sized text, each next to Boost.Regex (ECMAScript) searching the same
// text for the equivalent pattern in the same run.
#include "values/Expression.h"
#include "values/RegExp.h"

#include <benchmark/benchmark.h>
#include <boost/regex.hpp>

#include <map>
#include <string>
#include <vector>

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
const char* const kTenOperators = "(gain * 4 + offset) << 1 > limit / 2 && mode == 2 || ~offset & 0xFF";

MapTable FormulaTable()
{
    MapTable table;
    table.symbols["gain"] = Value(12u);
    table.symbols["offset"] = Value(3u);
    table.symbols["mode"] = Value(2u);
    table.symbols["limit"] = Value(200u);
    return table;
}

void BM_EvaluateTenOperators(benchmark::State& state)
{
    MapTable table = FormulaTable();
    const char* text = kTenOperators;
    Expression e(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Evaluate(&table));
}
BENCHMARK(BM_EvaluateTenOperators);

// The same formula handed over as text on every evaluation, as a panel does
// when it re-evaluates a control's rule.
void BM_EvaluateTenOperatorsFromText(benchmark::State& state)
{
    MapTable table = FormulaTable();
    Expression e;
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Evaluate(&table, kTenOperators));
}
BENCHMARK(BM_EvaluateTenOperatorsFromText);

// A new expression object for every evaluation: nothing can be reused.
void BM_EvaluateTenOperatorsNewObject(benchmark::State& state)
{
    MapTable table = FormulaTable();
    for (auto _ : state)
    {
        Expression e(kTenOperators);
        benchmark::DoNotOptimize(e.Evaluate(&table));
    }
}
BENCHMARK(BM_EvaluateTenOperatorsNewObject);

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

void BM_BoostSearchOneMegabyte(benchmark::State& state)
{
    std::string text = LogText(1 << 20);
    text += "Error: NACK at sub=17";
    const boost::regex re("error: ([a-zA-Z]+) at sub=([0-9]+)", boost::regex::ECMAScript | boost::regex::icase);
    boost::smatch m;
    for (auto _ : state)
    {
        const bool found = boost::regex_search(text, m, re);
        benchmark::DoNotOptimize(found);
        if (!found)
            state.SkipWithError("no match");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_BoostSearchOneMegabyte)->Unit(benchmark::kMillisecond);

// About 1 MB of log lines as the log window holds them: transfers with their
// duration, now and then a warning, an error or a fatal line.
const std::vector<std::string>& LogLines()
{
    static const std::vector<std::string> lines = []
    {
        std::vector<std::string> v;
        std::size_t bytes = 0;
        for (unsigned line = 0; bytes < (1u << 20); ++line)
        {
            std::string text = "12:00:" + std::to_string(10 + line % 50) + "." + std::to_string(100 + line % 900);
            if (line % 97 == 5)
                text += " Warning: device at 0x" + std::to_string(40 + line % 50) + " answered late, retrying";
            else if (line % 331 == 7)
                text += " Error: NACK at sub=" + std::to_string(line % 256);
            else if (line % 4999 == 11)
                text += " FATAL: adapter removed";
            else
                text += " I2C write addr=0x" + std::to_string(40 + line % 50) + " sub=" +
                        std::to_string(line % 256) + " data=[01 02 03 04] ok" +
                        (line % 3 == 0 ? " in " + std::to_string(line % 40) + "ms" : std::string());
            bytes += text.size() + 2;
            v.push_back(std::move(text));
        }
        return v;
    }();
    return lines;
}

// Our pattern and Boost's spelling of the same search. All searches ignore
// case, as the log window's find does by default.
struct LinePattern
{
    const char* ours;
    const char* boost;
};
const LinePattern kLinePatterns[] = {
    {"(warning)|(error)|(fatal)", "(warning)|(error)|(fatal)"},
    {"[0-9]+ms", "[0-9]+ms"},
    {"nack", "nack"},
};

std::size_t OursPerLine(const RegExp& re, RegExpMatchContext& context)
{
    std::size_t found = 0;
    for (const std::string& line : LogLines())
        found += re.Match(line.c_str(), &context) ? 1u : 0u;
    return found;
}

std::size_t BoostPerLine(const boost::regex& re)
{
    std::size_t found = 0;
    boost::smatch m;
    for (const std::string& line : LogLines())
        found += boost::regex_search(line, m, re) ? 1u : 0u;
    return found;
}

// Argument: the row of kLinePatterns.
void BM_RegExpSearchPerLine(benchmark::State& state)
{
    const LinePattern& row = kLinePatterns[state.range(0)];
    RegExp re;
    if (re.Parse(row.ours, false) != 0)
    {
        state.SkipWithError("pattern did not compile");
        return;
    }
    RegExpMatchContext context;
    const boost::regex peer(row.boost, boost::regex::ECMAScript | boost::regex::icase);
    if (OursPerLine(re, context) != BoostPerLine(peer))
    {
        state.SkipWithError("the two engines found different lines");
        return;
    }
    state.SetLabel(row.ours);
    for (auto _ : state)
        benchmark::DoNotOptimize(OursPerLine(re, context));
}
BENCHMARK(BM_RegExpSearchPerLine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_BoostSearchPerLine(benchmark::State& state)
{
    const LinePattern& row = kLinePatterns[state.range(0)];
    const boost::regex peer(row.boost, boost::regex::ECMAScript | boost::regex::icase);
    state.SetLabel(row.boost);
    for (auto _ : state)
        benchmark::DoNotOptimize(BoostPerLine(peer));
}
BENCHMARK(BM_BoostSearchPerLine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
} // namespace
