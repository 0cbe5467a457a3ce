#include "links/serial/SerialBridgePort.h"

#include "links/core/LinkStreams.h"
#include "links/core/LinkTransactionGate.h"
#include "links/core/ReplyWaitHook.h"
#include "log/streams/tostream.h"
#include "platform/CString.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <algorithm>

SerialBridgePort::SerialBridgePort(const char* section, int debug, tostream& trace, tostream& errors)
    : m_section(section), m_errors(errors)
{
    m_serial.SetDebug(debug, &trace, &errors);
}

SerialBridgePort::~SerialBridgePort()
{
    Close();
    m_serial.SetDebug(0, nullptr, nullptr);
}

void SerialBridgePort::Error(const std::string& text)
{
    if (!IsNullStream(m_errors))
        m_errors << LogError << text << LogNormal << std::endl;
}

void SerialBridgePort::Wait(int ms)
{
    const std::uint32_t start = zyn::GetTickCount();
    while (zyn::GetTickCount() - start <= static_cast<std::uint32_t>(ms))
        zyn::Sleep(1);
}

int SerialBridgePort::Open()
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "Open", m_errors);
    return transaction.IsEntered() ? OpenOnTheLine() : 0;
}

int SerialBridgePort::Reopen()
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "Reset", m_errors);
    if (!transaction.IsEntered())
        return 0;
    Close();
    return OpenOnTheLine();
}

int SerialBridgePort::OpenOnTheLine()
{
    const zyn::Profile& profile = zyn::GetProfile();
    const char* section = m_section.c_str();
    const auto value = [&](const char* entry, int defaultValue)
    { return static_cast<int>(profile.GetProfileInt(section, entry, defaultValue)); };
    m_port = value("Port", 1);
    const int speed = value("Speed", 115200);
    const int parity = value("Parity", 0);
    const int dataBits = value("DataBits", 8);
    const int stopBits = value("StopBits", 0);
    const int rts = value("RTS", 1);
    const int cts = value("CTS", 1);
    const int inputSize = value("InputBufferSize", 10000);
    const int outputSize = value("OutputBufferSize", 10000);
    m_responseTimeout = value("ReadTimeout", 2000);
    const int writeTimeout = value("WriteTimeout", 2000);

    m_serial.SetBufferSizes(inputSize, outputSize);
    m_serial.SetTimeouts(m_responseTimeout, writeTimeout);
    if (m_serial.Open(m_port, speed, parity, dataBits, stopBits, rts, cts))
    {
        // A break pulse resets the bridge's receiver before the first frame.
        m_serial.SetBreak();
        Wait(2);
        m_serial.ClearBreak();
        Wait(250);
        m_open = true;
        return 1;
    }
    m_open = false;
    // Every operation tries again; a port that keeps failing the same way
    // was reported by the first attempt.
    if (m_serial.OpenFailureRepeated())
        return 0;
    const CString text = CString::Formatted("Error: Cannot open COM%d port to projector", m_port);
    Error(text.GetString());
    zyn::AfxMessageBox(text + zyn::SeeChannelText("Serial Errors"), zyn::MB_OK | zyn::MB_ICONWARNING);
    return 0;
}

void SerialBridgePort::Close()
{
    m_serial.Close();
    m_open = false;
}

bool SerialBridgePort::EnsureOpen()
{
    if (!IsOpen())
        Open();
    if (IsOpen())
        return true;
    // Said with the failed open it follows. Once the line is gone every
    // later command ends here: an open that failed as the one before it was
    // told then, and so was this.
    if (!m_serial.OpenFailureRepeated())
        Error("Error: COM port to projector is not open.");
    return false;
}

bool SerialBridgePort::Send(const std::uint8_t* bytes, int count)
{
    m_serial.Flush(); // stale input would be taken for the reply
    return m_serial.SendData(bytes, count) == count;
}

int SerialBridgePort::Receive(std::uint8_t* frame, const FrameShape& shape, int timeoutMs)
{
    const std::string prefix = shape.textPrefix;
    const std::uint32_t start = zyn::GetTickCount();
    const auto expired = [&] { return zyn::GetTickCount() - start > static_cast<std::uint32_t>(timeoutMs); };

    int polls = 0;
    while (m_serial.ReadDataWaiting() < shape.headerSize)
    {
        if (expired())
        {
            Error("Error: Timeout - " + prefix + "No response received.");
            return -1;
        }
        // Between polls the hook keeps the windows alive: a board that does
        // not answer holds up the command, not the application.
        zyn::PauseBetweenReplyPolls(1);
        if (++polls == 11)
            zyn::PauseBetweenReplyPolls(50);
    }
    m_serial.ReadData(frame, shape.headerSize);

    const int length = shape.lengthOf(frame);
    if (length > shape.maxPayload)
    {
        Error(format("Error: %sResponse announces %d bytes, more than the %d-byte frame buffer holds.",
                     prefix.c_str(), length, shape.maxPayload));
        return -2;
    }
    std::uint8_t* rest = frame + shape.headerSize;
    const int need = length + 1; // payload and checksum
    int got = 0;
    while (got < need)
    {
        const int waiting = m_serial.ReadDataWaiting();
        if (waiting > 0)
        {
            got += m_serial.ReadData(rest + got, std::min(need - got, waiting));
            continue;
        }
        if (expired())
        {
            Error(format("Error: Timeout - %sResponse incomplete (%d of %d bytes received)", prefix.c_str(), got,
                         length));
            return -2;
        }
        zyn::PauseBetweenReplyPolls(1);
    }
    return 1;
}
