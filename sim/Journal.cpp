/*
 * Keeps requests under one mutex, so one thread can append while another reads.
 */
#include "sim/Journal.h"

namespace zyn::sim
{
void Journal::Add(Request request)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(request));
}

// Returns a copy, which later additions leave untouched.
std::vector<Request> Journal::Entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::size_t Journal::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

Request Journal::Last() const
{
    std::lock_guard lock(m_mutex);
    // An empty journal gives a default Request, whose reg is -1.
    return m_entries.empty() ? Request{} : m_entries.back();
}

void Journal::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}
} // namespace zyn::sim
