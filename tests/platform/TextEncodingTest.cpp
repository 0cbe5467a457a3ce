/*
 * Pins down how bytes of unknown encoding become UTF-8 text. A strict validity check decides
 * whether bytes already are UTF-8, and a Windows-1252 decoder turns each byte into a code point
 * and that into UTF-8. The legacy helpers join the two: valid text stays as it is, anything else
 * is decoded as a whole. The last test covers the readable form of a name, which escapes single
 * bytes instead of decoding them.
 */
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace std::string_literals;

TEST(TextEncoding, Utf8Validity)
{
    struct Case
    {
        // A std::string, not a char pointer, so that the "a\0b"s case keeps its zero byte; a
        // pointer would end the text after the "a".
        std::string bytes;
        bool valid;
        const char* what;
    };
    // Several cases sit on both sides of a limit. ED 9F BF is U+D7FF and passes, while the next
    // value, ED A0 80, is the surrogate D800 and fails. F4 8F BF BF is U+10FFFF, and F4 90 80 80
    // would be 0x110000. Overlong forms fail even though their bits give a real character: C0 AF
    // carries 0x2F, a slash that needs just one byte.
    const Case cases[] = {
        {"", true, "empty"},
        {"plain ASCII", true, "ascii"},
        {"a\0b"s, true, "zero byte"},
        {"caf\xC3\xA9", true, "two-byte"},
        {"\xE2\x82\xAC", true, "euro, three-byte"},
        {"\xF0\x9F\x98\x80", true, "four-byte"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {"\xEF\xBF\xBF", true, "U+FFFF"},
        {"\xED\x9F\xBF", true, "U+D7FF, just below the surrogates"},
        {"caf\xE9", false, "Latin-1 e acute"},
        {"\x80", false, "lone continuation byte"},
        {"\xC3", false, "truncated two-byte"},
        {"\xE2\x82", false, "truncated three-byte"},
        {"\xF0\x9F\x98", false, "truncated four-byte"},
        {"\xE2\x82\x41", false, "bad third byte"},
        {"\xC0\xAF", false, "overlong slash"},
        {"\xC1\xBF", false, "overlong two-byte"},
        {"\xE0\x80\xAF", false, "overlong three-byte"},
        {"\xF0\x80\x80\xAF", false, "overlong four-byte"},
        {"\xED\xA0\x80", false, "surrogate D800"},
        {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
        {"\xF5\x80\x80\x80", false, "F5 lead"},
        {"\xFF", false, "FF"},
        {"ok \x93quoted\x94", false, "Windows-1252 curly quotes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zyn::IsValidUtf8(c.bytes), c.valid) << c.what;
}

TEST(TextEncoding, Windows1252HighBlockAndUndefinedBytes)
{
    struct Case
    {
        unsigned char byte;
        char32_t cp;
    };
    // Windows-1252 differs from Latin-1 in the block 0x80 to 0x9F. The bytes it leaves undefined
    // (81, 8D, 8F, 90, 9D) decode to the code point of the same number, so decoding has no failure
    // case. Outside the block a byte is its own code point.
    const Case cases[] = {
        {0x41, U'A'},   {0x00, 0x0000}, {0x7F, 0x007F}, {0x80, 0x20AC}, // euro
        {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x85, 0x2026}, {0x88, 0x02C6},
        {0x8A, 0x0160}, {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F},
        {0x90, 0x0090}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D},
        {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, // trademark
        {0x9C, 0x0153}, {0x9D, 0x009D}, {0x9E, 0x017E}, {0x9F, 0x0178}, {0xA0, 0x00A0},
        {0xA9, 0x00A9}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    // The cast to int makes a failure print the byte as a hex number; an unsigned char would be
    // streamed as a character.
    for (const auto& c : cases)
        EXPECT_EQ(zyn::Windows1252ToCodePoint(c.byte), c.cp) << std::hex << int(c.byte);

    EXPECT_EQ(zyn::Windows1252ToUtf8("\x80 5"), "\xE2\x82\xAC 5");
    EXPECT_EQ(zyn::Windows1252ToUtf8("ZYN\x99"), "ZYN\xE2\x84\xA2");
    EXPECT_EQ(zyn::Windows1252ToUtf8("\x93Hi\x94"), "\xE2\x80\x9CHi\xE2\x80\x9D");
    // Undefined bytes still become proper two-byte sequences: 0x81 gives U+0081, written C2 81.
    EXPECT_EQ(zyn::Windows1252ToUtf8("\x81\x9D"), "\xC2\x81\xC2\x9D");
    EXPECT_EQ(zyn::Windows1252ToUtf8("caf\xE9\xFF"), "caf\xC3\xA9\xC3\xBF");
    EXPECT_EQ(zyn::Windows1252ToUtf8("a\0b"s), "a\0b"s);
}

TEST(TextEncoding, EveryByteDecodesToValidUtf8)
{
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = zyn::Windows1252ToUtf8(all);
    EXPECT_TRUE(zyn::IsValidUtf8(utf8));
    // Decoding is idempotent on the result: the legacy helper must not decode twice.
    EXPECT_EQ(zyn::LegacyBytesToUtf8(utf8), utf8);
}

TEST(TextEncoding, LegacyBytesKeepUtf8AndDecodeTheRest)
{
    struct Case
    {
        std::string bytes;
        std::string want;
    };
    // The choice is made once for the whole text. In the mixed case the lone E9 makes the text
    // invalid UTF-8, so the valid pair C3 A9 is decoded byte by byte as well and becomes C3 83 C2
    // A9.
    const Case cases[] = {
        {"", ""},
        {"Gain = 5", "Gain = 5"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                         // already UTF-8: kept
        {"caf\xE9", "caf\xC3\xA9"},                             // Windows-1252
        {"\xC3\xA9 and \xE9", "\xC3\x83\xC2\xA9 and \xC3\xA9"}, // mixed: the whole text is 1252
        {"Lamp\x99 \x80 9", "Lamp\xE2\x84\xA2 \xE2\x82\xAC 9"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(zyn::LegacyBytesToUtf8(c.bytes), c.want) << c.bytes;
        EXPECT_EQ(zyn::LegacyBytesToText(c.bytes).str(), c.want);
    }
}

// A name is told as its bytes read: what is no UTF-8, or a control
// character, as the escape a shell takes back.
TEST(TextEncoding, ANameIsShownReadablyWhateverItsBytes)
{
    // Escapes are made per byte with two lowercase hex digits, so a broken sequence yields one
    // escape for each of its bytes: E2 82 before ".bf" shows as \xe2\x82. The overlong case splits
    // its literal before "b", since a hex escape in C++ would take the b as a further digit.
    const struct
    {
        const char* what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain", "/home/u/a.bf", "/home/u/a.bf"},
        {"UTF-8 kept", "/home/j\xc3\xbcrgen/\xe2\x82\xac \xf0\x9f\x94\xa6.bf", "/home/j\xc3\xbcrgen/\xe2\x82\xac \xf0\x9f\x94\xa6.bf"},
        {"a Latin-1 byte", "j\xfcrgen.bf", "j\\xfcrgen.bf"},
        {"a sequence cut short at the end", "a\xc3", "a\\xc3"},
        {"a sequence cut short before ASCII", "\xe2\x82.bf", "\\xe2\\x82.bf"},
        {"a stray continuation byte", "\x80x", "\\x80x"},
        {"an overlong slash", "a\xc0\xaf" "b", "a\\xc0\\xafb"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"control characters", "a\tb\nc\x7f", "a\\x09b\\x0ac\\x7f"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zyn::Readable(CString(c.name)).str(), c.shown) << c.what;
}
} // namespace
