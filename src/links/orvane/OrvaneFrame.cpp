#include "links/orvane/OrvaneFrame.h"

#include "log/streams/tostream.h"

#include <algorithm>
#include <cstring>

namespace zyn::orvane
{
std::uint8_t Checksum(const std::uint8_t* bytes, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::vector<std::uint8_t> Frame(std::uint8_t type, int command, const std::uint8_t* data, int count)
{
    count = std::max(count, 0);
    std::vector<std::uint8_t> frame;
    frame.reserve(static_cast<std::size_t>(count) + kHeaderSize + 1);
    frame.push_back(type);
    frame.push_back(static_cast<std::uint8_t>(command & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(count & 0xFF));
    frame.push_back(static_cast<std::uint8_t>((count >> 8) & 0xFF));
    if (count > 0)
        frame.insert(frame.end(), data, data + count);
    frame.push_back(Checksum(frame.data(), static_cast<int>(frame.size())));
    return frame;
}

int CheckReply(const std::uint8_t* reply, int size, int length, tostream& errors)
{
    const auto line = [&errors](const char* text, const std::uint8_t* code)
    {
        errors << LogError << text;
        if (code != nullptr)
            errors << HexDump(code, 1);
        errors << "\n" << LogNormal;
    };
    if (length < 0 || length + kHeaderSize + 1 > size ||
        Checksum(reply, kHeaderSize + length) != reply[kHeaderSize + length])
    {
        line("Error: Received message checksum error.", nullptr);
        return 1;
    }
    if (reply[0] == kTypeNack)
    {
        line("Error: NACK received with error code ", reply + 4);
        return 1;
    }
    if (reply[0] == kTypeAckError)
    {
        line("Error: ACK received with error code ", reply + 4);
        return 1;
    }
    return 0;
}

int CopyReplyData(const std::uint8_t* reply, int length, std::uint8_t* buf, int count, tostream& errors)
{
    count = std::max(count, 0);
    const int got = std::clamp(length, 0, count);
    if (got > 0)
        std::memcpy(buf, reply + kHeaderSize, static_cast<std::size_t>(got));
    if (got == count)
        return 0;
    std::memset(buf + got, 0, static_cast<std::size_t>(count - got));
    errors << LogError << format("Error: Reply carries %d of the %d bytes asked for.", got, count) << "\n"
           << LogNormal;
    return 1;
}
} // namespace zyn::orvane
