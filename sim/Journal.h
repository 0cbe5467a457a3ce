#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zyn::sim
{
// One request as the device understood it.
struct Request
{
    std::string protocol;          // "CMessage", ...
    std::uint8_t type = 0;
    std::uint8_t serial = 0;
    std::uint8_t flags = 0;
    std::uint8_t addr = 0;         // bus address as sent
    int reg = -1;                  // register the request names, where the frame carries one
    std::vector<std::uint8_t> write; // bytes written on the bus after the address
    int readCount = 0;             // bytes the request asked to read
    bool checksumOk = true;
    bool acknowledged = true;      // false: no device on the bus took the address
    std::vector<std::uint8_t> raw; // the request bytes exactly as received
    std::uint8_t command = 0;      // command byte of the command-addressed protocols
};

// Every decoded request, in arrival order. Front ends append from their own
// thread; tests read after the transport has its answer.
class Journal
{
public:
    void Add(Request request);
    std::vector<Request> Entries() const;
    std::size_t Size() const;
    Request Last() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Request> m_entries;
};
} // namespace zyn::sim
