/*
 * Turns HID command pieces into register accesses on a projector model and cuts the replies into
 * 64-byte pieces. Feed collects pieces until the announced length is reached, then Answer runs the
 * request on the model, journals it and builds the reply. A queued fault may then bend that reply.
 * Feed holds the mutex throughout, so Answer relies on it and takes no lock itself.
 */
#include "sim/HidCommandResponder.h"

#include <algorithm>

namespace zyn::sim
{
HidCommandResponder::HidCommandResponder(ProjectorModel& model, Journal& journal) : m_model(model), m_journal(journal)
{
    // Commands are 16 bits wide, so the register pointer takes two bytes on the bus.
    m_model.SetSubaddressWidth(m_addr, 2);
}

void HidCommandResponder::Push(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

HidCommandResponder::Piece HidCommandResponder::DebugReport(const std::string& text)
{
    return DebugReport(text, static_cast<int>(std::min<std::size_t>(text.size(), 60)));
}

// The announced length may disagree with the text, which lets a test send a false one. The text is
// cut at 60 bytes, what the 4-byte header leaves of 64.
HidCommandResponder::Piece HidCommandResponder::DebugReport(const std::string& text, int announcedLength)
{
    Piece piece{};
    piece[0] = 0x07;
    piece[1] = 0xA5;
    piece[2] = static_cast<std::uint8_t>(announcedLength & 0xFF);
    piece[3] = static_cast<std::uint8_t>((announcedLength >> 8) & 0xFF);
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 60), piece.begin() + 4);
    return piece;
}

// The last piece is zero-filled: 104 bytes become one full piece and one with 40 bytes and 24
// zeros.
std::vector<HidCommandResponder::Piece> HidCommandResponder::Pieces(const std::vector<std::uint8_t>& bytes)
{
    std::vector<Piece> pieces;
    for (std::size_t offset = 0; offset < bytes.size(); offset += 64)
    {
        Piece piece{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), std::min<std::size_t>(64, bytes.size() - offset),
                    piece.begin());
        pieces.push_back(piece);
    }
    return pieces;
}

std::vector<HidCommandResponder::Piece> HidCommandResponder::Feed(const Piece& piece)
{
    std::lock_guard lock(m_mutex);
    m_pending.insert(m_pending.end(), piece.begin(), piece.end());
    // The length counts what follows the 4-byte header, command included. With 64 00 in bytes 2
    // and 3 the total is 104, so the first piece returns nothing and the second completes the
    // request.
    const std::size_t total = 4 + static_cast<std::size_t>(m_pending[2] | (m_pending[3] << 8));
    if (m_pending.size() < total)
        return {};
    std::vector<std::uint8_t> request(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(total));
    m_pending.clear(); // the zero fill of the last piece
    return Answer(request);
}

std::vector<HidCommandResponder::Piece> HidCommandResponder::Answer(const std::vector<std::uint8_t>& request)
{
    Request req;
    req.protocol = "HID";
    req.type = request[0];
    req.serial = request[1];
    req.flags = request[0];
    req.addr = m_addr;
    req.raw = request;
    const bool read = (request[0] & 0x80) != 0;
    const bool wantsReply = (request[0] & 0x40) != 0;
    // The command arrives low byte first but goes to the bus high byte first: 34 12 is 0x1234 and
    // is sent as 12 34. A request too short to hold one counts as command 0.
    const int command = request.size() >= 6 ? request[4] | (request[5] << 8) : 0;
    if (request.size() > 6)
        req.write.assign(request.begin() + 6, request.end());
    std::vector<std::uint8_t> data;
    if (read)
    {
        req.readCount = m_readLength;
        if (command != 0)
        {
            const std::uint8_t pointer[2] = {static_cast<std::uint8_t>(command >> 8),
                                             static_cast<std::uint8_t>(command & 0xFF)};
            m_model.I2CWrite(m_addr, pointer, 2);
        }
        data = m_model.I2CRead(static_cast<std::uint8_t>(m_addr | 1), m_readLength);
    }
    else
    {
        // Unlike in a read, command 0 is sent as a register address here.
        std::vector<std::uint8_t> bus = {static_cast<std::uint8_t>(command >> 8),
                                         static_cast<std::uint8_t>(command & 0xFF)};
        bus.insert(bus.end(), req.write.begin(), req.write.end());
        m_model.I2CWrite(m_addr, bus.data(), static_cast<int>(bus.size()));
    }
    m_journal.Add(req);

    if (!wantsReply)
        return {};
    std::vector<std::uint8_t> reply;
    reply.reserve(4 + data.size());
    reply.push_back(request[0]);
    reply.push_back(request[1]);
    reply.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    reply.insert(reply.end(), data.begin(), data.end());
    std::vector<Piece> pieces = Pieces(reply);

    if (m_faults.empty())
        return pieces;
    // Reached only when a reply is wanted, so a write without one leaves the fault queued. The
    // model and journal have already seen the request, even when Silence follows.
    const Fault fault = m_faults.front();
    m_faults.pop_front();
    switch (fault)
    {
    case Fault::StaleFirst:
    {
        std::vector<std::uint8_t> stale = reply;
        // The sequence is one byte and wraps, so request 0 gets a stale 255.
        stale[1] = static_cast<std::uint8_t>(request[1] - 1);
        std::fill(stale.begin() + 4, stale.end(), 0xEE);
        std::vector<Piece> out = Pieces(stale);
        out.insert(out.end(), pieces.begin(), pieces.end());
        return out;
    }
    case Fault::DebugBefore: pieces.insert(pieces.begin(), DebugReport("hello from the device")); break;
    // The reply holds at least its header, so there is a first piece to insert behind. After a
    // single-piece reply the debug report simply comes last.
    case Fault::DebugBetween: pieces.insert(pieces.begin() + 1, DebugReport("in between")); break;
    case Fault::Silence: return {};
    }
    return pieces;
}
} // namespace zyn::sim
