#include "persist/archive/CArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>

namespace
{
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

template <typename Store>
std::string Stored(Store store)
{
    std::ostringstream out;
    {
        CArchive ar(out, "mem.bin");
        store(ar);
        ar.Flush();
    }
    return out.str();
}

TEST(CArchive, IntegersAreLittleEndianAndRoundTrip)
{
    const std::string bytes = Stored([](CArchive& ar) {
        ar << std::uint8_t{0xAB} << std::int8_t{-2} << std::uint16_t{0x1234} << std::int16_t{-2}
           << std::uint32_t{0x01020304} << std::int32_t{-5} << std::uint64_t{0x0102030405060708ull}
           << std::int64_t{std::numeric_limits<std::int64_t>::min()} << true << false;
    });
    EXPECT_EQ(bytes, Bytes({0xAB, 0xFE, 0x34, 0x12, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFB, 0xFF, 0xFF, 0xFF,
                            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80, 1, 0}));

    std::istringstream in(bytes);
    CArchive ar(in, "mem.bin");
    std::uint8_t u8 = 0;
    std::int8_t i8 = 0;
    std::uint16_t u16 = 0;
    std::int16_t i16 = 0;
    std::uint32_t u32 = 0;
    std::int32_t i32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    bool yes = false;
    bool no = true;
    ar >> u8 >> i8 >> u16 >> i16 >> u32 >> i32 >> u64 >> i64 >> yes >> no;
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(i32, -5);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
}

TEST(CArchive, FloatingPointRoundTrips)
{
    const double values[] = {0.0, -0.0, 1.0 / 3.0, -1e308, 4.9e-324, std::numeric_limits<double>::infinity()};
    const std::string bytes = Stored([&](CArchive& ar) {
        for (double v : values)
            ar << v;
        ar << 1.5f;
    });
    EXPECT_EQ(bytes.substr(bytes.size() - 4), Bytes({0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(bytes.substr(16, 8), Bytes({0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xD5, 0x3F}));
    std::istringstream in(bytes);
    CArchive ar(in);
    for (double expected : values)
    {
        double v = 0;
        ar >> v;
        EXPECT_EQ(std::signbit(v), std::signbit(expected));
        EXPECT_EQ(v, expected);
    }
    float f = 0;
    ar >> f;
    EXPECT_EQ(f, 1.5f);
}

TEST(CArchive, StringLengthPrefixAtEveryBoundary)
{
    const struct
    {
        int length;
        std::string prefix;
    } cases[] = {
        {0, Bytes({0x00})},
        {3, Bytes({0x03})},
        {254, Bytes({0xFE})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
        {0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {0x10000, Bytes({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        std::string text(static_cast<std::size_t>(c.length), 'x');
        if (!text.empty())
            text.back() = 'z';
        const std::string bytes = Stored([&](CArchive& ar) { ar << CString(text); });
        EXPECT_EQ(bytes, c.prefix + text);

        std::istringstream in(bytes + "tail");
        CArchive ar(in);
        CString read;
        ar >> read;
        EXPECT_EQ(read.str(), text);
        EXPECT_EQ(ar.BytesRemaining(), 4u);
    }
}

TEST(CArchive, LiteralsAndCharactersKeepTheirWidth)
{
    // Without their own overloads a literal would be written as a bool and a
    // char as a 32-bit int.
    const std::string bytes = Stored([](CArchive& ar) { ar << "1.0 Release" << 'x'; });
    EXPECT_EQ(bytes, std::string("\x0B" "1.0 Release") + "x");
    std::istringstream in(bytes);
    CArchive ar(in);
    CString text;
    char ch = 0;
    ar >> text >> ch;
    EXPECT_EQ(text, "1.0 Release");
    EXPECT_EQ(ch, 'x');
}

TEST(CArchive, ReadsTheUtf16FormAndLegacyNarrowText)
{
    // FF, FFFE marks UTF-16; then the length prefix again: 4 units.
    const std::string utf16 = Bytes({0xFF, 0xFE, 0xFF, 0x04, 'A', 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE});
    // The same with a 16-bit length after the marker.
    const std::string utf16Long = Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 'B', 0});
    // Windows-1252 bytes that are not UTF-8.
    const std::string legacy = Bytes({0x04, 'c', 'a', 'f', 0xE9});
    std::istringstream in(utf16 + utf16Long + legacy);
    CArchive ar(in);
    CString a, b, c;
    ar >> a >> b >> c;
    EXPECT_EQ(a, "A\xE2\x82\xAC\xF0\x9F\x98\x80"); // A, euro sign, U+1F600
    EXPECT_EQ(b, "B");
    EXPECT_EQ(c, "caf\xC3\xA9");
}

TEST(CArchive, TruncatedDataRaisesEndOfFileWithThePath)
{
    const std::string cases[] = {
        Bytes({0x01, 0x02}),                   // half an int32
        Bytes({0x05, 'a', 'b'}),               // string shorter than its length
        Bytes({0xFF, 0x10}),                   // cut inside the length prefix
    };
    for (const std::string& bytes : cases)
    {
        std::istringstream in(bytes);
        CArchive ar(in, "/data/settings.projectorsettings");
        try
        {
            if (bytes.size() == 2 && bytes[0] == 0x01)
            {
                std::int32_t v;
                ar >> v;
            }
            else
            {
                CString s;
                ar >> s;
            }
            ADD_FAILURE() << "no exception";
        }
        catch (const CArchiveException& e)
        {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
            EXPECT_EQ(e.m_strFileName, "/data/settings.projectorsettings");
            EXPECT_NE(std::string(e.what()).find("/data/settings.projectorsettings"), std::string::npos);
        }
    }
}

TEST(CArchive, LengthBeyondTheDataIsRefusedBeforeAnyRead)
{
    // A 32-bit length of 0xFFFFFFF0 in a file of a few bytes: refused at
    // once, nothing of the text read (the position stays after the prefix).
    const std::string bytes = Bytes({0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'});
    std::istringstream in(bytes);
    CArchive ar(in);
    CString s;
    try
    {
        ar >> s;
        FAIL() << "no exception";
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    EXPECT_EQ(in.tellg(), 7);

    // Callers check their own counts the same way.
    std::istringstream counts(Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    CArchive countArchive(counts);
    EXPECT_NO_THROW(countArchive.EnsureAvailable(2, 4));
    EXPECT_THROW(countArchive.EnsureAvailable(3, 4), CArchiveException);
    EXPECT_THROW(countArchive.EnsureAvailable(0x4000000000000001ull, 4), CArchiveException) << "no overflow";
    EXPECT_THROW(countArchive.ReadBytes(9), CArchiveException);
    EXPECT_EQ(countArchive.ReadBytes(8), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
}

// A stream that cannot seek: its size is unknown, so long texts are read in
// slices and still come out whole, and a short one still ends with endOfFile.
class OneWayBuffer : public std::streambuf
{
public:
    explicit OneWayBuffer(std::string data) : m_data(std::move(data))
    {
        setg(m_data.data(), m_data.data(), m_data.data() + m_data.size());
    }

private:
    std::string m_data;
};

TEST(CArchive, StreamsThatCannotSeek)
{
    const std::string text(200000, 'q');
    const std::string bytes = Stored([&](CArchive& ar) { ar << CString(text); });
    OneWayBuffer buffer(bytes);
    std::istream in(&buffer);
    CArchive ar(in);
    EXPECT_FALSE(ar.BytesRemaining().has_value());
    CString read;
    ar >> read;
    EXPECT_EQ(read.str(), text);

    OneWayBuffer cut(bytes.substr(0, 1000));
    std::istream cutIn(&cut);
    CArchive cutArchive(cutIn);
    EXPECT_THROW(cutArchive >> read, CArchiveException);
}

TEST(CArchive, TimeFormsAndDirection)
{
    const std::string bytes = Stored([](CArchive& ar) { ar.WriteTime(0x123456789ll); });
    EXPECT_EQ(bytes, Bytes({0x0A, 0, 0, 0x80, 0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0}));
    std::istringstream in(bytes + Bytes({0x10, 0, 0, 0}));
    CArchive ar(in);
    EXPECT_EQ(ar.ReadTime(), 0x123456789ll);
    EXPECT_EQ(ar.ReadTime(), 16) << "the older plain 32-bit form";

    EXPECT_TRUE(ar.IsLoading());
    EXPECT_FALSE(ar.IsStoring());
    try
    {
        ar << std::int32_t{1};
        FAIL();
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
    }

    std::ostringstream out;
    CArchive store(out, "out.bin");
    std::int32_t v = 0;
    try
    {
        store >> v;
        FAIL();
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
        EXPECT_EQ(e.m_strFileName, "out.bin");
    }
}

TEST(CArchive, FailedWritesAreReported)
{
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    CArchive ar(out, "full.bin");
    EXPECT_THROW(ar << std::int32_t{1}, CArchiveException);
    EXPECT_THROW(ar.Flush(), CArchiveException);
}
} // namespace
