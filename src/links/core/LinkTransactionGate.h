#pragma once

#include <atomic>

class tostream;

namespace zyn
{
// One transaction at a time on a line. A link that waits for a reply lets the
// application handle its windows meanwhile (ReplyWaitHook), and what runs
// then (a timer, a paint handler, a queued call) may use the link again: a
// second request written before the first one's reply has come, or a port
// reset under it, would mix the two transactions' bytes on the line. Each
// transaction therefore holds the line's gate from its request to its reply,
// and one that finds the gate held is refused, with a line saying so, before
// it touches the line.
//
// The gate also tells the owner of a link that the link is in use, so that it
// is not destroyed under a transaction that is waiting.
class LinkTransactionGate
{
public:
    LinkTransactionGate() = default;
    LinkTransactionGate(const LinkTransactionGate&) = delete;
    LinkTransactionGate& operator=(const LinkTransactionGate&) = delete;

    bool IsBusy() const { return m_holder.load() != nullptr; }
    // The operation holding the gate; null when it is free.
    const char* Holder() const { return m_holder.load(); }

private:
    friend class LinkTransaction;
    std::atomic<const char*> m_holder{nullptr};
};

// Holds a gate for the lifetime of one transaction, or is refused it: then
// it writes on `errors` "Error: <operation> refused: <holder> is still
// waiting for its reply on this link; nothing was sent." and holds nothing.
// `operation` names what the link is asked to do and must outlive the
// transaction (a string literal).
class LinkTransaction
{
public:
    LinkTransaction(LinkTransactionGate& gate, const char* operation, tostream& errors);
    ~LinkTransaction();
    LinkTransaction(const LinkTransaction&) = delete;
    LinkTransaction& operator=(const LinkTransaction&) = delete;

    // Whether this transaction holds the gate and may go on.
    bool IsEntered() const { return m_entered; }

private:
    LinkTransactionGate& m_gate;
    bool m_entered = false;
};
} // namespace zyn
