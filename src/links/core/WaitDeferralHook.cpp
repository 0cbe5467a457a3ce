#include "links/core/WaitDeferralHook.h"

#include <atomic>

namespace zyn
{
namespace
{
// Asked from whichever thread changes the link settings.
std::atomic<WaitDeferralHook*>& InstalledDeferralHook()
{
    static std::atomic<WaitDeferralHook*> hook{nullptr};
    return hook;
}
} // namespace

WaitDeferralHook* GetWaitDeferralHook()
{
    return InstalledDeferralHook().load();
}

WaitDeferralHookScope::WaitDeferralHookScope(WaitDeferralHook& hook)
    : m_previous(InstalledDeferralHook().exchange(&hook))
{
}

WaitDeferralHookScope::~WaitDeferralHookScope()
{
    InstalledDeferralHook().store(m_previous);
}
} // namespace zyn
