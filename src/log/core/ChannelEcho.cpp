#include "log/core/ChannelEcho.h"

#include "log/core/LogListeners.h"

#include <utility>

ChannelEcho::ChannelEcho(std::string channelName, std::FILE* stream, std::string prefix)
    : m_channelName(std::move(channelName)), m_stream(stream), m_prefix(std::move(prefix))
{
    RegisterLogListener(m_channelName, this);
}

ChannelEcho::~ChannelEcho()
{
    UnregisterLogListener(m_channelName, this);
}

void ChannelEcho::OnLine(const std::string&, const std::string& line)
{
    // One write a line, flushed at once: the process may end any moment
    // after (a batch run that closes itself), and the reader is a person or
    // a script watching the stream as the run goes.
    std::string text = m_prefix + line;
    if (text.empty() || text.back() != '\n')
        text += '\n';
    std::fwrite(text.data(), 1, text.size(), m_stream);
    std::fflush(m_stream);
}
