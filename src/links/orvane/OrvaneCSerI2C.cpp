#include "links/orvane/OrvaneCSerI2C.h"

#include "links/core/LinkStreams.h"
#include "links/core/LinkTransactionGate.h"
#include "links/orvane/OrvaneCMessage.h"
#include "links/serial/CSerial.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kOrvaneSerialSection = "OrvaneSerial";
constexpr const char* kOrvaneSerialChannel = "Serial Errors";
constexpr std::uint8_t kOrvaneAccessPrivilege = 0x20;
constexpr std::uint32_t kOrvaneNackPauseMs = 600;
} // namespace

OrvaneCSerI2C::OrvaneCSerI2C(tostream* log) : m_frame(std::make_unique<OrvaneCMessage>())
{
    m_debug = static_cast<int>(zyn::GetProfile().GetProfileInt(kOrvaneSerialSection, "Debug", 0));
    m_errors = zyn::MakeLinkStream(log, kOrvaneSerialChannel);
    m_trace = zyn::MakeTraceStream(m_debug != 0, log, kOrvaneSerialChannel);
    m_port = std::make_unique<SerialBridgePort>(kOrvaneSerialSection, m_debug, *m_trace, *m_errors);
    m_port->Open();
    m_writeResponse = true;
}

OrvaneCSerI2C::~OrvaneCSerI2C()
{
    m_port.reset();
}

void OrvaneCSerI2C::Error(const char* text)
{
    if (!IsNullStream(*m_errors))
        *m_errors << LogError << text << LogNormal << std::endl;
}

int OrvaneCSerI2C::Reset()
{
    return m_port->Reopen();
}

CString OrvaneCSerI2C::GetDescription()
{
    return CString::Formatted("Serial Port %d", m_port->Port());
}

// The device address is never on the line: the command byte (the low byte of
// the sub-address) says what the frame is about.

int OrvaneCSerI2C::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    // Sends from the pointer itself: the serial links never applied the
    // image offset.
    return SendData(image, addr, subaddr, len);
}

int OrvaneCSerI2C::SendData(const std::uint8_t* data, std::uint8_t, int subaddr, int len)
{
    if (!m_port->EnsureOpen())
        return 1;
    return OrvaneWrite(static_cast<std::uint8_t>(subaddr & 0xFF), data, len);
}

int OrvaneCSerI2C::SendDataDownload(const std::uint8_t* data, std::uint8_t, int subaddr, int len)
{
    if (!m_port->EnsureOpen())
        return 1;
    const auto command = static_cast<std::uint8_t>(subaddr & 0xFF);
    return GetWriteResponseInDriver() ? OrvaneWrite(command, data, len) : OrvaneWriteNoReply(command, data, len);
}

int OrvaneCSerI2C::SendByteToAddr(std::uint8_t, int subaddr, std::uint8_t value)
{
    if (!m_port->EnsureOpen())
        return 1;
    return OrvaneWrite(static_cast<std::uint8_t>(subaddr & 0xFF), &value, 1);
}

int OrvaneCSerI2C::ReadByte(std::uint8_t)
{
    if (!m_port->EnsureOpen())
        return 0;
    std::uint8_t value = 0;
    return OrvaneRead(OrvaneCMessage::kStatusCommand, nullptr, 0, &value, 1) == 0 ? value : 0;
}

int OrvaneCSerI2C::ReadStr(std::uint8_t, std::uint8_t* buf, int len)
{
    if (!m_port->EnsureOpen())
        return 1;
    return OrvaneRead(OrvaneCMessage::kStatusCommand, nullptr, 0, buf, len);
}

int OrvaneCSerI2C::SendRead(std::uint8_t, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                            int readLen)
{
    if (!m_port->EnsureOpen())
        return 1;
    return OrvaneRead(static_cast<std::uint8_t>(subaddr & 0xFF), data, len, buf, readLen);
}

bool OrvaneCSerI2C::SendFrame(OrvaneCMessage& frame)
{
    frame.SetChecksum();
    return m_port->Send(frame.Data(), frame.FrameSize());
}

int OrvaneCSerI2C::ReceiveFrame(OrvaneCMessage& frame, int timeoutMs)
{
    const SerialBridgePort::FrameShape shape{OrvaneCMessage::kHeaderSize,
                                             [](const std::uint8_t* header) { return header[2] | (header[3] << 8); },
                                             OrvaneCMessage::kMaxPayload, "Orvane UART "};
    const int received = m_port->Receive(frame.Data(), shape, timeoutMs);
    if (received != 1)
        return received;
    if (!frame.IsChecksumValid())
    {
        Error("Error: Orvane UART Received message checksum incorrect.");
        return -3;
    }
    if (frame.GetType() == OrvaneCMessage::kTypeNack)
    {
        Error("Error: Orvane UART NACK received");
        // The projector needs time to recover, except from a refused access.
        const std::uint8_t reason = frame.GetLength() > 0 ? frame.Payload()[0] : 0;
        if ((reason & kOrvaneAccessPrivilege) == 0)
            zyn::Sleep(kOrvaneNackPauseMs);
    }
    return 1;
}

int OrvaneCSerI2C::SerialTransact(OrvaneCMessage& frame, int timeoutMs)
{
    if (!SendFrame(frame))
        return -1;
    return ReceiveFrame(frame, timeoutMs) == 1 ? 1 : -2;
}

bool OrvaneCSerI2C::BuildWriteFrame(std::uint8_t command, const std::uint8_t* data, int count)
{
    if (count < 0 || count > kMaxCount || !m_frame->Build(OrvaneCMessage::kTypeWrite, command, data, count))
    {
        Error("Error: Orvane UART Cannot send more than 512 bytes in one transaction!");
        return false;
    }
    return true;
}

int OrvaneCSerI2C::OrvaneWrite(std::uint8_t command, const std::uint8_t* data, int count)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "Orvane UART Write", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (!BuildWriteFrame(command, data, count))
        return 1;
    OrvaneCMessage& frame = *m_frame;
    const int result = SerialTransact(frame, m_port->ResponseTimeout());
    if (result == -1)
    {
        Error("Error: Orvane UART Write failed.");
        return 1;
    }
    if (result != 1)
    {
        Error("Error: No response in Orvane UART Write.");
        return 1;
    }
    if (frame.GetType() == OrvaneCMessage::kTypeWriteDone)
        return 0;
    Error("Error: Invalid response in Orvane UART Write.");
    return 1;
}

int OrvaneCSerI2C::OrvaneWriteNoReply(std::uint8_t command, const std::uint8_t* data, int count)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "Orvane UART Write", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (!BuildWriteFrame(command, data, count))
        return 1;
    if (!SendFrame(*m_frame))
    {
        Error("Error: Orvane UART Write failed.");
        return 1;
    }
    return 0;
}

int OrvaneCSerI2C::OrvaneRead(std::uint8_t command, const std::uint8_t* writeData, int writeCount,
                              std::uint8_t* buf, int readCount)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "Orvane UART Read", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (writeCount < 0 || readCount < 0 || writeCount > kMaxCount || readCount > kMaxCount)
    {
        Error("Error: Orvane UART Read cannot send more than 512 bytes or receive more than 512 bytes in one "
              "transaction!");
        return 1;
    }
    OrvaneCMessage& frame = *m_frame;
    frame.Build(OrvaneCMessage::kTypeRead, command, writeData, writeCount);
    const int result = SerialTransact(frame, m_port->ResponseTimeout());
    if (result == -1)
    {
        Error("Error: Orvane UART Read failed.");
        return 1;
    }
    if (result != 1)
    {
        Error("Error: No response in Orvane UART Read.");
        return 1;
    }
    if (frame.GetType() != OrvaneCMessage::kTypeReadData)
    {
        Error("Error: Invalid response in Orvane UART Read.");
        return 1;
    }
    // A reply with fewer bytes than were asked for hands out what came and
    // zeros for the rest, and fails: the bytes behind its payload are the
    // checksum and whatever an earlier frame left, never the device's data.
    const int got = std::min(frame.GetLength(), readCount);
    if (got > 0)
        std::memcpy(buf, frame.Payload(), static_cast<std::size_t>(got));
    if (got < readCount)
    {
        std::memset(buf + got, 0, static_cast<std::size_t>(readCount - got));
        Error(format("Error: Orvane UART Read returned %d of %d bytes.", frame.GetLength(), readCount).c_str());
        return 1;
    }
    return 0;
}
