/*
 * Routes each simulated I2C transaction to the bus device attached at its address, or else to a
 * register space made on first use. There a write loads the pointer and stores what follows, and a
 * read goes on from wherever the pointer stands. One recursive mutex covers devices, hooks and
 * counters and stays held while hooks and bus devices run, so these may call the model again on
 * the same thread but must not wait for another thread that needs it.
 */
#include "sim/ProjectorModel.h"

namespace zyn::sim
{
namespace
{
std::uint8_t BusAddress(std::uint8_t addr)
{
    return static_cast<std::uint8_t>(addr & 0xFE);
}
} // namespace

ProjectorModel::Device& ProjectorModel::DeviceAt(std::uint8_t addr)
{
    // A new address gets a null slot here, filled below. Bit 0 is dropped first, so 0x34 and 0x35
    // share one space.
    auto& slot = m_devices[BusAddress(addr)];
    if (!slot)
        slot = std::make_unique<Device>();
    return *slot;
}

const ProjectorModel::Device* ProjectorModel::FindDevice(std::uint8_t addr) const
{
    auto it = m_devices.find(BusAddress(addr));
    return it == m_devices.end() ? nullptr : it->second.get();
}

void ProjectorModel::SetSubaddressWidth(std::uint8_t addr, int width)
{
    std::lock_guard lock(m_mutex);
    DeviceAt(addr).width = width == 2 ? 2 : 1;
}

void ProjectorModel::AttachBusDevice(std::uint8_t addr, BusDevice* device)
{
    // The register space at the address is kept but hidden from transactions, and comes back when
    // the device is detached; Peek and Poke reach it throughout.
    std::lock_guard lock(m_mutex);
    if (device)
        m_busDevices[addr & 0xFE] = device;
    else
        m_busDevices.erase(addr & 0xFE);
}

void ProjectorModel::CloseBus()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

bool ProjectorModel::Acknowledges(std::uint8_t addr) const
{
    std::lock_guard lock(m_mutex);
    return !m_closed || m_busDevices.contains(BusAddress(addr));
}

void ProjectorModel::I2CWrite(std::uint8_t addr, const std::uint8_t* data, int count)
{
    std::lock_guard lock(m_mutex);
    if (const auto bus = m_busDevices.find(addr & 0xFE); bus != m_busDevices.end())
    {
        bus->second->BusWrite(addr, data, count);
        return;
    }
    if (m_closed)
        return;
    Device& dev = DeviceAt(addr);
    int i = 0;
    if (count > 0)
    {
        if (dev.width == 2)
        {
            // With width 2, 01 FF AA BB stores AA at 0x01FF and BB at 0x0200; a lone 01 leaves the
            // pointer at 0x0100.
            std::uint16_t ptr = static_cast<std::uint16_t>(data[0] << 8);
            if (count > 1)
                ptr = static_cast<std::uint16_t>(ptr | data[1]);
            dev.pointer = ptr;
            i = count > 1 ? 2 : 1;
        }
        else
        {
            dev.pointer = data[0];
            i = 1;
        }
    }
    for (; i < count; ++i)
    {
        dev.regs[dev.pointer] = data[i];
        // The byte is already stored when the hook runs, so a Peek from the hook sees the new
        // value.
        if (m_writeHook)
            m_writeHook(BusAddress(addr), dev.pointer, data[i]);
        // The pointer is 16 bits wide, so it wraps from 0xFFFF to 0 and stays inside the array.
        ++dev.pointer;
        ++m_bytesWritten;
    }
}

std::vector<std::uint8_t> ProjectorModel::I2CRead(std::uint8_t addr, int count)
{
    std::lock_guard lock(m_mutex);
    if (const auto bus = m_busDevices.find(addr & 0xFE); bus != m_busDevices.end())
        return bus->second->BusRead(addr, count);
    if (m_closed)
        return {};
    Device& dev = DeviceAt(addr);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
    {
        std::uint8_t value = dev.regs[dev.pointer];
        // A replaced value goes to the reader alone; the stored byte stays as it was.
        if (m_readHook)
            value = m_readHook(BusAddress(addr), dev.pointer, value);
        out.push_back(value);
        ++dev.pointer;
    }
    return out;
}

std::uint8_t ProjectorModel::Peek(std::uint8_t addr, std::uint16_t reg) const
{
    std::lock_guard lock(m_mutex);
    // Looking does not create a device; an address without one reads as 0.
    const Device* dev = FindDevice(addr);
    return dev ? dev->regs[reg] : 0;
}

std::vector<std::uint8_t> ProjectorModel::Peek(std::uint8_t addr, std::uint16_t reg, int count) const
{
    std::lock_guard lock(m_mutex);
    const Device* dev = FindDevice(addr);
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(dev ? dev->regs[static_cast<std::uint16_t>(reg + i)] : 0);
    return out;
}

void ProjectorModel::Poke(std::uint8_t addr, std::uint16_t reg, std::uint8_t value)
{
    std::lock_guard lock(m_mutex);
    DeviceAt(addr).regs[reg] = value;
}

void ProjectorModel::Poke(std::uint8_t addr, std::uint16_t reg, const std::vector<std::uint8_t>& values)
{
    std::lock_guard lock(m_mutex);
    Device& dev = DeviceAt(addr);
    for (std::size_t i = 0; i < values.size(); ++i)
        dev.regs[static_cast<std::uint16_t>(reg + i)] = values[i];
}

std::uint16_t ProjectorModel::Pointer(std::uint8_t addr) const
{
    std::lock_guard lock(m_mutex);
    const Device* dev = FindDevice(addr);
    return dev ? dev->pointer : 0;
}

void ProjectorModel::SetWriteHook(WriteHook hook)
{
    std::lock_guard lock(m_mutex);
    m_writeHook = std::move(hook);
}

void ProjectorModel::SetReadHook(ReadHook hook)
{
    std::lock_guard lock(m_mutex);
    m_readHook = std::move(hook);
}

std::uint64_t ProjectorModel::BytesWritten() const
{
    std::lock_guard lock(m_mutex);
    return m_bytesWritten;
}
} // namespace zyn::sim
