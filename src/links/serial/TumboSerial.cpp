#include "links/serial/TumboSerial.h"

#include "links/core/LinkStreams.h"
#include "links/core/LinkTransactionGate.h"
#include "links/core/ReplyWaitHook.h"
#include "links/serial/TumboMessage.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kTumboSection = "Serial - TumboBoard";
constexpr const char* kTumboChannel = "Serial Errors";

int TumboProfileInt(const char* entry, int defaultValue)
{
    return static_cast<int>(zyn::GetProfile().GetProfileInt(kTumboSection, entry, defaultValue));
}
} // namespace

// Closes the port when an operation ends, however it ends.
class TumboSerial::PortUse
{
public:
    explicit PortUse(TumboSerial& link) : m_link(link) {}
    ~PortUse() { m_link.ClosePort(); }
    PortUse(const PortUse&) = delete;
    PortUse& operator=(const PortUse&) = delete;

private:
    TumboSerial& m_link;
};

TumboSerial::TumboSerial(tostream* log)
    : m_log(log), m_errors(zyn::MakeLinkStream(log, kTumboChannel)), m_frame(std::make_unique<TumboMessage>())
{
}

TumboSerial::~TumboSerial()
{
    ClosePort();
    // The port forgets the streams before they go.
    m_serial.SetDebug(0, nullptr, nullptr);
    m_debugStream.reset();
    m_errors.reset();
}

void TumboSerial::Error(const char* text)
{
    if (!IsNullStream(*m_errors))
        *m_errors << LogError << text << LogNormal << std::endl;
}

CString TumboSerial::DescribeError(std::uint8_t code)
{
    switch (code)
    {
    case 0x01:
        return "0x01 - Unknown failure";
    case 0x02:
        return "0x02 - Invalid command";
    case 0x03:
        return "0x03 - Invalid parameter";
    case 0x04:
        return "0x04 - Out of resources (memory)";
    case 0x05:
        return "0x05 - Device failed (hardware failure)";
    case 0x06:
        return "0x06 - Device busy (hardware busy)";
    case 0x07:
        return "0x07 - Not initialized";
    case 0x08:
        return "0x08 - Not found";
    case 0x09:
        return "0x09 - Checksum error";
    case 0x0A:
        return "0x0A - Packet format error";
    case 0x0B:
        return "0x0B - Continuation flags incorrect";
    default:
        return CString::Formatted("0x%x - Unrecognized error code", static_cast<unsigned>(code));
    }
}

CString TumboSerial::GetDescription()
{
    return CString::Formatted("TumboBoard Serial Port %d", m_port);
}

bool TumboSerial::OpenPort()
{
    m_debug = TumboProfileInt("Debug", 0);
    std::unique_ptr<tostream> debugStream = zyn::MakeTraceStream(m_debug != 0, m_log, kTumboChannel);
    m_serial.SetDebug(m_debug, debugStream.get(), m_errors.get());
    m_debugStream = std::move(debugStream);

    m_port = TumboProfileInt("Port", 1);
    const int speed = TumboProfileInt("Speed", 115200);
    const int parity = TumboProfileInt("Parity", 0);
    const int dataBits = TumboProfileInt("DataBits", 8);
    const int stopBits = TumboProfileInt("StopBits", 0);
    const int rts = TumboProfileInt("RTS", 1);
    const int cts = TumboProfileInt("CTS", 1);
    m_serial.SetBufferSizes(TumboProfileInt("InputBufferSize", 10000), TumboProfileInt("OutputBufferSize", 10000));
    m_replyTimeout = TumboProfileInt("ReadTimeout", 2000);
    m_serial.SetTimeouts(m_replyTimeout, TumboProfileInt("WriteTimeout", 2000));

    if (m_serial.Open(m_port, speed, parity, dataBits, stopBits, rts, cts))
    {
        m_open = 1;
        return true;
    }
    m_open = 0;
    // Every operation opens the port; a port that keeps failing the same
    // way was reported by the first attempt.
    if (m_serial.OpenFailureRepeated())
        return false;
    const CString text = CString::Formatted("Error: Cannot open COM%d port to TumboBoard", m_port);
    Error(text);
    zyn::AfxMessageBox(text + zyn::SeeChannelText("Serial Errors"), zyn::MB_OK | zyn::MB_ICONWARNING);
    return false;
}

void TumboSerial::ClosePort()
{
    m_serial.Close();
    m_open = 0;
}

template <class Operation> int TumboSerial::WithPort(const char* name, int failure, Operation operation)
{
    // Held before the port is opened: the operation closes it when done,
    // which would close it under a transaction waiting for its reply.
    const zyn::LinkTransaction transaction(CSerial::LineGate(), name, *m_errors);
    if (!transaction.IsEntered())
        return failure;
    PortUse use(*this);
    if (m_open == 0 && !OpenPort())
    {
        // Told with the failed open it follows, as the open itself: once.
        if (!m_serial.OpenFailureRepeated())
            Error("Error: COM port to TumboBoard is not open.");
        return failure;
    }
    return operation();
}

int TumboSerial::Reset()
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "Reset", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    ClosePort();
    PortUse use(*this);
    return OpenPort() ? 0 : 1;
}

int TumboSerial::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    // Sends from the pointer itself, as every serial link does.
    return SendData(image, addr, subaddr, len);
}

int TumboSerial::SendData(const std::uint8_t* data, std::uint8_t, int subaddr, int len)
{
    return WithPort("SendData", 1, [&] { return WriteTransaction(subaddr, data, len); });
}

int TumboSerial::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return SendData(data, addr, subaddr, len);
}

int TumboSerial::SendByteToAddr(std::uint8_t, int subaddr, std::uint8_t value)
{
    return WithPort("SendByteToAddr", 1, [&] { return WriteTransaction(subaddr, &value, 1); });
}

int TumboSerial::SendRead(std::uint8_t, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                          int readLen)
{
    return WithPort("SendRead", 1, [&] { return ReadTransaction(subaddr, data, len, buf, readLen); });
}

int TumboSerial::ReadStr(std::uint8_t, std::uint8_t*, int)
{
    return WithPort("ReadStr", 1,
                    [&]
                    {
                        Error("Error: TumboBoard does not support ReadStr api.");
                        return 1;
                    });
}

int TumboSerial::ReadByte(std::uint8_t)
{
    return WithPort("ReadByte", 0,
                    [&]
                    {
                        Error("Error: TumboBoard does not support ReadByte api.");
                        return 0;
                    });
}

bool TumboSerial::Receive(TumboMessage& frame, int timeoutMs)
{
    const std::uint32_t start = zyn::GetTickCount();
    const auto expired = [&] { return zyn::GetTickCount() - start > static_cast<std::uint32_t>(timeoutMs); };

    // The pause between looks at the line grows by 10 ms each round: a board
    // answering at once costs nothing, a slow one few wake-ups.
    std::uint32_t pause = 0;
    while (m_serial.ReadDataWaiting() < TumboMessage::kHeaderSize)
    {
        if (expired())
        {
            Error("Error: Timeout - No response received.");
            return false;
        }
        // Between looks the hook keeps the windows alive (ReplyWaitHook.h).
        zyn::PauseBetweenReplyPolls(pause);
        pause += 10;
    }
    m_serial.ReadData(frame.Data(), TumboMessage::kHeaderSize);

    const int length = frame.GetLength();
    const int need = length + 1; // payload and checksum
    int got = 0;
    while (got < need)
    {
        const int waiting = m_serial.ReadDataWaiting();
        if (waiting > 0)
        {
            const int read = m_serial.ReadData(frame.Payload() + got, std::min(need - got, waiting));
            if (read > 0)
            {
                got += read;
                continue;
            }
        }
        if (expired())
        {
            Error(CString::Formatted("Error: Timeout - Response incomplete (%d of %d bytes received)", got,
                                     length));
            return false;
        }
        zyn::PauseBetweenReplyPolls(1);
    }

    if (!frame.IsChecksumValid())
    {
        Error("Error: Received response checksum incorrect.");
        return false;
    }
    return true;
}

int TumboSerial::Transact(TumboMessage& frame, int timeoutMs)
{
    frame.SetChecksum();
    m_serial.Flush(); // stale input would be taken for the reply
    const int size = frame.FrameSize();
    if (m_serial.SendData(frame.Data(), size) < size)
        return -1;
    return Receive(frame, timeoutMs) ? 1 : -2;
}

bool TumboSerial::Exchange(TumboMessage& frame)
{
    const int result = Transact(frame, m_replyTimeout);
    if (result == -1)
        Error("Error: writing request failed.");
    else if (result == -2)
        Error("Error: No response received after request.");
    return result == 1;
}

void TumboSerial::ReplyError(const TumboMessage& reply)
{
    if (reply.GetType() != TumboMessage::kTypeErrorList)
    {
        Error("Error: Invalid response received.");
        return;
    }
    if (IsNullStream(*m_errors))
        return;
    *m_errors << LogError << "Error: error received after request: " << std::endl;
    const std::uint8_t* codes = reply.Payload();
    for (int i = 0, n = reply.GetLength(); i < n; ++i)
        *m_errors << "\t" << DescribeError(codes[i]) << "\n";
    *m_errors << LogNormal;
}

int TumboSerial::WriteTransaction(int registerAddress, const std::uint8_t* data, int len)
{
    // A negative length would be taken as a huge copy.
    if (len < 0 || len > kMaxTransfer)
    {
        if (!IsNullStream(*m_errors))
            *m_errors << LogError << "Error: Cannot send more than " << kMaxTransfer
                      << " bytes in one transaction!" << LogNormal << std::endl;
        return 1;
    }
    TumboMessage& frame = *m_frame;
    frame.Build(TumboMessage::kTypeWrite, registerAddress, data, len);
    if (!Exchange(frame))
        return 1;
    if (frame.GetType() == TumboMessage::kTypeWriteDone)
        return 0;
    ReplyError(frame);
    return 1;
}

int TumboSerial::ReadTransaction(int registerAddress, const std::uint8_t* data, int len, std::uint8_t* buf,
                                 int readLen)
{
    if (len < 0 || readLen < 0 || len > kMaxTransfer || readLen > kMaxTransfer)
    {
        if (!IsNullStream(*m_errors))
            *m_errors << LogError << "Error: cannot send more than " << kMaxTransfer
                      << " bytes or receive more than " << kMaxTransfer << " bytes in one transaction!"
                      << LogNormal << std::endl;
        return 1;
    }
    TumboMessage& frame = *m_frame;
    // The request carries no read length: the reply's own length says how
    // many bytes come back.
    frame.Build(TumboMessage::kTypeRead, registerAddress, data, len);
    if (!Exchange(frame))
        return 1;
    if (frame.GetType() == TumboMessage::kTypeReadData)
    {
        const int count = std::min(readLen, frame.GetLength());
        if (count > 0 && buf != nullptr)
            std::memcpy(buf, frame.Payload(), static_cast<std::size_t>(count));
        return 0;
    }
    ReplyError(frame);
    return 1;
}
