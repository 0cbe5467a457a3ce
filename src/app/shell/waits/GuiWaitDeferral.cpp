/*
 * Forwards both calls of the links' hook to the static GuiWaits, keeping no state itself.
 */
#include "app/shell/waits/GuiWaitDeferral.h"

#include "platform/gui/GuiWait.h"

#include <utility>

namespace zyn
{
bool GuiWaitDeferral::IsWaiting() const
{
    return GuiWaits::IsWaiting();
}

void GuiWaitDeferral::RunAfterWaits(std::function<void()> action)
{
    GuiWaits::RunAfterWaits(std::move(action));
}
} // namespace zyn
