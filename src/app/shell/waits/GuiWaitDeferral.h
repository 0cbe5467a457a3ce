#pragma once

#include "links/core/WaitDeferralHook.h"

namespace zyn
{
// The links' question whether code that waits is on the stack, answered by
// the GUI thread's waits (GuiWaits): what the links put off runs once the
// outermost wait has ended and its code has returned. The shell installs one
// for its lifetime.
class GuiWaitDeferral final : public WaitDeferralHook
{
public:
    bool IsWaiting() const override;
    void RunAfterWaits(std::function<void()> action) override;
};
} // namespace zyn
