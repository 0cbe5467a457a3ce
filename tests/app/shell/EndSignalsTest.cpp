// The signals that ask the program to end reach its event loop, each one, in
// the order they came; one the program was started with ignored stays
// ignored, and what each did before comes back afterwards. The program's own
// end on each signal is in the demo tests (ProgramEnds).
#include "app/shell/end/EndSignals.h"

#include "support/GuiApp.h"
#include "support/GuiApplication.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace
{
using zyn::EndSignals;

struct sigaction Disposition(int signal)
{
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current;
}

// Puts back what a signal did when the test began.
class KeptDisposition
{
public:
    explicit KeptDisposition(int signal) : m_signal(signal), m_kept(Disposition(signal)) {}
    ~KeptDisposition() { sigaction(m_signal, &m_kept, nullptr); }
    KeptDisposition(const KeptDisposition&) = delete;
    KeptDisposition& operator=(const KeptDisposition&) = delete;

private:
    int m_signal;
    struct sigaction m_kept;
};

TEST(EndSignals, EverySignalReachesTheLoopInTheOrderTheyCame)
{
    zyn::test::GuiApp();
    std::vector<int> received;
    {
        const EndSignals bridge([&received](int signal) { received.push_back(signal); });
        // All before the loop turns: the same signal twice is two signals,
        // not one flag set twice.
        for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGTERM})
            ASSERT_EQ(raise(signal), 0);
        EXPECT_TRUE(zyn::test::RunEventLoopUntil([&received] { return received.size() >= 4; }));
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP, SIGINT, SIGTERM}));
    // The default action is back: each would end the process again.
    for (int signal : EndSignals::kSignals)
        EXPECT_EQ(Disposition(signal).sa_handler, SIG_DFL) << signal;
}

TEST(EndSignals, ASignalIgnoredAtStartStaysIgnored)
{
    zyn::test::GuiApp();
    const KeptDisposition keptHangUp(SIGHUP);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &ignore, nullptr), 0);

    std::vector<int> received;
    {
        const EndSignals bridge([&received](int signal) { received.push_back(signal); });
        EXPECT_FALSE(bridge.Handles(SIGHUP));
        EXPECT_TRUE(bridge.Handles(SIGTERM));
        EXPECT_TRUE(bridge.Handles(SIGINT));
        // The hang-up would come first if it were taken.
        ASSERT_EQ(raise(SIGHUP), 0);
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_TRUE(zyn::test::RunEventLoopUntil([&received] { return !received.empty(); }));
        zyn::test::DeliverPendingEvents();
    }
    EXPECT_EQ(received, std::vector<int>{SIGTERM});
    EXPECT_EQ(Disposition(SIGHUP).sa_handler, SIG_IGN);
    EXPECT_EQ(Disposition(SIGTERM).sa_handler, SIG_DFL);
}
} // namespace
