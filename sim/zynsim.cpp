// zynsim: a simulated projector board behind a serial bridge, for trying the
// suite without hardware. It opens a pseudo-terminal, prints the path of its
// serial side and answers the bridge's frames there, with these devices on
// its I2C bus:
//   0x34/0x35  the display controller whose parallel flash the Flash Loader
//              programs (a 512 KB part with boot sectors, ids 0001/22BA,
//              unlock values 0x4D and 0xB2)
//   0x36/0x37  the demo controller of samples/demo.projector
//   0x3A/0x3B  the small-projector ASIC with its 1 MB serial flash, which the
//              Vesk Loader programs
// Only those addresses acknowledge; a request to any other is refused as a
// real bus refuses it. The board keeps answering (and keeps its state) while
// programs close and reopen the terminal; it ends on SIGTERM, SIGINT or
// SIGHUP, or when the process named by --while-pid ends. It opens no serial
// device.
#include "sim/BusTimedResponder.h"
#include "sim/CMessageResponder.h"
#include "sim/DemoController.h"
#include "sim/FaultPlan.h"
#include "sim/FlashSim.h"
#include "sim/I2CBusDevice.h"
#include "sim/Journal.h"
#include "sim/ProjectorModel.h"
#include "sim/PtyPeer.h"
#include "sim/VeskSim.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Set by the signal handler; the serving loop looks at it between turns.
volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal)
{
    g_stopSignal = signal;
}

constexpr const char* kUsage =
    "usage: zynsim [--pty-file FILE] [--while-pid PID] [--bus-khz N] [--busy-ms N] [--raise-error N]\n"
    "              [--gone-after N] [--traffic]\n"
    "  --pty-file FILE   also write the terminal's path to FILE\n"
    "  --while-pid PID   end when the process PID ends\n"
    "  --bus-khz N       modelled I2C bus speed (default 400; 0: answer at once)\n"
    "  --busy-ms N       how long the demo controller stays busy after a write (default 2)\n"
    "  --raise-error N   the demo controller raises its error bit after its Nth write;\n"
    "                    a soft reset clears it\n"
    "  --gone-after N    the board goes away after answering its Nth request, as one\n"
    "                    unplugged: the simulator ends at once\n"
    "  --traffic         print every bus transaction\n";

struct Options
{
    std::string ptyFile;
    pid_t whilePid = 0; // 0: none
    int busKHz = 400;
    int busyMs = 2;
    int raiseErrorAfter = 0;
    int goneAfter = 0;
    bool traffic = false;
};

std::optional<int> Number(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || value < 0 || value > 1000000)
        return std::nullopt;
    return static_cast<int>(value);
}

// Null after printing why the command line cannot be used.
std::optional<Options> Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        if (name == "--traffic")
        {
            options.traffic = true;
            continue;
        }
        if (name == "--help" || name == "-h")
        {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc)
        {
            std::fprintf(stderr, "zynsim: %s needs a value\n%s", name.c_str(), kUsage);
            return std::nullopt;
        }
        const char* value = argv[++i];
        if (name == "--pty-file")
        {
            options.ptyFile = value;
            continue;
        }
        if (name == "--while-pid")
        {
            char* end = nullptr;
            errno = 0;
            const long pid = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || errno != 0 || pid <= 0 || pid > INT_MAX)
            {
                std::fprintf(stderr, "zynsim: --while-pid wants a process id, not \"%s\"\n", value);
                return std::nullopt;
            }
            options.whilePid = static_cast<pid_t>(pid);
            continue;
        }
        const std::optional<int> number = Number(value);
        int* target = name == "--bus-khz"       ? &options.busKHz
                      : name == "--busy-ms"     ? &options.busyMs
                      : name == "--raise-error" ? &options.raiseErrorAfter
                      : name == "--gone-after"  ? &options.goneAfter
                                                : nullptr;
        if (!target)
        {
            std::fprintf(stderr, "zynsim: unknown option %s\n%s", name.c_str(), kUsage);
            return std::nullopt;
        }
        if (!number)
        {
            std::fprintf(stderr, "zynsim: %s wants a number from 0, not \"%s\"\n", name.c_str(), value);
            return std::nullopt;
        }
        *target = *number;
    }
    return options;
}

zyn::sim::FlashSim::Config FlashConfig()
{
    zyn::sim::FlashSim::Config config;
    // Not the loader's placeholder defaults, so that the demo shows what a
    // real part does: it enters programming mode only with its own values,
    // which samples/demo-sim.ini gives the demo's settings.
    config.unlock1 = 0x4D;
    config.unlock2 = 0xB2;
    config.flashSize = 0x80000;
    config.sectorStarts = {0, 0x4000, 0x6000, 0x8000, 0x10000, 0x20000, 0x30000, 0x40000, 0x50000, 0x60000, 0x70000};
    config.manufacturerId = 0x0001;
    config.deviceId = 0x22BA;
    config.expectedAlgorithm = 0;
    config.eraseBusyMs = 150;
    config.checksumBusyMs = 200;
    config.offlineAfterEnterMs = 500;
    return config;
}

zyn::sim::VeskSim::Config VeskConfig()
{
    zyn::sim::VeskSim::Config config;
    config.address = 0x3A;
    config.flash.size = 0x100000;
    config.trace = false;
    return config;
}

// Writes the path under a temporary name first, so a reader never sees half
// of it.
bool WritePtyFile(const std::string& file, const std::string& path)
{
    const std::string temporary = file + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << path << '\n';
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}

void PrintTraffic(zyn::sim::Journal& journal)
{
    // A transaction nobody acknowledged ends after its address: its first
    // line says so and a read's second half never happens.
    constexpr const char* kRefused = " (not acknowledged)";
    for (const zyn::sim::Request& request : journal.Entries())
    {
        if (!request.write.empty() || request.readCount == 0)
        {
            std::printf("W %02x", request.addr & 0xFE);
            for (std::uint8_t byte : request.write)
                std::printf(" %02x", byte);
            std::printf("%s\n", request.acknowledged ? "" : kRefused);
            if (!request.acknowledged)
                continue;
        }
        if (request.readCount > 0)
            std::printf("R %02x %d%s\n", request.addr | 1, request.readCount,
                        request.acknowledged ? "" : kRefused);
    }
    std::fflush(stdout);
}

// Tells when a process ends, through a descriptor that stays tied to that
// process even if its id is given to another later.
class ProcessWatch
{
public:
    // Through syscall(): the C library's own wrapper is declared without C
    // linkage in some versions of its header.
    explicit ProcessWatch(pid_t pid)
        : m_fd(pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1)
    {
    }
    ~ProcessWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    bool Watching() const { return m_fd >= 0; }
    bool Ended() const
    {
        if (m_fd < 0)
            return false;
        pollfd pfd{m_fd, POLLIN, 0};
        return ::poll(&pfd, 1, 0) > 0;
    }

private:
    int m_fd;
};

int Serve(const Options& options)
{
    const ProcessWatch watch(options.whilePid);
    if (options.whilePid > 0 && !watch.Watching())
    {
        std::fprintf(stderr, "zynsim: cannot watch process %d: %s\n", static_cast<int>(options.whilePid),
                     std::strerror(errno));
        return 1;
    }

    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::FaultPlan faults;

    zyn::sim::DemoController demo(model);
    demo.SetBusyMs(static_cast<std::uint32_t>(options.busyMs));
    if (options.raiseErrorAfter > 0)
        demo.RaiseErrorAfterWrites(options.raiseErrorAfter);
    zyn::sim::FlashSim flash(FlashConfig());
    model.AttachBusDevice(0x34, &flash);
    zyn::sim::VeskSim asic(VeskConfig());
    zyn::sim::I2CBusDevice asicOnBus(asic);
    model.AttachBusDevice(0x3A, &asicOnBus);
    model.CloseBus();

    zyn::sim::CMessageResponder bridge(model, journal, faults);
    zyn::sim::BusTimedResponder timed(bridge, options.busKHz);
    zyn::sim::PtyPeer peer(&timed);
    peer.ReleaseSlave();

    std::printf("zynsim: projector board on %s\n", peer.SlavePath().c_str());
    std::fflush(stdout);
    if (!options.ptyFile.empty() && !WritePtyFile(options.ptyFile, peer.SlavePath()))
    {
        std::fprintf(stderr, "zynsim: cannot write %s\n", options.ptyFile.c_str());
        return 1;
    }

    // The line reports no listener before a program first opens it and
    // after the last one closed it. The board goes on answering: the suite
    // closes its port with the projector-control window and opens it again
    // with the next one.
    bool open = false;
    std::size_t errorsShown = 0;
    std::size_t asicErrorsShown = 0;
    std::size_t violationsShown = 0;
    std::size_t served = 0;
    while (g_stopSignal == 0)
    {
        if (watch.Ended())
        {
            std::printf("zynsim: process %d ended\n", static_cast<int>(options.whilePid));
            break;
        }
        const zyn::sim::PtyPeer::Turn turn = peer.Serve(50);
        if (turn == zyn::sim::PtyPeer::Turn::NoListener)
        {
            if (open)
            {
                // Half a request left by the program that went is no
                // beginning for the next one's.
                timed.Reset();
                std::printf("zynsim: the terminal was closed; waiting for it to be opened again\n");
                std::fflush(stdout);
            }
            open = false;
            continue;
        }
        if (!open)
        {
            std::printf("zynsim: a program opened the terminal\n");
            std::fflush(stdout);
        }
        open = true;
        if (turn != zyn::sim::PtyPeer::Turn::Served)
            continue;
        if (options.traffic)
            PrintTraffic(journal);
        served += journal.Size();
        journal.Clear();
        if (options.goneAfter > 0 && served >= static_cast<std::size_t>(options.goneAfter))
        {
            std::printf("zynsim: gone after %zu requests\n", served);
            break;
        }
        flash.ClearTrace();
        // What a real part would have refused or got wrong, for whoever
        // reads the log.
        for (; errorsShown < flash.Errors().size(); ++errorsShown)
            std::fprintf(stderr, "zynsim: flash part: %s\n", flash.Errors()[errorsShown].c_str());
        for (; asicErrorsShown < asic.Errors().size(); ++asicErrorsShown)
            std::fprintf(stderr, "zynsim: ASIC: %s\n", asic.Errors()[asicErrorsShown].c_str());
        for (; violationsShown < asic.Flash().Violations().size(); ++violationsShown)
            std::fprintf(stderr, "zynsim: ASIC's serial flash: %s\n",
                         asic.Flash().Violations()[violationsShown].c_str());
    }
    if (g_stopSignal != 0)
        std::printf("zynsim: stopped by signal %d\n", static_cast<int>(g_stopSignal));
    model.AttachBusDevice(0x3A, nullptr);
    model.AttachBusDevice(0x34, nullptr);
    if (!options.ptyFile.empty())
    {
        std::error_code ec;
        std::filesystem::remove(options.ptyFile, ec);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = Parse(argc, argv);
    if (!options)
        return 2;

    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try
    {
        return Serve(*options);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zynsim: %s\n", error.what());
        return 1;
    }
}
