#pragma once

#include "sim/Journal.h"
#include "sim/ProjectorModel.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace zyn::sim
{
// The projector's side of the HID command form, written from the protocol
// description on its own. Requests arrive as 64-byte report pieces:
//   [flags (b7 read, b6 reply wanted, b0-2 channel), sequence, length LE,
//    command LE16, data...]
// A write stores the data at register `command` of the device at BusAddress();
// a read sets the register pointer to `command` (0 keeps the pointer) and
// answers ReadLength() bytes from there. Replies carry the request's flags and
// sequence and their own data length; a write that wants a reply gets an
// empty one.
class HidCommandResponder
{
public:
    using Piece = std::array<std::uint8_t, 64>;

    // What the device does to its next reply instead of answering properly.
    enum class Fault
    {
        StaleFirst,    // send a reply with an older sequence number first
        DebugBefore,   // send a debug report in front of the reply
        DebugBetween,  // send a debug report after the reply's first piece
        Silence,       // answer nothing
    };

    HidCommandResponder(ProjectorModel& model, Journal& journal);

    // One request piece in; the pieces to send back.
    std::vector<Piece> Feed(const Piece& piece);

    void SetBusAddress(std::uint8_t addr) { m_addr = addr; }
    std::uint8_t BusAddress() const { return m_addr; }
    void SetReadLength(int length) { m_readLength = length; }
    void Push(Fault fault);

    // A debug report carrying `text` (at most 60 bytes).
    static Piece DebugReport(const std::string& text);
    static Piece DebugReport(const std::string& text, int announcedLength);

private:
    std::vector<Piece> Answer(const std::vector<std::uint8_t>& request);
    static std::vector<Piece> Pieces(const std::vector<std::uint8_t>& bytes);

    ProjectorModel& m_model;
    Journal& m_journal;
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_pending;
    std::uint8_t m_addr = 0x36;
    int m_readLength = 60;
    std::deque<Fault> m_faults;
};
} // namespace zyn::sim
