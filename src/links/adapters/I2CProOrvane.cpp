#include "links/adapters/I2CProOrvane.h"

#include "links/orvane/OrvaneFrame.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"

#include <algorithm>

namespace
{
constexpr int kWriteReplySize = 6;
constexpr int kStatusReplySize = 16;
constexpr int kMinReadReplySize = 24;
// Below this many bytes asked, the reply's own length field says how many
// payload bytes the checksum covers.
constexpr int kReplyLengthFromRequest = 20;

int ReadReplySize(int count)
{
    return std::max(kMinReadReplySize, count + 5);
}
} // namespace

I2CProOrvane::I2CProOrvane(tostream* log) : I2CPro(log, I2CProLibrary::User::Orvane) {}

void I2CProOrvane::LengthError(Caller caller, std::uint8_t addr, std::uint8_t type, const std::uint8_t* data, int len)
{
    const std::string text =
        format("SORRY! I2CPro transfers currently limited to %d bytes per I2C transaction.", kMaxFrame);
    LogErrorBanner report(*m_errorLog, "I2CPro write length error");
    // The details are for whoever traces the adapter.
    *m_traceLog << text << "\n"
                << (caller == Caller::Send ? format("I2CWrite  %d Bytes: %02x %02x\n", len + 4, addr, type)
                                           : format("I2CWrite  %d Bytes: %02x %02x \n", len + 4, addr, type))
                << HexDump(data, static_cast<std::size_t>(std::max(len, 0)));
    zyn::AfxMessageBox(text.c_str(), zyn::MB_OK);
}

bool I2CProOrvane::WriteFrame(std::uint8_t addr, const std::vector<std::uint8_t>& frame)
{
    const int size = static_cast<int>(frame.size());
    if (m_debug != 0)
        *m_traceLog << format("I2CWrite %d Bytes:\n", size) << HexDump(frame.data(), frame.size());
    // The adapter's sub-address carries the type byte, so the bus sees the
    // whole frame behind the device address.
    const int code = Library().I2CWriteArray(addr, frame[0], size - 1, frame.data() + 1);
    if (code == 0)
        return true;
    LogErrorBanner report(*m_errorLog, "I2CWriteArray function failed");
    *m_errorLog << StatusText(code) << "\n"
                << format("I2CWrite %d Bytes: %02x\n", size, addr) << HexDump(frame.data(), frame.size());
    return false;
}

bool I2CProOrvane::ReadFrame(std::uint8_t addr, std::vector<std::uint8_t>& reply, const char* operation,
                             int shownCount)
{
    const int code = Library().I2CRead(addr, static_cast<int>(reply.size()), reply.data(), 1);
    if (code == 0)
        return true;
    LogErrorBanner report(*m_errorLog, "I2CRead function failed");
    *m_errorLog << StatusText(code) << "\n"
                << format("I2CPro::%s %02x, Bytes: %d\n", operation, addr, shownCount);
    return false;
}

int I2CProOrvane::FramedWrite(Caller caller, const std::uint8_t* data, std::uint8_t addr, int subaddr, int len,
                              bool readReply)
{
    if (!Library().IsComplete())
        return 1;
    if (len < 0 || len + 4 >= kMaxFrame + 1)
    {
        LengthError(caller, addr, zyn::orvane::kTypeWrite, data, len);
        return 1;
    }
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeWrite, subaddr, data, len)))
        return 1;
    return readReply ? ReadReply(addr) : 0;
}

int I2CProOrvane::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    // The payload comes from the start of the buffer, as SendData's does.
    return FramedWrite(Caller::Send, image, addr, subaddr, len, true);
}

int I2CProOrvane::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return FramedWrite(Caller::Other, data, addr, subaddr, len, true);
}

int I2CProOrvane::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return FramedWrite(Caller::Other, data, addr, subaddr, len, GetWriteResponseInDriver());
}

int I2CProOrvane::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    if (!Library().IsComplete())
        return 1;
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeWrite, subaddr, &value, 1)))
        return 1;
    // Always read, whatever the write-response flag says.
    return ReadReply(addr);
}

int I2CProOrvane::ReadReply(std::uint8_t addr)
{
    std::vector<std::uint8_t> reply(kWriteReplySize);
    const int code = Library().I2CRead(addr, kWriteReplySize, reply.data(), 1);
    if (code != 0)
    {
        LogErrorBanner report(*m_errorLog, "I2CRead function failed");
        *m_errorLog << StatusText(code) << "\n"
                    << format("I2CPro::ReadReply addr: %02x, Bytes: %d\n", addr, kWriteReplySize);
        return 1;
    }
    if (m_debug != 0)
        *m_traceLog << "I2CReadResponse " << kWriteReplySize << " bytes: "
                    << "\n"
                    << HexDump(reply.data(), reply.size());
    // A write's reply is a frame of one status byte. No pause after a NACK
    // and no retry here.
    return zyn::orvane::CheckReply(reply.data(), kWriteReplySize, 1, *m_errorLog);
}

int I2CProOrvane::TakeReadReply(const std::vector<std::uint8_t>& reply, int length, std::uint8_t* buf, int count)
{
    if (m_debug != 0)
    {
        // Never past what was read, whatever the reply announces.
        const std::size_t shown = static_cast<std::size_t>(std::clamp(length + 5, 0, static_cast<int>(reply.size())));
        *m_traceLog << format("I2CRead %d, Bytes\n", length + 5) << HexDump(reply.data(), shown);
    }
    if (zyn::orvane::CheckReply(reply.data(), static_cast<int>(reply.size()), length, *m_errorLog) != 0)
        return 1;
    return zyn::orvane::CopyReplyData(reply.data(), length, buf, count, *m_errorLog);
}

int I2CProOrvane::ReadByte(std::uint8_t addr)
{
    std::uint8_t value = 0;
    ReadByte(addr, &value);
    return value;
}

int I2CProOrvane::ReadByte(std::uint8_t addr, std::uint8_t* value)
{
    if (!Library().IsComplete())
        return 1;
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeRead, zyn::orvane::kStatusCommand, nullptr, 0)))
        return 1;
    std::vector<std::uint8_t> reply(kStatusReplySize);
    if (!ReadFrame(addr, reply, "ReadByte", kStatusReplySize))
        return 1;
    return TakeReadReply(reply, zyn::orvane::ReplyLength(reply.data()), value, 1);
}

int I2CProOrvane::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    if (!Library().IsComplete())
        return 1;
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeRead, zyn::orvane::kStatusCommand, nullptr, 0)))
        return 1;
    len = std::max(len, 0);
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(ReadReplySize(len)));
    if (!ReadFrame(addr, reply, "ReadStr", len))
        return 1;
    const int length = len >= kReplyLengthFromRequest ? len : zyn::orvane::ReplyLength(reply.data());
    return TakeReadReply(reply, length, buf, len);
}

int I2CProOrvane::SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                           int readLen)
{
    if (!Library().IsComplete())
        return 1;
    if (len < 0 || readLen < 0 || len + 4 >= kMaxFrame + 1 || readLen + 5 >= kMaxFrame + 1)
    {
        LengthError(Caller::Other, addr, zyn::orvane::kTypeRead, data, len);
        return 1;
    }
    // No pause between request and reply; the address as the caller gave it.
    if (!WriteFrame(addr, zyn::orvane::Frame(zyn::orvane::kTypeRead, subaddr, data, len)))
        return 1;
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(ReadReplySize(readLen)));
    if (!ReadFrame(addr, reply, "SendRead", readLen))
        return 1;
    const int length = readLen >= kReplyLengthFromRequest ? readLen : zyn::orvane::ReplyLength(reply.data());
    return TakeReadReply(reply, length, buf, readLen);
}
