#include "sim/FaultPlan.h"

#include "sim/Journal.h"

namespace zyn::sim
{
void FaultPlan::Push(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(fault);
}

void FaultPlan::Always(Fault fault, Predicate when)
{
    std::lock_guard lock(m_mutex);
    m_always = fault;
    m_when = std::move(when);
}

void FaultPlan::Clear()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_always.reset();
    m_when = nullptr;
}

std::optional<Fault> FaultPlan::Next(const Request& request)
{
    std::lock_guard lock(m_mutex);
    if (!m_queue.empty())
    {
        Fault fault = m_queue.front();
        m_queue.pop_front();
        return fault;
    }
    if (m_always && (!m_when || m_when(request)))
        return m_always;
    return std::nullopt;
}
} // namespace zyn::sim
