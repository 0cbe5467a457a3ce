#pragma once

#include <cstdint>
#include <vector>

class tostream;

// What the Orvane links share about the Orvane frame (type, command, 16-bit
// LE length, payload, checksum over everything before it, the type byte
// included): its checksum, building a request, and the check of a reply read
// back through an I2C adapter.
namespace zyn::orvane
{
constexpr int kHeaderSize = 4;
constexpr std::uint8_t kTypeAckError = 0x00;
constexpr std::uint8_t kTypeNack = 0x01;
constexpr std::uint8_t kTypeWrite = 0x02;
constexpr std::uint8_t kTypeRead = 0x04;
constexpr std::uint8_t kStatusCommand = 0x50;

// The 8-bit sum of `count` bytes.
std::uint8_t Checksum(const std::uint8_t* bytes, int count);

// type, the low byte of `command`, `count` (LE), the data, the checksum.
std::vector<std::uint8_t> Frame(std::uint8_t type, int command, const std::uint8_t* data, int count);

// Checks a reply frame of `length` payload bytes, `size` bytes of which were
// read: the checksum byte must sum the bytes before it, and the type must be
// neither a NACK nor an acknowledge with an error code. A frame longer than
// what was read cannot be checked and fails as a wrong checksum. Each failure
// writes its one line to `errors`; 0 for a good reply, 1 otherwise.
int CheckReply(const std::uint8_t* reply, int size, int length, tostream& errors);

// Copies the `count` bytes asked for from a checked reply of `length` payload
// bytes. A reply carrying fewer hands out what it has and zeros for the rest,
// writes one line and fails (1): the bytes behind its payload are its
// checksum and padding, never the device's data.
int CopyReplyData(const std::uint8_t* reply, int length, std::uint8_t* buf, int count, tostream& errors);

// The payload length a reply announces (its bytes 2 and 3).
inline int ReplyLength(const std::uint8_t* reply)
{
    return reply[2] | (reply[3] << 8);
}
} // namespace zyn::orvane
