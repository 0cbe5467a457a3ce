#include "links/serial/CSerI2C.h"

#include "links/core/LinkStreams.h"
#include "links/core/LinkTransactionGate.h"
#include "links/usb/CMessage.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr const char* kSerI2CSection = "Serial";
constexpr const char* kSerI2CChannel = "Serial Errors";

int SerI2CProfileInt(const char* entry, int defaultValue)
{
    return static_cast<int>(zyn::GetProfile().GetProfileInt(kSerI2CSection, entry, defaultValue));
}

struct NackReason
{
    int byte;
    std::uint8_t bit;
    const char* text;
};

constexpr NackReason kNackReasons[] = {
    {0, 0x01, " (System Busy)"},
    {0, 0x02, " (Unknown Command)"},
    {0, 0x04, " (Function Not Available)"},
    {0, 0x08, " (Checksum Error)"},
    {0, 0x10, " (Soft Overrun)"},
    {0, 0x20, " (Invalid Access Privileges)"},
    {0, 0x40, " (Message Timeout)"},
    {1, 0x01, " (Parity Error)"},
    {1, 0x02, " (Overrun Error)"},
    {1, 0x04, " (Framing Error)"},
};

constexpr std::uint8_t kAccessPrivilege = 0x20;
constexpr std::uint32_t kNackPauseMs = 600;
} // namespace

CSerI2C::CSerI2C(tostream* log) : m_frame(std::make_unique<CMessage>())
{
    m_debug = SerI2CProfileInt("Debug", 0);
    m_errors = zyn::MakeLinkStream(log, kSerI2CChannel);
    m_trace = zyn::MakeTraceStream(m_debug != 0, log, kSerI2CChannel);
    m_port = std::make_unique<SerialBridgePort>(kSerI2CSection, m_debug, *m_trace, *m_errors);
    m_port->Open();
    m_writeResponse = true;
}

CSerI2C::~CSerI2C()
{
    m_port.reset();
}

void CSerI2C::Error(const char* text)
{
    if (!IsNullStream(*m_errors))
        *m_errors << LogError << text << LogNormal << std::endl;
}

void CSerI2C::FlagsError(const char* operation, std::uint8_t flags)
{
    // The flags byte goes into the line as a character, as it always has.
    if (!IsNullStream(*m_errors))
        *m_errors << LogError << "Error: " << operation << " failed (cmd3:" << static_cast<char>(flags) << ")."
                  << LogNormal << std::endl;
}

int CSerI2C::Reset()
{
    return m_port->Reopen();
}

CString CSerI2C::GetDescription()
{
    return CString::Formatted("Serial Port %d", m_port->Port());
}

int CSerI2C::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    // Sends from the pointer itself: the serial links never applied the
    // image offset.
    return SendData(image, addr, subaddr, len);
}

int CSerI2C::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    if (!m_port->EnsureOpen())
        return 1;
    return IICWrite(addr, subaddr, data, len);
}

int CSerI2C::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    if (!m_port->EnsureOpen())
        return 1;
    return GetWriteResponseInDriver() ? IICWrite(addr, subaddr, data, len)
                                      : IICWriteNoReply(addr, subaddr, data, len);
}

int CSerI2C::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    if (!m_port->EnsureOpen())
        return 1;
    return IICWrite(addr, subaddr, &value, 1);
}

int CSerI2C::ReadByte(std::uint8_t addr)
{
    if (!m_port->EnsureOpen())
        return 0;
    std::uint8_t value = 0;
    return IICRead(addr, nullptr, 0, &value, 1) == 0 ? value : 0;
}

int CSerI2C::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    if (!m_port->EnsureOpen())
        return 1;
    return IICRead(addr, nullptr, 0, buf, len);
}

int CSerI2C::SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                      int readLen)
{
    // Opened here as by every other operation: a link whose port could not
    // be opened when it was made (or, made while another link's transaction
    // waited, was not let open it) reads once the port is there.
    if (!m_port->EnsureOpen())
        return 1;
    // The sub-address always takes two bytes here, high first.
    std::vector<std::uint8_t> writeData;
    writeData.reserve(static_cast<std::size_t>(std::max(len, 0)) + 2);
    writeData.push_back(static_cast<std::uint8_t>((subaddr >> 8) & 0xFF));
    writeData.push_back(static_cast<std::uint8_t>(subaddr & 0xFF));
    if (data != nullptr && len > 0)
        writeData.insert(writeData.end(), data, data + len);
    return IICRead(addr, writeData.data(), static_cast<int>(writeData.size()), buf, readLen);
}

bool CSerI2C::SendFrame(CMessage& frame)
{
    frame.SetChecksum();
    return m_port->Send(frame.Data(), frame.FrameSize());
}

int CSerI2C::ReceiveFrame(CMessage& frame, int timeoutMs)
{
    const SerialBridgePort::FrameShape shape{CMessage::kHeaderSize,
                                             [](const std::uint8_t* header) { return header[3] | (header[4] << 8); },
                                             CMessage::kMaxPayload, ""};
    const int received = m_port->Receive(frame.Data(), shape, timeoutMs);
    if (received != 1)
        return received;

    if (!frame.IsChecksumValid())
    {
        Error("Error: Received message checksum incorrect.");
        return -3;
    }
    if (frame.GetType() != CMessage::kTypeNack)
        return 1;

    const int length = frame.GetLength();
    const std::uint8_t reasons[2] = {length > 0 ? frame.Payload()[0] : std::uint8_t{0},
                                     length > 1 ? frame.Payload()[1] : std::uint8_t{0}};
    if (!IsNullStream(*m_errors))
    {
        *m_errors << LogError << "Error: NACK received";
        for (const NackReason& reason : kNackReasons)
            if (reasons[reason.byte] & reason.bit)
                *m_errors << reason.text;
        *m_errors << LogNormal << std::endl;
    }
    // The bridge needs time to recover, except from a refused access.
    if ((reasons[0] & kAccessPrivilege) == 0)
        zyn::Sleep(kNackPauseMs);
    return 1;
}

int CSerI2C::SerialTransact(CMessage& frame, int timeoutMs)
{
    if (!SendFrame(frame))
        return -1;
    return ReceiveFrame(frame, timeoutMs) == 1 ? 1 : -2;
}

bool CSerI2C::BuildWriteFrame(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count)
{
    if (count < 0 || count > 65534)
    {
        Error("Error: Cannot send more than 65534 bytes in one transaction!");
        return false;
    }
    if (!m_frame->BuildWrite(addr, subaddr, data, count))
    {
        Error(CString::Formatted("Error: IICWrite of %d bytes does not fit one frame of %d bytes.", count,
                                 CMessage::kBufferSize));
        return false;
    }
    return true;
}

int CSerI2C::IICWrite(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "IICWrite", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (!BuildWriteFrame(addr, subaddr, data, count))
        return 1;
    CMessage& frame = *m_frame;
    const std::uint8_t flags = frame.GetFlags();
    const int result = SerialTransact(frame, m_port->ResponseTimeout());
    if (result == -1)
    {
        Error("Error: IICWrite failed.");
        return 1;
    }
    if (result != 1)
    {
        Error("Error: No response in IICWrite.");
        return 1;
    }
    if (frame.GetType() == CMessage::kTypeWriteDone && frame.GetSerial() == CMessage::kSerial)
    {
        if (frame.GetFlags() == flags)
            return 0;
        FlagsError("IICWrite", frame.GetFlags());
        return 1;
    }
    Error("Error: Invalid response in IICWrite.");
    return 1;
}

int CSerI2C::IICWriteNoReply(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "IICWrite", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (!BuildWriteFrame(addr, subaddr, data, count))
        return 1;
    CMessage& frame = *m_frame;
    if (!SendFrame(frame))
    {
        Error("Error: IICWrite failed.");
        return 1;
    }
    return 0;
}

int CSerI2C::IICRead(std::uint8_t addr, const std::uint8_t* writeData, int writeCount, std::uint8_t* buf,
                     int readCount)
{
    const zyn::LinkTransaction transaction(CSerial::LineGate(), "IICRead", *m_errors);
    if (!transaction.IsEntered())
        return 1;
    if (writeCount < 0 || readCount < 0 || writeCount > 65530 || readCount > 65532)
    {
        Error("Error: IICRead cannot send more than 65530 bytes or receive more than 65532 bytes in one "
              "transaction!");
        return 1;
    }
    CMessage& frame = *m_frame;
    if (!frame.BuildRead(addr, writeData, writeCount, readCount))
    {
        Error(CString::Formatted("Error: IICRead of %d bytes does not fit one frame of %d bytes.", writeCount,
                                 CMessage::kBufferSize));
        return 1;
    }
    const std::uint8_t flags = frame.GetFlags();
    const int skip = (flags & CMessage::kFlagLong) ? 3 : 2;
    const int result = SerialTransact(frame, m_port->ResponseTimeout());
    if (result == -1)
    {
        Error("Error: IICRead failed.");
        return 1;
    }
    if (result != 1)
    {
        Error("Error: No response in IICRead.");
        return 1;
    }
    if (frame.GetType() == CMessage::kTypeReadData && frame.GetSerial() == CMessage::kSerial)
    {
        if (frame.GetFlags() != flags)
        {
            FlagsError("IICRead", frame.GetFlags());
            return 1;
        }
        // A reply too short for the bytes asked for is not taken: copying
        // would hand out bytes the device never sent.
        if (frame.GetLength() >= skip + readCount)
        {
            if (readCount > 0)
                std::memcpy(buf, frame.Payload() + skip, static_cast<std::size_t>(readCount));
            return 0;
        }
    }
    Error("Error: Invalid response in IICRead.");
    return 1;
}
