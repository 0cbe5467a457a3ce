// What Cancel pressed while a link waits for a device's reply does to the
// commands.
#include "projector/ExecutorTestSupport.h"

#include "app/shell/waits/ReplyWaitPump.h"
#include "platform/gui/ControlIds.h"
#include "support/GuiApp.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace
{
using Lines = std::vector<std::string>;

// A link that has the user press Cancel while it waits for the reply to the
// status read a command makes before its own transfer.
class CancelInStatusReply : public zyn::test::FakeI2C
{
public:
    explicit CancelInStatusReply(zyn::test::TestHost& host) : m_host(host) {}
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override
    {
        if (subaddr == 0x00)
            m_host.SetCancel(true);
        return FakeI2C::SendRead(addr, subaddr, data, len, buf, readLen);
    }

private:
    zyn::test::TestHost& m_host;
};

class CancelDuringAReplyTest : public zyn::test::ExecutorFixture
{
protected:
    CancelDuringAReplyTest() { host.transport = &link; }
    CancelInStatusReply link{host};
};

// "Read all" and a change both wait for ready before each command: Cancel
// pressed while that status read waited ends the run after it, with nothing
// more sent.
TEST_F(CancelDuringAReplyTest, TheRunEndsAfterTheReadInProgress)
{
    ASSERT_TRUE(Load(R"(<projector><i2c addr="0x36" delay="20" timeout="1000" ready="(st & 1) == 0">
      <command id="status" dir="r" read="0x00"><byte var="st"/></command>
      <command id="power" read="0x10" write="0x10" pri="10"><byte var="p"/></command>
      <command id="bright" read="0x20" write="0x20" pri="20"><byte var="b"/></command>
    </i2c></projector>)",
                     {"p", "b"}));
    link.fallback = {0x00}; // ready

    pages.RequestRefresh(&window);
    EXPECT_EQ(link.calls, (Lines{"SendRead 36 00 [] 1"}));

    host.SetCancel(false);
    link.calls.clear();
    Change("p", Value(1));
    EXPECT_EQ(link.calls, (Lines{"SendRead 36 00 [] 1"})) << "the write is not sent";
    EXPECT_TRUE(boxes.shown().empty());
}

// A link that notes what the wait texts would name as ending its wait, at
// each transaction.
class NotingLink : public zyn::test::FakeI2C
{
public:
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override
    {
        Note();
        return FakeI2C::SendRead(addr, subaddr, data, len, buf, readLen);
    }
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override
    {
        Note();
        return FakeI2C::SendData(data, addr, subaddr, len);
    }
    Lines named;

private:
    void Note()
    {
        if (const zyn::ReplyWaitPump* pump = zyn::ReplyWaitPump::Installed())
            named.push_back(pump->HowToEnd().toStdString());
    }
};

class CancelNamedTest : public zyn::test::ExecutorFixture
{
protected:
    CancelNamedTest()
    {
        host.transport = &link;
        zyn::SetControlId(cancel, zyn::IDCANCEL);
        cancel.show();
    }
    QApplication& app = zyn::test::GuiApp(); // before the button
    QPushButton cancel{QStringLiteral("&Cancel")};
    zyn::ReplyWaitPump pump;
    const zyn::ReplyWaitHookScope installed{pump};
    NotingLink link;
};

// The page's Cancel ends the page's commands, so their waits name it; a
// transaction of anything else (a loader's download) on the same program
// is not ended by it, and is told without it.
TEST_F(CancelNamedTest, TheCancelIsNamedDuringTheCommandsItEnds)
{
    ASSERT_TRUE(Load(R"(<projector><i2c addr="0x36">
      <command id="power" read="0x10" write="0x10" pri="10"><byte var="p"/></command>
    </i2c></projector>)",
                     {"p"}));
    link.fallback = {0x00};
    pages.RequestRefresh(&window);
    Change("p", Value(1));
    EXPECT_EQ(link.named, (Lines{" Press Cancel to end it.", " Press Cancel to end it."}))
        << "a read of Read all, then a write of a change";

    link.named.clear();
    std::uint8_t reply = 0;
    link.SendRead(0x36, 0x10, nullptr, 0, &reply, 1);
    EXPECT_EQ(link.named, Lines{""}) << "a transaction no command of the page made";
}
} // namespace

