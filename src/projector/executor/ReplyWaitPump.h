#pragma once

#include "links/core/ReplyWaitHook.h"

#include <cstdint>
#include <vector>

// Keeps the windows alive while a link waits for a device's reply. Between two
// looks at the line it handles what waits on the GUI thread under the rule of
// a command's wait (CancelableWaitLoop): painting, timers and posted messages
// go on, input reaches only the Cancel button, and input aimed anywhere else
// is dropped, not kept for later. The pause itself passes on zyn's clock, cut
// into slices of at most kSliceMs with the events handled between them, so a
// link's longer pauses never hold the window up for more than a slice.
//
// Cancel does not cut the pause short: the link's transaction runs to its
// reply or its time-out, and the command that asked for it stops after it.
// Off the GUI thread, or without an application, it only sleeps.
//
// What the handled events do may try the waiting link again; the link refuses
// that itself (LinkTransactionGate).
//
// A tool whose own runs stop at a button of their own (the batch page's Stop)
// names that button's control id, so that a click on it is taken during a
// reply wait as it is between commands; the run then stops after the reply.
class ReplyWaitPump final : public zyn::ReplyWaitHook
{
public:
    static constexpr std::uint32_t kSliceMs = 50;

    void LetThrough(int controlId) { m_stopButtons.push_back(controlId); }
    void BetweenPolls(std::uint32_t ms) override;

private:
    std::vector<int> m_stopButtons;
};
