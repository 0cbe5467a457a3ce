#include "sim/TumboResponder.h"

#include <algorithm>

namespace zyn::sim
{
namespace
{
constexpr std::size_t kHeader = 6;
constexpr std::uint8_t kErrorChecksum = 0x09;
constexpr std::uint8_t kErrorInvalidCommand = 0x02;

std::uint8_t Sum(const std::vector<std::uint8_t>& frame, std::size_t end)
{
    unsigned total = 0;
    for (std::size_t i = 0; i < end; ++i)
        if (i != 3)
            total += frame[i];
    return static_cast<std::uint8_t>(total);
}
} // namespace

TumboResponder::TumboResponder(ProjectorModel& model, Journal& journal, FaultPlan& faults)
    : m_model(model), m_journal(journal), m_faults(faults)
{
    m_model.SetSubaddressWidth(m_busAddress, 2);
}

void TumboResponder::SetBusAddress(std::uint8_t addr)
{
    m_busAddress = addr;
    m_model.SetSubaddressWidth(addr, 2);
}

std::vector<std::uint8_t> TumboResponder::Frame(std::uint8_t type, int reg,
                                                const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> out(kHeader + payload.size() + 1, 0);
    out[0] = type;
    out[1] = static_cast<std::uint8_t>(reg & 0xFF);
    out[2] = static_cast<std::uint8_t>((reg >> 8) & 0xFF);
    out[4] = static_cast<std::uint8_t>(payload.size() & 0xFF);
    out[5] = static_cast<std::uint8_t>((payload.size() >> 8) & 0xFF);
    std::copy(payload.begin(), payload.end(), out.begin() + kHeader);
    out.back() = Sum(out, out.size() - 1);
    return out;
}

std::vector<ReplyChunk> TumboResponder::Feed(const std::uint8_t* data, std::size_t count)
{
    m_pending.insert(m_pending.end(), data, data + count);
    std::vector<ReplyChunk> replies;
    while (m_pending.size() >= kHeader)
    {
        const std::size_t length = m_pending[4] | (m_pending[5] << 8);
        const std::size_t total = kHeader + length + 1;
        if (m_pending.size() < total)
            break;
        std::vector<std::uint8_t> frame(m_pending.begin(),
                                        m_pending.begin() + static_cast<std::ptrdiff_t>(total));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(total));
        ReplyChunk reply = Answer(frame);
        if (!reply.bytes.empty() || reply.delayMs > 0)
            replies.push_back(std::move(reply));
    }
    return replies;
}

ReplyChunk TumboResponder::Answer(const std::vector<std::uint8_t>& frame)
{
    const std::size_t length = frame.size() - kHeader - 1;
    Request req;
    req.protocol = "Tumbo";
    req.type = frame[0];
    req.reg = frame[1] | (frame[2] << 8);
    req.addr = m_busAddress;
    req.raw = frame;
    req.checksumOk = Sum(frame, kHeader + length) == frame.back();
    req.write.assign(frame.begin() + kHeader, frame.begin() + static_cast<std::ptrdiff_t>(kHeader + length));
    if (req.type == 0x04)
        req.readCount = m_readLength;

    std::uint8_t replyType = 0;
    std::vector<std::uint8_t> replyPayload;
    if (!req.checksumOk)
    {
        replyType = 0x01;
        replyPayload = {kErrorChecksum};
    }
    else if (req.type == 0x02)
    {
        replyType = 0x03;
    }
    else if (req.type == 0x04)
    {
        replyType = 0x05;
    }
    else
    {
        replyType = 0x01;
        replyPayload = {kErrorInvalidCommand};
    }

    std::optional<Fault> fault = m_faults.Next(req);
    const bool refused = fault && fault->kind == Fault::Kind::Nack;
    const std::uint8_t regBytes[2] = {static_cast<std::uint8_t>((req.reg >> 8) & 0xFF),
                                      static_cast<std::uint8_t>(req.reg & 0xFF)};
    if (!refused && (replyType == 0x03 || replyType == 0x05))
    {
        std::vector<std::uint8_t> bus(regBytes, regBytes + 2);
        bus.insert(bus.end(), req.write.begin(), req.write.end());
        m_model.I2CWrite(m_busAddress, bus.data(), static_cast<int>(bus.size()));
        if (replyType == 0x05)
        {
            // Back to the register: the payload moved the pointer on.
            m_model.I2CWrite(m_busAddress, regBytes, 2);
            replyPayload = m_model.I2CRead(static_cast<std::uint8_t>(m_busAddress | 1), m_readLength);
        }
    }
    m_journal.Add(req);

    ReplyChunk reply;
    if (fault)
    {
        switch (fault->kind)
        {
        case Fault::Kind::Nack:
            replyType = 0x01;
            replyPayload = {fault->b0, fault->b1};
            break;
        case Fault::Kind::WrongType:
            replyType = fault->value;
            break;
        case Fault::Kind::Silence:
            return reply;
        case Fault::Kind::DelayMs:
            reply.delayMs = fault->count;
            break;
        case Fault::Kind::AnnounceLength:
            reply.bytes = {replyType,
                           frame[1],
                           frame[2],
                           0,
                           static_cast<std::uint8_t>(fault->count & 0xFF),
                           static_cast<std::uint8_t>((fault->count >> 8) & 0xFF)};
            return reply;
        case Fault::Kind::Raw:
            reply.bytes = fault->bytes;
            return reply;
        case Fault::Kind::BadChecksum:
        case Fault::Kind::Truncate:
        case Fault::Kind::WrongFlags:
        case Fault::Kind::WrongSerial:
            break;
        }
    }
    reply.bytes = Frame(replyType, req.reg, replyPayload);
    if (fault && fault->kind == Fault::Kind::BadChecksum)
        reply.bytes.back() = static_cast<std::uint8_t>(reply.bytes.back() + 1);
    if (fault && fault->kind == Fault::Kind::Truncate && fault->count < static_cast<int>(reply.bytes.size()))
        reply.bytes.resize(static_cast<std::size_t>(fault->count));
    return reply;
}
} // namespace zyn::sim
