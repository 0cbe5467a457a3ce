#pragma once

#include "log/streams/qv_streambuf.h"

#include <concepts>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class CString;
class DebugLogStream;
class logbuf;

// The log stream. A stream built with a name writes into the log channel of
// that name (an output-window tab); the channel comes into being at the first
// operation that reaches it and outlives the stream.
//
// Writer rule: every inserter, manipulator and hex dump of this header first
// asks IsNullStream and then writes nothing, so code handed the null stream
// (GetNullStream) skips all formatting work.
class tostream : public std::ostream
{
public:
    // Writes nothing: over the null buffer.
    tostream();
    // A named stream. The two ints are not used (callers pass 256 and 1).
    // It makes its debug twin, which copies the channel's lines into the
    // debug log.
    explicit tostream(const char* name, int reserved = 256, int reserved2 = 1);
    // Text goes to `buffer`, formatting requests go nowhere. A null buffer
    // gives a bad stream that writes nothing.
    explicit tostream(std::streambuf* buffer);
    // Text and formatting go to `buffer`, which the caller owns and keeps
    // alive for the stream's lifetime.
    explicit tostream(qv_streambuf* buffer);
    ~tostream() override;
    tostream(const tostream&) = delete;
    tostream& operator=(const tostream&) = delete;

    const std::string& GetName() const { return m_name; }
    // The buffer formatting requests go to, or null.
    qv_streambuf* GetFormattingBuffer() const { return m_format; }
    // The debug twin of a named stream, or null.
    DebugLogStream* GetDebugTwin() const { return m_debugTwin.get(); }
    // True for the null stream and for a stream whose formatting buffer is
    // the null buffer (see IsNullStream).
    bool WritesNothing() const { return m_writesNothing; }

    // When set, std::endl pushes the text out at once (flushes the log
    // listeners). Off by default: a flush per line would repaint every pane
    // per line. The flash loader sets it for the time of a download.
    bool flushOnEndl = false;

private:
    std::string m_name;
    std::unique_ptr<logbuf> m_logbuf;
    std::unique_ptr<DebugLogStream> m_debugTwin;
    qv_streambuf* m_format = nullptr;
    bool m_writesNothing = false;
};

// The one null stream of the process.
tostream& GetNullStream();

// True when writing to `stream` must do nothing: it is the null stream or its
// formatting buffer is the null buffer. Code writing through raw stream calls
// asks this first too.
inline bool IsNullStream(const tostream& stream)
{
    return stream.WritesNothing();
}

// Log manipulators: each calls one formatting operation of the stream's
// buffer.
tostream& LogNormal(tostream& stream); // ends colours and debug/warning/error sections
tostream& LogPlain(tostream& stream);  // ends bold, italic and underline
tostream& LogBold(tostream& stream);
tostream& LogItalic(tostream& stream);
tostream& LogUnderline(tostream& stream);
tostream& LogEndBold(tostream& stream);
tostream& LogEndItalic(tostream& stream);
tostream& LogEndUnderline(tostream& stream);
tostream& LogDebug(tostream& stream);
tostream& LogWarning(tostream& stream);
tostream& LogError(tostream& stream);

// A hex dump, 16 bytes a line: "0000: 01 0a ff".
class HexDump
{
public:
    HexDump(const void* data, std::size_t count)
        : m_data(static_cast<const unsigned char*>(data)), m_count(count)
    {
    }
    void Print(tostream& stream) const;

private:
    const unsigned char* m_data;
    std::size_t m_count;
};

// A hex dump in which every byte that differs from `expected` (at least
// `count` bytes) is written in the error colour. One empty line follows it.
class HexDumpCompare
{
public:
    HexDumpCompare(const void* data, std::size_t count, const void* expected)
        : m_data(static_cast<const unsigned char*>(data)), m_count(count),
          m_expected(static_cast<const unsigned char*>(expected))
    {
    }
    void Print(tostream& stream) const;

private:
    const unsigned char* m_data;
    std::size_t m_count;
    const unsigned char* m_expected;
};

// Inserters. They return the log stream, so a chain keeps using them.
tostream& operator<<(tostream& stream, tostream& (*manipulator)(tostream&));
tostream& operator<<(tostream& stream, const HexDump& dump);
tostream& operator<<(tostream& stream, const HexDumpCompare& dump);
tostream& operator<<(tostream& stream, const char* text);
tostream& operator<<(tostream& stream, const std::string& text);
tostream& operator<<(tostream& stream, std::string_view text);
tostream& operator<<(tostream& stream, const CString& text);
// std::hex, std::dec and the other format flags.
tostream& operator<<(tostream& stream, std::ios_base& (*manipulator)(std::ios_base&));
// std::endl writes '\n' and flushes only when flushOnEndl is set; std::flush
// and the others behave as usual.
tostream& operator<<(tostream& stream, std::ostream& (*manipulator)(std::ostream&));

// Every character and number type, with the standard formatting under the
// stream's flags (so all of them obey the writer rule).
template <class T>
requires std::integral<T> || std::floating_point<T> tostream& operator<<(tostream& stream, T value)
{
    if (!IsNullStream(stream))
        static_cast<std::ostream&>(stream) << value;
    return stream;
}

// Frames a warning: "Warning: " + message between two rules of 60 '-', in a
// warning section. Detail lines written while it lives stay inside.
class LogWarningBanner
{
public:
    LogWarningBanner(tostream& stream, const char* message);
    ~LogWarningBanner();
    LogWarningBanner(const LogWarningBanner&) = delete;
    LogWarningBanner& operator=(const LogWarningBanner&) = delete;

private:
    tostream* m_stream;
};

// The same for errors, with rules of 60 '=' and "Error: ".
class LogErrorBanner
{
public:
    LogErrorBanner(tostream& stream, const char* message);
    ~LogErrorBanner();
    LogErrorBanner(const LogErrorBanner&) = delete;
    LogErrorBanner& operator=(const LogErrorBanner&) = delete;

private:
    tostream* m_stream;
};

// printf-style formatting (C locale) into at most 1024 characters. A result
// of exactly 1024 characters keeps the first 1023; a longer one throws
// std::length_error("tostream.h format > MAXSIZE of 1024"). The format must
// be a literal of the program: outside text is never a format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
