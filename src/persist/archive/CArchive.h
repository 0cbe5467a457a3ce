#pragma once

#include "persist/archive/CArchiveException.h"
#include "platform/CString.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

// The binary archive of stored settings, project and timing data: one
// direction over a standard stream, little-endian integers, IEEE floats and
// the class library's archived string form. Failures raise CArchiveException
// carrying the file path given at construction.
//
// Every length read from the data is checked against the bytes that remain
// before anything is allocated, so a corrupt length cannot make the reader
// allocate gigabytes; callers check their own counts with EnsureAvailable.
class CArchive
{
public:
    enum Mode
    {
        store = 0,
        load = 1,
    };

    // A loading archive. The stream's size is learnt by seeking when the
    // stream can seek.
    explicit CArchive(std::istream& in, const CString& filePath = CString());
    // A storing archive.
    explicit CArchive(std::ostream& out, const CString& filePath = CString());
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    ~CArchive();

    bool IsLoading() const { return m_in != nullptr; }
    bool IsStoring() const { return m_out != nullptr; }
    const CString& GetFilePath() const { return m_filePath; }

    // Storing: pushes everything to the stream; a failed write raises the
    // generic cause.
    void Flush();
    void Close() { Flush(); }

    CArchive& operator<<(char value); // one byte
    CArchive& operator<<(std::uint8_t value);
    CArchive& operator<<(std::int8_t value);
    CArchive& operator<<(std::uint16_t value);
    CArchive& operator<<(std::int16_t value);
    CArchive& operator<<(std::uint32_t value);
    CArchive& operator<<(std::int32_t value);
    CArchive& operator<<(std::uint64_t value);
    CArchive& operator<<(std::int64_t value);
    CArchive& operator<<(float value);
    CArchive& operator<<(double value);
    CArchive& operator<<(bool value); // one byte, 1 or 0
    CArchive& operator<<(const CString& text);
    // A literal is a string, not a pointer turned into a bool.
    CArchive& operator<<(const char* text) { return *this << CString(text); }

    CArchive& operator>>(char& value);
    CArchive& operator>>(std::uint8_t& value);
    CArchive& operator>>(std::int8_t& value);
    CArchive& operator>>(std::uint16_t& value);
    CArchive& operator>>(std::int16_t& value);
    CArchive& operator>>(std::uint32_t& value);
    CArchive& operator>>(std::int32_t& value);
    CArchive& operator>>(std::uint64_t& value);
    CArchive& operator>>(std::int64_t& value);
    CArchive& operator>>(float& value);
    CArchive& operator>>(double& value);
    CArchive& operator>>(bool& value); // any non-zero byte is true
    // Reads the 8-bit form and the UTF-16 form; UTF-16 text is converted to
    // UTF-8, 8-bit text that is not UTF-8 is taken as Windows-1252.
    CArchive& operator>>(CString& text);

    // Raw bytes. Read answers how many bytes it got (fewer at the end of the
    // data) and raises nothing for a short read.
    void Write(const void* data, std::size_t count);
    std::size_t Read(void* data, std::size_t count);
    // Exactly `count` bytes, checked against what remains before the buffer
    // is allocated; a shortfall raises endOfFile.
    std::string ReadBytes(std::size_t count);

    // The time form: the marker 0x8000000A and a 64-bit time. Reading also
    // takes the older form, a plain 32-bit time.
    void WriteTime(std::int64_t time);
    std::int64_t ReadTime();

    // Loading: the bytes left in the data, when the stream's size is known.
    std::optional<std::uint64_t> BytesRemaining() const;
    // Raises endOfFile unless `count` items of `itemSize` bytes can still be
    // in the data. Call it with a count read from the data before reserving
    // room for that many items.
    void EnsureAvailable(std::uint64_t count, std::uint64_t itemSize = 1) const;

    // Raises the exception with this archive's path.
    [[noreturn]] void ThrowException(int cause) const;

private:
    void CheckLoading() const;
    void CheckStoring() const;
    void WriteRaw(const void* data, std::size_t count);
    void ReadRaw(void* data, std::size_t count);
    std::uint64_t ReadStringLength(int& charSize);
    std::string ReadChunked(std::uint64_t byteCount);

    std::istream* m_in = nullptr;
    std::ostream* m_out = nullptr;
    CString m_filePath;
    std::optional<std::uint64_t> m_size; // loading: bytes from the start position to the end
    std::uint64_t m_consumed = 0;
};
