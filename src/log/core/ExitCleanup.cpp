#include "log/core/ExitCleanup.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace zyn
{
namespace
{
std::vector<std::function<void()>>& Handlers()
{
    static std::vector<std::function<void()>> handlers;
    return handlers;
}

void RunFromAtExit()
{
    RunExitCleanups();
}
} // namespace

void RegisterExitCleanup(std::function<void()> handler)
{
    // The list exists before the exit hook is installed, so the hook runs
    // before the list is destroyed.
    auto& handlers = Handlers();
    static const bool hooked = std::atexit(RunFromAtExit) == 0;
    (void)hooked;
    handlers.push_back(std::move(handler));
}

void RunExitCleanups()
{
    auto& handlers = Handlers();
    // Taken off the list before it runs: a handler that registers another
    // one, or an exception, cannot make anything run twice.
    while (!handlers.empty())
    {
        std::function<void()> handler = std::move(handlers.back());
        handlers.pop_back();
        if (handler)
            handler();
    }
}
} // namespace zyn
