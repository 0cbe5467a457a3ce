#include "links/adapters/CUSBI2CORVANE.h"

#include "links/orvane/OrvaneFrame.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kDevasysOrvaneChannel = "DeVaSys: USB-I2C/IO Orvane";
constexpr int kDevasysOrvaneSpeedProperty = 26;
constexpr int kWriteReplySize = 6;
constexpr int kStatusReplySize = 16;
constexpr int kMinReadReplySize = 24;
// Below this many bytes asked, the reply's own length field says how many
// payload bytes the checksum covers.
constexpr int kReplyLengthFromRequest = 20;
constexpr std::uint32_t kByteWritePauseMs = 350;

int ReadReplySize(int count)
{
    return std::max(kMinReadReplySize, count + 5);
}
} // namespace

CUSBI2CORVANE::CUSBI2CORVANE(tostream* log) : CUSBI2C(log, Variant{kDevasysOrvaneChannel, false, "TransI2C "}) {}

void CUSBI2CORVANE::PlainError(const char* text)
{
    *m_errorLog << text;
}

bool CUSBI2CORVANE::WriteFrame(std::uint8_t addr, const std::vector<std::uint8_t>& frame)
{
    const int count = static_cast<int>(frame.size());
    PrepareTransaction(static_cast<std::uint8_t>(addr & 0xFE), count);
    std::memcpy(m_transaction.data, frame.data(), frame.size());
    return WriteTransaction() == count;
}

bool CUSBI2CORVANE::ReadFrame(std::uint8_t addr, int count)
{
    PrepareTransaction(static_cast<std::uint8_t>(addr | 1), count);
    std::memset(m_transaction.data, 0, static_cast<std::size_t>(count));
    return ReadTransaction() == count;
}

void CUSBI2CORVANE::SubaddressReport(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len)
{
    LogErrorBanner report(*m_errorLog, "Sub-address invalid");
    *m_errorLog << "Only one byte sub-addresses are valid.\n"
                << format("Addr: %02x, SubAddr: %#x, Bytes: %d\n", addr, subaddr, len)
                << HexDump(data, static_cast<std::size_t>(std::max(len, 0)));
    zyn::AfxMessageBox("Error: subaddress outside valid range", zyn::MB_OK);
}

void CUSBI2CORVANE::LengthReport(const char* title, const std::string& details)
{
    const std::string text =
        format("SORRY! DeVaSys transfers currently limited to %d bytes per I2C transaction.", m_maxTransfer);
    LogErrorBanner report(*m_errorLog, title);
    *m_errorLog << text << "\n" << details;
    zyn::AfxMessageBox(text.c_str(), zyn::MB_OK);
}

int CUSBI2CORVANE::FramedWrite(const char* operation, const std::uint8_t* data, std::uint8_t addr, int subaddr,
                               int len, bool readReply)
{
    // The whole frame must go in one transaction.
    if (len < 0 || len + 5 >= m_maxTransfer)
    {
        LengthError(addr, subaddr, data, len);
        return 1;
    }
    if (subaddr < 0 || subaddr >= 256)
    {
        SubaddressReport(addr, subaddr, data, len);
        return 1;
    }
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeWrite, subaddr, data, len)))
    {
        PlainError(format("Error: TransI2C %s Failed:\n", operation).c_str());
        return 1;
    }
    return readReply ? ReadReply(addr) : 0;
}

int CUSBI2CORVANE::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    // The payload comes from the start of the buffer, as SendData's does.
    return FramedWrite("Send", image, addr, subaddr, len, true);
}

int CUSBI2CORVANE::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return FramedWrite("SendData", data, addr, subaddr, len, true);
}

int CUSBI2CORVANE::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return FramedWrite("SendDataDownload", data, addr, subaddr, len, GetWriteResponseInDriver());
}

int CUSBI2CORVANE::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    if (subaddr < 0 || subaddr >= 256)
    {
        SubaddressReport(addr, subaddr, &value, 1);
        return 1;
    }
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeWrite, subaddr, &value, 1)))
    {
        PlainError("Error: TransI2C SendByteToAddr Failed:\n");
        return 1;
    }
    // The projector takes its time over a single register.
    zyn::Sleep(kByteWritePauseMs);
    return ReadReply(addr);
}

int CUSBI2CORVANE::ReadReply(std::uint8_t addr)
{
    if (!ReadFrame(addr, kWriteReplySize))
    {
        PlainError("Error: TransI2C Reply Failed:\n");
        *m_errorLog << HexDump(m_transaction.data, kWriteReplySize);
        return 1;
    }
    // A write's reply is a frame of one status byte.
    return zyn::orvane::CheckReply(m_transaction.data, kWriteReplySize, 1, *m_errorLog);
}

int CUSBI2CORVANE::ReadByte(std::uint8_t addr)
{
    std::uint8_t value = 0;
    ReadByte(addr, &value);
    return value;
}

int CUSBI2CORVANE::ReadByte(std::uint8_t addr, std::uint8_t* value)
{
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeRead, zyn::orvane::kStatusCommand, nullptr, 0)))
    {
        PlainError("Error: TransI2C ReadByte Failed:\n");
        return 1;
    }
    if (!ReadFrame(addr, kStatusReplySize))
    {
        PlainError("Error: TransI2C ReadByte Reply Failed:\n");
        *m_errorLog << HexDump(m_transaction.data, kStatusReplySize);
        return 1;
    }
    const std::uint8_t* reply = m_transaction.data;
    const int length = zyn::orvane::ReplyLength(reply);
    if (zyn::orvane::CheckReply(reply, kStatusReplySize, length, *m_errorLog) != 0)
        return 1;
    return zyn::orvane::CopyReplyData(reply, length, value, 1, *m_errorLog);
}

int CUSBI2CORVANE::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    if (len < 0 || len + 5 >= m_maxTransfer)
    {
        LengthReport("DeVaSys write length error", format("Addr: %02x, Bytes: %d\n", addr, len));
        return 1;
    }
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeRead, zyn::orvane::kStatusCommand, nullptr, 0)))
    {
        PlainError("Error: TransI2C ReadStr Failed:\n");
        return 1;
    }
    const int size = ReadReplySize(len);
    if (!ReadFrame(addr, size))
    {
        PlainError("Error: TransI2C ReadStr Reply Failed:\n");
        *m_errorLog << HexDump(m_transaction.data, static_cast<std::size_t>(size));
        return 1;
    }
    const std::uint8_t* reply = m_transaction.data;
    const int length = len >= kReplyLengthFromRequest ? len : zyn::orvane::ReplyLength(reply);
    if (zyn::orvane::CheckReply(reply, size, length, *m_errorLog) != 0)
        return 1;
    return zyn::orvane::CopyReplyData(reply, length, buf, len, *m_errorLog);
}

int CUSBI2CORVANE::SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                            int readLen)
{
    if (len < 0 || readLen < 0 || len + 5 >= m_maxTransfer || readLen + 5 >= m_maxTransfer)
    {
        LengthReport("DeVaSys write/read length error",
                     format("Addr: %02x, SubAddress: %02x, SendBytes: %d, ReadBytes: %d\n", addr, subaddr, len,
                            readLen));
        return 1;
    }
    // No pause between request and reply, and only the sub-address's low
    // byte is the command.
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeRead, subaddr, data, len)))
    {
        PlainError("Error: TransI2C SendRead Failed:\n");
        return 1;
    }
    const int size = ReadReplySize(readLen);
    if (!ReadFrame(addr, size))
    {
        PlainError("Error: TransI2C SendRead Reply Failed:\n");
        *m_errorLog << HexDump(m_transaction.data, static_cast<std::size_t>(readLen + 5));
        return 1;
    }
    const std::uint8_t* reply = m_transaction.data;
    const int length = readLen >= kReplyLengthFromRequest ? readLen : zyn::orvane::ReplyLength(reply);
    if (zyn::orvane::CheckReply(reply, size, length, *m_errorLog) != 0)
        return 1;
    return zyn::orvane::CopyReplyData(reply, length, buf, readLen, *m_errorLog);
}

void CUSBI2CORVANE::SetI2CSpeed(int kHz)
{
    // As the plain link: the argument is only traced, the "Speed" setting is
    // what gets programmed; but only the three table speeds are made.
    if (!IsDeviceOpen())
        return;
    if (!CanSetI2CSpeed() || m_setProperty == nullptr)
    {
        *m_traceLog << "Device cannot change speeds: speed unchanged\n\n";
        return;
    }
    *m_traceLog << "Desired I2C speed:     " << kHz << " kHz\n";
    std::uint8_t divider = 0x4E;
    if (m_speed == 100)
        divider = 0x60;
    else if (m_speed == 400)
        divider = 0xD8;
    else if (m_speed != 90)
    {
        LogErrorBanner report(*m_errorLog, "SetI2CSpeed: unsupported speed value");
        *m_errorLog << "Only 90, 100 or 400 kHz is supported, but desired speed was set to " << m_speed << "\n"
                    << "Using 90 kHz instead\n";
    }
    const auto traceRaw = [this]
    {
        std::uint8_t current = 0;
        m_getProperty(m_device, &current, kDevasysOrvaneSpeedProperty);
        *m_traceLog << "Debug: raw I2C channel speed is: " << std::hex << static_cast<int>(current) << std::dec
                    << "\n";
    };
    if (m_getProperty != nullptr)
        traceRaw();
    m_setProperty(m_device, kDevasysOrvaneSpeedProperty, divider);
    if (m_getProperty != nullptr)
        traceRaw();
    *m_traceLog << "Current I2C speed:     " << GetI2CSpeed() << " kHz\n\n";
}

int CUSBI2CORVANE::GetI2CSpeed()
{
    // The setting, not the adapter: only table speeds are ever programmed.
    return CanSetI2CSpeed() ? m_speed : 90;
}
