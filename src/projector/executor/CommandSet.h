#pragma once

#include <compare>
#include <cstdint>
#include <set>

class TagCommand;

// One command in a run order: the upper half of the key is the command's
// priority taken as an unsigned number (so a negative priority runs after
// every other), the lower half its registration number, which keeps commands
// of equal priority in the order the files list them, from run to run.
struct CommandSetEntry
{
    std::uint64_t key = 0;
    TagCommand* command = nullptr;

    static std::uint64_t MakeKey(int priority, std::uint32_t sequence)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(priority)) << 32) | sequence;
    }
    friend auto operator<=>(const CommandSetEntry&, const CommandSetEntry&) = default;
};

// Commands in run order, each at most once.
using CommandSet = std::set<CommandSetEntry>;
