#include "sim/BusTimedResponder.h"

namespace zyn::sim
{
std::vector<ReplyChunk> BusTimedResponder::Feed(const std::uint8_t* data, std::size_t count)
{
    std::vector<ReplyChunk> replies = m_inner.Feed(data, count);
    if (m_kHz <= 0)
        return replies;
    m_owedClocks += 9 * static_cast<std::uint64_t>(count);
    for (ReplyChunk& reply : replies)
    {
        const std::uint64_t clocks = m_owedClocks + 9 * static_cast<std::uint64_t>(reply.bytes.size()) + 2;
        m_owedClocks = 0;
        m_owedNs += clocks * 1000000 / static_cast<std::uint64_t>(m_kHz);
        reply.delayMs += static_cast<int>(m_owedNs / 1000000);
        m_owedNs %= 1000000;
    }
    return replies;
}
} // namespace zyn::sim
