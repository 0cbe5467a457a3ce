#pragma once

#include <functional>

namespace zyn
{
// Whether code that waits is on the stack of the calling thread, and how
// work is put off until it has returned. The application's waits handle its
// windows' events while they wait, so a settings change made meanwhile would
// replace a link that the waiting code is in a transaction on, or goes on
// with after its wait. The links know nothing of windows: the hook is
// declared here and the application installs one, as it installs the
// ReplyWaitHook. Without one nothing waits, and nothing is put off.
class WaitDeferralHook
{
public:
    virtual ~WaitDeferralHook() = default;
    // Whether a wait runs on the calling thread.
    virtual bool IsWaiting() const = 0;
    // Runs `action` on this thread once the waits have ended and their code
    // has returned (at once when none runs).
    virtual void RunAfterWaits(std::function<void()> action) = 0;
};

// The installed hook, or null.
WaitDeferralHook* GetWaitDeferralHook();

// Installs `hook` for the lifetime of this object and puts the previous one
// back afterwards.
class WaitDeferralHookScope
{
public:
    explicit WaitDeferralHookScope(WaitDeferralHook& hook);
    ~WaitDeferralHookScope();
    WaitDeferralHookScope(const WaitDeferralHookScope&) = delete;
    WaitDeferralHookScope& operator=(const WaitDeferralHookScope&) = delete;

private:
    WaitDeferralHook* m_previous;
};
} // namespace zyn
