#pragma once

#include <chrono>
#include <thread>

namespace zyn::test
{
// How long a test waits for something it expects to happen before it fails:
// generous for a loaded two-core machine under the sanitizers. A wait that
// sees it happen costs only the time it took.
constexpr int kEventWaitMs = 20000;
// The same for what another program does: a peer process, the simulator, a
// program that should start or end soon.
constexpr int kOtherProgramWaitMs = 30000;

// Looks at `done` every few milliseconds until it answers true or `timeoutMs`
// passed; answers done() at the end. For what other threads and processes
// do; where the GUI thread's events must run meanwhile, RunEventLoopUntil
// (GuiApplication.h).
template <typename Predicate> bool PollUntil(Predicate done, int timeoutMs = kEventWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace zyn::test
