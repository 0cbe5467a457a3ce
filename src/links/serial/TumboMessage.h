#pragma once

#include <cstdint>
#include <vector>

// One request or reply frame of the evaluation board's protocol:
//
//   type | register (16-bit LE) | 0 | length (16-bit LE) | payload | checksum
//
// The checksum is the 8-bit sum of bytes 0, 1, 2, 4 and 5 and of every
// payload byte: byte 3 is deliberately left out (unlike the bridge frame,
// which leaves out the type byte instead). One frame object serves a request
// and is then overwritten by its reply, so it has room for the largest
// payload a 16-bit length can announce.
class TumboMessage
{
public:
    static constexpr int kHeaderSize = 6;
    static constexpr int kMaxPayload = 65535;

    static constexpr std::uint8_t kTypeErrorList = 1;
    static constexpr std::uint8_t kTypeWrite = 2;
    static constexpr std::uint8_t kTypeWriteDone = 3;
    static constexpr std::uint8_t kTypeRead = 4;
    static constexpr std::uint8_t kTypeReadData = 5;

    TumboMessage();

    // Fills the header and copies `length` payload bytes (0 to kMaxPayload);
    // without data the payload is zeros. The checksum is not set.
    void Build(std::uint8_t type, int registerAddress, const std::uint8_t* data, int length);

    std::uint8_t GetType() const { return m_buffer[0]; }
    int GetRegister() const { return m_buffer[1] | (m_buffer[2] << 8); }
    int GetLength() const { return m_buffer[4] | (m_buffer[5] << 8); }

    // Header, payload of the current length and checksum.
    int FrameSize() const { return kHeaderSize + GetLength() + 1; }
    std::uint8_t* Data() { return m_buffer.data(); }
    const std::uint8_t* Data() const { return m_buffer.data(); }
    std::uint8_t* Payload() { return m_buffer.data() + kHeaderSize; }
    const std::uint8_t* Payload() const { return m_buffer.data() + kHeaderSize; }

    std::uint8_t ComputeChecksum() const;
    // Stores the checksum behind the payload.
    void SetChecksum();
    bool IsChecksumValid() const;

private:
    std::vector<std::uint8_t> m_buffer;
};
