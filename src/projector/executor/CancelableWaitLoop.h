#pragma once

#include "app/widgets/WaitInputRule.h"
#include "app/widgets/WaitLoop.h"
#include "projector/executor/ICommandWaiter.h"

// The pause of every projector command: a wait that ends at its time-out or
// as soon as the projector-control cancel flag is set. While it runs, input
// goes by the rule of every wait (WaitInputRule): it reaches the Cancel
// button (control id 2) and a box raised during the wait; input aimed
// anywhere else is dropped, not kept for later, so a click made during a
// command never lands after it. Timers, painting and posted messages go on.
class CancelableWaitLoop : public WaitLoop
{
public:
    bool ContinueModal() override;
    bool ShouldDispatch(QObject* receiver, QEvent* event) override;
    // The same rule until the loop has returned: input that lands between
    // the time-out and the loop's next wake-up is still inside the command.
    bool ShouldDispatchAfterEnd(QObject* receiver, QEvent* event) override;
    int PumpMessage() override;

    // One pass over the waiting events under the same input rule, without
    // waiting for more.
    void PollOnce();

private:
    zyn::WaitInputRule m_rule;
    bool m_pollOnce = false;
    bool m_polled = false;
};

// The product's waiter: cancelable waits on the GUI thread.
class CancelableWaiter final : public ICommandWaiter
{
public:
    void Wait(std::uint32_t ms) override;
    void Poll() override;
};
