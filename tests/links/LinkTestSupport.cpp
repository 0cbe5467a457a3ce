#include "LinkTestSupport.h"

#include "links/serial/SerialPortPath.h"
#include "log/core/LogListeners.h"

#include <numeric>

namespace zyn::test
{
namespace
{
std::string StripMarkers(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '<')
        {
            const std::size_t close = text.find('>', i);
            const std::string tag = close == std::string::npos ? "" : text.substr(i, close - i + 1);
            if (tag == "<E>" || tag == "<W>" || tag == "<B>" || tag == "</B>" || tag == "</>")
            {
                i = close;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    for (char ch : text)
    {
        if (ch == '\n')
        {
            lines.push_back(current);
            current.clear();
        }
        else
        {
            current.push_back(ch);
        }
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}
} // namespace

LogRecorder::int_type LogRecorder::overflow(int_type ch)
{
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        raw.push_back(traits_type::to_char_type(ch));
    return traits_type::not_eof(ch);
}

std::string LogRecorder::Plain() const
{
    return StripMarkers(raw);
}

std::vector<std::string> LogRecorder::Lines() const
{
    return SplitLines(Plain());
}

std::vector<std::string> LogRecorder::RawLines() const
{
    return SplitLines(raw);
}

void PumpingClock::Sleep(std::uint32_t ms)
{
    m_sleeps.push_back(ms);
    m_peer.Pump();
    m_fake.Sleep(ms);
}

SimulatedSerialProjector::SimulatedSerialProjector(int port)
{
    MapPort(port);
}

void SimulatedSerialProjector::MapPort(int port)
{
    profile.profile().WriteProfileString(kSerialPortsSection, SerialPortEntry(port).c_str(),
                                         peer.SlavePath().c_str());
}

ChannelLines::ChannelLines(std::string channel) : m_channel(std::move(channel))
{
    RegisterLogListener(m_channel, this);
}

ChannelLines::~ChannelLines()
{
    UnregisterLogListener(m_channel, this);
}

void ChannelLines::OnLine(const std::string&, const std::string& line)
{
    // The channel hands over the line's characters as written, without the
    // mark-up of its formatting.
    lines.push_back(!line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line);
    threads.push_back(std::this_thread::get_id());
}

bool ChannelLines::Contains(const std::string& text) const
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::uint8_t> ByteVector(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

std::vector<std::uint8_t> WithSum(std::vector<std::uint8_t> frame)
{
    frame.push_back(static_cast<std::uint8_t>(std::accumulate(frame.begin(), frame.end(), 0u)));
    return frame;
}

std::vector<std::string> OtherTerminalRefused(int port, const std::string& path)
{
    const std::string com = "COM" + std::to_string(port);
    return {"Cannot open " + com + ":, lastError: 19.  Open failed.",
            com + " is " + path +
                ": not the pseudo-terminal this link had open (that one has gone, and its number may now be "
                "another program's terminal), so it is not opened. Start the board's program again, point "
                "\"Serial Ports\"/\"" +
                com + "\" at its terminal and open the link anew (close and reopen its window)."};
}
} // namespace zyn::test
