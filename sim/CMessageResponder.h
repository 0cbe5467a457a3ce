#pragma once

#include "sim/FaultPlan.h"
#include "sim/Journal.h"
#include "sim/ProjectorModel.h"
#include "sim/Responder.h"

namespace zyn::sim
{
// The projector's side of the bridge frame protocol. Written from the
// protocol description on its own (its own parsing and checksum), so that a
// mistake in the transport's frame code cannot be mirrored here.
//
// Requests: 02 write [addr, bus bytes...] and 04 read [addr, nW, nR, bus
// bytes...] (counts two bytes LE each when the flags byte has 0x10).
// Replies: 03 for a write, 05 + two or three leading bytes + data for a read,
// 01 + two reason bytes for a NACK. Serial and flags are echoed. A request
// to an address the model does not acknowledge gets a NACK without reason
// bits; the fault plan, when it has a fault for the request, shapes the reply
// all the same.
class CMessageResponder : public Responder
{
public:
    CMessageResponder(ProjectorModel& model, Journal& journal, FaultPlan& faults);

    std::vector<ReplyChunk> Feed(const std::uint8_t* data, std::size_t count) override;
    void Reset() override { m_pending.clear(); }

    // Build a reply frame with its checksum (sum of bytes 1 to 4 and the
    // payload, not the type byte). Public so tests can write golden replies.
    static std::vector<std::uint8_t> Frame(std::uint8_t type, std::uint8_t serial, std::uint8_t flags,
                                           const std::vector<std::uint8_t>& payload);

private:
    ReplyChunk Answer(const std::vector<std::uint8_t>& frame);

    ProjectorModel& m_model;
    Journal& m_journal;
    FaultPlan& m_faults;
    std::vector<std::uint8_t> m_pending;
};
} // namespace zyn::sim
