// A second (third, ...) copy of the suite as far as the USB broker sees it:
// a process with its own simulated HID projector that takes commands on
// standard input, one a line, and answers each with one line. Lines it
// prints unasked: "event <code>" from its device watcher and the broker's
// own take-over notice. Between commands it serves the requests other
// processes post to it; a command given first runs first, so that a request
// posted after a command was given is served by that command's own wait for
// the request lock, when it waits for it.
//
//   open <vid> <pid>            -> "ok" | "null <last error>"
//   write <cmd> <hex>           -> "<status> <ms>"           (a HID write, reply wanted)
//   read <cmd> <count>          -> "<result> <hex> <ms> <last error>"
//   raw <readflag> <hex>        -> "<result> <hex>"          (ZynUsbTransact as given)
//   stress <n> <base>           -> "stress ok" | "stress fail <i> ..."
//   settimeouts <r> <w>         -> "<request time-out>"
//   hold-lock                   -> "held"  (then keeps the request lock and answers nothing more)
//   lock | unlock               -> "held" | "ok" (takes the request lock and keeps it, going on
//                                            with commands; lets go of it)
//   slow-next <ms>              -> "ok"    (the simulated device answers late once)
//   stale-next                  -> "ok"    (when the simulated device next gets a request, a
//                                            completion of the request before it turns up)
//   wallclock                   -> "<ms>"  (how far this process's wall clock is off the kernel's)
//   watch | unwatch             -> "ok"
//   watcher-waits               -> "ok" | "no" (once the watcher, after its last event, sleeps
//                                            in its wait for the next)
//   unplug | plug               -> "ok"
//   close                       -> "ok"
//   state                       -> "<is owner> <HID layer open> <journal size>"
//   name                        -> the layer name
//   orvane <count>              -> "ok"    (the device speaks Orvane frames from now on,
//                                            answering reads with <count> bytes)
//   last                        -> "<hex>" (the last request the device saw)
//   exit

#include "links/core/UsbDefaultIds.h"
#include "links/usb/UsbHidApi.h"
#include "links/usb/UsbSharedArea.h"
#include "links/usb/WinUsbApi.h"
#include "links/usb/ZynUsb.h"
#include "platform/Numbers.h"
#include "sim/FakeBulkBus.h"
#include "sim/FakeHidBus.h"
#include "sim/HidCommandResponder.h"
#include "sim/OrvaneDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kPath = "/dev/hidraw7";
constexpr const char* kDefaultPath = "/dev/hidraw8";

std::mutex g_outMutex;

void Say(const std::string& line)
{
    std::lock_guard lock(g_outMutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Hex(const std::uint8_t* bytes, int count)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < count; ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out.empty() ? "-" : out;
}

std::vector<std::uint8_t> Unhex(const std::string& text)
{
    std::vector<std::uint8_t> out;
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(value(text[i]) * 16 + value(text[i + 1])));
    return out;
}

int Number(const std::string& text)
{
    return static_cast<int>(zyn::StrToUL(text.c_str()));
}

long long Ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// The shared area as a second view, for what the broker's own calls never do.
zyn::usb::UsbSharedArea* SharedArea()
{
    static zyn::usb::UsbSharedArea* area = [] {
        const int fd =
            open(zyn::usb::SharedObjectPath(zyn::usb::BrokerNamespace()).c_str(), O_RDWR | O_CLOEXEC);
        void* view =
            mmap(nullptr, sizeof(zyn::usb::UsbSharedArea), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return view == MAP_FAILED ? nullptr : static_cast<zyn::usb::UsbSharedArea*>(view);
    }();
    return area;
}

// Takes the request lock the way a request does.
void TakeLock()
{
    zyn::usb::UsbSharedArea* area = SharedArea();
    if (pthread_mutex_lock(&area->lock) == EOWNERDEAD)
        pthread_mutex_consistent(&area->lock);
}

// A completion of the request before the one now in the record.
void PostStaleCompletion()
{
    zyn::usb::UsbSharedArea* area = SharedArea();
    area->completedId.store(area->requestId.load() - 1);
    sem_post(&area->completion);
}

// The thread the device watcher calls back on, once it has called back.
std::atomic<pid_t> g_watcherThread{0};

// Waits until `thread` sleeps in a futex wait (for the watcher: its wait for
// the next event; nothing else it does between events waits on one).
bool WaitsInAFutex(pid_t thread)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end)
    {
        std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
        std::string number;
        if (in >> number && Number(number) == SYS_futex)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The wall clock as this process reads it, less the kernel's own.
long long WallClockOffsetMs()
{
    timespec kernel{};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &kernel);
    timespec seen{};
    clock_gettime(CLOCK_REALTIME, &seen);
    return (static_cast<long long>(seen.tv_sec) - kernel.tv_sec) * 1000 +
           (seen.tv_nsec - kernel.tv_nsec) / 1000000;
}

struct Projector
{
    std::shared_ptr<zyn::sim::FakeHidBus> bus = std::make_shared<zyn::sim::FakeHidBus>();
    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::HidCommandResponder responder{model, journal};
    zyn::sim::FaultPlan faults;
    zyn::sim::OrvaneDevice orvaneDevice{model, journal, faults};
    zyn::sim::OrvaneHidResponder orvane{orvaneDevice};
    std::atomic<bool> speaksOrvane{false};
    std::atomic<int> slowNextMs{0};
    std::atomic<bool> staleNext{false};

    Projector()
    {
        const auto answer = [this](const zyn::sim::HidCommandResponder::Piece& piece) {
            if (staleNext.exchange(false))
                PostStaleCompletion();
            if (const int delay = slowNextMs.exchange(0); delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            return speaksOrvane ? orvane.Feed(piece) : responder.Feed(piece);
        };
        bus->AddDevice({kPath, "1-2", 0x2A5E, 0x0100, 0}, answer);
        // The same projector under the default ids, for opens with ids 0.
        bus->AddDevice({kDefaultPath, "1-3", zyn::kDefaultUsbVendorId, zyn::kDefaultUsbProductId, 0}, answer);
        responder.SetReadLength(2);
    }
};

// The HID command form: command LE, then data.
int Write(int command, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> request = {static_cast<std::uint8_t>(command & 0xFF),
                                         static_cast<std::uint8_t>(command >> 8)};
    request.insert(request.end(), data.begin(), data.end());
    std::uint8_t reply[580];
    const int result = ZynUsbTransact(nullptr, 0, 0, request.data(), static_cast<unsigned>(request.size()), reply,
                                      sizeof reply);
    return result < 0 ? 1 : 0;
}

int Read(int command, std::uint8_t* reply, int capacity)
{
    const std::uint8_t request[2] = {static_cast<std::uint8_t>(command & 0xFF), static_cast<std::uint8_t>(command >> 8)};
    return ZynUsbTransact(nullptr, 0, 1, request, 2, reply, static_cast<unsigned>(capacity));
}

bool Command(Projector& projector, const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "open")
    {
        std::string vid, pid;
        in >> vid >> pid;
        ZynUsbHandle handle = ZynUsbOpen(Number(vid), Number(pid));
        Say(handle != nullptr ? "ok" : std::string("null ") + ZynUsbLastError());
    }
    else if (word == "write")
    {
        std::string command, hex;
        in >> command >> hex;
        const auto start = std::chrono::steady_clock::now();
        const int status = Write(Number(command), Unhex(hex));
        Say(std::to_string(status) + " " + std::to_string(Ms(start)));
    }
    else if (word == "read")
    {
        std::string command, count;
        in >> command >> count;
        std::uint8_t reply[580] = {};
        const auto start = std::chrono::steady_clock::now();
        projector.responder.SetReadLength(Number(count));
        const int result = Read(Number(command), reply, sizeof reply);
        Say(std::to_string(result) + " " + Hex(reply, std::max(result, 0)) + " " + std::to_string(Ms(start)) + " " +
            ZynUsbLastError());
    }
    else if (word == "raw")
    {
        std::string flag, hex;
        in >> flag >> hex;
        const std::vector<std::uint8_t> data = Unhex(hex);
        std::uint8_t reply[580] = {};
        const int result = ZynUsbTransact(nullptr, 0, Number(flag), data.data(), static_cast<unsigned>(data.size()),
                                          reply, sizeof reply);
        Say(std::to_string(result) + " " + Hex(reply, std::clamp(result, 0, 576)));
    }
    else if (word == "stress")
    {
        std::string count, base;
        in >> count >> base;
        const int n = Number(count);
        const int first = Number(base);
        for (int i = 0; i < n; ++i)
        {
            const int reg = first + 2 * (i % 64);
            const std::vector<std::uint8_t> value = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(first >> 8)};
            if (Write(reg, value) != 0)
            {
                Say("stress fail " + std::to_string(i) + " write " + ZynUsbLastError());
                return true;
            }
            std::uint8_t reply[580] = {};
            // Every owner's simulated device answers 2 bytes unless told otherwise.
            const int result = Read(reg, reply, sizeof reply);
            if (result != 2 || reply[0] != value[0] || reply[1] != value[1])
            {
                Say("stress fail " + std::to_string(i) + " read " + std::to_string(result) + " " + Hex(reply, 2));
                return true;
            }
        }
        Say("stress ok");
    }
    else if (word == "settimeouts")
    {
        std::string r, w;
        in >> r >> w;
        ZynUsbSetTimeouts(Number(r), Number(w));
        Say(std::to_string(zyn::usb::RequestTimeoutMs()));
    }
    else if (word == "hold-lock")
    {
        TakeLock();
        Say("held");
        for (;;)
            pause();
    }
    else if (word == "lock")
    {
        TakeLock();
        Say("held");
    }
    else if (word == "unlock")
    {
        pthread_mutex_unlock(&SharedArea()->lock);
        Say("ok");
    }
    else if (word == "slow-next")
    {
        std::string ms;
        in >> ms;
        projector.slowNextMs = Number(ms);
        Say("ok");
    }
    else if (word == "stale-next")
    {
        projector.staleNext = true;
        Say("ok");
    }
    else if (word == "wallclock")
    {
        Say(std::to_string(WallClockOffsetMs()));
    }
    else if (word == "watch")
    {
        ZynUsbStartWatcher(nullptr, [](int code) {
            g_watcherThread = gettid();
            Say("event " + std::to_string(code));
        });
        Say("ok");
    }
    else if (word == "watcher-waits")
    {
        const pid_t thread = g_watcherThread;
        Say(thread != 0 && WaitsInAFutex(thread) ? "ok" : "no");
    }
    else if (word == "unwatch")
    {
        ZynUsbStopWatcher(nullptr);
        Say("ok");
    }
    else if (word == "unplug")
    {
        projector.bus->Unplug(kPath);
        Say("ok");
    }
    else if (word == "plug")
    {
        projector.bus->Plug(kPath);
        Say("ok");
    }
    else if (word == "close")
    {
        ZynUsbClose(nullptr);
        Say("ok");
    }
    else if (word == "state")
    {
        Say(std::to_string(zyn::usb::IsOwner() ? 1 : 0) + " " + std::to_string(UsbHidApi::Instance().IsOpen() ? 1 : 0) +
            " " + std::to_string(projector.journal.Size()));
    }
    else if (word == "name")
    {
        Say(ZynUsbGetName(nullptr));
    }
    else if (word == "orvane")
    {
        std::string count;
        in >> count;
        projector.orvaneDevice.SetReadLength(Number(count));
        projector.speaksOrvane = true;
        Say("ok");
    }
    else if (word == "last")
    {
        const zyn::sim::Request last = projector.journal.Last();
        Say(Hex(last.raw.data(), static_cast<int>(last.raw.size())));
    }
    else if (word == "exit")
    {
        return false;
    }
    else
    {
        Say("unknown " + word);
    }
    return true;
}

struct NoDevice final : zyn::sim::Responder
{
    std::vector<zyn::sim::ReplyChunk> Feed(const std::uint8_t*, std::size_t) override { return {}; }
    void Reset() override {}
};
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        zyn::usb::SetBrokerNamespace(argv[1]);
    int result = 0;
    {
        Projector projector;
        NoDevice nobody;
        UsbHidApi::Instance().SetBackend(projector.bus->MakeBackend());
        WinUsbApi::Instance().SetBackend(std::make_shared<zyn::sim::FakeBulkBus>(nobody, -1, -1)->MakeBackend());
        Say("ready " + std::to_string(getpid()));

        std::string pending;
        bool running = true;
        while (running)
        {
            pollfd fds[2] = {{0, POLLIN, 0}, {zyn::usb::RequestFd(), POLLIN, 0}};
            if (poll(fds, 2, 100) < 0)
                continue;
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0)
            {
                char buffer[4096];
                const ssize_t got = read(0, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                pending.append(buffer, static_cast<std::size_t>(got));
                for (std::size_t end; running && (end = pending.find('\n')) != std::string::npos;)
                {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    running = Command(projector, line);
                }
            }
            if ((fds[1].revents & POLLIN) != 0)
                zyn::usb::ServePosted();
        }
        ZynUsbStopWatcher(nullptr);
        ZynUsbClose(nullptr);
        UsbHidApi::Instance().SetBackend(std::make_shared<zyn::sim::FakeHidBus>()->MakeBackend());
        WinUsbApi::Instance().SetBackend(std::make_shared<zyn::sim::FakeBulkBus>(nobody, -1, -1)->MakeBackend());
    }
    return result;
}
