/*
 * Keeps two tables of id ranges, one for commands and one for updates, and answers messages from
 * them. Registration appends an entry, and OnCmdMsg looks the id up and runs or reports the match.
 * The free functions send messages into a root target or along a chain; since OnCmdMsg is virtual,
 * a root may pass them on to further targets.
 */
#include "platform/gui/CommandTarget.h"

#include <utility>

namespace zyn
{
void CommandTarget::OnCommand(std::uint32_t id, Handler handler)
{
    // A single id is stored as a range of one, and the wrapper drops the id argument so both kinds
    // share one entry type.
    m_commands.push_back({id, id, [h = std::move(handler)](std::uint32_t) { h(); }, {}});
}

void CommandTarget::OnCommandRange(std::uint32_t first, std::uint32_t last, RangeHandler handler)
{
    // Older entries stay in the table and are merely hidden. An empty handler hides nothing,
    // because the lookup skips it.
    m_commands.push_back({first, last, std::move(handler), {}});
}

void CommandTarget::OnUpdate(std::uint32_t id, UpdateHandler handler)
{
    m_updates.push_back({id, id, {}, std::move(handler)});
}

void CommandTarget::OnUpdateRange(std::uint32_t first, std::uint32_t last, UpdateHandler handler)
{
    m_updates.push_back({first, last, {}, std::move(handler)});
}

const CommandTarget::Entry* CommandTarget::FindCommand(std::uint32_t id) const
{
    // With 100 to 110 registered first and 105 later, 105 finds the newer entry and 104 still
    // finds the range.
    for (auto it = m_commands.rbegin(); it != m_commands.rend(); ++it)
        if (id >= it->first && id <= it->last && it->command)
            return &*it;
    return nullptr;
}

const CommandTarget::Entry* CommandTarget::FindUpdate(std::uint32_t id) const
{
    for (auto it = m_updates.rbegin(); it != m_updates.rend(); ++it)
        if (id >= it->first && id <= it->last && it->update)
            return &*it;
    return nullptr;
}

bool CommandTarget::HasOwnHandler(std::uint32_t id) const
{
    return FindCommand(id) != nullptr;
}

bool CommandTarget::OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI)
{
    switch (kind)
    {
    case CmdMsg::Command:
        if (const Entry* e = FindCommand(id))
        {
            // Copy: the handler may replace its own entry while it runs.
            const RangeHandler handler = e->command;
            // No member is read after this call, so the handler may change the table or even
            // destroy this target.
            handler(id);
            return true;
        }
        return false;
    case CmdMsg::UpdateUI:
        if (const Entry* e = FindUpdate(id); e && cmdUI)
        {
            // Copied for the same reason: registering from inside the handler may reallocate the
            // table and leave the entry pointer dangling.
            const UpdateHandler handler = e->update;
            handler(*cmdUI);
            return true;
        }
        return false;
    case CmdMsg::Probe:
        return FindCommand(id) != nullptr;
    }
    return false;
}

bool RouteCmdMsg(std::initializer_list<CommandTarget*> chain, std::uint32_t id, CmdMsg kind, CmdUI* cmdUI)
{
    // The walk stops at the first success, so targets further along are not touched after a
    // handler has run.
    for (CommandTarget* target : chain)
        if (target && target->OnCmdMsg(id, kind, cmdUI))
            return true;
    return false;
}

bool RouteCmdMsg(const std::vector<CommandTarget*>& chain, std::uint32_t id, CmdMsg kind, CmdUI* cmdUI)
{
    for (CommandTarget* target : chain)
        if (target && target->OnCmdMsg(id, kind, cmdUI))
            return true;
    return false;
}

bool DispatchCommand(CommandTarget& root, std::uint32_t id)
{
    return root.OnCmdMsg(id, CmdMsg::Command, nullptr);
}

void DoUpdate(CommandTarget& root, CmdUI& cmdUI, bool disableIfNoHandler)
{
    // The result is ignored on purpose: a handler that only sets a check mark counts as handled,
    // yet leaves the enable state to the probe below.
    root.OnCmdMsg(cmdUI.GetID(), CmdMsg::UpdateUI, &cmdUI);
    // When no update handler decided the enable state (none exists, or it only
    // checked or renamed the element), the element is usable exactly when some
    // target would run the command.
    if (disableIfNoHandler && !cmdUI.EnableChanged())
        cmdUI.Enable(root.OnCmdMsg(cmdUI.GetID(), CmdMsg::Probe, nullptr));
}

bool IsCommandEnabled(CommandTarget& root, std::uint32_t id)
{
    CmdUIState state(id);
    DoUpdate(root, state, true);
    return state.enabled;
}
} // namespace zyn
