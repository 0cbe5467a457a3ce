#include "links/orvane/OrvaneCMessage.h"

#include "links/orvane/OrvaneFrame.h"

#include <cstring>

OrvaneCMessage::OrvaneCMessage()
{
    SetLength(0);
}

void OrvaneCMessage::SetLength(int length)
{
    m_buffer[2] = static_cast<std::uint8_t>(length & 0xFF);
    m_buffer[3] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
}

std::uint8_t OrvaneCMessage::ComputeChecksum() const
{
    const int length = LengthExceedsBuffer() ? kMaxPayload : GetLength();
    return zyn::orvane::Checksum(m_buffer.data(), kHeaderSize + length);
}

void OrvaneCMessage::SetChecksum()
{
    if (LengthExceedsBuffer())
        return;
    m_buffer[static_cast<std::size_t>(kHeaderSize + GetLength())] = ComputeChecksum();
}

bool OrvaneCMessage::IsChecksumValid() const
{
    if (LengthExceedsBuffer())
        return false;
    return m_buffer[static_cast<std::size_t>(kHeaderSize + GetLength())] == ComputeChecksum();
}

bool OrvaneCMessage::Build(std::uint8_t type, std::uint8_t command, const std::uint8_t* data, int count)
{
    if (count < 0 || count > kMaxPayload)
        return false;
    SetType(type);
    SetCommand(command);
    SetLength(count);
    if (count > 0)
        std::memcpy(Payload(), data, static_cast<std::size_t>(count));
    return true;
}
