#include "sim/CMessageResponder.h"

#include <algorithm>

namespace zyn::sim
{
namespace
{
constexpr std::uint8_t kReasonUnknownCommand = 0x02;
constexpr std::uint8_t kReasonChecksum = 0x08;

std::uint8_t Sum(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to)
{
    unsigned total = 0;
    for (std::size_t i = from; i < to; ++i)
        total += bytes[i];
    return static_cast<std::uint8_t>(total);
}
} // namespace

CMessageResponder::CMessageResponder(ProjectorModel& model, Journal& journal, FaultPlan& faults)
    : m_model(model), m_journal(journal), m_faults(faults)
{
}

std::vector<std::uint8_t> CMessageResponder::Frame(std::uint8_t type, std::uint8_t serial, std::uint8_t flags,
                                                   const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> out(5 + payload.size() + 1);
    out[0] = type;
    out[1] = serial;
    out[2] = flags;
    out[3] = static_cast<std::uint8_t>(payload.size() & 0xFF);
    out[4] = static_cast<std::uint8_t>((payload.size() >> 8) & 0xFF);
    std::copy(payload.begin(), payload.end(), out.begin() + 5);
    out.pop_back();
    out.push_back(Sum(out, 1, out.size()));
    return out;
}

std::vector<ReplyChunk> CMessageResponder::Feed(const std::uint8_t* data, std::size_t count)
{
    m_pending.insert(m_pending.end(), data, data + count);
    std::vector<ReplyChunk> replies;
    for (;;)
    {
        if (m_pending.size() < 5)
            break;
        const std::size_t length = m_pending[3] | (m_pending[4] << 8);
        const std::size_t total = 5 + length + 1;
        if (m_pending.size() < total)
            break;
        std::vector<std::uint8_t> frame(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(total));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(total));
        ReplyChunk reply = Answer(frame);
        if (!reply.bytes.empty() || reply.delayMs > 0)
            replies.push_back(std::move(reply));
    }
    return replies;
}

ReplyChunk CMessageResponder::Answer(const std::vector<std::uint8_t>& frame)
{
    const std::size_t length = frame.size() - 6;
    Request req;
    req.protocol = "CMessage";
    req.type = frame[0];
    req.serial = frame[1];
    req.flags = frame[2];
    req.raw = frame;
    req.checksumOk = Sum(frame, 1, 5 + length) == frame[5 + length];

    const std::uint8_t* payload = frame.data() + 5;
    std::uint8_t replyType = 0;
    std::vector<std::uint8_t> replyPayload;

    if (!req.checksumOk)
    {
        replyType = 0x01;
        replyPayload = {kReasonChecksum, 0x00};
    }
    else if (req.type == 0x02 && length >= 1)
    {
        req.addr = payload[0];
        req.write.assign(payload + 1, payload + length);
        replyType = 0x03;
    }
    else if (req.type == 0x04)
    {
        const bool wide = (req.flags & 0x10) != 0;
        const std::size_t head = wide ? 5 : 3;
        if (length < head)
        {
            replyType = 0x01;
            replyPayload = {kReasonUnknownCommand, 0x00};
        }
        else
        {
            req.addr = payload[0];
            std::size_t nWrite = wide ? (payload[1] | (payload[2] << 8)) : payload[1];
            req.readCount = wide ? (payload[3] | (payload[4] << 8)) : payload[2];
            if (head + nWrite != length)
            {
                replyType = 0x01;
                replyPayload = {kReasonUnknownCommand, 0x00};
            }
            else
            {
                req.write.assign(payload + head, payload + head + nWrite);
                replyType = 0x05;
            }
        }
    }
    else
    {
        replyType = 0x01;
        replyPayload = {kReasonUnknownCommand, 0x00};
    }

    // An address no device takes is not acknowledged on the bus: the bridge
    // answers with a NACK. None of its reason bits names a missing
    // acknowledge, so it sets none.
    if ((replyType == 0x03 || replyType == 0x05) && !m_model.Acknowledges(req.addr))
    {
        req.acknowledged = false;
        replyType = 0x01;
        replyPayload = {0x00, 0x00};
    }

    std::optional<Fault> fault = m_faults.Next(req);

    // The bus transactions happen unless the device refused the request.
    if (replyType == 0x03 && !(fault && fault->kind == Fault::Kind::Nack))
        m_model.I2CWrite(req.addr, req.write.data(), static_cast<int>(req.write.size()));
    if (replyType == 0x05 && !(fault && fault->kind == Fault::Kind::Nack))
    {
        if (!req.write.empty())
            m_model.I2CWrite(req.addr, req.write.data(), static_cast<int>(req.write.size()));
        std::vector<std::uint8_t> data = m_model.I2CRead(static_cast<std::uint8_t>(req.addr | 1), req.readCount);
        const bool wide = (req.flags & 0x10) != 0;
        replyPayload = {req.addr, static_cast<std::uint8_t>(req.readCount & 0xFF)};
        if (wide)
            replyPayload.push_back(static_cast<std::uint8_t>((req.readCount >> 8) & 0xFF));
        replyPayload.insert(replyPayload.end(), data.begin(), data.end());
    }
    m_journal.Add(req);

    std::uint8_t serial = req.serial;
    std::uint8_t flags = req.flags;
    ReplyChunk reply;
    if (fault)
    {
        switch (fault->kind)
        {
        case Fault::Kind::Nack:
            replyType = 0x01;
            replyPayload = {fault->b0, fault->b1};
            break;
        case Fault::Kind::WrongFlags: flags = fault->value; break;
        case Fault::Kind::WrongType: replyType = fault->value; break;
        case Fault::Kind::WrongSerial: serial = fault->value; break;
        case Fault::Kind::Silence: return reply;
        case Fault::Kind::DelayMs: reply.delayMs = fault->count; break;
        case Fault::Kind::AnnounceLength:
            reply.bytes = {replyType, serial, flags, static_cast<std::uint8_t>(fault->count & 0xFF),
                           static_cast<std::uint8_t>((fault->count >> 8) & 0xFF)};
            return reply;
        case Fault::Kind::Raw: reply.bytes = fault->bytes; return reply;
        case Fault::Kind::BadChecksum:
        case Fault::Kind::Truncate: break;
        }
    }
    reply.bytes = Frame(replyType, serial, flags, replyPayload);
    if (fault && fault->kind == Fault::Kind::BadChecksum)
        reply.bytes.back() = static_cast<std::uint8_t>(reply.bytes.back() + 1);
    if (fault && fault->kind == Fault::Kind::Truncate && fault->count < static_cast<int>(reply.bytes.size()))
        reply.bytes.resize(static_cast<std::size_t>(fault->count));
    return reply;
}
} // namespace zyn::sim
