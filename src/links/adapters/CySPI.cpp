#include "links/adapters/CySPI.h"

#include "log/streams/tostream.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <string>

namespace
{
constexpr const char* kCySpiSection = "CyUSBSPI";
constexpr const char* kCySpiChannel = "Cypress USB SPI";
constexpr int kSPIInterface = 2;
} // namespace

CySPI::CySPI(tostream* log) : CyBridgeLink(log, kCySpiSection, kCySpiChannel, 3000)
{
    const zyn::Profile& profile = zyn::GetProfile();
    m_dataWidth = static_cast<int>(profile.GetProfileInt(kCySpiSection, "DataWidth", 8));
    m_protocol = static_cast<int>(profile.GetProfileInt(kCySpiSection, "Protocol", 0));
    m_continuousMode = static_cast<int>(profile.GetProfileInt(kCySpiSection, "ContinuousMode", 1));
    m_msbFirst = static_cast<int>(profile.GetProfileInt(kCySpiSection, "MsbFirst", 1));
    m_selectPrecede = static_cast<int>(profile.GetProfileInt(kCySpiSection, "SelectPrecede", 0));
    m_clockPhase = static_cast<int>(profile.GetProfileInt(kCySpiSection, "ClockPhase", 0));
    m_clockPolarity = static_cast<int>(profile.GetProfileInt(kCySpiSection, "ClockPolarity", 0));

    *m_traceLog << LogUnderline << LogBold << "Settings" << LogPlain << "\n"
                << "CyUSBSPI\\Debug:          " << (m_debug != 0 ? "On" : "Off") << "\n"
                << "CyUSBSPI\\USBVID:         " << format("%#06x", m_vid) << "\n"
                << "CyUSBSPI\\USBPID:         " << format("%#06x", m_pid) << "\n"
                << "CyUSBSPI\\Instance:       " << m_instance << "\n"
                << "CyUSBSPI\\Serial#:        "
                << (m_serial.IsEmpty() ? "<not configured>" : m_serial.GetString()) << "\n"
                << "CyUSBSPI\\Speed:          " << m_speed << " KHz\n"
                << "CyUSBSPI\\DataWidth:      " << m_dataWidth << " bits\n"
                << "CyUSBSPI\\Protocol:       " << m_protocol << "\n"
                << "CyUSBSPI\\ContinuousMode: " << m_continuousMode << "\n"
                << "CyUSBSPI\\MSBFirst:       " << m_msbFirst << "\n"
                << "CyUSBSPI\\SelectPrecede:  " << m_selectPrecede << "\n"
                << "CyUSBSPI\\ClockPhase:     " << m_clockPhase << "\n"
                << "CyUSBSPI\\ClockPolarity:  " << m_clockPolarity << "\n"
                << "CyUSBSPI\\Timeout:        " << m_timeout << " ms\n\n";
}

CString CySPI::GetDescription()
{
    return CString(kCySpiChannel);
}

void CySPI::OpenDevice()
{
    if (OpenMatchingDevice(kSPIInterface, "Error: no SPI devices found matching criteria:\n"))
        ApplyConfig();
}

bool CySPI::ApplyConfig()
{
    if (!m_api.IsComplete())
        return false;
    CySpiConfig config{};
    config.frequency = static_cast<std::uint32_t>(m_speed) * 1000u;
    config.dataWidth = static_cast<std::uint8_t>(m_dataWidth);
    config.protocol = m_protocol;
    config.isMsbFirst = m_msbFirst != 0;
    config.isMaster = true;
    config.isContinuousMode = m_continuousMode != 0;
    config.isSelectPrecede = m_selectPrecede != 0;
    config.isCpha = m_clockPhase != 0;
    config.isCpol = m_clockPolarity != 0;
    const int status = m_api.CySetSpiConfig(m_handle, &config);
    if (status == 0)
        return true;
    Error(std::string("Error: cannot set configuration - ") + CyStatusText(status) + "\n");
    return false;
}

void CySPI::SetI2CSpeed(int kHz)
{
    if (m_handle == nullptr)
    {
        Error("Error: cannot set speed - device not open\n");
        return;
    }
    const int old = m_speed;
    m_speed = kHz;
    if (ApplyConfig())
    {
        *m_traceLog << "Speed is now: " << kHz << " KHz\n";
        return;
    }
    m_speed = old;
    Error("Error: cannot set speed\n");
}

bool CySPI::Transfer(const char* failure, std::uint8_t* read, int readLen, std::vector<std::uint8_t>* write)
{
    return Attempts(
        failure,
        [&]()
        {
            CyDataBuffer readBuffer{read, static_cast<std::uint32_t>(std::max(readLen, 0)), 0};
            CyDataBuffer writeBuffer{write != nullptr ? write->data() : nullptr,
                                     write != nullptr ? static_cast<std::uint32_t>(write->size()) : 0u, 0};
            return m_api.CySpiReadWrite(m_handle, read != nullptr && readLen > 0 ? &readBuffer : nullptr,
                                        write != nullptr ? &writeBuffer : nullptr,
                                        static_cast<std::uint32_t>(m_timeout));
        });
}

int CySPI::SendData(const std::uint8_t* data, std::uint8_t, int subaddr, int len)
{
    if (!m_api.IsComplete())
        return 1;
    std::vector<std::uint8_t> bytes;
    if (!SubaddressBytes(subaddr, bytes))
        return 1;
    if (data != nullptr && len > 0)
        bytes.insert(bytes.end(), data, data + len);
    *m_traceLog << format("Write SubAddr: %#x, Bytes: %u\n", subaddr, static_cast<unsigned>(bytes.size()))
                << HexDump(bytes.data(), bytes.size());
    if (Transfer("Error: Write failed - ", nullptr, 0, &bytes))
        return 0;
    *m_errorLog << LogError
                << format("SubAddr: %#x, Bytes: %u\n", subaddr, static_cast<unsigned>(bytes.size()))
                << HexDump(bytes.data(), bytes.size()) << LogNormal;
    return 1;
}

int CySPI::SendByteToAddr(std::uint8_t, int subaddr, std::uint8_t value)
{
    if (!m_api.IsComplete())
        return 1;
    std::vector<std::uint8_t> bytes;
    if (!SubaddressBytes(subaddr, bytes))
        return 1;
    bytes.push_back(value);
    *m_traceLog << format("Write SubAddr: %#x, Byte: %02x\n", subaddr, value);
    if (Transfer("Error: Write failed - ", nullptr, 0, &bytes))
        return 0;
    Error(format("SubAddr: %#x, Byte: %02x\n", subaddr, value));
    return 1;
}

int CySPI::ReadByte(std::uint8_t)
{
    if (!m_api.IsComplete())
        return 1;
    std::uint8_t value = 0;
    if (!Transfer("Error: Read failed - ", &value, 1, nullptr))
        return 1;
    *m_traceLog << format("Read byte: %02x\n", value);
    return value;
}

int CySPI::ReadStr(std::uint8_t, std::uint8_t* buf, int len)
{
    if (!m_api.IsComplete())
        return 1;
    if (!Transfer("Error: Read failed - ", buf, len, nullptr))
    {
        Error(format("Reading bytes: %d\n", len));
        return 1;
    }
    *m_traceLog << format("Read Bytes: %d\n", len)
                << HexDump(buf, static_cast<std::size_t>(std::max(len, 0)));
    return 0;
}

int CySPI::SendRead(std::uint8_t, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                    int readLen)
{
    if (!m_api.IsComplete())
        return 1;
    std::vector<std::uint8_t> bytes;
    if (!SubaddressBytes(subaddr, bytes))
        return 1;
    if (data != nullptr && len > 0)
        bytes.insert(bytes.end(), data, data + len);
    *m_traceLog << format("Write SubAddr: %#x, Bytes: %u\n", subaddr, static_cast<unsigned>(bytes.size()))
                << HexDump(bytes.data(), bytes.size());
    if (!Transfer("Error: Read/Write failed - ", buf, buf != nullptr ? readLen : 0, &bytes))
    {
        Error(format("Reading bytes: %d\n", readLen));
        return 1;
    }
    *m_traceLog << format("Read Bytes: %d\n", readLen)
                << HexDump(buf, buf != nullptr ? static_cast<std::size_t>(std::max(readLen, 0)) : 0);
    return 0;
}
