#include "log/streams/tostream.h"

#include "log/streams/DebugLogStream.h"
#include "log/streams/NullStreamBuf.h"
#include "log/streams/logbuf.h"
#include "platform/CLocale.h"
#include "platform/CString.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

NullStreamBuf& GetNullStreamBuf()
{
    static NullStreamBuf buffer;
    return buffer;
}

tostream& GetNullStream()
{
    // Built after (and so destroyed before) the null buffer it writes to.
    static tostream stream;
    return stream;
}

tostream::tostream() : std::ostream(&GetNullStreamBuf()), m_format(&GetNullStreamBuf()), m_writesNothing(true)
{
}

tostream::tostream(const char* name, int, int) : std::ostream(nullptr), m_name(name ? name : "")
{
    m_debugTwin = std::make_unique<DebugLogStream>(m_name);
    m_logbuf = std::make_unique<logbuf>(m_name);
    m_format = m_logbuf.get();
    rdbuf(m_logbuf.get()); // also clears the bad bit a null buffer set
}

tostream::tostream(std::streambuf* buffer) : std::ostream(buffer) {}

tostream::tostream(qv_streambuf* buffer)
    : std::ostream(buffer), m_format(buffer), m_writesNothing(buffer == &GetNullStreamBuf())
{
}

tostream::~tostream() = default;

namespace
{
template <class Operation> tostream& Format(tostream& stream, Operation operation)
{
    if (qv_streambuf* buffer = stream.GetFormattingBuffer())
        operation(*buffer);
    return stream;
}
} // namespace

tostream& LogNormal(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.SetNormal(); });
}
tostream& LogPlain(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.SetPlain(); });
}
tostream& LogBold(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.SetBold(); });
}
tostream& LogItalic(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.SetItalic(); });
}
tostream& LogUnderline(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.SetUnderline(); });
}
tostream& LogEndBold(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.EndBold(); });
}
tostream& LogEndItalic(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.EndItalic(); });
}
tostream& LogEndUnderline(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.EndUnderline(); });
}
tostream& LogDebug(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.BeginDebug(); });
}
tostream& LogWarning(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.BeginWarning(); });
}
tostream& LogError(tostream& s)
{
    return Format(s, [](qv_streambuf& b) { b.BeginError(); });
}

tostream& operator<<(tostream& stream, tostream& (*manipulator)(tostream&))
{
    if (!IsNullStream(stream))
        manipulator(stream);
    return stream;
}

tostream& operator<<(tostream& stream, const HexDump& dump)
{
    if (!IsNullStream(stream))
        dump.Print(stream);
    return stream;
}

tostream& operator<<(tostream& stream, const HexDumpCompare& dump)
{
    if (!IsNullStream(stream))
        dump.Print(stream);
    return stream;
}

namespace
{
// The standard string inserter. With no field width, no tie, no unitbuf and
// no exceptions asked for (how log streams are used) its work comes down to
// one sputn, which is made here directly.
void Insert(tostream& stream, std::string_view text)
{
    if (stream.width() != 0 || !stream.good() || stream.tie() || (stream.flags() & std::ios_base::unitbuf) ||
        stream.exceptions() != std::ios_base::goodbit)
    {
        static_cast<std::ostream&>(stream) << text;
        return;
    }
    try
    {
        if (stream.rdbuf()->sputn(text.data(), static_cast<std::streamsize>(text.size())) !=
            static_cast<std::streamsize>(text.size()))
            stream.setstate(std::ios_base::badbit);
    }
    catch (...)
    {
        stream.setstate(std::ios_base::badbit); // as the inserter does: no exceptions are asked for
    }
}
} // namespace

tostream& operator<<(tostream& stream, const char* text)
{
    if (!IsNullStream(stream) && text)
        Insert(stream, text);
    return stream;
}

tostream& operator<<(tostream& stream, const std::string& text)
{
    if (!IsNullStream(stream))
        Insert(stream, text);
    return stream;
}

tostream& operator<<(tostream& stream, std::string_view text)
{
    if (!IsNullStream(stream))
        Insert(stream, text);
    return stream;
}

tostream& operator<<(tostream& stream, const CString& text)
{
    if (!IsNullStream(stream))
        Insert(stream, text.str());
    return stream;
}

tostream& operator<<(tostream& stream, std::ios_base& (*manipulator)(std::ios_base&))
{
    if (!IsNullStream(stream))
        manipulator(stream);
    return stream;
}

tostream& operator<<(tostream& stream, std::ostream& (*manipulator)(std::ostream&))
{
    if (IsNullStream(stream))
        return stream;
    using Manipulator = std::ostream& (*)(std::ostream&);
    if (manipulator == static_cast<Manipulator>(&std::endl<char, std::char_traits<char>>))
    {
        stream.put('\n');
        if (stream.flushOnEndl)
            stream.flush();
        return stream;
    }
    manipulator(stream);
    return stream;
}

namespace
{
// Saves the number formatting of a stream and sets what a dump needs; puts
// the caller's settings back at the end.
class DumpFormat
{
public:
    explicit DumpFormat(std::ostream& stream)
        : m_stream(stream), m_flags(stream.flags()), m_width(stream.width()), m_precision(stream.precision()),
          m_fill(stream.fill())
    {
        stream.setf(std::ios_base::right, std::ios_base::adjustfield);
        stream.setf(std::ios_base::hex, std::ios_base::basefield);
        stream.unsetf(std::ios_base::showbase | std::ios_base::uppercase);
        stream.fill('0');
    }
    ~DumpFormat()
    {
        m_stream.flags(m_flags);
        m_stream.width(m_width);
        m_stream.precision(m_precision);
        m_stream.fill(m_fill);
    }
    DumpFormat(const DumpFormat&) = delete;
    DumpFormat& operator=(const DumpFormat&) = delete;

private:
    std::ostream& m_stream;
    std::ios_base::fmtflags m_flags;
    std::streamsize m_width;
    std::streamsize m_precision;
    char m_fill;
};

void WriteOffset(std::ostream& out, std::size_t offset)
{
    out.width(4);
    out << offset << ':';
}

void WriteByte(std::ostream& out, unsigned char byte)
{
    out.width(2);
    out << static_cast<unsigned>(byte);
}
} // namespace

void HexDump::Print(tostream& stream) const
{
    std::ostream& out = stream;
    DumpFormat format(out);
    if (m_count == 0)
    {
        out.put('\n');
        out.flush();
        return;
    }
    for (std::size_t line = 0; line < m_count; line += 16)
    {
        WriteOffset(out, line);
        for (std::size_t i = line; i < m_count && i < line + 16; ++i)
        {
            out.put(' ');
            WriteByte(out, m_data[i]);
        }
        out.put('\n');
    }
}

void HexDumpCompare::Print(tostream& stream) const
{
    std::ostream& out = stream;
    DumpFormat format(out);
    for (std::size_t line = 0; line < m_count; line += 16)
    {
        WriteOffset(out, line);
        for (std::size_t i = line; i < m_count && i < line + 16; ++i)
        {
            // The colour is set after the space, so only the byte itself is
            // inside the error section.
            out.put(' ');
            if (m_data[i] == m_expected[i])
                LogNormal(stream);
            else
                LogError(stream);
            WriteByte(out, m_data[i]);
        }
        LogNormal(stream);
        out.put('\n');
    }
    out.put('\n');
    if (stream.flushOnEndl)
        out.flush();
}

namespace
{
void WriteRule(tostream& stream, char ch)
{
    stream << std::string(60, ch) << '\n';
}
} // namespace

LogWarningBanner::LogWarningBanner(tostream& stream, const char* message) : m_stream(&stream)
{
    stream << LogWarning;
    WriteRule(stream, '-');
    stream << "Warning: " << message << '\n';
}

LogWarningBanner::~LogWarningBanner()
{
    WriteRule(*m_stream, '-');
    *m_stream << LogNormal;
}

LogErrorBanner::LogErrorBanner(tostream& stream, const char* message) : m_stream(&stream)
{
    stream << LogError;
    WriteRule(stream, '=');
    stream << "Error: " << message << '\n';
}

LogErrorBanner::~LogErrorBanner()
{
    WriteRule(*m_stream, '=');
    *m_stream << LogNormal;
}

std::string format(const char* fmt, ...)
{
    static constexpr int kMaxSize = 1024;
    char buffer[kMaxSize];
    int written;
    {
        zyn::ScopedCLocale cLocale;
        va_list args;
        va_start(args, fmt);
        written = std::vsnprintf(buffer, sizeof buffer, fmt, args);
        va_end(args);
    }
    if (written < 0 || written > kMaxSize)
        throw std::length_error("tostream.h format > MAXSIZE of 1024");
    // A result of exactly the buffer size has no room for its terminator:
    // the last character is lost, as it always was.
    return std::string(buffer, static_cast<std::size_t>(written < kMaxSize ? written : kMaxSize - 1));
}
