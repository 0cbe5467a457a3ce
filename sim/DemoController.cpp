#include "sim/DemoController.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zyn::sim
{
namespace
{
constexpr std::uint8_t kStatus = 0x00;
constexpr std::uint8_t kBrightness = 0x20;
constexpr std::uint8_t kGamma = 0x22;
constexpr std::uint8_t kName = 0x30;
constexpr std::uint8_t kTemperature = 0x40;
constexpr std::uint8_t kSoftReset = 0xF0;
constexpr std::uint8_t kBusyBit = 0x01;
constexpr std::uint8_t kErrorBit = 0x80;
} // namespace

DemoController::DemoController(ProjectorModel& model) : m_model(model)
{
    PowerUp();
    m_temperatures[1] = 235;
    m_model.AttachBusDevice(kAddress, this);
}

DemoController::~DemoController()
{
    m_model.AttachBusDevice(kAddress, nullptr);
}

void DemoController::PowerUp()
{
    m_regs.fill(0);
    m_regs[kBrightness] = 0x80;
    m_regs[kGamma] = 0x00;
    m_regs[kGamma + 1] = 0xDC;
    std::memcpy(&m_regs[kName], "DEMO", 4);
}

void DemoController::BusWrite(std::uint8_t, const std::uint8_t* data, int count)
{
    std::lock_guard lock(m_mutex);
    if (count <= 0)
        return;
    if (data[0] == kStatus && (count == 1 || (count == 2 && data[1] == kStatus)))
    {
        // A status poll (the bridge's has a two-byte sub-address): the
        // register a command named stays where it was, so a hold-off wait
        // between a request and its reply does not lose it.
        m_statusPoll = true;
        return;
    }
    m_statusPoll = false;
    if (data[0] == kStatus)
        Store(data[1], data + 2, count - 2);
    else
        Store(data[0], data + 1, count - 1);
}

void DemoController::Store(std::uint8_t reg, const std::uint8_t* data, int count)
{
    m_pointer = reg;
    if (m_pointer == kSoftReset)
    {
        PowerUp();
        ++m_softResets;
        m_busy = m_busyMs > 0;
        m_busyFrom = zyn::GetTickCount();
        return;
    }
    if (count <= 0)
        return; // names the register for the read that follows
    if (m_pointer == kTemperature)
        m_sensor = data[0];
    else if (m_pointer != kStatus)
        for (int i = 0; i < count && m_pointer + i < 256; ++i)
            m_regs[static_cast<std::size_t>(m_pointer + i)] = data[i];
    m_busy = m_busyMs > 0;
    m_busyFrom = zyn::GetTickCount();
    if (m_writesUntilError > 0 && --m_writesUntilError == 0)
        m_regs[kStatus] |= kErrorBit;
}

std::uint8_t DemoController::Status() const
{
    const bool busy = m_busy && static_cast<std::uint32_t>(zyn::GetTickCount() - m_busyFrom) < m_busyMs;
    return static_cast<std::uint8_t>(m_regs[kStatus] | (busy ? kBusyBit : 0));
}

std::vector<std::uint8_t> DemoController::BusRead(std::uint8_t, int count)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> reply;
    if (count <= 0)
        return reply;
    if (std::exchange(m_statusPoll, false) || m_pointer == kStatus)
    {
        reply.push_back(Status());
        for (int i = 1; i < count; ++i)
            reply.push_back(m_regs[static_cast<std::size_t>(i & 0xFF)]);
        return reply;
    }
    reply.push_back(Status());
    if (m_pointer == kTemperature)
    {
        const auto found = m_temperatures.find(m_sensor);
        const auto value = static_cast<std::uint16_t>(found == m_temperatures.end() ? 0 : found->second);
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value)};
        for (int i = 1; i < count; ++i)
            reply.push_back(i <= 2 ? bytes[i - 1] : 0);
        return reply;
    }
    for (int i = 1; i < count; ++i)
        reply.push_back(m_regs[static_cast<std::size_t>((m_pointer + i - 1) & 0xFF)]);
    return reply;
}

std::uint8_t DemoController::Register(std::uint8_t reg) const
{
    std::lock_guard lock(m_mutex);
    return m_regs[reg];
}

std::vector<std::uint8_t> DemoController::Registers(std::uint8_t reg, int count) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(m_regs[static_cast<std::size_t>((reg + i) & 0xFF)]);
    return out;
}

void DemoController::SetRegister(std::uint8_t reg, std::uint8_t value)
{
    std::lock_guard lock(m_mutex);
    m_regs[reg] = value;
}

void DemoController::SetTemperature(std::uint8_t sensor, std::int16_t tenths)
{
    std::lock_guard lock(m_mutex);
    m_temperatures[sensor] = tenths;
}

int DemoController::SoftResets() const
{
    std::lock_guard lock(m_mutex);
    return m_softResets;
}

void DemoController::SetBusyMs(std::uint32_t ms)
{
    std::lock_guard lock(m_mutex);
    m_busyMs = ms;
}

void DemoController::RaiseErrorAfterWrites(int nth)
{
    std::lock_guard lock(m_mutex);
    m_writesUntilError = nth > 0 ? nth : 0;
}
} // namespace zyn::sim
