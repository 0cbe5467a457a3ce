// The gate that keeps a second transaction off a line while the first one
// waits for its reply.
#include "links/core/LinkTransactionGate.h"

#include "links/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
const std::string kRefusedRead =
    "Error: ReadStr refused: SendData is still waiting for its reply on this link; nothing was sent.";

TEST(LinkTransactionGate, OneTransactionAtATimeAndTheLineIsFreeAgainAfterIt)
{
    zyn::LinkTransactionGate gate;
    zyn::test::RecordedLog log;
    EXPECT_FALSE(gate.IsBusy());
    {
        const zyn::LinkTransaction first(gate, "SendData", log.stream);
        ASSERT_TRUE(first.IsEntered());
        EXPECT_TRUE(gate.IsBusy());
        EXPECT_STREQ(gate.Holder(), "SendData");
        {
            const zyn::LinkTransaction second(gate, "ReadStr", log.stream);
            EXPECT_FALSE(second.IsEntered());
            EXPECT_EQ(log.buffer.RawLines(), std::vector<std::string>{"<E>" + kRefusedRead + "</>"})
                << "one line, in the error colour";
        }
        // A refused transaction lets go of nothing it did not hold.
        EXPECT_STREQ(gate.Holder(), "SendData");
        const zyn::LinkTransaction third(gate, "Reset", log.stream);
        EXPECT_FALSE(third.IsEntered());
        EXPECT_EQ(log.buffer.Lines().back(),
                  "Error: Reset refused: SendData is still waiting for its reply on this link; nothing was sent.");
    }
    EXPECT_FALSE(gate.IsBusy());
    EXPECT_EQ(gate.Holder(), nullptr);
    const zyn::LinkTransaction after(gate, "ReadStr", log.stream);
    EXPECT_TRUE(after.IsEntered());
    EXPECT_EQ(log.buffer.Lines().size(), 2u) << "an entered transaction writes nothing";
}

TEST(LinkTransactionGate, ARefusalOnASilentLinkWritesNothing)
{
    zyn::LinkTransactionGate gate;
    tostream silent; // the null stream a link without log output gets
    const zyn::LinkTransaction first(gate, "SendData", silent);
    const zyn::LinkTransaction second(gate, "ReadStr", silent);
    EXPECT_TRUE(first.IsEntered());
    EXPECT_FALSE(second.IsEntered());
}

// A link may be driven from another thread than the GUI's: a transaction
// there is kept off the line as well, not raced onto it.
TEST(LinkTransactionGate, ATransactionOfAnotherThreadIsRefusedToo)
{
    zyn::LinkTransactionGate gate;
    zyn::test::RecordedLog log;
    const zyn::LinkTransaction first(gate, "SendData", log.stream);
    std::atomic<bool> entered{true};
    std::thread other(
        [&]
        {
            tostream silent;
            const zyn::LinkTransaction second(gate, "ReadStr", silent);
            entered = second.IsEntered();
        });
    other.join();
    EXPECT_FALSE(entered.load());
    EXPECT_STREQ(gate.Holder(), "SendData");
}
} // namespace
