#pragma once

#include <cstdint>
#include <vector>

namespace zyn::sim
{
// What a front end sends back after it has seen some request bytes: the reply
// bytes, possibly after a real-time delay.
struct ReplyChunk
{
    int delayMs = 0;
    std::vector<std::uint8_t> bytes;
};

// A protocol front end of the simulated projector over a byte stream. It
// collects request bytes as they trickle in and answers every complete
// request.
class Responder
{
public:
    virtual ~Responder() = default;
    virtual std::vector<ReplyChunk> Feed(const std::uint8_t* data, std::size_t count) = 0;
    // Forget a partly received request (the stream was reset).
    virtual void Reset() = 0;
};
} // namespace zyn::sim
