#pragma once

#include "platform/gui/CmdUI.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace zyn
{
// What a command message asks of a target.
enum class CmdMsg
{
    Command, // run the command's handler
    UpdateUI, // run the command's update handler on the given CmdUI
    Probe, // answer whether a command handler exists; run nothing
};

// An object with a table of command handlers keyed by numeric command id, the
// stand-in for the class library's message-mapped command target. Routing is
// explicit: a derived target overrides OnCmdMsg to ask other targets in the
// order its owner gives, and calls CommandTarget::OnCmdMsg for its own table.
class CommandTarget
{
public:
    using Handler = std::function<void()>;
    using RangeHandler = std::function<void(std::uint32_t id)>;
    using UpdateHandler = std::function<void(CmdUI&)>;

    CommandTarget() = default;
    virtual ~CommandTarget() = default;
    CommandTarget(const CommandTarget&) = delete;
    CommandTarget& operator=(const CommandTarget&) = delete;

    // Registering a second handler for the same id replaces the first.
    void OnCommand(std::uint32_t id, Handler handler);
    void OnCommandRange(std::uint32_t first, std::uint32_t last, RangeHandler handler);
    void OnUpdate(std::uint32_t id, UpdateHandler handler);
    void OnUpdateRange(std::uint32_t first, std::uint32_t last, UpdateHandler handler);

    // True when the message was handled (for Probe: a command handler exists).
    // `cmdUI` is required for UpdateUI and ignored otherwise.
    virtual bool OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI);

    // Whether this target's own table has a command handler for `id`.
    bool HasOwnHandler(std::uint32_t id) const;

private:
    struct Entry
    {
        std::uint32_t first;
        std::uint32_t last;
        RangeHandler command;
        UpdateHandler update;
    };
    const Entry* FindCommand(std::uint32_t id) const;
    const Entry* FindUpdate(std::uint32_t id) const;

    // Searched from the newest entry, so a later registration wins.
    std::vector<Entry> m_commands;
    std::vector<Entry> m_updates;
};

// Routing helpers over a chain of targets in the caller's order; null entries
// are skipped. The first target that handles the message ends the walk.
bool RouteCmdMsg(std::initializer_list<CommandTarget*> chain, std::uint32_t id, CmdMsg kind, CmdUI* cmdUI);
bool RouteCmdMsg(const std::vector<CommandTarget*>& chain, std::uint32_t id, CmdMsg kind, CmdUI* cmdUI);

// Runs the command through `root`; false when nobody handled it.
bool DispatchCommand(CommandTarget& root, std::uint32_t id);

// One update of one element: an update handler that enables or disables it
// decides; otherwise, with `disableIfNoHandler`, the element is enabled exactly
// when a command handler exists somewhere on the route.
void DoUpdate(CommandTarget& root, CmdUI& cmdUI, bool disableIfNoHandler);

// Whether the command is available now (the update pass as above, recorded).
bool IsCommandEnabled(CommandTarget& root, std::uint32_t id);
} // namespace zyn
