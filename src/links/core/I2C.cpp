#include "links/core/I2C.h"

#include "platform/Clock.h"

#include <vector>

I2C::~I2C() = default;

int I2C::SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf, int readLen)
{
    const auto writeAddr = static_cast<std::uint8_t>(addr & 0xFE);
    int status = 0;
    if (subaddr <= 255)
    {
        status = SendData(data, writeAddr, subaddr, len);
    }
    else
    {
        // Devices with two-byte sub-addresses take the high byte as the
        // sub-address and the low byte as the first data byte.
        const auto high = static_cast<std::uint8_t>((subaddr >> 8) & 0xFF);
        const auto low = static_cast<std::uint8_t>(subaddr & 0xFF);
        if (data != nullptr && len > 0)
        {
            std::vector<std::uint8_t> joined;
            joined.reserve(static_cast<std::size_t>(len) + 1);
            joined.push_back(low);
            joined.insert(joined.end(), data, data + len);
            status = SendData(joined.data(), writeAddr, high, len + 1);
        }
        else
        {
            status = SendData(&low, writeAddr, high, 1);
        }
    }
    if (status != 0)
        return status;
    zyn::Sleep(10);
    return ReadStr(static_cast<std::uint8_t>(addr | 1), buf, readLen);
}

int I2C::SendReadEx(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf, int readLen)
{
    return SendRead(addr, subaddr, data, len, buf, readLen);
}

bool I2C::IsInTransaction()
{
    return false;
}

int I2C::SelectDevice(std::string)
{
    return 0;
}

void I2C::SetPort(std::uint8_t) {}
void I2C::SetTimeout(int) {}
void I2C::SetSpeedSetting(int) {}

bool I2C::CanSetI2CSpeed()
{
    return false;
}

void I2C::SetI2CSpeed(int) {}

int I2C::GetI2CSpeed()
{
    return -1;
}

void I2C::SetWriteResponseInDriver(bool) {}

bool I2C::GetWriteResponseInDriver()
{
    return true;
}

int I2C::GetDriverType()
{
    return 0;
}

int I2C::GetMaxMsgSize()
{
    return -1;
}

const GUID* I2C::GetDeviceInterfaceGuid()
{
    static const GUID none{};
    return &none;
}

bool I2C::IsDevicePresent()
{
    return false;
}

void I2C::SetIgnoreAck(int ignore)
{
    m_ignoreAck = ignore;
}

void* I2C::QueryInterface(const char*)
{
    return nullptr;
}
