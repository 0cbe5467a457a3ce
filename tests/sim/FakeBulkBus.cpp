#include "sim/FakeBulkBus.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zyn::sim
{
class FakeBulkDeviceImpl final : public BulkDevice
{
public:
    explicit FakeBulkDeviceImpl(std::shared_ptr<FakeBulkBus> bus) : m_bus(std::move(bus)) {}

    int Transfer(int endpoint, std::uint8_t* data, int len, int) override
    {
        std::unique_lock lock(m_bus->m_mutex);
        if (!m_bus->m_present)
        {
            m_error = "No such device (it may have been disconnected)";
            return -1;
        }
        if ((endpoint & 0x80) != 0)
        {
            if (m_bus->m_pending.empty())
            {
                m_error = "Operation timed out";
                return -1;
            }
            std::vector<std::uint8_t>& packet = m_bus->m_pending.front();
            const int count = std::min(len, static_cast<int>(packet.size()));
            std::copy_n(packet.begin(), count, data);
            packet.erase(packet.begin(), packet.begin() + count);
            if (packet.empty())
                m_bus->m_pending.pop_front();
            return count;
        }
        m_bus->m_written.emplace_back(endpoint, std::vector<std::uint8_t>(data, data + len));
        lock.unlock();
        std::vector<ReplyChunk> replies = m_bus->m_responder.Feed(data, static_cast<std::size_t>(len));
        for (const ReplyChunk& chunk : replies)
        {
            if (chunk.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delayMs));
            std::lock_guard relock(m_bus->m_mutex);
            for (std::size_t offset = 0; offset < chunk.bytes.size(); offset += 64)
            {
                const std::size_t end = std::min(chunk.bytes.size(), offset + 64);
                m_bus->m_pending.emplace_back(chunk.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                              chunk.bytes.begin() + static_cast<std::ptrdiff_t>(end));
            }
        }
        return len;
    }

    int Control(const std::uint8_t*, std::uint8_t*, int, int) override
    {
        m_error = "Operation not supported or unimplemented on this platform";
        return -1;
    }
    int ClearHalt(int) override
    {
        std::lock_guard lock(m_bus->m_mutex);
        m_bus->m_pending.clear();
        return 0;
    }
    int MaxPacketSize(int) override { return 64; }
    std::string LastError() override { return m_error; }
    std::string Location() override { return FakeBulkBus::kLocation; }
    bool Gone() override
    {
        std::lock_guard lock(m_bus->m_mutex);
        return !m_bus->m_present;
    }

private:
    std::shared_ptr<FakeBulkBus> m_bus;
    std::string m_error;
};

class FakeBulkBackendImpl final : public BulkBackend
{
public:
    explicit FakeBulkBackendImpl(std::shared_ptr<FakeBulkBus> bus) : m_bus(std::move(bus)) {}

    std::unique_ptr<BulkDevice> Open(int vendorId, int productId) override
    {
        std::lock_guard lock(m_bus->m_mutex);
        if (!m_bus->m_present || vendorId != m_bus->m_vendorId || productId != m_bus->m_productId)
            return nullptr;
        ++m_bus->m_opens;
        m_bus->m_pending.clear();
        return std::make_unique<FakeBulkDeviceImpl>(m_bus);
    }
    std::string LastError() override { return "Device not found"; }
    void Watch(int vendorId, int productId, ChangeHandler handler) override
    {
        std::lock_guard lock(m_bus->m_mutex);
        const bool ours = vendorId == m_bus->m_vendorId && productId == m_bus->m_productId;
        m_bus->m_watcher = ours ? std::move(handler) : nullptr;
    }

private:
    std::shared_ptr<FakeBulkBus> m_bus;
};

FakeBulkBus::FakeBulkBus(Responder& responder, int vendorId, int productId)
    : m_responder(responder), m_vendorId(vendorId), m_productId(productId)
{
}

std::unique_ptr<BulkBackend> FakeBulkBus::MakeBackend()
{
    return std::make_unique<FakeBulkBackendImpl>(shared_from_this());
}

void FakeBulkBus::SetPresent(bool present)
{
    std::lock_guard lock(m_mutex);
    m_present = present;
}

void FakeBulkBus::Plug()
{
    {
        std::lock_guard lock(m_mutex);
        m_present = true;
    }
    Tell(true, kLocation);
}

void FakeBulkBus::Unplug()
{
    {
        std::lock_guard lock(m_mutex);
        m_present = false;
        m_pending.clear();
    }
    Tell(false, kLocation);
}

void FakeBulkBus::PlugOther(const std::string& location)
{
    Tell(true, location);
}

void FakeBulkBus::UnplugOther(const std::string& location)
{
    Tell(false, location);
}

void FakeBulkBus::Tell(bool arrival, const std::string& location)
{
    BulkBackend::ChangeHandler watcher;
    {
        std::lock_guard lock(m_mutex);
        watcher = m_watcher;
    }
    if (watcher)
        watcher(arrival, location);
}

bool FakeBulkBus::Watched() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_watcher);
}

std::vector<std::pair<int, std::vector<std::uint8_t>>> FakeBulkBus::Written() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

int FakeBulkBus::Opens() const
{
    std::lock_guard lock(m_mutex);
    return m_opens;
}
} // namespace zyn::sim
