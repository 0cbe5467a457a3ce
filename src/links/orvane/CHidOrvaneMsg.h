#pragma once

#include <array>
#include <cstdint>

// The request buffer of one Orvane frame on USB: a 16-bit reply flag (LE, 1
// when a reply is expected) and behind it the Orvane frame (type, command,
// 16-bit LE length, payload, checksum over the type, command, length and
// payload bytes). The broker takes the buffer from offset 0 and writes the
// reply frame back over the request from offset 2.
class CHidOrvaneMsg
{
public:
    static constexpr int kBufferSize = 520;
    static constexpr int kFrameOffset = 2;
    static constexpr int kHeaderSize = 4;
    // What the reply may take, from offset 2.
    static constexpr int kReplyCapacity = 512;
    // The most payload a request carries.
    static constexpr int kMaxPayload = 508;

    static constexpr std::uint8_t kTypeAckError = 0x00;
    static constexpr std::uint8_t kTypeNack = 0x01;
    static constexpr std::uint8_t kTypeWrite = 0x02;
    static constexpr std::uint8_t kTypeRead = 0x04;
    static constexpr std::uint8_t kStatusCommand = 0x50;

    CHidOrvaneMsg();
    virtual ~CHidOrvaneMsg() = default;

    int GetReplyFlag() const { return m_buffer[0] | (m_buffer[1] << 8); }
    void SetReplyFlag(int flag);
    std::uint8_t GetType() const { return m_buffer[2]; }
    void SetType(std::uint8_t type) { m_buffer[2] = type; }
    std::uint8_t GetCommand() const { return m_buffer[3]; }
    void SetCommand(std::uint8_t command) { m_buffer[3] = command; }
    int GetLength() const { return m_buffer[4] | (m_buffer[5] << 8); }
    void SetLength(int length);

    // The frame from its type byte: length + 5 bytes.
    int FrameSize() const { return GetLength() + kHeaderSize + 1; }
    // What goes to the broker: the whole buffer from offset 0.
    int RequestSize() const { return FrameSize() + kFrameOffset; }
    std::uint8_t* Data() { return m_buffer.data(); }
    const std::uint8_t* Data() const { return m_buffer.data(); }
    std::uint8_t* Frame() { return m_buffer.data() + kFrameOffset; }
    const std::uint8_t* Frame() const { return m_buffer.data() + kFrameOffset; }
    std::uint8_t* Payload() { return Frame() + kHeaderSize; }
    const std::uint8_t* Payload() const { return Frame() + kHeaderSize; }

    std::uint8_t ComputeChecksum() const;
    void SetChecksum();
    // False too for a frame whose length field reaches past the buffer.
    bool IsChecksumValid() const;

    // Zero-fills the buffer and puts a request in it; false (buffer zeroed)
    // when the payload does not fit.
    bool Build(bool expectReply, std::uint8_t type, std::uint8_t command, const std::uint8_t* data, int count);

private:
    bool FrameFits() const { return kFrameOffset + FrameSize() <= kBufferSize; }

    std::array<std::uint8_t, kBufferSize> m_buffer{};
};
