#pragma once

#include <array>
#include <cstdint>

// One request or reply frame of the Orvane-line projectors:
//
//   type | command | length (16-bit LE) | payload | checksum
//
// Unlike the bridge frame (CMessage) there is no serial, flags or device
// address byte, a read does not say how many bytes it wants, and the checksum
// (the 8-bit sum of every byte before it) takes the type byte in. The buffer
// holds the largest frame of 512 payload bytes.
class OrvaneCMessage
{
public:
    static constexpr int kMaxPayload = 512;
    static constexpr int kHeaderSize = 4;
    static constexpr int kBufferSize = kHeaderSize + kMaxPayload + 1;

    static constexpr std::uint8_t kTypeNack = 0x01;
    static constexpr std::uint8_t kTypeWrite = 0x02;
    static constexpr std::uint8_t kTypeWriteDone = 0x03;
    static constexpr std::uint8_t kTypeRead = 0x04;
    static constexpr std::uint8_t kTypeReadData = 0x05;
    // The command of the plain reads: the device's status request.
    static constexpr std::uint8_t kStatusCommand = 0x50;

    OrvaneCMessage();
    virtual ~OrvaneCMessage() = default;

    std::uint8_t GetType() const { return m_buffer[0]; }
    void SetType(std::uint8_t type) { m_buffer[0] = type; }
    std::uint8_t GetCommand() const { return m_buffer[1]; }
    void SetCommand(std::uint8_t command) { m_buffer[1] = command; }
    int GetLength() const { return m_buffer[2] | (m_buffer[3] << 8); }
    void SetLength(int length);
    // True when the length field announces more than the buffer holds; such
    // a frame must not be read or summed.
    bool LengthExceedsBuffer() const { return GetLength() > kMaxPayload; }

    int FrameSize() const { return GetLength() + kHeaderSize + 1; }
    std::uint8_t* Data() { return m_buffer.data(); }
    const std::uint8_t* Data() const { return m_buffer.data(); }
    std::uint8_t* Payload() { return m_buffer.data() + kHeaderSize; }
    const std::uint8_t* Payload() const { return m_buffer.data() + kHeaderSize; }

    std::uint8_t ComputeChecksum() const;
    void SetChecksum();
    bool IsChecksumValid() const;

    // A request of `type` with the command and `count` payload bytes; false
    // (frame untouched) when they do not fit.
    bool Build(std::uint8_t type, std::uint8_t command, const std::uint8_t* data, int count);

private:
    std::array<std::uint8_t, kBufferSize> m_buffer{};
};
