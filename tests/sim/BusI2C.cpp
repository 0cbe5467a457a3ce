#include "sim/BusI2C.h"

#include <algorithm>

namespace zyn::sim
{
namespace
{
void PutSubAddress(std::vector<std::uint8_t>& bytes, int subaddr)
{
    if (subaddr > 0xFF)
        bytes.push_back(static_cast<std::uint8_t>(subaddr >> 8));
    bytes.push_back(static_cast<std::uint8_t>(subaddr));
}
} // namespace

int BusI2C::Reset()
{
    ++m_resets;
    return 0;
}

int BusI2C::Write(std::uint8_t addr, std::vector<std::uint8_t> bytes)
{
    Request request;
    request.protocol = "I2C";
    request.type = 0x02;
    request.addr = static_cast<std::uint8_t>(addr & 0xFE);
    request.write = bytes;
    request.raw = bytes;
    m_journal.Add(std::move(request));
    if (m_failure != 0)
        return m_failure;
    m_model.I2CWrite(addr, bytes.data(), static_cast<int>(bytes.size()));
    return 0;
}

int BusI2C::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    std::vector<std::uint8_t> bytes;
    PutSubAddress(bytes, subaddr);
    if (image && len > 0)
        bytes.insert(bytes.end(), image + subaddr, image + subaddr + len);
    return Write(addr, std::move(bytes));
}

int BusI2C::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    std::vector<std::uint8_t> bytes;
    PutSubAddress(bytes, subaddr);
    if (data && len > 0)
        bytes.insert(bytes.end(), data, data + len);
    return Write(addr, std::move(bytes));
}

int BusI2C::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return SendData(data, addr, subaddr, len);
}

int BusI2C::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    return SendData(&value, addr, subaddr, 1);
}

int BusI2C::ReadByte(std::uint8_t addr)
{
    std::uint8_t value = 0;
    return ReadStr(addr, &value, 1) == 0 ? value : 0;
}

int BusI2C::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    Request request;
    request.protocol = "I2C";
    request.type = 0x04;
    request.addr = addr;
    request.readCount = len;
    m_journal.Add(std::move(request));
    if (m_failure != 0)
        return m_failure;
    const std::vector<std::uint8_t> reply = m_model.I2CRead(addr, len);
    std::copy_n(reply.begin(),
                std::min<std::size_t>(reply.size(), static_cast<std::size_t>(std::max(len, 0))), buf);
    return 0;
}
} // namespace zyn::sim
