// What the settings store costs with a small, a large and a very large file
// (8 KB, 1 MB, 10 MB of sections of 40 keys each):
// - BM_SettingsFirstRead: a start's first read (the file read, parsed and
//   indexed);
// - BM_SettingsRead: every later read of an unchanged file;
// - BM_SettingsReadAfterChange: a read right after another program saved
//   the file (the file read and parsed again);
// - BM_SettingsSave: one save (the whole file read, changed, written and
//   flushed to the disk; the folder is the system's temporary one).
#include "platform/FileStamp.h"
#include "platform/Profile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kKeysPerSection = 40;

// A file of about `bytes`: the suite's own sections, then panels of fields.
// Answers how many panel sections it holds.
int WriteSettings(const std::filesystem::path& file, std::size_t bytes)
{
    std::string text =
        "[Settings]\nI2CInterface=4\nI2CPort=1\nLogToFile=0\n\n[Serial%20Ports]\nCOM1=/dev/ttyUSB0\n";
    int sections = 0;
    while (text.size() < bytes)
    {
        char header[32];
        std::snprintf(header, sizeof header, "\n[Panel%05d]\n", sections);
        text += header;
        for (int i = 0; i < kKeysPerSection; ++i)
        {
            char line[96];
            std::snprintf(line, sizeof line, "Field%03d=the user's value number %d\n", i,
                          sections * kKeysPerSection + i);
            text += line;
        }
        ++sections;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return sections;
}

// A file of its own for each run, gone with it.
class SettingsFile
{
public:
    explicit SettingsFile(std::size_t bytes)
        : m_file(std::filesystem::temp_directory_path() /
                 ("zyn_settings_bench_" + std::to_string(::getpid()) + ".ini")),
          m_sections(WriteSettings(m_file, bytes))
    {
    }
    ~SettingsFile()
    {
        std::error_code ec;
        std::filesystem::remove(m_file, ec);
        std::filesystem::remove(m_file.string() + ".lock", ec);
    }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const std::filesystem::path& path() const { return m_file; }
    // The section and key of the n-th read, spread over the file.
    std::pair<std::string, std::string> Key(std::int64_t n) const
    {
        char section[16];
        char key[16];
        std::snprintf(section, sizeof section, "Panel%05d", static_cast<int>((n * 7919) % m_sections));
        std::snprintf(key, sizeof key, "Field%03d", static_cast<int>(n % kKeysPerSection));
        return {section, key};
    }
    // Lets a tick of the file system's clock pass after a first read: the
    // read after it trusts the file's stamp, as later reads of a file that
    // was not saved meanwhile may.
    void Settle() const { std::this_thread::sleep_for(zyn::FileStamp::Of(m_file).Tick()); }

private:
    std::filesystem::path m_file;
    int m_sections;
};

void SetFileBytes(benchmark::State& state, const SettingsFile& file)
{
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file.path()));
}

void BM_SettingsFirstRead(benchmark::State& state)
{
    const SettingsFile file(static_cast<std::size_t>(state.range(0)));
    SetFileBytes(state, file);
    std::int64_t n = 0;
    for (auto _ : state)
    {
        const zyn::Profile profile(file.path());
        const auto [section, key] = file.Key(n++);
        benchmark::DoNotOptimize(profile.GetProfileString(section.c_str(), key.c_str(), ""));
    }
}

void BM_SettingsRead(benchmark::State& state)
{
    const SettingsFile file(static_cast<std::size_t>(state.range(0)));
    SetFileBytes(state, file);
    const zyn::Profile profile(file.path());
    (void)profile.GetProfileInt("Settings", "I2CPort", 0);
    file.Settle();
    (void)profile.GetProfileInt("Settings", "I2CPort", 0);
    std::int64_t n = 0;
    for (auto _ : state)
    {
        const auto [section, key] = file.Key(n++);
        benchmark::DoNotOptimize(profile.GetProfileString(section.c_str(), key.c_str(), ""));
    }
    if (profile.Counts().parses != 1)
        state.SkipWithError("an unchanged file was parsed again");
}

void BM_SettingsReadAfterChange(benchmark::State& state)
{
    const SettingsFile file(static_cast<std::size_t>(state.range(0)));
    SetFileBytes(state, file);
    const zyn::Profile profile(file.path());
    zyn::Profile other(file.path());
    std::int64_t n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        other.WriteProfileInt("Settings", "Counter", static_cast<int>(n));
        state.ResumeTiming();
        benchmark::DoNotOptimize(profile.GetProfileInt("Settings", "Counter", -1));
        ++n;
    }
}

void BM_SettingsSave(benchmark::State& state)
{
    const SettingsFile file(static_cast<std::size_t>(state.range(0)));
    SetFileBytes(state, file);
    zyn::Profile profile(file.path());
    int n = 0;
    for (auto _ : state)
        if (!profile.WriteProfileInt("Settings", "Counter", n++))
            state.SkipWithError("the save failed");
}

constexpr std::int64_t kSmall = 8 * 1024;
constexpr std::int64_t kLarge = 1024 * 1024;
constexpr std::int64_t kVeryLarge = 10 * 1024 * 1024;
} // namespace

BENCHMARK(BM_SettingsFirstRead)->Arg(kSmall)->Arg(kLarge)->Arg(kVeryLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsRead)->Arg(kSmall)->Arg(kLarge)->Arg(kVeryLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsReadAfterChange)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Arg(kVeryLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsSave)->Arg(kSmall)->Arg(kLarge)->Arg(kVeryLarge)->Unit(benchmark::kMillisecond);
