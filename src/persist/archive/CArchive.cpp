#include "persist/archive/CArchive.h"

#include "platform/TextEncoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

namespace
{
constexpr std::uint32_t kTimeMarker = 0x8000000A;

template <typename T>
std::array<unsigned char, sizeof(T)> ToLittleEndian(T value)
{
    std::array<unsigned char, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

template <typename T>
T FromLittleEndian(std::array<unsigned char, sizeof(T)> bytes)
{
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes.begin(), bytes.end());
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// UTF-16LE bytes to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i)
    {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF)
        {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            zyn::AppendUtf8(out, cp);
            ++i;
        }
        else if (u >= 0xD800 && u <= 0xDFFF)
        {
            zyn::AppendUtf8(out, 0xFFFD);
        }
        else
        {
            zyn::AppendUtf8(out, u);
        }
    }
    return out;
}
} // namespace

CArchive::CArchive(std::istream& in, const CString& filePath) : m_in(&in), m_filePath(filePath)
{
    const std::istream::pos_type start = in.tellg();
    if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end))
    {
        const std::istream::pos_type end = in.tellg();
        in.seekg(start);
        if (end != std::istream::pos_type(-1) && end >= start && in)
            m_size = static_cast<std::uint64_t>(end - start);
    }
    in.clear(in.rdstate() & ~std::ios::failbit);
}

CArchive::CArchive(std::ostream& out, const CString& filePath) : m_out(&out), m_filePath(filePath) {}

CArchive::~CArchive()
{
    if (m_out)
        m_out->flush();
}

void CArchive::ThrowException(int cause) const
{
    throw CArchiveException(cause, m_filePath);
}

void CArchive::CheckLoading() const
{
    if (!m_in)
        ThrowException(CArchiveException::writeOnly);
}

void CArchive::CheckStoring() const
{
    if (!m_out)
        ThrowException(CArchiveException::readOnly);
}

void CArchive::Flush()
{
    if (!m_out)
        return;
    m_out->flush();
    if (!*m_out)
        ThrowException(CArchiveException::genericException);
}

void CArchive::WriteRaw(const void* data, std::size_t count)
{
    CheckStoring();
    if (count == 0)
        return;
    m_out->write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
    if (!*m_out)
        ThrowException(CArchiveException::genericException);
}

void CArchive::ReadRaw(void* data, std::size_t count)
{
    if (Read(data, count) != count)
        ThrowException(CArchiveException::endOfFile);
}

void CArchive::Write(const void* data, std::size_t count)
{
    WriteRaw(data, count);
}

std::size_t CArchive::Read(void* data, std::size_t count)
{
    CheckLoading();
    if (count == 0)
        return 0;
    m_in->read(static_cast<char*>(data), static_cast<std::streamsize>(count));
    const auto got = static_cast<std::size_t>(m_in->gcount());
    m_consumed += got;
    return got;
}

std::optional<std::uint64_t> CArchive::BytesRemaining() const
{
    if (!m_size)
        return std::nullopt;
    return *m_size > m_consumed ? *m_size - m_consumed : 0;
}

void CArchive::EnsureAvailable(std::uint64_t count, std::uint64_t itemSize) const
{
    CheckLoading();
    const std::optional<std::uint64_t> remaining = BytesRemaining();
    if (!remaining || count == 0 || itemSize == 0)
        return;
    if (count > *remaining / itemSize)
        ThrowException(CArchiveException::endOfFile);
}

std::string CArchive::ReadChunked(std::uint64_t byteCount)
{
    // The size of a non-seekable stream is unknown: read in slices so that
    // memory grows only with the data that is really there.
    constexpr std::uint64_t kSlice = 64 * 1024;
    std::string data;
    while (data.size() < byteCount)
    {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kSlice, byteCount - data.size()));
        const std::size_t old = data.size();
        data.resize(old + take);
        if (Read(data.data() + old, take) != take)
            ThrowException(CArchiveException::endOfFile);
    }
    return data;
}

std::string CArchive::ReadBytes(std::size_t count)
{
    EnsureAvailable(count);
    return ReadChunked(count);
}

#define ZYN_ARCHIVE_NUMBER(Type)                                                                                       \
    CArchive& CArchive::operator<<(Type value)                                                                         \
    {                                                                                                                  \
        const auto bytes = ToLittleEndian(value);                                                                      \
        WriteRaw(bytes.data(), bytes.size());                                                                          \
        return *this;                                                                                                  \
    }                                                                                                                  \
    CArchive& CArchive::operator>>(Type& value)                                                                        \
    {                                                                                                                  \
        std::array<unsigned char, sizeof(Type)> bytes{};                                                               \
        ReadRaw(bytes.data(), bytes.size());                                                                           \
        value = FromLittleEndian<Type>(bytes);                                                                         \
        return *this;                                                                                                  \
    }

ZYN_ARCHIVE_NUMBER(char)
ZYN_ARCHIVE_NUMBER(std::uint8_t)
ZYN_ARCHIVE_NUMBER(std::int8_t)
ZYN_ARCHIVE_NUMBER(std::uint16_t)
ZYN_ARCHIVE_NUMBER(std::int16_t)
ZYN_ARCHIVE_NUMBER(std::uint32_t)
ZYN_ARCHIVE_NUMBER(std::int32_t)
ZYN_ARCHIVE_NUMBER(std::uint64_t)
ZYN_ARCHIVE_NUMBER(std::int64_t)
ZYN_ARCHIVE_NUMBER(float)
ZYN_ARCHIVE_NUMBER(double)
#undef ZYN_ARCHIVE_NUMBER

CArchive& CArchive::operator<<(bool value)
{
    return *this << static_cast<std::uint8_t>(value ? 1 : 0);
}

CArchive& CArchive::operator>>(bool& value)
{
    std::uint8_t byte = 0;
    *this >> byte;
    value = byte != 0;
    return *this;
}

CArchive& CArchive::operator<<(const CString& text)
{
    CheckStoring();
    const auto length = static_cast<std::uint32_t>(text.GetLength());
    if (length < 0xFF)
    {
        *this << static_cast<std::uint8_t>(length);
    }
    else if (length < 0xFFFE)
    {
        *this << static_cast<std::uint8_t>(0xFF) << static_cast<std::uint16_t>(length);
    }
    else
    {
        *this << static_cast<std::uint8_t>(0xFF) << static_cast<std::uint16_t>(0xFFFF) << length;
    }
    WriteRaw(text.GetString(), length);
    return *this;
}

std::uint64_t CArchive::ReadStringLength(int& charSize)
{
    charSize = 1;
    std::uint8_t byteLength = 0;
    *this >> byteLength;
    if (byteLength < 0xFF)
        return byteLength;

    std::uint16_t wordLength = 0;
    *this >> wordLength;
    if (wordLength == 0xFFFE)
    {
        // The UTF-16 form: the marker, then the length prefix over again.
        charSize = 2;
        *this >> byteLength;
        if (byteLength < 0xFF)
            return byteLength;
        *this >> wordLength;
    }
    if (wordLength < 0xFFFE)
        return wordLength;

    std::uint32_t longLength = 0;
    *this >> longLength;
    if (longLength < 0xFFFFFFFFu)
        return longLength;

    std::uint64_t hugeLength = 0;
    *this >> hugeLength;
    return hugeLength;
}

CArchive& CArchive::operator>>(CString& text)
{
    CheckLoading();
    int charSize = 1;
    const std::uint64_t length = ReadStringLength(charSize);
    // A length beyond the data is what a cut file looks like: end of file,
    // raised before anything is allocated.
    EnsureAvailable(length, static_cast<std::uint64_t>(charSize));
    // A CString holds at most INT_MAX bytes; anything longer is corrupt data.
    if (length > static_cast<std::uint64_t>(INT32_MAX) / static_cast<std::uint64_t>(charSize))
        ThrowException(CArchiveException::badSchema);
    std::string bytes = ReadChunked(length * static_cast<std::uint64_t>(charSize));
    if (charSize == 2)
        text = CString(Utf16ToUtf8(bytes));
    else
        text = zyn::LegacyBytesToText(bytes);
    return *this;
}

void CArchive::WriteTime(std::int64_t time)
{
    *this << kTimeMarker << time;
}

std::int64_t CArchive::ReadTime()
{
    std::uint32_t first = 0;
    *this >> first;
    if (first != kTimeMarker)
        return static_cast<std::int32_t>(first);
    std::int64_t time = 0;
    *this >> time;
    return time;
}
