#pragma once

#include "platform/CString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class RegExp;

// The state of one search with a compiled RegExp: where the last match and its
// groups lie in the searched text, the repetition memory cells, and the
// backtracking stack. One context per concurrent search; a RegExp itself is
// never changed by matching.
class RegExpMatchContext
{
public:
    // The backtracking stack starts with `initialStackSize` entries and grows to
    // twice its size plus four whenever it is full, up to `maxStackSize`
    // entries. Some patterns backtrack exponentially or need one entry per
    // character; reaching the bound ends the search as "no match" instead of
    // exhausting memory.
    static constexpr std::size_t kDefaultMaxStackSize = std::size_t{1} << 21;

    explicit RegExpMatchContext(int initialStackSize = 64, std::size_t maxStackSize = kDefaultMaxStackSize);

    // Positions in the text handed to RegExp::Match; null before a successful
    // match.
    const char* GetMatchStart() const { return Pointer(m_matchStart); }
    const char* GetMatchEnd() const { return Pointer(m_matchEnd); }

    // Match groups, numbered from 0 in the order of their '{'. A group that
    // took no part in the match has null start and end.
    int GetGroupCount() const { return static_cast<int>(m_groupStart.size()); }
    const char* GetGroupStart(int group) const;
    const char* GetGroupEnd(int group) const;
    bool GroupMatched(int group) const { return GetGroupStart(group) && GetGroupEnd(group); }
    // The text of a group, empty when it took no part in the match.
    CString GetGroupText(int group) const;
    CString GetMatchText() const;

    // True when the last search ended because the stack bound was reached.
    bool StackLimitReached() const { return m_stackLimitReached; }

    // Nested repetitions can backtrack exponentially often on a short text.
    // A search gives up, as "no match", after this many returns to an earlier
    // choice, plus kStepsPerCharacter for each character up to the furthest
    // one it reached; a find over a log line then stays quick on any pattern.
    static constexpr std::uint64_t kBaseSteps = std::uint64_t{1} << 20;
    static constexpr std::uint64_t kStepsPerCharacter = 1024;
    // True when the last search ended because of that budget.
    bool StepLimitReached() const { return m_stepLimitReached; }

private:
    friend class RegExp;

    // A backtracking entry: either a point to resume at (instruction and text
    // offset) or an undo record for a group position or memory cell.
    struct Entry
    {
        std::int32_t kind;
        std::int32_t index;
        std::int64_t value;
    };

    const char* Pointer(std::int64_t offset) const
    {
        return offset < 0 || !m_text ? nullptr : m_text + offset;
    }
    void Reset(const char* text, int groups, int cells);
    // Inline for the matcher's inner loop; growing is the rare case.
    bool Push(std::int32_t kind, std::int32_t index, std::int64_t value)
    {
        if (m_stack.size() == m_stack.capacity() && !Grow())
            return false;
        m_stack.push_back(Entry{kind, index, value});
        return true;
    }
    bool Grow();

    const char* m_text = nullptr; // the caller's text of the last search
    std::int64_t m_matchStart = -1;
    std::int64_t m_matchEnd = -1;
    std::vector<std::int64_t> m_groupStart;
    std::vector<std::int64_t> m_groupEnd;
    std::vector<std::int64_t> m_cells;
    std::vector<Entry> m_stack;
    std::size_t m_initialStackSize;
    std::size_t m_maxStackSize;
    bool m_stackLimitReached = false;
    std::uint64_t m_steps = 0;
    std::int64_t m_furthest = 0;
    bool m_stepLimitReached = false;
};
