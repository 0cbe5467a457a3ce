#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace zyn::sim
{
struct Request;

// What a front end does to its next reply instead of answering properly.
struct Fault
{
    enum class Kind
    {
        Nack,          // answer with a NACK carrying the two reason bytes
        BadChecksum,   // send the proper reply with its checksum byte off by one
        WrongFlags,    // echo `value` in place of the request's flags
        WrongType,     // send `value` as the reply type
        WrongSerial,   // echo `value` in place of the request's serial byte
        Truncate,      // send only the first `count` bytes of the reply
        AnnounceLength, // send a header announcing `count` payload bytes, and nothing more
        Silence,       // send nothing at all
        DelayMs,       // wait `count` ms of real time, then answer properly
        Raw,           // send `bytes` exactly, in place of the reply
    };
    Kind kind = Kind::Silence;
    std::uint8_t b0 = 0;
    std::uint8_t b1 = 0;
    std::uint8_t value = 0;
    int count = 0;
    std::vector<std::uint8_t> bytes;

    static Fault Nack(std::uint8_t reason0, std::uint8_t reason1) { return {Kind::Nack, reason0, reason1, 0, 0, {}}; }
    static Fault BadChecksum() { return {Kind::BadChecksum, 0, 0, 0, 0, {}}; }
    static Fault WrongFlags(std::uint8_t flags) { return {Kind::WrongFlags, 0, 0, flags, 0, {}}; }
    static Fault WrongType(std::uint8_t type) { return {Kind::WrongType, 0, 0, type, 0, {}}; }
    static Fault WrongSerial(std::uint8_t serial) { return {Kind::WrongSerial, 0, 0, serial, 0, {}}; }
    static Fault Truncate(int bytes) { return {Kind::Truncate, 0, 0, 0, bytes, {}}; }
    static Fault AnnounceLength(int length) { return {Kind::AnnounceLength, 0, 0, 0, length, {}}; }
    static Fault Silence() { return {Kind::Silence, 0, 0, 0, 0, {}}; }
    static Fault Delay(int ms) { return {Kind::DelayMs, 0, 0, 0, ms, {}}; }
    static Fault Raw(std::vector<std::uint8_t> reply) { return {Kind::Raw, 0, 0, 0, 0, std::move(reply)}; }
};

// Faults queued for the next requests (one-shot, in order), or applied to
// every request a predicate picks while the predicate is installed.
class FaultPlan
{
public:
    using Predicate = std::function<bool(const Request&)>;

    void Push(Fault fault);
    void Always(Fault fault, Predicate when = {});
    void Clear();

    // The fault for this request, if any; a one-shot fault is used up.
    std::optional<Fault> Next(const Request& request);

private:
    std::mutex m_mutex;
    std::deque<Fault> m_queue;
    std::optional<Fault> m_always;
    Predicate m_when;
};
} // namespace zyn::sim
