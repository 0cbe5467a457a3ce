#pragma once

#include "log/core/TextBlock.h"

#include <cstdint>

// Which runs an output pane shows: those carrying one of the tags of the mask
// and/or those whose level compares true with `level`. Copied whole between
// the pane, the output bar and the filter dialog.
struct LogViewFilter
{
    enum Comparison
    {
        Lower = 1,
        LowerOrEqual = 2,
        Equal = 3,
        NotEqual = 4,
        HigherOrEqual = 5,
        Higher = 6,
    };

    bool tagFilter = false;
    std::uint64_t tagMask = 0;
    bool levelFilter = false;
    int comparison = LowerOrEqual;
    int level = 2;

    bool IsActive() const { return tagFilter || levelFilter; }

    bool Passes(int runLevel, std::uint64_t runMask) const
    {
        if (levelFilter && Compare(runLevel))
            return true;
        return tagFilter && (runMask & tagMask) != 0;
    }
    bool Passes(const TextBlock::RunHeader& header) const
    {
        return Passes(static_cast<int>(header.levelLow), header.Mask());
    }

private:
    bool Compare(int runLevel) const
    {
        switch (comparison)
        {
        case Lower:
            return runLevel < level;
        case LowerOrEqual:
            return runLevel <= level;
        case Equal:
            return runLevel == level;
        case NotEqual:
            return runLevel != level;
        case HigherOrEqual:
            return runLevel >= level;
        case Higher:
            return runLevel > level;
        default:
            return false;
        }
    }
};
