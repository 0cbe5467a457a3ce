#include "links/core/ReplyWaitHook.h"

#include "platform/Clock.h"

#include <atomic>

namespace zyn
{
namespace
{
// Links may run on other threads than the one that installs the hook.
std::atomic<ReplyWaitHook*>& InstalledHook()
{
    static std::atomic<ReplyWaitHook*> hook{nullptr};
    return hook;
}
} // namespace

ReplyWaitHook* GetReplyWaitHook()
{
    return InstalledHook().load();
}

void PauseBetweenReplyPolls(std::uint32_t ms)
{
    if (ReplyWaitHook* hook = GetReplyWaitHook())
        hook->BetweenPolls(ms);
    else
        Sleep(ms);
}

ReplyWaitHookScope::ReplyWaitHookScope(ReplyWaitHook& hook) : m_previous(InstalledHook().exchange(&hook)) {}

ReplyWaitHookScope::~ReplyWaitHookScope()
{
    InstalledHook().store(m_previous);
}
} // namespace zyn
