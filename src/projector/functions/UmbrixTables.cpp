#include "projector/functions/UmbrixTables.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace UmbrixTables
{
namespace
{
constexpr std::size_t kMaxEntries = 256;
constexpr int kLastIndex = 255;
constexpr std::uint16_t kUnset = 0xFFFF;

[[noreturn]] void Fail(const CString& text)
{
    throw CString("CalcUmbrixLUT: ") + text;
}
} // namespace

std::vector<CurveEntry> ReadCurveFile(const CString& name)
{
    std::ifstream file;
    if (!name.IsEmpty())
        file.open(name.GetString(), std::ios::in | std::ios::binary);
    if (!file.is_open())
        Fail(CString("Can't open file: ") + name);
    return ParseCurve(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
                      name);
}

std::vector<CurveEntry> ParseCurve(const std::string& text, const CString& name)
{
    // Pairs as "%ld %f" reads them: each number may be preceded by white
    // space; the first pair that is not complete ends the curve.
    std::vector<CurveEntry> curve;
    const char* cursor = text.c_str();
    for (;;)
    {
        const zyn::ParsedInteger index = zyn::ParseSigned(cursor, 10);
        if (index.end == cursor)
            break;
        const char* valueEnd = nullptr;
        const double value = zyn::StrToD(index.end, &valueEnd);
        if (valueEnd == index.end)
            break;
        cursor = valueEnd;

        if (curve.size() == kMaxEntries)
            Fail(CString("more than 256 entries in file: ") + name);
        const auto entryIndex = static_cast<std::int32_t>(index.bits);
        if (entryIndex < 0 || entryIndex > kLastIndex)
            Fail(CString::Formatted("index %d outside 0-255 in file: ", entryIndex) + name);
        if (!(value >= 0.0) || value > std::numeric_limits<float>::max())
            Fail(CString("value out of range in file: ") + name);
        curve.push_back({entryIndex, static_cast<float>(value)});
    }
    if (curve.size() < 2)
        Fail(CString("fewer than 2 entries in file: ") + name);
    return curve;
}

Tables Compute(const std::vector<CurveEntry>& curve, int mode)
{
    if (curve.size() < 2 || curve.size() > kMaxEntries)
        Fail("the curve needs 2 to 256 entries");
    const bool rising = curve.back().value > curve.front().value;
    for (std::size_t i = 1; i < curve.size(); ++i)
    {
        const bool indexRises = curve[i].index > curve[i - 1].index;
        const bool valueKeepsDirection =
            rising ? curve[i].value >= curve[i - 1].value : curve[i].value <= curve[i - 1].value;
        if (!indexRises || !valueKeepsDirection)
            Fail("Entries must be in ascending order");
    }
    for (const CurveEntry& entry : curve)
        if (entry.index < 0 || entry.index > kLastIndex)
            Fail("index outside 0-255");

    // The curve's top becomes level 31; single precision throughout, the
    // product rounded before the division, as the tables were always made.
    const float top = std::max(curve.front().value, curve.back().value);
    if (!(top > 0.0f))
        Fail("the curve never rises above 0");
    std::vector<float> level(curve.size());
    for (std::size_t i = 0; i < curve.size(); ++i)
    {
        const float product = curve[i].value * 31.0f;
        level[i] = product / top;
    }

    std::array<float, kLastIndex + 1> levels{};
    for (std::size_t i = 0; i + 1 < curve.size(); ++i)
    {
        const int first = curve[i].index;
        const int span = curve[i + 1].index - first;
        const float step = (level[i + 1] - level[i]) / static_cast<float>(span);
        for (int t = 0; t <= span; ++t)
            levels[static_cast<std::size_t>(first + t)] = level[i] + static_cast<float>(t) * step;
    }
    const int firstIndex = curve.front().index;
    const int lastIndex = curve.back().index;
    for (int k = 0; k < firstIndex; ++k)
        levels[static_cast<std::size_t>(k)] = levels[static_cast<std::size_t>(firstIndex)];
    for (int k = lastIndex + 1; k <= kLastIndex; ++k)
        levels[static_cast<std::size_t>(k)] = levels[static_cast<std::size_t>(lastIndex)];

    Tables tables;
    tables.inverse.fill(kUnset);
    // Walk towards higher levels: up the indices of a rising curve, down
    // those of a falling one.
    for (int step = 0; step <= lastIndex; ++step)
    {
        const int k = rising ? step : lastIndex - step;
        const float floored = std::floor(levels[static_cast<std::size_t>(k)]);
        if (!(floored >= 0.0f) || floored > 31.0f)
            continue;
        std::uint16_t& slot = tables.inverse[static_cast<std::size_t>(floored)];
        if (slot == kUnset)
            slot = static_cast<std::uint16_t>(k);
    }
    for (int v = 30; v >= 0; --v)
        if (tables.inverse[static_cast<std::size_t>(v)] == kUnset)
            tables.inverse[static_cast<std::size_t>(v)] = tables.inverse[static_cast<std::size_t>(v + 1)];

    for (std::size_t j = 0; j < levels.size(); ++j)
    {
        if (!(levels[j] > 0.0f))
        {
            tables.gain[j] = 0; // level 0: infinite gain
            continue;
        }
        const double gain = 31.0 / static_cast<double>(levels[j]);
        double code = 0.0;
        if (mode == kFixedGain2048Mode)
            code = std::min(std::floor(gain * 2048.0), 8192.0);
        else if (mode == kFixedGain128Mode)
            code = std::min(std::floor(gain * 128.0), 1024.0);
        else
            code = EncodeGain(gain);
        tables.gain[j] = static_cast<std::uint16_t>(code);
    }
    return tables;
}

std::uint16_t EncodeGain(double gain)
{
    if (!(gain > 0.0) || !std::isfinite(gain))
        return 0;
    const double exponent = std::floor(std::log2(gain));
    int e = static_cast<int>(exponent) + 20;
    double power = std::exp2(exponent);
    if ((e > 0 && gain > power * (2.0 - 1.0 / 256.0)) || (e <= 0 && gain > power))
    {
        ++e;
        power *= 2.0;
    }
    if (e <= 0)
        return 0;
    if (e >= 32)
        return 31 * 128 + 127;
    const double mantissa = std::clamp(std::floor((gain / power - 1.0) * 128.0 + 0.5), 0.0, 127.0);
    return static_cast<std::uint16_t>(e * 128 + static_cast<int>(mantissa));
}
} // namespace UmbrixTables
