/*
 * Pins the byte layout of the USB frames: type, serial, flags, a 16-bit length with the low byte
 * first, the payload and one checksum byte. A frame is built first and its checksum set last,
 * because the sum covers what the build wrote. The tests walk the borders where the layout
 * changes, between short and long forms and between one and two sub-address bytes, and the sizes
 * at which a build is refused.
 */
#include "links/usb/CMessage.h"

#include "links/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using zyn::test::ByteVector;

namespace
{
// Copies the frame with its checksum as the last byte, so tests that look only at the layout drop
// one byte from the end.
std::vector<std::uint8_t> Wire(const CMessage& frame)
{
    return {frame.Data(), frame.Data() + frame.FrameSize()};
}
} // namespace

TEST(CMessage, WriteFrameGoldenBytes)
{
    CMessage frame;
    const auto data = ByteVector({0xd0, 0xd1, 0xd2});
    ASSERT_TRUE(frame.BuildWrite(0x36, 0x1A, data.data(), 3));
    frame.SetChecksum();
    // The type byte 0x02 is not part of the sum. The total is 0x2DC, of which the frame carries
    // 0xDC.
    const int sum = 0x14 + 0x05 + 0x36 + 0x1A + 0xd0 + 0xd1 + 0xd2;
    EXPECT_EQ(Wire(frame), ByteVector({0x02, 0x14, 0x00, 0x05, 0x00, 0x36, 0x1A, 0xd0, 0xd1, 0xd2, sum & 0xFF}));
    EXPECT_TRUE(frame.IsChecksumValid());
}

TEST(CMessage, ChecksumLeavesOutTheTypeByte)
{
    CMessage frame;
    ASSERT_TRUE(frame.BuildWrite(0x36, 0x1A, nullptr, 0));
    frame.SetChecksum();
    frame.SetType(0x77);
    EXPECT_TRUE(frame.IsChecksumValid());
    frame.Payload()[0] ^= 1;
    EXPECT_FALSE(frame.IsChecksumValid());
}

TEST(CMessage, WriteAddressDropsReadBitAndWideSubaddressGoesHighFirst)
{
    CMessage frame;
    const auto data = ByteVector({0xAA});
    ASSERT_TRUE(frame.BuildWrite(0x37, 0x1234, data.data(), 1));
    frame.SetChecksum();
    const auto wire = Wire(frame);
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.end() - 1),
              ByteVector({0x02, 0x14, 0x00, 0x04, 0x00, 0x36, 0x12, 0x34, 0xAA}));
}

// The length counts the address, the sub-address bytes and the data: 1 + 1 + 300 = 302, or 303
// with a wide sub-address. The frame adds five header bytes and the checksum, hence length + 6.
TEST(CMessage, LongWriteSetsFlagAndSixteenBitLength)
{
    const std::vector<std::uint8_t> data(300, 0x5A);
    struct Case
    {
        int subaddr;
        int length;
    };
    for (const Case c : {Case{0x10, 302}, Case{0x1010, 303}})
    {
        CMessage frame;
        ASSERT_TRUE(frame.BuildWrite(0x36, c.subaddr, data.data(), 300));
        EXPECT_EQ(frame.GetFlags(), 0x10);
        EXPECT_EQ(frame.Data()[3], c.length & 0xFF);
        EXPECT_EQ(frame.Data()[4], c.length >> 8);
        EXPECT_EQ(frame.FrameSize(), c.length + 6);
    }
    CMessage edge;
    ASSERT_TRUE(edge.BuildWrite(0x36, 0, data.data(), 255));
    EXPECT_EQ(edge.GetFlags(), 0x00) << "255 data bytes still fit the short form";
}

// The short form gives each count one byte, the long form two with the low byte first, so 300
// becomes 2C 01. The reply skip grows with it from 2 to 3.
TEST(CMessage, ReadFrameShortAndLongForms)
{
    const auto sub = ByteVector({0x00, 0x10});
    CMessage shortForm;
    ASSERT_TRUE(shortForm.BuildRead(0x37, sub.data(), 2, 4));
    shortForm.SetChecksum();
    auto wire = Wire(shortForm);
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.end() - 1),
              ByteVector({0x04, 0x14, 0x00, 0x05, 0x00, 0x36, 0x02, 0x04, 0x00, 0x10}));
    EXPECT_EQ(shortForm.ReplySkip(), 2);

    CMessage longForm;
    ASSERT_TRUE(longForm.BuildRead(0x36, sub.data(), 2, 300));
    longForm.SetChecksum();
    wire = Wire(longForm);
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.end() - 1),
              ByteVector({0x04, 0x14, 0x10, 0x07, 0x00, 0x36, 0x02, 0x00, 0x2C, 0x01, 0x00, 0x10}));
    EXPECT_EQ(longForm.ReplySkip(), 3);

    // Either count above 255 takes the long form; 255 and 255 still fit the short one.
    struct Case
    {
        int writeCount, readCount;
        std::vector<std::uint8_t> head; // flags, length LE, addr, counts
    };
    const std::vector<std::uint8_t> data(256, 0xEE);
    // The length is the bytes written plus 3 in the short form or 5 in the long one: 256 + 5 =
    // 0x105 and 255 + 3 = 0x102.
    const Case cases[] = {
        {256, 1, ByteVector({0x10, 0x05, 0x01, 0x36, 0x00, 0x01, 0x01, 0x00})},
        {255, 255, ByteVector({0x00, 0x02, 0x01, 0x36, 0xFF, 0xFF})},
        {0, 256, ByteVector({0x10, 0x05, 0x00, 0x36, 0x00, 0x00, 0x00, 0x01})},
    };
    for (const Case& c : cases)
    {
        CMessage frame;
        ASSERT_TRUE(frame.BuildRead(0x37, data.data(), c.writeCount, c.readCount));
        EXPECT_EQ(std::vector<std::uint8_t>(frame.Data() + 2, frame.Data() + 2 + c.head.size()), c.head)
            << c.writeCount << "/" << c.readCount;
    }
}

TEST(CMessage, FramesThatWouldNotFitTheBufferAreRefused)
{
    const std::vector<std::uint8_t> data(CMessage::kBufferSize, 0);
    CMessage frame;
    // The address and a one-byte sub-address take two bytes of the payload. A wide sub-address
    // takes one more, so the same data no longer fits.
    const int fits = CMessage::kMaxPayload - 2;
    EXPECT_TRUE(frame.BuildWrite(0x36, 0, data.data(), fits));
    EXPECT_FALSE(frame.BuildWrite(0x36, 0, data.data(), fits + 1));
    EXPECT_FALSE(frame.BuildWrite(0x36, 0x100, data.data(), fits));
    EXPECT_EQ(frame.GetLength(), fits + 2) << "a refused build leaves the frame alone";
    // The long read form puts five bytes before the data, so this payload would be one byte too
    // long.
    EXPECT_FALSE(frame.BuildRead(0x36, data.data(), CMessage::kMaxPayload - 4, 300));
}

// A length taken from a reply can be anything up to 0xFFFF. The checksum test must turn it down
// instead of summing past the end of the buffer.
TEST(CMessage, AnnouncedLengthBeyondTheBufferIsNeverValid)
{
    CMessage frame;
    frame.SetLength(0xFFFF);
    EXPECT_TRUE(frame.LengthExceedsBuffer());
    EXPECT_FALSE(frame.IsChecksumValid());
    frame.SetLength(CMessage::kMaxPayload);
    EXPECT_FALSE(frame.LengthExceedsBuffer());
}
