#pragma once

#include "sim/FaultPlan.h"
#include "sim/Journal.h"
#include "sim/ProjectorModel.h"
#include "sim/Responder.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zyn::sim
{
// An Orvane-line projector: its registers are addressed by a command byte, not
// by a bus address and sub-address. Written from the protocol description on
// its own (its own parsing and checksum), so a mistake in a transport's frame
// code cannot be mirrored here.
//
// Frames, both ways: type | command | length (16-bit LE) | payload | checksum,
// the checksum being the 8-bit sum of every byte before it, the type byte
// included.
// - 02 write: the payload goes to the registers from `command` on; the reply
//   is 03 command 01 00 00 s (one status byte, 0).
// - 04 read: ReadLength() bytes from the registers from `command` on (the
//   payload, parameters of the read, is only noted); the plain reads ask
//   command 0x50, the status registers. The reply is 05 command L 00 data s.
// - a request with a bad checksum is refused with a NACK, 01 command 01 00
//   code s (code 0x08).
//
// The registers live in the model's register space of BusAddress() and are
// reached without the model's pointer or bus devices, so the front ends below
// may stand in for that address on the bus.
class OrvaneDevice
{
public:
    static constexpr std::uint8_t kStatusCommand = 0x50;
    static constexpr std::uint8_t kChecksumNack = 0x08;

    OrvaneDevice(ProjectorModel& model, Journal& journal, FaultPlan& faults);

    // Total size of the frame whose first 4 bytes are given.
    static std::size_t FrameSize(const std::uint8_t* header);
    // A frame with its checksum; tests write golden replies with it.
    static std::vector<std::uint8_t> Frame(std::uint8_t type, std::uint8_t command,
                                           const std::vector<std::uint8_t>& payload);

    // One whole request frame; the reply (no bytes: no answer), after the
    // fault plan had its say.
    ReplyChunk Answer(const std::vector<std::uint8_t>& request, std::uint8_t busAddr = 0);

    void SetBusAddress(std::uint8_t addr) { m_addr = addr; }
    std::uint8_t BusAddress() const { return m_addr; }
    void SetReadLength(int length);

private:
    ProjectorModel& m_model;
    Journal& m_journal;
    FaultPlan& m_faults;
    mutable std::mutex m_mutex;
    std::uint8_t m_addr = 0x36;
    int m_readLength = 1;
};

// The device on a serial line: request bytes trickle in, each complete frame
// is answered.
class OrvaneResponder : public Responder
{
public:
    explicit OrvaneResponder(OrvaneDevice& device) : m_device(device) {}
    std::vector<ReplyChunk> Feed(const std::uint8_t* data, std::size_t count) override;
    void Reset() override { m_pending.clear(); }

private:
    OrvaneDevice& m_device;
    std::vector<std::uint8_t> m_pending;
};

// The device behind HID reports: a frame comes in 64-byte pieces, zero-filled
// behind its end; the reply goes back the same way.
class OrvaneHidResponder
{
public:
    using Piece = std::array<std::uint8_t, 64>;

    explicit OrvaneHidResponder(OrvaneDevice& device) : m_device(device) {}
    std::vector<Piece> Feed(const Piece& piece);

private:
    OrvaneDevice& m_device;
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_pending;
};

// The device on an adapter's I2C bus: a write transaction to its address
// carries a request frame; the next read transaction from it returns the
// reply frame, cut or zero-filled to the count the adapter reads.
class OrvaneBusDevice : public ProjectorModel::BusDevice
{
public:
    explicit OrvaneBusDevice(OrvaneDevice& device) : m_device(device) {}
    void BusWrite(std::uint8_t addr, const std::uint8_t* data, int count) override;
    std::vector<std::uint8_t> BusRead(std::uint8_t addr, int count) override;

private:
    OrvaneDevice& m_device;
    std::vector<std::uint8_t> m_reply;
};
} // namespace zyn::sim
