#pragma once

#include "sim/Responder.h"

#include <cstdint>

namespace zyn::sim
{
// Makes a front end answer no faster than the bytes would cross an I2C bus at
// a modelled speed: each byte costs nine clocks (eight bits and the
// acknowledge), each request two more (start and stop). The request and reply
// frames stand in for the bus bytes; their few bytes of framing make a
// request slightly slower than the bare bus would be. Fractions of a
// millisecond are carried over, so many small requests add up correctly.
class BusTimedResponder : public Responder
{
public:
    // kHz 0: no delay at all.
    BusTimedResponder(Responder& inner, int kHz) : m_inner(inner), m_kHz(kHz) {}

    std::vector<ReplyChunk> Feed(const std::uint8_t* data, std::size_t count) override;
    void Reset() override { m_inner.Reset(); }

private:
    Responder& m_inner;
    int m_kHz;
    std::uint64_t m_owedClocks = 0; // bytes received that no reply has paid for yet
    std::uint64_t m_owedNs = 0;     // the fraction of a millisecond carried over
};
} // namespace zyn::sim
