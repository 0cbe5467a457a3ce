/*
 * Simulates HID devices in memory. Back ends and open handles share one bus object, and a handle
 * finds its device by path again on each call. A written report is recorded and given to the
 * device's handler, whose replies join the input queue that Read drains. One mutex guards devices,
 * queues and watcher, while handlers and watchers run with it released. Devices stay in the list
 * once added; unplugging only clears a flag, so their records and open counts survive it.
 */
#include "sim/FakeHidBus.h"

#include <chrono>

namespace zyn::sim
{
class FakeHidDeviceImpl final : public HidDevice
{
public:
    FakeHidDeviceImpl(std::shared_ptr<FakeHidBus> bus, std::string path) : m_bus(std::move(bus)), m_path(std::move(path))
    {
    }

    // Queues the handler's replies before returning, so a Read right after a Write finds them
    // waiting. The buffer must hold kReportSize bytes whatever length is passed; byte 0 is the
    // report id and is kept from the handler.
    int Write(const std::uint8_t* report, int) override
    {
        FakeHidBus::Handler handler;
        FakeHidBus::Piece piece{};
        {
            std::lock_guard lock(m_bus->m_mutex);
            FakeHidBus::Device* device = m_bus->Find(m_path);
            if (device == nullptr || !device->present)
            {
                m_error = "No such device";
                return -1;
            }
            device->written.emplace_back(report, report + kReportSize);
            // Copied so that it can run without the lock: the mutex is not recursive, and a
            // handler that calls back into the bus, for example Inject, would deadlock.
            handler = device->handler;
        }
        std::copy_n(report + 1, 64, piece.begin());
        std::vector<FakeHidBus::Piece> replies = handler ? handler(piece) : std::vector<FakeHidBus::Piece>{};
        {
            // The device is looked up afresh, because the lock was released while the handler ran.
            std::lock_guard lock(m_bus->m_mutex);
            if (FakeHidBus::Device* device = m_bus->Find(m_path))
                device->input.insert(device->input.end(), replies.begin(), replies.end());
        }
        m_bus->m_inputReady.notify_all();
        return kReportSize;
    }

    // Returns 64 for a report, 0 when the timeout passes and -1 once the device is gone. `data`
    // needs room for 64 bytes; no report id is put in front.
    int Read(std::uint8_t* data, int timeoutMs) override
    {
        std::unique_lock lock(m_bus->m_mutex);
        FakeHidBus::Device* device = nullptr;
        // Runs under the lock and leaves the current device in `device` for the code after the
        // wait. Absence counts as ready, so a blocked reader fails at once instead of sitting out
        // its timeout.
        const auto ready = [&] {
            device = m_bus->Find(m_path);
            return device == nullptr || !device->present || !device->input.empty();
        };
        if (!m_bus->m_inputReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return 0;
        if (device == nullptr || !device->present)
        {
            m_error = "No such device";
            return -1;
        }
        std::copy(device->input.front().begin(), device->input.front().end(), data);
        device->input.pop_front();
        return 64;
    }

    void Flush() override
    {
        std::lock_guard lock(m_bus->m_mutex);
        if (FakeHidBus::Device* device = m_bus->Find(m_path))
            device->input.clear();
    }

    std::string LastError() override { return m_error; }

private:
    std::shared_ptr<FakeHidBus> m_bus;
    std::string m_path;
    std::string m_error;
};

class FakeHidBackendImpl final : public HidBackend
{
public:
    explicit FakeHidBackendImpl(std::shared_ptr<FakeHidBus> bus) : m_bus(std::move(bus)) {}

    std::vector<HidDeviceInfo> Enumerate(int vendorId, int productId) override
    {
        std::lock_guard lock(m_bus->m_mutex);
        std::vector<HidDeviceInfo> found;
        for (const auto& device : m_bus->m_devices)
            if (device->present && device->info.vendorId == vendorId && device->info.productId == productId)
                found.push_back(device->info);
        return found;
    }

    std::unique_ptr<HidDevice> OpenPath(const std::string& path) override
    {
        std::lock_guard lock(m_bus->m_mutex);
        FakeHidBus::Device* device = m_bus->Find(path);
        // A device added with `openable` false fails here although Enumerate lists it. Only
        // successful opens are counted.
        if (device == nullptr || !device->present || !device->openable)
        {
            m_error = "Permission denied";
            return nullptr;
        }
        ++device->opens;
        return std::make_unique<FakeHidDeviceImpl>(m_bus, path);
    }

    std::string LastError() override { return m_error; }

    void Watch(ChangeHandler handler) override
    {
        std::lock_guard lock(m_bus->m_mutex);
        m_bus->m_watcher = std::move(handler);
    }

private:
    std::shared_ptr<FakeHidBus> m_bus;
    std::string m_error;
};

std::unique_ptr<HidBackend> FakeHidBus::MakeBackend()
{
    // shared_from_this needs a bus already owned by a shared_ptr; otherwise it throws
    // std::bad_weak_ptr. The back end and its handles then keep the bus alive.
    return std::make_unique<FakeHidBackendImpl>(shared_from_this());
}

// The caller must hold m_mutex. The pointer stays valid when m_devices grows, since each Device is
// its own allocation. With duplicate paths the first one added wins.
FakeHidBus::Device* FakeHidBus::Find(const std::string& path)
{
    for (auto& device : m_devices)
        if (device->info.path == path)
            return device.get();
    return nullptr;
}

const FakeHidBus::Device* FakeHidBus::Find(const std::string& path) const
{
    for (const auto& device : m_devices)
        if (device->info.path == path)
            return device.get();
    return nullptr;
}

// The device starts out present, but the watcher is not told. With an empty handler, writes are
// recorded and bring no replies.
void FakeHidBus::AddDevice(HidDeviceInfo info, Handler handler, bool openable)
{
    std::lock_guard lock(m_mutex);
    auto device = std::make_unique<Device>();
    device->info = std::move(info);
    device->handler = std::move(handler);
    device->openable = openable;
    m_devices.push_back(std::move(device));
}

void FakeHidBus::Unplug(const std::string& path)
{
    HidBackend::ChangeHandler watcher;
    HidDeviceInfo info;
    {
        std::lock_guard lock(m_mutex);
        Device* device = Find(path);
        if (device == nullptr)
            return;
        device->present = false;
        device->input.clear();
        info = device->info;
        // Copied so that the watcher runs unlocked and may call Enumerate or OpenPath, which take
        // the same mutex.
        watcher = m_watcher;
    }
    // All readers share one condition variable, so each must wake and check its own device;
    // notify_one could wake the wrong one.
    m_inputReady.notify_all();
    if (watcher)
        watcher(false, info);
}

void FakeHidBus::NotifyRemoval(HidDeviceInfo info)
{
    HidBackend::ChangeHandler watcher;
    {
        std::lock_guard lock(m_mutex);
        watcher = m_watcher;
    }
    if (watcher)
        watcher(false, info);
}

// Handles opened before an unplug work again after this, because they hold the path and not the
// device.
void FakeHidBus::Plug(const std::string& path)
{
    HidBackend::ChangeHandler watcher;
    HidDeviceInfo info;
    {
        std::lock_guard lock(m_mutex);
        Device* device = Find(path);
        if (device == nullptr)
            return;
        device->present = true;
        info = device->info;
        watcher = m_watcher;
    }
    if (watcher)
        watcher(true, info);
}

void FakeHidBus::Inject(const std::string& path, const Piece& piece)
{
    {
        std::lock_guard lock(m_mutex);
        if (Device* device = Find(path))
            device->input.push_back(piece);
    }
    m_inputReady.notify_all();
}

std::vector<std::vector<std::uint8_t>> FakeHidBus::Written(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const Device* device = Find(path);
    return device != nullptr ? device->written : std::vector<std::vector<std::uint8_t>>{};
}

// An unknown path gives 0, the same as a device with nothing queued.
std::size_t FakeHidBus::UnreadInput(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const Device* device = Find(path);
    return device != nullptr ? device->input.size() : 0;
}

int FakeHidBus::OpenCount(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const Device* device = Find(path);
    return device != nullptr ? device->opens : 0;
}
} // namespace zyn::sim
