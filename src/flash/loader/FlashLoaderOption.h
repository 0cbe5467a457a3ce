#pragma once

#include "flash/loader/FlashRangeOption.h"
#include "platform/CString.h"

#include <string_view>

// The command-line option "-flashloader:<image>[,<choice>]": the image, and
// after the first comma the choice: "skip" or "noskip" (any case) for a
// complete download with or without the boot loader, or a range (see
// FlashRangeOption). Without a choice (no comma, or nothing after it) the
// loader's stored mode runs.
//
// Whatever else follows the comma ("0-1", "range (0-1)", "skip " with a blank,
// "skip,") is refused as a whole: read as the stored mode, a typing slip
// would flash the whole image where nobody meant it.
struct FlashLoaderOption
{
    enum class Choice
    {
        Stored,
        Skip,
        NoSkip,
        Range,
    };

    CString imagePath;
    Choice choice = Choice::Stored;
    FlashRangeOption range; // for Choice::Range
    // Why the option is refused, naming it, as the user is told; empty when
    // it is taken.
    CString refusal;

    bool Refused() const { return !refusal.IsEmpty(); }

    // `argument` is the whole command-line argument, the option's name
    // ("-flashloader:" or "/flashloader:", any case) first.
    static FlashLoaderOption Parse(std::string_view argument);
};
