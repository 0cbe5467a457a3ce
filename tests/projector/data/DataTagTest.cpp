/*
 * Checks the data tags of the command XML by parsing short snippets and comparing the results with
 * literal expectations: encoded bytes, computed sizes, decoded variables and error texts. The
 * fixture rebuilds the shared FieldList for each test, parses a snippet into a tag tree it owns
 * and hands out a borrowed TagData pointer. Encoding takes values from attributes, from fields in
 * that list or from var children, while decoding fills a VariableMap and returns the number of
 * bytes consumed. Most tests loop over a table of cases and print the snippet on failure. Sizing
 * and encoding are checked together as well, since a buffer is allocated from GetSize before
 * Encode fills it.
 */
#include "projector/CommandSnippets.h"

#include "layout/RecordingConsumer.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldProducerGroup.h"
#include "projector/data/TagData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using zyn::test::Bytes;
using zyn::test::DescribeAll;
using zyn::test::FromHex;
using zyn::test::Hex;

// Fields the snippets bind to; every test starts from this list and leaves
// an empty one behind.
class DataTagTest : public testing::Test
{
protected:
    DataTagTest()
    {
        // The list is a shared singleton, so it is dropped before the reference is taken. A field
        // left by other code could otherwise give a value to a name such as no_such_field, which
        // the tables need undefined.
        FieldList::DeleteInstance();
        FieldList& fields = FieldList::GetInstance();
        fields.SetValue("a", Value(3));
        // Unsigned on purpose beside the signed a, so both kinds of integer value pass through the
        // encoders.
        fields.SetValue("b", Value(0x0Au));
        fields.SetValue("neg", Value(-2));
        fields.SetValue("name", Value("DEMO"));
        // Holds four characters: x, a backslash, n and y. The escape is resolved when a string tag
        // encodes the field, which gives 78 0A 79.
        fields.SetValue("escaped", Value("x\\ny"));
        fields.SetValue("blob", Value(Bytes({1, 2, 3, 4, 5})));
        fields.SetValue("n3", Value(3));
        fields.SetValue("len2", Value(2));
        fields.SetValue("minus", Value(-4));
        // The largest 32-bit signed value. As a count it overflows an int once multiplied by an
        // element width above one.
        fields.SetValue("huge", Value(0x7FFFFFFF));
        fields.SetValue("gamma", Value(2.5));
    }
    ~DataTagTest() override { FieldList::DeleteInstance(); }

    // Returns a pointer into the tree held by m_root, so it is valid until the next Read or the
    // end of the test. The expectations here are not fatal: after a parse error, or for a root
    // that is no data tag, the result is null and the caller must check it.
    TagData* Read(const std::string& snippet)
    {
        // The assignment frees the previous tree, which invalidates a tag obtained from an earlier
        // call.
        m_root = parser.Read(snippet);
        EXPECT_NE(m_root, nullptr) << parser.Errors();
        auto* tag = dynamic_cast<TagData*>(m_root.get());
        EXPECT_NE(tag, nullptr) << snippet << " is no data tag";
        return tag;
    }

    // The encoded bytes of a snippet in a roomy buffer.
    std::string Encode(const std::string& snippet, int filter = 0)
    {
        // Parses again on each call, so a tag the test got from Read before is gone afterwards.
        TagData* tag = Read(snippet);
        if (!tag)
            return "(no tag)";
        std::vector<std::uint8_t> buffer(64, 0);
        // No producer is passed, and filter 0 lets both value and parameter tags through.
        const int written = tag->Encode(nullptr, buffer.data(), static_cast<int>(buffer.size()), filter);
        // Formats just the bytes reported as written. An expected empty string therefore means
        // that nothing was encoded, not that zeros were.
        return Hex(buffer.data(), static_cast<std::size_t>(written));
    }

    // Returns the text of the error Encode throws. The budget is independent of the real storage,
    // so a budget of 0 can be tried with 64 bytes behind it; it must not exceed those 64.
    std::string EncodeError(const std::string& snippet, int budget = 64)
    {
        TagData* tag = Read(snippet);
        if (!tag)
            return "(no tag)";
        std::vector<std::uint8_t> buffer(64, 0);
        try
        {
            tag->Encode(nullptr, buffer.data(), budget, 0);
        }
        catch (const CString& error)
        {
            // Errors are thrown as CString objects. An exception of another type is not caught
            // here and fails the test through the framework.
            return error.str();
        }
        return "(no error)";
    }

    // Open to the tests because some need a null result, the error text or a container root, none
    // of which Read can return without a failure.
    zyn::test::SnippetParser parser;

private:
    // Owns the tree that the pointer from Read leads into.
    std::unique_ptr<Tag> m_root;
};

// Each snippet is encoded with filter 0 and a budget of 64 bytes. Fields and the value attribute
// are ORed, not added: a is 3 and value is 0x80, so the byte is 0x83.
TEST_F(DataTagTest, EncodeGoldenBytes)
{
    // Bit field example: a is 3 and stays 3 under mask 0x0F; b is 0x0A, stays 0x0A under its mask
    // and moves left by 4 to 0xA0; together they give A3. With value 0x40, b moved by 4 adds 0xA0,
    // while b moved by 8 becomes 0xA00 and leaves nothing in the low byte, so the result is E0.
    // Shifts of 32 or more give zero, which a plain C++ shift of a 32-bit value does not
    // guarantee.
    struct Case
    {
        // A leading zero makes a number octal: count 010 repeats the byte eight times and value
        // 017 encodes as 0F. A count that names an undefined or negative field encodes nothing.
        const char* snippet;
        // Bytes in sending order, little endian unless the snippet asks for big. A float or double
        // value written with 0x is taken as the raw bit pattern, so 0x3FC00000 sends the same
        // bytes as 1.5.
        const char* bytes;
    };
    // Binary text is read two characters at a time and a lone last character is dropped: "zz1"
    // gives 00 for the pair and nothing for the 1, and "0x12" gives 00 and 12. An undefined field
    // as offset or length leaves the data whole, while a negative one empties it. The zero-byte
    // marker works as an end text; inside a value, x\0y goes out as its four characters.
    const std::vector<Case> cases = {
        // byte: value truncated to the width, counts, field ORed in
        {R"(<byte value="5"/>)", "05"},
        {R"(<int08 value="0x1FF"/>)", "FF"},
        {R"(<byte value="5" count="3"/>)", "05 05 05"},
        {R"(<byte value="5" count="010"/>)", "05 05 05 05 05 05 05 05"},
        {R"(<byte value="5" count="0"/>)", ""},
        {R"(<byte value="1" count="n3"/>)", "01 01 01"},
        {R"(<byte value="1" count="no_such_field"/>)", ""},
        {R"(<byte value="1" count="minus"/>)", ""},
        {R"(<byte value="1" count="0x10"/>)", ""}, // not digits only: a field name
        {R"(<byte var="a" value="0x80"/>)", "83"},
        {R"(<byte var="neg"/>)", "FE"},
        // int16 / int32 byte order
        {R"(<int16 value="0x1234"/>)", "34 12"},
        {R"(<int16 value="0x1234" endian="big"/>)", "12 34"},
        {R"(<INT16 VALUE="0x1234" Endian="BIG"/>)", "12 34"},
        {R"(<int16 value="0x123456"/>)", "56 34"},
        {R"(<int16 var="neg"/>)", "FE FF"},
        {R"(<int16 value="017"/>)", "0F 00"},
        {R"(<int32 value="0x12345678"/>)", "78 56 34 12"},
        {R"(<int32 value="0x12345678" endian="big"/>)", "12 34 56 78"},
        {R"(<int32 var="b" count="2" endian="big"/>)", "00 00 00 0A 00 00 00 0A"},
        {R"(<int32 var="gamma"/>)", "02 00 00 00"},
        // bit fields: mask before the shift, shift right for positive
        {R"(<byte><var id="a" writemask="0x0F"/><var id="b" writemask="0x0F" shiftby="-4"/></byte>)", "A3"},
        {R"(<byte><var id="b" shiftby="1"/></byte>)", "05"},
        {R"(<byte><var id="b" writemask="0x02"/></byte>)", "02"},
        {R"(<byte><var id="b" shiftby="-32"/></byte>)", "00"},
        {R"(<byte><var id="b" shiftby="40"/></byte>)", "00"},
        {R"(<byte value="0x40"><var id="b" shiftby="-4"/><var id="b" shiftby="-8"/></byte>)", "E0"},
        {R"(<int16 endian="big"><var id="a" shiftby="-12"/><var id="b"/></int16>)", "30 0A"},
        {R"(<int32><var id="neg" writemask="0xFF"/></int32>)", "FE 00 00 00"},
        // float / double: attribute as number or raw bits, field converted
        {R"(<float value="1.5"/>)", "00 00 C0 3F"},
        {R"(<float value="0x3FC00000"/>)", "00 00 C0 3F"},
        {R"(<float value="1.5" endian="big"/>)", "3F C0 00 00"},
        {R"(<float var="a"/>)", "00 00 40 40"},
        {R"(<float value="-2" count="2" endian="big"/>)", "C0 00 00 00 C0 00 00 00"},
        {R"(<double value="1.5"/>)", "00 00 00 00 00 00 F8 3F"},
        {R"(<double value="0x3FF8000000000000" endian="big"/>)", "3F F8 00 00 00 00 00 00"},
        {R"(<double var="gamma" endian="big"/>)", "40 04 00 00 00 00 00 00"},
        // string: end text, escapes, the zero-byte marker, counts
        {R"(<string value="AB" end="\r\n"/>)", "41 42 0D 0A"},
        {R"(<string value="AB" end="\0"/>)", "41 42 00 00"},
        {R"(<string value="a\tb"/>)", "61 09 62"},
        {R"(<string var="name"/>)", "44 45 4D 4F"},
        {R"(<string var="escaped" end=";"/>)", "78 0A 79 3B"},
        {R"(<string var="a"/>)", "33"},
        {R"(<string value="ab" count="3"/>)", "61 62 61 62 61 62"},
        {R"(<string value="x\0y"/>)", "78 5C 30 79"},
        // binary: hexadecimal pairs, offset and length
        {R"(<binary value="01 a2ff"/>)", "01 A2 FF"},
        {R"(<binary value="0x12"/>)", "00 12"},
        {R"(<binary value="a b"/>)", "0A"},
        {R"(<binary value="zz1"/>)", "00"},
        {R"(<binary value="1z"/>)", "01"},
        {R"(<binary value="0102030405" offset="2"/>)", "03 04 05"},
        {R"(<binary value="0102030405" offset="5"/>)", ""},
        {R"(<binary value="0102030405" offset="minus"/>)", ""},
        {R"(<binary value="0102030405" offset="len2"/>)", "03 04 05"},
        {R"(<binary value="0102030405" offset="no_such_field"/>)", "01 02 03 04 05"},
        {R"(<binary value="0102030405" length="2"/>)", "01 02"},
        {R"(<binary value="0102030405" offset="1" length="2"/>)", "02 03"},
        {R"(<binary value="0102030405" length="minus"/>)", ""},
        {R"(<binary value="0102030405" length="no_such_field"/>)", "01 02 03 04 05"},
        {R"(<binary var="blob" length="len2" count="2"/>)", "01 02 01 02"},
        {R"(<binary var="name"/>)", "44 45 4D 4F"},
        // a parameter tag is written like any other when nothing filters
        {R"(<byte usage="parameter" value="1"/>)", "01"},
        {R"(<byte usage="PARAMETER" value="1"/>)", "01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.snippet), c.bytes) << c.snippet;
}

// The executor sizes a write with GetSize and sends exactly that many bytes
// of the buffer Encode filled: the two must agree to the byte, or the bus
// carries stray zeros (size too big) or loses the tail (size too small).
TEST_F(DataTagTest, AStringWriteIsMeasuredByTheBytesItSends)
{
    FieldList& fields = FieldList::GetInstance();
    // Seven characters in the field but six bytes on the wire, because the backslash and t become
    // one tab. With the end text ";" the size must be 7, not 8.
    fields.SetValue("path", Value("C:\\temp"));       // backslash, t
    fields.SetValue("twoLines", Value("a\\nb"));      // backslash, n
    fields.SetValue("plain", Value("AB"));
    // The lone backslash is no escape until the end text n is appended. Then the pair becomes a
    // line feed and the result is 61 0A, so the size can't be the sum of the two parts measured
    // apart.
    fields.SetValue("dangling", Value("a\\"));        // ends in a backslash
    // The explicit length of 3 keeps the zero byte and the B; a plain literal would end at the
    // zero.
    fields.SetValue("withZero", Value(CString(std::string("A\0B", 3))));
    struct Case
    {
        const char* snippet;
        const char* bytes;
    };
    // In the withZero cases the text after the first zero byte is lost, including an ordinary end
    // text, so ";" is not sent. The zero-byte marker is still added after the cut, which gives 41
    // 00 00.
    const std::vector<Case> cases = {
        // the second escape pass shortens the field's text
        {R"(<string var="path" end=";"/>)", "43 3A 09 65 6D 70 3B"},
        {R"(<string var="twoLines" end=";"/>)", "61 0A 62 3B"},
        {R"(<string var="twoLines" end=";" count="2"/>)", "61 0A 62 3B 61 0A 62 3B"},
        // an escape formed across the joint of text and end text
        {R"(<string var="dangling" end="n"/>)", "61 0A"},
        // the zero-byte marker goes out as two zero bytes
        {R"(<string value="AB" end="\0"/>)", "41 42 00 00"},
        {R"(<string var="plain" end="\0" count="2"/>)", "41 42 00 00 41 42 00 00"},
        {R"(<string var="path" end="\0"/>)", "43 3A 09 65 6D 70 00 00"},
        {R"(<string value="" end="\0"/>)", "00 00"},
        // a copy ends at its first zero byte
        {R"(<string var="withZero" end=";"/>)", "41"},
        {R"(<string var="withZero" end="\0"/>)", "41 00 00"},
    };
    for (const Case& c : cases)
    {
        TagData* tag = Read(c.snippet);
        ASSERT_NE(tag, nullptr);
        // Filter 0 and mode 0 measure a write, matching the filter given to Encode below.
        const int size = tag->GetSize(0, 0);
        // Filled with a marker byte so that zeros the tag did not write show.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 4, 0xAA);
        // The budget is exactly the computed size. The four extra bytes lie beyond it and must
        // stay untouched.
        const int written = tag->Encode(nullptr, buffer.data(), size, 0);
        EXPECT_EQ(Hex(buffer.data(), static_cast<std::size_t>(written)), c.bytes) << c.snippet;
        // Needed beside the byte comparison, which looks at the written bytes alone and would not
        // notice a size that is too large.
        EXPECT_EQ(size, written) << c.snippet;
        // Index size is the first spare byte, so a write one byte too long replaces the marker.
        EXPECT_EQ(buffer[static_cast<std::size_t>(size)], 0xAA) << c.snippet << ": wrote past its size";
    }
}

// Filter 1 selects values and filter 2 parameters. A tag without a usage attribute counts as a
// value, so the plain string vanishes under filter 2.
TEST_F(DataTagTest, UsageFilterSelectsWhatIsEncoded)
{
    EXPECT_EQ(Encode(R"(<byte usage="parameter" value="1"/>)", 1), "");
    EXPECT_EQ(Encode(R"(<byte usage="parameter" value="1"/>)", 2), "01");
    EXPECT_EQ(Encode(R"(<string value="AB"/>)", 2), "");
    EXPECT_EQ(Encode(R"(<string value="AB"/>)", 1), "41 42");
    EXPECT_EQ(Encode(R"(<binary usage="value" value="AB"/>)", 2), "");
}

// GetSize takes the usage filter first and the mode second; mode 0 measures what is sent and mode
// 1 what may be received. A tag the filter rejects measures 0.
TEST_F(DataTagTest, SizesForWritesReadsAndParameters)
{
    // Example: the field name holds DEMO, so with the zero-byte marker it writes 4 + 2 = 6 bytes,
    // yet reads its maxlen of 16. With a count of 2 and no end text it writes 8 and reads 32.
    struct Case
    {
        const char* snippet;
        int write;     // filter 0, mode 0
        int read;      // filter 1, mode 1
        int parameter; // filter 2, mode 1
    };
    // A readlength takes the place of maxlen: 4 beats 16, and an undefined field gives 0. The
    // length attribute limits the data sent but not a value read, so length 1 with count 2 writes
    // 2 bytes and reads 2 * 8192 = 16384.
    const std::vector<Case> cases = {
        {R"(<byte count="3"/>)", 3, 3, 0},
        {R"(<byte usage="parameter" count="3"/>)", 3, 0, 3},
        {R"(<byte count="0"/>)", 0, 0, 0},
        {R"(<int16 count="2"/>)", 4, 4, 0},
        {R"(<int32/>)", 4, 4, 0},
        {R"(<float count="n3"/>)", 12, 12, 0},
        {R"(<double/>)", 8, 8, 0},
        // a string measures its text when written, its maximum when read
        {R"(<string value="AB" end="\r\n"/>)", 4, 8192, 0},
        {R"(<string value="AB" end="\0"/>)", 4, 8192, 0},
        {R"(<string var="name" maxlen="16" end="\0"/>)", 6, 16, 0},
        {R"(<string var="name" maxLength="16" count="2"/>)", 8, 32, 0},
        {R"(<string value="AB" readlength="4" maxlen="16"/>)", 2, 4, 0},
        {R"(<string value="AB" readlength="len2"/>)", 2, 2, 0},
        {R"(<string value="AB" readlength="no_such_field"/>)", 2, 0, 0},
        {R"(<string usage="parameter" maxlen="16" value="AB"/>)", 2, 0, 16},
        // a binary measures its data unless only values are measured
        {R"(<binary value="010203"/>)", 3, 8192, 0},
        {R"(<binary value="010203" maxlen="4"/>)", 3, 4, 0},
        {R"(<binary value="010203" readlength="2"/>)", 3, 2, 0},
        {R"(<binary value="010203" offset="1"/>)", 2, 8192, 0},
        {R"(<binary value="010203" length="1" count="2"/>)", 2, 16384, 0},
        {R"(<binary usage="parameter" value="010203"/>)", 3, 0, 3},
        {R"(<binary usage="parameter" value="010203" readlength="2"/>)", 3, 0, 2},
        {R"(<binary usage="parameter" value="010203" length="1"/>)", 1, 0, 1},
    };
    for (const Case& c : cases)
    {
        // One parsed tag serves all three measurements, so a size must not depend on an earlier
        // call.
        TagData* tag = Read(c.snippet);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->GetSize(0, 0), c.write) << c.snippet;
        EXPECT_EQ(tag->GetSize(1, 1), c.read) << c.snippet;
        EXPECT_EQ(tag->GetSize(2, 1), c.parameter) << c.snippet;
    }
}

// Checks both the return value, by which a caller moves on to the next tag, and what was stored. A
// numeric tag short of bytes for one element returns 0 and stores nothing.
TEST_F(DataTagTest, DecodeGoldenValues)
{
    // Bit field example for A3: mask 0x0F leaves 3, which moved left by 4 is 0x30; mask 0xF0
    // leaves 0xA0, which moved right by 4 is 0x0A. Both go to v, which becomes 0x3A or 58. Sign
    // extension comes last: 0x40 under mask 0x70, moved right by 4, is 4, and bit 2 is the sign of
    // a 3-bit number, so the result is -4.
    struct Case
    {
        const char* snippet;
        // May hold more or fewer bytes than the tag wants. A byte tag with count 3 stores the 2
        // that arrived, and an int16 with count 2 takes 4 of 5.
        const char* received;
        // Counts end texts and padding too: with the zero-byte marker and maxlen 8, the three
        // zeros after AB are taken as well, giving 5.
        int consumed;
        // One entry per variable: name, type, bytes in memory order and text. The entries are not
        // in tag order, as hi stands before lo although lo is bound first.
        std::string variables;
    };
    // String ends are searched with overlap: in a;;;b the end text ";;" matches at positions 1 and
    // 2, so two strings end after 4 bytes. If fewer ends arrive than the count asks for, the rest
    // is taken whole. A binary read is capped by maxlen times count, so readlength 5 with maxlen 1
    // and count 2 still yields 2 bytes.
    const std::vector<Case> cases = {
        {R"(<byte var="x"/>)", "FF", 1, "x=Int [FF 00 00 00] \"255\""},
        {R"(<byte var="x" signed="yes"/>)", "FF", 1, "x=Int [FF FF FF FF] \"-1\""},
        {R"(<byte var="x" value="0x80"/>)", "01", 1, "x=Int [81 00 00 00] \"129\""},
        {R"(<byte var="x" count="3"/>)", "01 02 03 04", 3, "x=Data [01 02 03] \"\x01\x02\x03\""},
        {R"(<byte var="x" count="3"/>)", "01 02", 2, "x=Data [01 02] \"\x01\x02\""},
        {R"(<byte var="x"/>)", "", 0, ""},
        {R"(<byte var="x" count="0"/>)", "01", 0, ""},
        {R"(<byte usage="parameter" var="x"/>)", "01", 0, ""},
        // bit fields: mask after the shift, shift left for positive
        {R"(<byte><var id="lo" readmask="0x0F"/><var id="hi" readmask="0xF0" shiftby="-4"/></byte>)", "A3", 1,
         "hi=Unsigned [0A 00 00 00] \"10\"; lo=Unsigned [03 00 00 00] \"3\""},
        {R"(<byte><var id="v" readmask="0x0F" shiftby="4"/><var id="v" readmask="0xF0" shiftby="-4"/></byte>)",
         "A3", 1, "v=Unsigned [3A 00 00 00] \"58\""},
        {R"(<byte><var id="s" signextend="4"/></byte>)", "0E", 1, "s=Int [FE FF FF FF] \"-2\""},
        {R"(<byte><var id="s" signextend="4"/></byte>)", "06", 1, "s=Int [06 00 00 00] \"6\""},
        {R"(<byte><var id="s" readmask="0x70" shiftby="-4" signextend="3"/></byte>)", "40", 1,
         "s=Int [FC FF FF FF] \"-4\""},
        // widths 1 to 32 extend; any other number is accepted and extends nothing
        {R"(<byte><var id="s" signextend="1"/></byte>)", "01", 1, "s=Int [FF FF FF FF] \"-1\""},
        {R"(<int32><var id="s" signextend="32"/></int32>)", "FF FF FF FF", 4, "s=Int [FF FF FF FF] \"-1\""},
        {R"(<byte><var id="s" signextend="33"/></byte>)", "FF", 1, "s=Int [FF 00 00 00] \"255\""},
        {R"(<byte><var id="s" signextend="-1"/></byte>)", "80", 1, "s=Int [80 00 00 00] \"128\""},
        {R"(<int16><var id="s" signextend="4096"/></int16>)", "00 80", 2, "s=Int [00 80 00 00] \"32768\""},
        {R"(<byte><var id="v" shiftby="-40"/></byte>)", "FF", 1, "v=Unsigned [00 00 00 00] \"0\""},
        {R"(<byte><var id="v" shiftby="32"/></byte>)", "FF", 1, "v=Unsigned [00 00 00 00] \"0\""},
        // int16 / int32
        {R"(<int16 var="x"/>)", "34 12", 2, "x=Int [34 12 00 00] \"4660\""},
        {R"(<int16 var="x" endian="big"/>)", "12 34", 2, "x=Int [34 12 00 00] \"4660\""},
        {R"(<int16 var="x"/>)", "FE FF", 2, "x=Int [FE FF 00 00] \"65534\""},
        {R"(<int16 var="x" signed="on"/>)", "FE FF", 2, "x=Int [FE FF FF FF] \"-2\""},
        {R"(<int16 var="x" value="0x8000"/>)", "01 00", 2, "x=Int [01 80 00 00] \"32769\""},
        {R"(<int16 var="x" count="2"/>)", "01 02 03 04 05", 4, "x=Data [01 02 03 04] \"\x01\x02\x03\x04\""},
        {R"(<int16 var="x"/>)", "01", 0, ""},
        {R"(<int32 var="x"/>)", "FF FF FF FF", 4, "x=Unsigned [FF FF FF FF] \"4294967295\""},
        {R"(<int32 var="x" signed="1"/>)", "FF FF FF FF", 4, "x=Int [FF FF FF FF] \"-1\""},
        {R"(<int32 var="x" endian="big"/>)", "00 00 01 02", 4, "x=Unsigned [02 01 00 00] \"258\""},
        {R"(<int16 signed="yes"><var id="hi" readmask="0xFF00" shiftby="-8"/><var id="w"/></int16>)", "FE FF",
         2, "hi=Int [FF 00 00 00] \"255\"; w=Int [FE FF FF FF] \"-2\""},
        {R"(<int16><var id="w"/></int16>)", "FE FF", 2, "w=Unsigned [FE FF 00 00] \"65534\""},
        {R"(<int32 signed="true"><var id="w"/></int32>)", "FF FF FF FF", 4, "w=Int [FF FF FF FF] \"-1\""},
        // float / double
        {R"(<float var="f"/>)", "00 00 C0 3F", 4, "f=Float [00 00 C0 3F] \"1.500000\""},
        {R"(<float var="f" endian="big"/>)", "3F C0 00 00", 4, "f=Float [00 00 C0 3F] \"1.500000\""},
        {R"(<float var="f" count="2"/>)", "00 00 C0 3F 00 00 00 40", 8,
         "f=Data [00 00 C0 3F 00 00 00 40] \"\""},
        // too few bytes or no elements: nothing is stored, the field keeps its value
        {R"(<float var="f"/>)", "00 00", 0, ""},
        {R"(<float var="f" count="0"/>)", "00 00 C0 3F", 0, ""},
        {R"(<double var="d"/>)", "00 00 00 00 00 00 F8", 0, ""},
        {R"(<double var="d" count="0"/>)", "00 00 00 00 00 00 F8 3F", 0, ""},
        {R"(<double/>)", "00 00", 0, ""},
        {R"(<double var="d"/>)", "00 00 00 00 00 00 F8 3F", 8,
         "d=Double [00 00 00 00 00 00 F8 3F] \"1.500000\""},
        {R"(<double/>)", "00 00 00 00 00 00 F8 3F", 8, "=Double [00 00 00 00 00 00 F8 3F] \"1.500000\""},
        // string: end texts, counts, replace-end
        {R"(<string var="s" end="\0" maxlen="8"/>)", "41 42 00 00 00", 5, "s=String [41 42] \"AB\""},
        {R"(<string var="s" end="\0" maxlen="3"/>)", "41 42 43 44", 3, "s=String [41 42 43] \"ABC\""},
        {R"(<string var="s" end="\0" maxlen="4"/>)", "41 00 00 00 00 00", 4, "s=String [41] \"A\""},
        {R"(<string var="s" maxlen="4"/>)", "41 42 43 44 45 46", 4, "s=String [41 42 43 44] \"ABCD\""},
        {R"(<string var="s" maxlen="2" count="2"/>)", "41 42 43 44 45 46", 4,
         "s=String [41 42 43 44] \"ABCD\""},
        {R"(<string var="s" end=";" count="2"/>)", "61 3B 62 3B 63", 4, "s=String [61 3B 62 3B] \"a;b;\""},
        {R"(<string var="s" end=";" count="2" replaceend="\0"/>)", "61 3B 62 3B 63", 4,
         "s=String [61 62] \"ab\""},
        {R"(<string var="s" end=";" count="2" replaceend=", "/>)", "61 3B 62 3B 63", 4,
         "s=String [61 2C 20 62 2C 20] \"a, b, \""},
        {R"(<string var="s" end=";" count="5"/>)", "61 3B 62 3B 63", 5,
         "s=String [61 3B 62 3B 63] \"a;b;c\""},
        {R"(<string var="s" end=";;" count="2"/>)", "61 3B 3B 3B 62", 4, "s=String [61 3B 3B 3B] \"a;;;\""},
        {R"(<string var="s" end="\r\n"/>)", "4F 4B 0D 0A 58", 4, "s=String [4F 4B 0D 0A] \"OK\r\n\""},
        {R"(<string var="s" end="\r\n" replaceend="!"/>)", "4F 4B 0D 0A 58", 4,
         "s=String [4F 4B 21] \"OK!\""},
        {R"(<string var="s" count="0"/>)", "41", 0, ""},
        {R"(<string usage="parameter" var="s"/>)", "41", 0, ""},
        // binary
        {R"(<binary var="b"/>)", "01 02 03", 3, "b=Data [01 02 03] \"\x01\x02\x03\""},
        {R"(<binary var="b" maxlen="2"/>)", "01 02 03", 2, "b=Data [01 02] \"\x01\x02\""},
        {R"(<binary var="b" readlength="1"/>)", "01 02 03", 1, "b=Data [01] \"\x01\""},
        {R"(<binary var="b" readlength="len2"/>)", "01 02 03", 2, "b=Data [01 02] \"\x01\x02\""},
        {R"(<binary var="b" readlength="no_such_field"/>)", "01 02 03", 0, "b=Data [] \"\""},
        {R"(<binary var="b" maxlen="1" count="2" readlength="5"/>)", "01 02 03", 2,
         "b=Data [01 02] \"\x01\x02\""},
    };
    for (const Case& c : cases)
    {
        TagData* tag = Read(c.snippet);
        ASSERT_NE(tag, nullptr);
        // Built anew for each case and not const, because Decode can write into the buffer it is
        // given.
        std::vector<std::uint8_t> received = FromHex(c.received);
        // A fresh map per case. Decoding ORs pieces into an existing variable, so a shared map
        // would mix the cases.
        VariableMap variables;
        EXPECT_EQ(tag->Decode(variables, received.data(), static_cast<int>(received.size())), c.consumed)
            << c.snippet;
        EXPECT_EQ(DescribeAll(variables), c.variables) << c.snippet;
    }
}

// The received 0x01 becomes 0x81 in the buffer itself, and the second byte, which the tag does not
// consume, stays as it was. Code that reads the reply after decoding sees the changed byte.
TEST_F(DataTagTest, ByteDecodeOrsTheValueIntoTheReplyBuffer)
{
    TagData* tag = Read(R"(<byte var="x" value="0x80"/>)");
    ASSERT_NE(tag, nullptr);
    std::vector<std::uint8_t> reply = {0x01, 0x02};
    VariableMap variables;
    tag->Decode(variables, reply.data(), 2);
    EXPECT_EQ(Hex(reply), "81 02");
}

TEST_F(DataTagTest, PiecesOfOneVariableAcrossTagsAssembleOneValue)
{
    // Parsed directly, as the test walks the children of a container and needs its root rather
    // than a single data tag.
    auto root = parser.Read(R"(<c><byte><var id="v" readmask="0x0F" shiftby="8"/></byte>)"
                            R"(<byte><var id="v"/></byte></c>)");
    ASSERT_NE(root, nullptr);
    std::vector<std::uint8_t> reply = {0x0A, 0xBC};
    // Shared by both tags on purpose, since the pieces meet in this map.
    VariableMap variables;
    int at = 0;
    TagPosition position = root->GetFirstChildPosition();
    // Each child starts where the last one stopped and is told how much is left: first 2 bytes at
    // offset 0, then 1 byte at offset 1. The cast to a reference throws if a child is no data tag,
    // so a wrong tree can't pass unnoticed.
    while (Tag* child = root->GetNextChild(position))
        at += dynamic_cast<TagData&>(*child).Decode(variables, reply.data() + at, 2 - at);
    EXPECT_EQ(at, 2);
    // 0x0A moved left by 8 is 0xA00, and ORed with 0xBC it gives 0xABC, which is 2748.
    EXPECT_EQ(DescribeAll(variables), "v=Unsigned [BC 0A 00 00] \"2748\"");
}

// These snippets parse without complaint; the errors appear when the tag is used, because field
// names and child tags are resolved at that point. The texts are compared whole, including the
// trailing space after var.
TEST_F(DataTagTest, EncodeAndDecodeErrors)
{
    EXPECT_EQ(EncodeError(R"(<byte var="no_such"/>)"), "Field not defined: no_such");
    EXPECT_EQ(EncodeError(R"(<int16><var id="no_such"/></int16>)"), "Field not defined: no_such");
    EXPECT_EQ(EncodeError(R"(<float var="no_such"/>)"), "Field not defined: no_such");
    EXPECT_EQ(EncodeError(R"(<string var="no_such"/>)"), "Field not defined: no_such");
    EXPECT_EQ(EncodeError(R"(<binary var="no_such"/>)"), "Field not defined: no_such");
    EXPECT_EQ(EncodeError(R"(<int16><foo/></int16>)"), "Unexpected tag (foo) under int16 tag");
    // The valid var child in front shows that the children are checked in turn and a bad one is
    // reported even after a good one.
    EXPECT_EQ(EncodeError(R"(<byte><var id="a"/><foo/></byte>)"), "Unexpected tag (foo) under byte tag");
    EXPECT_EQ(EncodeError(R"(<byte><var/></byte>)"), "Missing field id for byte var ");
    EXPECT_EQ(EncodeError(R"(<int32><var writemask="1"/></int32>)"), "Missing field id for int32 var ");

    struct Case
    {
        const char* snippet;
        const char* error;
    };
    const std::vector<Case> decodeCases = {
        {R"(<float/>)", "Float tag must use var= attribute"},
        {R"(<string/>)", "Error: Reading command with <string> missing var= attribute"},
        {R"(<binary/>)", "Error: Reading with <binary> missing var= attribute"},
        {R"(<int32><foo/></int32>)", "Unexpected tag (foo) under int32 tag"},
        {R"(<int16><var/></int16>)", "Missing field id for int16 var "},
    };
    for (const Case& c : decodeCases)
    {
        TagData* tag = Read(c.snippet);
        ASSERT_NE(tag, nullptr);
        // Eight bytes are enough for the widest element, so a short reply can't end a numeric
        // decode before the error is reached.
        std::vector<std::uint8_t> reply(8, 0);
        VariableMap variables;
        try
        {
            tag->Decode(variables, reply.data(), 8);
            // Reached when Decode returns normally. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << c.snippet << " decoded without error";
        }
        catch (const CString& error)
        {
            EXPECT_EQ(error.str(), c.error);
        }
    }
}

// Unlike the errors above, these are found while parsing, so the result is null and the message
// comes from the parser.
TEST_F(DataTagTest, AttributeErrors)
{
    struct Case
    {
        const char* snippet;
        // Example: the first snippet is 20 characters long and the token after the attribute is
        // its closing mark, so the parser stands at column 21.
        int column;
        const char* error;
    };
    const std::vector<Case> cases = {
        {R"(<byte endian="big"/>)", 21, "Unrecognized byte attribute: endian"},
        {R"(<int08 maxlen="4"/>)", 20, "Unrecognized byte attribute: maxlen"},
        {R"(<int16 foo="1"/>)", 17, "Unrecognized int16 attribute: foo"},
        {R"(<int32 foo="1"/>)", 17, "Unrecognized int32 attribute: foo"},
        {R"(<float end="x"/>)", 17, "Unrecognized int32 attribute: end"},
        {R"(<double foo="1"/>)", 18, "Unrecognized int32 attribute: foo"},
        {R"(<string signed="yes"/>)", 23, "Unrecognized <string> attribute: signed"},
        {R"(<binary end="x"/>)", 18, "Unrecognized <binary> attribute: end"},
        {R"(<byte><var mask="1"/></byte>)", 22, "Unrecognized var attribute: mask"},
        {R"(<byte usage="both"/>)", 21, "Unrecognized usage value: both"},
        {R"(<int16 endian="middle"/>)", 25,
         "Unexpected value of endian tag (middle) should be \"little\" or \"big\""},
        {R"(<double endian=""/>)", 20, "Unexpected value of endian tag () should be \"little\" or \"big\""},
    };
    // Each error is located where the parser stood: after the token that
    // follows the offending attribute.
    for (const Case& c : cases)
    {
        // Calls the parser directly because the fixture's Read would record a failure for the null
        // expected here.
        EXPECT_EQ(parser.Read(c.snippet), nullptr) << c.snippet;
        // Equality with a single message also requires that Errors starts afresh with each Read,
        // as the loop keeps using one parser.
        EXPECT_EQ(parser.Errors(), "File: snippet, Error at line: 1, column: " + std::to_string(c.column) + "\n" +
                                       c.error + "\n")
            << c.snippet;
    }
}

// The words are matched as text without regard to case, not as numbers: 1 means signed, but 01 and
// 2 do not.
TEST_F(DataTagTest, SignedWords)
{
    struct Case
    {
        const char* word;
        bool isSigned;
    };
    const std::vector<Case> cases = {
        {"true", true}, {"YES", true}, {"On", true},  {"1", true},
        {"01", false},  {"2", false},  {"no", false}, {"", false},
    };
    for (const Case& c : cases)
    {
        TagData* tag = Read(std::string("<byte signed=\"") + c.word + "\"/>");
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->IsSigned(), c.isSigned) << c.word;
    }
}

// Two int32 elements need 8 bytes and 7 are offered. Fixed-width tags throw here instead of
// sending part of their data.
TEST_F(DataTagTest, FixedWidthTagRefusesABudgetItWouldOverrun)
{
    // Exactly the room the budget names: anything written past it is a heap
    // overflow the address sanitizer reports.
    TagData* tag = Read(R"(<int32 value="1" count="2"/>)");
    ASSERT_NE(tag, nullptr);
    std::vector<std::uint8_t> buffer(7, 0xEE);
    try
    {
        tag->Encode(nullptr, buffer.data(), 7, 0);
        ADD_FAILURE() << "encoded past the budget";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error.str(), "Command buffer too small for <int32> data: 8 bytes needed, 7 left");
    }
    // The first element would have fitted in 4 bytes, but all 7 markers survive: the whole size is
    // checked before the first byte is written.
    EXPECT_EQ(Hex(buffer), "EE EE EE EE EE EE EE");
    EXPECT_EQ(EncodeError(R"(<byte/>)", 0),
              "Command buffer too small for <byte> data: 1 bytes needed, 0 left");
    // Needing exactly the budget is allowed; the refusal starts one byte above it.
    EXPECT_EQ(EncodeError(R"(<double/>)", 8), "(no error)");
}

// Text and binary data are cut at the budget without an error, in contrast to the fixed-width
// tags. The cut may fall inside a repeat: AB three times in 3 bytes leaves 41 42 41.
TEST_F(DataTagTest, StringAndBinaryStopAtTheBudget)
{
    for (const char* snippet : {R"(<string value="ABCDEF"/>)", R"(<binary value="414243444546"/>)",
                                R"(<string value="AB" count="n3"/>)"})
    {
        TagData* tag = Read(snippet);
        ASSERT_NE(tag, nullptr);
        std::vector<std::uint8_t> buffer(3, 0);
        EXPECT_EQ(tag->Encode(nullptr, buffer.data(), 3, 0), 3) << snippet;
        EXPECT_THAT(Hex(buffer), testing::AnyOf("41 42 43", "41 42 41")) << snippet;
    }
}

TEST_F(DataTagTest, ACountFromAFieldThatChangesAfterSizingStaysInsideTheBuffer)
{
    // The executor sizes the command, then waits for the device (events are
    // processed meanwhile), then encodes: the count may have grown.
    TagData* tag = Read(R"(<int16 value="0x1111" count="n3"/>)");
    ASSERT_NE(tag, nullptr);
    // The field n3 holds 3 at this moment, so 3 elements of 2 bytes make 6.
    const int size = tag->GetSize(0, 0);
    ASSERT_EQ(size, 6);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size), 0);
    // The count is looked up again by Encode, which now needs 2000 bytes against a budget of 6 and
    // must throw before it writes.
    FieldList::GetInstance().SetValue("n3", Value(1000));
    EXPECT_THROW(tag->Encode(nullptr, buffer.data(), size, 0), CString);
}

// A limit on the total size applies apart from any budget. The byte case shows that it is lower
// than an int overflow: 0x7FFFFFFF single bytes would still fit in an int, yet they are refused.
TEST_F(DataTagTest, HugeCountsAreRefused)
{
    for (const char* snippet :
         {R"(<byte count="huge"/>)", R"(<int16 count="huge"/>)", R"(<double count="huge"/>)",
          R"(<string value="AB" count="huge"/>)", R"(<binary value="01" count="huge"/>)"})
    {
        TagData* tag = Read(snippet);
        ASSERT_NE(tag, nullptr);
        try
        {
            tag->GetSize(0, 0);
            ADD_FAILURE() << snippet << " was sized";
        }
        catch (const CString& error)
        {
            EXPECT_THAT(error.str(), testing::StartsWith("Command data too large: ")) << snippet;
        }
        // Far smaller than the count demands, so Encode has to throw on the count itself; with
        // kNoBudget no budget check would stop it in time.
        std::vector<std::uint8_t> buffer(16, 0);
        EXPECT_THROW(tag->Encode(nullptr, buffer.data(), TagData::kNoBudget, 0), CString) << snippet;
    }
    // Decoding takes only what arrived, whatever the count says.
    TagData* tag = Read(R"(<int16 var="x" count="huge"/>)");
    ASSERT_NE(tag, nullptr);
    std::vector<std::uint8_t> reply = {1, 2, 3};
    VariableMap variables;
    // Three bytes hold one whole int16, so 2 are consumed and the odd byte is left.
    EXPECT_EQ(tag->Decode(variables, reply.data(), 3), 2);
}

// A numeric tag that meets a field without a value asks for a refresh through the producer passed
// to Encode. The request crosses the group: Encode is given commands, while the consumer is
// registered with windows.
TEST_F(DataTagTest, NumericTagsRefreshAnEmptyFieldTextTagsDoNot)
{
    FieldProducer windows(FieldProducer::kImmediate);
    FieldProducer commands(FieldProducer::kImmediate);
    FieldProducerGroup group;
    group.Add(&windows);
    group.Add(&commands);
    zyn::test::RecordingConsumer device;
    // Creates the field without setting a value, which is the state that triggers the refresh.
    Field* empty = FieldList::GetInstance().GetOrCreate("fresh");
    windows.AddConsumer(&device, empty);
    // Stands in for a device that supplies its reading when asked, here 7.
    device.onRefresh = [&](FieldProducer*, const FieldSet&) { empty->SetValue(Value(7)); };

    std::vector<std::uint8_t> buffer(8, 0);
    // The text tag has to go first. The numeric tag's refresh gives the field a value, after which
    // there would be no empty field left to test.
    TagData* text = Read(R"(<string var="fresh"/>)");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Encode(&commands, buffer.data(), 8, 0), 1);
    // 30 is the character 0: the empty field is sent as that text, and the consumer has recorded
    // no request.
    EXPECT_EQ(Hex(buffer.data(), 1), "30");
    EXPECT_THAT(device.Texts(), testing::IsEmpty());

    TagData* number = Read(R"(<byte var="fresh"/>)");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->Encode(&commands, buffer.data(), 8, 0), 1);
    // The value set during the refresh is already used by the same Encode call, so the byte is 07.
    EXPECT_EQ(Hex(buffer.data(), 1), "07");
    EXPECT_THAT(device.Texts(), testing::ElementsAre("refresh: fresh"));
}

// Without an attribute, strings and binaries allow 8192 bytes, the same figure that the read sizes
// above start from. Fixed-width tags have no such limit and answer -1, so callers must not use the
// result as a size unchecked.
TEST_F(DataTagTest, MaximumLengths)
{
    struct Case
    {
        const char* snippet;
        int maxLength;
    };
    // A maxlen accepts hexadecimal, so 0x10 is 16, whereas the same text as a count is taken for a
    // field name.
    const std::vector<Case> cases = {
        {R"(<string/>)", 8192},
        {R"(<binary/>)", 8192},
        {R"(<string maxlen="0x10"/>)", 16},
        {R"(<binary maxLength="4"/>)", 4},
        {R"(<byte/>)", -1},
        {R"(<double/>)", -1},
    };
    for (const Case& c : cases)
    {
        TagData* tag = Read(c.snippet);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->GetMaxLength(), c.maxLength) << c.snippet;
    }
}
} // namespace
