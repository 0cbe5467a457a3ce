#include "links/adapters/CyBridgeLink.h"

#include "links/core/LinkStreams.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/settings/Profile.h"

#include <strings.h>

#include <string>

namespace
{
constexpr int kOpenRetries = 6;
constexpr std::uint32_t kOpenRetryPauseMs = 500;

void ErrorTo(tostream& stream, const std::string& text)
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

CyBridgeLink::CyBridgeLink(tostream* log, const char* section, const char* channel, int defaultSpeed)
    : m_section(section)
{
    m_api.Clear();
    const zyn::Profile& profile = zyn::GetProfile();
    m_debug = static_cast<int>(profile.GetProfileInt(section, "Debug", 0));
    m_retries = static_cast<int>(profile.GetProfileInt(section, "Retries", 5));
    m_speed = static_cast<int>(profile.GetProfileInt(section, "Speed", defaultSpeed));
    m_vid = static_cast<int>(profile.GetProfileInt(section, "USBVID", 0));
    m_pid = static_cast<int>(profile.GetProfileInt(section, "USBPID", 0));
    m_instance = static_cast<int>(profile.GetProfileInt(section, "Instance", 0));
    m_serial = profile.GetProfileString(section, "Serial", "");
    m_timeout = static_cast<int>(profile.GetProfileInt(section, "Timeout", 500));
    m_traceLog = zyn::MakeTraceStream(m_debug != 0, log, channel);
    m_errorLog = zyn::MakeLinkStream(log, channel);
}

CyBridgeLink::~CyBridgeLink()
{
    Close();
    m_api.Unload();
    m_errorLog.reset();
    m_traceLog.reset();
}

void CyBridgeLink::Error(const std::string& text)
{
    ErrorTo(*m_errorLog, text);
}

int CyBridgeLink::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return SendData(data, addr, subaddr, len);
}

bool CyBridgeLink::OpenMatchingDevice(int interfaceType, const char* notFound)
{
    const int index =
        CyFindDevice(m_api, *m_traceLog, *m_errorLog, m_vid, m_pid, m_instance, m_serial, interfaceType);
    if (index < 0)
    {
        Error(std::string(notFound) + "\tUSB VID/PID: " + format("%#04x/%#04x", m_vid, m_pid) +
              ", Serial#: " + m_serial.GetString() + ", Instance: " + std::to_string(m_instance) + "\n");
        return false;
    }
    *m_traceLog << "Opening device #" << index << "\n";
    int status = m_api.CyOpen(static_cast<std::uint8_t>(index), 0, &m_handle);
    if (status != 0)
    {
        Error(std::string("Error: cannot open device - ") + CyStatusText(status) + "\n");
        m_handle = nullptr;
        return false;
    }
    if (m_debug != 0)
    {
        CyVersion version{};
        status = m_api.CyGetLibraryVersion(m_handle, &version);
        if (status != 0)
            Error(std::string("Error: cannot get library version - ") + CyStatusText(status) + "\n");
        else
            *m_traceLog << "CyUsbSerial.DLL"
                        << " version: "
                        << format("%u.%u.%u.%u", version.majorVersion, version.minorVersion, version.patch,
                                  version.buildNumber)
                        << "\n";
        version = CyVersion{};
        status = m_api.CyGetFirmwareVersion(m_handle, &version);
        if (status != 0)
            Error(std::string("Error: cannot get firmware version - ") + CyStatusText(status) + "\n");
        else
            *m_traceLog << "Firmware version: "
                        << format("%u.%u.%u.%u", version.majorVersion, version.minorVersion, version.patch,
                                  version.buildNumber)
                        << "\n";
    }
    return true;
}

const GUID* CyBridgeLink::GetDeviceInterfaceGuid()
{
    static const GUID guid{0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x59}};
    return &guid;
}

void* CyBridgeLink::QueryInterface(const char* name)
{
    if (name != nullptr && strcasecmp(name, "GPIO") == 0)
        return static_cast<GPIO_Interface*>(this);
    return nullptr;
}

void CyBridgeLink::Close()
{
    if (m_handle != nullptr && m_api.CyClose != nullptr)
    {
        const int status = m_api.CyClose(m_handle);
        if (status != 0)
            Error(std::string("Error: cannot close handle - ") + CyStatusText(status) + "\n");
    }
    m_handle = nullptr;
}

int CyBridgeLink::Reset()
{
    const bool wasOpen = m_handle != nullptr;
    Close();
    m_api.Unload();
    m_api.Load(m_section);
    if (!m_api.IsComplete())
    {
        if (qv_streambuf* pane = m_errorLog->GetFormattingBuffer())
            pane->Show();
        Error("Error: cannot find or load file: " + CyUsbSerialApi::FileAndSetting(m_section) + "\n");
        return 1;
    }
    OpenDevice();
    if (m_handle != nullptr || !wasOpen)
        return m_handle != nullptr ? 0 : 1;
    for (int left = kOpenRetries - 1; left >= 0 && m_handle == nullptr; --left)
    {
        zyn::Sleep(kOpenRetryPauseMs);
        Error("  (retrying device open: " + std::to_string(left) + " retries left)\n");
        OpenDevice();
    }
    return m_handle != nullptr ? 0 : 1;
}

int CyBridgeLink::CyFindDevice(CyUsbSerialApi& api, tostream& trace, tostream& errors, int vid, int pid,
                               int instance, const CString& serial, int interfaceType)
{
    std::uint8_t count = 0;
    int status = api.CyGetListofDevices(&count);
    if (status != 0)
    {
        ErrorTo(errors, std::string("Error: cannot get list of devices - ") + CyStatusText(status) + "\n");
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
            ErrorTo(errors, "Error: cannot get device info #" + std::to_string(index) + " - " +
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

bool CyBridgeLink::Attempts(const char* failure, const std::function<int()>& attempt)
{
    for (int done = 1; done <= m_retries; ++done)
    {
        const int status = attempt();
        if (status == 0)
            return true;
        Error(std::string(failure) + CyStatusText(status) + (done < m_retries ? " - will retry\n" : "\n"));
        Reset();
        // A library that cannot be loaded again leaves nothing to call.
        if (!m_api.IsComplete())
            return false;
    }
    return false;
}

bool CyBridgeLink::SubaddressBytes(int subaddr, std::vector<std::uint8_t>& bytes)
{
    if (subaddr > 0xFFFF)
    {
        Error("Error: sub address too large, max is 0xFFFF\n");
        return false;
    }
    // Two-byte sub-addresses go low byte first on this bridge.
    bytes.push_back(static_cast<std::uint8_t>(subaddr & 0xFF));
    if (subaddr >= 256)
        bytes.push_back(static_cast<std::uint8_t>((subaddr >> 8) & 0xFF));
    return true;
}

int CyBridgeLink::Send(const std::uint8_t*, std::uint8_t, int, int)
{
    Error("Error: send function is obsolete and not supported\n");
    return 1;
}
