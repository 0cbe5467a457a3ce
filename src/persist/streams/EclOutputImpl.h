#pragma once

#include "persist/streams/CarriageReturnInserter.h"
#include "persist/streams/CompressionInserter.h"
#include "persist/streams/EncryptionInserter.h"
#include "persist/streams/FilteringOutputStreambuf.h"

#include <ios>
#include <streambuf>

namespace ecl
{
// Option bits of the ecl output streams.
inline constexpr unsigned kCarriageReturn = 0x1; // also 0x8
inline constexpr unsigned kCarriageReturnLog = 0x8;
inline constexpr unsigned kCompress = 0x2;
inline constexpr unsigned kEncrypt = 0x4; // with the four-byte header
inline constexpr unsigned kEncryptNoHeader = 0x10000;

// The filter chain behind an ecl output stream: text passes carriage-return
// insertion, then compression, then encryption, then reaches the plain
// buffer (file or string).
class output_impl
{
public:
    explicit output_impl(unsigned options);
    virtual ~output_impl() = default;
    output_impl(const output_impl&) = delete;
    output_impl& operator=(const output_impl&) = delete;

    unsigned options() const noexcept { return m_options; }

protected:
    // The stream's own buffer, and installing a buffer as the stream's buffer.
    virtual std::streambuf* plain_buffer() = 0;
    virtual void install_buffer(std::streambuf* buffer) = 0;

    // Writes the header when the options ask for it, then links the filters.
    void install_filters();
    // Finishes carriage return, compression and encryption in that order into
    // their sinks; false when a write failed. Later calls do nothing more.
    bool finish_filters();

private:
    unsigned m_options;
    FilteringOutputStreambuf<CarriageReturnInserter> m_carriageReturn{nullptr};
    FilteringOutputStreambuf<CompressionInserter> m_compress{nullptr, 0x8000, Z_DEFAULT_COMPRESSION};
    FilteringOutputStreambuf<EncryptionInserter> m_encrypt{nullptr, 0x4000};
};

// An output stream of type Stream (a file or string stream) behind the filters.
template <class Stream>
class output_stream : public Stream, public output_impl
{
public:
    template <class... Args>
    explicit output_stream(unsigned options, Args&&... args) : Stream(std::forward<Args>(args)...), output_impl(options)
    {
    }
    ~output_stream() override { finish(); }

    // Finishes the filters into the plain buffer; false when a write failed.
    bool finish()
    {
        const bool finished = finish_filters();
        return plain_buffer()->pubsync() == 0 && finished && !this->fail();
    }

protected:
    std::streambuf* plain_buffer() override { return Stream::rdbuf(); }
    void install_buffer(std::streambuf* buffer) override { std::ios::rdbuf(buffer); }
};
} // namespace ecl
