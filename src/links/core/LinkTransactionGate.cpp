#include "links/core/LinkTransactionGate.h"

#include "links/core/ReplyWaitHook.h"
#include "log/streams/tostream.h"

#include <ostream>

namespace zyn
{
LinkTransaction::LinkTransaction(LinkTransactionGate& gate, const char* operation, tostream& errors) : m_gate(gate)
{
    const char* holder = nullptr;
    m_entered = m_gate.m_holder.compare_exchange_strong(holder, operation);
    if (m_entered || IsNullStream(errors))
        return;
    errors << LogError << "Error: " << operation << " refused: " << (holder ? holder : "another transaction")
           << " is still waiting for its reply on this link; nothing was sent." << LogNormal << std::endl;
}

LinkTransaction::~LinkTransaction()
{
    if (!m_entered)
        return;
    m_gate.m_holder.store(nullptr);
    if (ReplyWaitHook* hook = GetReplyWaitHook())
        hook->ReplyWaitEnded();
}
} // namespace zyn
