/*
 * Answers Orvane request frames from a projector model's registers and puts three front ends
 * before that one device: a serial byte stream, HID pieces and an I2C bus. Each front end gathers
 * a request, hands it to OrvaneDevice::Answer and carries the reply back in its own form. Answer
 * checks the frame, consults the fault plan, touches the registers, journals the request and
 * builds the reply, all under the device's mutex, so front ends sharing a device take turns.
 */
#include "sim/OrvaneDevice.h"

#include <algorithm>

namespace zyn::sim
{
namespace
{
constexpr std::uint8_t kNack = 0x01;
constexpr std::uint8_t kWrite = 0x02;
constexpr std::uint8_t kWriteDone = 0x03;
constexpr std::uint8_t kRead = 0x04;
constexpr std::uint8_t kReadData = 0x05;

// Only the low 8 bits are kept: F0 and 20 add up to 0x110 and give 0x10.
std::uint8_t Sum(const std::uint8_t* bytes, std::size_t count)
{
    unsigned total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += bytes[i];
    return static_cast<std::uint8_t>(total);
}
} // namespace

OrvaneDevice::OrvaneDevice(ProjectorModel& model, Journal& journal, FaultPlan& faults)
    : m_model(model), m_journal(journal), m_faults(faults)
{
}

// Four header bytes, the payload and one checksum byte: a length field of 01 00 gives 6. All four
// header bytes must be readable.
std::size_t OrvaneDevice::FrameSize(const std::uint8_t* header)
{
    return 4 + static_cast<std::size_t>(header[2] | (header[3] << 8)) + 1;
}

// For type 03, command 50 and payload 00 this gives 03 50 01 00 00 54, the last byte being 03 + 50
// + 01.
std::vector<std::uint8_t> OrvaneDevice::Frame(std::uint8_t type, std::uint8_t command,
                                              const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> out(4 + payload.size() + 1);
    out[0] = type;
    out[1] = command;
    out[2] = static_cast<std::uint8_t>(payload.size() & 0xFF);
    out[3] = static_cast<std::uint8_t>((payload.size() >> 8) & 0xFF);
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    out.back() = Sum(out.data(), out.size() - 1);
    return out;
}

// A negative length becomes 0, and reads then return an empty payload.
void OrvaneDevice::SetReadLength(int length)
{
    std::lock_guard lock(m_mutex);
    m_readLength = std::max(length, 0);
}

ReplyChunk OrvaneDevice::Answer(const std::vector<std::uint8_t>& request, std::uint8_t busAddr)
{
    std::lock_guard lock(m_mutex);
    Request req;
    req.protocol = "Orvane";
    req.raw = request;
    req.addr = busAddr;
    ReplyChunk reply;
    // The smallest frame is 5 bytes, header plus checksum. Anything shorter is journaled as bad
    // and gets no reply, without asking the fault plan.
    if (request.size() < 5)
    {
        req.checksumOk = false;
        m_journal.Add(req);
        return reply;
    }
    req.type = request[0];
    req.command = request[1];
    // Taken from the bytes received, not from the length field.
    const std::size_t length = request.size() - 5;
    req.write.assign(request.begin() + 4, request.end() - 1);
    req.checksumOk = Sum(request.data(), 4 + length) == request.back();

    // Asked before the registers are touched, so that a Nack fault can keep a write out of them.
    // Requests with a bad checksum are put to the plan too.
    std::optional<Fault> fault = m_faults.Next(req);
    const bool refused = fault && fault->kind == Fault::Kind::Nack;

    // The reply starts out as the checksum NACK, and the branches below replace it when the
    // checksum holds.
    std::uint8_t type = kNack;
    std::vector<std::uint8_t> payload = {kChecksumNack};
    if (!req.checksumOk)
    {
        // keeps the checksum NACK
    }
    else if (req.type == kWrite)
    {
        if (!refused)
            m_model.Poke(m_addr, req.command, req.write);
        type = kWriteDone;
        payload = {0x00};
    }
    else if (req.type == kRead)
    {
        req.readCount = m_readLength;
        type = kReadData;
        payload.clear();
        if (!refused)
            payload = m_model.Peek(m_addr, req.command, m_readLength);
    }
    else
    {
        payload = {0x02}; // an unknown request type
    }
    m_journal.Add(req);

    if (fault)
    {
        switch (fault->kind)
        {
        case Fault::Kind::Nack:
            type = kNack;
            payload = {fault->b0};
            break;
        // Set before framing, so the checksum still matches the altered type.
        case Fault::Kind::WrongType: type = fault->value; break;
        case Fault::Kind::Silence: return reply;
        case Fault::Kind::DelayMs: reply.delayMs = fault->count; break;
        case Fault::Kind::AnnounceLength:
            // Only the four header bytes go out, so the announced payload and the checksum never
            // follow.
            reply.bytes = {type, req.command, static_cast<std::uint8_t>(fault->count & 0xFF),
                           static_cast<std::uint8_t>((fault->count >> 8) & 0xFF)};
            return reply;
        case Fault::Kind::Raw: reply.bytes = fault->bytes; return reply;
        // BadChecksum and Truncate need the finished frame and are applied below; the other two
        // leave the reply unchanged.
        case Fault::Kind::BadChecksum:
        case Fault::Kind::Truncate:
        case Fault::Kind::WrongFlags:
        case Fault::Kind::WrongSerial: break;
        }
    }
    reply.bytes = Frame(type, req.command, payload);
    if (fault && fault->kind == Fault::Kind::BadChecksum)
        reply.bytes.back() = static_cast<std::uint8_t>(reply.bytes.back() + 1);
    // A count at or beyond the frame's size leaves it whole; zero or less empties it.
    if (fault && fault->kind == Fault::Kind::Truncate && fault->count < static_cast<int>(reply.bytes.size()))
        reply.bytes.resize(static_cast<std::size_t>(std::max(fault->count, 0)));
    return reply;
}

// Bytes may come in any split: half a frame waits in m_pending, and several frames in one call are
// answered in order.
std::vector<ReplyChunk> OrvaneResponder::Feed(const std::uint8_t* data, std::size_t count)
{
    m_pending.insert(m_pending.end(), data, data + count);
    std::vector<ReplyChunk> replies;
    while (m_pending.size() >= 4)
    {
        const std::size_t total = OrvaneDevice::FrameSize(m_pending.data());
        if (m_pending.size() < total)
            break;
        const std::vector<std::uint8_t> frame(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(total));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(total));
        ReplyChunk reply = m_device.Answer(frame);
        // An empty reply is passed on only if it carries a delay.
        if (!reply.bytes.empty() || reply.delayMs > 0)
            replies.push_back(std::move(reply));
    }
    return replies;
}

// Takes one frame at a time: what follows it in the last piece is dropped as fill, so the next
// frame must start in a new piece.
std::vector<OrvaneHidResponder::Piece> OrvaneHidResponder::Feed(const Piece& piece)
{
    std::vector<std::uint8_t> frame;
    {
        std::lock_guard lock(m_mutex);
        m_pending.insert(m_pending.end(), piece.begin(), piece.end());
        const std::size_t total = OrvaneDevice::FrameSize(m_pending.data());
        if (m_pending.size() < total)
            return {};
        frame.assign(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(total));
        m_pending.clear(); // the zero fill behind the frame
    }
    // The frame is a local copy, so the device is called without holding this responder's lock.
    const ReplyChunk reply = m_device.Answer(frame);
    std::vector<Piece> pieces;
    for (std::size_t offset = 0; offset < reply.bytes.size(); offset += 64)
    {
        Piece out{};
        std::copy_n(reply.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<std::size_t>(64, reply.bytes.size() - offset), out.begin());
        pieces.push_back(out);
    }
    return pieces;
}

void OrvaneBusDevice::BusWrite(std::uint8_t addr, const std::uint8_t* data, int count)
{
    // A new write replaces any reply not yet read. Only the bytes are kept, not a delay.
    m_reply = m_device.Answer(std::vector<std::uint8_t>(data, data + std::max(count, 0)), addr).bytes;
}

// The reply is used up by one read, whatever its count: reading 4 bytes of a 6-byte reply loses
// the other 2, and the next read returns zeros.
std::vector<std::uint8_t> OrvaneBusDevice::BusRead(std::uint8_t, int count)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(count, 0)), 0);
    std::copy_n(m_reply.begin(), std::min(m_reply.size(), out.size()), out.begin());
    m_reply.clear();
    return out;
}
} // namespace zyn::sim
