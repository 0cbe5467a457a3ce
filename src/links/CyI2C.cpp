#include "links/CyI2C.h"

#include "links/LinkStreams.h"
#include "log/tostream.h"
#include "platform/Clock.h"
#include "platform/Profile.h"

#include <strings.h>

#include <string>

namespace
{
constexpr const char* kSection = "CyUSBI2C";
constexpr const char* kChannel = "Cypress USB I2C";
constexpr int kI2CInterface = 3;
constexpr int kOpenRetries = 6;
constexpr std::uint32_t kOpenRetryPauseMs = 500;

void Error(tostream& stream, const std::string& text)
{
    stream << LogError << text << LogNormal;
}

const char* BlockName(int block)
{
    switch (block)
    {
    case 0:
        return "SCB0";
    case 1:
        return "SCB1";
    case 2:
        return "MFG";
    default:
        return "Unknown serial block";
    }
}

const char* TypeName(int type)
{
    static constexpr const char* kNames[] = {"Disabled", "UART", "SPI", "I2C", "Jtag", "Mfg"};
    return type >= 0 && type < 6 ? kNames[type] : "Unknown device type";
}

const char* ClassName(int deviceClass)
{
    switch (deviceClass)
    {
    case 0:
        return "Disabled";
    case 2:
        return "Cdc";
    case 15:
        return "Phdc";
    case 255:
        return "Vendor";
    default:
        return "Unknown device class";
    }
}

// The library's texts are fixed-size fields: never read past them.
std::string FieldText(const char (&field)[kCyStringSize])
{
    std::size_t n = 0;
    while (n < sizeof field && field[n] != '\0')
        ++n;
    return std::string(field, n);
}
} // namespace

CyI2C::CyI2C(tostream* log)
{
    m_api.Clear();
    ReadSettings();
    m_traceLog = zyn::MakeTraceStream(m_debug != 0, log, kChannel);
    m_errorLog = zyn::MakeLinkStream(log, kChannel);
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

CyI2C::~CyI2C()
{
    Close();
    m_api.Unload();
    m_errorLog.reset();
    m_traceLog.reset();
}

void CyI2C::ReadSettings()
{
    const zyn::Profile& profile = zyn::GetProfile();
    m_debug = static_cast<int>(profile.GetProfileInt(kSection, "Debug", 0));
    m_retries = static_cast<int>(profile.GetProfileInt(kSection, "Retries", 5));
    m_speed = static_cast<int>(profile.GetProfileInt(kSection, "Speed", 100));
    m_vid = static_cast<int>(profile.GetProfileInt(kSection, "USBVID", 0));
    m_pid = static_cast<int>(profile.GetProfileInt(kSection, "USBPID", 0));
    m_instance = static_cast<int>(profile.GetProfileInt(kSection, "Instance", 0));
    m_serial = profile.GetProfileString(kSection, "Serial", "");
    m_timeout = static_cast<int>(profile.GetProfileInt(kSection, "Timeout", 500));
}

CString CyI2C::GetDescription()
{
    return CString(kChannel);
}

const GUID* CyI2C::GetDeviceInterfaceGuid()
{
    static const GUID guid{0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x59}};
    return &guid;
}

void* CyI2C::QueryInterface(const char* name)
{
    if (name != nullptr && strcasecmp(name, "GPIO") == 0)
        return static_cast<GPIO_Interface*>(this);
    return nullptr;
}

void CyI2C::Close()
{
    if (m_handle != nullptr && m_api.CyClose != nullptr)
    {
        const int status = m_api.CyClose(m_handle);
        if (status != 0)
            Error(*m_errorLog, std::string("Error: cannot close handle - ") + CyStatusText(status) + "\n");
    }
    m_handle = nullptr;
}

int CyI2C::Reset()
{
    const bool wasOpen = m_handle != nullptr;
    Close();
    m_api.Unload();
    m_api.Load(kSection);
    if (!m_api.IsComplete())
    {
        if (qv_streambuf* pane = m_errorLog->GetFormattingBuffer())
            pane->Show();
        Error(*m_errorLog, std::string("Error: cannot find or load file: ") + "CyUsbSerial.DLL" + "\n");
        return 1;
    }
    OpenDevice();
    if (m_handle != nullptr || !wasOpen)
        return m_handle != nullptr ? 0 : 1;
    for (int left = kOpenRetries - 1; left >= 0 && m_handle == nullptr; --left)
    {
        zyn::Sleep(kOpenRetryPauseMs);
        Error(*m_errorLog, "  (retrying device open: " + std::to_string(left) + " retries left)\n");
        OpenDevice();
    }
    return m_handle != nullptr ? 0 : 1;
}

int CyI2C::CyFindDevice(CyUsbSerialApi& api, tostream& trace, tostream& errors, int vid, int pid,
                        int instance, const CString& serial, int interfaceType)
{
    std::uint8_t count = 0;
    int status = api.CyGetListofDevices(&count);
    if (status != 0)
    {
        Error(errors, std::string("Error: cannot get list of devices - ") + CyStatusText(status) + "\n");
        return -1;
    }
    trace << static_cast<int>(count) << " devices found on USB\n";
    int chosen = -1;
    int candidates = 0;
    for (int index = 0; index < count; ++index)
    {
        CyDeviceInfo info{};
        status = api.CyGetDeviceInfo(static_cast<std::uint8_t>(index), &info);
        if (status != 0)
        {
            Error(errors, "Error: cannot get device info #" + std::to_string(index) + " - " +
                              CyStatusText(status) + "\n");
            continue;
        }
        const std::string serialNumber = FieldText(info.serialNum);
        trace << "Device: " << index << ", VID/PID: " << format("%#06hx/%#06hx", info.vid, info.pid)
              << ", block: " << BlockName(info.deviceBlock) << ", type: " << TypeName(info.deviceType[0])
              << ", class: " << ClassName(info.deviceClass[0])
              << "\n\tMfg: " << FieldText(info.manufacturerName)
              << ", Product: " << FieldText(info.productName) << "\n";
        if (!serialNumber.empty())
            trace << "\tSerial#: " << serialNumber << "\n";
        if (info.deviceType[0] != interfaceType)
            continue;
        if (vid != 0 && pid != 0)
        {
            if (info.vid != vid || info.pid != pid)
                continue;
            trace << "\tMatched VID/PID\n";
        }
        if (!serial.IsEmpty())
        {
            // Several devices with the serial number: the last one wins.
            if (serial.CompareNoCase(serialNumber.c_str()) == 0)
            {
                trace << "\tMatched serial#\n";
                chosen = index;
            }
        }
        else if (candidates++ == instance)
        {
            // Without a serial number the "Instance" setting picks among the
            // matching devices, counted from 0.
            chosen = index;
        }
    }
    return chosen;
}

void CyI2C::OpenDevice()
{
    const int index =
        CyFindDevice(m_api, *m_traceLog, *m_errorLog, m_vid, m_pid, m_instance, m_serial, kI2CInterface);
    if (index < 0)
    {
        Error(*m_errorLog, std::string("Error: no I2C devices found matching criteria:\n") +
                               "\tUSB VID/PID: " + format("%#04x/%#04x", m_vid, m_pid) + ", Serial#: " +
                               m_serial.GetString() + ", Instance: " + std::to_string(m_instance) + "\n");
        return;
    }
    *m_traceLog << "Opening device #" << index << "\n";
    int status = m_api.CyOpen(static_cast<std::uint8_t>(index), 0, &m_handle);
    if (status != 0)
    {
        Error(*m_errorLog, std::string("Error: cannot open device - ") + CyStatusText(status) + "\n");
        m_handle = nullptr;
        return;
    }
    if (m_debug != 0)
    {
        CyVersion version{};
        status = m_api.CyGetLibraryVersion(m_handle, &version);
        if (status != 0)
            Error(*m_errorLog,
                  std::string("Error: cannot get library version - ") + CyStatusText(status) + "\n");
        else
            *m_traceLog << "CyUsbSerial.DLL"
                        << " version: "
                        << format("%u.%u.%u.%u", version.majorVersion, version.minorVersion, version.patch,
                                  version.buildNumber)
                        << "\n";
        version = CyVersion{};
        status = m_api.CyGetFirmwareVersion(m_handle, &version);
        if (status != 0)
            Error(*m_errorLog,
                  std::string("Error: cannot get firmware version - ") + CyStatusText(status) + "\n");
        else
            *m_traceLog << "Firmware version: "
                        << format("%u.%u.%u.%u", version.majorVersion, version.minorVersion, version.patch,
                                  version.buildNumber)
                        << "\n";
    }
    SetI2CSpeed(m_speed);
}

void CyI2C::SetI2CSpeed(int kHz)
{
    if (m_handle == nullptr || !m_api.IsComplete())
    {
        Error(*m_errorLog, "Error: cannot set speed - device not open\n");
        return;
    }
    *m_traceLog << "Setting Speed: " << kHz << " KHz\n";
    CyI2cConfig config{};
    int status = m_api.CyGetI2cConfig(m_handle, &config);
    if (status != 0)
    {
        Error(*m_errorLog, std::string("Error: cannot get speed - ") + CyStatusText(status) + "\n");
        return;
    }
    config.frequency = static_cast<std::uint32_t>(kHz) * 1000u;
    status = m_api.CySetI2cConfig(m_handle, &config);
    if (status == 0)
        m_speed = kHz;
    else
        Error(*m_errorLog, std::string("Error: cannot set speed - ") + CyStatusText(status) + "\n");
}

bool CyI2C::Attempts(const char* failure, const std::function<int()>& attempt)
{
    for (int done = 1; done <= m_retries; ++done)
    {
        const int status = attempt();
        if (status == 0)
            return true;
        Error(*m_errorLog,
              std::string(failure) + CyStatusText(status) + (done < m_retries ? " - will retry\n" : "\n"));
        Reset();
        // A library that cannot be loaded again leaves nothing to call.
        if (!m_api.IsComplete())
            return false;
    }
    return false;
}

bool CyI2C::SubaddressBytes(int subaddr, std::vector<std::uint8_t>& bytes)
{
    if (subaddr > 0xFFFF)
    {
        Error(*m_errorLog, "Error: sub address too large, max is 0xFFFF\n");
        return false;
    }
    // Two-byte sub-addresses go low byte first on this bridge.
    bytes.push_back(static_cast<std::uint8_t>(subaddr & 0xFF));
    if (subaddr >= 256)
        bytes.push_back(static_cast<std::uint8_t>((subaddr >> 8) & 0xFF));
    return true;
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

int CyI2C::Send(const std::uint8_t*, std::uint8_t, int, int)
{
    Error(*m_errorLog, "Error: send function is obsolete and not supported\n");
    return 1;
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

int CyI2C::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return SendData(data, addr, subaddr, len);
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
    Error(*m_errorLog, format("Addr: %02x, SubAddr: %#x, Byte: %02x\n", addr, subaddr, value));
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
        Error(*m_errorLog, format("Addr: %02x, Bytes: %d\n", addr, len));
        return 1;
    }
    *m_traceLog << format("Read addr: %02x, Bytes: %d\n", addr, len) << HexDump(buf, count);
    return 0;
}
