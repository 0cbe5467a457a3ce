#include "persist/streams/CarriageReturnInserter.h"
#include "persist/streams/CipherContext.h"
#include "persist/streams/CompressionExtractor.h"
#include "persist/streams/CompressionInserter.h"
#include "persist/streams/EclStreams.h"
#include "persist/streams/EncryptionExtractor.h"
#include "persist/streams/EncryptionInserter.h"
#include "persist/streams/FilteringIstream.h"
#include "persist/streams/FilteringOstream.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace
{
// MD5 (RFC 1321) and RC4, written out here from their definitions so the
// cipher's key stream is checked against something other than the library it
// uses.
std::array<std::uint8_t, 16> Md5(const std::string& message)
{
    static const std::uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::vector<std::uint8_t> data(message.begin(), message.end());
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    data.push_back(0x80);
    while (data.size() % 64 != 56)
        data.push_back(0);
    for (int i = 0; i < 8; ++i)
        data.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (std::size_t chunk = 0; chunk < data.size(); chunk += 64)
    {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(data[chunk + 4 * i]) | (data[chunk + 4 * i + 1] << 8) |
                   (data[chunk + 4 * i + 2] << 16) | (static_cast<std::uint32_t>(data[chunk + 4 * i + 3]) << 24);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i)
        {
            std::uint32_t f;
            int g;
            if (i < 16)
                f = (b & c) | (~b & d), g = i;
            else if (i < 32)
                f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48)
                f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else
                f = c ^ (b | ~d), g = (7 * i) % 16;
            const std::uint32_t sum = a + f + k[i] + w[g];
            a = d;
            d = c;
            c = b;
            b = b + ((sum << r[i]) | (sum >> (32 - r[i])));
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    std::array<std::uint8_t, 16> digest{};
    for (int i = 0; i < 16; ++i)
        digest[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h[i / 4] >> (8 * (i % 4)));
    return digest;
}

std::string Rc4(const std::vector<std::uint8_t>& key, std::string data)
{
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i)
    {
        j = (j + s[i] + key[static_cast<std::size_t>(i) % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (std::size_t n = 0, i = 0, j = 0; n < data.size(); ++n)
    {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return data;
}

std::vector<std::uint8_t> Key(const std::string& phrase)
{
    const auto digest = Md5(phrase);
    return {digest.begin(), digest.end()};
}

std::string Hex(const std::array<std::uint8_t, 16>& digest)
{
    std::string text;
    for (std::uint8_t b : digest)
        text += "0123456789abcdef"[b >> 4], text += "0123456789abcdef"[b & 15];
    return text;
}

std::string RandomBytes(std::size_t size, unsigned seed, int alphabet = 256)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() % static_cast<unsigned>(alphabet));
    return bytes;
}

std::string Compress(const std::string& plain)
{
    std::ostringstream out;
    FilteringOstream<CompressionInserter> z(out, 0x8000, Z_DEFAULT_COMPRESSION);
    z.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    EXPECT_TRUE(z.finish());
    return out.str();
}

// Reads everything the filter gives; `bad` tells whether the stream failed.
template <class Extractor, class... Args>
std::string ReadThrough(const std::string& stored, bool& bad, Args... args)
{
    std::istringstream in(stored);
    FilteringIstream<Extractor> filter(in, args...);
    std::string result;
    char chunk[1000];
    while (filter.read(chunk, sizeof chunk) || filter.gcount() > 0)
        result.append(chunk, static_cast<std::size_t>(filter.gcount()));
    bad = filter.bad();
    return result;
}

const std::string kPhrase = "test phrase of our own, forty characters";
} // namespace

TEST(Compression, RoundTripsAtBufferBoundaries)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{0x8000}, std::size_t{0x10000},
                             std::size_t{0x8001}, std::size_t{200000}})
    {
        const std::string plain = RandomBytes(size, static_cast<unsigned>(size), 7);
        const std::string stored = Compress(plain);
        // An independent inflate accepts it as one complete stream.
        std::string check(plain.size() + 1, '\0');
        uLongf checkSize = static_cast<uLongf>(check.size());
        ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(check.data()), &checkSize,
                                   reinterpret_cast<const Bytef*>(stored.data()), static_cast<uLong>(stored.size())))
            << size;
        EXPECT_EQ(plain.size(), checkSize);

        bool bad = true;
        EXPECT_EQ(plain, ReadThrough<CompressionExtractor>(stored, bad, 0x4000)) << size;
        EXPECT_FALSE(bad) << size;
    }
}

TEST(Compression, EmptyAndDamagedInput)
{
    bool bad = true;
    EXPECT_EQ("", ReadThrough<CompressionExtractor>("", bad, 0x4000));
    EXPECT_FALSE(bad);

    const std::string plain = RandomBytes(50000, 3, 5);
    const std::string stored = Compress(plain);
    const std::string truncated = stored.substr(0, stored.size() / 2);
    ReadThrough<CompressionExtractor>(truncated, bad, 0x4000);
    EXPECT_TRUE(bad) << "a stream without its end marker must fail, not end";

    std::string corrupt = stored;
    corrupt[corrupt.size() - 2] ^= 0x55; // the checksum
    ReadThrough<CompressionExtractor>(corrupt, bad, 0x4000);
    EXPECT_TRUE(bad);
}

TEST(Compression, FailedWriteIsReported)
{
    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    FilteringOstream<CompressionInserter> z(full, 0x8000, Z_DEFAULT_COMPRESSION);
    const std::string plain = RandomBytes(0x30000, 9);
    z.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    EXPECT_FALSE(z.finish());

    // A compressor that cannot be set up refuses every character, so the
    // stream above it fails instead of writing nothing silently.
    std::ostringstream out;
    FilteringOstream<CompressionInserter> broken(out, 0x8000, 42);
    broken << 'x';
    EXPECT_TRUE(broken.bad());
    EXPECT_FALSE(broken.finish());
    EXPECT_EQ("", out.str());
}

TEST(Cipher, KeyStreamMatchesMd5KeyedRc4)
{
    // The independent implementations first prove themselves on known vectors.
    ASSERT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(Md5("abc")));
    ASSERT_EQ("\xBB\xF3\x16\xE8\xD9\x40\xAF\x0A\xD3", Rc4({'K', 'e', 'y'}, "Plaintext"));

    zyn::test::TempProfile settings;
    settings.profile().WriteProfileString("Archive", "CipherPhrase", kPhrase.c_str());
    settings.profile().WriteProfileInt("Archive", "CipherConstant", 3);

    std::string phrase = kPhrase;
    for (char& c : phrase)
        c = static_cast<char>(c + 3);
    EXPECT_EQ(phrase, CipherPassPhrase());

    std::string data = RandomBytes(1000, 5);
    const std::string expected = Rc4(Key(phrase), data);
    CipherTransformAll(true, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    EXPECT_EQ(expected, data);
}

TEST(Cipher, PassPhraseStopsAtTheFirstZeroByte)
{
    // 0xFF + 1 wraps to zero: the phrase ends there.
    EXPECT_EQ("bc", BuildCipherPassPhrase("ab\xFF" "cd", 1));
    EXPECT_EQ(std::string(138, 'b'), BuildCipherPassPhrase(std::string(200, 'a'), 1));
}

TEST(Cipher, OneKeyStreamAcrossBlocksAndFreshAfterFinal)
{
    zyn::test::TempProfile settings;
    settings.profile().WriteProfileString("Archive", "CipherPhrase", kPhrase.c_str());
    const std::string plain = RandomBytes(0x4000 + 10, 11);

    std::ostringstream out;
    {
        FilteringOstream<EncryptionInserter> enc(out, 0x4000);
        enc.write(plain.data(), static_cast<std::streamsize>(plain.size()));
        EXPECT_EQ(0x4000u, out.str().size()) << "one full block before the final one";
        EXPECT_TRUE(enc.finish());
    }
    const std::string stored = out.str();
    ASSERT_EQ(plain.size(), stored.size());
    EXPECT_EQ(Rc4(Key(CipherPassPhrase()), plain), stored);

    bool bad = true;
    EXPECT_EQ(plain, ReadThrough<EncryptionExtractor>(stored, bad, 4096));
    EXPECT_FALSE(bad);

    // The final flag forgets the key: the same text encrypts the same again.
    CipherContext context;
    std::string a = "same text", b = a;
    CipherTransform(&context, true, true, reinterpret_cast<std::uint8_t*>(a.data()), a.size());
    CipherTransform(&context, true, false, reinterpret_cast<std::uint8_t*>(b.data()), b.size());
    EXPECT_EQ(a, b);
}

namespace
{
// A stream buffer that cannot seek, and one that claims an enormous size.
struct NoSeekBuffer : std::streambuf
{
};
struct HugeBuffer : std::streambuf
{
    off_type position = 0;
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode) override
    {
        position = (dir == std::ios::end ? (off_type{1} << 40) : dir == std::ios::cur ? position : 0) + off;
        return pos_type(position);
    }
    pos_type seekpos(pos_type pos, std::ios::openmode) override
    {
        position = pos;
        return pos;
    }
};
} // namespace

TEST(Cipher, DecryptStream)
{
    zyn::test::TempProfile settings;
    settings.profile().WriteProfileString("Archive", "CipherPhrase", kPhrase.c_str());
    std::string data = "<Sequence>text</Sequence>";
    const std::string plain = data;
    CipherTransformAll(true, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    std::istringstream in(data);
    std::vector<std::uint8_t> buffer;
    ASSERT_TRUE(DecryptStream(in, buffer));
    EXPECT_EQ(plain, std::string(buffer.begin(), buffer.end()));

    NoSeekBuffer noSeek;
    std::istream cannotSeek(&noSeek);
    EXPECT_FALSE(DecryptStream(cannotSeek, buffer));
    EXPECT_TRUE(buffer.empty());

    HugeBuffer huge;
    std::istream tooLarge(&huge);
    EXPECT_FALSE(DecryptStream(tooLarge, buffer));
    EXPECT_TRUE(buffer.empty());
}

TEST(EclStreams, CarriageReturnsAndHeaderlessEncryption)
{
    zyn::test::TempProfile settings;
    settings.profile().WriteProfileString("Archive", "CipherPhrase", kPhrase.c_str());
    const std::string text = "line 1\nline 2\n\nend";
    const std::string crlf = "line 1\r\nline 2\r\n\r\nend";

    zyn::test::TempDir dir;
    {
        ecl::ofstream log(dir / "debug.log", std::ios::out | std::ios::trunc, 8);
        ASSERT_TRUE(log.is_open());
        log << text;
        EXPECT_TRUE(log.close());
    }
    std::ifstream logIn(dir / "debug.log", std::ios::binary);
    EXPECT_EQ(crlf, std::string((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>()));

    ecl::ostringstream enciphered(std::ios::out, 0x10001);
    enciphered << text;
    ASSERT_TRUE(enciphered.finish());
    EXPECT_EQ(Rc4(Key(CipherPassPhrase()), crlf), enciphered.str()) << "no header, CR LF text enciphered";

    ecl::ostringstream compressed(std::ios::out, 0x2);
    compressed << text;
    ASSERT_TRUE(compressed.finish());
    const std::string stored = compressed.str();
    ASSERT_EQ("\xA5\xA5\xA5\x02", stored.substr(0, 4));
    bool bad = true;
    EXPECT_EQ(text, ReadThrough<CompressionExtractor>(stored.substr(4), bad, 0x4000));

    ecl::ostringstream plain(std::ios::out, 0);
    plain << text;
    EXPECT_EQ(text, plain.str());

    ecl::ofstream cannotOpen(dir / "missing" / "x.log", std::ios::out, 8);
    EXPECT_FALSE(cannotOpen.is_open());
}
