// A complete flash download of a 256 KB image through the flash loader's own
// form, against the simulated display controller on a modelled 400 kHz I2C
// link: every transfer takes the time its clocks take on the wire, in real
// time (a write of n bytes after the address and register byte: 9(n+2)+2
// clocks; a read of n bytes: 9(n+1)+2).
//
// Each block size runs twice. First on a virtual clock on which only the
// wire, the waits the protocol imposes and the device's busy times pass:
// that is the modelled time T_model of the download. Then on the real clock,
// with the form showing its progress: the wall time W. Reported:
//   overhead_pct = (W - T_model) / T_model: what the host adds on top of
//                  the link and the device (goal: at most 5 %);
//   data_pct     = wire time of the data writes / wall time from the first
//                  data write to the end of the last: the share of the link's
//                  limit the data phase reaches (goal: at least 95 % for
//                  blocks of 256 bytes and more);
//   data_KBps, link_KBps: the data phase's rate and the link's limit;
//   host_us_per_block: the host's own time between two data writes;
//   late_us_per_block: how much later than modelled the wire waits ended
//                  (scheduling on a busy machine, not the loader);
//   host_overhead_pct, host_data_pct: the first two figures with the
//                  lateness of the modelled wire waits taken out.
// The auto-restart timer is set to 0 and the programming-mode delay to
// 3500 ms for every link type, so the runs differ only in their block size.
#include "flash/loader/CFlashLdrView.h"
#include "flash/loader/ProjMgrIF.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"
#include "sim/FlashSim.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <algorithm>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr double kHz = 400000.0;
constexpr std::size_t kImageSize = 256 * 1024;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "flash_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Only the modelled time passes: the wire, the waits and the busy times.
class ModelClock final : public zyn::Clock
{
public:
    ModelClock() : m_override(*this) {}
    std::uint32_t GetTickCount() override { return static_cast<std::uint32_t>(1000 + m_us.load() / 1000); }
    void Sleep(std::uint32_t ms) override { m_us += std::uint64_t{ms} * 1000; }
    void Charge(double us) { m_us += static_cast<std::uint64_t>(us); }
    double Seconds() const { return static_cast<double>(m_us.load()) / 1e6; }

private:
    std::atomic<std::uint64_t> m_us{0};
    zyn::ClockOverride m_override;
};

// The simulator behind a link whose every transfer takes its wire time.
class WireLink final : public I2C
{
public:
    struct Meter
    {
        ModelClock* model = nullptr; // null: real time
        double dataWireUs = 0;
        double dataInsideUs = 0; // spent inside the data writes: wire time plus any lateness of the wait
        std::uint64_t dataBytes = 0;
        std::uint64_t dataBlocks = 0;
        double lateUs = 0; // how much later than modelled all wire waits ended
        Steady::time_point firstData{};
        Steady::time_point lastData{};
        bool sawData = false;
    };

    WireLink(zyn::sim::FlashSim& sim, Meter& meter) : m_sim(sim), m_meter(meter) {}

    int Reset() override { return m_sim.Reset(); }
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override
    {
        return Timed(9.0 * (len + 2) + 2, [&] { return m_sim.Send(image, addr, subaddr, len); });
    }
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override
    {
        return Timed(9.0 * (len + 2) + 2, [&] { return m_sim.SendData(data, addr, subaddr, len); });
    }
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override
    {
        const Steady::time_point start = Steady::now();
        const double clocks = 9.0 * (len + 2) + 2;
        const int result = Timed(clocks, [&] { return m_sim.SendDataDownload(data, addr, subaddr, len); });
        if (!m_meter.sawData)
            m_meter.firstData = start;
        m_meter.sawData = true;
        m_meter.lastData = Steady::now();
        m_meter.dataWireUs += clocks / kHz * 1e6;
        m_meter.dataInsideUs += std::chrono::duration<double, std::micro>(m_meter.lastData - start).count();
        m_meter.dataBytes += static_cast<std::uint64_t>(len);
        ++m_meter.dataBlocks;
        return result;
    }
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override
    {
        return Timed(9.0 * 3 + 2, [&] { return m_sim.SendByteToAddr(addr, subaddr, value); });
    }
    int ReadByte(std::uint8_t addr) override
    {
        return Timed(9.0 * 2 + 2, [&] { return m_sim.ReadByte(addr); });
    }
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override
    {
        return Timed(9.0 * (len + 1) + 2, [&] { return m_sim.ReadStr(addr, buf, len); });
    }
    std::uint8_t TypeID() override { return m_sim.TypeID(); }
    CString GetDescription() override { return "Modelled 400 kHz link to the flash simulator"; }
    bool CanSetI2CSpeed() override { return m_sim.CanSetI2CSpeed(); }
    void SetI2CSpeed(int kHz) override { m_sim.SetI2CSpeed(kHz); }
    int GetI2CSpeed() override { return m_sim.GetI2CSpeed(); }
    void SetWriteResponseInDriver(bool on) override { m_sim.SetWriteResponseInDriver(on); }
    bool GetWriteResponseInDriver() override { return m_sim.GetWriteResponseInDriver(); }
    int GetDriverType() override { return m_sim.GetDriverType(); }
    int GetMaxMsgSize() override { return m_sim.GetMaxMsgSize(); }

private:
    template <class F> int Timed(double clocks, F transfer)
    {
        const double us = clocks / kHz * 1e6;
        if (m_meter.model)
        {
            const int result = transfer();
            m_meter.model->Charge(us);
            return result;
        }
        // The call returns when the bytes are through, as a real adapter's does:
        // sleep most of the way, then spin to the exact end (a wake-up can be
        // late on a busy machine; the last millisecond is spun).
        const Steady::time_point end = Steady::now() + std::chrono::nanoseconds(static_cast<std::int64_t>(us * 1000));
        const int result = transfer();
        if (end - Steady::now() > std::chrono::microseconds(1200))
            std::this_thread::sleep_until(end - std::chrono::milliseconds(1));
        while (Steady::now() < end)
        {
        }
        m_meter.lateUs += std::chrono::duration<double, std::micro>(Steady::now() - end).count();
        return result;
    }

    zyn::sim::FlashSim& m_sim;
    Meter& m_meter;
};

// Yes to the start warning, OK to everything else.
class AgreeingBoxes final : public zyn::MessageBoxService
{
public:
    int Show(const CString& text, const CString&, unsigned int type) override
    {
        if ((type & zyn::MB_TYPEMASK) == zyn::MB_YESNO)
            return zyn::IDYES;
        if ((type & zyn::MB_TYPEMASK) == zyn::MB_OK)
            unexpected = text;
        return zyn::IDOK;
    }
    CString unexpected;
};

class Bench
{
public:
    explicit Bench(int blockSize)
        : m_dir(fs::temp_directory_path() / ("zyn-flash-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(m_dir);
        m_previous = zyn::ReplaceProfile(std::make_unique<zyn::Profile>(m_dir / "settings.ini"));
        zyn::Profile& settings = zyn::GetProfile();
        settings.WriteProfileInt("FlashLoader", "AutorestartTimer", 0);
        settings.WriteProfileInt("FlashLoader", "EnterPMDelay", 3500);
        settings.WriteProfileInt("FlashLoader", "I2CDeviceSpeed", 400);
        std::ofstream(m_dir / "FlashDeviceParameters.txt")
            << "\"Sim\", 0x0001, \"Uniform\", 0x22BA, 4, 3, 0x80000, 8, 0, 0x10000, 0x20000, 0x30000, 0x40000, "
               "0x50000, 0x60000, 0x70000\n";
        std::vector<char> image(kImageSize);
        std::uint32_t x = 1;
        for (char& b : image)
        {
            x = x * 1103515245u + 12345u;
            b = static_cast<char>(x >> 16);
        }
        std::ofstream(m_dir / "image.img", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));

        m_config.flashSize = 0x80000;
        m_config.expectedAlgorithm = 3;
        m_config.typeId = blockSize == 256 ? 3 : blockSize == 56 ? 5 : 4;
        m_config.maxMsgSize = blockSize == 56 ? 64 : 512;
        const int type = m_config.typeId;
        I2CDriverTable::Instance().Set(type, [this](tostream*, int) { return std::make_unique<WireLink>(*m_sim, m_meter); });
        SetI2CInterfaceType(type);
        m_project.SetLastLibraryPath((m_dir.string() + "/").c_str());
        m_tool.SetProject(&m_project);
    }
    ~Bench()
    {
        m_tool.SetProject(nullptr);
        zyn::ReplaceProfile(std::move(m_previous));
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // One complete download through the form; the exit code.
    int Run(ModelClock* model)
    {
        m_sim = std::make_unique<zyn::sim::FlashSim>(m_config);
        m_meter = WireLink::Meter{};
        m_meter.model = model;
        CDefaults::Values& values = m_tool.Defaults().current;
        values.imagePath = (m_dir / "image.img").string().c_str();
        values.mode = 1;
        values.skipBootLoader = 0;
        fs::remove_all(m_dir / "FlashLoaderCache");
        CFlashLdrView view;
        view.resize(640, 560);
        if (!std::getenv("FLASH_BENCH_HIDDEN"))
            view.show();
        view.OnInitialUpdate();
        view.OnStartDownload();
        return view.GetProgrammer().ExitCode();
    }

    const WireLink::Meter& Meter() const { return m_meter; }
    AgreeingBoxes boxes;

private:
    fs::path m_dir;
    std::unique_ptr<zyn::Profile> m_previous;
    I2CDriverTable::Override m_table;
    zyn::MessageBoxServiceOverride m_boxes{boxes};
    zyn::sim::FlashSim::Config m_config;
    std::unique_ptr<zyn::sim::FlashSim> m_sim;
    WireLink::Meter m_meter;
    QVProject m_project;
    ProjMgrIF m_tool;
};

void BM_FlashDownload400kHz(benchmark::State& state)
{
    App();
    const int blockSize = static_cast<int>(state.range(0));
    Bench bench(blockSize);
    double model = 0;
    {
        ModelClock clock;
        if (bench.Run(&clock) != 0)
        {
            state.SkipWithError(("the modelled download failed: " + bench.boxes.unexpected.str()).c_str());
            return;
        }
        model = clock.Seconds();
    }
    double wall = 0;
    for (auto _ : state)
    {
        const Steady::time_point start = Steady::now();
        const int code = bench.Run(nullptr);
        wall = std::chrono::duration<double>(Steady::now() - start).count();
        if (code != 0)
        {
            state.SkipWithError(("the download failed: " + bench.boxes.unexpected.str()).c_str());
            return;
        }
    }
    const WireLink::Meter& meter = bench.Meter();
    const double dataWall = std::chrono::duration<double>(meter.lastData - meter.firstData).count();
    state.counters["model_s"] = model;
    state.counters["wall_s"] = wall;
    state.counters["overhead_pct"] = (wall - model) / model * 100.0;
    state.counters["data_pct"] = meter.dataWireUs / 1e6 / dataWall * 100.0;
    state.counters["data_KBps"] = static_cast<double>(meter.dataBytes) / 1024.0 / dataWall;
    state.counters["link_KBps"] = static_cast<double>(meter.dataBytes) / 1024.0 / (meter.dataWireUs / 1e6);
    // The host's own time per block between data writes (reading the file,
    // texts, events), and how late the modelled wire waits came back.
    const auto blocks = static_cast<double>(std::max<std::uint64_t>(meter.dataBlocks, 1));
    const double hostPerBlock = (dataWall * 1e6 - meter.dataInsideUs) / blocks;
    state.counters["host_us_per_block"] = hostPerBlock;
    state.counters["late_us_per_block"] = (meter.dataInsideUs - meter.dataWireUs) / blocks;
    // The same two figures without the lateness of the modelled wire waits:
    // what the loader itself adds.
    state.counters["host_overhead_pct"] = (wall - meter.lateUs / 1e6 - model) / model * 100.0;
    state.counters["host_data_pct"] = meter.dataWireUs / (meter.dataWireUs + hostPerBlock * blocks) * 100.0;
}
} // namespace

BENCHMARK(BM_FlashDownload400kHz)->Arg(256)->Arg(512)->Arg(56)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
