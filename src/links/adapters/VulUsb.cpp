#include "links/adapters/VulUsb.h"

#include "platform/MessageBoxService.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstring>
#include <ostream>

namespace
{
void WriteLibraryLine(const std::string& text)
{
    tostream log(VulUsb::kChannel);
    log << text << "\n";
}

// Pointers as the stream prints them, null included.
void WritePointer(tostream& stream, const void* pointer)
{
    if (!IsNullStream(stream))
        static_cast<std::ostream&>(stream) << pointer;
}
} // namespace

VulUsb::VulUsb(tostream*)
{
    Load();
}

VulUsb::~VulUsb()
{
    Unload();
}

void VulUsb::LogCallback(const char* text)
{
    if (text == nullptr)
        return;
    std::string line(text);
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no GUI thread to hand over to: the
    // process runs the link on its only thread.
    if (app == nullptr || QThread::currentThread() == app->thread())
    {
        WriteLibraryLine(line);
        return;
    }
    QMetaObject::invokeMethod(
        app, [line = std::move(line)] { WriteLibraryLine(line); }, Qt::QueuedConnection);
}

void VulUsb::Load()
{
    const std::string file = VendorLibrary::ConfiguredFile(kSection, "Library", kDefaultLibrary);
    if (!m_module.Load(file))
    {
        const std::string where = VendorLibrary::FileAndSetting(kSection, "Library", kDefaultLibrary);
        LogErrorBanner banner(m_log, ("Cannot load Vul USB library: " + where).c_str());
        zyn::AfxMessageBox(CString("Error: Cannot find Vul USB library: ") + where.c_str(),
                           zyn::MB_OK | zyn::MB_ICONERROR);
        return;
    }
    m_module.Bind("RegisterRead", m_registerRead);
    m_module.Bind("RegisterWrite", m_registerWrite);
    m_module.Bind("SetLoggingCallback", m_setLoggingCallback);
    if (m_registerRead != nullptr && m_registerWrite != nullptr && m_setLoggingCallback != nullptr)
    {
        m_setLoggingCallback(1, &VulUsb::LogCallback);
        return;
    }

    const std::string entrypoints = "Cannot find " + file + " entrypoints!";
    LogErrorBanner banner(m_log, entrypoints.c_str());
    m_log << "RegisterRead = ";
    WritePointer(m_log, reinterpret_cast<const void*>(m_registerRead));
    m_log << "\nRegisterWrite = ";
    WritePointer(m_log, reinterpret_cast<const void*>(m_registerWrite));
    m_log << "\nSetLoggingCallback = ";
    WritePointer(m_log, reinterpret_cast<const void*>(m_setLoggingCallback));
    m_log << "\n";
    zyn::AfxMessageBox(CString("Error: ") + entrypoints.c_str(), zyn::MB_OK | zyn::MB_ICONERROR);
    // Not half loaded: the callback was never handed over.
    m_setLoggingCallback = nullptr;
    Unload();
}

void VulUsb::Unload()
{
    if (m_setLoggingCallback != nullptr)
        m_setLoggingCallback(0, nullptr);
    m_module.Unload();
    m_registerWrite = nullptr;
    m_registerRead = nullptr;
    m_setLoggingCallback = nullptr;
}

int VulUsb::Reset()
{
    Unload();
    Load();
    m_log << "Vul USB Reset\n";
    return IsLoaded() ? 0 : 1;
}

CString VulUsb::StatusText(std::uint16_t status)
{
    if (status == 0x00ff)
        return "Response unrecognized\n";
    if (status == 0xff00)
        return "Timeout on send/receive\n";
    if (status == 0xffff)
        return "Cannot connect to USB device\n";
    if ((status & 0xff00) != 0)
        return CString::Formatted("Unknown return: 0x%x\n", static_cast<unsigned>(status));
    // Bit pairs from the lowest up; only the first pair with a bit set counts.
    if (status & 0x03)
        return (status & 0x01) ? "Checksum error\n" : "Invalid CMD1 (not 0x02 or 0x04)\n";
    if (status & 0x0c)
        return (status & 0x04) ? "CMD2 undefined/not found\n" : "Invalid address\n";
    if (status & 0x30)
        return (status & 0x10) ? "Function failed\n" : "Abrupt termination of multipacket command\n";
    if (status & 0xc0)
        return (status & 0x40) ? "Invalid mailbox name\n" : "Maximum register exceeded on read (>125)\n";
    return "";
}

std::uint32_t VulUsb::PackValue(const std::uint8_t* data, int len)
{
    std::uint32_t value = 0;
    for (int i = len - 1; i >= 0; --i)
        value = (value << 8) | data[i];
    return value;
}

void VulUsb::StatusLine(const char* call, std::uint32_t address, std::uint32_t value, std::uint16_t status)
{
    m_log << call << "(0x" << std::hex << (address & 0xFFFF) << ", 0x" << value << std::dec << ") - "
          << StatusText(status);
}

void VulUsb::LengthError(const char* message, const char* detail, int count)
{
    LogErrorBanner banner(m_log, message);
    m_log << detail << count << " bytes\n";
}

int VulUsb::NotImplemented(const char* operation)
{
    const std::string message = std::string("VulUsb::") + operation + " API not implemented";
    LogErrorBanner banner(m_log, message.c_str());
    return 1;
}

int VulUsb::SendData(const std::uint8_t* data, std::uint8_t, int subaddr, int len)
{
    if (len < 1 || len > 4)
    {
        LengthError("VulUsb::SendData wrong length on write",
                    "Vul USB only supports writing 4 bytes, and you tried to write ", len);
        return 1;
    }
    const std::uint32_t address = static_cast<std::uint32_t>(subaddr);
    const std::uint32_t value = PackValue(data, len);
    if (m_registerWrite == nullptr)
        return 1; // not loaded: reported when loading failed
    const std::uint16_t status = m_registerWrite(address, value);
    if (status == 0)
        return 0;
    StatusLine("RegisterWrite", address, value, status);
    return 1;
}

int VulUsb::SendRead(std::uint8_t, int subaddr, const std::uint8_t*, int len, std::uint8_t* buf, int readLen)
{
    if (len != 0)
    {
        LengthError("VulUsb::SendRead sending data on read not supported",
                    "Vul USB doesn't support sending data on a read, and you tried to send ", len);
        return 1;
    }
    if (readLen != 4)
    {
        LengthError("VulUsb::SendRead wrong length on read",
                    "Vul USB only supports reading exactly 4 bytes, and you tried to read ", readLen);
        return 1;
    }
    if (m_registerRead == nullptr)
        return 1;
    // The caller's buffer need not be aligned for a 32-bit word: the library
    // fills an aligned one that starts as the caller's bytes and is copied
    // back whatever the status.
    const std::uint32_t address = static_cast<std::uint32_t>(subaddr);
    std::uint32_t value = 0;
    std::memcpy(&value, buf, sizeof value);
    const std::uint16_t status = m_registerRead(address, &value);
    std::memcpy(buf, &value, sizeof value);
    if (status == 0)
        return 0;
    StatusLine("RegisterRead", address, value, status);
    return 1;
}

int VulUsb::Send(const std::uint8_t*, std::uint8_t, int, int)
{
    return NotImplemented("Send");
}

int VulUsb::SendDataDownload(const std::uint8_t*, std::uint8_t, int, int)
{
    return NotImplemented("SendDataDownload");
}

int VulUsb::SendByteToAddr(std::uint8_t, int, std::uint8_t)
{
    return NotImplemented("SendByteToAddr");
}

int VulUsb::ReadByte(std::uint8_t)
{
    return NotImplemented("ReadByte");
}

int VulUsb::ReadStr(std::uint8_t, std::uint8_t*, int)
{
    return NotImplemented("ReadStr");
}
