/*
 * Forwards bus transactions to a link-interface model, giving writes the even address and reads
 * the odd one.
 */
#include "sim/I2CBusDevice.h"

namespace zyn::sim
{
void I2CBusDevice::BusWrite(std::uint8_t addr, const std::uint8_t* data, int count)
{
    const auto device = static_cast<std::uint8_t>(addr & 0xFE);
    if (count <= 0)
        return;
    // A lone register byte still goes out, as a SendData of length 0.
    if (count == 2)
        m_device.SendByteToAddr(device, data[0], data[1]);
    else
        m_device.SendData(data + 1, device, data[0], count - 1);
}

std::vector<std::uint8_t> I2CBusDevice::BusRead(std::uint8_t addr, int count)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count > 0 ? count : 0));
    if (bytes.empty() || m_device.ReadStr(static_cast<std::uint8_t>(addr | 1), bytes.data(), count) != 0)
        return {};
    return bytes;
}
} // namespace zyn::sim
