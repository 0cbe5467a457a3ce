#include "links/core/I2C.h"

#include "SpyTransport.h"
#include "links/LinkTestSupport.h"

#include <gtest/gtest.h>

using zyn::test::ByteVector;
using zyn::test::SpyTransport;

TEST(I2CBase, SendReadSplitsAWideSubaddressAndPausesBeforeTheRead)
{
    zyn::test::FakeClock clock;
    SpyTransport spy;
    spy.readReply = ByteVector({1, 2, 3, 4});
    const auto data = ByteVector({0xd0, 0xd1});
    std::uint8_t buf[4] = {};
    EXPECT_EQ(spy.SendRead(0x35, 0x1234, data.data(), 2, buf, 4), 0);

    ASSERT_EQ(spy.calls.size(), 2u);
    EXPECT_EQ(spy.calls[0].name, "SendData");
    EXPECT_EQ(spy.calls[0].data, ByteVector({0x34, 0xd0, 0xd1}));
    EXPECT_EQ(spy.calls[0].addr, 0x34);
    EXPECT_EQ(spy.calls[0].subaddr, 0x12);
    EXPECT_EQ(spy.calls[1].name, "ReadStr");
    EXPECT_EQ(spy.calls[1].addr, 0x35);
    EXPECT_EQ(spy.calls[1].len, 4);
    EXPECT_EQ(clock.SleptMs(), 10u);
    EXPECT_EQ(buf[3], 4);
}

TEST(I2CBase, SendReadWithWideSubaddressAndNoDataSendsTheLowByteAlone)
{
    zyn::test::FakeClock clock;
    SpyTransport spy;
    std::uint8_t buf[1] = {};
    EXPECT_EQ(spy.SendRead(0x36, 0x100, nullptr, 0, buf, 1), 0);
    EXPECT_EQ(spy.calls[0].data, ByteVector({0x00}));
    EXPECT_EQ(spy.calls[0].subaddr, 0x01);
    EXPECT_EQ(spy.calls[1].addr, 0x37);
}

TEST(I2CBase, SendReadWithNarrowSubaddressPassesTheDataUnchanged)
{
    zyn::test::FakeClock clock;
    SpyTransport spy;
    const auto data = ByteVector({9});
    std::uint8_t buf[1] = {};
    spy.SendRead(0x36, 0xFF, data.data(), 1, buf, 1);
    EXPECT_EQ(spy.calls[0].data, ByteVector({9}));
    EXPECT_EQ(spy.calls[0].subaddr, 0xFF);
}

TEST(I2CBase, FailedWriteSkipsTheReadAndThePause)
{
    zyn::test::FakeClock clock;
    SpyTransport spy;
    spy.sendDataStatus = 1;
    std::uint8_t buf[1] = {};
    EXPECT_EQ(spy.SendRead(0x36, 0x10, nullptr, 0, buf, 1), 1);
    EXPECT_EQ(spy.calls.size(), 1u);
    EXPECT_EQ(clock.SleptMs(), 0u);
}

TEST(I2CBase, Defaults)
{
    SpyTransport spy;
    I2C& base = spy;
    EXPECT_EQ(base.GetFlag(), 1);
    EXPECT_EQ(base.GetIgnoreAck(), 0);
    base.SetFlag(0);
    base.SetIgnoreAck(1);
    EXPECT_EQ(base.GetFlag(), 0);
    EXPECT_EQ(base.GetIgnoreAck(), 1);
    EXPECT_FALSE(base.I2C::CanSetI2CSpeed());
    EXPECT_EQ(base.I2C::GetI2CSpeed(), -1);
    EXPECT_TRUE(base.I2C::GetWriteResponseInDriver());
    EXPECT_EQ(base.I2C::GetDriverType(), 0);
    EXPECT_EQ(base.I2C::GetMaxMsgSize(), -1);
    EXPECT_FALSE(base.I2C::IsDevicePresent());
    EXPECT_EQ(base.QueryInterface("GPIO"), nullptr);
    const GUID* guid = base.GetDeviceInterfaceGuid();
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(guid->Data1 | guid->Data2 | guid->Data3, 0u);
}
