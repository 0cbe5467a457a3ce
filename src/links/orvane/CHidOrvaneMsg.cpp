#include "links/orvane/CHidOrvaneMsg.h"

#include "links/orvane/OrvaneFrame.h"

#include <cstring>

CHidOrvaneMsg::CHidOrvaneMsg()
{
    SetLength(0);
}

void CHidOrvaneMsg::SetReplyFlag(int flag)
{
    m_buffer[0] = static_cast<std::uint8_t>(flag & 0xFF);
    m_buffer[1] = static_cast<std::uint8_t>((flag >> 8) & 0xFF);
}

void CHidOrvaneMsg::SetLength(int length)
{
    m_buffer[4] = static_cast<std::uint8_t>(length & 0xFF);
    m_buffer[5] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
}

std::uint8_t CHidOrvaneMsg::ComputeChecksum() const
{
    return zyn::orvane::Checksum(Frame(), kHeaderSize + GetLength());
}

void CHidOrvaneMsg::SetChecksum()
{
    if (FrameFits())
        Payload()[GetLength()] = ComputeChecksum();
}

bool CHidOrvaneMsg::IsChecksumValid() const
{
    return FrameFits() && Payload()[GetLength()] == ComputeChecksum();
}

bool CHidOrvaneMsg::Build(bool expectReply, std::uint8_t type, std::uint8_t command, const std::uint8_t* data,
                          int count)
{
    m_buffer.fill(0);
    if (count < 0 || count > kMaxPayload)
        return false;
    SetReplyFlag(expectReply ? 1 : 0);
    SetType(type);
    SetCommand(command);
    SetLength(count);
    if (count > 0)
        std::memcpy(Payload(), data, static_cast<std::size_t>(count));
    return true;
}
