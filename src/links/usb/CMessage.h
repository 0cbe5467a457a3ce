#pragma once

#include <array>
#include <cstdint>

// One request or reply frame of the bridge protocol spoken by the native USB
// link (frame mode) and by the serial bridge:
//
//   type | serial | flags | length (16-bit LE) | payload | checksum
//
// The checksum is the 8-bit sum of the serial, flags and length bytes and of
// every payload byte; the type byte is deliberately left out. The whole frame
// lives in one fixed buffer counted from the type byte.
class CMessage
{
public:
    static constexpr int kBufferSize = 63488;
    static constexpr int kHeaderSize = 5;
    // Largest payload whose checksum byte still fits the buffer.
    static constexpr int kMaxPayload = kBufferSize - kHeaderSize - 1;

    static constexpr std::uint8_t kTypeNack = 0x01;
    static constexpr std::uint8_t kTypeWrite = 0x02;
    static constexpr std::uint8_t kTypeWriteDone = 0x03;
    static constexpr std::uint8_t kTypeRead = 0x04;
    static constexpr std::uint8_t kTypeReadData = 0x05;

    static constexpr std::uint8_t kSerial = 0x14;
    static constexpr std::uint8_t kFlagLong = 0x10;

    CMessage();
    virtual ~CMessage() = default;

    std::uint8_t GetType() const { return m_buffer[0]; }
    void SetType(std::uint8_t type) { m_buffer[0] = type; }
    std::uint8_t GetSerial() const { return m_buffer[1]; }
    void SetSerial(std::uint8_t serial) { m_buffer[1] = serial; }
    std::uint8_t GetFlags() const { return m_buffer[2]; }
    void SetFlags(std::uint8_t flags) { m_buffer[2] = flags; }
    int GetLength() const { return m_buffer[3] | (m_buffer[4] << 8); }
    void SetLength(int length);

    // The whole frame: header, payload of the current length, checksum.
    int FrameSize() const { return GetLength() + kHeaderSize + 1; }
    std::uint8_t* Data() { return m_buffer.data(); }
    const std::uint8_t* Data() const { return m_buffer.data(); }
    std::uint8_t* Payload() { return m_buffer.data() + kHeaderSize; }
    const std::uint8_t* Payload() const { return m_buffer.data() + kHeaderSize; }
    // True when the length field announces more than the buffer can hold;
    // such a frame must not be read or summed.
    bool LengthExceedsBuffer() const { return GetLength() > kMaxPayload; }

    std::uint8_t ComputeChecksum() const;
    void SetChecksum();
    bool IsChecksumValid() const;

    // Request builders. Both refuse (return false, frame untouched) when the
    // frame would not fit the buffer; callers check their own count limits
    // first.
    //
    // Write: [addr & ~1, sub (one byte when <= 255, else high then low), data].
    bool BuildWrite(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count);
    // Read: [addr & ~1, write count, read count, write data]. Counts take one
    // byte each, or two little-endian bytes each with the long flag when
    // either count exceeds 255.
    bool BuildRead(std::uint8_t addr, const std::uint8_t* writeData, int writeCount, int readCount);

    // Bytes a read reply carries in front of the data read: 2 for the short
    // form, 3 for the long form (told by the flags byte).
    int ReplySkip() const { return (GetFlags() & kFlagLong) ? 3 : 2; }

private:
    std::array<std::uint8_t, kBufferSize> m_buffer{};
};
