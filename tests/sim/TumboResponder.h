#pragma once

#include "sim/FaultPlan.h"
#include "sim/Journal.h"
#include "sim/ProjectorModel.h"
#include "sim/Responder.h"

namespace zyn::sim
{
// The evaluation board's side of its frame protocol, written from the
// protocol description on its own (its own parsing and checksum).
//
// Requests: 02 write / 04 read, register (16-bit LE), 0, length (16-bit LE),
// payload, checksum over every byte but byte 3. A write stores the payload at
// the register of the device at BusAddress(); a read answers ReadLength()
// bytes from the register (the request's payload goes to the register first).
// Replies: 03 write done (no payload), 05 read data, 01 error list (one code
// per payload byte). A NACK fault answers an error list of its two reason
// bytes; a request with a bad checksum gets the list {09}.
class TumboResponder : public Responder
{
public:
    TumboResponder(ProjectorModel& model, Journal& journal, FaultPlan& faults);

    std::vector<ReplyChunk> Feed(const std::uint8_t* data, std::size_t count) override;
    void Reset() override { m_pending.clear(); }

    void SetBusAddress(std::uint8_t addr);
    std::uint8_t BusAddress() const { return m_busAddress; }
    void SetReadLength(int count) { m_readLength = count; }
    int ReadLength() const { return m_readLength; }

    // A frame with its checksum, for golden replies.
    static std::vector<std::uint8_t> Frame(std::uint8_t type, int reg,
                                           const std::vector<std::uint8_t>& payload);

private:
    ReplyChunk Answer(const std::vector<std::uint8_t>& frame);

    ProjectorModel& m_model;
    Journal& m_journal;
    FaultPlan& m_faults;
    std::vector<std::uint8_t> m_pending;
    std::uint8_t m_busAddress = 0x36;
    int m_readLength = 4;
};
} // namespace zyn::sim
