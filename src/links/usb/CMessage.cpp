#include "links/usb/CMessage.h"

#include <cstring>

CMessage::CMessage()
{
    SetLength(0);
}

void CMessage::SetLength(int length)
{
    m_buffer[3] = static_cast<std::uint8_t>(length & 0xFF);
    m_buffer[4] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
}

std::uint8_t CMessage::ComputeChecksum() const
{
    // Bytes 1..4 and the payload; never the type byte.
    const int end = kHeaderSize + (LengthExceedsBuffer() ? kMaxPayload : GetLength());
    unsigned sum = 0;
    for (int i = 1; i < end; ++i)
        sum += m_buffer[static_cast<std::size_t>(i)];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

void CMessage::SetChecksum()
{
    if (LengthExceedsBuffer())
        return;
    m_buffer[static_cast<std::size_t>(kHeaderSize + GetLength())] = ComputeChecksum();
}

bool CMessage::IsChecksumValid() const
{
    if (LengthExceedsBuffer())
        return false;
    return m_buffer[static_cast<std::size_t>(kHeaderSize + GetLength())] == ComputeChecksum();
}

bool CMessage::BuildWrite(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count)
{
    const bool wideSub = subaddr > 255;
    const int length = (wideSub ? 3 : 2) + count;
    if (count < 0 || length > kMaxPayload)
        return false;

    SetType(kTypeWrite);
    SetSerial(kSerial);
    SetFlags(count > 255 ? kFlagLong : 0);
    SetLength(length);
    std::uint8_t* p = Payload();
    *p++ = static_cast<std::uint8_t>(addr & 0xFE);
    if (wideSub)
        *p++ = static_cast<std::uint8_t>((subaddr >> 8) & 0xFF);
    *p++ = static_cast<std::uint8_t>(subaddr & 0xFF);
    if (count > 0)
        std::memcpy(p, data, static_cast<std::size_t>(count));
    return true;
}

bool CMessage::BuildRead(std::uint8_t addr, const std::uint8_t* writeData, int writeCount, int readCount)
{
    const bool longForm = writeCount > 255 || readCount > 255;
    const int length = (longForm ? 5 : 3) + writeCount;
    if (writeCount < 0 || readCount < 0 || length > kMaxPayload)
        return false;

    SetType(kTypeRead);
    SetSerial(kSerial);
    SetFlags(longForm ? kFlagLong : 0);
    SetLength(length);
    std::uint8_t* p = Payload();
    *p++ = static_cast<std::uint8_t>(addr & 0xFE);
    if (longForm)
    {
        *p++ = static_cast<std::uint8_t>(writeCount & 0xFF);
        *p++ = static_cast<std::uint8_t>((writeCount >> 8) & 0xFF);
        *p++ = static_cast<std::uint8_t>(readCount & 0xFF);
        *p++ = static_cast<std::uint8_t>((readCount >> 8) & 0xFF);
    }
    else
    {
        *p++ = static_cast<std::uint8_t>(writeCount);
        *p++ = static_cast<std::uint8_t>(readCount);
    }
    if (writeCount > 0)
        std::memcpy(p, writeData, static_cast<std::size_t>(writeCount));
    return true;
}
