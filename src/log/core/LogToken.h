#pragma once

class TextBlock;

// One piece of stored mark-up as LogIterator yields it. `first` and `last`
// point into the block's buffer (last inclusive); for a block start `first`
// is the buffer start and `last` is null.
struct LogToken
{
    enum Kind : int
    {
        BlockStart = 0,
        RunStart = 1, // first = the run header, last = its first text byte
        NewLine = 2,
        Text = 4,
        Entity = 5, // '&' through ';'
        // The elements, '<' through '>'; opening and closing forms share a code.
        Foreground = 7,
        Background = 8,
        Bold = 10,
        Italic = 11,
        Underline = 12,
        Debug = 14,
        Warning = 15,
        Error = 16,
        Table = 18,
        Row = 19,
        Column = 20,
    };

    int kind = BlockStart;
    const char* first = nullptr;
    const char* last = nullptr;
    const TextBlock* block = nullptr;
};
