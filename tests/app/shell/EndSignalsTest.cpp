// The signals that ask the program to end reach its event loop, each one, in
// the order they came; one the program was started with ignored stays
// ignored, and what each did before comes back afterwards. The program's own
// end on each signal is in the demo tests (ProgramEnds).
#include "app/shell/end/EndSignals.h"

#include "support/EventWait.h"
#include "support/GuiApp.h"
#include "support/GuiApplication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>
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

// The GUI thread may be blocked when the signal comes (a run nobody sees
// waits its settings saves out, up to 40 s): the signal is taken at once by
// the bridge's own thread, which ends what blocks it, and reaches the loop
// afterwards. Only the first signal is the end's first; a later one without
// last words is only handed on.
TEST(EndSignals, TheFirstSignalIsTakenWhileTheGuiThreadIsBlocked)
{
    zyn::test::GuiApp();
    std::promise<int> taken;
    std::future<int> blocked = taken.get_future();
    std::vector<int> firsts;
    std::vector<int> received;
    {
        EndSignals::Taking taking;
        taking.first = [&](int signal)
        {
            firsts.push_back(signal);
            taken.set_value(signal);
        };
        const EndSignals bridge([&received](int signal) { received.push_back(signal); }, std::move(taking));
        ASSERT_EQ(raise(SIGTERM), 0);
        // The loop does not turn here: only the bridge's thread can end this.
        ASSERT_EQ(blocked.wait_for(std::chrono::milliseconds(zyn::test::kEventWaitMs)),
                  std::future_status::ready);
        EXPECT_EQ(blocked.get(), SIGTERM);
        ASSERT_EQ(raise(SIGHUP), 0);
        EXPECT_TRUE(zyn::test::RunEventLoopUntil([&received] { return received.size() >= 2; }));
    }
    EXPECT_EQ(firsts, std::vector<int>{SIGTERM});
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP}));
}

// A second signal while the end of the first goes on ends the process at
// once by that signal, whatever the GUI thread does (here: it sleeps and
// never turns the loop), after one line on standard error. One that comes
// with the first (a logout sends SIGTERM and SIGHUP together) is the same
// request and changes nothing.
TEST(EndSignalsDeathTest, ASecondSignalEndsTheProcessAtOnceByThatSignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            zyn::test::GuiApp();
            std::promise<void> armed;
            std::future<void> secondEnds = armed.get_future();
            EndSignals::Taking taking;
            taking.armed = [&armed](int) { armed.set_value(); };
            taking.lastWords = [](int signal, int firstSignal) {
                return EndSignals::Name(signal) + " after " + EndSignals::Name(firstSignal) +
                       ": nothing more";
            };
            const EndSignals bridge([](int) {}, std::move(taking));
            raise(SIGTERM);
            raise(SIGHUP);
            // Sent once the program says a second signal ends it.
            if (secondEnds.wait_for(std::chrono::milliseconds(zyn::test::kEventWaitMs)) !=
                std::future_status::ready)
                std::_Exit(3);
            raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(zyn::test::kEventWaitMs));
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGINT), "SIGINT after SIGTERM: nothing more");
}
} // namespace
