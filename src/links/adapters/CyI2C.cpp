#include "links/adapters/CyI2C.h"

#include "log/streams/tostream.h"

#include <algorithm>
#include <string>

namespace
{
constexpr const char* kCyI2CChannel = "Cypress USB I2C";
constexpr int kI2CInterface = 3;
} // namespace

CyI2C::CyI2C(tostream* log) : CyBridgeLink(log, "CyUSBI2C", kCyI2CChannel, 100)
{
    *m_traceLog << LogUnderline << LogBold << "Settings" << LogPlain << "\n"
                << "CyUSBI2C\\Debug:    " << (m_debug != 0 ? "On" : "Off") << "\n"
                << "CyUSBI2C\\USBVID:   " << format("%#06x", m_vid) << "\n"
                << "CyUSBI2C\\USBPID:   " << format("%#06x", m_pid) << "\n"
                << "CyUSBI2C\\Instance: " << m_instance << "\n"
                << "CyUSBI2C\\Serial#:  " << (m_serial.IsEmpty() ? "<not configured>" : m_serial.GetString())
                << "\n"
                << "CyUSBI2C\\Speed:    " << m_speed << " KHz\n"
                << "CyUSBI2C\\Timeout:  " << m_timeout << " ms\n\n";
}

void CyI2C::OpenDevice()
{
    if (OpenMatchingDevice(kI2CInterface, "Error: no I2C devices found matching criteria:\n"))
        SetI2CSpeed(m_speed);
}

void CyI2C::SetI2CSpeed(int kHz)
{
    if (m_handle == nullptr || !m_api.IsComplete())
    {
        Error("Error: cannot set speed - device not open\n");
        return;
    }
    *m_traceLog << "Setting Speed: " << kHz << " KHz\n";
    CyI2cConfig config{};
    int status = m_api.CyGetI2cConfig(m_handle, &config);
    if (status != 0)
    {
        Error(std::string("Error: cannot get speed - ") + CyStatusText(status) + "\n");
        return;
    }
    config.frequency = static_cast<std::uint32_t>(kHz) * 1000u;
    status = m_api.CySetI2cConfig(m_handle, &config);
    if (status == 0)
        m_speed = kHz;
    else
        Error(std::string("Error: cannot set speed - ") + CyStatusText(status) + "\n");
}

int CyI2C::Write(std::uint8_t addr, std::vector<std::uint8_t>& bytes)
{
    return Attempts("Error: Write failed - ",
                    [&]()
                    {
                        CyI2cDataConfig config{static_cast<std::uint8_t>((addr >> 1) & 0x7F), true, false};
                        CyDataBuffer buffer{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0};
                        return m_api.CyI2cWrite(m_handle, &config, &buffer,
                                                static_cast<std::uint32_t>(m_timeout));
                    })
               ? 0
               : 1;
}

int CyI2C::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    if (!m_api.IsComplete())
        return 1;
    std::vector<std::uint8_t> bytes;
    if (!SubaddressBytes(subaddr, bytes))
        return 1;
    if (data != nullptr && len > 0)
        bytes.insert(bytes.end(), data, data + len);
    *m_traceLog << format("Write addr: %02x, SubAddr: %#x, Bytes: %u\n", addr, subaddr,
                          static_cast<unsigned>(bytes.size()))
                << HexDump(bytes.data(), bytes.size());
    if (Write(addr, bytes) == 0)
        return 0;
    *m_errorLog << LogError
                << format("Addr: %02x, SubAddr: %#x, Bytes: %u\n", addr, subaddr,
                          static_cast<unsigned>(bytes.size()))
                << HexDump(bytes.data(), bytes.size()) << LogNormal;
    return 1;
}

int CyI2C::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    if (!m_api.IsComplete())
        return 1;
    std::vector<std::uint8_t> bytes;
    if (!SubaddressBytes(subaddr, bytes))
        return 1;
    bytes.push_back(value);
    *m_traceLog << format("Write addr: %02x, SubAddr: %#x, Byte: %02x\n", addr, subaddr, value);
    if (Write(addr, bytes) == 0)
        return 0;
    Error(format("Addr: %02x, SubAddr: %#x, Byte: %02x\n", addr, subaddr, value));
    return 1;
}

int CyI2C::ReadByte(std::uint8_t addr)
{
    if (!m_api.IsComplete())
        return 1;
    std::uint8_t value = 0;
    const bool read = Attempts(
        "Error: Read failed - ",
        [&]()
        {
            CyI2cDataConfig config{static_cast<std::uint8_t>((addr >> 1) & 0x7F), true, false};
            CyDataBuffer buffer{&value, 1, 0};
            return m_api.CyI2cRead(m_handle, &config, &buffer, static_cast<std::uint32_t>(m_timeout));
        });
    if (!read)
        return 1;
    *m_traceLog << format("Read addr: %02x, Byte: %02x\n", addr, value);
    return value;
}

int CyI2C::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    if (!m_api.IsComplete())
        return 1;
    const std::uint32_t count = static_cast<std::uint32_t>(std::max(len, 0));
    const bool read = Attempts(
        "Error: Read failed - ",
        [&]()
        {
            CyI2cDataConfig config{static_cast<std::uint8_t>((addr >> 1) & 0x7F), true, false};
            CyDataBuffer buffer{buf, count, 0};
            return m_api.CyI2cRead(m_handle, &config, &buffer, static_cast<std::uint32_t>(m_timeout));
        });
    if (!read)
    {
        Error(format("Addr: %02x, Bytes: %d\n", addr, len));
        return 1;
    }
    *m_traceLog << format("Read addr: %02x, Bytes: %d\n", addr, len) << HexDump(buf, count);
    return 0;
}

CString CyI2C::GetDescription()
{
    return CString(kCyI2CChannel);
}
