#include "links/serial/CGenericSerial.h"

#include "links/core/LinkStreams.h"
#include "links/core/LinkTransactionGate.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <algorithm>

namespace
{
constexpr const char* kSection = CGenericSerial::kSection;
constexpr const char* kChannel = "Serial Errors";

int ProfileInt(const char* entry, int defaultValue)
{
    return static_cast<int>(zyn::GetProfile().GetProfileInt(kSection, entry, defaultValue));
}
} // namespace

CGenericSerial::CGenericSerial(tostream* log)
{
    m_errors = zyn::MakeLinkStream(log, kChannel);
    m_debug = ProfileInt("Debug", 0);
    m_debugStream = zyn::MakeTraceStream(m_debug != 0, log, kChannel);
    m_serial.SetDebug(m_debug, m_debugStream.get(), m_errors.get());
    OpenPort();
}

CGenericSerial::~CGenericSerial()
{
    m_serial.Close();
    m_open = 0;
    m_serial.SetDebug(0, nullptr, nullptr);
}

bool CGenericSerial::OpenPort()
{
    m_port = ProfileInt("Port", 1);
    const int speed = ProfileInt("Speed", CGenericSerial::kDefaultSpeed);
    const int parity = ProfileInt("Parity", 0);
    const int dataBits = ProfileInt("DataBits", 8);
    const int stopBits = ProfileInt("StopBits", 0);
    const int rts = ProfileInt("RTS", CGenericSerial::kDefaultRts);
    const int cts = ProfileInt("CTS", CGenericSerial::kDefaultCts);
    m_serial.SetBufferSizes(ProfileInt("InputBufferSize", 10000), ProfileInt("OutputBufferSize", 10000));
    m_serial.SetTimeouts(ProfileInt("ReadTimeout", 2000), ProfileInt("WriteTimeout", 2000));
    if (m_serial.Open(m_port, speed, parity, dataBits, stopBits, rts, cts))
    {
        m_open = 1;
        return true;
    }
    m_open = 0;
    // Every operation tries again; a port that keeps failing the same way
    // was reported by the first attempt.
    if (m_serial.OpenFailureRepeated())
        return false;
    const CString text = CString::Formatted("Error: Cannot open COM%d port to projector", m_port);
    if (!IsNullStream(*m_errors))
        *m_errors << LogError << text << LogNormal << std::endl;
    zyn::AfxMessageBox(text + "\n\nPlease see \"Serial Errors\" output window for more information.",
                       zyn::MB_OK | zyn::MB_ICONWARNING);
    return false;
}

bool CGenericSerial::EnsureOpen()
{
    if (!IsPortOpen())
        OpenPort();
    if (IsPortOpen())
        return true;
    // Told with the failed open it follows, as the open itself: once.
    if (!m_serial.OpenFailureRepeated() && !IsNullStream(*m_errors))
        *m_errors << LogError << "Error: COM port to projector is not open." << LogNormal << std::endl;
    return false;
}

int CGenericSerial::Reset()
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "Reset", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    m_serial.Close();
    m_open = 0;
    return OpenPort() ? 0 : 1;
}

CString CGenericSerial::GetDescription()
{
    return CString::Formatted("Generic Serial Port %d", m_port);
}

int CGenericSerial::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    return SendData(image, addr, subaddr, len);
}

int CGenericSerial::SendData(const std::uint8_t* data, std::uint8_t, int, int len)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "SendData", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (!EnsureOpen())
        return 1;
    return m_serial.SendData(data, len) == len ? 0 : 1;
}

int CGenericSerial::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return SendData(data, addr, subaddr, len);
}

int CGenericSerial::SendByteToAddr(std::uint8_t, int, std::uint8_t value)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "SendByteToAddr", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (!EnsureOpen())
        return 1;
    return m_serial.SendData(&value, 1) == 1 ? 0 : 1;
}

int CGenericSerial::ReadByte(std::uint8_t)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "ReadByte", *m_errors);
    if (!transaction.IsEntered())
        return 0;
    if (!EnsureOpen())
        return 0;
    std::uint8_t value = 0;
    if (m_serial.ReadDataWaiting() > 0 && m_serial.ReadData(&value, 1) == 1)
        return value;
    return 0;
}

int CGenericSerial::ReadWaiting(std::uint8_t* buf, int len)
{
    const int want = std::min(m_serial.ReadDataWaiting(), len);
    if (want <= 0)
        return 0;
    return m_serial.ReadData(buf, want) == want ? 0 : 1;
}

int CGenericSerial::ReadStr(std::uint8_t, std::uint8_t* buf, int len)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "ReadStr", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (!EnsureOpen())
        return 1;
    return ReadWaiting(buf, len);
}

int CGenericSerial::SendRead(std::uint8_t, int, const std::uint8_t* data, int len, std::uint8_t* buf, int readLen)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "SendRead", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (!EnsureOpen())
        return 1;
    if (len > 0 && m_serial.SendData(data, len) != len)
        return 1;
    return ReadWaiting(buf, readLen);
}
