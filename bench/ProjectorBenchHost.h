#pragma once

// What the projector-control benchmarks share: a log window that formats and
// counts every character but keeps none, and the tool as the executor and
// the batch interpreter see it, on one link.
#include "links/core/I2C.h"
#include "log/streams/SilentStreamBuf.h"
#include "log/streams/tostream.h"
#include "projector/executor/IProjectorHost.h"

#include <cstddef>

namespace zyn::bench
{
class CountingLog final : public SilentStreamBuf
{
public:
    std::size_t characters = 0;

protected:
    int_type overflow(int_type ch) override
    {
        ++characters;
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char*, std::streamsize count) override
    {
        characters += static_cast<std::size_t>(count);
        return count;
    }
};

class BenchHost final : public IProjectorHost
{
public:
    explicit BenchHost(I2C* link) : m_link(link) { IProjectorHost::Set(this); }
    ~BenchHost() override { IProjectorHost::Set(nullptr); }
    I2C* GetCurrentTransport() override { return m_link; }
    tostream& GetLogStream() override { return m_stream; }

    CountingLog buffer;

private:
    I2C* m_link;
    tostream m_stream{&buffer};
};
} // namespace zyn::bench
