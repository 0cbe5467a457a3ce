#include "links/adapters/I2CPro.h"

#include "links/core/LinkStreams.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr const char* kI2CProSection = "I2CPro";
constexpr const char* kI2CProChannel = "I2C Tools: USB-to-I2C Pro";
constexpr const char* kDefaultWebAddress = "the I2C Tools web site";
constexpr int kSearchAttempts = 50;
constexpr std::uint32_t kSearchPauseMs = 100;
} // namespace

I2CPro::I2CPro(tostream* log) : I2CPro(log, I2CProLibrary::User::Plain) {}

I2CPro::I2CPro(tostream* log, I2CProLibrary::User user) : m_library(I2CProLibrary::Instance(user))
{
    ReadSettings();
    m_traceLog = zyn::MakeTraceStream(m_debug != 0, log, kI2CProChannel);
    m_errorLog = zyn::MakeLinkStream(log, kI2CProChannel);
    *m_traceLog << LogUnderline << "Registry Settings" << LogPlain << "\n"
                << "I2CPro\\Debug:        " << (m_debug != 0 ? "on" : "off") << "\n"
                << "I2CPro\\SerialNumber: " << m_serialNumber << "\n"
                << "I2CPro\\Speed:        " << m_speed << "\n"
                << "I2CPro\\IgnoreAck:    " << (m_ignoreAck != 0 ? "true" : "false") << "\n\n";
}

I2CPro::~I2CPro()
{
    // The library stays loaded: it belongs to the process.
    m_errorLog.reset();
    m_traceLog.reset();
}

void I2CPro::ReadSettings()
{
    const zyn::Profile& profile = zyn::GetProfile();
    m_debug = static_cast<int>(profile.GetProfileInt(kI2CProSection, "Debug", 0));
    m_serialNumber = static_cast<int>(profile.GetProfileInt(kI2CProSection, "SerialNumber", 0));
    m_speed = static_cast<int>(profile.GetProfileInt(kI2CProSection, "Speed", 100));
    m_ignoreAck = static_cast<int>(profile.GetProfileInt(kI2CProSection, "IgnoreAck", 1));
}

CString I2CPro::StatusText(int code)
{
    switch (code)
    {
    case 0:
        return CString("");
    case 0x01:
        return CString("0x01: Address not Acknowledged");
    case 0x02:
        return CString("0x02: Data not Acknowledged");
    case 0x07:
        return CString("0x07: Arbitration lost");
    case 0x08:
        return CString("0x08: I2C Time Out");
    case 0x0A:
        return CString("0x0A: Transmission aborted");
    case 0x0B:
        return CString("0x0B: Message sent but a Nack was encountered");
    case 0x80:
        return CString("0x80: Unsupported function (make sure you have the latest firmware)");
    case 0xFF:
        return CString("0xFF: Hardware not detected or USB error");
    default:
        return CString::Formatted("%x: Unknown return code", static_cast<unsigned>(code));
    }
}

std::string I2CPro::FormatDllVersion(int version)
{
    return format("%d.%d.%d.%d", (version >> 12) & 0xF, (version >> 8) & 0xF, (version >> 4) & 0xF,
                  version & 0xF);
}

std::string I2CPro::FormatRevision(std::uint8_t revision)
{
    return format("%d.%d", (revision >> 4) & 0xF, revision & 0xF);
}

CString I2CPro::GetDescription()
{
    return CString(kI2CProChannel);
}

void I2CPro::StatusReport(const char* message, int code)
{
    LogErrorBanner report(*m_errorLog, message);
    *m_errorLog << StatusText(code) << "\n";
}

bool I2CPro::FindAdapters(int& count)
{
    for (int attempt = 1; attempt <= kSearchAttempts; ++attempt)
    {
        count = m_library.GetNumberOfDevices();
        // A negative count is no adapter: it must never size the serial list.
        if (count < 0)
            count = 0;
        if (count != 0)
        {
            *m_traceLog << count << " USB-to-I2C device" << (count == 1 ? "" : "s") << " found on USB bus ("
                        << attempt << ")\n";
            return true;
        }
        zyn::Sleep(kSearchPauseMs);
    }
    LogErrorBanner report(*m_errorLog, "No USB-to-I2C Adapters found on the USB bus!");
    return false;
}

int I2CPro::Reset()
{
    m_library.Unload();
    m_library.Load();
    if (!m_library.IsComplete())
    {
        const std::string file = I2CProLibrary::FileAndSetting();
        LogErrorBanner report(*m_errorLog, "Cannot load USB-to-I2C Pro library");
        *m_errorLog << "Cannot find or load file: " << file << "\n";
        const CString web = zyn::GetProfile().GetProfileString(kI2CProSection, "WebAddress", kDefaultWebAddress);
        CString text = CString("ERROR: USB-to-I2C Pro library ") + file.c_str() + " not found.  Refer to ";
        text += web;
        zyn::AfxMessageBox(text, zyn::MB_OK);
        return 1;
    }

    int count = 0;
    if (!FindAdapters(count))
        return 1;

    std::vector<int> serials(static_cast<std::size_t>(count), 0);
    m_library.GetSerialNumbers(serials.data());
    *m_traceLog << LogUnderline << "Serial Numbers" << LogPlain << "\n";
    bool found = false;
    for (std::size_t i = 0; i < serials.size(); ++i)
    {
        *m_traceLog << static_cast<int>(i) << ": " << serials[i] << "\n";
        found = found || serials[i] == m_serialNumber;
    }
    if (!found && m_serialNumber != 0)
    {
        LogErrorBanner report(*m_traceLog, "Specified serial number not found!");
        *m_traceLog << "Serial number specified by registry setting was not found on the USB bus\n"
                       "Randomly choosing the first serial number found to continue...\n";
    }
    if (m_serialNumber == 0 || !found || count <= 1)
        m_serialNumber = serials[0];
    *m_traceLog << "Selecting USB-to-I2C Adapter serial number: " << m_serialNumber << "\n";

    if (m_library.SelectBySerialNumber(m_serialNumber) == 0)
    {
        LogErrorBanner report(*m_errorLog, "SelectBySerialNumber function failed");
        *m_errorLog << "Serial Number: " << m_serialNumber << " not found on the USB bus!"
                    << "\n";
    }
    if (m_library.Enable_I2C() == 0)
        LogErrorBanner report(*m_errorLog, "Enable_I2C function failed");

    const int dllVersion = m_library.Get_DLL_Version();
    const std::uint8_t revision = m_library.GetFirmwareRevision();
    *m_traceLog << "USBtoI2Cpro.dll"
                << " version: " << FormatDllVersion(dllVersion) << ", revision: " << FormatRevision(revision)
                << "\n";

    SetI2CSpeed(m_speed);
    SetIgnoreAck(m_ignoreAck);
    return 0;
}

void I2CPro::SetI2CSpeed(int kHz)
{
    m_speed = kHz;
    *m_traceLog << "Setting I2CPro Speed: " << kHz << " kHz"
                << "\n";
    if (!m_library.IsComplete())
        return;
    const int hz = m_library.SetI2CFrequency(kHz);
    if (hz == kHz * 1000)
        return;
    LogWarningBanner warning(*m_errorLog, "I2C speed not supported by adapter!");
    *m_errorLog << "Adapter using speed: " << hz / 1000.0 << " kHz"
                << "\n";
    m_speed = hz / 1000;
}

void I2CPro::SetIgnoreAck(int ignore)
{
    m_ignoreAck = ignore;
    *m_traceLog << "Setting I2CPro Ignore Ack: " << (ignore != 0 ? "True" : "False") << "\n";
    if (!m_library.IsComplete())
        return;
    const int code = m_library.I2CIgnoreAck(ignore != 0 ? 1 : 0);
    if (code != 0)
        StatusReport("I2CIgnoreAck function failed", code);
}

int I2CPro::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    if (!m_library.IsComplete())
        return 1;
    const std::uint8_t* data = image + subaddr;
    const std::size_t shown = static_cast<std::size_t>(std::max(len, 0));
    if (m_debug != 0)
        *m_traceLog << format("Write addr: %02x, SubAddr: %#x, Bytes: %d\n", addr, subaddr, len)
                    << HexDump(data, shown);
    const int code = m_library.I2CWriteArray(addr, subaddr, len, data);
    if (code == 0)
        return 0;
    LogErrorBanner report(*m_errorLog, "I2CWriteArray function failed");
    *m_errorLog << StatusText(code) << "\n"
                << format("Addr: %02x, SubAddr: %#x, Bytes: %d\n", addr, subaddr, len)
                << HexDump(data, shown);
    return 1;
}

int I2CPro::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    if (!m_library.IsComplete())
        return 1;
    const std::size_t size = static_cast<std::size_t>(std::max(len, 0));
    if (m_debug != 0)
        *m_traceLog << format("Write addr: %02x, SubAddr: %#x, Bytes: %d\n", addr, subaddr, len)
                    << HexDump(data, size);
    if (subaddr > 0xFFFF)
    {
        LogErrorBanner report(*m_errorLog, "I2CPro::SendData Error: sub address too large, max is 0xFFFF");
        return 1;
    }
    int sub = subaddr;
    int count = len;
    const std::uint8_t* bytes = data;
    std::vector<std::uint8_t> buffer;
    if (subaddr >= 256)
    {
        // The adapter sends one sub-address byte: the high one goes there and
        // the low one leads the data, so the bus sees high, low, data.
        buffer.reserve(size + 1);
        buffer.push_back(static_cast<std::uint8_t>(subaddr & 0xFF));
        buffer.insert(buffer.end(), data, data + size);
        sub = subaddr >> 8;
        count = len + 1;
        bytes = buffer.data();
    }
    const int code = m_library.I2CWriteArray(addr, sub, count, bytes);
    if (code == 0)
        return 0;
    LogErrorBanner report(*m_errorLog, "I2CWriteArray function failed");
    *m_errorLog << StatusText(code) << "\n"
                << format("Addr: %02x, SubAddr: %#x, Bytes: %d\n", addr, sub, count) << HexDump(data, size);
    return 1;
}

int I2CPro::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return SendData(data, addr, subaddr, len);
}

int I2CPro::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    if (!m_library.IsComplete())
        return 1;
    if (m_debug != 0)
        *m_traceLog << format("Write addr: %02x, SubAddr: %#x, Byte: %02x\n", addr, subaddr, value);
    const int code = m_library.I2CWriteByte(addr, subaddr, value);
    if (code == 0)
        return 0;
    LogErrorBanner report(*m_errorLog, "I2CWriteByte function failed");
    *m_errorLog << StatusText(code) << "\n"
                << format("Addr: %02x, SubAddr: %#x, Byte: %02x\n", addr, subaddr, value);
    return 1;
}

int I2CPro::ReadByte(std::uint8_t addr)
{
    if (!m_library.IsComplete())
        return 1;
    std::uint8_t value = 0;
    const int code = m_library.I2CReceiveByte(addr, &value);
    if (code == 0)
    {
        *m_traceLog << format("Read addr: %02x, Byte: %02x\n", addr, value);
        return value;
    }
    StatusReport("I2CReceiveByte function failed", code);
    return 1;
}

int I2CPro::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    if (!m_library.IsComplete())
        return 1;
    const int code = m_library.I2CRead(addr, len, buf, 1);
    if (code == 0)
    {
        *m_traceLog << format("Read addr: %02x, Bytes: %d\n", addr, len)
                    << HexDump(buf, static_cast<std::size_t>(std::max(len, 0)));
        return 0;
    }
    LogErrorBanner report(*m_errorLog, "I2CRead function failed");
    *m_errorLog << StatusText(code) << "\n" << format("I2CPro::ReadStr addr: %02x, Bytes: %d\n", addr, len);
    return 1;
}
