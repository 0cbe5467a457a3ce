#include "links/serial/TumboMessage.h"

#include <algorithm>
#include <cstring>

TumboMessage::TumboMessage() : m_buffer(kHeaderSize + kMaxPayload + 1, 0) {}

void TumboMessage::Build(std::uint8_t type, int registerAddress, const std::uint8_t* data, int length)
{
    length = std::clamp(length, 0, kMaxPayload);
    m_buffer[0] = type;
    m_buffer[1] = static_cast<std::uint8_t>(registerAddress & 0xFF);
    m_buffer[2] = static_cast<std::uint8_t>((registerAddress >> 8) & 0xFF);
    m_buffer[3] = 0;
    m_buffer[4] = static_cast<std::uint8_t>(length & 0xFF);
    m_buffer[5] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
    // Without data the payload would otherwise carry the previous reply.
    if (data != nullptr && length > 0)
        std::memcpy(Payload(), data, static_cast<std::size_t>(length));
    else
        std::fill_n(Payload(), length, std::uint8_t{0});
}

std::uint8_t TumboMessage::ComputeChecksum() const
{
    unsigned sum = m_buffer[0] + m_buffer[1] + m_buffer[2] + m_buffer[4] + m_buffer[5];
    const std::uint8_t* payload = Payload();
    for (int i = 0, n = GetLength(); i < n; ++i)
        sum += payload[i];
    return static_cast<std::uint8_t>(sum);
}

void TumboMessage::SetChecksum()
{
    m_buffer[static_cast<std::size_t>(kHeaderSize + GetLength())] = ComputeChecksum();
}

bool TumboMessage::IsChecksumValid() const
{
    return m_buffer[static_cast<std::size_t>(kHeaderSize + GetLength())] == ComputeChecksum();
}
