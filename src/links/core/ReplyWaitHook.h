#pragma once

#include <cstdint>

namespace zyn
{
// What a link does between two looks at the line while it waits for a
// device's reply. A link that polls for its reply sleeps between polls; on the
// GUI thread that sleep would freeze every window for as long as a board does
// not answer, so the application installs a hook that keeps the windows alive
// meanwhile. The links know nothing of windows: the hook is declared here and
// implemented further up.
//
// Whatever the hook lets run while a link waits may try the link again; the
// links refuse that (LinkTransactionGate), so the hook need not care.
class ReplyWaitHook
{
public:
    virtual ~ReplyWaitHook() = default;
    // Lets `ms` milliseconds pass on zyn's clock (0: none, but the hook may
    // still handle what is waiting). Called on whichever thread the link
    // runs on.
    virtual void BetweenPolls(std::uint32_t ms) = 0;
    // A transaction has ended, its reply come or timed out (called on the
    // thread it ran on, also when it never paused).
    virtual void ReplyWaitEnded() {}
};

// The installed hook, or null. Safe to call from any thread.
ReplyWaitHook* GetReplyWaitHook();

// A link's pause between two polls of a reply: the hook's, or without one a
// plain sleep on zyn's clock.
void PauseBetweenReplyPolls(std::uint32_t ms);

// Installs `hook` for the lifetime of this object and puts the previous one
// back afterwards.
class ReplyWaitHookScope
{
public:
    explicit ReplyWaitHookScope(ReplyWaitHook& hook);
    ~ReplyWaitHookScope();
    ReplyWaitHookScope(const ReplyWaitHookScope&) = delete;
    ReplyWaitHookScope& operator=(const ReplyWaitHookScope&) = delete;

private:
    ReplyWaitHook* m_previous;
};
} // namespace zyn
