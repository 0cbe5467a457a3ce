// What the settings store costs with a small, a large and a very large file
// (8 KB, 1 MB, 10 MB of sections of 40 keys each), beside QSettings:
// - BM_SettingsFirstRead: a start's first read (the file read, parsed and
//   indexed);
// - BM_QSettingsReadEveryKey: QSettings, the peer, reading every key of the
//   same file afresh;
// - BM_SettingsRead: every later read of an unchanged file;
// - BM_SettingsReadAfterChange: a read right after another program saved
//   the file (the file read and parsed again);
// - BM_SettingsSave: one save (the file changed, written whole and flushed
//   to the disk; the folder is the system's temporary one);
// - BM_SettingsSaveOfTheValueHeld: a save that changes no value (neither
//   the turn taken, nor the file read or written: counter reads_per_save);
// - BM_SettingsScanAmongProcesses: a save's look, in its turn, at which
//   processes have the file open for writing (/proc/<pid>/fd of each), with
//   250 and 3,000 processes on the machine (topped up with sleeping ones it
//   starts; counter processes: how many there were);
// - BM_SettingsSaveAmongProcesses: a save of the small file (as
//   BM_SettingsSave) among as many processes;
// - BM_SettingsStart: real starts of the suite built beside this program
//   without a display, each with the I2C tester as its link (as a user
//   names a link on the command line) running a batch file of one line,
//   with a settings file of 8 KB, 5 MB and 48 MB shaped as the suite and
//   QSettings write them (half the values quoted texts with commas, escaped
//   quotes and letters beyond ASCII, or "@ByteArray(...)" with \x escapes;
//   paths with spaces) that lacks the suite's own keys (so each start saves
//   four times and makes nine saves that change nothing). The three take
//   turns, so that a machine busy with something else slows them alike;
//   counters: the median start of each size (ms) and the ratios of the large
//   ones' to the small one's; the median peak memory of each start (MB: the
//   started program's own, as /usr/bin/time gives it) and that of the large
//   ones above the small one's as a multiple of their file's size;
// - BM_SettingsKeptSaveAmongProcesses: what a window's save behind a program
//   that keeps the file open for writing costs per minute, while it waits
//   and once it keeps its change, among 250 and 3,000 processes.
#include "platform/settings/FileStamp.h"
#include "platform/settings/ProcOpenFiles.h"
#include "platform/settings/Profile.h"
#include "platform/settings/ProfileCounts.h"

#include <benchmark/benchmark.h>

#include <QSettings>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int kKeysPerSection = 40;

// A text of about `bytes`: `start`, then panels of fields.
std::string SettingsText(std::size_t bytes, std::string text, int* panels = nullptr)
{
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
    if (panels)
        *panels = sections;
    return text;
}

// A text of about `bytes` shaped as the suite and QSettings write a user's
// settings: of every four values, a quoted text with commas, escaped quotes
// and letters beyond ASCII, bytes as "@ByteArray(...)" with \x escapes, a
// path with spaces and a number.
std::string RealisticSettingsText(std::size_t bytes)
{
    std::string text;
    int sections = 0;
    while (text.size() < bytes)
    {
        char header[48];
        std::snprintf(header, sizeof header, "\n[Projector%%20Panel%05d]\n", sections);
        text += header;
        for (int i = 0; i < kKeysPerSection; ++i)
        {
            const int n = sections * kKeysPerSection + i;
            char line[160];
            switch (i % 4)
            {
            case 0:
                std::snprintf(line, sizeof line,
                              "Caption%03d=\"Gr\xc3\xb6\xc3\x9f" "e, \\\"Zoom\\\" %d, \xc3\x9c" "bersicht\"\n", i, n);
                break;
            case 1:
                std::snprintf(line, sizeof line, "Raw%03d=@ByteArray(\\x1\\x2\\x80\\xff\\0zz%d\\x7f\\t)\n", i, n);
                break;
            case 2:
                std::snprintf(line, sizeof line, "Path%03d=/home/user/My Projects/lamp %d/first light.projector\n", i,
                              n);
                break;
            default:
                std::snprintf(line, sizeof line, "Count%03d=%d\n", i, n);
            }
            text += line;
        }
        ++sections;
    }
    return text;
}

// A file of about `bytes`: the suite's own sections, then panels of fields.
// Answers how many panel sections it holds.
int WriteSettings(const std::filesystem::path& file, std::size_t bytes)
{
    int sections = 0;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << SettingsText(
        bytes, "[Settings]\nI2CInterface=4\nI2CPort=1\nLogToFile=0\n\n[Serial%20Ports]\nCOM1=/dev/ttyUSB0\n",
        &sections);
    return sections;
}

std::filesystem::path MadeFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    return folder;
}

// A file of its own for each run, gone with it.
class SettingsFile
{
public:
    // `inAFolderOfItsOwn`: as the suite's file, alone in its folder but for
    // what its saves put beside it (the system's temporary folder is a busy
    // one on a machine that runs tests).
    explicit SettingsFile(std::size_t bytes, bool inAFolderOfItsOwn = false)
        : m_folder(inAFolderOfItsOwn ? MadeFolder(std::filesystem::temp_directory_path() /
                                                  ("zyn_settings_bench_" + std::to_string(::getpid())))
                                     : std::filesystem::path()),
          m_file(inAFolderOfItsOwn ? m_folder / "ZYN Quillane.ini"
                                   : std::filesystem::temp_directory_path() /
                                         ("zyn_settings_bench_" + std::to_string(::getpid()) + ".ini")),
          m_sections(WriteSettings(m_file, bytes))
    {
    }
    ~SettingsFile()
    {
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
        std::filesystem::remove(m_file, ec);
        std::filesystem::remove(m_file.string() + ".lock", ec);
    }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const std::filesystem::path& path() const { return m_file; }
    // The section and key of the n-th read, spread over the file.
    std::pair<std::string, std::string> Key(std::int64_t n) const
    {
        // Room for any int: the compiler cannot see that the numbers stay small.
        char section[24];
        char key[24];
        std::snprintf(section, sizeof section, "Panel%05d", static_cast<int>((n * 7919) % m_sections));
        std::snprintf(key, sizeof key, "Field%03d", static_cast<int>(n % kKeysPerSection));
        return {section, key};
    }
    // Lets a tick of the file system's clock pass after a first read: the
    // read after it trusts the file's stamp, as later reads of a file that
    // was not saved meanwhile may.
    void Settle() const { std::this_thread::sleep_for(zyn::FileStamp::Of(m_file).Tick()); }

private:
    std::filesystem::path m_folder; // its own, or none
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
    if (zyn::ReadCountsOf(profile).parses != 1)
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

void BM_QSettingsReadEveryKey(benchmark::State& state)
{
    const SettingsFile file(static_cast<std::size_t>(state.range(0)));
    SetFileBytes(state, file);
    int n = 0;
    for (auto _ : state)
    {
        // QSettings keeps what it read of a file by its name: a copy of its own each time.
        state.PauseTiming();
        const std::filesystem::path copy = file.path().string() + "." + std::to_string(n++);
        std::filesystem::copy_file(file.path(), copy);
        state.ResumeTiming();
        {
            const QSettings settings(QString::fromStdString(copy.string()), QSettings::IniFormat);
            for (const QString& key : settings.allKeys())
                benchmark::DoNotOptimize(settings.value(key));
        }
        state.PauseTiming();
        std::filesystem::remove(copy);
        state.ResumeTiming();
    }
}

// How many processes /proc lists.
int ProcessCount()
{
    int count = 0;
    if (DIR* proc = ::opendir("/proc"))
    {
        while (const dirent* entry = ::readdir(proc))
            count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
        ::closedir(proc);
    }
    return count;
}

// Sleeping processes that make the machine's count up to `total` while
// alive (none where it has as many already).
class SleepingProcesses
{
public:
    explicit SleepingProcesses(int total)
    {
        for (int n = ProcessCount(); n < total; ++n)
        {
            const pid_t pid = ::fork();
            if (pid == 0)
            {
                for (;;)
                    ::pause();
            }
            if (pid < 0)
                break;
            m_pids.push_back(pid);
        }
    }
    ~SleepingProcesses()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    SleepingProcesses(const SleepingProcesses&) = delete;
    SleepingProcesses& operator=(const SleepingProcesses&) = delete;

private:
    std::vector<pid_t> m_pids;
};

void BM_SettingsScanAmongProcesses(benchmark::State& state)
{
    const SettingsFile file(8 * 1024);
    const SleepingProcesses sleeping(static_cast<int>(state.range(0)));
    state.counters["processes"] = ProcessCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(zyn::OpenersOf(file.path()));
}

void BM_SettingsSaveAmongProcesses(benchmark::State& state)
{
    const SettingsFile file(8 * 1024);
    const SleepingProcesses sleeping(static_cast<int>(state.range(0)));
    state.counters["processes"] = ProcessCount();
    zyn::Profile profile(file.path());
    int n = 0;
    for (auto _ : state)
        if (!profile.WriteProfileInt("Settings", "Counter", n++))
            state.SkipWithError("the save failed");
}

// The CPU time this process used so far, in milliseconds.
double CpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A window's save behind a program that keeps the file open for writing and
// writes nothing (an editor, a file-sync tool): what it costs the program
// per minute while it waits out its bound (10 s here, 40 s in the suite)
// and once it gave up and keeps the change, among 250 and 3,000 processes.
// Counters: cpu_ms_per_min while waiting and while kept, the looks into
// every process (scans) and the saves tried in each.
void BM_SettingsKeptSaveAmongProcesses(benchmark::State& state)
{
    constexpr std::uint32_t kBoundMs = 10000;
    constexpr auto kKeptWindow = std::chrono::seconds(20);
    const SettingsFile file(8 * 1024, true);
    const SleepingProcesses sleeping(static_cast<int>(state.range(0)));
    state.counters["processes"] = ProcessCount();
    const pid_t writer = ::fork();
    if (writer == 0)
    {
        if (::open(file.path().c_str(), O_WRONLY | O_APPEND) < 0)
            std::_Exit(1);
        for (;;)
            ::pause();
    }
    for (auto _ : state)
    {
        zyn::Profile profile(file.path(), kBoundMs);
        profile.SaveOnAWorker(1000, {});
        const double idleBefore = CpuMs();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        state.counters["cpu_ms_per_min_idle"] = (CpuMs() - idleBefore) * 60 / 5;
        const double cpuBefore = CpuMs();
        const auto began = std::chrono::steady_clock::now();
        if (!profile.WriteProfileInt("Settings", "Kept", 1))
            state.SkipWithError("the write failed");
        std::this_thread::sleep_until(began + std::chrono::milliseconds(kBoundMs));
        const zyn::ProfileReadCounts waited = zyn::ReadCountsOf(profile);
        const double cpuWaiting = CpuMs() - cpuBefore;
        std::this_thread::sleep_for(kKeptWindow);
        const zyn::ProfileReadCounts kept = zyn::ReadCountsOf(profile);
        const double cpuKept = CpuMs() - cpuBefore - cpuWaiting;
        if (!profile.SavesPending())
            state.SkipWithError("the save landed beside the writer");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        state.counters["cpu_ms_per_min_waiting"] = cpuWaiting * 60000.0 / kBoundMs;
        state.counters["cpu_ms_per_min_kept"] =
            cpuKept * 60.0 / static_cast<double>(std::chrono::seconds(kKeptWindow).count());
        state.counters["scans_waiting"] = static_cast<double>(waited.scans);
        state.counters["scans_kept"] = static_cast<double>(kept.scans - waited.scans);
        state.counters["saves_kept"] = static_cast<double>(kept.saves - waited.saves);
        ::kill(writer, SIGKILL); // the change lands now, and the store ends
        ::waitpid(writer, nullptr, 0);
    }
}

void BM_SettingsSaveOfTheValueHeld(benchmark::State& state)
{
    const SettingsFile file(static_cast<std::size_t>(state.range(0)));
    SetFileBytes(state, file);
    zyn::Profile profile(file.path());
    (void)profile.GetProfileInt("Settings", "I2CPort", 0);
    file.Settle();
    (void)profile.GetProfileInt("Settings", "I2CPort", 0);
    const std::uint64_t reads = zyn::ReadCountsOf(profile).reads;
    for (auto _ : state)
        if (!profile.WriteProfileInt("Settings", "I2CPort", 1))
            state.SkipWithError("the save failed");
    const std::uint64_t saveReads = zyn::ReadCountsOf(profile).reads - reads;
    state.counters["reads_per_save"] =
        static_cast<double>(saveReads) / static_cast<double>(state.iterations());
}

#ifdef ZYNPLEN_PATH
// What one start took: its time and its peak memory.
struct Start
{
    double ms = 0;
    double peakMb = 0;
};

// One start of the suite without a display, its settings under `config`,
// the I2C tester answering from `link` its link, running `batch`; nothing
// when it failed.
std::optional<Start> StartSuite(const std::filesystem::path& home, const std::filesystem::path& config,
                                const std::filesystem::path& link, const std::filesystem::path& batch)
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
    {
        const std::string_view entry(*variable);
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
            !entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("HOME=") &&
            !entry.starts_with("XDG_CONFIG_HOME="))
            variables.emplace_back(entry);
    }
    variables.push_back("HOME=" + home.string());
    variables.push_back("XDG_CONFIG_HOME=" + config.string());
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    // Started through the launcher: a program started from this one would
    // begin with this one's peak memory (Linux keeps it across exec), which
    // the large files held here make far larger than a start's own.
    std::string launcher = ZYN_BENCH_LAUNCHER_PATH;
    std::string program = ZYNPLEN_PATH;
    std::string tester = "-i2ctester:" + link.string();
    std::string option = "-runbatch:" + batch.string();
    char* arguments[] = {launcher.data(), program.data(), tester.data(), option.data(), nullptr};
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, report[1], 3);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, launcher.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    std::string text;
    char buffer[64];
    for (ssize_t got = 0; spawned == 0 && (got = ::read(report[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    ::close(report[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    Start start;
    long kilobytes = 0;
    if (std::sscanf(text.c_str(), "%lf %ld", &start.ms, &kilobytes) != 2)
        return std::nullopt;
    start.peakMb = static_cast<double>(kilobytes) / 1024;
    return start;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_SettingsStart(benchmark::State& state)
{
    struct Size
    {
        const char* name;
        std::size_t bytes;
        std::filesystem::path config;
        std::string text;
        std::vector<double> ms;
        std::vector<double> peakMb;
    };
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("zyn_settings_start_bench_" + std::to_string(::getpid()));
    std::vector<Size> sizes = {{"8KB", 8 * 1024, {}, {}, {}, {}},
                               {"5MB", 5 * 1024 * 1024, {}, {}, {}, {}},
                               {"48MB", 48 * 1024 * 1024, {}, {}, {}, {}}};
    std::filesystem::create_directories(home);
    const std::filesystem::path batch = home / "one.bf";
    std::ofstream(batch) << "echo hello\n";
    const std::filesystem::path link = home / "tester.i2c";
    std::ofstream(link) << "ReadStr 37 0 1 00\n";
    for (Size& size : sizes)
    {
        size.config = home / size.name;
        std::filesystem::create_directories(size.config / zyn::kProfileOrganisation);
        size.text = RealisticSettingsText(size.bytes);
        if (zyn::LooksDamaged(size.text))
            state.SkipWithError("the settings text is not what QSettings reads whole");
    }
    const auto settingsOf = [](const Size& size)
    { return size.config / zyn::kProfileOrganisation / (std::string(zyn::kProfileApplication) + ".ini"); };
    // Each start finds the file as it was made: without the suite's keys.
    const auto start = [&](Size& size)
    {
        std::ofstream(settingsOf(size), std::ios::binary | std::ios::trunc) << size.text;
        return StartSuite(home, size.config, link, batch);
    };
    for (Size& size : sizes) // once each, so that the program and its libraries are read already
        if (!start(size))
            state.SkipWithError("a start failed");
    for (auto _ : state)
    {
        double iteration = 0;
        for (Size& size : sizes)
        {
            const std::optional<Start> started = start(size);
            if (!started)
            {
                state.SkipWithError("a start failed");
                break;
            }
            size.ms.push_back(started->ms);
            size.peakMb.push_back(started->peakMb);
            iteration += started->ms;
        }
        state.SetIterationTime(iteration / 1000);
    }
    if (!sizes[0].ms.empty() && sizes[0].ms.size() == sizes[2].ms.size())
    {
        const double small = Median(sizes[0].ms);
        const double smallPeak = Median(sizes[0].peakMb);
        for (const Size& size : sizes)
        {
            state.counters[std::string("start_") + size.name + "_ms"] = Median(size.ms);
            state.counters[std::string("peak_") + size.name + "_MB"] = Median(size.peakMb);
        }
        for (std::size_t i = 1; i < sizes.size(); ++i)
        {
            state.counters[std::string("ratio_") + sizes[i].name] = Median(sizes[i].ms) / small;
            state.counters[std::string("peak_above_8KB_per_size_") + sizes[i].name] =
                (Median(sizes[i].peakMb) - smallPeak) * 1024 * 1024 / static_cast<double>(sizes[i].text.size());
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
#endif

constexpr std::int64_t kSmall = 8 * 1024;
constexpr std::int64_t kLarge = 1024 * 1024;
constexpr std::int64_t kVeryLarge = 10 * 1024 * 1024;
} // namespace

BENCHMARK(BM_SettingsFirstRead)->Arg(kSmall)->Arg(kLarge)->Arg(kVeryLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QSettingsReadEveryKey)->Arg(kSmall)->Arg(kLarge)->Arg(kVeryLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsRead)->Arg(kSmall)->Arg(kLarge)->Arg(kVeryLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsReadAfterChange)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Arg(kVeryLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsSave)->Arg(kSmall)->Arg(kLarge)->Arg(kVeryLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsSaveOfTheValueHeld)->Arg(kSmall)->Arg(kVeryLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsScanAmongProcesses)->Arg(250)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsSaveAmongProcesses)->Arg(250)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsKeptSaveAmongProcesses)
    ->Arg(250)
    ->Arg(3000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
#ifdef ZYNPLEN_PATH
BENCHMARK(BM_SettingsStart)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
