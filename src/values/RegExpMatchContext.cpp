/*
 * Holds what a search writes and its caller then reads. Reset prepares the state for a new text;
 * match and group bounds are kept as offsets, -1 meaning unset, and become pointers only in the
 * getters. The text is not copied, so it must outlive the use of those pointers.
 */
#include "values/RegExpMatchContext.h"

#include <algorithm>

RegExpMatchContext::RegExpMatchContext(int initialStackSize, std::size_t maxStackSize)
    : m_initialStackSize(initialStackSize > 0 ? static_cast<std::size_t>(initialStackSize) : 0u),
      m_maxStackSize(std::max<std::size_t>(maxStackSize, 1))
{
    m_stack.reserve(std::min(m_initialStackSize, m_maxStackSize));
}

const char* RegExpMatchContext::GetGroupStart(int group) const
{
    if (group < 0 || group >= GetGroupCount())
        return nullptr;
    return Pointer(m_groupStart[static_cast<std::size_t>(group)]);
}

const char* RegExpMatchContext::GetGroupEnd(int group) const
{
    if (group < 0 || group >= GetGroupCount())
        return nullptr;
    return Pointer(m_groupEnd[static_cast<std::size_t>(group)]);
}

CString RegExpMatchContext::GetGroupText(int group) const
{
    const char* start = GetGroupStart(group);
    const char* end = GetGroupEnd(group);
    if (!start || !end || end < start)
        return CString();
    return CString(start, static_cast<int>(end - start));
}

CString RegExpMatchContext::GetMatchText() const
{
    const char* start = GetMatchStart();
    const char* end = GetMatchEnd();
    if (!start || !end || end < start)
        return CString();
    return CString(start, static_cast<int>(end - start));
}

// The counts must not be negative, since they are converted to an unsigned size.
void RegExpMatchContext::Reset(const char* text, int groups, int cells)
{
    m_text = text;
    m_matchStart = -1;
    m_matchEnd = -1;
    m_groupStart.assign(static_cast<std::size_t>(groups), -1);
    m_groupEnd.assign(static_cast<std::size_t>(groups), -1);
    m_cells.assign(static_cast<std::size_t>(cells), -1);
    // Clearing keeps the capacity, so a later search reuses the memory the stack has grown to.
    m_stack.clear();
    m_stackLimitReached = false;
    m_steps = 0;
    m_furthest = 0;
    m_stepLimitReached = false;
}

bool RegExpMatchContext::Grow()
{
    if (m_stack.size() >= m_maxStackSize)
    {
        m_stackLimitReached = true;
        return false;
    }
    // Adding 4 lets a stack without capacity start growing: 0 becomes 4, and 64 becomes 132.
    m_stack.reserve(std::min(m_stack.capacity() * 2 + 4, m_maxStackSize));
    return true;
}
